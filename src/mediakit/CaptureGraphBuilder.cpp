/*
 * Builds file-writing graphs on top of an IGraphBuilder supplied through SetFiltergraph. Creating
 * a multiplexer and rendering answer E_UNEXPECTED until that is done, while the pin and interface
 * searches work only from the object passed in. Rendering collects candidate output pins, lets the
 * graph connect them in turn, and uses a snapshot to take back what a failed attempt added. The
 * search for pins downstream and the search for interfaces share one breadth-first walk over the
 * connections between filters.
 */
#include "mediakit/CaptureGraphBuilder.h"

#include <cxxabi.h>

#include <algorithm>
#include <deque>
#include <set>

#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/GraphPins.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

// Whether `object` really implements the interface `iid`. An object's getInterface() answers
// itself by default, whatever is asked, so the answer is checked with the same run-time type
// test a dynamic_cast makes.
bool implementsInterface(Unknown* object, const std::type_info& iid) {
    // Null when iid does not describe a class, as with typeid(int): __class_type_info is the base
    // of the class descriptors only. Such a request is answered with false.
    auto* target = dynamic_cast<const abi::__class_type_info*>(&iid);
    if (!object || !target)
        return false;
    auto* source = static_cast<const abi::__class_type_info*>(&typeid(Unknown));
    // The hint -1 says that nothing is known about where Unknown sits inside the target; the
    // interfaces inherit it virtually, so there is no fixed offset to give. The returned pointer
    // serves only as a yes or no.
    return abi::__dynamic_cast(object, source, target, -1) != nullptr;
}

// Asks the object first and then has implementsInterface confirm the answer, so an object that
// merely returned itself counts as a refusal. The result is a bare pointer; a caller that keeps it
// must take its own reference, as FindInterface does.
Unknown* interfaceOf(Unknown* object, const std::type_info& iid) {
    if (!object)
        return nullptr;
    Unknown* impl = object->getInterface(iid);
    return implementsInterface(impl, iid) ? impl : nullptr;
}

// The filters and connections of a graph, so that a failed attempt can be undone.
struct GraphSnapshot {
    // These references keep the filters alive, and with them the pins that `connected` holds as
    // bare pointers, so an address in that set cannot come to mean a different pin.
    std::vector<RefPtr<IBaseFilter>> filters;
    std::set<IPin*> connected;
};

GraphSnapshot takeSnapshot(IGraphBuilder* graph) {
    GraphSnapshot snapshot;
    snapshot.filters = graph->EnumFilters();
    for (const RefPtr<IBaseFilter>& filter : snapshot.filters)
        for (const RefPtr<IPin>& pin : filter->EnumPins())
            if (isPinConnected(pin.get()))
                snapshot.connected.insert(pin.get());
    return snapshot;
}

// Undoes additions only: a filter or connection that existed before and has since gone is not
// brought back. New filters go first, because RemoveFilter breaks their connections too; the
// second loop is then left with new links between filters that were already there.
void restoreSnapshot(IGraphBuilder* graph, const GraphSnapshot& snapshot) {
    for (const RefPtr<IBaseFilter>& filter : graph->EnumFilters()) {
        bool old = std::find(snapshot.filters.begin(), snapshot.filters.end(), filter) !=
                   snapshot.filters.end();
        if (!old)
            graph->RemoveFilter(filter.get());
    }
    for (const RefPtr<IBaseFilter>& filter : graph->EnumFilters())
        for (const RefPtr<IPin>& pin : filter->EnumPins())
            if (!snapshot.connected.count(pin.get()) && isPinConnected(pin.get()))
                disconnectBoth(pin.get());
}

// A null `type` accepts any media type. The order of pinsOf is kept, and it decides which pin
// RenderStream tries first.
std::vector<RefPtr<IPin>> unconnectedOutputs(IBaseFilter* filter, const Guid* type) {
    std::vector<RefPtr<IPin>> result;
    for (RefPtr<IPin>& pin : pinsOf(filter, PinDirection::Output)) {
        if (isPinConnected(pin.get()))
            continue;
        if (type && !pinHasMajorType(pin.get(), *type))
            continue;
        result.push_back(std::move(pin));
    }
    return result;
}

// Filters reachable from `start` in one direction, nearest first, without `start` itself.
std::vector<RefPtr<IBaseFilter>> reachable(IBaseFilter* start, PinDirection direction) {
    std::vector<RefPtr<IBaseFilter>> result;
    // Starting with `start` in the set keeps it out of the result even if connections lead back to
    // it. The set also lets a filter reached by two paths appear once: if A feeds B and C and both
    // feed D, the walk from A lists D a single time, after B and C.
    std::set<IBaseFilter*> seen{start};
    std::deque<RefPtr<IBaseFilter>> queue{RefPtr<IBaseFilter>(start)};
    while (!queue.empty()) {
        RefPtr<IBaseFilter> current = std::move(queue.front());
        queue.pop_front();
        auto next = direction == PinDirection::Output ? downstreamOf(current.get())
                                                      : upstreamOf(current.get());
        for (RefPtr<IBaseFilter>& filter : next) {
            if (!seen.insert(filter.get()).second)
                continue;
            result.push_back(filter);
            queue.push_back(std::move(filter));
        }
    }
    return result;
}

}  // namespace

RefPtr<CaptureGraphBuilder> CaptureGraphBuilder::create() {
    return RefPtr<CaptureGraphBuilder>::adopt(new CaptureGraphBuilder());
}

HRESULT CaptureGraphBuilder::SetFiltergraph(IGraphBuilder* graph) {
    if (!graph)
        return E_POINTER;
    graph_ = RefPtr<IGraphBuilder>(graph);
    return S_OK;
}

HRESULT CaptureGraphBuilder::GetFiltergraph(RefPtr<IGraphBuilder>* graph) {
    if (!graph)
        return E_POINTER;
    *graph = graph_;
    return graph_ ? S_OK : E_UNEXPECTED;
}

HRESULT CaptureGraphBuilder::SetOutputFileName(const Guid& type, const std::string& path,
                                               RefPtr<IBaseFilter>* multiplexer,
                                               RefPtr<Unknown>* sink) {
    // Cleared before the first check, so that after a failure the caller finds null and not an
    // earlier filter.
    if (multiplexer)
        *multiplexer = nullptr;
    if (sink)
        *sink = nullptr;
    if (!graph_)
        return E_UNEXPECTED;
    Guid clsid = type == MEDIASUBTYPE_Avi   ? CLSID_AviMux
                 : type == MEDIASUBTYPE_Asf ? CLSID_WMAsfWriter
                                            : type;
    // A FilterGraph can carry its own registry, and the multiplexer should come from the same one
    // its connections use. Any other IGraphBuilder falls back to the shared instance.
    auto* graph = dynamic_cast<FilterGraph*>(graph_.get());
    const FilterRegistry& registry = graph ? *graph->registry() : FilterRegistry::instance();
    RefPtr<IMoniker> moniker = registry.findClassId(clsid);
    if (!moniker)
        return VFW_E_NOT_FOUND;
    RefPtr<IBaseFilter> mux;
    HRESULT hr = moniker->BindToObject(&mux);
    if (failed(hr))
        return hr;
    RefPtr<IFileSinkFilter> fileSink = query<IFileSinkFilter>(mux);
    if (!fileSink)
        return E_NOINTERFACE;
    // Naming the file before the filter joins means that a refused path leaves the graph
    // unchanged.
    hr = fileSink->SetFileName(path, nullptr);
    if (failed(hr))
        return hr;
    std::string name;
    // A missing friendly name is no error: AddFilter makes up a name when it gets an empty one.
    if (failed(moniker->ReadProperty("FriendlyName", &name)))
        name.clear();
    hr = graph_->AddFilter(mux.get(), name);
    if (failed(hr))
        return hr;
    if (multiplexer)
        *multiplexer = mux;
    if (sink)
        *sink = RefPtr<Unknown>(static_cast<Unknown*>(fileSink.get()));
    return S_OK;
}

HRESULT CaptureGraphBuilder::FindPin(Unknown* source, PinDirection direction, const Guid*,
                                     const Guid* type, bool unconnected, int index,
                                     RefPtr<IPin>* pin) {
    if (!source || !pin)
        return E_POINTER;
    *pin = nullptr;
    RefPtr<IBaseFilter> filter = query<IBaseFilter>(source);
    if (!filter) {
        // A pin stands for its whole filter here, so the search also covers the pins beside it.
        RefPtr<IPin> asPin = query<IPin>(source);
        if (!asPin)
            return E_NOINTERFACE;
        filter = RefPtr<IBaseFilter>(filterOf(asPin.get()));
    }
    int found = 0;
    for (RefPtr<IPin>& candidate : pinsOf(filter.get(), direction)) {
        if (unconnected && isPinConnected(candidate.get()))
            continue;
        if (type && !pinHasMajorType(candidate.get(), *type))
            continue;
        // Only pins that passed the tests above are counted. With output pins video, audio, audio
        // and an audio `type`, index 1 is the third pin. A negative index matches nothing and ends
        // in E_FAIL.
        if (found++ == index) {
            *pin = std::move(candidate);
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CaptureGraphBuilder::RenderStream(const Guid*, const Guid* type, Unknown* source,
                                          IBaseFilter* intermediate, IBaseFilter* sink) {
    if (!graph_)
        return E_UNEXPECTED;
    if (!source)
        return E_POINTER;

    std::vector<RefPtr<IPin>> candidates;
    if (RefPtr<IPin> pin = query<IPin>(source)) {
        if (pin->QueryDirection() != PinDirection::Output)
            return VFW_E_INVALID_DIRECTION;
        if (isPinConnected(pin.get()))
            return VFW_E_ALREADY_CONNECTED;
        // A pin given directly is taken as it is; `type` is not compared with it.
        candidates.push_back(pin);
    } else if (RefPtr<IBaseFilter> filter = query<IBaseFilter>(source)) {
        candidates = unconnectedOutputs(filter.get(), type);
        if (candidates.empty()) {
            for (const RefPtr<IBaseFilter>& next : reachable(filter.get(), PinDirection::Output))
                for (RefPtr<IPin>& pin : unconnectedOutputs(next.get(), type))
                    candidates.push_back(std::move(pin));
        }
    } else {
        return E_NOINTERFACE;
    }

    // An output pin to some unconnected input pin of `filter`, inserting filters as needed.
    auto connectTo = [this](IPin* output, IBaseFilter* filter) {
        // Remains the answer when the filter has no free input; otherwise the code of the last
        // refused input is returned.
        HRESULT hr = VFW_E_NOT_FOUND;
        for (const RefPtr<IPin>& input : pinsOf(filter, PinDirection::Input)) {
            if (isPinConnected(input.get()))
                continue;
            hr = graph_->Connect(output, input.get());
            if (succeeded(hr))
                return hr;
        }
        return hr;
    };

    HRESULT last = E_FAIL;
    for (const RefPtr<IPin>& pin : candidates) {
        // An attempt may insert filters before it fails, so the state to go back to is recorded
        // anew for each candidate.
        GraphSnapshot before = takeSnapshot(graph_.get());
        HRESULT hr;
        if (intermediate) {
            hr = connectTo(pin.get(), intermediate);
            if (succeeded(hr)) {
                // Listed only after the input is connected, because a filter's pins can come and
                // go with its connections.
                std::vector<RefPtr<IPin>> outputs = unconnectedOutputs(intermediate, nullptr);
                if (!outputs.empty())
                    hr = sink ? VFW_E_NOT_FOUND : VFW_E_CANNOT_RENDER;
                for (const RefPtr<IPin>& output : outputs) {
                    // One output is enough: the loop ends at the first that succeeds, and the
                    // intermediate's remaining outputs stay unconnected.
                    hr = sink ? connectTo(output.get(), sink) : graph_->Render(output.get());
                    if (succeeded(hr))
                        break;
                }
            }
        } else if (sink) {
            hr = connectTo(pin.get(), sink);
        } else {
            hr = graph_->Render(pin.get());
        }
        if (succeeded(hr))
            return hr;
        last = hr;
        restoreSnapshot(graph_.get(), before);
    }
    return last;
}

HRESULT CaptureGraphBuilder::FindInterface(const Guid* category, const Guid*, IBaseFilter* filter,
                                           const std::type_info& iid, RefPtr<Unknown>* result) {
    if (!filter || !result)
        return E_POINTER;
    *result = nullptr;
    // Fills *result as a side effect, so a true from this or from `search` means the reference is
    // already stored.
    auto found = [&](Unknown* object) {
        Unknown* impl = interfaceOf(object, iid);
        if (impl)
            *result = RefPtr<Unknown>(impl);
        return impl != nullptr;
    };
    auto search = [&](PinDirection direction) {
        for (const RefPtr<IBaseFilter>& next : reachable(filter, direction))
            if (found(next.get()))
                return true;
        return false;
    };
    if (category && *category == LOOK_DOWNSTREAM_ONLY)
        return search(PinDirection::Output) ? S_OK : E_NOINTERFACE;
    if (category && *category == LOOK_UPSTREAM_ONLY)
        return search(PinDirection::Input) ? S_OK : E_NOINTERFACE;
    if (found(filter))
        return S_OK;
    for (const RefPtr<IPin>& pin : filter->EnumPins())
        if (found(pin.get()))
            return S_OK;
    // The short circuit matters: once something downstream has answered, the upstream walk must
    // not run and replace *result.
    if (search(PinDirection::Output) || search(PinDirection::Input))
        return S_OK;
    return E_NOINTERFACE;
}

}  // namespace tessaly
