// tessaly-cli: the headless front end. Dispatches to the registered subcommands.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Subcommand.h"
#include "platform/UserRegistry.h"
#include "tracelog/LogSession.h"

using tessaly::cli::Subcommand;
using tessaly::cli::subcommands;

namespace {

void printHelp() {
    auto all = subcommands();
    std::sort(all.begin(), all.end(),
              [](const Subcommand& a, const Subcommand& b) { return a.name < b.name; });
    std::printf(
        "Usage: tessaly-cli COMMAND [OPTIONS]\n\n"
        "Tessaly's headless front end. Results are printed as key=value lines on stdout;\n"
        "a failing command prints error=REASON on stderr and exits non-zero.\n"
        "Every value fits on its line: a backslash in a value is written \\\\, a line feed\n"
        "\\n and a carriage return \\r (read a value back by replacing \\\\, \\n and \\r, left to\n"
        "right), so no file name can start a line of its own.\n"
        "After \"--\" every argument is a file, even one that begins with \"-\".\n\n"
        "Commands:\n");
    for (const auto& c : all)
        std::printf("  %s\n", c.synopsis.c_str());
    std::printf("\n");
    for (const auto& c : all) {
        if (c.help.empty())
            continue;
        std::printf("%s\n%s\n", c.synopsis.c_str(), c.help.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A settings file that cannot be read is kept aside and the run goes on with the defaults;
    // the user hears of it before anything else.
    tessaly::UserRegistry::setRecoveryHandler([](const tessaly::StoreRecovery& recovery) {
        tessaly::cli::printValue(stderr, "warning", tessaly::storeRecoveryMessage(recovery));
    });
    // The media libraries' own messages go to the trace log only (convert --verbose shows them).
    tessaly::routeLibraryMessages(false);

    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        if (args.size() >= 2) {
            for (const auto& c : subcommands()) {
                if (c.name == args[1]) {
                    std::printf("%s\n%s\n", c.synopsis.c_str(), c.help.c_str());
                    return 0;
                }
            }
        }
        printHelp();
        return args.empty() ? 2 : 0;
    }
    for (const auto& c : subcommands()) {
        if (c.name == args[0]) {
            std::vector<std::string> rest(args.begin() + 1, args.end());
            if (tessaly::cli::helpRequested(rest, c.valueOptions)) {
                std::printf("%s\n%s\n", c.synopsis.c_str(), c.help.c_str());
                return 0;
            }
            return c.run(rest);
        }
    }
    tessaly::cli::usageError("unknown command '" + args[0] + "' (see tessaly-cli --help)");
    return 2;
}
