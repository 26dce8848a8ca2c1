// The state behind FilterGraph, shared by its two source files (FilterGraph.cpp: membership,
// connection, control and events; FilterGraphSeeking.cpp: the seeking interfaces). Private to
// the framework.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "mediakit/FilterGraph.h"
#include "mediakit/GraphEventQueue.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

struct FilterGraph::Impl {
    explicit Impl(FilterRegistry* r) : registry(r) {}

    struct Member {
        RefPtr<IBaseFilter> filter;
        std::string name;
    };

    // The filters in the order added, with their names in the graph.
    std::vector<RefPtr<IBaseFilter>> filters() const;
    // The filters ordered so that every filter comes before the filters upstream of it.
    std::vector<RefPtr<IBaseFilter>> downstreamFirst() const;
    bool contains(IBaseFilter* filter) const;

    // The time on the graph clock (0 without one).
    ReferenceTime clockTime() const;
    // Stream time: how far the current run has got on the clock (0 without one or stopped).
    ReferenceTime streamTime() const;

    FilterRegistry* registry;

    mutable std::mutex membersMutex;  // guards members; any thread may enumerate
    std::vector<Member> members;

    // Control state: written on the controlling thread only; read by GetState on any thread.
    std::atomic<FilterState> state{FilterState::Stopped};
    bool userClock = false;          // SetSyncSource was called (null included)
    RefPtr<IReferenceClock> clock;   // the clock in use; null: none
    ReferenceTime streamStart = 0;   // clock time of stream time 0 in the current run
    ReferenceTime pausedAt = 0;      // clock time when a running graph was paused
    bool freshStreamTime = true;     // the next Run starts stream time at 0 (after Stop, seek)
    bool completionCounted = false;  // the EC_COMPLETE count of this run has started
    // Where a stopped graph stands (in the time format in use): the position last set, from
    // which the next run starts. Renderers forget their position when they stop.
    int64_t stoppedPosition = 0;

    GraphEventQueue events;
    RefPtr<Unknown> site;
    Guid timeFormat = TIME_FORMAT_MEDIA_TIME;
};

}  // namespace tessaly
