// tessaly-cli probe: the facts probing records for each file, as the conversion list would hold
// them, or the refusal with its code and the message the program shows.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Subcommand.h"
#include "engine/InputProbe.h"
#include "model/ConversionTask.h"

namespace tessaly::cli {

namespace {

// The text fields go through fieldText and printValue, the numbers straight to printf. The string
// returned by toString lives until its statement ends, so the c_str pointer stays valid during the
// call.
void printFacts(const TaskRecord& r) {
    std::printf("video_subtype=%s\n", r.videoSubtype.toString().c_str());
    std::printf("audio_subtype=%s\n", r.audioSubtype.toString().c_str());
    std::printf("width=%d\n", r.videoWidth);
    std::printf("height=%d\n", r.videoHeight);
    // %lld needs exactly long long, which the platform's 64-bit integer type may not be.
    std::printf("frame_duration=%lld\n", static_cast<long long>(r.frameDuration));
    std::printf("duration=%.3f\n", r.duration);
    printValue("duration_text", fieldText(r.durationText));
    printValue("size_text", fieldText(r.inputSizeText));
    printValue("bitrate_text", fieldText(r.inputBitrateText));
    std::printf("total_bitrate=%u\n", r.totalBitrate);
    std::printf("video_bitrate=%u\n", r.videoBitrate);
    std::printf("audio_bitrate=%u\n", r.audioBitrate);
    std::printf("sample_rate=%u\n", r.audioSampleRate);
}

// A refused file does not stop the run. With three files and the second refused, three blocks are
// printed and the exit code is 1.
int runProbe(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    if (auto error = parseFileArguments(args, files))
        return usageError(*error);
    if (files.empty())
        return usageError("probe needs at least one FILE");
    bool anyRefused = false;
    for (const std::string& path : files) {
        printValue("file", path);
        // Declared inside the loop, so each file starts with an empty pointer and the previous
        // task's reference is released.
        RefPtr<ConversionTask> task;
        HRESULT hr = probeNewTask(path, &task);
        if (failed(hr)) {
            anyRefused = true;
            // The refusal goes to stdout inside the file's block, so it stays next to its file=
            // line when several files are probed.
            std::printf("error=0x%.8X\n", uint32_t(hr));
            printValue("message", refusedInputMessage(path));
            // Skipping the rest matters because the record may be read only after a successful
            // probe.
            continue;
        }
        printFacts(task->record());
    }
    std::fflush(stdout);
    return anyRefused ? 1 : 0;
}

const SubcommandRegistration kRegistration{{
    "probe",
    "probe FILE...",
    "  Opens each file as the conversion list does and prints what it records, one block per\n"
    "  file starting with file=PATH: video_subtype, audio_subtype (registry-form GUIDs; the\n"
    "  null GUID when there is no audio), width, height, frame_duration (100-ns units),\n"
    "  duration (seconds), duration_text, size_text, bitrate_text, total_bitrate,\n"
    "  video_bitrate, audio_bitrate (bits per second) and sample_rate.\n"
    "  A refused file (unreadable, or without a usable video stream) prints error=0x%.8X and\n"
    "  message=TEXT instead; the exit code is then 1. A folder, FIFO or device is refused at\n"
    "  once. --verbose also shows the media libraries' own messages on stderr; \"--\" ends the\n"
    "  options.\n",
    runProbe,
}};

}  // namespace

}  // namespace tessaly::cli
