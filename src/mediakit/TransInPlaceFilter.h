// TransInPlaceFilter: a transform that changes samples in place. When the upstream and
// downstream pins can share one allocator, the input sample itself is transformed and delivered;
// otherwise (or when the input is read-only) each sample is first copied into an output buffer
// (Copy) and the copy is transformed and delivered.
//
// The input pin passes the downstream allocator upstream (GetAllocator) and offers the upstream
// allocator downstream (NotifyAllocator); derived pins may replace both to force copying.
// Threads and locks as TransformFilter.
#pragma once

#include "mediakit/TransformFilter.h"

namespace tessaly {

class TransInPlaceFilter;

class TransInPlaceInputPin : public TransformInputPin {
  public:
    TransInPlaceInputPin(TransInPlaceFilter* filter, std::string name);

    // The downstream pin's allocator when the output is connected, else our own.
    HRESULT GetAllocator(RefPtr<MemAllocator>* allocator) override;
    // Accepts the allocator and, when the output is connected and samples may be written,
    // offers it downstream so the filter can work in place.
    HRESULT NotifyAllocator(MemAllocator* allocator, bool readOnly) override;
    HRESULT CheckMediaType(const MediaType& type) override;

  protected:
    TransInPlaceFilter* inPlace_;
};

class TransInPlaceOutputPin : public TransformOutputPin {
  public:
    TransInPlaceOutputPin(TransInPlaceFilter* filter, std::string name);
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    // Offers the input's allocator downstream first (sized for both sides), so that a chain
    // connected from upstream to downstream still shares one allocator; else as an output pin.
    HRESULT DecideAllocator(IMemInputPin* input, RefPtr<MemAllocator>* allocator) override;
};

class TransInPlaceFilter : public TransformFilter {
  public:
    // In place: the sample is transformed and delivered as it is (or after a copy into an output
    // buffer when the two sides use different allocators).
    HRESULT Receive(MediaSample* sample) override;
    virtual HRESULT Transform(MediaSample* sample) = 0;
    // Not used by an in-place filter.
    HRESULT Transform(MediaSample*, MediaSample*) override { return E_UNEXPECTED; }

    // Defaults: the output type is the input type; every type transforms into itself; buffers
    // as the input allocator's.
    HRESULT CheckTransform(const MediaType& in, const MediaType& out) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override;

    // Whether the input and output pins use different allocators (samples must be copied).
    bool UsingDifferentAllocators();

  protected:
    TransInPlaceFilter(const Guid& clsid, std::string inputName = "Trans In-Place Input",
                       std::string outputName = "Trans In-Place Output");
    std::unique_ptr<TransformInputPin> createInputPin(const std::string& name) override;
    std::unique_ptr<TransformOutputPin> createOutputPin(const std::string& name) override;
};

}  // namespace tessaly
