/*
 * Matches each switch name against a table that pairs it with a pointer to the field it fills, so
 * a further switch takes one more row and a field.
 */
#include "mailsender/PigeonetArguments.h"

#include <strings.h>

namespace pigeonet {

PigeonetArguments parsePigeonetArguments(const std::vector<std::string>& args) {
    PigeonetArguments result;
    struct Switch {
        const char* name;
        std::string PigeonetArguments::*value;
    };
    static const Switch kSwitches[] = {
        {"TO", &PigeonetArguments::recipient},    {"ATTACH", &PigeonetArguments::attachment},
        {"TEXT", &PigeonetArguments::text},       {"SUBJECT", &PigeonetArguments::subject},
        {"FROM", &PigeonetArguments::originator},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.empty() || (arg[0] != '/' && arg[0] != '-'))
            continue;
        const char* name = arg.c_str() + 1;
        for (const Switch& s : kSwitches) {
            if (strcasecmp(name, s.name) != 0)
                continue;
            // The increment also steps over the value, so it is not examined as a switch:
            // "/SUBJECT /TO x" sets the subject to "/TO" and ignores "x".
            if (i + 1 < args.size())
                result.*s.value = args[++i];
            break;
        }
    }
    return result;
}

}  // namespace pigeonet
