// tessaly-cli patch-mkv: relabels an MP3 track stored as "A_MS/ACM" in a Matroska file as
// "A_MPEG/L3", in place, exactly as the engine does after a conversion.
#include <cstdio>
#include <string>

#include "cli/Subcommand.h"
#include "finishing/MatroskaPatch.h"

namespace tessaly::cli {

namespace {

int runPatchMkv(const std::vector<std::string>& args) {
    std::string path;
    for (const std::string& arg : args) {
        // A lone "-" is too short to count as an option and is used as the path.
        if (arg.size() > 1 && arg[0] == '-')
            return usageError("unknown option '" + arg + "'");
        if (!path.empty())
            return usageError("only one file may be given");
        path = arg;
    }
    if (path.empty())
        return usageError("missing FILE");

    MatroskaPatchReport report;
    // The two printed values answer different questions: patched=0 with result=1 means the call
    // succeeded without relabelling a track.
    const bool ok = PatchMatroskaAudioCodecId(path, &report);
    std::printf("patched=%d\nresult=%d\n", report.patched ? 1 : 0, ok ? 1 : 0);
    // Flushing here puts the result lines ahead of the error text if both streams go to one place.
    std::fflush(stdout);
    if (!ok) {
        // The finished message takes 35 bytes with its terminator, so it fits. A longer wording
        // would be cut by snprintf, not overrun the buffer.
        char text[64];
        std::snprintf(text, sizeof text, "cannot patch the file (0x%.8X)", unsigned(report.status));
        return failure(text);
    }
    return 0;
}

// No list of value options follows the handler, since this command takes just a file.
const SubcommandRegistration kRegistration{{
    "patch-mkv",
    "patch-mkv FILE",
    "  Looks for an MP3 track labelled \"A_MS/ACM\" in the first 64 KiB of a Matroska file and\n"
    "  relabels the first one as \"A_MPEG/L3\" in place; the file keeps its length.\n"
    "  Prints patched=1|0 and result=1|0; a file that cannot be opened, read or written prints\n"
    "  error=REASON on stderr and exits with code 1 (2 for bad usage).\n",
    runPatchMkv,
}};

}  // namespace

}  // namespace tessaly::cli
