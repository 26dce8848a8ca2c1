// Every output format from two kinds of source, checked with the ffprobe and ffmpeg tools: the
// output's name, container, codecs, frame size, duration and a clean decode; AVI outputs are
// legacy AVI files (one RIFF form with an idx1 index).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "e2e/E2eSupport.h"

namespace tessaly::e2e {
namespace {

namespace fs = std::filesystem;

struct FormatCase {
    const char* format;
    const char* extension;
    const char* container;  // part of ffprobe's format name
    const char* videoCodec;
    const char* videoTag;  // empty: not checked
    const char* audioFrom1080p;
    const char* audioFrom576i;
    long long mp3Bitrate;  // the ladder's choice for a 192 kb/s input, 0 when no MP3
};

// Defaults of the store: AVI and MKV use the first Xvid encoder and pass audio through; X264-MKV
// passes AC-3 through; MP2 is no MP3, so it is encoded by LAME where the format encodes.
const FormatCase kCases[] = {
    {"AVI", "avi", "avi", "mpeg4", "XVID", "ac3", "mp2", 0},
    {"DIVX-AVI", "avi", "avi", "mpeg4", "DIVX", "mp3", "mp3", 192000},
    {"MKV", "mkv", "matroska", "mpeg4", "", "ac3", "mp2", 0},
    {"WMV", "wmv", "asf", "wmv2", "", "wmav2", "wmav2", 0},
    {"X264-MKV", "mkv", "matroska", "h264", "", "ac3", "mp3", 192000},
    {"XVID-AVI", "avi", "avi", "mpeg4", "XVID", "mp3", "mp3", 192000},
};

struct SourceCase {
    const char* name;
    std::string (*path)();
    int outWidth, outHeight;
    bool interlaced;
};

const SourceCase kSources[] = {
    {"1080p", source1080pMkv, 1920, 1080, false},
    {"576i", source576iMpeg, 1024, 576, true},
};

// Reads the top-level chunk structure: the number of RIFF forms and whether an idx1 chunk sits
// directly inside the first one.
void inspectAvi(const std::string& path, int* riffForms, bool* hasIdx1) {
    std::ifstream in(path, std::ios::binary);
    *riffForms = 0;
    *hasIdx1 = false;
    uint64_t pos = 0, size = fs::file_size(path);
    while (pos + 12 <= size) {
        char header[12];
        in.seekg(std::streamoff(pos));
        if (!in.read(header, 12))
            break;
        uint32_t chunkSize = uint8_t(header[4]) | uint8_t(header[5]) << 8 |
                             uint8_t(header[6]) << 16 | uint32_t(uint8_t(header[7])) << 24;
        if (std::string(header, 4) != "RIFF")
            break;
        ++*riffForms;
        if (*riffForms == 1) {
            uint64_t inner = pos + 12, end = pos + 8 + chunkSize;
            while (inner + 8 <= end) {
                char sub[8];
                in.seekg(std::streamoff(inner));
                if (!in.read(sub, 8))
                    break;
                uint32_t subSize = uint8_t(sub[4]) | uint8_t(sub[5]) << 8 | uint8_t(sub[6]) << 16 |
                                   uint32_t(uint8_t(sub[7])) << 24;
                if (std::string(sub, 4) == "idx1")
                    *hasIdx1 = true;
                inner += 8 + subSize + (subSize & 1);
            }
        }
        pos += 8 + uint64_t(chunkSize) + (chunkSize & 1);
    }
}

class ConvertFormats : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ConvertFormats, OutputIsRightAndDecodes) {
    const FormatCase& f = kCases[std::get<0>(GetParam())];
    const SourceCase& src = kSources[std::get<1>(GetParam())];
    clearStore();
    std::string input = src.path();
    test::TempDir out;
    CliResult r =
        runCli({"convert", "--format", f.format, "--output-folder", out.path().string(), input});
    ASSERT_EQ(r.exitCode, 0) << r.errors << r.output;
    ASSERT_EQ(r.rows.size(), 1u);

    std::string base = fs::path(input).stem().string();
    std::string expected = (out.path() / (base + "-hd." + f.extension)).string();
    EXPECT_EQ(r.rows[0]["output"], expected);
    EXPECT_EQ(r.rows[0]["status"], "Created \"" + base + "-hd." + f.extension + "\"");
    ASSERT_TRUE(fs::exists(expected));
    EXPECT_EQ(r.rows[0]["interlace_removal"], src.interlaced ? "On" : "Off");

    ProbeInfo in = probe(input, false);
    ProbeInfo info = probe(expected, true);
    EXPECT_NE(info.formatName.find(f.container), std::string::npos) << info.formatName;
    const StreamInfo* video = info.first("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, f.videoCodec);
    if (*f.videoTag) {
        EXPECT_EQ(video->tag, f.videoTag);
    }
    EXPECT_EQ(video->width, src.outWidth);
    EXPECT_EQ(video->height, src.outHeight);
    // The input's frames all arrive: 2 s at 25 frames per second, within one frame.
    EXPECT_NEAR(double(video->frames), 50.0, 1.0);
    ASSERT_NE(in.first("video"), nullptr);
    EXPECT_NEAR(videoSpan(expected), videoSpan(input), 0.041);

    const StreamInfo* audio = info.first("audio");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec, src.interlaced ? f.audioFrom576i : f.audioFrom1080p);
    if (audio->codec == "mp3" && f.mp3Bitrate) {
        EXPECT_NEAR(double(audio->bitRate), double(f.mp3Bitrate), f.mp3Bitrate * 0.01);
    }

    std::string errors;
    EXPECT_TRUE(decodesCleanly(expected, &errors)) << errors;

    if (std::string(f.extension) == "avi") {
        int riff = 0;
        bool idx1 = false;
        inspectAvi(expected, &riff, &idx1);
        EXPECT_EQ(riff, 1);
        EXPECT_TRUE(idx1);
    }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    std::string name = std::string(kCases[std::get<0>(info.param)].format) + "_from_" +
                       kSources[std::get<1>(info.param)].name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ConvertFormats,
                         ::testing::Combine(::testing::Range(0, 6), ::testing::Range(0, 2)),
                         caseName);

// With the AC-3 passthrough switch of the Xvid formats on, the AC-3 track reaches the AVI file
// unchanged and no MP3 encoder is involved.
TEST(ConvertPassthrough, XvidAviCarriesAc3WhenSwitchedOn) {
    clearStore();
    storeSetting("xvid AC3 Passthrough", 1);
    test::TempDir out;
    CliResult r =
        runCli({"convert", "--format", "XVID-AVI", "-o", out.path().string(), source1080pMkv()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    ProbeInfo info = probe(r.rows.at(0)["output"]);
    const StreamInfo* audio = info.first("audio");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec, "ac3");
    // The very AC-3 bytes of the source, not a re-encoding.
    auto audioDigest = [](const std::string& path) {
        return test::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0",
                                 "-c", "copy", "-f", "md5", "-"})
            .output;
    };
    EXPECT_EQ(audioDigest(r.rows.at(0)["output"]), audioDigest(source1080pMkv()));
    clearStore();
}

}  // namespace
}  // namespace tessaly::e2e
