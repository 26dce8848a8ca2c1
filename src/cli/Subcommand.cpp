#include "cli/Subcommand.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tessaly::cli {

std::vector<Subcommand>& subcommands() {
    static std::vector<Subcommand> all;
    return all;
}

SubcommandRegistration::SubcommandRegistration(Subcommand command) {
    subcommands().push_back(std::move(command));
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "error=%s\n", message.c_str());
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "error=%s\n", message.c_str());
    return 1;
}

bool takeValue(const std::vector<std::string>& args, size_t& i, std::string& value) {
    if (i + 1 >= args.size())
        return false;
    value = args[++i];
    return true;
}

bool parseUnsigned(const std::string& text, unsigned long long& value) {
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
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

}  // namespace tessaly::cli
