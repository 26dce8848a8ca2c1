// tessaly-cli finish-avi: finishes an AVI output in place exactly as the engine does after a
// conversion (legacy AVI rewrite or header fix) and says which method was used.
#include <cstdio>
#include <string>

#include "cli/Subcommand.h"
#include "finishing/AviFinisher.h"

namespace tessaly::cli {

namespace {

// None shares the final return with a value outside the enumerators, so the caller gets a
// printable word in each case. With no default label, a compiler's switch warning can point out a
// new enumerator.
const char* methodName(AviFinishMethod method) {
    switch (method) {
        case AviFinishMethod::Legacy:
            return "legacy";
        case AviFinishMethod::HeaderOnly:
            return "header";
        case AviFinishMethod::None:
            break;
    }
    return "none";
}

// Arguments are parsed in full before the finisher runs, so bad usage leaves the file alone.
int runFinishAvi(const std::vector<std::string>& args) {
    std::string path;
    long long sizeMode = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--legacy-size") {
            std::string text;
            if (!takeValue(args, i, text))
                return usageError("--legacy-size needs a value");
            // The range check comes before the int32_t cast below, so that cast cannot lose
            // digits. A value of 3 is refused here.
            if (!parseInt(text, sizeMode) || sizeMode < 0 || sizeMode > 2)
                return usageError("--legacy-size: expected 0, 1 or 2, got '" + text + "'");
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            // A lone "-" has length 1, so it passes this test and is taken as a file name.
            return usageError("unknown option '" + args[i] + "'");
        } else if (path.empty()) {
            path = args[i];
        } else {
            return usageError("only one file may be given");
        }
    }
    if (path.empty())
        return usageError("missing FILE");

    AviFinisher finisher;
    // method(), status() and failureReason() describe this run, so they are read after Finish
    // returns.
    const bool ok = finisher.Finish(path, int32_t(sizeMode));
    std::printf("method=%s\nresult=%d\n", methodName(finisher.method()), ok ? 1 : 0);
    // Both result lines are printed on failure too. Flushing them first keeps them ahead of the
    // error text when stdout and stderr share a destination.
    std::fflush(stdout);
    if (!ok) {
        // The text needs 11 bytes: "0x", eight digits and the terminator. The cast gives %X the
        // unsigned type it expects.
        char code[16];
        std::snprintf(code, sizeof code, "0x%.8X", unsigned(finisher.status()));
        return failure(finisher.failureReason() + " (" + code + ")");
    }
    return 0;
}

const SubcommandRegistration kRegistration{{
    "finish-avi",
    "finish-avi FILE [--legacy-size 0|1|2]",
    "  Finishes an AVI file in place as after a conversion. An OpenDML file that fits the\n"
    "  legacy size limit with its new idx1 index is rewritten into a single-RIFF AVI 1.0 file\n"
    "  (method=legacy); any other AVI file only gets its main header flags fixed\n"
    "  (method=header). No media data is moved. A file whose structure cannot be read is left\n"
    "  untouched (method=none).\n"
    "  --legacy-size N  the size limit: 0 = 1 GB, 1 = 2 GB (default), 2 = 4 GB\n"
    "  Prints method=legacy|header|none and result=1|0; a failure also prints error=REASON on\n"
    "  stderr and exits with code 1 (2 for bad usage).\n",
    runFinishAvi,
    {"--legacy-size"},
}};

}  // namespace

}  // namespace tessaly::cli
