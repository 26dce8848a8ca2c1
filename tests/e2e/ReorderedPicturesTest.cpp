// Reordered pictures (B-frames) through the whole chain, judged by the ffprobe and ffmpeg tools:
// X264-MKV stores its blocks in decode order with presentation times, so the pictures come out
// of a decoder in rising time; an AVI output, which has no place for reordered times, gets none
// from the x264 encoder the user picks for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "e2e/E2eSupport.h"
#include "support/TestSupport.h"

namespace tessaly::e2e {
namespace {

namespace fs = std::filesystem;

struct Row {
    double time = 0;
    std::string type;
};

// The packets or frames of the first video stream with their time (the first field named after
// the section, "packet=pts_time" or "frame=pts_time,pict_type") and, for frames, the picture
// type; untimed ones left out.
std::vector<Row> videoRows(const std::string& path, const std::string& entries) {
    std::string section = entries.substr(0, entries.find('='));
    std::string timeField = entries.substr(section.size() + 1);
    timeField = timeField.substr(0, timeField.find(','));
    std::vector<Row> rows;
    for (auto& fields : test::ffprobe(path, {.entries = entries, .select = "v:0"}).of(section)) {
        double time = test::probeNumber(fields, timeField, std::nan(""));
        if (!std::isnan(time))
            rows.push_back({time, fields["pict_type"]});
    }
    return rows;
}

// A full decode with warnings shown: the tool's complaints about decode times that step back
// are warnings, not errors.
std::string decodeWarnings(const std::string& path) {
    test::CommandResult r = test::runCommand({"ffmpeg", "-nostdin", "-v", "warning", "-i", path,
                                              "-fps_mode", "passthrough", "-f", "null", "-"});
    return r.exitCode == 0 ? r.errors : "exit " + std::to_string(r.exitCode) + ": " + r.errors;
}

std::string convert(const std::vector<std::string>& extra, const fs::path& folder,
                    const std::string& extension) {
    std::vector<std::string> args = {"convert", "-o", folder.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(source576iMpeg());
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.errors << r.output;
    return (folder / (fs::path(source576iMpeg()).stem().string() + "-hd." + extension)).string();
}

TEST(ReorderedPictures, X264MkvKeepsDecodeOrderAndPresentationTimes) {
    clearStore();
    test::TempDir out;
    std::string mkv = convert({"--format", "X264-MKV"}, out.path(), "mkv");
    ASSERT_TRUE(fs::exists(mkv));

    // Blocks in decode order: their presentation times step back where B-frames follow the
    // picture they are predicted from.
    std::vector<Row> packets = videoRows(mkv, "packet=pts_time");
    ASSERT_GE(packets.size(), 40u);
    size_t stepsBack = 0;
    for (size_t i = 1; i < packets.size(); ++i)
        stepsBack += packets[i].time < packets[i - 1].time;
    EXPECT_GT(stepsBack, 3u);

    // Decoded pictures: every input picture once, in rising time, B pictures among them.
    std::vector<Row> frames = videoRows(mkv, "frame=pts_time,pict_type");
    EXPECT_NEAR(double(frames.size()), 50.0, 1.0);
    size_t bPictures = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        bPictures += frames[i].type == "B";
        if (i > 0) {
            EXPECT_GT(frames[i].time, frames[i - 1].time) << "picture " << i;
        }
    }
    EXPECT_GT(bPictures, 10u);
    // The first picture shown is the earliest of the file.
    double earliest = packets.front().time;
    for (const Row& p : packets)
        earliest = std::min(earliest, p.time);
    EXPECT_DOUBLE_EQ(frames.front().time, earliest);
    EXPECT_NEAR(videoSpan(mkv), 2.0, 0.041);
    EXPECT_EQ(decodeWarnings(mkv), "");
}

TEST(ReorderedPictures, AviWithTheX264EncoderHasNoReorderedPictures) {
    clearStore();
    test::TempDir out;
    std::string avi =
        convert({"--format", "AVI", "--video-encoder", "x264vfw H.264 Codec"}, out.path(), "avi");
    ASSERT_TRUE(fs::exists(avi));
    ProbeInfo info = probe(avi, true);
    const StreamInfo* video = info.first("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_NEAR(double(video->frames), 50.0, 1.0);

    std::vector<Row> frames = videoRows(avi, "frame=pkt_dts_time,pict_type");
    ASSERT_FALSE(frames.empty());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_NE(frames[i].type, "B") << "picture " << i;
        if (i > 0) {
            EXPECT_GT(frames[i].time, frames[i - 1].time) << "picture " << i;
        }
    }
    EXPECT_EQ(decodeWarnings(avi), "");
}

}  // namespace
}  // namespace tessaly::e2e
