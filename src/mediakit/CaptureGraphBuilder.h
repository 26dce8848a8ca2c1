// CaptureGraphBuilder: builds graphs that end in a file: creates the multiplexer for an output
// file, finds pins and interfaces, and renders streams from a source through an optional
// intermediate filter to a sink, inserting splitters and decoders as needed.
//
// - SetOutputFileName(type, path): type MEDIASUBTYPE_Avi creates the "AVI Mux", MEDIASUBTYPE_Asf
//   the "WM ASF Writer"; any other GUID is taken as the class id of the multiplexer to create.
//   The multiplexer writes the file itself (IFileSinkFilter::SetFileName); it is added to the
//   graph under its friendly name and returned.
// - FindPin(source, direction, category, type, unconnected, index): the index-th pin of the
//   filter (or of the pin's own filter) with that direction, whose media types (connection type
//   when connected, else the types it offers) have `type` as major type when given, and that is
//   unconnected when asked. E_FAIL when there is no such pin. Pin categories are not used.
// - RenderStream(category, type, source, intermediate, sink): source is a filter or an output pin.
//   With a filter, its unconnected output pins of `type` are tried in order; when it has none,
//   the unconnected outputs (of `type`) of the filters downstream of it are tried, nearest
//   first (so after a plain file source the splitter's outputs count). Each candidate is
//   connected (intelligently) to the intermediate and the intermediate's output to the sink, or
//   directly to the sink; a null sink renders to the default renderer. The first candidate that
//   connects wins; everything a failed candidate added (filters and connections) is undone. E_FAIL
//   when there is no candidate pin, else the code of the last attempt.
// - FindInterface(category, type, filter, iid): with category LOOK_DOWNSTREAM_ONLY, the first
//   filter downstream of `filter` (breadth first, not `filter` itself) that has the interface;
//   LOOK_UPSTREAM_ONLY likewise upstream; any other category (or none): the filter itself, its
//   pins, then downstream, then upstream. E_NOINTERFACE when nothing has it.
//
// Threads: called on the thread that builds the graph, with the graph stopped.
#pragma once

#include <string>
#include <typeinfo>

#include "mediakit/FilterGraph.h"
#include "mediakit/GraphInterfaces.h"

namespace tessaly {

inline constexpr Guid LOOK_UPSTREAM_ONLY = "{AC798BE0-98E3-11D1-B3F1-00AA003761C5}"_guid;
inline constexpr Guid LOOK_DOWNSTREAM_ONLY = "{AC798BE1-98E3-11D1-B3F1-00AA003761C5}"_guid;

class CaptureGraphBuilder : public virtual Unknown {
  public:
    static RefPtr<CaptureGraphBuilder> create();

    HRESULT SetFiltergraph(IGraphBuilder* graph);
    HRESULT GetFiltergraph(RefPtr<IGraphBuilder>* graph);

    // `sink` (may be null) receives the multiplexer's IFileSinkFilter. Fails with the
    // creation code, VFW_E_NOT_FOUND when nothing is registered for `type`, E_UNEXPECTED
    // without a graph.
    HRESULT SetOutputFileName(const Guid& type, const std::string& path,
                              RefPtr<IBaseFilter>* multiplexer, RefPtr<Unknown>* sink);

    HRESULT FindPin(Unknown* source, PinDirection direction, const Guid* category, const Guid* type,
                    bool unconnected, int index, RefPtr<IPin>* pin);

    HRESULT RenderStream(const Guid* category, const Guid* type, Unknown* source,
                         IBaseFilter* intermediate, IBaseFilter* sink);

    // `result` receives the object that answers `iid` (query it for the interface).
    HRESULT FindInterface(const Guid* category, const Guid* type, IBaseFilter* filter,
                          const std::type_info& iid, RefPtr<Unknown>* result);
    // The same, typed: `result` receives the interface itself.
    template <class I>
    HRESULT FindInterface(const Guid* category, const Guid* type, IBaseFilter* filter,
                          RefPtr<I>* result) {
        if (!result)
            return E_POINTER;
        RefPtr<Unknown> found;
        HRESULT hr = FindInterface(category, type, filter, typeid(I), &found);
        *result = query<I>(found);
        return succeeded(hr) && !*result ? E_NOINTERFACE : hr;
    }

  protected:
    CaptureGraphBuilder() = default;
    ~CaptureGraphBuilder() override = default;

  private:
    RefPtr<IGraphBuilder> graph_;
};

}  // namespace tessaly
