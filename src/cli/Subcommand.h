// tessaly-cli subcommands. Each subcommand lives in its own Cmd*.cpp file and registers itself
// with a static SubcommandRegistration; main() dispatches on the first argument.
//
// Output conventions for scripts: results are printed on stdout as stable `key=value` lines; a
// failing tool prints `error=<reason>` on stderr and returns a non-zero exit code. Every value is
// one line: a backslash, line feed or carriage return inside it is written as "\\", "\n" or
// "\r" (escapeValue), so a file name can never start a line of its own.
#pragma once

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::cli {

struct Subcommand {
    std::string name;
    std::string synopsis;  // one line: "geometry --input WxH [options]"
    std::string help;      // the option list, shown by `tessaly-cli help NAME` and --help
    // Runs with the arguments after the subcommand's name; returns the process exit code.
    std::function<int(const std::vector<std::string>& args)> run;
    // The options that take the next argument as their value, so that a value such as the
    // folder of "-o --help" is never read as a request for help.
    std::vector<std::string> valueOptions = {};
};

std::vector<Subcommand>& subcommands();

struct SubcommandRegistration {
    explicit SubcommandRegistration(Subcommand command);
};

// The value escaped for a key=value line: "\\" for a backslash, "\n" for a line feed, "\r" for a
// carriage return; every other byte as it is.
std::string escapeValue(std::string_view value);
// Prints "key=value" with the value escaped, and a line feed.
void printValue(std::FILE* out, std::string_view key, std::string_view value);
inline void printValue(std::string_view key, std::string_view value) {
    printValue(stdout, key, value);
}

// Whether the arguments of a subcommand ask for its help ("--help" or "-h" as an option, before
// any "--" and not as the value of one of `valueOptions`).
bool helpRequested(const std::vector<std::string>& args,
                   const std::vector<std::string>& valueOptions);
// Whether `arg` is written like an option ("-x", "--name"; "-" alone is a plain argument).
bool looksLikeOption(const std::string& arg);

// The arguments of a command that takes files and --verbose only: the files (everything after
// "--" is one), with --verbose routing the media libraries' own messages to stderr. Returns an
// error message for any other option.
std::optional<std::string> parseFileArguments(const std::vector<std::string>& args,
                                              std::vector<std::string>& files);

// Prints "error=<message>" on stderr and returns 2, for bad usage.
int usageError(const std::string& message);
// Prints "error=<message>" on stderr and returns 1, for a failed operation.
int failure(const std::string& message);

// Small argument helpers: an option's value after `i` (advancing i), or false when missing.
bool takeValue(const std::vector<std::string>& args, size_t& i, std::string& value);
bool parseUnsigned(const std::string& text, unsigned long long& value);  // decimal only
bool parseInt(const std::string& text, long long& value);

// The application object of a subcommand that runs the media framework (its event loop and
// timers), named like the program. One per process, alive while the subcommand runs.
class CliApplication {
  public:
    CliApplication() : app_(argc_, argv_) {}

  private:
    int argc_ = 1;
    char name_[12] = "tessaly-cli";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_;
};

}  // namespace tessaly::cli
