// IntelligentConnector: the graph's intelligent connection. It connects an output pin to an
// input pin (connect) or to a renderer (render), inserting registered filters when the two do
// not connect directly:
//
// - Candidates are the registry's entries whose registered input types match one of the types
//   the output pin offers (all entries when it offers none), best merit first, each once.
// - Each candidate is offered to the builder callback (SelectedFilter: a failure vetoes it),
//   created, told to the callback (CreatedFilter: a failure drops it), added to the graph under
//   its friendly name and connected directly from the output pin to its first unconnected input
//   pin. Its output pins are enumerated only then (a splitter creates them when its input
//   connects) and each unconnected one is connected on, recursively, up to five filters deep.
// - connect ends when a chain reaches the input pin; render ends at a filter without output pins
//   or with a registered renderer pin, and succeeds when every output of an inserted filter
//   renders (VFW_S_PARTIAL_RENDER when only some do).
// - Whatever a failed candidate added to the graph, its own recursive attempts included, is
//   removed again before the next candidate is tried. A filter class is not inserted twice on
//   one path, so converters that take their own output types cannot loop.
//
// Threads: the graph's controlling thread, with the graph stopped.
#pragma once

#include <string>
#include <vector>

#include "mediakit/Filter.h"
#include "mediakit/GraphInterfaces.h"

namespace tessaly {

class FilterRegistry;

class IntelligentConnector {
  public:
    // `graph`, `registry` and `callback` (may be null) must outlive the connector.
    IntelligentConnector(IFilterGraph* graph, const FilterRegistry& registry,
                         IAMGraphBuilderCallback* callback);

    // S_OK when connected; VFW_E_ALREADY_CONNECTED, VFW_E_INVALID_DIRECTION, VFW_E_NOT_STOPPED
    // as the pins answer; VFW_E_CANNOT_CONNECT when no chain of filters was found.
    HRESULT connect(IPin* output, IPin* input);
    // S_OK or VFW_S_PARTIAL_RENDER when rendered; VFW_E_CANNOT_RENDER when nothing rendered it.
    HRESULT render(IPin* output);

    static constexpr int kMaxDepth = 5;

  private:
    struct Candidate;
    HRESULT connectFrom(IPin* output, IPin* input, int depth);
    HRESULT continueFrom(IBaseFilter* inserted, bool terminal, IPin* input, int depth);
    std::vector<Candidate> candidatesFor(IPin* output) const;
    void removeAddedSince(const std::vector<RefPtr<IBaseFilter>>& before);

    IFilterGraph* graph_;
    const FilterRegistry& registry_;
    IAMGraphBuilderCallback* callback_;
    std::vector<std::string> path_;  // display names of the candidates on the current path
};

}  // namespace tessaly
