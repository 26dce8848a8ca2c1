/*
 * Lets a transform work on the input sample itself by bringing both pins onto one allocator. If
 * the output is already connected, the input pin hands the downstream allocator upstream in
 * GetAllocator and offers upstream's choice downstream in NotifyAllocator; if the output connects
 * later, DecideAllocator offers it the input's allocator. Receive then compares the two pins for
 * each sample: with one writable allocator it transforms the sample it was given, otherwise a
 * copy.
 */
#include "mediakit/TransInPlaceFilter.h"

#include <algorithm>

#include "mediakit/MediaSample.h"

namespace tessaly {

TransInPlaceInputPin::TransInPlaceInputPin(TransInPlaceFilter* filter, std::string name)
    : TransformInputPin(filter, std::move(name)), inPlace_(filter) {}

HRESULT TransInPlaceInputPin::GetAllocator(RefPtr<MemAllocator>* allocator) {
    if (!allocator)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    auto* output = static_cast<BaseOutputPin*>(inPlace_->GetPin(1));
    if (output->isConnected() && output->inputPin()) {
        RefPtr<MemAllocator> downstream;
        // A failure or an empty answer from downstream is not passed on; the pin falls back to its
        // own allocator.
        if (succeeded(output->inputPin()->GetAllocator(&downstream)) && downstream) {
            *allocator = downstream;
            return S_OK;
        }
    }
    return BaseInputPin::GetAllocator(allocator);
}

HRESULT TransInPlaceInputPin::NotifyAllocator(MemAllocator* allocator, bool readOnly) {
    if (!allocator)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    HRESULT hr = BaseInputPin::NotifyAllocator(allocator, readOnly);
    if (failed(hr))
        return hr;
    auto* output = static_cast<BaseOutputPin*>(inPlace_->GetPin(1));
    // An allocator the output already uses needs no offer, and a read-only one is not offered
    // because its samples must be copied before they are changed.
    if (!readOnly && output->isConnected() && output->inputPin() &&
        output->allocator() != allocator) {
        // Offer the upstream allocator downstream; if taken, both sides share it.
        AllocatorProperties props;
        if (succeeded(allocator->GetProperties(&props)) &&
            succeeded(output->inputPin()->NotifyAllocator(allocator, false))) {
            // The output pin must record the allocator downstream just took, since
            // UsingDifferentAllocators compares the pointers held by the two pins.
            output->useAllocator(allocator);
        }
    }
    // A refusal downstream is no error: the pins keep different allocators and Receive copies.
    return S_OK;
}

HRESULT TransInPlaceInputPin::CheckMediaType(const MediaType& type) {
    HRESULT hr = inPlace_->CheckInputType(type);
    // S_FALSE does not count as a failure in failed(), so it is turned into a real refusal here.
    if (hr != S_OK)
        return failed(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    // Downstream must accept the same type when it is connected.
    auto* output = inPlace_->GetPin(1);
    if (output->isConnected() && output->connected()->QueryAccept(type) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

TransInPlaceOutputPin::TransInPlaceOutputPin(TransInPlaceFilter* filter, std::string name)
    : TransformOutputPin(filter, std::move(name)) {}

HRESULT TransInPlaceOutputPin::CheckMediaType(const MediaType& type) {
    BasePin* input = transform_->GetPin(0);
    if (!input->isConnected())
        return E_UNEXPECTED;
    return transform_->CheckTransform(input->currentMediaType(), type);
}

HRESULT TransInPlaceOutputPin::GetMediaType(int position, MediaType* type) {
    BasePin* input = transform_->GetPin(0);
    if (!input->isConnected())
        return E_UNEXPECTED;
    return transform_->GetMediaType(position, type);
}

HRESULT TransInPlaceOutputPin::DecideAllocator(IMemInputPin* input,
                                               RefPtr<MemAllocator>* allocator) {
    auto* in = static_cast<BaseInputPin*>(transform_->GetPin(0));
    // A read-only input counts as having nothing to share, because the filter would write into its
    // samples.
    MemAllocator* upstream = in->isConnected() && !in->isReadOnly() ? in->allocator() : nullptr;
    if (upstream) {
        AllocatorProperties request;
        if (failed(input->GetAllocatorRequirements(&request)))
            request = {};
        // Sized before it is offered: if the allocator cannot meet the request, downstream never
        // hears of it and the ordinary choice below is made.
        if (succeeded(DecideBufferSize(upstream, &request)) &&
            succeeded(input->NotifyAllocator(upstream, false))) {
            *allocator = RefPtr<MemAllocator>(upstream);
            return S_OK;
        }
    }
    return TransformOutputPin::DecideAllocator(input, allocator);
}

TransInPlaceFilter::TransInPlaceFilter(const Guid& clsid, std::string inputName,
                                       std::string outputName)
    : TransformFilter(clsid, std::move(inputName), std::move(outputName)) {}

std::unique_ptr<TransformInputPin> TransInPlaceFilter::createInputPin(const std::string& name) {
    return std::make_unique<TransInPlaceInputPin>(this, name);
}

std::unique_ptr<TransformOutputPin> TransInPlaceFilter::createOutputPin(const std::string& name) {
    return std::make_unique<TransInPlaceOutputPin>(this, name);
}

HRESULT TransInPlaceFilter::CheckTransform(const MediaType&, const MediaType&) {
    return S_OK;
}

// Offers a single type, the input's, at position 0. Later positions answer with a success code, so
// a caller must test for S_OK before it reads `type`.
HRESULT TransInPlaceFilter::GetMediaType(int position, MediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    BasePin* input = GetPin(0);
    if (!input->isConnected())
        return E_UNEXPECTED;
    *type = input->currentMediaType();
    return S_OK;
}

HRESULT TransInPlaceFilter::DecideBufferSize(MemAllocator* allocator,
                                             AllocatorProperties* request) {
    AllocatorProperties in;
    auto* input = static_cast<BaseInputPin*>(GetPin(0));
    if (input->allocator())
        input->allocator()->GetProperties(&in);
    AllocatorProperties want = *request;
    // Takes the larger of the request and the input allocator's values, and at least 1 for count
    // and size. A request for 1 buffer of 4,096 bytes against an input with 3 of 1,024 becomes 3
    // of 4,096.
    want.cBuffers = std::max({want.cBuffers, in.cBuffers, 1});
    want.cbBuffer = std::max({want.cbBuffer, in.cbBuffer, 1});
    want.cbAlign = std::max(want.cbAlign, in.cbAlign);
    AllocatorProperties actual;
    HRESULT hr = allocator->SetProperties(want, &actual);
    if (failed(hr))
        return hr;
    // Success alone is not enough: the granted count and size must reach what was asked for, while
    // more is fine.
    if (actual.cBuffers < want.cBuffers || actual.cbBuffer < want.cbBuffer)
        return E_FAIL;
    return S_OK;
}

bool TransInPlaceFilter::UsingDifferentAllocators() {
    auto* input = static_cast<BaseInputPin*>(GetPin(0));
    auto* output = static_cast<BaseOutputPin*>(GetPin(1));
    // A read-only input gives true even on a shared allocator; the answer really means that a copy
    // is needed.
    return input->allocator() != output->allocator() || input->isReadOnly();
}

HRESULT TransInPlaceFilter::Receive(MediaSample* sample) {
    RefPtr<MediaSample> work;
    if (UsingDifferentAllocators()) {
        work = Copy(sample);
        // No buffer while stopping is the stop, not an error of the stream.
        if (!work) {
            // Copy returns null both when it gets no buffer and when the data does not fit. An
            // allocator that is still committed points to a real error; a decommitted or absent
            // one is taken as stopping.
            MemAllocator* out = output_->allocator();
            return out && out->isCommitted() ? E_UNEXPECTED : VFW_E_WRONG_STATE;
        }
    } else {
        work = RefPtr<MediaSample>(sample);
    }
    HRESULT hr = Transform(work.get());
    if (hr == S_OK)
        return output_->Deliver(work.get());
    // A dropped sample is answered with S_OK, since S_FALSE would tell upstream to stop sending.
    if (hr == S_FALSE)
        return S_OK;
    return hr;
}

}  // namespace tessaly
