// The player window driven as a user drives it, on generated clips that show their frame number:
// opening, playing to the end, pause, seeks, frame steps, the position text, volume and mute,
// full screen, the keys, files that cannot be played and a file deleted while it plays.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "mainwindow/ToolTips.h"
#include "mediakit/EventCodes.h"
#include "player/PlayerMath.h"
#include "player/PlayerTestKit.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

// Gives null when the control is not a button. The callers use the result unchecked, so `id` must
// name a button.
QAbstractButton* button(PlayerDialog& p, PlayerControl id) {
    return qobject_cast<QAbstractButton*>(p.control(id));
}

// Null for a control that is not a QSlider, under the same rule as button().
QSlider* slider(PlayerDialog& p, PlayerControl id) {
    return qobject_cast<QSlider*>(p.control(id));
}

// The tip the control shows on hover.
QString tipOf(PlayerDialog& p, PlayerControl id) {
    return ToolTips::of(&p)->tipFor(p.control(id));
}

// The graph's volume as the audio renderer has it.
long graphVolume(PlayerDialog& p) {
    // Volumes run from -10000 to 0, so 1 stands out as "no volume read" when the graph has no
    // audio interface.
    long v = 1;
    if (IBasicAudio* audio = p.session().basicAudio())
        audio->get_Volume(&v);
    return v;
}

// The clip has 100 frames in 4 seconds, that is 25 a second. The test lets it run out once in real
// time, which is why the wait for the end is long.
TEST(PlayerDialogTest, OpensMaximisedOnTheFileAndPlaysToTheEndThenStopsAtTheStart) {
    const Clip& clip = mp4Clip();
    auto player = openPlayer(clip.path);
    ASSERT_TRUE(player->session().isOpen());
    EXPECT_EQ(player->windowTitle(), QString::fromStdString(clip.path));
    EXPECT_TRUE(player->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(player->session().openedWith(), FilterPreference::PlaybackSplittersAndDecoders);
    // The hidden controls stay hidden; the others show their tips.
    for (PlayerControl id :
         {PlayerControl::HiddenButton1, PlayerControl::HiddenButton2, PlayerControl::HiddenLabel})
        EXPECT_FALSE(player->control(id)->isVisible()) << int(id);
    struct Tip {
        PlayerControl id;
        const char* text;
    };
    for (const Tip& t :
         {Tip{PlayerControl::SeekBar, "Seek"}, Tip{PlayerControl::Start, "Move to selection start"},
          Tip{PlayerControl::Play, "Play"}, Tip{PlayerControl::Pause, "Pause"},
          Tip{PlayerControl::Stop, "Stop"}, Tip{PlayerControl::End, "Move to selection end"},
          Tip{PlayerControl::PreviousFrame, "Previous frame"},
          Tip{PlayerControl::NextFrame, "Next frame"},
          Tip{PlayerControl::FullScreen, "Fullscreen mode"}, Tip{PlayerControl::Mute, "Mute"},
          Tip{PlayerControl::Volume, "Volume"}})
        EXPECT_EQ(tipOf(*player, t.id), QString::fromUtf8(t.text)) << int(t.id);
    // The position text is the one control in this test that is expected to have no tip.
    EXPECT_EQ(tipOf(*player, PlayerControl::PositionText), QString());

    // Playing: the timer refreshes, play is disabled, pause and stop are enabled.
    ASSERT_TRUE(waitForState(*player, FilterState::Running));
    EXPECT_TRUE(player->isRefreshTimerActive());
    EXPECT_FALSE(button(*player, PlayerControl::Play)->isEnabled());
    EXPECT_TRUE(button(*player, PlayerControl::Pause)->isEnabled());
    EXPECT_TRUE(button(*player, PlayerControl::Stop)->isEnabled());
    // The position moves forward while playing.
    ASSERT_TRUE(
        waitUntil([&] { return slider(*player, PlayerControl::SeekBar)->value() > 3000; }, 5000));

    // The end stops the player and goes back to the start, showing the first picture.
    ASSERT_TRUE(waitUntil([&] { return !player->isRefreshTimerActive(); }, 15000));
    // The event tells a regular end of the clip from a stop for another reason.
    EXPECT_EQ(player->lastEndingEvent(), EC_COMPLETE);
    EXPECT_EQ(player->session().state(), FilterState::Stopped);
    EXPECT_EQ(slider(*player, PlayerControl::SeekBar)->value(), 0);
    EXPECT_EQ(player->positionText(), "Position 00:00:00.00 / 00:00:04.00");
    EXPECT_TRUE(button(*player, PlayerControl::Play)->isEnabled());
    EXPECT_FALSE(button(*player, PlayerControl::Stop)->isEnabled());
    EXPECT_FALSE(button(*player, PlayerControl::Start)->isEnabled());
    EXPECT_TRUE(button(*player, PlayerControl::End)->isEnabled());
    // The frame is checked twice: by its number, and by the picture itself, which is matched
    // against the listed candidates. Frame 99 is among them to catch a last picture that was left
    // on show.
    EXPECT_EQ(shownFrame(*player, clip.fps), 0);
    EXPECT_EQ(closestFrame(shownPicture(*player), clip, {0, 1, 99}), 0);

    // Play again from the start: it runs.
    QTest::mouseClick(button(*player, PlayerControl::Play), Qt::LeftButton);
    EXPECT_TRUE(waitForState(*player, FilterState::Running));
    // Closing must also release the file and leave Play disabled, as there is nothing left to
    // play.
    player->reject();
    EXPECT_FALSE(player->session().isOpen());
    EXPECT_FALSE(button(*player, PlayerControl::Play)->isEnabled());
}

// Pictures are timed on the sound's clock when there is sound, else on the system clock.
TEST(PlayerDialogTest, PicturesKeepTimeWithTheSoundOrTheSystemClock) {
    for (const Clip* clip : {&mp4Clip(), &mkvClip()}) {
        SCOPED_TRACE(clip->path);
        auto player = openPlayer(clip->path);
        ASSERT_TRUE(waitForState(*player, FilterState::Running));
        RefPtr<IReferenceClock> clock;
        // The sync source is the clock that the whole graph runs on.
        ASSERT_EQ(player->session().graph()->GetSyncSource(&clock), S_OK);
        ASSERT_TRUE(clock);
        RefPtr<IBaseFilter> audio;
        // The return value is not checked because a clip without sound has no such filter; the
        // next line tells the two cases apart by the pointer.
        player->session().graph()->FindFilterByName("Audio Renderer", &audio);
        EXPECT_EQ(bool(audio), clip->audio);
        if (clip->audio) {
            EXPECT_EQ(clock.get(), query<IReferenceClock>(audio).get());
        }
        // The video renderer must not be the clock in either case, with sound or without.
        EXPECT_NE(query<IReferenceClock>(player->session().videoRenderer()).get(), clock.get());
    }
}

TEST(PlayerDialogTest, PauseHoldsThePositionAndThePicture) {
    const Clip& clip = mp4Clip();
    auto player = openPlayer(clip.path);
    ASSERT_TRUE(waitForState(*player, FilterState::Running));
    // A missing frame counts as 0, so the wait simply goes on. Ten frames in, the pause lands well
    // away from the start and a jump back to it would be noticed.
    ASSERT_TRUE(waitUntil([&] { return shownFrame(*player, clip.fps).value_or(0) >= 10; }, 5000));
    QTest::mouseClick(button(*player, PlayerControl::Pause), Qt::LeftButton);
    ASSERT_TRUE(waitForState(*player, FilterState::Paused));
    EXPECT_FALSE(button(*player, PlayerControl::Pause)->isEnabled());
    EXPECT_TRUE(button(*player, PlayerControl::Play)->isEnabled());
    const std::optional<int> frame = shownFrame(*player, clip.fps);
    const QString text = player->positionText();
    ASSERT_TRUE(frame);
    // 600 ms is 15 frames at 25 a second, so a player that still ran would be found out.
    pumpFor(600);
    EXPECT_EQ(shownFrame(*player, clip.fps), frame);
    EXPECT_EQ(player->positionText(), text);
    // The neighbours are offered as candidates so that a picture one frame off from the number is
    // caught.
    EXPECT_EQ(closestFrame(shownPicture(*player), clip, {*frame - 1, *frame, *frame + 1}), *frame);
    // Playing again goes on from there.
    QTest::mouseClick(button(*player, PlayerControl::Play), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return shownFrame(*player, clip.fps).value_or(0) > *frame; }, 5000));
}

// Seeks while paused and while stopped show the picture at the new place.
TEST(PlayerDialogTest, SeeksToATimeAndToTheStartAndEndShowTheirPicture) {
    const Clip& clip = mp4Clip();
    auto player = openPlayer(clip.path);
    ASSERT_TRUE(waitForState(*player, FilterState::Running));
    // The same moves run in both states, and the check at the end of the loop makes sure that no
    // seek has changed the state.
    for (FilterState state : {FilterState::Paused, FilterState::Stopped}) {
        SCOPED_TRACE(int(state));
        if (state == FilterState::Paused)
            player->pause();
        else
            player->stop();
        ASSERT_TRUE(waitForState(*player, state));

        // The seek bar dragged to 62 % and let go: frame 62 of 100.
        QSlider* bar = slider(*player, PlayerControl::SeekBar);
        // setSliderDown() raises the pressed and released signals a mouse drag would raise, so the
        // player takes this as a drag in progress.
        bar->setSliderDown(true);
        // The conversion to int cuts off the fraction; adding 1 keeps the position from falling
        // just before frame 62, which starts at 62 / 25 = 2.48 s.
        bar->setSliderPosition(int(0.62 * kSeekBarMax) + 1);
        // The text has to follow the thumb already during the drag, before the release.
        EXPECT_EQ(player->positionText(), "Position 00:00:02.48 / 00:00:04.00");
        bar->setSliderDown(false);
        ASSERT_TRUE(waitForState(*player, state));
        EXPECT_EQ(shownFrame(*player, clip.fps), 62);
        EXPECT_EQ(closestFrame(shownPicture(*player), clip, {61, 62, 63}), 62);

        QTest::mouseClick(button(*player, PlayerControl::End), Qt::LeftButton);
        ASSERT_TRUE(waitForState(*player, state));
        EXPECT_EQ(bar->value(), kSeekBarMax);
        EXPECT_FALSE(button(*player, PlayerControl::End)->isEnabled());
        EXPECT_FALSE(button(*player, PlayerControl::NextFrame)->isEnabled());
        // At the end the last picture, frame 99, stays on show. It is identified by its content
        // alone.
        EXPECT_EQ(closestFrame(shownPicture(*player), clip, {97, 98, 99}), 99);

        QTest::mouseClick(button(*player, PlayerControl::Start), Qt::LeftButton);
        ASSERT_TRUE(waitForState(*player, state));
        EXPECT_EQ(bar->value(), 0);
        EXPECT_FALSE(button(*player, PlayerControl::Start)->isEnabled());
        EXPECT_FALSE(button(*player, PlayerControl::PreviousFrame)->isEnabled());
        EXPECT_EQ(shownFrame(*player, clip.fps), 0);
        EXPECT_EQ(closestFrame(shownPicture(*player), clip, {0, 1, 2}), 0);
        // Three seeks later a paused player is still paused and a stopped one still stopped.
        EXPECT_EQ(player->session().state(), state);
    }
}

TEST(PlayerDialogTest, AClickOnTheSeekBarJumpsThereAndTheThumbFollowsADrag) {
    const Clip& clip = mp4Clip();
    auto player = openPlayer(clip.path);
    ASSERT_TRUE(waitForState(*player, FilterState::Running));
    player->pause();
    ASSERT_TRUE(waitForState(*player, FilterState::Paused));
    QSlider* bar = slider(*player, PlayerControl::SeekBar);
    const int y = bar->height() / 2;
    // A plain QSlider may move by one page on such a press. Here the thumb must jump to the place
    // and be held, so that the same press can go on as a drag.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, y));
    EXPECT_TRUE(bar->isSliderDown());
    // The 3 % leeway allows for the inexact step from pixels to slider values.
    EXPECT_NEAR(bar->sliderPosition(), 0.75 * kSeekBarMax, 0.03 * kSeekBarMax);
    QTest::mouseMove(bar, QPoint(bar->width() / 4, y));
    EXPECT_NEAR(bar->sliderPosition(), 0.25 * kSeekBarMax, 0.03 * kSeekBarMax);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 4, y));
    ASSERT_TRUE(waitForState(*player, FilterState::Paused));
    // A quarter of 100 frames is frame 25, with the same 3 % leeway. The fallback of -100 makes a
    // missing frame fail instead of passing as a near miss.
    EXPECT_NEAR(shownFrame(*player, clip.fps).value_or(-100), 25, 3);
}

// Steps from a place reached by a seek and from a place reached by playing, in a clip with exact
// frame times and in one whose times are rounded to milliseconds.
TEST(PlayerDialogTest, FrameStepsLandOnTheNeighbouringFrames) {
    for (const Clip* clip : {&mp4Clip(), &mkvClip()}) {
        SCOPED_TRACE(clip->path);
        auto player = openPlayer(clip->path);
        ASSERT_TRUE(waitForState(*player, FilterState::Running));
        ASSERT_TRUE(
            waitUntil([&] { return shownFrame(*player, clip->fps).value_or(0) >= 8; }, 5000));
        // A step while running pauses first, then moves on from the picture on show.
        const int paused = [&] {
            // The pause has to come before the reading: a frame read while the clip runs could be
            // outdated by the time the step is made.
            player->pause();
            return shownFrame(*player, clip->fps).value_or(-100);
        }();
        QTest::mouseClick(button(*player, PlayerControl::NextFrame), Qt::LeftButton);
        EXPECT_EQ(player->session().state(), FilterState::Paused);
        EXPECT_EQ(shownFrame(*player, clip->fps), paused + 1);
        int frame = paused + 1;
        // The steps cross the starting frame in both directions and change direction twice. From
        // frame 9 they go to 10, 11, 10, 9, 8 and back to 9.
        for (int step : {+1, +1, -1, -1, -1, +1}) {
            (step > 0 ? player->stepFrame(+1) : player->stepFrame(-1));
            frame += step;
            ASSERT_TRUE(waitForState(*player, FilterState::Paused));
            // Stops at the first miss, because the frames expected afterwards are counted from
            // this one.
            ASSERT_EQ(shownFrame(*player, clip->fps), frame) << "step " << step;
        }
        EXPECT_EQ(closestFrame(shownPicture(*player), *clip, {frame - 1, frame, frame + 1}), frame);

        // At the first frame a step back stays there; at the last a step on stays there.
        player->goToStart();
        player->stepFrame(-1);
        EXPECT_EQ(shownFrame(*player, clip->fps), 0);
        player->stepFrame(+1);
        EXPECT_EQ(shownFrame(*player, clip->fps), 1);
        // A frame starts at its index divided by the frame rate: frame 99 at 25 a second starts at
        // 3.96 s. The call goes straight to the session, past the dialog's controls.
        player->session().SeekTo((clip->frames - 1) / clip->fps);
        EXPECT_EQ(shownFrame(*player, clip->fps), clip->frames - 1);
        player->stepFrame(+1);
        ASSERT_TRUE(waitForState(*player, FilterState::Paused));
        // The picture is compared here, with the frame before it as the only other candidate.
        EXPECT_EQ(closestFrame(shownPicture(*player), *clip, {clip->frames - 2, clip->frames - 1}),
                  clip->frames - 1);
        // The step that had nowhere to go must leave nothing behind: one step back from the last
        // frame shows the one before it, 98 in a clip of 100.
        player->stepFrame(-1);
        EXPECT_EQ(shownFrame(*player, clip->fps), clip->frames - 2);
    }
}

TEST(PlayerDialogTest, PositionTextWhileSeeking) {
    const Clip& clip = mp4Clip();
    auto player = openPlayer(clip.path);
    ASSERT_TRUE(waitForState(*player, FilterState::Running));
    player->pause();
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{1.2, "Position 00:00:01.20 / 00:00:04.00"},
                          Case{3.0, "Position 00:00:03.00 / 00:00:04.00"},
                          Case{0.0, "Position 00:00:00.00 / 00:00:04.00"}}) {
        player->session().SeekTo(c.seconds);
        // The seek above goes to the session directly, so a step on and a step back take the
        // dialog through its own path and return to the same frame: 1.2 s is frame 30, then 31,
        // then 30 again.
        player->stepFrame(+1);
        player->stepFrame(-1);
        EXPECT_EQ(player->positionText(), c.text);
    }
}

TEST(PlayerDialogTest, VolumeSliderAndMuteReachTheSound) {
    const Clip& clip = mp4Clip();
    auto player = openPlayer(clip.path);
    ASSERT_TRUE(player->session().isOpen());
    QSlider* volume = slider(*player, PlayerControl::Volume);
    struct Case {
        int position;
        long volume;
    };
    // From position 1 up the volume is (position - 100) * 30, so 1 gives -2970 and 50 gives -1500.
    // Position 0 leaves that line and jumps to -10000, which is silence.
    for (const Case& c : {Case{0, -10000}, Case{1, -2970}, Case{50, -1500}, Case{100, 0}}) {
        volume->setValue(c.position);
        EXPECT_EQ(player->volume(), c.volume) << c.position;
        EXPECT_EQ(graphVolume(*player), c.volume) << c.position;
    }
    struct Stored {
        long stored;
        int position;
        long volume;
    };
    // Values out of range are brought to the nearest limit, 500 to 0 and -20000 to -10000, and the
    // slider follows. -2970 maps back to position 1, the reverse of the table above.
    for (const Stored& s : {Stored{500, 100, 0}, Stored{-20000, 0, -10000}, Stored{-2970, 1, -2970},
                            Stored{0, 100, 0}}) {
        player->setVolume(s.stored);
        EXPECT_EQ(volume->value(), s.position) << s.stored;
        EXPECT_EQ(player->volume(), s.volume) << s.stored;
        EXPECT_EQ(graphVolume(*player), s.volume) << s.stored;
    }

    volume->setValue(50);
    QAbstractButton* mute = button(*player, PlayerControl::Mute);
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(player->mute());
    EXPECT_EQ(tipOf(*player, PlayerControl::Mute), "Sound");
    // Mute silences the graph only; the player's own volume stays at the -1500 chosen before, so
    // that it can be handed back and stored.
    EXPECT_EQ(graphVolume(*player), -10000);
    EXPECT_EQ(player->volume(), -1500);
    volume->setValue(60);  // moving the slider while muted keeps the silence
    EXPECT_EQ(graphVolume(*player), -10000);
    QTest::keyClick(player.get(), Qt::Key_M);
    EXPECT_FALSE(player->mute());
    EXPECT_EQ(tipOf(*player, PlayerControl::Mute), "Mute");
    // The sound comes back at the slider's present place, (60 - 100) * 30 = -1200, not at the
    // -1500 from before the mute.
    EXPECT_EQ(graphVolume(*player), -1200);
}

// The settings are made before show(), when the file is not open yet, so the player has to keep
// them and apply them to the graph later.
TEST(PlayerDialogTest, StoredVolumeAndMuteApplyWhenTheFileOpens) {
    PlayerDialog player(nullptr, QString::fromStdString(mp4Clip().path));
    player.setVolume(-20000);
    player.setMute(true);
    // The slider follows at once, even though no file is open.
    EXPECT_EQ(slider(player, PlayerControl::Volume)->value(), 0);
    // Replaces the -20000 above; the mute set in between stays in force.
    player.setVolume(-1500);
    player.show();
    ASSERT_TRUE(waitUntil([&] { return player.session().isOpen(); }, 10000));
    // The mute wins over the stored volume on opening, and the -1500 appears once it is lifted.
    EXPECT_EQ(graphVolume(player), -10000);
    player.setMute(false);
    EXPECT_EQ(graphVolume(player), -1500);
    EXPECT_EQ(player.volume(), -1500);
    EXPECT_FALSE(player.mute());
}

// The main window's way in: modal, with the stored volume and mute, handing both back.
TEST(PlayerDialogTest, PlayInPlayerTakesTheStoredVolumeAndMuteAndHandsThemBack) {
    int32_t volume = -20000;
    bool muted = false;
    QString title;
    // Starts at a value that is no valid volume, so a callback that did not run cannot pass for a
    // silent graph.
    long graphVolumeSeen = 1;
    // playInPlayer() blocks until the dialog closes, so the user's part is queued beforehand and
    // runs inside the dialog's event loop. The captured locals outlive it because the function
    // returns afterwards.
    QTimer::singleShot(0, [&] {
        auto* player = dynamic_cast<PlayerDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(player);
        ASSERT_TRUE(waitUntil([&] { return player->session().isOpen(); }, 10000));
        title = player->windowTitle();
        graphVolumeSeen = graphVolume(*player);
        // Position 50 sets -1500, M mutes, and Escape closes the dialog, which lets playInPlayer()
        // return.
        slider(*player, PlayerControl::Volume)->setValue(50);
        QTest::keyClick(player, Qt::Key_M);
        QTest::keyClick(player, Qt::Key_Escape);
    });
    playInPlayer(nullptr, QString::fromStdString(mp4Clip().path), volume, muted);
    EXPECT_EQ(title, QString::fromStdString(mp4Clip().path));
    EXPECT_EQ(graphVolumeSeen, -10000);  // a stored -20000 opens as silence
    // The volume handed back is the slider's -1500 and not the -10000 the muted graph had.
    EXPECT_EQ(volume, -1500);
    EXPECT_TRUE(muted);
}

TEST(PlayerDialogTest, KeysDriveThePlayerWhicheverControlHasTheFocus) {
    const Clip& clip = mp4Clip();
    auto player = openPlayer(clip.path);
    ASSERT_TRUE(waitForState(*player, FilterState::Running));
    // In Qt a focused slider handles the arrows, Home and End itself, and a focused button handles
    // Space. These keys must reach the player all the same.
    for (QWidget* focus :
         {static_cast<QWidget*>(player.get()), player->control(PlayerControl::SeekBar),
          player->control(PlayerControl::Play)}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        // The previous round ends stopped at the start, so each round brings the player back to
        // running first.
        player->goToStart();
        player->play();
        ASSERT_TRUE(waitForState(*player, FilterState::Running));
        QTest::keyClick(focus, Qt::Key_Space);
        ASSERT_TRUE(waitForState(*player, FilterState::Paused));
        QTest::keyClick(focus, Qt::Key_Home);
        EXPECT_EQ(shownFrame(*player, clip.fps), 0);
        // Two steps from frame 0 show that neither key press is lost or handled twice.
        QTest::keyClick(focus, Qt::Key_Right);
        QTest::keyClick(focus, Qt::Key_Right);
        EXPECT_EQ(shownFrame(*player, clip.fps), 2);
        QTest::keyClick(focus, Qt::Key_Left);
        EXPECT_EQ(shownFrame(*player, clip.fps), 1);
        QTest::keyClick(focus, Qt::Key_End);
        ASSERT_TRUE(waitForState(*player, FilterState::Paused));
        EXPECT_EQ(slider(*player, PlayerControl::SeekBar)->value(), kSeekBarMax);
        // Playing on from the end ends at once: the player stops at the start.
        QTest::keyClick(focus, Qt::Key_Space);
        // The refresh timer going off marks the stop, as in the test that plays to the end.
        EXPECT_TRUE(waitUntil([&] { return !player->isRefreshTimerActive(); }, 5000));
        EXPECT_EQ(player->session().state(), FilterState::Stopped);
        EXPECT_EQ(slider(*player, PlayerControl::SeekBar)->value(), 0);
    }
}

TEST(PlayerDialogTest, FullScreenAndBackRestoresTheLayoutAndEscapeClosesOnlyAfterwards) {
    auto player = openPlayer(mp4Clip().path);
    ASSERT_TRUE(waitForState(*player, FilterState::Running));
    player->pause();
    // Gives the window time to finish its layout before the geometries are taken as the reference.
    pumpFor(200);
    auto geometries = [&] {
        std::vector<QRect> all;
        // Direct children suffice to notice a shifted layout; the video window sits inside one of
        // them and is compared separately.
        for (QWidget* w : player->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            all.push_back(w->geometry());
        return all;
    };
    const std::vector<QRect> before = geometries();
    QWidget* area = player->control(PlayerControl::VideoArea);
    // The same widget is taken out of the area for full screen and put back afterwards, so this
    // pointer serves for the whole test.
    QWidget* video = area->findChild<QWidget*>(QStringLiteral("videoRendererWindow"));
    ASSERT_TRUE(video);
    const QRect videoBefore = video->geometry();

    struct Way {
        const char* name;
        std::function<void()> enter;
        std::function<void()> leave;
    };
    // The ways run one after another in the same player, so each also starts from the layout the
    // one before has restored.
    const Way ways[] = {
        {"button and Escape",
         [&] { QTest::mouseClick(button(*player, PlayerControl::FullScreen), Qt::LeftButton); },
         [&] {
             // Sent to the widget that has the focus, as a real key press would be; the video
             // window takes it when nothing has the focus.
             QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : video,
                             Qt::Key_Escape);
         }},
        {"F twice", [&] { QTest::keyClick(player.get(), Qt::Key_F); },
         [&] { QTest::keyClick(video, Qt::Key_F); }},
        {"double click and click",
         [&] { QTest::mouseDClick(video, Qt::LeftButton, {}, video->rect().center()); },
         [&] { QTest::mouseClick(video, Qt::LeftButton, {}, video->rect().center()); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.enter();
        ASSERT_TRUE(waitUntil([&] { return player->isVideoFullScreen(); }, 3000));
        // The video has become a top-level window of its own while the dialog stays open behind
        // it.
        EXPECT_TRUE(video->isWindow());
        EXPECT_TRUE(waitUntil([&] { return video->isFullScreen() && video->isVisible(); }, 3000));
        // The result is dropped on purpose: if the wait fails, the comparison below reports both
        // sizes.
        waitUntil([&] { return video->size() == video->screen()->size(); }, 3000);
        EXPECT_EQ(video->size(), video->screen()->size());
        EXPECT_TRUE(player->isVisible());
        way.leave();
        ASSERT_TRUE(waitUntil([&] { return !player->isVideoFullScreen(); }, 3000));
        pumpFor(100);
        // Leaving must end full screen and nothing more. For the first way this means that Escape
        // did not also close the dialog.
        EXPECT_TRUE(player->isVisible());
        // The video must be back under its old parent, with the same place and size as before.
        EXPECT_EQ(video->parentWidget(), area);
        EXPECT_EQ(video->geometry(), videoBefore);
        EXPECT_EQ(geometries(), before);
    }
    // Escape outside full screen closes the player.
    QTest::keyClick(player.get(), Qt::Key_Escape);
    EXPECT_FALSE(player->isVisible());
    EXPECT_FALSE(player->session().isOpen());
}

TEST(PlayerDialogTest, AFileNothingCanPlayShowsTheErrorAndCloses) {
    TempDir dir;
    const std::string text = dir.file("notes.avi");
    writeFile(text, std::string(4096, 'x'));
    struct Case {
        std::string path;
        const char* pattern;  // the whole text of the box
    };
    // The first pattern leaves the last four hex digits of the code open; the second demands the
    // exact Windows code for a file that was not found. Both require a description after the code.
    for (const Case& c : {Case{text, "^Error 0x8004[0-9A-F]{4} occurred\\. \\S.*$"},
                          Case{dir.file("missing.mkv"), "^Error 0x80070002 occurred\\. \\S.*$"}}) {
        SCOPED_TRACE(c.path);
        // Declared outside the callback so that the dialog is still there for the checks after the
        // box has closed.
        std::unique_ptr<PlayerDialog> player;
        std::optional<QString> box = catchErrorBox([&] {
            player = std::make_unique<PlayerDialog>(nullptr, QString::fromStdString(c.path));
            player->show();
        });
        ASSERT_TRUE(box);
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(c.pattern)).match(*box).hasMatch())
            << box->toStdString();
        EXPECT_FALSE(box->contains(QStringLiteral("Description not available")));
        // Nothing here closes the dialog: it must go away by itself once the error has been shown.
        EXPECT_TRUE(waitUntil([&] { return !player->isVisible(); }, 3000));
        EXPECT_FALSE(player->session().isOpen());
        EXPECT_EQ(player->result(), QDialog::Rejected);
    }
}

TEST(PlayerDialogTest, AFileDeletedWhileOpenDoesNotBreakThePlayer) {
    TempDir dir;
    // Works on a copy, because the generated clip is shared with the other tests.
    const std::string copy = dir.file("going.mp4");
    std::filesystem::copy_file(mp4Clip().path, copy);
    auto player = openPlayer(copy);
    ASSERT_TRUE(waitForState(*player, FilterState::Running));
    // On POSIX systems this removes the name only; a file that is still open keeps its data until
    // it is closed.
    std::filesystem::remove(copy);
    pumpFor(300);
    // Goes through pause, seeks, a step and play without expecting particular pictures. What
    // counts is that the calls return and that the player can still be stopped and closed.
    player->pause();
    player->goToEnd();
    player->stepFrame(-1);
    player->goToStart();
    player->play();
    pumpFor(300);
    player->stop();
    EXPECT_EQ(player->session().state(), FilterState::Stopped);
    player->reject();
    EXPECT_FALSE(player->isVisible());
}

}  // namespace
}  // namespace tessaly::test
