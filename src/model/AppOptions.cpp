#include "model/AppOptions.h"

#include <atomic>
#include <cstdlib>

#include "platform/Paths.h"

namespace tessaly {

namespace {

std::atomic<bool> gNoDelete{false};

bool sameSwitch(const std::string& arg, const char* name) {
    size_t i = 1;
    for (; name[i - 1] != '\0'; ++i) {
        if (i >= arg.size())
            return false;
        char c = arg[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != name[i - 1])
            return false;
    }
    return i == arg.size();
}

constexpr const char* kSwitches[] = {"L", "A", "O", "V", "F", "ND"};

// Every "-" argument is a switch. A "/" argument is one only when it names a switch ("/L",
// "/nd"): on this system "/" also starts every absolute path, and "-F /home/u/log.xml" must
// give the log its path.
bool isSwitch(const std::string& arg) {
    if (arg.empty())
        return false;
    if (arg[0] == '-')
        return true;
    if (arg[0] != '/')
        return false;
    for (const char* name : kSwitches)
        if (sameSwitch(arg, name))
            return true;
    return false;
}

}  // namespace

std::string defaultLogPath() {
    return documentsFolder() + "/Tessaly-Log.xml";
}

uint32_t parseLevelMask(const std::string& text) {
    // strtoul reads the longest number at the start ("12abc" is 12) and gives 0 for no number; a
    // value that does not fit saturates, which the 32-bit cut then keeps as all ones.
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 0);
    if (v > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return uint32_t(v);
}

AppOptions parseCommandLine(const std::vector<std::string>& args, std::string defaultLog) {
    AppOptions options;
    options.logPath = std::move(defaultLog);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!isSwitch(arg)) {
            if (!arg.empty())
                options.files.push_back(arg);
            continue;
        }
        if (sameSwitch(arg, "L")) {
            options.logEnabled = true;
        } else if (sameSwitch(arg, "A")) {
            options.logMode = LogOpenMode::Append;
        } else if (sameSwitch(arg, "O")) {
            options.logMode = LogOpenMode::Overwrite;
        } else if (sameSwitch(arg, "V")) {
            if (i + 1 < args.size() && !isSwitch(args[i + 1]))
                options.logLevelMask = parseLevelMask(args[++i]);
        } else if (sameSwitch(arg, "F")) {
            if (i + 1 < args.size() && !isSwitch(args[i + 1]))
                options.logPath = args[++i];
        } else if (sameSwitch(arg, "ND")) {
            options.noDelete = true;
        }
    }
    return options;
}

bool noDeleteFlag() {
    return gNoDelete.load(std::memory_order_relaxed);
}
void setNoDeleteFlag(bool on) {
    gNoDelete.store(on, std::memory_order_relaxed);
}

}  // namespace tessaly
