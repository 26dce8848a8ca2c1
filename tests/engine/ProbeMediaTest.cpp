// Probing real files through the media components: the facts equal what ffprobe reports; files
// without video, and files that are not media, are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/InputProbe.h"
#include "engine/MediaDetector.h"
#include "engine/MediaFixtures.h"
#include "engine/ProbeRules.h"
#include "mediakit/MediaGuids.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

// Probes media files with probeNewTask and compares the task record with what ffprobe reads from
// the same file. The parameterised suite runs once per accepted fixture, its parameter being the
// index into acceptedFixtures(). The refusal tests use the same call and check the failure code
// and that no task is handed out. Another test opens MediaDetector directly and walks through the
// streams of one file, and the last one repeats the comparison on real recordings.
class ProbeMedia : public ::testing::TestWithParam<size_t> {};

TEST_P(ProbeMedia, FactsMatchFfprobe) {
    const test::ProbeFixture& f = test::acceptedFixtures()[GetParam()];
    std::string path = test::ensureFixture(f.name, f.ffmpegArgs);
    test::ProbeFacts expected = test::ffprobeFacts(path);
    // A width of 0 would mean that ffprobe gave no usable facts, and the comparisons below would
    // then say nothing about probing.
    ASSERT_GT(expected.width, 0) << path;

    RefPtr<ConversionTask> task;
    ASSERT_EQ(probeNewTask(path, &task), S_OK) << path;
    const TaskRecord& r = task->record();
    EXPECT_EQ(task->inputPath(), path);
    EXPECT_FALSE(r.videoSubtype.isNull());
    EXPECT_EQ(r.videoWidth, expected.width);
    EXPECT_EQ(r.videoHeight, expected.height);
    // Two independent readers need not agree to the last digit on a duration, so a tenth of a
    // second is allowed.
    EXPECT_NEAR(r.duration, expected.duration, 0.1);
    EXPECT_EQ(fieldText(r.inputSizeText), sizeText(expected.size));
    EXPECT_EQ(fieldText(r.inputDimensionsText),
              std::to_string(expected.width) + "x" + std::to_string(expected.height));
    // The text drops fractions of a second, so 2.04 s reads as 00:00:02 while 1.99 s would fail
    // here.
    EXPECT_EQ(fieldText(r.durationText), "00:00:02");
    EXPECT_GT(r.frameDuration, 0);
    // A null audio subtype is how the record says there is no audio stream; the equality checks
    // both directions.
    EXPECT_EQ(f.hasAudio, !r.audioSubtype.isNull());
    if (f.hasAudio) {
        EXPECT_EQ(r.audioSampleRate, 44100u);
    }

    // The bitrates follow from the size and the duration as probing computes them.
    InputBitrates rates = estimateBitrates(expected.size, r.duration, 0, 0, false);
    // Only the total is compared, and it depends on size and duration alone, so zero header
    // bitrates and no audio serve as inputs. The tolerance of 1 absorbs rounding to a whole
    // number.
    EXPECT_NEAR(double(r.totalBitrate), double(rates.total), 1.0);
    EXPECT_EQ(fieldText(r.inputBitrateText), bitrateText(rates.totalExact));
    // The sum is formed in 64 bits so that two large 32-bit rates cannot wrap around and pass by
    // accident; the extra 1 allows for rounding.
    EXPECT_LE(uint64_t(r.audioBitrate) + r.videoBitrate, uint64_t(r.totalBitrate) + 1);
    // Nothing beyond the probed fields is written.
    EXPECT_EQ(r.state, 0u);
    EXPECT_EQ(fieldText(r.statusText), "");
}

INSTANTIATE_TEST_SUITE_P(Containers, ProbeMedia,
                         ::testing::Range(size_t(0), test::acceptedFixtures().size()),
                         [](const auto& info) {
                             std::string name = test::acceptedFixtures()[info.param].name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "a-b.avi" becomes "a_b_avi". Names must also stay unique,
                             // so two fixtures may not differ in punctuation alone. The cast
                             // matters because isalnum is undefined for negative char values.
                             for (char& c : name)
                                 if (!std::isalnum(uint8_t(c)))
                                     c = '_';
                             return name;
                         });

TEST(ProbeMediaRefusals, AudioOnlyTextAndMissingFiles) {
    // One pointer serves all the refusals below, so a task handed out by any checked call would
    // show up as non-null.
    RefPtr<ConversionTask> task;
    EXPECT_EQ(probeNewTask(test::audioOnlyFixture(), &task), E_FAIL);
    EXPECT_FALSE(task);

    test::TempDir dir;
    std::string text = dir.file("notes.txt");
    test::writeFile(text, "This is not a video file.\nJust some words.\n");
    // For a file that is not media the exact code is left open; any failure will do, unlike the
    // audio-only file above, which must give E_FAIL.
    HRESULT hr = probeNewTask(text, &task);
    EXPECT_TRUE(failed(hr)) << std::hex << hr;
    EXPECT_FALSE(task);

    hr = probeNewTask(dir.file("missing.avi"), &task);
    EXPECT_TRUE(failed(hr));
    hr = probeNewTask(dir.path().string(), &task);
    EXPECT_TRUE(failed(hr)) << "a folder is refused";
    EXPECT_FALSE(task);
}

TEST(ProbeMediaRefusals, OverlongPathIsRefusedNotCut) {
    // The path has 1 + 1100 + 4 = 1105 bytes, more than the record can hold.
    std::string path = "/" + std::string(1100, 'a') + ".avi";
    RefPtr<ConversionTask> task;
    EXPECT_EQ(probeNewTask(path, &task), makeHresult(0x800700CE));
    EXPECT_FALSE(task);
    // Exactly the record's 1023 bytes are still taken (and fail only because nothing is there).
    std::string longest;
    // Each round adds 201 bytes, so five rounds give 1005; a sixth would exceed 1023. The line
    // after the loop adds a slash and 17 letters to reach the limit exactly. It needs at least one
    // byte left over, or its subtraction would wrap. Splitting the path keeps each component at
    // 200 bytes or less, below the usual 255-byte limit for a file name.
    while (longest.size() + 201 <= kMaxInputPathBytes)
        longest += "/" + std::string(200, 'b');
    longest += "/" + std::string(kMaxInputPathBytes - longest.size() - 1, 'c');
    ASSERT_EQ(longest.size(), kMaxInputPathBytes);
    HRESULT hr = probeNewTask(longest, &task);
    EXPECT_TRUE(failed(hr));
    // Any failure is fine except the length code: that one would mean the limit is off by one.
    EXPECT_NE(hr, makeHresult(0x800700CE));
    EXPECT_EQ(refusedInputMessage("/x/y.txt"),
              "\"/x/y.txt\" cannot be read by this application and was not added to the list.");
}

TEST(MediaDetector, StreamsOfAnAviFile) {
    const test::ProbeFixture& f = test::acceptedFixtures()[0];
    std::string path = test::ensureFixture(f.name, f.ffmpegArgs);
    MediaDetector detector;
    ASSERT_EQ(detector.open(path), S_OK);
    // An assertion rather than an expectation, because index 2 is used below as the first one past
    // the end.
    ASSERT_EQ(detector.streamCount(), 2);
    int video = 0;
    int audio = 0;
    for (int i = 0; i < detector.streamCount(); ++i) {
        MediaType type;
        ASSERT_EQ(detector.streamMediaType(i, &type), S_OK);
        double seconds = 0;
        EXPECT_EQ(detector.streamLength(i, &seconds), S_OK);
        EXPECT_NEAR(seconds, 2.0, 0.1);
        // Streams are told apart by major type, not by index, so the test does not depend on their
        // order in the file.
        if (type.majorType == MEDIATYPE_Video) {
            ++video;
            EXPECT_EQ(type.formatType, FORMAT_VideoInfo);
        } else if (type.majorType == MEDIATYPE_Audio) {
            ++audio;
            EXPECT_EQ(type.subType, MEDIASUBTYPE_MP3);
        }
    }
    EXPECT_EQ(video, 1);
    EXPECT_EQ(audio, 1);
    MediaType type;
    EXPECT_EQ(detector.streamMediaType(2, &type), E_INVALIDARG);
    EXPECT_NE(detector.sourceFilter(), nullptr);
}

// Real recordings of other projects, read in place.
TEST(ProbeRealRecordings, FactsMatchFfprobe) {
    const char* files[] = {"mmaction2_test.avi",
                           "metadata-extractor-images_100_0306.avi",
                           "noplugin_sample.wmv",
                           "tsduck-test_test-025.ts",
                           "go-mediainfo_sample.vob",
                           "decord_flipping_a_pancake.mkv",
                           "membrane_rtmp_plugin_bun33s.flv",
                           "pymediainfo_sample.mp4"};
    for (const char* name : files) {
        std::string path = (test::sharedMediaDir() / name).string();
        // The skip leaves the whole test at the first missing recording, so the files after it and
        // the audio-only check do not run.
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "no shared media at " << path;
        SCOPED_TRACE(name);
        test::ProbeFacts expected = test::ffprobeFacts(path);
        // A fresh pointer for each file keeps a record from an earlier one out of the comparison.
        RefPtr<ConversionTask> task;
        ASSERT_EQ(probeNewTask(path, &task), S_OK);
        const TaskRecord& r = task->record();
        EXPECT_EQ(r.videoWidth, expected.width);
        EXPECT_EQ(r.videoHeight, expected.height);
        EXPECT_NEAR(r.duration, expected.duration, 0.1);
        EXPECT_EQ(fieldText(r.inputSizeText), sizeText(expected.size));
    }
    // Audio only: refused.
    std::string ogg = (test::sharedMediaDir() / "hachoir_interlude_david_aubrun.ogg").string();
    RefPtr<ConversionTask> task;
    EXPECT_EQ(probeNewTask(ogg, &task), E_FAIL);
}

}  // namespace
}  // namespace tessaly
