// Real playback graphs built by RenderFile: timing on the audio renderer's clock and without a
// clock, the picture kept while paused, seeks while paused and stopped, frame steps, the picture
// facts, the aspect ratio on screen, the volume, and the Null Renderer's completion.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QWidget>

#include "RenderTestKit.h"
#include "mediakit/EventCodes.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/RendererInterfaces.h"
#include "support/FilterHarness.h"

namespace tessaly::test {
namespace {

// Places the video window of `p` into `owner` as the player does.
void showInside(Playback& p, QWidget* owner, int width, int height) {
    RefPtr<IVideoWindow> window = query<IVideoWindow>(p.video);
    ASSERT_TRUE(window);
    ASSERT_EQ(window->put_Owner(owner), S_OK);
    ASSERT_EQ(window->SetWindowPosition(0, 0, width, height), S_OK);
    ASSERT_EQ(window->put_Visible(WindowVisibility::Shown), S_OK);
}

QWidget* windowIn(QWidget* owner) {
    return owner->findChild<QWidget*>(kVideoWindowName, Qt::FindDirectChildrenOnly);
}

HRESULT settle(FilterGraph* graph) {
    FilterState state;
    return graph->GetState(5000, &state);
}

TEST(Playback, RunsInAboutRealTimeOnTheAudioRenderersClock) {
    Playback p(grayStepsClip());
    ASSERT_EQ(p.rendered, S_OK);
    ASSERT_TRUE(p.audio);
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(p.graph->Run(), S_OK);
    RefPtr<IReferenceClock> clock;
    ASSERT_EQ(p.graph->GetSyncSource(&clock), S_OK);
    EXPECT_EQ(clock.get(), query<IReferenceClock>(p.audio).get());
    ASSERT_TRUE(waitForEvent(p.graph.get(), EC_COMPLETE, 10000));
    qint64 ms = timer.elapsed();
    // Two seconds of media: paced by the clock, generous bounds for a busy machine.
    EXPECT_GE(ms, 1500);
    EXPECT_LE(ms, 6000);
}

TEST(Playback, RunsFlatOutWithoutAClock) {
    Playback p(grayStepsClip());
    ASSERT_EQ(p.rendered, S_OK);
    ASSERT_EQ(p.graph->SetSyncSource(nullptr), S_OK);
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(p.graph->Run(), S_OK);
    ASSERT_TRUE(waitForEvent(p.graph.get(), EC_COMPLETE, 10000));
    EXPECT_LT(timer.elapsed(), 1500);
}

TEST(Playback, PauseKeepsThePictureAndSeeksAndStepsShowTheirFrame) {
    Playback p(grayStepsClip());
    ASSERT_EQ(p.rendered, S_OK);
    ASSERT_TRUE(p.video);
    QWidget owner;
    owner.resize(160, 120);
    owner.show();
    showInside(p, &owner, 160, 120);
    QWidget* window = windowIn(&owner);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->parentWidget(), &owner);

    // Paused from stopped: the first picture is on show before anything runs.
    ASSERT_EQ(p.graph->Pause(), S_OK);
    ASSERT_EQ(settle(p.graph.get()), S_OK);
    EXPECT_EQ(grayStepsFrame(grabWindow(window)), 0);

    // Run a while, pause: the picture stays and does not change while paused.
    ASSERT_EQ(p.graph->Run(), S_OK);
    pumpEvents(600);
    ASSERT_EQ(p.graph->Pause(), S_OK);
    ASSERT_EQ(settle(p.graph.get()), S_OK);
    std::optional<int> paused = grayStepsFrame(grabWindow(window));
    ASSERT_TRUE(paused);
    EXPECT_GT(*paused, 0);
    EXPECT_LT(*paused, 19);
    pumpEvents(300);
    EXPECT_EQ(grayStepsFrame(grabWindow(window)), paused);

    // A seek while paused shows the frame at the new position (frame 12 is two frames after a
    // key frame, so the decoder's run-up must not be what stays on screen).
    RefPtr<IMediaPosition> position = query<IMediaPosition>(p.graph);
    ASSERT_TRUE(position);
    ASSERT_EQ(position->put_CurrentPosition(1.2), S_OK);
    ASSERT_EQ(settle(p.graph.get()), S_OK);
    EXPECT_EQ(grayStepsFrame(grabWindow(window)), 12);

    // A frame step as the player makes it: the current position plus one frame.
    RefPtr<IBasicVideo> video = query<IBasicVideo>(p.video);
    double frame = 0, now = 0;
    ASSERT_EQ(video->get_AvgTimePerFrame(&frame), S_OK);
    EXPECT_DOUBLE_EQ(frame, 0.1);
    ASSERT_EQ(position->get_CurrentPosition(&now), S_OK);
    EXPECT_NEAR(now, 1.2, 1e-6);
    ASSERT_EQ(position->put_CurrentPosition(now + frame), S_OK);
    ASSERT_EQ(settle(p.graph.get()), S_OK);
    EXPECT_EQ(grayStepsFrame(grabWindow(window)), 13);
    ASSERT_EQ(position->get_CurrentPosition(&now), S_OK);
    ASSERT_EQ(position->put_CurrentPosition(now - frame), S_OK);
    ASSERT_EQ(settle(p.graph.get()), S_OK);
    EXPECT_EQ(grayStepsFrame(grabWindow(window)), 12);

    // Stopped: a seek followed by stop-when-ready shows the new position, and the picture stays.
    ASSERT_EQ(p.graph->Stop(), S_OK);
    ASSERT_EQ(position->put_CurrentPosition(0.5), S_OK);
    ASSERT_EQ(p.graph->StopWhenReady(), S_OK);
    EXPECT_EQ(grayStepsFrame(grabWindow(window)), 5);
}

TEST(Playback, ThePictureFactsAndTheVolumeAreThePlayers) {
    Playback p(grayStepsClip());
    ASSERT_EQ(p.rendered, S_OK);
    RefPtr<IBasicVideo> video = query<IBasicVideo>(p.video);
    ASSERT_TRUE(video);
    long w = 0, h = 0, x = 0, y = 0;
    ASSERT_EQ(video->GetVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    ASSERT_EQ(video->GetPreferredAspectRatio(&x, &y), S_OK);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 3);
    EXPECT_EQ(findRendererInterface<IBasicVideo>(p.graph.get()).get(), video.get());

    RefPtr<IBasicAudio> audio = findRendererInterface<IBasicAudio>(p.graph.get());
    ASSERT_TRUE(audio);
    long volume = 1;
    ASSERT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, kVolumeFull);
    for (long v : {-2970L, kVolumeSilent, -1L, kVolumeFull}) {
        ASSERT_EQ(audio->put_Volume(v), S_OK);
        ASSERT_EQ(audio->get_Volume(&volume), S_OK);
        EXPECT_EQ(volume, v);
    }
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(audio->put_Volume(-10001), E_INVALIDARG);
    ASSERT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, kVolumeFull);

    // Volume changes while playing reach the output (or the silent sink) without trouble.
    ASSERT_EQ(p.graph->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(p.graph->Run(), S_OK);
    EXPECT_EQ(audio->put_Volume(-600), S_OK);
    EXPECT_TRUE(waitForEvent(p.graph.get(), EC_COMPLETE, 10000));
}

TEST(Playback, WidePixelsAreShownWithTheirAspectBetweenBars) {
    Playback p(widePixelsClip());
    ASSERT_EQ(p.rendered, S_OK);
    ASSERT_TRUE(p.video);
    EXPECT_FALSE(p.audio);
    RefPtr<IBasicVideo> video = query<IBasicVideo>(p.video);
    long x = 0, y = 0;
    ASSERT_EQ(video->GetPreferredAspectRatio(&x, &y), S_OK);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 1);

    QWidget owner;
    owner.resize(240, 180);
    owner.show();
    showInside(p, &owner, 240, 180);
    ASSERT_EQ(p.graph->Pause(), S_OK);
    ASSERT_EQ(settle(p.graph.get()), S_OK);
    QWidget* window = windowIn(&owner);
    ASSERT_TRUE(window);
    QImage shot = grabWindow(window);
    ASSERT_EQ(shot.size(), QSize(240, 180));
    shot.save(QDir(qEnvironmentVariable("TESSALY_BINARY_DIR", QDir::tempPath()))
                  .filePath("render-video-window.png"));
    // 240 wide at 3:1 is 80 high, centred: bars of 50 above and below.
    auto rowIsBlack = [&](int row) {
        for (int col = 0; col < shot.width(); ++col)
            if (qGray(shot.pixel(col, row)) > 8)
                return false;
        return true;
    };
    for (int row : {0, 20, 48, 132, 150, 179})
        EXPECT_TRUE(rowIsBlack(row)) << row;
    for (int row : {52, 90, 127})
        EXPECT_FALSE(rowIsBlack(row)) << row;
}

TEST(NullRendererTest, TakesAnyTypeDiscardsAndCompletes) {
    RefPtr<IBaseFilter> null;
    ASSERT_EQ(moduleRegistry().createFilter(CLSID_NullRenderer, &null), S_OK);
    FilterHarness h(null.get(), FilterHarness::Mode::InGraph);
    h.setUpstreamTypes({MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi)});
    ASSERT_EQ(h.connectInput(), S_OK);
    ASSERT_EQ(h.graph()->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(h.run(), S_OK);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(h.push({.data = std::vector<uint8_t>(100, uint8_t(i)),
                          .start = i * 400000,
                          .stop = (i + 1) * 400000}),
                  S_OK);
    ASSERT_EQ(h.pushEndOfStream(), S_OK);
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    ASSERT_EQ(h.getEvent(&code, &p1, &p2, 5000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(p1, S_OK);
}

}  // namespace
}  // namespace tessaly::test
