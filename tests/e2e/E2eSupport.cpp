/*
 * Makes the source clips for the end-to-end tests, runs tessaly-cli on them and measures what it
 * wrote. The clips are ffmpeg recipes handed to test::ensureFixture. runCli and runCliInterrupted
 * pass the exit code and both text streams to parseCliResult, while probe, videoSpan, measureSync
 * and decodesCleanly judge an output with ffprobe and ffmpeg. Runs and stored settings share one
 * settings folder per test process: privateConfigHome has to set it before a child starts, which
 * the run functions see to. Stored settings last from test to test until clearStore.
 */
#include "e2e/E2eSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/UserRegistry.h"

// Handed to posix_spawn, so the child sees the XDG_CONFIG_HOME that privateConfigHome() has set in
// this process.
extern char** environ;

namespace tessaly::e2e {

namespace fs = std::filesystem;

// The static's initializer runs once, at the first call, and sets XDG_CONFIG_HOME for this process
// and its later children. The process id in the name keeps test processes that run at the same
// time out of each other's store; process 4711 gets tessaly-e2e-config-4711.
const std::string& privateConfigHome() {
    static std::string home = [] {
        fs::path dir =
            fs::temp_directory_path() / ("tessaly-e2e-config-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        return dir.string();
    }();
    return home;
}

// Without TESSALY_BINARY_DIR the path is ./bin/tessaly-cli, which depends on the current folder.
std::string cliPath() {
    const char* dir = std::getenv("TESSALY_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/tessaly-cli";
}

namespace {
// One whole ffmpeg input in four arguments. The sources below pick them by index 0 to 3, so an
// argument added here has to be added there too.
const std::vector<std::string> kAudio48kStereo = {"-f", "lavfi", "-i",
                                                  "sine=frequency=440:sample_rate=48000:duration=2,"
                                                  "aformat=channel_layouts=stereo"};
}

// 2 s at 25 frames per second give the 50 frames that ConvertFormatsTest.cpp expects in each
// output.
std::string source1080pMkv() {
    return test::ensureFixture(
        "e2e_1080p_h264_ac3_v2.mkv",
        {"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25:duration=2", kAudio48kStereo[0],
         kAudio48kStereo[1], kAudio48kStereo[2], kAudio48kStereo[3], "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "ac3", "-b:a", "192k", "-shortest"});
}

// 50 pictures per second are woven in pairs into 25 interlaced frames, top field first: 100
// pictures become 50 frames. setfield marks the frames as interlaced, and the ilme and ildct flags
// have the encoder code them so.
std::string source576iMpeg() {
    return test::ensureFixture("e2e_576i_mpeg2_mp2_v2.mpg",
                               {"-f",
                                "lavfi",
                                "-i",
                                "testsrc=size=720x576:rate=50:duration=2",
                                kAudio48kStereo[0],
                                kAudio48kStereo[1],
                                kAudio48kStereo[2],
                                kAudio48kStereo[3],
                                "-vf",
                                "tinterlace=mode=interleave_top,setfield=tff",
                                "-c:v",
                                "mpeg2video",
                                "-b:v",
                                "5M",
                                "-flags",
                                "+ilme+ildct",
                                "-top",
                                "1",
                                "-c:a",
                                "mp2",
                                "-b:a",
                                "192k",
                                "-f",
                                "vob"});
}

// A 1920x816 picture (2.35:1) set 132 lines down in a 1080-line frame: 132 + 816 + 132 = 1080, so
// the black bars are equal.
std::string sourceLetterbox235() {
    return test::ensureFixture("e2e_letterbox_235_v2.mkv",
                               {"-f", "lavfi", "-i", "testsrc=size=1920x816:rate=25:duration=2",
                                "-vf", "pad=1920:1080:0:132:black", "-c:v", "libx264", "-preset",
                                "ultrafast", "-pix_fmt", "yuv420p"});
}

// The scroll moves the picture by 1% of its width, about 7 pixels, from one field to the next, so
// the two fields of a frame never line up. The low qp keeps the fine comb lines from being
// smoothed away by the encoder.
std::string sourceCombed() {
    // 50 fps motion woven into 25 fps frames: every frame shows combing, yet the stream says
    // nothing about interlacing; only the analysis can find it.
    return test::ensureFixture(
        "e2e_combed_v3.mkv",
        {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=50:duration=2", "-vf",
         "scroll=h=0.01,tinterlace=mode=interleave_top,setfield=prog", "-c:v", "libx264", "-preset",
         "ultrafast", "-qp", "10", "-pix_fmt", "yuv420p"});
}

// framestep=2 keeps 50 of the 100 pictures, the frame count of sourceCombed(), so the two clips
// differ in the combing and not in length, size or motion.
std::string sourceProgressiveTwin() {
    // The same moving picture, every other frame taken whole: no combing anywhere.
    return test::ensureFixture("e2e_progressive_twin_v1.mkv",
                               {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=50:duration=2",
                                "-vf", "scroll=h=0.01,framestep=2", "-c:v", "libx264", "-preset",
                                "ultrafast", "-qp", "10", "-pix_fmt", "yuv420p"});
}

// Packets come in decoding order, which is not display order once there are B-frames, hence the
// sort. A packet without a time is left out; its NaN would also break the ordering that std::sort
// relies on.
std::vector<double> videoPacketTimes(const std::string& path) {
    std::vector<double> times;
    for (const auto& packet : test::probePackets(path, "v:0", "pts_time")) {
        double t = test::probeNumber(packet, "pts_time", std::nan(""));
        if (!std::isnan(t))
            times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Last time minus first leaves out how long the last frame is shown, so one mean frame interval is
// added. 50 frames at 0 to 1.96 s: 1.96 / 49 = 0.04, and 1.96 + 0.04 = 2 s. With fewer than two
// times there is no interval, and the result is -1.
double videoSpan(const std::string& path) {
    std::vector<double> times = videoPacketTimes(path);
    if (times.size() < 2)
        return -1;
    double frame = (times.back() - times.front()) / double(times.size() - 1);
    return times.back() - times.front() + frame;
}

// Long enough for a test to send a signal or remove the output folder while the conversion still
// runs.
std::string sourceLong() {
    return test::ensureFixture(
        "e2e_long_20s_v2.mkv",
        {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=20", "-f", "lavfi", "-i",
         "sine=frequency=300:sample_rate=44100:duration=20", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-shortest"});
}

// A clip whose picture flashes white and whose sound beeps at every full second, for
// measureSync(). The picture starts leadSeconds after the sound; missingFrame drops one frame, and
// a negative value drops none.
std::string flashBeepClip(const std::string& container, double leadSeconds, int seconds,
                          int missingFrame) {
    char lead[32];
    // The rounded text serves both the name and the trim filter, so leads that round to the same
    // two decimals give one name and one clip.
    std::snprintf(lead, sizeof lead, "%.2f", leadSeconds);
    // Every parameter is part of the name, so different clips never share a fixture: 4 s, lead
    // 0.4, missing frame 30 and mkv give e2e_flashbeep_v1_4s_lead0.40_miss30.mkv.
    std::string name = "e2e_flashbeep_v1_" + std::to_string(seconds) + "s_lead" + lead +
                       (missingFrame >= 0 ? "_miss" + std::to_string(missingFrame) : "") + "." +
                       container;
    std::string duration = std::to_string(seconds);
    // A frame lasts 0.04 s, so the 0.02 s window turns just one frame per second white. The
    // escaped commas belong to the expression and do not end the filter.
    std::string picture = "color=c=0x404040:s=96x64:r=25:d=" + duration +
                          ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
                          "enable='lt(mod(t\\,1)\\,0.02)'";
    std::string sound =
        "aevalsrc='if(lt(mod(t\\,1)\\,0.05)\\,0.7*sin(2*PI*1000*t)\\,0)'"
        ":s=48000:d=" +
        duration;
    // trim keeps the time stamps, so the flashes stay on the full seconds and only the start of
    // the picture is cut.
    std::string filters = "trim=start=" + std::string(lead);
    // n counts the frames that trim let through, from 0: with no lead, frame 30 is the one at 1.2
    // s. The passthrough mode below keeps the gap instead of filling it with a repeated frame.
    if (missingFrame >= 0)
        filters += ",select='not(eq(n\\," + std::to_string(missingFrame) + "))'";
    std::vector<std::string> a = {"-f",        "lavfi",       "-i",     picture,   "-f",
                                  "lavfi",     "-i",          sound,    "-vf",     filters,
                                  "-fps_mode", "passthrough", "-c:v",   "libx264", "-preset",
                                  "ultrafast", "-pix_fmt",    "yuv420p"};
    const char* audio = container == "ts" ? "mp2" : container == "mkv" ? "ac3" : "aac";
    a.insert(a.end(), {"-c:a", audio, "-b:a", "128k"});
    return test::ensureFixture(name, a);
}

// Gives the time of each flash and how far its beep lies from it, positive when the sound is late.
// ffmpeg logs the mean brightness of each frame and the end of each silence, which is where a beep
// starts; -copyts keeps the file's own time stamps, so a late start of one stream is not shifted
// away.
std::vector<SyncPoint> measureSync(const std::string& path) {
    test::CommandResult r = test::runCommand(
        {"ffmpeg", "-nostdin", "-v", "info", "-copyts", "-i", path, "-filter_complex",
         "[0:v:0]signalstats,metadata=print:key=lavfi.signalstats.YAVG[v];"
         "[0:a:0]silencedetect=noise=-30dB:d=0.1[a]",
         "-map", "[v]", "-map", "[a]", "-f", "null", "-"});
    std::vector<double> flashes, tones;
    std::istringstream in(r.errors);
    double frameTime = 0;
    for (std::string line; std::getline(in, line);) {
        // The filter prints a frame's time before its brightness, so frameTime belongs to the YAVG
        // line that follows. The numbers added to the position, 9, 23 and 13, are the lengths of
        // the texts searched for.
        size_t at = line.find("pts_time:");
        if (at != std::string::npos)
            frameTime = std::strtod(line.c_str() + at + 9, nullptr);
        at = line.find("lavfi.signalstats.YAVG=");
        if (at != std::string::npos && std::strtod(line.c_str() + at + 23, nullptr) > 128)
            flashes.push_back(frameTime);
        at = line.find("silence_end: ");
        if (at != std::string::npos)
            tones.push_back(std::strtod(line.c_str() + at + 13, nullptr));
    }
    std::vector<SyncPoint> points;
    for (double f : flashes) {
        double best = 1e9;
        for (double t : tones)
            if (std::abs(t - f) < std::abs(best))
                best = t - f;
        // Beeps are 1 s apart, so a true partner lies within half of that. A flash at 0 has none:
        // no silence ends there, the nearest beep is at 1 s, and the flash is dropped. Without any
        // beep, best stays 1e9 and no point is added.
        if (std::abs(best) < 0.5)
            points.push_back({f, best});
    }
    return points;
}

// Reads key=value lines. Each "file" line opens a row and the lines after it fill that row; the
// three totals go to the summary wherever they stand. Lines without "=" and fields before the
// first row are ignored.
CliResult parseCliResult(int exitCode, std::string output, std::string errors) {
    CliResult result;
    result.exitCode = exitCode;
    result.output = std::move(output);
    result.errors = std::move(errors);
    std::istringstream in(result.output);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // Splits at the first "=" only, so a path such as /x/a=b.mkv stays whole in the value.
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "file")
            result.rows.emplace_back();
        if (key == "summary" || key == "converted" || key == "errors")
            result.summary[key] = value;
        else if (!result.rows.empty())
            result.rows.back()[key] = value;
    }
    return result;
}

CliResult runCli(const std::vector<std::string>& args) {
    // Called for its effect on the environment; without it the child would use the settings of
    // whoever runs the tests.
    privateConfigHome();
    std::vector<std::string> argv{cliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    test::CommandResult r = test::runCommand(argv);
    return parseCliResult(r.exitCode, r.output, r.errors);
}

// Spawns the child itself because it needs the process id while the program runs. Output goes to
// files, which can be read during the run and cannot block the child as a full pipe would.
CliResult runCliInterrupted(const std::vector<std::string>& args, const std::string& waitFor) {
    privateConfigHome();
    test::TempDir scratch;
    std::string outPath = scratch.file("out.txt"), errPath = scratch.file("err.txt");
    std::vector<std::string> argv{cliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer. The others point into
    // argv's strings, so argv must stay unchanged until the spawn.
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return {};
    // Interrupt once the conversion has printed `waitFor` (within a minute).
    for (int i = 0; i < 600; ++i) {
        // 600 polls of 100 ms make the minute; if the text never comes, the signal is sent all the
        // same.
        if (test::readFile(errPath).find(waitFor) != std::string::npos)
            break;
        ::usleep(100000);
    }
    ::usleep(300000);
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Both files are read only after waitpid, when the child can write no more. A child killed by
    // the signal gives -1, which tells it from one that caught the signal and exited by itself.
    return parseCliResult(WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::readFile(outPath),
                          test::readFile(errPath));
}

// Points into streams, so the result is valid only while this ProbeInfo lives and its streams stay
// unchanged; nullptr when no stream has the type.
const StreamInfo* ProbeInfo::first(const std::string& type) const {
    for (const auto& s : streams)
        if (s.type == type)
            return &s;
    return nullptr;
}

ProbeInfo probe(const std::string& path, bool countFrames) {
    test::ProbeResult r =
        test::ffprobe(path, {.entries = "stream=codec_type,codec_name,codec_tag_string,width,"
                                        "height,duration,bit_rate,nb_frames,nb_read_frames:"
                                        "format=format_name,duration",
                             .countFrames = countFrames});
    ProbeInfo info;
    test::ProbeFields format = r.first("format");
    info.formatName = format["format_name"];
    info.duration = test::probeNumber(format, "duration", -1);
    for (auto& f : r.of("stream")) {
        StreamInfo s;
        s.type = f["codec_type"];
        s.codec = f["codec_name"];
        s.tag = f["codec_tag_string"];
        s.width = int(test::probeNumber(f, "width", 0));
        s.height = int(test::probeNumber(f, "height", 0));
        s.duration = test::probeNumber(f, "duration", -1);
        s.bitRate = (long long)test::probeNumber(f, "bit_rate", -1);
        // Prefers the frames ffprobe counted itself, then the number the container states, then -1
        // for unknown. Matroska states none, so its frames are known only with countFrames.
        s.frames = (long long)test::probeNumber(f, "nb_read_frames",
                                                test::probeNumber(f, "nb_frames", -1));
        info.streams.push_back(std::move(s));
    }
    return info;
}

bool decodesCleanly(const std::string& path, std::string* errors) {
    // Every picture at its own time in the stream's own time base: the tool's default puts the
    // pictures of a variable-rate stream on a grid of the stated frame rate, where two of them
    // can share a tick and it complains of its own rounding. Pictures that really share a time
    // are still reported.
    test::CommandResult r =
        test::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-fps_mode",
                          "passthrough", "-enc_time_base", "-1", "-f", "null", "-"});
    if (errors)
        *errors = r.errors;
    // The exit code alone is not enough: ffmpeg can report a damaged picture, go on and still exit
    // with 0. At this log level any text is an error.
    return r.exitCode == 0 && r.errors.empty();
}

// The value stays for every later run of this test process, so a test that stores one has to call
// clearStore() when it is done.
void storeSetting(const std::string& name, uint32_t value) {
    UserRegistry store(privateConfigHome() + "/tessaly/registry.json");
    ProfileSection section = ProfileSection::tessalySettings(store);
    if (section.getInt("Version", 0) != 6)
        section.writeInt("Version", 6);
    section.writeInt(name, value);
}

// Writes to a key of its own beside the program's section, but in the same store file, so
// clearStore() removes it too.
void storeDecoderSetting(const std::string& name, uint32_t value) {
    UserRegistry store(privateConfigHome() + "/tessaly/registry.json");
    store.createKey("Software\\GNU\\ffdshow");
    store.writeDword("Software\\GNU\\ffdshow", name, value);
}

void clearStore() {
    // With the error code, a removal that fails does not throw; a store that was never written is
    // no error at all.
    std::error_code ec;
    fs::remove(privateConfigHome() + "/tessaly/registry.json", ec);
}

}  // namespace tessaly::e2e
