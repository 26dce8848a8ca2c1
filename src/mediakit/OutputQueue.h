// OutputQueue: delivers an output pin's samples and stream notifications from a thread of its
// own through a bounded queue, so that a filter with several outputs (a splitter) is never held
// up by one slow downstream branch while another starves.
//
// The producer (the splitter's reading thread) calls Receive/EndOfStream/NewSegment; they queue
// and return at once, or wait while the queue is full. BeginFlush drops everything queued and
// passes the flush downstream at once (so a downstream filter blocked in Receive lets go);
// EndFlush waits until the delivery thread is idle and passes the end of the flush on.
//
// A failed delivery (a failure code from downstream) is kept; from then on nothing more is
// delivered until a flush, Receive returns that code, and the error callback is called once on
// the delivery thread (the owner typically notifies EC_ERRORABORT). S_FALSE from downstream
// (it wants no more) is kept likewise but is not an error.
//
// start() when streaming starts, stop() when it stops: stop() discards what is queued, wakes
// every waiter and joins the thread before it returns.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "mediakit/MediaSample.h"
#include "platform/Hresult.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

class BaseOutputPin;

class OutputQueue {
  public:
    OutputQueue(BaseOutputPin* pin, size_t capacity, std::function<void(HRESULT)> onError = {});
    ~OutputQueue();
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    void start();
    void stop();

    // Queues the sample (the queue takes its own reference). Waits while full. Returns the kept
    // delivery result (S_OK normally), or VFW_E_WRONG_STATE when the queue is stopped.
    HRESULT Receive(MediaSample* sample);
    HRESULT EndOfStream();
    HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate);
    HRESULT BeginFlush();
    HRESULT EndFlush();

    // The kept delivery result (S_OK while all goes well).
    HRESULT result() const;
    // Items waiting (for tests and diagnostics).
    size_t queued() const;

  private:
    enum class Kind { Sample, EndOfStream, NewSegment };
    struct Item {
        Kind kind;
        RefPtr<MediaSample> sample;
        ReferenceTime start = 0, stop = 0;
        double rate = 1.0;
    };
    void run();
    HRESULT enqueue(Item item);

    BaseOutputPin* pin_;
    size_t capacity_;
    std::function<void(HRESULT)> onError_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    std::thread thread_;
    bool running_ = false;
    bool flushing_ = false;
    bool busy_ = false;  // the thread is delivering an item
    HRESULT result_ = S_OK;
    bool errorReported_ = false;
};

}  // namespace tessaly
