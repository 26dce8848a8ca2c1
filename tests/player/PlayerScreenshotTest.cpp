// Screenshots of the player playing, paused, full screen and at its smallest, written to
// screenshots/ in the build tree (player-playing.png, player-paused.png, player-fullscreen.png,
// player-template-size.png) for people to look at; the
// test checks what a look would: the picture fills its area with the clip's aspect, the controls
// sit below it, the position text reads as it should.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>

#include "player/PlayerTestKit.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

// 1280x720 with sound, so the window shows a wide picture as most files do.
std::string widescreenClip() {
    return ensureFixture(
        "player-testsrc-720p-v1.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=6", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "libx264", "-preset",
         "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

QImage screenShot(QWidget* on) {
    QCoreApplication::processEvents();
    return on->screen()->grabWindow(0).toImage();
}

TEST(PlayerScreenshots, PlayingPausedAndFullScreen) {
    auto player = openPlayer(widescreenClip());
    ASSERT_TRUE(player->session().isOpen());
    // A bare X server has no window manager to maximise the window: give it the screen's room.
    player->setGeometry(player->screen()->availableGeometry());
    ASSERT_TRUE(waitForState(*player, FilterState::Running));
    ASSERT_TRUE(waitUntil([&] { return shownFrame(*player, 25).value_or(0) >= 20; }, 5000));

    QWidget* area = player->control(PlayerControl::VideoArea);
    const QRect picture = area->geometry();
    // The picture keeps 16:9 and the controls lie below it.
    EXPECT_NEAR(double(picture.width()) / picture.height(), 16.0 / 9.0, 0.01);
    EXPECT_LT(picture.bottom(), player->control(PlayerControl::SeekBar)->geometry().top());
    EXPECT_LT(player->control(PlayerControl::SeekBar)->geometry().bottom(),
              player->control(PlayerControl::Play)->geometry().top());
    saveScreenshot(screenShot(player.get()), "player-playing");

    player->pause();
    ASSERT_TRUE(waitForState(*player, FilterState::Paused));
    pumpFor(200);
    EXPECT_TRUE(player->positionText().startsWith(QStringLiteral("Position 00:00:0")));
    EXPECT_TRUE(player->positionText().endsWith(QStringLiteral(" / 00:00:06.00")));
    const QImage paused = screenShot(player.get());
    saveScreenshot(paused, "player-paused");
    // The picture is on screen inside its area: not black in the middle.
    const QPoint middle = area->mapToGlobal(area->rect().center());
    EXPECT_GT(qGray(paused.pixel(middle)), 16);

    player->enterFullScreen();
    ASSERT_TRUE(waitUntil([&] { return player->isVideoFullScreen(); }, 3000));
    pumpFor(300);
    const QImage full = screenShot(player.get());
    saveScreenshot(full, "player-fullscreen");
    // 16:9 on the 4:3 test screen: black bars above and below, picture across the middle.
    EXPECT_LT(qGray(full.pixel(full.width() / 2, 5)), 8);
    EXPECT_GT(qGray(full.pixel(full.width() / 2, full.height() / 2)), 16);
    player->leaveFullScreen();

    // At the template's size, the smallest the window goes.
    player->setGeometry(QRect(QPoint(0, 0), player->minimumSize()));
    pumpFor(200);
    saveScreenshot(player->grab().toImage(), "player-template-size");
    for (PlayerControl id : {PlayerControl::SeekBar, PlayerControl::Volume, PlayerControl::Mute,
                             PlayerControl::PositionText})
        EXPECT_TRUE(player->rect().contains(player->control(id)->geometry())) << int(id);
    player->reject();
}

}  // namespace
}  // namespace tessaly::test
