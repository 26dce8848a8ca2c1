/*
 * Keeps the list of subcommands and gives them shared argument parsing and output.
 * SubcommandRegistration objects fill the list, which main() searches by name; main() then asks
 * helpRequested before it runs a command with the remaining arguments. Errors go out through
 * printValue, and usageError and failure differ only in the exit code they return, 2 or 1.
 */
#include "cli/Subcommand.h"

#include "tracelog/LogSession.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tessaly::cli {

std::vector<Subcommand>& subcommands() {
    // A local static is built on the first call, so registrations made during static
    // initialization find a ready list whichever source file is initialized first.
    static std::vector<Subcommand> all;
    return all;
}

SubcommandRegistration::SubcommandRegistration(Subcommand command) {
    subcommands().push_back(std::move(command));
}

std::string escapeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void printValue(std::FILE* out, std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    line += escapeValue(value);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
}

bool looksLikeOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-';
}

bool helpRequested(const std::vector<std::string>& args,
                   const std::vector<std::string>& valueOptions) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--")
            return false;
        if (a == "--help" || a == "-h")
            return true;
        // With "-o" in valueOptions, "-o --help" moves i on to "--help" and the loop's own step
        // then passes it.
        for (const std::string& o : valueOptions) {
            if (a == o) {
                ++i;  // its value, whatever it looks like
                break;
            }
        }
    }
    return false;
}

std::optional<std::string> parseFileArguments(const std::vector<std::string>& args,
                                              std::vector<std::string>& files) {
    bool optionsEnded = false;
    // Arguments take effect as they are read: on an error, the files before the bad option are
    // already in `files` and an earlier --verbose has already switched the routing.
    for (const std::string& a : args) {
        if (optionsEnded || !looksLikeOption(a))
            files.push_back(a);
        else if (a == "--")
            optionsEnded = true;
        else if (a == "--verbose" || a == "-v")
            routeLibraryMessages(true);
        else
            return "unknown option '" + a + "' (write ./" + a + " for a file)";
    }
    return std::nullopt;
}

int usageError(const std::string& message) {
    printValue(stderr, "error", message);
    return 2;
}

int failure(const std::string& message) {
    printValue(stderr, "error", message);
    return 1;
}

bool takeValue(const std::vector<std::string>& args, size_t& i, std::string& value) {
    if (i + 1 >= args.size())
        return false;
    value = args[++i];
    return true;
}

bool parseUnsigned(const std::string& text, unsigned long long& value) {
    // strtoull itself accepts leading spaces and a sign, and turns "-1" into the largest value, so
    // the first character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool parseInt(const std::string& text, long long& value) {
    if (text.empty())
        return false;
    // Overflow shows only in errno, which success does not reset, so an old value would fail a
    // good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

}  // namespace tessaly::cli
