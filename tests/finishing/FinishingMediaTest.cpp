// Finishing real media made by the ffmpeg tool: OpenDML files rewritten into legacy AVI and
// judged by ffprobe and by decoding every frame, header fixes, an untouched file after a failed
// scan, and Matroska files relabelled or left alone. tessaly-cli's finish-avi and patch-mkv are
// run as a user would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "finishing/AviFinisher.h"
#include "finishing/AviTestFiles.h"
#include "finishing/MatroskaPatch.h"
#include "support/Ffprobe.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;

std::string cli() {
    const char* dir = std::getenv("TESSALY_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/tessaly-cli";
}

std::string smallAvi() {
    // A stream name of odd length: ffmpeg stores it with a pad byte.
    return ensureFixture("finishing-mpeg4-mp3-v1.avi",
                         {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "mpeg4", "-g",
                          "10", "-c:a", "libmp3lame", "-metadata:s:v", "title=ab"});
}

// Packets per stream as ffprobe counts them by reading the file, "video=50 audio=77".
std::string packetCounts(const std::string& path) {
    ProbeResult r =
        ffprobe(path, {.entries = "stream=codec_type,nb_read_packets", .countPackets = true});
    EXPECT_TRUE(r.ok) << r.errors;
    std::string counts;
    for (auto& stream : r.of("stream")) {
        if (!counts.empty())
            counts += ' ';
        counts += stream["codec_type"] + "=" + stream["nb_read_packets"];
    }
    return counts;
}

// The frame count the file's headers declare for its video stream.
std::string declaredVideoFrames(const std::string& path) {
    auto streams = probeStreams(path, "nb_frames", "v:0");
    EXPECT_FALSE(streams.empty());
    return streams.empty() ? std::string() : streams.front()["nb_frames"];
}

// Checksums of every decoded frame of every stream, without the header comments.
std::string frameChecksums(const std::string& path) {
    auto r = runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "framemd5", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    std::istringstream lines(r.output);
    std::string line, sums;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#')
            sums += line + "\n";
    return sums;
}

void expectDecodesCleanly(const std::string& path) {
    auto r = runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.errors, "");
}

// One RIFF form ending with an idx1 index, and no OpenDML super index left.
void expectLegacyLayout(const std::string& path) {
    auto chunks = walkAvi(path);
    EXPECT_EQ(countTopLevel(chunks, "RIFF"), 1u);
    ASSERT_FALSE(chunks.empty());
    const ChunkInfo* idx1 = nullptr;
    for (const auto& c : chunks)
        if (c.code == "idx1" && c.depth == 1)
            idx1 = &c;
    ASSERT_NE(idx1, nullptr);
    EXPECT_EQ(idx1->position + 8 + idx1->size, fs::file_size(path));
    EXPECT_EQ(findChunk(chunks, "indx"), nullptr);
}

class AviFinishingMedia : public ::testing::TestWithParam<uint64_t> {};

// ffmpeg's frames laid out as OpenDML (one RIFF form, or several when the limit is small).
TEST_P(AviFinishingMedia, OpenDmlBecomesLegacyWithEveryFrame) {
    const std::string source = smallAvi();
    TempDir dir;
    const std::string out = dir.file("odml.avi");
    OpenDmlLayout layout;
    layout.riffDataLimit = GetParam();
    const size_t riffs = writeOpenDml(out, readAviContents(source), layout);
    if (GetParam() == OpenDmlLayout{}.riffDataLimit)
        EXPECT_EQ(riffs, 1u);
    else
        EXPECT_GE(riffs, 3u);
    ASSERT_NE(findChunk(walkAvi(out), "indx"), nullptr);
    const std::string counts = packetCounts(source);
    ASSERT_EQ(packetCounts(out), counts);  // the OpenDML file itself is sound

    AviFinisher finisher;
    ASSERT_TRUE(finisher.Finish(out, 1)) << finisher.failureReason();
    EXPECT_EQ(finisher.method(), AviFinishMethod::Legacy);
    expectLegacyLayout(out);
    EXPECT_EQ(packetCounts(out), counts);
    EXPECT_EQ(declaredVideoFrames(out), declaredVideoFrames(source));
    EXPECT_EQ(frameChecksums(out), frameChecksums(source));
    expectDecodesCleanly(out);
}

INSTANTIATE_TEST_SUITE_P(Forms, AviFinishingMedia,
                         ::testing::Values(OpenDmlLayout{}.riffDataLimit, uint64_t(25000)));

TEST(AviFinishingMediaHeader, FfmpegLegacyFileGetsItsFlagsFixedOnly) {
    TempDir dir;
    const std::string out = dir.file("legacy.avi");
    fs::copy_file(smallAvi(), out);
    const std::string before = readFile(out);
    auto r = runCommand({cli(), "finish-avi", out});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output, "method=header\nresult=1\n");
    const std::string after = readFile(out);
    ASSERT_EQ(after.size(), before.size());
    const auto chunks = walkAvi(out);
    const ChunkInfo* avih = findChunk(chunks, "avih");
    ASSERT_NE(avih, nullptr);
    const size_t flags = avih->position + 20;
    EXPECT_EQ(readLe32(after, flags), (readLe32(before, flags) | 0x100) & ~0x800u);
    EXPECT_EQ(after.substr(0, flags), before.substr(0, flags));
    EXPECT_EQ(after.substr(flags + 4), before.substr(flags + 4));
    EXPECT_EQ(frameChecksums(out), frameChecksums(smallAvi()));
}

TEST(AviFinishingMediaFailure, DamagedIndexLeavesTheFileByteForByte) {
    TempDir dir;
    const std::string out = dir.file("odml.avi");
    writeOpenDml(out, readAviContents(smallAvi()), {});
    const auto chunks = walkAvi(out);
    const ChunkInfo* ix = findChunk(chunks, "ix01");
    ASSERT_NE(ix, nullptr);
    std::string bytes = readFile(out);
    bytes.replace(ix->position + 8, 2, le16(3));  // longs per entry: not an index of chunks
    writeFile(out, bytes);

    auto r = runCommand({cli(), "finish-avi", out, "--legacy-size", "2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "method=none\nresult=0\n");
    EXPECT_EQ(r.errors.rfind("error=", 0), 0u) << r.errors;
    EXPECT_EQ(std::hash<std::string>{}(readFile(out)), std::hash<std::string>{}(bytes));
    EXPECT_EQ(readFile(out), bytes);
}

// A real two-RIFF OpenDML file above 1 GiB from ffmpeg's AVI multiplexer (raw 1080p video grows
// fast), finished with the command-line tool: too large for the 1 GB limit (header fix), then
// rewritten as legacy AVI under the 2 GB limit.
TEST(AviFinishingMediaLarge, TwoRiffFileAboveOneGiB) {
    TempDir dir;
    const auto space = fs::space(dir.path());
    if (space.available < (uint64_t(3) << 30))
        GTEST_SKIP() << "needs 3 GiB free in " << dir.path() << ", has " << (space.available >> 20)
                     << " MiB";
    const std::string out = dir.file("big.avi");
    auto made = runCommand({"ffmpeg",
                            "-nostdin",
                            "-y",
                            "-v",
                            "error",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=1920x1080:rate=25",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:sample_rate=44100",
                            "-t",
                            "7.2",
                            "-c:v",
                            "rawvideo",
                            "-pix_fmt",
                            "bgr24",
                            "-c:a",
                            "pcm_s16le",
                            out});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    ASSERT_GT(fs::file_size(out), uint64_t(1) << 30);
    ASSERT_EQ(countTopLevel(walkAvi(out), "RIFF"), 2u);
    const std::string sums = frameChecksums(out);
    const std::string counts = packetCounts(out);
    EXPECT_NE(counts.find("video=180"), std::string::npos) << counts;

    auto r = runCommand({cli(), "finish-avi", out, "--legacy-size", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output, "method=header\nresult=1\n");
    EXPECT_EQ(countTopLevel(walkAvi(out), "RIFF"), 2u);

    r = runCommand({cli(), "finish-avi", out, "--legacy-size", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output, "method=legacy\nresult=1\n");
    expectLegacyLayout(out);
    EXPECT_EQ(packetCounts(out), counts);
    EXPECT_EQ(declaredVideoFrames(out), "180");
    EXPECT_EQ(frameChecksums(out), sums);
    expectDecodesCleanly(out);
}

// Stream facts of the audio track as ffprobe reports them: "mp3,U[0][0][0]".
std::string audioCodec(const std::string& path) {
    auto streams = probeStreams(path, "codec_name,codec_tag_string", "a:0");
    EXPECT_FALSE(streams.empty());
    return streams.empty()
               ? std::string()
               : streams.front()["codec_name"] + "," + streams.front()["codec_tag_string"];
}

std::string mp3Mkv() {
    return ensureFixture("finishing-mp3-titled-v1.mkv", {"-f",
                                                         "lavfi",
                                                         "-i",
                                                         "testsrc=size=160x120:rate=25",
                                                         "-f",
                                                         "lavfi",
                                                         "-i",
                                                         "sine=sample_rate=44100",
                                                         "-t",
                                                         "2",
                                                         "-c:v",
                                                         "mpeg4",
                                                         "-c:a",
                                                         "libmp3lame",
                                                         "-ac",
                                                         "1",
                                                         "-b:a",
                                                         "128k",
                                                         "-metadata:s:a",
                                                         "title=" + std::string(40, 'T')});
}

TEST(MatroskaPatchMedia, FilesWithoutAnAcmMp3TrackStayByteIdentical) {
    const std::string adpcm = ensureFixture(
        "finishing-adpcm-v1.mkv",
        {"-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "1", "-c:a", "adpcm_ms"});
    for (const std::string& source : {mp3Mkv(), adpcm}) {
        TempDir dir;
        const std::string out = dir.file("out.mkv");
        fs::copy_file(source, out);
        auto r = runCommand({cli(), "patch-mkv", out});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(r.output, "patched=0\nresult=1\n") << source;
        EXPECT_EQ(readFile(out), readFile(source)) << source;
    }
    EXPECT_EQ(audioCodec(adpcm), "adpcm_ms,[2][0][0][0]");
}

// The multiplexer the engine drives writes an MP3 track as CodecID "A_MS/ACM\0" followed at once
// by a 30-byte CodecPrivate wave format record. This builds that track inside a real ffmpeg file,
// in place: the track name's bytes make room (a Void element keeps the sizes) for the longer
// CodecID and CodecPrivate elements.
std::string acmTrackFile(const std::string& path) {
    std::string bytes = readFile(mp3Mkv());
    const std::string name = std::string("\x53\x6E\xA8") + std::string(40, 'T');
    const std::string codecId =
        "\x86\x89"
        "A_MPEG/L3";
    const size_t at = bytes.find(name);
    const size_t id = bytes.find(codecId);
    if (at == std::string::npos || id == std::string::npos || id < at)
        throw std::runtime_error("unexpected track layout");
    const std::string between = bytes.substr(at + name.size(), id - at - name.size());
    // MPEGLAYER3WAVEFORMAT: tag 0x55, mono, 44100 Hz, 16000 bytes/s, block align 1, 0 bits,
    // 12 extra bytes: id 1, flags 2, block size 418, 1 frame per block, codec delay 1393.
    const std::string wave = le16(0x55) + le16(1) + le32(44100) + le32(16000) + le16(1) + le16(0) +
                             le16(12) + le16(1) + le32(2) + le16(418) + le16(1) + le16(1393);
    std::string track = std::string("\xEC\x88", 2) + std::string(8, '\0') + between +
                        std::string(
                            "\x86\x89"
                            "A_MS/ACM\0",
                            11) +
                        "\x63\xA2\x9E" + wave;
    if (track.size() != id + codecId.size() - at)
        throw std::runtime_error("size mismatch");
    bytes.replace(at, track.size(), track);
    writeFile(path, bytes);
    return bytes;
}

TEST(MatroskaPatchMedia, AcmMp3TrackIsRelabelled) {
    TempDir dir;
    const std::string out = dir.file("acm.mkv");
    const std::string before = acmTrackFile(out);
    ASSERT_EQ(audioCodec(out), "mp3,U[0][0][0]");
    const std::string sums = frameChecksums(out);

    MatroskaPatchReport report;
    ASSERT_TRUE(PatchMatroskaAudioCodecId(out, &report));
    EXPECT_TRUE(report.patched);
    const std::string after = readFile(out);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(report.offset, 9), "A_MPEG/L3");
    EXPECT_EQ(after.substr(0, report.offset), before.substr(0, report.offset));
    EXPECT_EQ(after.substr(report.offset + 9), before.substr(report.offset + 9));
    EXPECT_EQ(audioCodec(out), "mp3,[0][0][0][0]");
    EXPECT_EQ(frameChecksums(out), sums);
    expectDecodesCleanly(out);

    auto again = runCommand({cli(), "patch-mkv", out});
    EXPECT_EQ(again.output, "patched=0\nresult=1\n");
}

TEST(FinishingCli, BadUsageAndMissingFiles) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {{"finish-avi"}, 2, ""},
        {{"finish-avi", dir.file("x.avi"), "--legacy-size", "3"}, 2, ""},
        {{"finish-avi", dir.file("x.avi"), "--legacy-size"}, 2, ""},
        {{"finish-avi", dir.file("x.avi")}, 1, "method=none\nresult=0\n"},
        {{"patch-mkv"}, 2, ""},
        {{"patch-mkv", dir.file("x.mkv")}, 1, "patched=0\nresult=0\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{cli()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = runCommand(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
        EXPECT_EQ(r.output, c.output) << c.args.back();
        EXPECT_EQ(r.errors.rfind("error=", 0), 0u) << r.errors;
    }
}

}  // namespace
}  // namespace tessaly::test
