// The WM ASF Writer's encoding thread: pictures are encoded in the order they were handed over,
// each slot is reused only once its picture is done, and the first failure stops the encoding
// and reaches the streaming thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "avformat/mux/PictureEncodeThread.h"

namespace tessaly {
namespace {

TEST(PictureEncodeThread, EncodesEveryPictureInOrderWithoutOverwritingOne) {
    std::mutex seenMutex;
    std::vector<int64_t> seen;
    PictureEncodeThread thread([&](AVFrame* frame) {
        // Slow enough that the producer has to wait for room.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(seenMutex);
        seen.push_back(frame->pts * 1000 + frame->data[0][0]);
        return S_OK;
    });
    ASSERT_EQ(thread.start(64, 32, AV_PIX_FMT_YUV420P, 3), S_OK);
    for (int i = 0; i < 50; ++i) {
        AVFrame* frame = thread.slot();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->width, 64);
        frame->pts = i;
        frame->data[0][0] = uint8_t(i);
        thread.submit();
    }
    EXPECT_EQ(thread.finish(), S_OK);
    std::lock_guard lock(seenMutex);
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[size_t(i)], int64_t(i) * 1000 + i);
}

TEST(PictureEncodeThread, FirstFailureStopsTheEncodingAndIsReturned) {
    std::atomic<int> calls{0};
    const HRESULT kDiskFull = HRESULT(0x80070070);
    PictureEncodeThread thread([&](AVFrame*) { return ++calls == 3 ? kDiskFull : S_OK; });
    ASSERT_EQ(thread.start(16, 16, AV_PIX_FMT_YUV420P, 2), S_OK);
    AVFrame* frame = nullptr;
    int handed = 0;
    while ((frame = thread.slot()) != nullptr && handed < 100) {
        thread.submit();
        ++handed;
    }
    EXPECT_EQ(frame, nullptr);
    EXPECT_LT(handed, 100);
    EXPECT_EQ(thread.result(), kDiskFull);
    EXPECT_EQ(thread.finish(), kDiskFull);
    EXPECT_EQ(calls.load(), 3);
    // A new start forgets the failure.
    ASSERT_EQ(thread.start(16, 16, AV_PIX_FMT_YUV420P, 2), S_OK);
    EXPECT_NE(thread.slot(), nullptr);
    thread.stop();
}

}  // namespace
}  // namespace tessaly
