/*
 * Searches depth first for a chain of registered filters that carries an output pin to a given
 * input pin or to a renderer. connectFrom tries the direct connection, then each candidate in
 * turn; continueFrom carries on from the inserted filter's free outputs by calling connectFrom one
 * level deeper. A null input is what marks a render throughout the recursion. path_ holds the
 * names on the branch being tried, and the graph itself holds the filters, so each failed branch
 * must undo both.
 */
#include "mediakit/IntelligentConnector.h"

#include <algorithm>

#include "mediakit/FilterRegistry.h"
#include "mediakit/GraphPins.h"

namespace tessaly {

// Keeps the entry read from the moniker, so merit, name and pins are known before any filter is
// created.
struct IntelligentConnector::Candidate {
    RefPtr<IMoniker> moniker;
    FilterEntry entry;
};

namespace {

// A filter that ends a render: no output pins, or a registered renderer input pin.
bool isTerminal(IBaseFilter* filter, const FilterEntry& entry) {
    // A registered renderer input ends the render even when the filter also has output pins; those
    // are then left unconnected.
    for (const RegPin& pin : entry.registration.pins)
        if (!pin.isOutput() && (pin.flags & REG_PINFLAG_B_RENDERER))
            return true;
    return pinsOf(filter, PinDirection::Output).empty();
}

}  // namespace

IntelligentConnector::IntelligentConnector(IFilterGraph* graph, const FilterRegistry& registry,
                                           IAMGraphBuilderCallback* callback)
    : graph_(graph), registry_(registry), callback_(callback) {}

HRESULT IntelligentConnector::connect(IPin* output, IPin* input) {
    if (!output || !input)
        return E_POINTER;
    if (output->QueryDirection() != PinDirection::Output ||
        input->QueryDirection() != PinDirection::Input)
        return VFW_E_INVALID_DIRECTION;
    if (isPinConnected(output) || isPinConnected(input))
        return VFW_E_ALREADY_CONNECTED;
    path_.clear();
    return connectFrom(output, input, 0);
}

HRESULT IntelligentConnector::render(IPin* output) {
    if (!output)
        return E_POINTER;
    if (output->QueryDirection() != PinDirection::Output)
        return VFW_E_INVALID_DIRECTION;
    if (isPinConnected(output))
        return VFW_E_ALREADY_CONNECTED;
    path_.clear();
    return connectFrom(output, nullptr, 0);
}

std::vector<IntelligentConnector::Candidate> IntelligentConnector::candidatesFor(
    IPin* output) const {
    std::vector<MediaType> types = output->EnumMediaTypes();
    if (types.empty())
        types.emplace_back();  // offers nothing yet: every candidate may try
    std::vector<Candidate> found;
    for (const MediaType& type : types) {
        for (RefPtr<IMoniker>& moniker : registry_.connectionCandidates(type)) {
            Candidate candidate{std::move(moniker), {}};
            if (failed(readFilterEntry(candidate.moniker.get(), &candidate.entry)))
                continue;
            // Several offered types can lead to the same filter, so it is kept only the first time
            // its display name appears.
            std::string name = candidate.entry.displayName();
            bool known = std::any_of(found.begin(), found.end(), [&](const Candidate& c) {
                return c.entry.displayName() == name;
            });
            if (!known)
                found.push_back(std::move(candidate));
        }
    }
    // The candidates were gathered type by type, so they need sorting again as one list. The
    // stable sort leaves equal merits in the order of the pin's types.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.entry.merit() > b.entry.merit();
    });
    return found;
}

void IntelligentConnector::removeAddedSince(const std::vector<RefPtr<IBaseFilter>>& before) {
    for (const RefPtr<IBaseFilter>& filter : graph_->EnumFilters()) {
        bool old = std::any_of(before.begin(), before.end(),
                               [&](const RefPtr<IBaseFilter>& f) { return f == filter; });
        if (!old)
            graph_->RemoveFilter(filter.get());
    }
}

HRESULT IntelligentConnector::connectFrom(IPin* output, IPin* input, int depth) {
    if (input) {
        HRESULT hr = graph_->ConnectDirect(output, input, nullptr);
        if (succeeded(hr))
            return S_OK;
        // Inserting filters cannot cure these two failures, so the search stops here instead of
        // creating every candidate.
        if (hr == VFW_E_NOT_STOPPED || hr == VFW_E_NOT_IN_GRAPH)
            return hr;
    }
    const HRESULT none = input ? VFW_E_CANNOT_CONNECT : VFW_E_CANNOT_RENDER;
    // Depths 0 to 4 may insert a filter. At depth 5 only the direct connection above is tried, so
    // a chain holds at most five inserted filters.
    if (depth >= kMaxDepth)
        return none;

    for (Candidate& candidate : candidatesFor(output)) {
        std::string name = candidate.entry.displayName();
        if (std::find(path_.begin(), path_.end(), name) != path_.end())
            continue;
        if (callback_ && failed(callback_->SelectedFilter(candidate.moniker.get())))
            continue;

        // The snapshot must come before AddFilter, or the candidate itself would count as old and
        // stay in the graph after a failure.
        std::vector<RefPtr<IBaseFilter>> before = graph_->EnumFilters();
        RefPtr<IBaseFilter> filter;
        if (failed(candidate.moniker->BindToObject(&filter)) || !filter)
            continue;
        if (callback_ && failed(callback_->CreatedFilter(filter.get())))
            continue;
        if (failed(graph_->AddFilter(filter.get(), candidate.entry.friendlyName)))
            continue;

        HRESULT hr = E_FAIL;
        RefPtr<IPin> filterInput = firstUnconnectedPin(filter.get(), PinDirection::Input);
        if (filterInput)
            hr = graph_->ConnectDirect(output, filterInput.get(), nullptr);
        if (succeeded(hr)) {
            path_.push_back(name);
            // isTerminal has to run after the connection: a filter that creates its outputs on
            // connecting would have none before it and look like a renderer.
            hr =
                continueFrom(filter.get(), isTerminal(filter.get(), candidate.entry), input, depth);
            path_.pop_back();
            // VFW_S_PARTIAL_RENDER counts as success too, so a partial render is kept and later
            // candidates are not tried for a fuller one.
            if (succeeded(hr))
                return hr;
        }
        removeAddedSince(before);
    }
    return none;
}

HRESULT IntelligentConnector::continueFrom(IBaseFilter* inserted, bool terminal, IPin* input,
                                           int depth) {
    std::vector<RefPtr<IPin>> outputs;
    for (RefPtr<IPin>& pin : pinsOf(inserted, PinDirection::Output))
        if (!isPinConnected(pin.get()))
            outputs.push_back(std::move(pin));

    if (input) {
        // One output reaching the input is enough; the filter's other outputs stay unconnected.
        for (const RefPtr<IPin>& pin : outputs)
            if (succeeded(connectFrom(pin.get(), input, depth + 1)))
                return S_OK;
        return VFW_E_CANNOT_CONNECT;
    }
    if (terminal)
        return S_OK;
    if (outputs.empty())
        return VFW_E_CANNOT_RENDER;
    size_t rendered = 0;
    bool partial = false;
    // One output failing does not stop the others, as each failed connectFrom has already removed
    // its own filters.
    for (const RefPtr<IPin>& pin : outputs) {
        HRESULT hr = connectFrom(pin.get(), nullptr, depth + 1);
        if (succeeded(hr)) {
            ++rendered;
            if (hr == VFW_S_PARTIAL_RENDER)
                partial = true;
        }
    }
    if (rendered == 0)
        return VFW_E_CANNOT_RENDER;
    // With three outputs, two rendered gives VFW_S_PARTIAL_RENDER. So does three rendered when one
    // of them was itself partial, which passes the result up to render.
    return rendered == outputs.size() && !partial ? S_OK : VFW_S_PARTIAL_RENDER;
}

}  // namespace tessaly
