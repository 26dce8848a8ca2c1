// Pigeonet's command line. Arguments are scanned left to right; one that begins with "/" or "-"
// is a switch, named by the rest of it without regard to case. The argument after a known switch
// is that switch's value, whatever it looks like:
//   TO recipient, ATTACH file to attach, TEXT body text, SUBJECT subject, FROM originator.
// A later occurrence of a switch replaces the earlier value. Unknown switches are ignored and take
// no value; an argument that is neither a switch nor a value is ignored; a known switch that is
// the last argument has no value and changes nothing.
#pragma once

#include <string>
#include <vector>

namespace pigeonet {

struct PigeonetArguments {
    std::string recipient;
    std::string attachment;
    std::string text;
    std::string subject;
    std::string originator;
};

PigeonetArguments parsePigeonetArguments(const std::vector<std::string>& args);

}  // namespace pigeonet
