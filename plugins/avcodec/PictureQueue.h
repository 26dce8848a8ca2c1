// PictureQueue: hands a decoder's pictures to a thread of its own that delivers them downstream,
// through a bounded ring. The decoder's streaming
// thread then decodes and converts the next picture while the one before goes through the
// filters downstream (scaling, analysis, the encoder's colour conversion), so that on two cores
// both are busy; when the ring is full the decoder waits, so it never runs more than the ring's
// capacity ahead.
//
// Nothing is allocated per picture: start() makes the ring, which holds sample references (the
// samples' buffers come from the output pin's allocator, so they also bound what is in flight).
//
// Results: the first answer of downstream other than S_OK to a picture (a failure, or S_FALSE
// from a downstream that wants no more) is kept; what is queued is dropped, nothing more is
// delivered, and every push and waitIdle() returns it from then on, until endFlush() or start().
// Stream notifications (end of stream, new segment) are not queued: the decoder waits until the
// queue is idle (waitIdle) and passes them on itself, so they still follow the pictures before.
//
// Flush (seek): beginFlush() drops what is queued and makes every push return S_FALSE at once
// (one waiting for room included); the item being delivered finishes once the caller has passed
// the flush downstream. endFlush() waits until the delivery thread is idle, then clears the flush
// and the kept result.
//
// Stop: close() drops what is queued and makes every push and waitIdle() return
// VFW_E_WRONG_STATE at once (a streaming thread waiting for room lets go of the receive lock);
// stop() does the same and joins the thread.
//
// Threads: push*, waitIdle() on the decoder's streaming thread; beginFlush() and close() from any
// thread; start(), endFlush() and stop() while no push is in flight. The delivery thread calls the
// output pin's Deliver* without holding the queue's lock.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "mediakit/MediaSample.h"
#include "platform/Hresult.h"

namespace tessaly {

class BaseOutputPin;

class PictureQueue {
  public:
    PictureQueue() = default;
    ~PictureQueue();
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    // Starts the delivery thread towards `pin` with room for `capacity` items (at least 1).
    // false when memory or the thread cannot be had.
    bool start(BaseOutputPin* pin, size_t capacity);
    void stop();
    void close();

    // Queues a picture; waits while the ring is full. S_OK, the kept result, S_FALSE while
    // flushing, or VFW_E_WRONG_STATE when not started or closed. The queue takes its own
    // reference to `sample`.
    HRESULT push(MediaSample* sample);
    // Waits until everything pushed has been delivered: the kept result (S_OK when all went
    // well), S_FALSE while flushing, VFW_E_WRONG_STATE when closed.
    HRESULT waitIdle();

    void beginFlush();
    void endFlush();

  private:
    HRESULT refusal() const;  // lock held: what a push answers now, S_OK when it may queue
    void dropQueued();        // lock held
    void run();

    BaseOutputPin* pin_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RefPtr<MediaSample>> ring_;
    RefPtr<MediaSample> current_;
    size_t head_ = 0;
    size_t count_ = 0;
    bool busy_ = false;
    bool open_ = false;  // pushes are taken (started and not closed)
    bool quit_ = false;
    bool flushing_ = false;
    HRESULT result_ = S_OK;
    std::thread thread_;
};

}  // namespace tessaly
