// The encoding thread of the video compressors: frames are encoded in order with a bounded queue,
// the first refusal is kept and comes back to the submitter, and a refusal or a stop lets go of a
// submitter waiting for room.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "codeckit/EncodeWorker.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// A gate the encode callback waits at until the test opens it.
class Gate {
  public:
    // Counts the caller in before it blocks, so waitUntilSomeoneWaits can tell that a callback has
    // really been entered. open_ is never reset, so once the gate is open later callers pass
    // straight through.
    void wait() {
        std::unique_lock lock(m_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Gives up after five seconds and returns false, so a worker that never calls back fails the
    // test instead of hanging it.
    bool waitUntilSomeoneWaits() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, 5s, [&] { return waiting_ > 0; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    int waiting_ = 0;
};

FramePtr numberedFrame(int64_t pts) {
    FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_GRAY8;
    f->width = f->height = 16;
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    f->pts = pts;
    return f;
}

TEST(EncodeWorker, EncodesEveryFrameInOrderAndHoldsItsBuffers) {
    std::vector<int64_t> seen;
    // seen is filled on the worker's thread without a lock, so the test may read it only once
    // waitIdle has returned.
    EncodeWorker worker([&](AVFrame* f) {
        seen.push_back(f->pts);
        return S_OK;
    });
    ASSERT_TRUE(worker.start(2));
    for (int64_t i = 0; i < 50; ++i) {
        // The test's own reference ends with each turn of the loop, so the worker has to hold one
        // until the frame is encoded.
        FramePtr f = numberedFrame(i);
        ASSERT_EQ(worker.submit(f.get()), S_OK);
    }
    EXPECT_EQ(worker.waitIdle(), S_OK);
    ASSERT_EQ(seen.size(), 50u);
    for (int64_t i = 0; i < 50; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
    worker.stop();
    EXPECT_EQ(worker.submit(numberedFrame(0).get()), VFW_E_WRONG_STATE);
}

TEST(EncodeWorker, AQueuedFrameIsNotWritableForItsPool) {
    Gate gate;
    EncodeWorker worker([&](AVFrame*) {
        gate.wait();
        return S_OK;
    });
    ASSERT_TRUE(worker.start(2));
    FramePtr first = numberedFrame(0), second = numberedFrame(1);
    ASSERT_EQ(worker.submit(first.get()), S_OK);
    // From here one frame is inside the callback and the next stays in the queue, so the checks
    // below cover both stages.
    ASSERT_TRUE(gate.waitUntilSomeoneWaits());
    ASSERT_EQ(worker.submit(second.get()), S_OK);
    // A frame is writable only while its buffers have a single reference; false shows that the
    // worker shares them instead of copying the picture.
    EXPECT_FALSE(av_frame_is_writable(first.get()));
    EXPECT_FALSE(av_frame_is_writable(second.get()));
    gate.open();
    EXPECT_EQ(worker.waitIdle(), S_OK);
    EXPECT_TRUE(av_frame_is_writable(first.get()));
    EXPECT_TRUE(av_frame_is_writable(second.get()));
}

TEST(EncodeWorker, TheFirstRefusalIsKeptUntilResumed) {
    std::atomic<int> calls{0};
    EncodeWorker worker([&](AVFrame* f) {
        ++calls;
        // Frame 4 would answer S_FALSE, so a worker that encoded on after frame 3 would show it in
        // the result or in the call count.
        return f->pts == 3 ? E_FAIL : (f->pts == 4 ? S_FALSE : S_OK);
    });
    ASSERT_TRUE(worker.start(2));
    HRESULT hr = S_OK;
    int64_t i = 0;
    for (; i < 20 && hr == S_OK; ++i)
        hr = worker.submit(numberedFrame(i).get());
    EXPECT_EQ(hr, E_FAIL);
    // At worst frame 3 is being encoded, 4 and 5 fill the queue and the submit of 6 brings the
    // refusal back; the loop then leaves i at 7.
    EXPECT_LE(i, 7);
    EXPECT_EQ(worker.waitIdle(), E_FAIL);
    EXPECT_EQ(calls.load(), 4);  // what was queued behind the failure was dropped
    worker.resume();
    EXPECT_EQ(worker.submit(numberedFrame(10).get()), S_OK);
    EXPECT_EQ(worker.waitIdle(), S_OK);
    EXPECT_EQ(calls.load(), 5);
}

TEST(EncodeWorker, RefusalAndStopLetGoOfAWaitingSubmitter) {
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "refuse");
        Gate gate;
        EncodeWorker worker([&](AVFrame*) {
            gate.wait();
            return S_OK;
        });
        ASSERT_TRUE(worker.start(1));
        FramePtr f = numberedFrame(0);
        ASSERT_EQ(worker.submit(f.get()), S_OK);  // taken by the worker, which waits
        ASSERT_TRUE(gate.waitUntilSomeoneWaits());
        ASSERT_EQ(worker.submit(f.get()), S_OK);  // fills the queue
        std::future<HRESULT> blocked =
            std::async(std::launch::async, [&] { return worker.submit(f.get()); });
        EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
        if (stop) {
            // stop() is called while the callback is still held at the gate; if it waits for the
            // callback to return, only another thread can open the gate.
            std::thread opener([&] {
                std::this_thread::sleep_for(50ms);
                gate.open();
            });
            worker.stop();
            opener.join();
            EXPECT_EQ(blocked.get(), VFW_E_WRONG_STATE);
        } else {
            // The gate is still closed here, so the refusal itself must release the submitter, not
            // room in the queue.
            worker.refuse(S_FALSE);
            EXPECT_EQ(blocked.get(), S_FALSE);
            EXPECT_EQ(worker.submit(f.get()), S_FALSE);
            gate.open();
            worker.resume();
            EXPECT_EQ(worker.submit(f.get()), S_OK);
            EXPECT_EQ(worker.waitIdle(), S_OK);
        }
    }
}

}  // namespace
}  // namespace tessaly::test
