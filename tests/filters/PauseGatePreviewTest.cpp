// The pause gate, the preview placement arithmetic and the filters' preview slot.
#include <gtest/gtest.h>

#include <thread>

#include "OwnFilterTestSupport.h"
#include "filters/PauseGate.h"
#include "filters/PreviewSlot.h"
#include "filters/PreviewWindow.h"

namespace tessaly {
namespace {

TEST(PauseGate, StartsPausedAndReleasesEveryWaiterWhenSet) {
    // A gate of its own, so the process-wide one that the filters wait on is left alone.
    PauseGate gate;
    EXPECT_FALSE(gate.isSet());
    std::atomic<int> passed{0};
    std::thread a([&] {
        gate.wait();
        ++passed;
    });
    std::thread b([&] {
        gate.wait();
        ++passed;
    });
    // Without waiting for both threads to be counted, the zero below could merely mean that they
    // had not started yet.
    while (gate.waiters() < 2)
        std::this_thread::yield();
    EXPECT_EQ(passed.load(), 0);
    gate.set();
    a.join();
    b.join();
    EXPECT_EQ(passed.load(), 2);
    EXPECT_EQ(gate.waiters(), 0);
    gate.wait();  // set: returns at once
    gate.reset();
    EXPECT_FALSE(gate.isSet());
}

TEST(fitPreviewRect, FitsTheFrameInsideHomeLessTheBorder) {
    // Home is 300 x 160. The expected sizes follow from taking the border of 2 off each dimension
    // once, fitting the frame and adding it back: 158 * 1024 / 576 gives 280, plus 2 is 282.
    // Centring starts from the middle of home: 160 - 282 / 2 = 19. The 1024 x 576 rows fill the
    // height, so their vertical placement makes no difference.
    const Rect home{10, 20, 310, 180};
    struct Case {
        uint32_t layout;
        int32_t iw, ih;
        Rect expected;
    } cases[] = {
        {0x101, 1024, 576, {19, 20, 301, 180}},    // centred both ways: 282 x 160
        {0x000, 1024, 576, {10, 20, 292, 180}},    // left, top
        {0x202, 1024, 576, {28, 20, 310, 180}},    // right, bottom
        {0x101, 640, 480, {54, 20, 266, 180}},     // 4:3: height-limited, 212 x 160
        {0x101, 1000, 100, {10, 85, 310, 116}},    // wide: width-limited, 300 x 31
        {0x10101, 1024, 576, {19, 20, 301, 180}},  // bit 16 changes nothing here
        {0x101, 0, 0, {160, 100, 160, 100}},       // no frame: an empty rectangle, centred
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitPreviewRect(home, 2, c.iw, c.ih, c.layout), c.expected)
            << std::hex << c.layout << std::dec << " " << c.iw << "x" << c.ih;
    }
}

TEST(PreviewSlot, AttachNeedsAFactoryAndPassesItsFailures) {
    test::PreviewRecord record;
    PreviewSlot slot;
    EXPECT_EQ(slot.attach(handleOf(&record), 0x101), E_FAIL);
    EXPECT_FALSE(slot.isAttached());
    // This factory fails without touching its output pointer; the slot has to hand back the code
    // and stay detached.
    setPreviewWindowFactory(
        [](PreviewWindowHandle, std::unique_ptr<PreviewWindow>*) { return E_OUTOFMEMORY; });
    EXPECT_EQ(slot.attach(handleOf(&record), 0x101), E_OUTOFMEMORY);
    EXPECT_FALSE(slot.isAttached());
    setPreviewWindowFactory(nullptr);
    // A null window succeeds even with no factory installed, unlike the real handle above.
    EXPECT_EQ(slot.attach(nullptr, 0), S_OK);
}

TEST(PreviewSlot, ReplacesAndDetachesAndThrottles) {
    test::CountingPreviews previews;
    // Declared outside the inner block because the slot's previews write to their records when
    // destroyed.
    test::PreviewRecord first, second;
    {
        PreviewSlot slot("Analyzing Video");
        ASSERT_EQ(slot.attach(handleOf(&first), 0x10101), S_OK);
        EXPECT_EQ(first.overlayText, "Analyzing Video");
        EXPECT_EQ(first.layout, 0x10101u);
        // Attaching again destroys the previous preview, so a slot holds one at a time.
        ASSERT_EQ(slot.attach(handleOf(&second), 0x101), S_OK);
        EXPECT_EQ(first.detached, 1);
        EXPECT_EQ(second.attached, 1);

        BitmapInfoHeader header;
        header.width = 4;
        header.height = 2;
        header.bitCount = 24;
        std::vector<uint8_t> frame(dibImageBytes(4, 2, 24), 7);
        test::CountingPreviews::setTicks(0xFFFFFF00u);  // the tick count wraps in between
        // After the clock is restarted the next frame is shown at once. A further one is refused
        // at 199 ms and taken at 200 ms, which also shows that a refused offer does not restart
        // the interval.
        slot.restartClock();
        EXPECT_TRUE(slot.offer(header, frame.data()));
        test::CountingPreviews::setTicks(0xFFFFFF00u + 199);
        EXPECT_FALSE(slot.offer(header, frame.data()));
        test::CountingPreviews::setTicks(0xFFFFFF00u + 200);
        EXPECT_TRUE(slot.offer(header, frame.data()));
        EXPECT_EQ(second.frames, 2);
    }
    EXPECT_EQ(second.detached, 1);
}

}  // namespace
}  // namespace tessaly
