/*
 * Builds a set of media files that are damaged, extreme or oddly named, and returns each with a
 * label for its kind. Small good clips are made first as fixtures, read into memory, altered there
 * and written to a corpus folder. Files are made once and found again by name on later runs, so a
 * name has to stand for fixed contents. The random changes therefore come from a generator with a
 * fixed seed.
 */
#include "e2e/BadInputCorpus.h"

#include <cstring>
#include <filesystem>
#include <random>

#include "support/TestSupport.h"

namespace tessaly::e2e {

namespace {

namespace fs = std::filesystem;

// Part of the fixture names and of the corpus folder's name. Existing files are not rewritten, so
// a change to what a file contains takes effect only with a new value here.
constexpr const char* kVersion = "v1";

// The name's extension decides the container and is carried over to the damaged copies; args are
// the ffmpeg arguments that make the clip.
struct Base {
    const char* name;
    std::vector<std::string> args;
};

// Small clips of the containers people feed a converter.
std::vector<Base> bases(bool full) {
    const std::vector<std::string> video = {"-f", "lavfi", "-i",
                                            "testsrc=size=160x120:rate=25:duration=1"};
    const std::vector<std::string> audio = {"-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=44100:duration=1"};
    // Order matters to ffmpeg: both inputs have to come before the codec options, which would
    // otherwise apply to the next input instead of the output.
    auto both = [&](std::vector<std::string> codecs) {
        std::vector<std::string> a = video;
        a.insert(a.end(), audio.begin(), audio.end());
        a.insert(a.end(), codecs.begin(), codecs.end());
        return a;
    };
    // badInputCorpus picks entries by position, 0 for the Matroska file and 1 for the AVI file, so
    // new clips belong at the end.
    std::vector<Base> list = {
        {"h264_aac.mkv", both({"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                               "-c:a", "aac", "-shortest"})},
        {"mpeg4_mp3.avi", both({"-c:v", "mpeg4", "-c:a", "libmp3lame", "-shortest"})},
        {"h264_aac.mp4", both({"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                               "-c:a", "aac", "-shortest"})},
    };
    if (full) {
        list.push_back({"mpeg2_mp2.ts", both({"-c:v", "mpeg2video", "-c:a", "mp2", "-shortest"})});
        list.push_back({"wmv2_wma.wmv", both({"-c:v", "wmv2", "-c:a", "wmav2", "-shortest"})});
        list.push_back({"mjpeg.mov", both({"-c:v", "mjpeg", "-c:a", "pcm_s16le", "-shortest"})});
    }
    return list;
}

std::string baseFile(const Base& b) {
    return test::ensureFixture(std::string("bad_base_") + kVersion + "_" + b.name, b.args);
}

fs::path corpusFolder() {
    fs::path folder = test::fixtureDir() / (std::string("bad_inputs_") + kVersion);
    fs::create_directories(folder);
    return folder;
}

// Writes once; later runs find the file.
std::string made(const std::string& name, const std::string& bytes) {
    fs::path path = corpusFolder() / name;
    if (!fs::exists(path)) {
        // Written under another name and then renamed, so a run that is interrupted halfway leaves
        // no incomplete file that later runs would take for finished.
        test::writeFile(path.string() + ".part", bytes);
        fs::rename(path.string() + ".part", path);
    }
    return path.string();
}

std::string extensionOf(const std::string& name) {
    return fs::path(name).extension().string();
}

// An AVI whose stream format and main header claim a frame size other than the data's.
std::string claimSize(std::string bytes, uint32_t width, uint32_t height) {
    // Stores a number with its lowest byte first, as AVI does: 65535 becomes FF FF 00 00. The
    // length of the file does not change, so all other offsets stay valid.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char(v >> (8 * i));
    };
    // Behind the tag come 4 bytes of chunk size, hence the 8; width and height lie 32 and 36 bytes
    // into the main header. If a tag is not found, that part stays as it was.
    size_t avih = bytes.find("avih");
    if (avih != std::string::npos) {
        put32(avih + 8 + 32, width);
        put32(avih + 8 + 36, height);
    }
    // The first "strf" belongs to the video stream, as video comes before audio in these clips.
    // Its format block begins with its own size, so width and height follow at 4 and 8.
    size_t strf = bytes.find("strf");
    if (strf != std::string::npos) {
        put32(strf + 8 + 4, width);
        put32(strf + 8 + 8, height);
    }
    return bytes;
}

}  // namespace

// With full set there are more clips, more cuts and more seeds; otherwise a small selection keeps
// runs short. The result lists paths to files that exist by the time it returns.
std::vector<BadInput> badInputCorpus(bool full) {
    std::vector<BadInput> corpus;
    // The generator is shared by all clips, so each file's noise depends on the draws before it.
    // The bytes are drawn even if made() then finds the file, which keeps later files the same
    // whether or not earlier ones exist.
    std::mt19937 random(20260315);
    const std::vector<double> cuts = full ? std::vector<double>{0.02, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99}
                                          : std::vector<double>{0.05, 0.5, 0.95};
    const int seeds = full ? 4 : 1;

    // Each clip yields its cuts, one header and two files per seed: 3 + 1 + 2 = 6 for each of 3
    // clips in the short run, and 7 + 1 + 8 = 16 for each of 6 clips in the full one.
    for (const Base& b : bases(full)) {
        const std::string source = test::readFile(baseFile(b));
        const std::string ext = extensionOf(b.name);
        const std::string stem = fs::path(b.name).stem().string();
        // The percentage goes into the name, so 0.5 of h264_aac.mkv becomes cut50_h264_aac.mkv.
        // The extension keeps it apart from the copy made from h264_aac.mp4, which has the same
        // stem.
        for (double cut : cuts) {
            corpus.push_back(
                {"truncated", made("cut" + std::to_string(int(cut * 100)) + "_" + stem + ext,
                                   source.substr(0, size_t(source.size() * cut)))});
        }
        corpus.push_back({"header-only", made("head1k_" + stem + ext, source.substr(0, 1024))});
        for (int seed = 0; seed < seeds; ++seed) {
            // The first kilobyte (the header) stays; everything behind it is noise.
            std::string noisy = source;
            for (size_t i = 1024; i < noisy.size(); ++i)
                noisy[i] = char(random() & 0xFF);
            corpus.push_back(
                {"random-tail", made("noise" + std::to_string(seed) + "_" + stem + ext, noisy)});
            // A few hundred flipped bits spread over the file.
            std::string flipped = source;
            // Here the header can be hit as well, unlike with the noise above. Two draws may meet
            // on the same bit and cancel out, so 300 is the upper limit.
            for (int i = 0; i < 300; ++i)
                flipped[random() % flipped.size()] ^= char(1u << (random() % 8));
            corpus.push_back(
                {"flipped-bits", made("flip" + std::to_string(seed) + "_" + stem + ext, flipped)});
        }
    }

    // Frame sizes: real tiny and large pictures, and headers that claim what is not there.
    corpus.push_back(
        {"tiny", test::ensureFixture(std::string("bad_") + kVersion + "_tiny_2x2.avi",
                                     {"-f", "lavfi", "-i", "testsrc=size=2x2:rate=25:duration=1",
                                      "-c:v", "mpeg4"})});
    // 0.4 seconds at 5 pictures a second is just 2 pictures, which keeps a file of this frame size
    // quick to make.
    corpus.push_back(
        {"large", test::ensureFixture(
                      std::string("bad_") + kVersion + "_large_4096x2160.mkv",
                      {"-f", "lavfi", "-i", "color=c=gray:size=4096x2160:rate=5:duration=0.4",
                       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"})});
    // claimSize looks for AVI chunks, so it needs the AVI clip, which is entry 1 of the short
    // list.
    const std::string avi = test::readFile(baseFile(bases(false)[1]));
    corpus.push_back({"claims-huge", made("claims_65535x65535.avi", claimSize(avi, 65535, 65535))});
    corpus.push_back({"claims-zero", made("claims_0x0.avi", claimSize(avi, 0, 0))});
    // Read as signed 32-bit numbers these are the smallest possible value and -16; read as
    // unsigned they are enormous.
    corpus.push_back(
        {"claims-negative", made("claims_negative.avi", claimSize(avi, 0x80000000u, 0xFFFFFFF0u))});

    // Zero frames: the video stream is there, its packets are not.
    corpus.push_back(
        {"zero-frames",
         test::ensureFixture(std::string("bad_") + kVersion + "_zero_frames.avi",
                             {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1",
                              "-c:v", "mpeg4", "-bsf:v", "noise=dropamount=1"})});
    // No time stamps: raw elementary streams.
    corpus.push_back(
        {"no-timestamps",
         test::ensureFixture(
             std::string("bad_") + kVersion + "_raw.h264",
             {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "libx264",
              "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "h264"})});
    corpus.push_back(
        {"no-timestamps",
         test::ensureFixture(std::string("bad_") + kVersion + "_raw.m4v",
                             {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1",
                              "-c:v", "mpeg4", "-f", "m4v"})});
    corpus.push_back({"empty", made("empty.mkv", "")});
    // The extension promises AVI, but the 3000 letters contain no header of any kind.
    corpus.push_back({"not-media", made("text.avi", std::string(3000, 'x'))});

    // Odd names on a good file.
    const std::string good = test::readFile(baseFile(bases(false)[0]));
    // The names hold a line feed, colons, a backslash, a leading dash, bytes that are not valid
    // UTF-8, and no extension at all. The long one has 204 characters, and 209 with the ".part"
    // that made() adds for a while, which still fits the usual limit of 255 bytes.
    std::vector<std::string> names = {"line\nfeed.mkv",
                                      "10:00:00 cam.mkv",
                                      "back\\slash.mkv",
                                      "-leading-dash.mkv",
                                      std::string("latin1 \xe9t\xe9.mkv"),
                                      std::string(200, 'l') + ".mkv",
                                      "no extension"};
    if (full)
        names.push_back("  spaces  .mkv");
    for (const std::string& name : names)
        corpus.push_back({"odd-name", made(name, good)});
    return corpus;
}

}  // namespace tessaly::e2e
