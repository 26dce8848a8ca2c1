// The Qt preview on real widgets (offscreen): placement in the home rectangle with the layout's
// alignment, the frame copy and its orientation, the overlay font, one pending placement at a
// time, frames from another thread, painting, and the restoration at detach. Also a
// VideoProcessor driving a real preview widget.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <thread>

#include "OwnFilterTestSupport.h"
#include "filters/QtPreviewWindow.h"
#include "filters/VideoProcessor.h"
#include "support/FilterHarness.h"

namespace tessaly {
namespace {

// A dialog-like parent with the preview label at (10, 20), 300 x 160, a one-pixel box frame
// (so the border extent c is 2) showing a placeholder picture.
struct Dialog {
    QWidget parent;
    QLabel* label;
    Dialog() : label(new QLabel(&parent)) {
        parent.resize(400, 260);
        label->setGeometry(10, 20, 300, 160);
        label->setFrameShape(QFrame::Box);
        label->setLineWidth(1);
        QPixmap placeholder(64, 64);
        placeholder.fill(Qt::darkCyan);
        label->setPixmap(placeholder);
        label->setScaledContents(true);
        parent.show();
        QApplication::processEvents();
    }
};

// A bottom-up frame of w x h: the first rows in memory (the bottom of the picture) blue, the
// rest red.
std::vector<uint8_t> twoColourFrame(int32_t w, int32_t h) {
    uint32_t stride = dibRowBytes(w, 24);
    std::vector<uint8_t> f(size_t(stride) * h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &f[size_t(y) * stride + size_t(x) * 3];
            bool bottom = y < h / 4;
            p[0] = bottom ? 255 : 0;  // blue
            p[2] = bottom ? 0 : 255;  // red
        }
    return f;
}

BitmapInfoHeader header(int32_t w, int32_t h) {
    BitmapInfoHeader b;
    b.width = w;
    b.height = h;
    b.bitCount = 24;
    b.sizeImage = dibImageBytes(w, h, 24);
    return b;
}

std::unique_ptr<QtPreviewWindow> attach(QLabel* label, uint32_t layout) {
    std::unique_ptr<PreviewWindow> p;
    EXPECT_EQ(QtPreviewWindow::create(label, &p), S_OK);
    auto* preview = static_cast<QtPreviewWindow*>(p.release());
    preview->setLayout(layout);
    return std::unique_ptr<QtPreviewWindow>(preview);
}

TEST(QtPreviewWindow, PlacesTheFrameInsideTheHomeRectangle) {
    struct Case {
        uint32_t layout;
        QRect expected;
    } cases[] = {{0x101, QRect(19, 20, 282, 160)},
                 {0x000, QRect(10, 20, 282, 160)},
                 {0x202, QRect(28, 20, 282, 160)}};
    for (const Case& c : cases) {
        Dialog d;
        auto preview = attach(d.label, c.layout);
        EXPECT_EQ(preview->home(), (Rect{10, 20, 310, 180}));
        auto frame = twoColourFrame(1024, 576);
        preview->ShowFrame(header(1024, 576), frame.data());
        QApplication::processEvents();
        EXPECT_EQ(d.label->geometry(), c.expected) << std::hex << c.layout;
        preview.reset();
        EXPECT_EQ(d.label->geometry(), QRect(10, 20, 300, 160));
    }
}

TEST(QtPreviewWindow, CopiesTheFrameUprightAndPaintsIt) {
    Dialog d;
    auto preview = attach(d.label, 0x101);
    auto frame = twoColourFrame(64, 36);
    preview->ShowFrame(header(64, 36), frame.data());
    frame.assign(frame.size(), 0);  // the preview keeps its own copy
    QApplication::processEvents();
    QImage copy = preview->frame();
    ASSERT_EQ(copy.size(), QSize(64, 36));
    EXPECT_EQ(copy.pixelColor(5, 0), QColor(255, 0, 0));   // top: red
    EXPECT_EQ(copy.pixelColor(5, 35), QColor(0, 0, 255));  // bottom: blue

    QImage shown = d.label->grab().toImage();
    EXPECT_EQ(shown.size(), d.label->size());
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, 10), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() - 8), QColor(0, 0, 255));

    d.parent.grab().save(
        QString::fromStdString(test::fixtureDir().string() + "/preview-attached.png"));
    preview.reset();
    QApplication::processEvents();
    QImage restored = d.label->grab().toImage();
    EXPECT_EQ(restored.pixelColor(restored.width() / 2, restored.height() / 2),
              QColor(Qt::darkCyan));
}

TEST(QtPreviewWindow, OverlayFontFollowsTheFrameHeight) {
    Dialog d;
    auto preview = attach(d.label, 0x101);
    preview->setOverlayText("Analyzing Video");
    auto large = twoColourFrame(1024, 576);
    preview->ShowFrame(header(1024, 576), large.data());
    EXPECT_EQ(preview->fontPixelSize(), 57);
    // The text's box darkens the middle of the red picture.
    QImage decorated = preview->frame();
    QColor middle = decorated.pixelColor(512, 288);
    EXPECT_LT(middle.red(), 255);
    auto small = twoColourFrame(640, 480);
    preview->ShowFrame(header(640, 480), small.data());
    EXPECT_EQ(preview->fontPixelSize(), 48);
    QApplication::processEvents();
    d.parent.grab().save(
        QString::fromStdString(test::fixtureDir().string() + "/preview-overlay.png"));
}

TEST(QtPreviewWindow, OnePlacementIsPendingAtATime) {
    Dialog d;
    auto preview = attach(d.label, 0x101);
    auto frame = twoColourFrame(1024, 576);
    preview->ShowFrame(header(1024, 576), frame.data());
    preview->ShowFrame(header(1024, 576), frame.data());
    QApplication::processEvents();
    EXPECT_EQ(preview->placements(), 1);
    // A frame from a streaming thread is placed on this one.
    std::thread streaming([&] { preview->ShowFrame(header(1024, 576), frame.data()); });
    streaming.join();
    QApplication::processEvents();
    EXPECT_EQ(preview->placements(), 2);
}

TEST(QtPreviewWindow, ShowsOnPlacementAndHidesAtDetachWhenAsked) {
    Dialog d;
    d.label->hide();
    auto preview = attach(d.label, 0x10101);
    auto frame = twoColourFrame(320, 180);
    preview->ShowFrame(header(320, 180), frame.data());
    QApplication::processEvents();
    EXPECT_TRUE(d.label->isVisible());
    preview.reset();
    EXPECT_FALSE(d.label->isVisible());
    EXPECT_EQ(d.label->geometry(), QRect(10, 20, 300, 160));
}

TEST(QtPreviewWindow, RefusesWindowsThatAreNotChildWidgets) {
    QWidget topLevel;
    std::unique_ptr<PreviewWindow> p;
    EXPECT_EQ(QtPreviewWindow::create(&topLevel, &p), E_FAIL);
    EXPECT_EQ(p, nullptr);
}

TEST(QtPreviewWindow, VideoProcessorFeedsARealWidget) {
    installQtPreviewWindows();
    Dialog d;
    auto filter = makeRef<VideoProcessor>();
    ASSERT_EQ(filter->SetPreviewWindow(d.label, kPreviewLayoutCentred), S_OK);
    test::FilterHarness h(filter.get());
    h.setUpstreamTypes({test::rgb24VideoInfo(720, 576)});
    h.setUpstreamAllocator({2, int32_t(dibImageBytes(720, 576, 24)), 1, 0});
    ASSERT_EQ(h.connect(), S_OK);
    ASSERT_EQ(h.run(), S_OK);
    test::SampleSpec s;
    s.data = twoColourFrame(720, 576);
    s.start = 0;
    s.stop = 400000;
    ASSERT_EQ(h.push(s), S_OK);
    QApplication::processEvents();
    // 1024 x 576 output in the 300 x 160 home: 282 x 160 at (19, 20).
    EXPECT_EQ(d.label->geometry(), QRect(19, 20, 282, 160));
    ASSERT_EQ(filter->SetPreviewWindow(nullptr, 0), S_OK);
    EXPECT_EQ(d.label->geometry(), QRect(10, 20, 300, 160));
    setPreviewWindowFactory(nullptr);
}

}  // namespace
}  // namespace tessaly

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
