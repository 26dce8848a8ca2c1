// The interfaces of a filter graph that applications use (FilterGraph implements all of them),
// the graph-builder callback that steers intelligent connection, and filter monikers.
//
// Threads: everything here is called on the thread that controls the graph, except
// IMediaEventEx::GetEvent (any thread) and the notify callback (called on a streaming thread).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mediakit/Filter.h"
#include "mediakit/MediaType.h"
#include "mediakit/Pin.h"
#include "mediakit/Unknown.h"
#include "platform/Guid.h"
#include "platform/Hresult.h"

namespace tessaly {

// A registered filter as seen before it is created: display name, property bag, creation.
class IMoniker : public virtual Unknown {
  public:
    // "@device:sw:{category}\\{clsid}" or "@device:cm:{category}\\shortname".
    virtual HRESULT GetDisplayName(std::string* name) = 0;
    // Property bag values: "FriendlyName" and "CLSID" (text), "FilterData" (bytes as text is not
    // used: see readFilterData). E_FAIL when the value does not exist.
    virtual HRESULT ReadProperty(const std::string& name, std::string* value) = 0;
    // Creates the filter. VFW_E_CANNOT_LOAD_SOURCE_FILTER-style failures come from the factory.
    virtual HRESULT BindToObject(RefPtr<IBaseFilter>* filter) = 0;
};

class IGraphBuilder : public virtual IFilterGraph {
  public:
    // Connects an output pin to an input pin, directly or through registered filters inserted
    // by merit (each candidate offered to the builder callback); filters added by a failed
    // attempt are removed again.
    virtual HRESULT Connect(IPin* output, IPin* input) = 0;
    // Renders an output pin to a renderer through registered filters.
    virtual HRESULT Render(IPin* output) = 0;
    // Adds the source for `path` and renders its outputs.
    virtual HRESULT RenderFile(const std::string& path) = 0;
    // Adds the source filter for a file (by content), named `name`. VFW_E_NOT_FOUND and the
    // like when the file cannot be opened, VFW_E_UNKNOWN_FILE_TYPE when nothing reads it.
    virtual HRESULT AddSourceFilter(const std::string& path, const std::string& name,
                                    RefPtr<IBaseFilter>* filter) = 0;
};

class IMediaControl : public virtual Unknown {
  public:
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // Pauses, lets the renderers show their first sample, then stops.
    virtual HRESULT StopWhenReady() = 0;
    // The graph's state; VFW_S_STATE_INTERMEDIATE while a transition has not completed within
    // `timeoutMs` (kInfinite waits).
    virtual HRESULT GetState(uint32_t timeoutMs, FilterState* state) = 0;
};

class IMediaFilter : public virtual Unknown {
  public:
    // The clock the graph runs against; null: no clock, the filters run as fast as they can.
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(RefPtr<IReferenceClock>* clock) = 0;
};

class IMediaEventEx : public virtual Unknown {
  public:
    // The next event, waiting up to `timeoutMs` (0: do not wait). E_ABORT when none came.
    virtual HRESULT GetEvent(long* code, intptr_t* param1, intptr_t* param2,
                             uint32_t timeoutMs) = 0;
    // Nothing to free (parameters are plain numbers); kept for callers written that way.
    virtual HRESULT FreeEventParams(long code, intptr_t param1, intptr_t param2) = 0;
    // Called (on the notifying thread) whenever an event is queued; an empty function stops
    // notification. The callback must not call back into the graph; it should post a queued
    // call to the application's thread.
    virtual HRESULT SetNotifyCallback(std::function<void()> callback) = 0;
};

class IObjectWithSite : public virtual Unknown {
  public:
    virtual HRESULT SetSite(Unknown* site) = 0;
    virtual HRESULT GetSite(RefPtr<Unknown>* site) = 0;
};

// Offered every candidate filter of intelligent connection before it is created
// (SelectedFilter: S_OK accepts, a failure refuses) and after (CreatedFilter).
class IAMGraphBuilderCallback : public virtual Unknown {
  public:
    virtual HRESULT SelectedFilter(IMoniker* moniker) = 0;
    virtual HRESULT CreatedFilter(IBaseFilter* filter) = 0;
};

}  // namespace tessaly
