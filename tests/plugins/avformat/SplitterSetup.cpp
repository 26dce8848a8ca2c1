/*
 * Builds the source and splitter part of a test graph in steps that also work singly: load a file,
 * read the container subtype from the source's first pin, pick a splitter identity by it, then
 * connect both inside a harness. A failed load or creation returns at once, so later steps run
 * only on what earlier ones made.
 */
#include "SplitterSetup.h"

#include "avformat/FileSource.h"
#include "avformat/SplitterFilter.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/MediaGuids.h"

namespace tessaly::test {

HRESULT loadFile(const std::string& path, RefPtr<IBaseFilter>* source) {
    HRESULT hr = FileSourceFilter::create(source);
    if (failed(hr))
        return hr;
    return query<IFileSourceFilter>(*source)->Load(path, nullptr);
}

Guid containerSubtype(IBaseFilter* source) {
    auto pins = source->EnumPins();
    if (pins.empty())
        return {};
    auto types = pins[0]->EnumMediaTypes();
    return types.empty() ? Guid{} : types[0].subType;
}

HRESULT createSplitter(IBaseFilter* source, RefPtr<IBaseFilter>* splitter,
                       const SplitterIdentity* identity) {
    if (!identity) {
        Guid subtype = containerSubtype(source);
        for (const auto& candidate : splitterIdentities()) {
            // The first match in list order wins. An identity without input subtypes is skipped
            // here, so it can be had only by passing it in or through the fallback.
            if (!candidate.inputSubtypes.empty() && candidate.accepts(subtype)) {
                identity = &candidate;
                break;
            }
        }
        // The generic identity has to be registered, since the create call dereferences this
        // pointer.
        if (!identity)
            identity = findSplitterIdentity(CLSID_SplitterPackGeneric);
    }
    return SplitterFilter::create(*identity, splitter);
}

HRESULT splitFile(IBaseFilter* source, std::unique_ptr<FilterHarness>* harness,
                  const SplitterIdentity* identity) {
    RefPtr<IBaseFilter> splitter;
    HRESULT hr = createSplitter(source, &splitter, identity);
    if (failed(hr))
        return hr;
    *harness = std::make_unique<FilterHarness>(splitter.get(), FilterHarness::Mode::Recording);
    (*harness)->addUpstreamFilter(source, "File Source");
    (*harness)->sink().setKeepData(false);
    return (*harness)->connectInputFrom(source->EnumPins()[0].get(), "Input");
}

HRESULT openSplitter(const std::string& path, std::unique_ptr<FilterHarness>* harness) {
    RefPtr<IBaseFilter> source;
    HRESULT hr = loadFile(path, &source);
    if (failed(hr))
        return hr;
    return splitFile(source.get(), harness);
}

}  // namespace tessaly::test
