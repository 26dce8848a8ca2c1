// The video renderer's window as a player drives it through IVideoWindow: owner, position,
// visibility, full screen and back, input forwarded to the message drain, the GUI-thread rule,
// and the window shown by itself when a graph pauses without an owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <thread>
#include <vector>

#include "RenderTestKit.h"
#include "mediakit/RendererInterfaces.h"

namespace tessaly::test {
namespace {

// An owner that records the input it receives.
class RecordingOwner : public QWidget {
  public:
    struct Input {
        QEvent::Type type;
        int key = 0;
        QPoint position;
    };
    std::vector<Input> inputs;

  protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                inputs.push_back({e->type(), static_cast<QKeyEvent*>(e)->key(), {}});
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
                inputs.push_back(
                    {e->type(), 0, static_cast<QMouseEvent*>(e)->position().toPoint()});
                return true;
            default:
                return QWidget::event(e);
        }
    }
};

RefPtr<IVideoWindow> newVideoWindow(RefPtr<IBaseFilter>* filter) {
    EXPECT_EQ(moduleRegistry().createFilter(CLSID_VideoRenderer, filter), S_OK);
    return query<IVideoWindow>(*filter);
}

// Makes the video window a child of `owner` at (20, 30), 100 x 80, shown, as the player does;
// returns it.
QWidget* placeInside(IVideoWindow* vw, QWidget* owner) {
    owner->resize(300, 200);
    owner->show();
    EXPECT_EQ(vw->put_Owner(owner), S_OK);
    EXPECT_EQ(vw->SetWindowPosition(20, 30, 100, 80), S_OK);
    EXPECT_EQ(vw->put_Visible(WindowVisibility::Shown), S_OK);
    return owner->findChild<QWidget*>(kVideoWindowName, Qt::FindDirectChildrenOnly);
}

QWidget* topLevelVideoWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == kVideoWindowName)
            return w;
    return nullptr;
}

TEST(VideoWindow, LivesInsideItsOwnerWhereThePlayerPutsIt) {
    RefPtr<IBaseFilter> filter;
    RefPtr<IVideoWindow> vw = newVideoWindow(&filter);
    ASSERT_TRUE(vw);
    RecordingOwner owner;
    QWidget* window = placeInside(vw.get(), &owner);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->parentWidget(), &owner);
    EXPECT_EQ(window->geometry(), QRect(20, 30, 100, 80));
    EXPECT_TRUE(window->isVisible());

    void* got = nullptr;
    ASSERT_EQ(vw->get_Owner(&got), S_OK);
    EXPECT_EQ(got, &owner);
    int l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(vw->GetWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ(QRect(l, t, w, h), QRect(20, 30, 100, 80));
    EXPECT_EQ(vw->SetWindowPosition(0, 0, -1, 10), E_INVALIDARG);

    // Full screen: the window leaves its owner and covers the screen; back home afterwards.
    ASSERT_EQ(vw->put_FullScreenMode(FullScreenMode::On), S_OK);
    FullScreenMode mode = FullScreenMode::Off;
    ASSERT_EQ(vw->get_FullScreenMode(&mode), S_OK);
    EXPECT_EQ(mode, FullScreenMode::On);
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isFullScreen());
    ASSERT_EQ(vw->put_FullScreenMode(FullScreenMode::Off), S_OK);
    EXPECT_EQ(window->parentWidget(), &owner);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(window->geometry(), QRect(20, 30, 100, 80));
    EXPECT_TRUE(window->isVisible());

    // Detached as the player tears down: hidden, no longer the owner's child.
    ASSERT_EQ(vw->put_Visible(WindowVisibility::Hidden), S_OK);
    ASSERT_EQ(vw->put_Owner(nullptr), S_OK);
    EXPECT_FALSE(owner.findChild<QWidget*>(kVideoWindowName));
    EXPECT_FALSE(window->isVisible());
    WindowVisibility visibility = WindowVisibility::Shown;
    ASSERT_EQ(vw->get_Visible(&visibility), S_OK);
    EXPECT_EQ(visibility, WindowVisibility::Hidden);
}

TEST(VideoWindow, SendsKeysAndClicksToTheMessageDrain) {
    RefPtr<IBaseFilter> filter;
    RefPtr<IVideoWindow> vw = newVideoWindow(&filter);
    RecordingOwner owner;
    auto* drainWidget = new RecordingOwner;  // a sibling of the video window
    drainWidget->setParent(&owner);
    drainWidget->setGeometry(10, 10, 50, 50);
    QWidget* window = placeInside(vw.get(), &owner);
    ASSERT_TRUE(window);

    ASSERT_EQ(vw->put_MessageDrain(drainWidget), S_OK);
    void* drain = nullptr;
    ASSERT_EQ(vw->get_MessageDrain(&drain), S_OK);
    EXPECT_EQ(drain, drainWidget);
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    const auto& in = drainWidget->inputs;
    ASSERT_EQ(in.size(), 4u);
    EXPECT_EQ(in[0].type, QEvent::KeyPress);
    EXPECT_EQ(in[0].key, Qt::Key_Escape);
    EXPECT_EQ(in[1].type, QEvent::KeyRelease);
    EXPECT_EQ(in[2].type, QEvent::MouseButtonPress);
    EXPECT_EQ(in[2].position, QPoint(15, 26));  // in the drain's own coordinates
    EXPECT_EQ(in[3].type, QEvent::MouseButtonRelease);
    EXPECT_TRUE(owner.inputs.empty());  // taken by the drain, not passed on to the owner

    // Without a drain the window keeps its input to itself (Qt passes what it ignores upwards).
    ASSERT_EQ(vw->put_MessageDrain(nullptr), S_OK);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(in.size(), 4u);
}

TEST(VideoWindow, IsTheGuiThreadsOnly) {
    RefPtr<IBaseFilter> filter;
    RefPtr<IVideoWindow> vw = newVideoWindow(&filter);
    RefPtr<IBasicVideo> video = query<IBasicVideo>(filter);
    HRESULT fromWorker = S_OK, sizeFromWorker = S_OK;
    std::thread worker([&] {
        fromWorker = vw->put_Visible(WindowVisibility::Shown);
        long w = 0, h = 0;
        sizeFromWorker = video->GetVideoSize(&w, &h);
    });
    worker.join();
    EXPECT_EQ(fromWorker, RPC_E_WRONG_THREAD);
    EXPECT_EQ(sizeFromWorker, VFW_E_NOT_CONNECTED);
}

TEST(VideoWindow, ShowsItselfWhenAGraphPausesWithoutOwnerAndGoesWithTheRenderer) {
    ASSERT_FALSE(topLevelVideoWindow());
    {
        Playback p(grayStepsClip());
        ASSERT_EQ(p.rendered, S_OK);
        EXPECT_FALSE(topLevelVideoWindow());  // nothing before the graph pauses
        ASSERT_EQ(p.graph->Pause(), S_OK);
        FilterState state;
        ASSERT_EQ(p.graph->GetState(5000, &state), S_OK);
        QWidget* window = topLevelVideoWindow();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(grayStepsFrame(grabWindow(window)), 0);
        ASSERT_EQ(p.graph->Stop(), S_OK);
    }
    EXPECT_FALSE(topLevelVideoWindow());
}

}  // namespace
}  // namespace tessaly::test
