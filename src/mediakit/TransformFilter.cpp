/*
 * Joins an input pin and an output pin into a filter that makes at most one output sample from
 * each input sample. Samples, segments and the end of the stream enter through the input pin under
 * the receive lock, pass through the filter and leave by the output pin; flushes take the pin's
 * lock_ instead, so they can overtake a sample still being worked on. The output can connect only
 * while the input is connected, because its types are judged against the input's. Stop and Pause
 * take lock_ before the receive lock, and other code that needs both must keep that order.
 */
#include "mediakit/TransformFilter.h"

#include <cstring>

#include "mediakit/EventCodes.h"
#include "mediakit/MediaSample.h"
#include "mediakit/PosPassThru.h"

namespace tessaly {

// ---------------------------------------------------------------------------------------------
// Input pin

TransformInputPin::TransformInputPin(TransformFilter* filter, std::string name)
    : BaseInputPin(filter, &filter->filterLock(), std::move(name), "In"), transform_(filter) {}

HRESULT TransformInputPin::CheckMediaType(const MediaType& type) {
    HRESULT hr = transform_->CheckInputType(type);
    if (hr != S_OK)
        return failed(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    // With the output already connected, the new input must still transform into its type.
    BasePin* output = transform_->GetPin(1);
    if (output && output->isConnected())
        return transform_->CheckTransform(type, output->currentMediaType());
    return S_OK;
}

HRESULT TransformInputPin::SetMediaType(const MediaType& type) {
    HRESULT hr = BaseInputPin::SetMediaType(type);
    if (failed(hr))
        return hr;
    // The filter hears only of types that the pin itself has accepted.
    return transform_->SetMediaType(PinDirection::Input, type);
}

HRESULT TransformInputPin::CheckConnect(IPin* peer) {
    HRESULT hr = transform_->CheckConnect(PinDirection::Input, peer);
    // Only a failure code refuses the peer; unlike in CheckMediaType, S_FALSE lets the connection
    // go on.
    if (failed(hr))
        return hr;
    return BaseInputPin::CheckConnect(peer);
}

HRESULT TransformInputPin::BreakConnect() {
    // The filter's answer is ignored: a disconnect goes ahead whatever it returns.
    transform_->BreakConnect(PinDirection::Input);
    return BaseInputPin::BreakConnect();
}

HRESULT TransformInputPin::CompleteConnect(IPin* peer) {
    HRESULT hr = transform_->CompleteConnect(PinDirection::Input, peer);
    if (failed(hr))
        return hr;
    return BaseInputPin::CompleteConnect(peer);
}

HRESULT TransformInputPin::Receive(MediaSample* sample) {
    // Held through Transform and the delivery downstream, so that Stop cannot reach StopStreaming
    // while a sample is in flight.
    std::lock_guard lock(transform_->receiveLock());
    HRESULT hr = BaseInputPin::Receive(sample);
    // Anything but S_OK, S_FALSE included, goes back upstream as it is, and the filter does not
    // see the sample.
    if (hr != S_OK)
        return hr;
    return transform_->Receive(sample);
}

HRESULT TransformInputPin::EndOfStream() {
    std::lock_guard lock(transform_->receiveLock());
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return transform_->EndOfStream();
}

HRESULT TransformInputPin::BeginFlush() {
    // The receive lock is deliberately not taken: a streaming thread may hold it while blocked in
    // a delivery downstream, and the flush is what releases that thread. Waiting for it here could
    // hang both.
    std::lock_guard lock(*lock_);
    if (!isConnected() || !transform_->GetPin(1)->isConnected())
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = BaseInputPin::BeginFlush();
    if (failed(hr))
        return hr;
    return transform_->BeginFlush();
}

HRESULT TransformInputPin::EndFlush() {
    std::lock_guard lock(*lock_);
    if (!isConnected() || !transform_->GetPin(1)->isConnected())
        return VFW_E_NOT_CONNECTED;
    // The reverse of BeginFlush: downstream leaves the flush first and this pin last, so the pin
    // does not reopen ahead of the filters it feeds.
    HRESULT hr = transform_->EndFlush();
    if (failed(hr))
        return hr;
    return BaseInputPin::EndFlush();
}

HRESULT TransformInputPin::NewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    // Keeps the segment in its place among the samples: one in flight finishes first, and the next
    // waits until downstream has the new segment.
    std::lock_guard lock(transform_->receiveLock());
    BasePin::NewSegment(start, stop, rate);
    return transform_->NewSegment(start, stop, rate);
}

// ---------------------------------------------------------------------------------------------
// Output pin

TransformOutputPin::TransformOutputPin(TransformFilter* filter, std::string name)
    : BaseOutputPin(filter, &filter->filterLock(), std::move(name), "Out"), transform_(filter) {}

TransformOutputPin::~TransformOutputPin() = default;

HRESULT TransformOutputPin::CheckMediaType(const MediaType& type) {
    BasePin* input = transform_->GetPin(0);
    // Without an input type there is nothing to judge an output type against, so the input has to
    // connect first.
    if (!input || !input->isConnected())
        return E_UNEXPECTED;
    return transform_->CheckTransform(input->currentMediaType(), type);
}

HRESULT TransformOutputPin::GetMediaType(int position, MediaType* type) {
    BasePin* input = transform_->GetPin(0);
    if (!input || !input->isConnected())
        return E_UNEXPECTED;
    return transform_->GetMediaType(position, type);
}

HRESULT TransformOutputPin::SetMediaType(const MediaType& type) {
    HRESULT hr = BaseOutputPin::SetMediaType(type);
    if (failed(hr))
        return hr;
    return transform_->SetMediaType(PinDirection::Output, type);
}

HRESULT TransformOutputPin::CheckConnect(IPin* peer) {
    BasePin* input = transform_->GetPin(0);
    if (!input || !input->isConnected())
        return E_UNEXPECTED;
    HRESULT hr = transform_->CheckConnect(PinDirection::Output, peer);
    if (failed(hr))
        return hr;
    return BaseOutputPin::CheckConnect(peer);
}

HRESULT TransformOutputPin::BreakConnect() {
    transform_->BreakConnect(PinDirection::Output);
    return BaseOutputPin::BreakConnect();
}

HRESULT TransformOutputPin::CompleteConnect(IPin* peer) {
    HRESULT hr = transform_->CompleteConnect(PinDirection::Output, peer);
    if (failed(hr))
        return hr;
    return BaseOutputPin::CompleteConnect(peer);
}

HRESULT TransformOutputPin::DecideBufferSize(MemAllocator* allocator,
                                             AllocatorProperties* request) {
    return transform_->DecideBufferSize(allocator, request);
}

Unknown* TransformOutputPin::getInterface(const std::type_info& iid) {
    // Both interfaces come from one PosPassThru, made at the first request and tied to the input
    // pin, so that position calls travel upstream. The mutex keeps two callers from making it
    // twice. The pin goes on owning it, so the returned pointer is good only while the pin lives.
    if (iid == typeid(IMediaSeeking) || iid == typeid(IMediaPosition)) {
        std::lock_guard lock(positionMutex_);
        if (!position_)
            position_ = std::make_unique<PosPassThru>(transform_, transform_->GetPin(0));
        return position_.get();
    }
    return BaseOutputPin::getInterface(iid);
}

// ---------------------------------------------------------------------------------------------
// Filter

TransformFilter::TransformFilter(const Guid& clsid, std::string inputName, std::string outputName)
    : BaseFilter(clsid), inputName_(std::move(inputName)), outputName_(std::move(outputName)) {}

TransformFilter::~TransformFilter() = default;

std::unique_ptr<TransformInputPin> TransformFilter::createInputPin(const std::string& name) {
    return std::make_unique<TransformInputPin>(this, name);
}

std::unique_ptr<TransformOutputPin> TransformFilter::createOutputPin(const std::string& name) {
    return std::make_unique<TransformOutputPin>(this, name);
}

void TransformFilter::createPins() {
    // The pins are made at first use because a virtual call in the constructor would not reach a
    // derived class's createInputPin or createOutputPin. Concurrent first callers wait for the one
    // creation. Neither function may call GetPin, which would enter the same call_once again.
    std::call_once(pinsCreated_, [this] {
        input_ = createInputPin(inputName_);
        output_ = createOutputPin(outputName_);
    });
}

BasePin* TransformFilter::GetPin(int index) {
    createPins();
    if (index == 0)
        return input_.get();
    if (index == 1)
        return output_.get();
    return nullptr;
}

HRESULT TransformFilter::FindPin(const std::string& id, RefPtr<IPin>* pin) {
    if (!pin)
        return E_POINTER;
    // The ids are the fixed ones the pin constructors pass to their base classes, not the names
    // given to the filter.
    if (id == "In") {
        *pin = RefPtr<IPin>(static_cast<IPin*>(GetPin(0)));
        return S_OK;
    }
    if (id == "Out") {
        *pin = RefPtr<IPin>(static_cast<IPin*>(GetPin(1)));
        return S_OK;
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT TransformFilter::Stop() {
    std::lock_guard lock(*lock_);
    createPins();
    if (state_ == FilterState::Stopped)
        return S_OK;
    if (!input_->isConnected() || !output_->isConnected()) {
        // Not streaming, but the connected pin was activated: let it go.
        eosDelivered_ = false;
        return BaseFilter::Stop();
    }
    // Decommit the input allocator first: an upstream thread waiting for a buffer wakes up and
    // leaves, so that the receive lock becomes free.
    input_->Inactive();
    // Waits for the sample in flight. Once the lock is held no Receive is running, so the output
    // pin and StopStreaming can let go of what a sample would use.
    std::lock_guard receive(receiveLock_);
    output_->Inactive();
    HRESULT hr = StopStreaming();
    // If StopStreaming fails, state_ stays as it was, so a later Stop runs the sequence again
    // instead of returning early. BaseFilter::Stop is not called on this path, hence the state is
    // set here.
    if (succeeded(hr)) {
        state_ = FilterState::Stopped;
        eosDelivered_ = false;
    }
    return hr;
}

HRESULT TransformFilter::Pause() {
    std::lock_guard lock(*lock_);
    createPins();
    if (state_ == FilterState::Paused)
        return S_OK;
    HRESULT hr = S_OK;
    if (!input_->isConnected()) {
        // Nothing will come in: tell downstream at once that nothing will come out.
        if (output_->isConnected() && !eosDelivered_) {
            // The flag keeps a later Pause, such as one coming back from running, from sending the
            // end twice; Stop and EndFlush clear it.
            output_->DeliverEndOfStream();
            eosDelivered_ = true;
        }
    } else if (!output_->isConnected()) {
        // A transform with nothing downstream streams nothing.
    } else if (state_ == FilterState::Stopped) {
        // Only a start from Stopped gets here; going from running to paused keeps the streaming
        // state already set up. A failure skips BaseFilter::Pause.
        std::lock_guard receive(receiveLock_);
        hr = StartStreaming();
    }
    if (succeeded(hr))
        hr = BaseFilter::Pause();
    return hr;
}

// Both pins call this and the three hooks below, told apart by the direction. The defaults agree
// to everything.
HRESULT TransformFilter::SetMediaType(PinDirection, const MediaType&) {
    return S_OK;
}
HRESULT TransformFilter::CheckConnect(PinDirection, IPin*) {
    return S_OK;
}
HRESULT TransformFilter::BreakConnect(PinDirection) {
    return S_OK;
}
HRESULT TransformFilter::CompleteConnect(PinDirection, IPin*) {
    return S_OK;
}

namespace {

// The times of `sample` as GetDeliveryBuffer takes them: both or none.
bool deliveryTimes(MediaSample* sample, ReferenceTime* start, ReferenceTime* stop) {
    // A sample with a start but no stop (VFW_S_NO_STOP_TIME) counts as untimed here; CopyMetadata
    // still carries its start over.
    return sample->GetTime(start, stop) == S_OK;
}

}  // namespace

void TransformFilter::CopyMetadata(MediaSample* in, MediaSample* out) {
    ReferenceTime start = 0, stop = 0;
    HRESULT timeHr = in->GetTime(&start, &stop);
    // Both times are set, or the start alone; with any other result the output sample's times are
    // left untouched.
    if (timeHr == S_OK)
        out->SetTime(&start, &stop);
    else if (timeHr == VFW_S_NO_STOP_TIME)
        out->SetTime(&start, nullptr);
    int64_t mediaStart = 0, mediaStop = 0;
    if (in->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        out->SetMediaTime(&mediaStart, &mediaStop);
    // These answer with an HRESULT, in which S_OK is 0: used directly as a bool, a yes would read
    // as false.
    out->SetSyncPoint(in->IsSyncPoint() == S_OK);
    out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    out->SetPreroll(in->IsPreroll() == S_OK);
}

HRESULT TransformFilter::InitializeOutputSample(MediaSample* in, RefPtr<MediaSample>* out) {
    ReferenceTime start = 0, stop = 0;
    bool timed = deliveryTimes(in, &start, &stop);
    HRESULT hr =
        output_->GetDeliveryBuffer(out, timed ? &start : nullptr, timed ? &stop : nullptr, 0);
    if (failed(hr))
        return hr;
    // Data length and media type are not carried over, because Transform makes new data; Copy,
    // which keeps the data, adds them.
    CopyMetadata(in, out->get());
    return S_OK;
}

RefPtr<MediaSample> TransformFilter::Copy(MediaSample* source) {
    RefPtr<MediaSample> dest;
    ReferenceTime start = 0, stop = 0;
    bool timed = deliveryTimes(source, &start, &stop);
    if (failed(output_->GetDeliveryBuffer(&dest, timed ? &start : nullptr, timed ? &stop : nullptr,
                                          0)))
        return {};
    int32_t length = source->GetActualDataLength();
    // Checked before anything is written: 5,000 bytes do not fit a 4,096-byte buffer, and the
    // caller gets the same empty pointer as when no buffer was to be had.
    if (length > dest->GetSize())
        return {};
    CopyMetadata(source, dest.get());
    dest->SetMediaType(source->GetMediaType());
    dest->SetStreamId(source->GetStreamId());
    if (length > 0)
        std::memcpy(dest->GetPointer(), source->GetPointer(), size_t(length));
    dest->SetActualDataLength(length);
    return dest;
}

HRESULT TransformFilter::Receive(MediaSample* sample) {
    RefPtr<MediaSample> out;
    HRESULT hr = InitializeOutputSample(sample, &out);
    if (failed(hr))
        return hr;
    hr = Transform(sample, out.get());
    if (hr == S_OK)
        return output_->Deliver(out.get());
    if (hr == S_FALSE)
        return S_OK;  // dropped by the transform
    return hr;
}

HRESULT TransformFilter::EndOfStream() {
    // Set whatever downstream answers, so that a Pause after the input is disconnected does not
    // send the end again.
    eosDelivered_ = true;
    return output_->DeliverEndOfStream();
}

HRESULT TransformFilter::BeginFlush() {
    // May run while another thread is inside Transform, so an override must not touch the state of
    // the transform without a lock of its own.
    return output_->DeliverBeginFlush();
}

HRESULT TransformFilter::EndFlush() {
    // New data may follow a flush, so an end delivered earlier no longer counts.
    eosDelivered_ = false;
    return output_->DeliverEndFlush();
}

HRESULT TransformFilter::NewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    return output_->DeliverNewSegment(start, stop, rate);
}

}  // namespace tessaly
