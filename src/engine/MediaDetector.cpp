/*
 * Builds a small graph of source and, where needed, splitter, and describes the output pins at its
 * end as numbered streams. open adds the source, looks for a byte-stream output and lets
 * connectSplitter try registered filters on it; the pins that result are kept in streams_.
 * streamMediaType and streamLength then answer from those pins, so they are of use only after a
 * successful open. Video types pass through ReportedType on the way out, which gives callers one
 * header layout to read.
 */
#include "engine/MediaDetector.h"

#include <cstdlib>

#include "mediakit/FilterGraph.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/Seeking.h"

namespace tessaly {

namespace {

// The order in which the filter lists its pins is kept and becomes the stream index callers use.
std::vector<RefPtr<IPin>> outputPins(IBaseFilter* filter) {
    std::vector<RefPtr<IPin>> out;
    for (RefPtr<IPin>& pin : filter->EnumPins())
        if (pin && pin->QueryDirection() == PinDirection::Output)
            out.push_back(std::move(pin));
    return out;
}

// The type a pin carries: its connection type, else the first type it offers.
HRESULT pinType(IPin* pin, MediaType* type) {
    // No output of the splitter is ever connected here, so for the streams it is normally the
    // first offered type that counts.
    if (succeeded(pin->ConnectionMediaType(type)))
        return S_OK;
    std::vector<MediaType> offered = pin->EnumMediaTypes();
    if (offered.empty())
        return VFW_E_NO_TYPES;
    *type = std::move(offered.front());
    return S_OK;
}

bool isByteStream(IPin* pin) {
    MediaType type;
    return succeeded(pinType(pin, &type)) && type.majorType == MEDIATYPE_Stream;
}

RefPtr<IPin> firstInputPin(IBaseFilter* filter) {
    for (RefPtr<IPin>& pin : filter->EnumPins())
        if (pin && pin->QueryDirection() == PinDirection::Input)
            return pin;
    return {};
}

}  // namespace

MediaDetector::MediaDetector(FilterRegistry* registry) : registry_(registry) {}

MediaDetector::~MediaDetector() {
    close();
}

void MediaDetector::close() {
    // Pins go first, then the filters, then the graph that holds them. open also calls this, so
    // one detector can open several files in turn.
    streams_.clear();
    splitter_.reset();
    source_.reset();
    graph_.reset();
}

HRESULT MediaDetector::open(const std::string& path) {
    close();
    RefPtr<FilterGraph> graph = FilterGraph::create(registry_);
    if (!graph)
        return E_OUTOFMEMORY;
    RefPtr<IBaseFilter> source;
    HRESULT hr = graph->AddSourceFilter(path, "File Source", &source);
    if (failed(hr))
        return hr;
    if (!source)
        return E_UNEXPECTED;
    // Both members are set before the splitter search because connectSplitter works on graph_; a
    // failure after this point must therefore go through close.
    graph_ = graph;
    source_ = source;

    std::vector<RefPtr<IPin>> sourceOutputs = outputPins(source.get());
    for (const RefPtr<IPin>& pin : sourceOutputs) {
        if (!isByteStream(pin.get()))
            continue;
        // The first byte-stream output decides: if no splitter takes it, open fails without trying
        // later pins, and close leaves no streams and no source filter behind.
        hr = connectSplitter(pin.get());
        if (failed(hr)) {
            close();
            return hr;
        }
        streams_ = outputPins(splitter_.get());
        return S_OK;
    }
    // The source delivers elementary streams itself.
    streams_ = std::move(sourceOutputs);
    return S_OK;
}

HRESULT MediaDetector::connectSplitter(IPin* sourceOutput) {
    FilterRegistry& registry = registry_ ? *registry_ : FilterRegistry::instance();
    // This code survives only if there is no candidate at all; otherwise the most recent
    // candidate's failure replaces it.
    HRESULT last = VFW_E_CANNOT_CONNECT;
    for (const MediaType& type : sourceOutput->EnumMediaTypes()) {
        for (const RefPtr<IMoniker>& candidate : registry.connectionCandidates(type)) {
            RefPtr<IBaseFilter> filter;
            HRESULT hr = candidate->BindToObject(&filter);
            if (failed(hr) || !filter) {
                last = failed(hr) ? hr : E_UNEXPECTED;
                continue;
            }
            std::string name;
            // The name is only a label in the graph, so a candidate without a readable one is
            // still tried.
            if (failed(candidate->ReadProperty("FriendlyName", &name)))
                name = "Splitter";
            hr = graph_->AddFilter(filter.get(), name);
            if (failed(hr)) {
                last = hr;
                continue;
            }
            RefPtr<IPin> input = firstInputPin(filter.get());
            // The offered type only selected the candidates. The connection itself is given no
            // type, which leaves the two pins to agree on one.
            hr =
                input ? graph_->ConnectDirect(sourceOutput, input.get(), nullptr) : VFW_E_NOT_FOUND;
            if (succeeded(hr)) {
                splitter_ = filter;
                return S_OK;
            }
            last = hr;
            // The rejected filter is taken out again, so that the next candidate meets a graph
            // with just the source in it.
            graph_->RemoveFilter(filter.get());
        }
    }
    return last;
}

HRESULT MediaDetector::streamMediaType(int index, MediaType* type) const {
    if (!type)
        return E_POINTER;
    if (index < 0 || index >= streamCount())
        return E_INVALIDARG;
    MediaType carried;
    // Read into a local first, so the caller's type is left untouched on failure.
    HRESULT hr = pinType(streams_[size_t(index)].get(), &carried);
    if (failed(hr))
        return hr;
    *type = ReportedType(carried);
    return S_OK;
}

HRESULT MediaDetector::streamLength(int index, double* seconds) const {
    if (!seconds)
        return E_POINTER;
    if (index < 0 || index >= streamCount())
        return E_INVALIDARG;
    RefPtr<IMediaSeeking> seeking = query<IMediaSeeking>(streams_[size_t(index)]);
    // A pin without a position interface of its own is answered for by its filter: the splitter,
    // or the source when there is no splitter.
    if (!seeking)
        seeking = query<IMediaSeeking>(splitter_ ? splitter_ : source_);
    if (!seeking)
        return E_NOTIMPL;
    int64_t duration = 0;
    HRESULT hr = seeking->GetDuration(&duration);
    if (failed(hr))
        return hr;
    *seconds = double(duration) / double(kUnitsPerSecond);
    return S_OK;
}

MediaType MediaDetector::ReportedType(const MediaType& type) {
    if (type.majorType != MEDIATYPE_Video)
        return type;
    if (type.formatType != FORMAT_VideoInfo2 && type.formatType != FORMAT_MPEGVideo &&
        type.formatType != FORMAT_MPEG2Video)
        return type;
    std::optional<VideoFacts> facts = readVideoFacts(type);
    // An unreadable block is handed on unconverted; ProbeInput takes no facts from a type that
    // still has an MPEG format.
    if (!facts)
        return type;
    VideoInfoHeader vih;
    vih.source = facts->source;
    vih.target = facts->target;
    vih.bitRate = facts->bitRate;
    vih.avgTimePerFrame = facts->avgTimePerFrame;
    vih.bmi = facts->bmi;
    // A stored 1920x1080 picture with rotation 90 is reported as 1080x1920, and both rectangles
    // become 0, 0, 1080, 1920. The height may be negative for top-down rows, hence the absolute
    // value where it becomes the width. A rotation of 180 leaves the size alone.
    if (facts->rotation == 90 || facts->rotation == 270) {
        // Shown turned a quarter: the picture's size as it is shown.
        vih.bmi.width = std::abs(facts->bmi.height);
        vih.bmi.height = facts->bmi.width;
        vih.source = vih.target = Rect{0, 0, vih.bmi.width, vih.bmi.height};
    }
    // Starting from a copy keeps the subtype and the other fields; just the format type and its
    // block are replaced.
    MediaType out = type;
    out.formatType = FORMAT_VideoInfo;
    out.format = vih.toBytes();
    return out;
}

}  // namespace tessaly
