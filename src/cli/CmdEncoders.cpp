// tessaly-cli encoders: the names --video-encoder and --audio-encoder accept, as the encoder
// lists of the desktop program show them for AVI and MKV output.

#include <string>
#include <vector>

#include "cli/EncoderNames.h"
#include "cli/Subcommand.h"
#include "engine/EncoderLists.h"
#include "engine/EngineSession.h"

namespace tessaly::cli {

// Builds the list of choices that runConvert puts in its error when the selected encoder is not
// the one asked for. Items A and B give 'A', 'B' in list order; an empty list gives an empty
// string.
std::string joinedNames(const EncoderCombo& combo) {
    std::string names;
    for (const EncoderComboItem& item : combo.items()) {
        // Each item adds at least its two quotes, so this is false only for the first item, even
        // if an item's text is empty.
        if (!names.empty())
            names += ", ";
        names += "'" + item.text + "'";
    }
    return names;
}

namespace {

int runEncoders(const std::vector<std::string>& args) {
    if (!args.empty())
        return usageError("encoders takes no arguments");
    CliApplication app;
    EngineSession session;
    session.start();
    // No names are passed, unlike in runConvert, because nothing is being chosen here; the lists
    // are only printed.
    session.fillEncoderLists();
    const EncoderLists& lists = session.encoders();
    for (const EncoderComboItem& item : lists.videoCombo().items())
        printValue("video_encoder", item.text);
    for (const EncoderComboItem& item : lists.audioCombo().items())
        printValue("audio_encoder", item.text);
    std::fflush(stdout);
    return 0;
}

// The help's remark about case relies on runConvert comparing names with strcasecmp; keep the two
// in step.
const SubcommandRegistration kRegistration{{
    "encoders",
    "encoders",
    "  Lists the names that convert's --video-encoder and --audio-encoder accept (AVI and MKV\n"
    "  output), one video_encoder=NAME or audio_encoder=NAME line each, in list order. Names\n"
    "  are compared without regard to case.\n",
    runEncoders,
}};

}  // namespace

}  // namespace tessaly::cli
