// tessaly-cli subcommands. Each subcommand lives in its own Cmd*.cpp file and registers itself
// with a static SubcommandRegistration; main() dispatches on the first argument.
//
// Output conventions for scripts: results are printed on stdout as stable `key=value` lines; a
// failing tool prints `error=<reason>` on stderr and returns a non-zero exit code.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tessaly::cli {

struct Subcommand {
    std::string name;
    std::string synopsis;  // one line: "geometry --input WxH [options]"
    std::string help;      // the option list, shown by `tessaly-cli help NAME` and --help
    // Runs with the arguments after the subcommand's name; returns the process exit code.
    std::function<int(const std::vector<std::string>& args)> run;
};

std::vector<Subcommand>& subcommands();

struct SubcommandRegistration {
    explicit SubcommandRegistration(Subcommand command);
};

// Prints "error=<message>" on stderr and returns 2, for bad usage.
int usageError(const std::string& message);
// Prints "error=<message>" on stderr and returns 1, for a failed operation.
int failure(const std::string& message);

// Small argument helpers: an option's value after `i` (advancing i), or nothing when missing.
bool takeValue(const std::vector<std::string>& args, size_t& i, std::string& value);
bool parseUnsigned(const std::string& text, unsigned long long& value);  // decimal only
bool parseInt(const std::string& text, long long& value);

}  // namespace tessaly::cli
