// tessaly-cli: the headless front end. Dispatches to the registered subcommands.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Subcommand.h"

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
        "a failing command prints error=REASON on stderr and exits non-zero.\n\n"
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
            if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
                std::printf("%s\n%s\n", c.synopsis.c_str(), c.help.c_str());
                return 0;
            }
            return c.run(rest);
        }
    }
    std::fprintf(stderr, "error=unknown command '%s' (see tessaly-cli --help)\n", args[0].c_str());
    return 2;
}
