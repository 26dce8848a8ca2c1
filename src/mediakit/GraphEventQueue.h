// GraphEventQueue: the event queue behind a filter graph's IMediaEventEx, with the graph's
// handling of end of stream: EC_COMPLETE reaches the application once, after every renderer
// counted for the current run has reported it; every other code is queued as it comes.
//
// Stream events (EC_COMPLETE, EC_ERRORABORT, EC_STREAM_ERROR_*) are dropped while the queue is
// closed: from the start of a Stop until the graph is paused or run again. Stopping a graph
// stops the downstream filters first, so the filters upstream of them see refused deliveries
// for a moment; those are not stream errors anyone should hear about.
//
// Threads: notify() from any thread (streaming threads); everything else from any thread. The
// notify callback runs on the notifying thread after the event is queued, outside every lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Hresult.h"

namespace tessaly {

class IBaseFilter;

class GraphEventQueue {
  public:
    // Handles an event from a filter: queues it (or counts an EC_COMPLETE) and calls the
    // notify callback when something was queued.
    void notify(long code, intptr_t param1, intptr_t param2);

    // The oldest event, waiting up to `timeoutMs` (kInfinite waits). E_ABORT when none came.
    HRESULT getEvent(long* code, intptr_t* param1, intptr_t* param2, uint32_t timeoutMs);
    // Replaces the notify callback (empty: none).
    void setCallback(std::function<void()> callback);

    // Starts a new count of EC_COMPLETE: each of `renderers` must report once. With no
    // renderers, EC_COMPLETE is passed on as it comes.
    void startCompletion(const std::vector<IBaseFilter*>& renderers);
    // A renderer left the graph: it is no longer waited for.
    void forgetRenderer(IBaseFilter* renderer);
    // Opens or closes the queue to stream events (see above).
    void setStreamEventsOpen(bool open);
    // Drops every queued event.
    void clear();

  private:
    struct Event {
        long code;
        intptr_t param1;
        intptr_t param2;
    };
    // Queues and returns the callback to call (under mutex_).
    std::function<void()> queueLocked(long code, intptr_t param1, intptr_t param2);
    bool completeIfDoneLocked();

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Event> events_;
    std::function<void()> callback_;
    std::vector<IBaseFilter*> pending_;  // renderers that have not reported EC_COMPLETE
    bool counting_ = false;              // a count with renderers is in progress
    bool completed_ = false;             // EC_COMPLETE queued for this count
    bool streamEventsOpen_ = false;
};

}  // namespace tessaly
