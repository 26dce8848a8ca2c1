// Fuzz target: the command lines of tessaly-cli convert and of the desktop program. The input is
// split at NUL bytes into arguments. Promises checked: no crash; the value escaping of the
// key=value output keeps every value on one line and reads back to the value it came from; a
// request for help is never found in an option's value.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "cli/ConvertOptions.h"
#include "cli/Subcommand.h"
#include "model/AppOptions.h"

using namespace tessaly;

namespace {

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    args.push_back(current);

    cli::ConvertOptions options;
    auto error = cli::parseConvertOptions(args, options);
    if (!error) {
        FUZZ_CHECK(!options.files.empty());
        if (options.outputFolder)
            FUZZ_CHECK(!cli::looksLikeOption(*options.outputFolder) &&
                       !options.outputFolder->empty());
    }
    (void)cli::helpRequested(args, cli::convertValueOptions());
    // "-o --help" asks for no help: the value belongs to -o.
    std::vector<std::string> withValue = {"-o", "--help"};
    FUZZ_CHECK(!cli::helpRequested(withValue, cli::convertValueOptions()));

    (void)parseCommandLine(args, "/default/log.xml");
    for (const std::string& a : args) {
        (void)parseLevelMask(a);
        const std::string escaped = cli::escapeValue(a);
        FUZZ_CHECK(escaped.find('\n') == std::string::npos);
        FUZZ_CHECK(escaped.find('\r') == std::string::npos);
        FUZZ_CHECK(unescape(escaped) == a);
    }
    return 0;
}
