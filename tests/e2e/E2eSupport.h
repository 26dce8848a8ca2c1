// Helpers of the end-to-end tests: generated source clips, running tessaly-cli with a private
// user store, and reading outputs back with the ffprobe and ffmpeg tools (never with our own
// readers).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/Ffprobe.h"
#include "support/TestSupport.h"

namespace tessaly::e2e {

// Points the user store (XDG_CONFIG_HOME) at a fresh folder for the whole test program, so no
// test reads or writes the real user's settings. Returns the folder.
const std::string& privateConfigHome();

// The tessaly-cli of the build tree.
std::string cliPath();

// Source clips, generated once per build tree.
std::string source1080pMkv();      // 1920x1080 25 fps H.264 + AC-3 stereo 192 kb/s, 2 s, Matroska
std::string source576iMpeg();      // 720x576 interlaced MPEG-2 + MP2 stereo, 2 s, program stream
std::string sourceLetterbox235();  // 1920x1080 with a 2.35:1 picture (black bars), 2 s
std::string sourceCombed();        // 720x576 progressive-flagged frames woven from two moments
std::string sourceProgressiveTwin();  // the same motion without weaving
std::string sourceLong();             // 640x360 H.264 + AAC, 20 s (for stop and pause)

struct CliResult {
    int exitCode = -1;
    std::string output;
    std::string errors;
    // One map per converted row, in order: file, status, output, input_aspect, ...
    std::vector<std::map<std::string, std::string>> rows;
    std::map<std::string, std::string> summary;  // summary, converted, errors
};

CliResult runCli(const std::vector<std::string>& args);
// Parses tessaly-cli's key=value output into rows and summary.
CliResult parseCliResult(int exitCode, std::string output, std::string errors);
// Runs tessaly-cli, sends it SIGINT (as Ctrl-C does) once its stderr shows `waitFor`, and
// collects what it printed until it ended.
CliResult runCliInterrupted(const std::vector<std::string>& args, const std::string& waitFor);

struct StreamInfo {
    std::string type;  // "video", "audio", "subtitle"
    std::string codec;
    std::string tag;  // codec_tag_string
    int width = 0;
    int height = 0;
    double duration = -1;
    long long bitRate = -1;
    long long frames = -1;  // nb_read_frames when counted, else nb_frames
};

struct ProbeInfo {
    std::string formatName;
    double duration = -1;
    std::vector<StreamInfo> streams;
    const StreamInfo* first(const std::string& type) const;
};

// ffprobe of a file; counts the video frames by decoding when `countFrames`.
ProbeInfo probe(const std::string& path, bool countFrames = false);

// The time the video stream spans: from its first to its last picture plus one picture's
// duration, from the packets' presentation times (independent of container duration fields).
double videoSpan(const std::string& path);
// The presentation times of the first video stream's packets in seconds, as stored, rising.
std::vector<double> videoPacketTimes(const std::string& path);

// Decodes the whole file with the ffmpeg tool; true when it reports no error. `errors` gets
// what it printed.
bool decodesCleanly(const std::string& path, std::string* errors = nullptr);

// Flash-and-beep clips: a grey picture that turns white for one frame, and a 1 kHz tone of 50 ms,
// at the same instant at every whole second (so sound and picture are in step). `container`:
// "mp4", "ts" or "mkv" (H.264 with AAC, MP2 or AC-3). `leadSeconds` cuts that much off the start
// of the picture only, so the sound starts that much before the first picture (and stays in
// step). `missingFrame` >= 0 leaves that frame out of the picture's time stamps. Small pictures
// (96x64, 25 fps), cached.
std::string flashBeepClip(const std::string& container, double leadSeconds, int seconds,
                          int missingFrame = -1);

// The sound's offset against the picture at each flash of a file, as the ffmpeg tool plays it:
// for every white frame, the start of the nearest tone minus the frame's time, in seconds
// (one decoding run for both streams, times as stored). Flashes without a tone within half a
// second are left out.
struct SyncPoint {
    double flash = 0;
    double offset = 0;
};
std::vector<SyncPoint> measureSync(const std::string& path);

// Writes a DWORD value into the private user store's settings section before a run.
void storeSetting(const std::string& name, uint32_t value);
// Writes a DWORD value of the video decoder's settings ("Software\\GNU\\ffdshow").
void storeDecoderSetting(const std::string& name, uint32_t value);
void clearStore();

}  // namespace tessaly::e2e
