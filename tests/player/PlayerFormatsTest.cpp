// What the player must play: each of the six output formats as a conversion through tessaly-cli
// writes it, and the real recordings of shared/media that the converter accepts. Each plays to
// its end, where the player stops and returns to the start.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <filesystem>

#include "mediakit/EventCodes.h"

#include "e2e/E2eSupport.h"
#include "player/PlayerTestKit.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;

// 3 s of testsrc at 320x240 and 25 fps with stereo sound: quick to convert to every format.
std::string conversionSource() {
    return ensureFixture(
        "player-convert-source-v1.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=3", "-c:v", "libx264", "-preset",
         "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest"});
}

// Plays `path` from `from` seconds on and waits for the end; the player is then stopped at the
// start with the first picture on show.
void playToTheEnd(PlayerDialog& player, double from, int timeoutMs) {
    ASSERT_TRUE(player.session().isOpen());
    const double duration = player.session().duration().value_or(0);
    // A file shorter than a tenth of a second may have played to its end before a look finds
    // it running.
    ASSERT_TRUE(waitUntil(
        [&] {
            return player.lastEndingEvent() != 0 || waitForState(player, FilterState::Running, 0);
        },
        10000));
    if (player.lastEndingEvent() != 0) {
        EXPECT_LT(duration - from, 0.5);
    } else if (from > 0) {
        player.pause();
        player.session().SeekTo(from);
        player.play();
    }
    // Timed from where it stands now: on a busy machine it may have played a while already.
    QElapsedTimer clock;
    clock.start();
    const double start = player.session().position().value_or(from);
    ASSERT_TRUE(waitUntil([&] { return !player.isRefreshTimerActive(); }, timeoutMs));
    EXPECT_EQ(player.lastEndingEvent(), EC_COMPLETE);
    // Played in real time (the last part of a file a little shorter than asked for).
    if (duration - start > 0.5) {
        EXPECT_GT(clock.elapsed(), (duration - start) * 1000 * 0.6);
    }
    EXPECT_EQ(player.session().state(), FilterState::Stopped);
    EXPECT_EQ(player.positionText().left(21), QStringLiteral("Position 00:00:00.00 "));
}

class PlayerOutputFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(PlayerOutputFormats, AConvertedFilePlaysToItsEnd) {
    const std::string format = GetParam();
    TempDir out;
    e2e::CliResult r = e2e::runCli({"convert", "--format", format, "--output-folder",
                                    out.path().string(), conversionSource()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.rows.size(), 1u);
    const std::string output = r.rows[0]["output"];
    ASSERT_TRUE(fs::exists(output)) << output;

    auto player = openPlayer(output);
    ASSERT_TRUE(player->session().isOpen()) << format;
    EXPECT_TRUE(player->session().videoWindow());
    EXPECT_TRUE(player->session().basicAudio());
    const std::optional<double> duration = player->session().duration();
    ASSERT_TRUE(duration);
    EXPECT_NEAR(*duration, e2e::probe(output).duration, 0.1);
    playToTheEnd(*player, 0, 15000);
    // Back at the start, the first picture of the file is on show.
    const Clip clip{output, 25, 75, true};
    EXPECT_EQ(closestFrame(shownPicture(*player), clip, {0, 40}), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayerOutputFormats,
                         ::testing::Values("AVI", "DIVX-AVI", "MKV", "WMV", "X264-MKV", "XVID-AVI"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

struct Recording {
    const char* name;
    bool pictures;      // whether the ffmpeg tool decodes any picture of it
    double tail = 1.5;  // seconds played before the end
};

class PlayerRecordings : public ::testing::TestWithParam<Recording> {};

TEST_P(PlayerRecordings, ARecordingPlaysItsLastSecondToTheEnd) {
    const fs::path path = sharedMediaDir() / GetParam().name;
    if (!fs::exists(path))
        GTEST_SKIP() << path << " is not there";
    auto player = openPlayer(path.string());
    ASSERT_TRUE(player->session().isOpen()) << path;
    ASSERT_TRUE(player->session().videoWindow());
    const std::optional<double> duration = player->session().duration();
    ASSERT_TRUE(duration);
    if (GetParam().pictures) {
        EXPECT_TRUE(waitUntil([&] { return shownFrame(*player, 25).has_value(); }, 10000));
    }
    playToTheEnd(*player, std::max(0.0, *duration - GetParam().tail), 20000);
}

// Every recording the converter accepts (the audio-only Ogg file is refused). The truncated AVI
// file holds no whole picture. The FLV file's pictures end at 27.5 s, its sound at 33.0 s: it is
// played from before the pictures end.
INSTANTIATE_TEST_SUITE_P(
    SharedMedia, PlayerRecordings,
    ::testing::Values(
        Recording{"decord_corrupted.mp4", true}, Recording{"decord_flipping_a_pancake.mkv", true},
        Recording{"dv-toolbox_sony_good_quality.dv", true},
        Recording{"go-mediainfo_sample.vob", true}, Recording{"hachoir_flashmob.mkv", true},
        Recording{"hachoir_smallville.s03e02.avi", false},
        Recording{"mediaelement_echo-hereweare.webm", true},
        Recording{"membrane_rtmp_plugin_bun33s.flv", true, 6.5},
        Recording{"metadata-extractor-images_100_0306.avi", true},
        Recording{"mmaction2_test.avi", true}, Recording{"moviepy_fire2.mp4", true},
        Recording{"noplugin_sample.wmv", true}, Recording{"pymediainfo_sample.mp4", true},
        Recording{"tsduck-test_test-025.ts", true}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

}  // namespace
}  // namespace tessaly::test
