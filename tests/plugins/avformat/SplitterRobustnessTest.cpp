// Real recordings and damaged input: everything opens and plays to its end, or fails to open with
// a code; nothing crashes or hangs.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "DemuxFixtures.h"
#include "SplitterSetup.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Opens, splits and plays `path` to its end. Returns the harness for inspection, or null when
// the file was refused (with a failure code, checked here).
std::unique_ptr<FilterHarness> playToEnd(const std::string& path) {
    RefPtr<IBaseFilter> source;
    HRESULT hr = loadFile(path, &source);
    if (failed(hr))
        return nullptr;
    EXPECT_EQ(hr, S_OK) << path;
    std::unique_ptr<FilterHarness> h;
    hr = splitFile(source.get(), &h);
    if (failed(hr))
        return nullptr;
    h->connectSinks();
    EXPECT_EQ(h->run(), S_OK) << path;
    EXPECT_TRUE(h->waitForEndOfStreamOnAll(60s)) << path << ": no end of stream";
    EXPECT_EQ(h->stop(), S_OK) << path;
    EXPECT_TRUE(h->events().events().empty()) << path;
    return h;
}

size_t sampleCount(const FilterHarness& h, const std::string& pin) {
    FakeSink* sink = h.sinkOn(pin);
    return sink ? sink->receivedCount() : 0;
}

// The first type the output pin offers, or none when there is no such pin.
std::optional<MediaType> outputType(const FilterHarness& h, const std::string& pin) {
    RefPtr<IPin> p = h.outputPin(pin);
    if (!p)
        return std::nullopt;
    auto types = p->EnumMediaTypes();
    return types.empty() ? MediaType() : types.front();
}

TEST(SplitterRobustness, EveryRealRecordingPlaysToItsEnd) {
    struct Known {
        std::string file;
        Guid video;  // null: no video pin
        Guid audio;  // null: no audio pin
        bool damaged;
    };
    const std::vector<Known> known = {
        {"mmaction2_test.avi", MEDIASUBTYPE_XVID, MEDIASUBTYPE_MP3, false},
        {"metadata-extractor-images_100_0306.avi", MEDIASUBTYPE_MJPG, MEDIASUBTYPE_PCM, false},
        {"dv-toolbox_sony_good_quality.dv", MEDIASUBTYPE_dvsd, MEDIASUBTYPE_PCM, false},
        {"tsduck-test_test-025.ts", MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_MPEG_AUDIO, false},
        {"hachoir_flashmob.mkv", MEDIASUBTYPE_AVC1, MEDIASUBTYPE_VORBIS, false},
        {"decord_flipping_a_pancake.mkv", MEDIASUBTYPE_AVC1, MEDIASUBTYPE_OPUS, false},
        {"pymediainfo_sample.mp4", MEDIASUBTYPE_AVC1, MEDIASUBTYPE_MP4A, false},
        {"moviepy_fire2.mp4", MEDIASUBTYPE_AVC1, MEDIASUBTYPE_MP4A, false},
        {"membrane_rtmp_plugin_bun33s.flv", MEDIASUBTYPE_AVC1, MEDIASUBTYPE_MP4A, false},
        {"mediaelement_echo-hereweare.webm", MEDIASUBTYPE_VP80, MEDIASUBTYPE_VORBIS, false},
        {"noplugin_sample.wmv", MEDIASUBTYPE_MP43, MEDIASUBTYPE_WMA2, false},
        {"go-mediainfo_sample.vob", MEDIASUBTYPE_MPEG2_VIDEO, Guid{}, false},
        {"hachoir_smallville.s03e02.avi", MEDIASUBTYPE_XVID, MEDIASUBTYPE_MP3, true},
        {"decord_corrupted.mp4", MEDIASUBTYPE_AVC1, Guid{}, true},
        {"hachoir_interlude_david_aubrun.ogg", Guid{}, MEDIASUBTYPE_VORBIS, false},
    };
    fs::path dir = sharedMediaDir();
    if (!fs::exists(dir))
        GTEST_SKIP() << "no shared recordings at " << dir;
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".md")
            continue;
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        auto h = playToEnd(entry.path().string());
        ASSERT_TRUE(h) << "refused";
        auto it = std::find_if(known.begin(), known.end(),
                               [&](const Known& k) { return k.file == name; });
        if (it == known.end())
            continue;  // a recording added later: playing it was the test
        ++seen;
        auto video = outputType(*h, "Video");
        auto audio = outputType(*h, "Audio");
        if (name == "hachoir_flashmob.mkv") {
            EXPECT_EQ(h->outputs().size(), 2u);  // the attachment and cover picture are no streams
        }
        if (it->video.isNull()) {
            EXPECT_FALSE(video);
        } else {
            ASSERT_TRUE(video);
            EXPECT_EQ(video->subType, it->video) << video->subType.toString();
            if (!it->damaged) {
                EXPECT_GT(sampleCount(*h, "Video"), 0u);
            }
        }
        if (it->audio.isNull()) {
            EXPECT_FALSE(audio);
        } else {
            ASSERT_TRUE(audio);
            EXPECT_EQ(audio->subType, it->audio) << audio->subType.toString();
            if (!it->damaged) {
                EXPECT_GT(sampleCount(*h, "Audio"), 0u);
            }
        }
    }
    EXPECT_EQ(seen, known.size());
}

TEST(SplitterRobustness, RealRecordingsReportTheirShape) {
    fs::path dir = sharedMediaDir();
    if (!fs::exists(dir))
        GTEST_SKIP() << "no shared recordings at " << dir;
    // The TV capture is interlaced, top field first, 720x576 at 16:9; the DV clip is 4:3 and,
    // like all standard-definition DV, bottom field first.
    struct Shape {
        std::string file;
        int width, height;
        uint32_t aspectX, aspectY;
        bool interlaced, topFieldFirst;
    };
    for (const auto& s : {Shape{"tsduck-test_test-025.ts", 720, 576, 16, 9, true, true},
                          Shape{"dv-toolbox_sony_good_quality.dv", 720, 480, 4, 3, true, false}}) {
        SCOPED_TRACE(s.file);
        std::unique_ptr<FilterHarness> h;
        ASSERT_EQ(openSplitter((dir / s.file).string(), &h), S_OK);
        auto video = outputType(*h, "Video");
        ASSERT_TRUE(video);
        auto facts = readVideoFacts(*video);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->bmi.width, s.width);
        EXPECT_EQ(std::abs(facts->bmi.height), s.height);
        EXPECT_EQ(facts->pictAspectRatioX, s.aspectX);
        EXPECT_EQ(facts->pictAspectRatioY, s.aspectY);
        EXPECT_EQ((facts->interlaceFlags & AMINTERLACE_IsInterlaced) != 0, s.interlaced);
        EXPECT_EQ((facts->interlaceFlags & AMINTERLACE_Field1First) != 0, s.topFieldFirst);
    }
}

std::string damagedCopy(const std::string& source, const std::string& name,
                        const std::function<void(std::string&)>& damage) {
    std::string path = (fixtureDir() / name).string();
    std::string bytes = readFile(source);
    damage(bytes);
    writeFile(path, bytes);
    return path;
}

TEST(SplitterRobustness, DamagedInputFailsWithACodeOrPlaysWhatItCan) {
    std::string avi =
        fixture("demux-mpeg4-mp3.avi",
                args({testVideo(),
                      testAudio(),
                      {"-c:v", "mpeg4", "-vtag", "XVID", "-c:a", "libmp3lame", "-b:a", "64k"}}));
    std::string mkv =
        fixture("demux-seek-3s.mkv",
                args({testVideo("160x120", 25, 3.0),
                      testAudio(48000, 3.0),
                      {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-c:a", "ac3"}}));
    std::string ts = fixture("demux-h264-mp2.ts",
                             args({testVideo(),
                                   testAudio(48000),
                                   {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "mp2"}}));

    // A truncated file ends with end of stream after what is there.
    auto truncated = playToEnd(damagedCopy(avi, "demux-truncated.avi",
                                           [](std::string& b) { b.resize(b.size() * 2 / 5); }));
    ASSERT_TRUE(truncated);
    EXPECT_GT(sampleCount(*truncated, "Video"), 0u);

    // Garbage in the middle of a Matroska file: the damage is skipped, the rest plays.
    auto garbled = playToEnd(damagedCopy(mkv, "demux-garbled.mkv", [](std::string& b) {
        for (size_t i = b.size() / 2; i < b.size() / 2 + 3000; ++i)
            b[i] = char(i * 131);
    }));
    ASSERT_TRUE(garbled);
    auto samples = garbled->sinkOn("Video")->received();
    ASSERT_FALSE(samples.empty());
    EXPECT_GT(toSeconds(samples.back().start), 2.0);  // playing went on after the damage

    // A transport stream with a stretch of flipped bits: packets with errors are dropped.
    auto flipped = playToEnd(damagedCopy(ts, "demux-flipped.ts", [](std::string& b) {
        for (size_t i = b.size() / 3; i < b.size() / 3 + 4000; i += 7)
            b[i] = char(~b[i]);
    }));
    ASSERT_TRUE(flipped);
    EXPECT_GT(sampleCount(*flipped, "Video"), 0u);

    // Text under a video name and a zero-length file never become a stream of media.
    TempDir dir;
    writeFile(dir.file("letter.avi"), "Dear reader,\nthis is not a video at all.\n");
    writeFile(dir.file("empty.avi"), "");
    std::unique_ptr<FilterHarness> text;
    HRESULT hr = openSplitter(dir.file("letter.avi"), &text);
    EXPECT_TRUE(failed(hr));
    EXPECT_NE(hr, E_FAIL);  // a meaningful code
    RefPtr<IBaseFilter> empty;
    EXPECT_EQ(loadFile(dir.file("empty.avi"), &empty), VFW_E_FILE_TOO_SHORT);
}

}  // namespace
}  // namespace tessaly::test
