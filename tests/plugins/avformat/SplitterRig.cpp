/*
 * Builds a playback chain by hand, without a graph to connect it: a file source, the splitter that
 * suits it and collecting sinks. The calls have an order: load, split, connectSinks, run,
 * waitForEnd, stop. split fills the pin list that the later steps walk, and a pin without a sink
 * is left out of them. Both filters join the event recorder as their graph.
 */
#include "SplitterRig.h"

#include <algorithm>

#include "avformat/FileSource.h"
#include "avformat/SplitterFilter.h"
#include "mediakit/MediaGuids.h"

namespace tessaly::test {

SplitterRig::SplitterRig() : events_(makeRef<EventRecorder>()) {}

// Streaming ends before the links are cut, and each link is cut at both ends. The filters leave
// the recorder last.
SplitterRig::~SplitterRig() {
    stop();
    for (auto& p : pins_) {
        if (!p.sink)
            continue;
        p.sink->pin()->Disconnect();
        p.pin->Disconnect();
    }
    if (splitter_) {
        for (auto& pin : splitter_->EnumPins()) {
            RefPtr<IPin> peer;
            if (pin->QueryDirection() == PinDirection::Input &&
                succeeded(pin->ConnectedTo(&peer))) {
                peer->Disconnect();
                pin->Disconnect();
            }
        }
        splitter_->JoinFilterGraph(nullptr, "");
    }
    if (source_)
        source_->JoinFilterGraph(nullptr, "");
}

HRESULT SplitterRig::load(const std::string& path) {
    HRESULT hr = FileSourceFilter::create(&source_);
    if (failed(hr))
        return hr;
    source_->JoinFilterGraph(events_.get(), "File Source");
    return query<IFileSourceFilter>(source_)->Load(path, nullptr);
}

Guid SplitterRig::containerSubtype() const {
    auto pins = source_->EnumPins();
    // A source without pins or types yields the null subtype.
    if (pins.empty())
        return {};
    auto types = pins[0]->EnumMediaTypes();
    return types.empty() ? Guid{} : types[0].subType;
}

HRESULT SplitterRig::split(const SplitterIdentity* identity) {
    if (!identity) {
        Guid subtype = containerSubtype();
        for (const auto& candidate : splitterIdentities()) {
            // Identities that list no input subtypes are passed over, and the first that accepts
            // wins. The generic one is only the fallback.
            if (!candidate.inputSubtypes.empty() && candidate.accepts(subtype)) {
                identity = &candidate;
                break;
            }
        }
        if (!identity)
            identity = findSplitterIdentity(CLSID_SplitterPackGeneric);
    }
    HRESULT hr = SplitterFilter::create(*identity, &splitter_);
    if (failed(hr))
        return hr;
    splitter_->JoinFilterGraph(events_.get(), identity->friendlyName);
    RefPtr<IPin> in;
    splitter_->FindPin("Input", &in);
    hr = source_->EnumPins()[0]->Connect(in.get(), nullptr);
    if (failed(hr))
        return hr;
    // Listed once, after the input is connected; pins that appeared later would not be in the
    // list.
    for (auto& pin : splitter_->EnumPins()) {
        if (pin->QueryDirection() != PinDirection::Output)
            continue;
        PinInfo info;
        pin->QueryPinInfo(&info);
        auto types = pin->EnumMediaTypes();
        pins_.push_back({info.name, types.empty() ? MediaType() : types[0], pin, nullptr});
    }
    return S_OK;
}

void SplitterRig::connectSinks(const std::vector<std::string>& names) {
    for (auto& p : pins_) {
        if (!names.empty() && std::find(names.begin(), names.end(), p.name) == names.end())
            continue;
        auto sink = makeRef<CollectingSink>();
        // A refused connection is no error here: the sink stays null.
        if (succeeded(p.pin->Connect(sink->pin(), nullptr)))
            p.sink = sink;
    }
}

HRESULT SplitterRig::run() {
    for (auto& p : pins_)
        if (p.sink)
            p.sink->Pause();
    // If this fails, the sinks stay paused until stop.
    HRESULT hr = splitter_->Pause();
    if (failed(hr))
        return hr;
    source_->Pause();
    for (auto& p : pins_)
        if (p.sink)
            p.sink->Run(0);
    splitter_->Run(0);
    source_->Run(0);
    return S_OK;
}

HRESULT SplitterRig::stop() {
    for (auto& p : pins_)
        if (p.sink)
            p.sink->Stop();
    HRESULT hr = splitter_ ? splitter_->Stop() : S_OK;
    if (source_)
        source_->Stop();
    return hr;
}

// The timeout counts for each sink in turn, so three sinks at 20 s may take up to 60 s.
bool SplitterRig::waitForEnd(std::chrono::milliseconds timeout) {
    for (auto& p : pins_)
        if (p.sink && !p.sink->waitForEndOfStream(timeout))
            return false;
    return true;
}

const RigPin* SplitterRig::pin(const std::string& name) const {
    for (const auto& p : pins_)
        if (p.name == name)
            return &p;
    return nullptr;
}

}  // namespace tessaly::test
