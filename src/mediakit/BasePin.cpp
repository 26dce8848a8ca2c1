/*
 * Connects pins, agrees on media type and allocator, and carries samples from output to input
 * pins. Connect() tries types until AttemptConnection() succeeds; that calls the peer's
 * ReceiveConnection() and then its own CompleteConnect(), where an output pin settles the
 * allocator. While streaming, Deliver() hands samples to the peer's Receive(), and the other
 * Deliver calls pass stream control to the peer pin. Connecting and disconnecting need a stopped
 * filter and hold the pin's lock, whereas the streaming checks rely on atomic flags.
 */
#include "mediakit/BasePin.h"

#include "mediakit/BaseFilter.h"
#include "mediakit/EventCodes.h"
#include "mediakit/MediaSample.h"

namespace tessaly {

namespace {

bool isFullySpecified(const MediaType& type) {
    return !type.majorType.isNull() && !type.subType.isNull() && !type.formatType.isNull();
}

// A refusal that only says "not this type" (the next type may still do).
bool isTypeRefusal(HRESULT hr) {
    // These codes let the search go on without being remembered. Generic codes such as E_FAIL
    // count as well, so a pin that returns them for another reason has that reason replaced by "no
    // acceptable types".
    return hr == S_FALSE || hr == E_FAIL || hr == VFW_E_TYPE_NOT_ACCEPTED ||
           hr == VFW_E_NO_ACCEPTABLE_TYPES || hr == VFW_E_INVALIDMEDIATYPE ||
           hr == VFW_E_INVALIDSUBTYPE || hr == E_INVALIDARG;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// BasePin

BasePin::BasePin(BaseFilter* filter, std::recursive_mutex* lock, PinDirection direction,
                 std::string name, std::string id)
    : OwnedUnknown(filter),
      filter_(filter),
      lock_(lock),
      direction_(direction),
      name_(std::move(name)),
      id_(std::move(id)) {}

BasePin::~BasePin() = default;

bool BasePin::isStopped() const {
    return filter_->state() == FilterState::Stopped;
}

HRESULT BasePin::Connect(IPin* receivePin, const MediaType* type) {
    if (!receivePin)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    if (connected_)
        return VFW_E_ALREADY_CONNECTED;
    if (!isStopped())
        return VFW_E_NOT_STOPPED;
    return AgreeMediaType(receivePin, type);
}

HRESULT BasePin::AgreeMediaType(IPin* receivePin, const MediaType* type) {
    // A complete type leaves nothing to negotiate, so it gets one attempt and its exact error is
    // returned. A partial type instead filters the candidates below.
    if (type && isFullySpecified(*type))
        return AttemptConnection(receivePin, *type);

    // The proposing (this) pin's types first, then the receiving pin's.
    HRESULT specific = S_OK;
    bool triedAny = false;
    for (int round = 0; round < 2; ++round) {
        // The receiving pin is asked for its types only after all of this pin's own have failed.
        std::vector<MediaType> types = round == 0 ? EnumMediaTypes() : receivePin->EnumMediaTypes();
        for (const MediaType& candidate : types) {
            if (type && !candidate.matchesPartial(*type))
                continue;
            triedAny = true;
            HRESULT hr = AttemptConnection(receivePin, candidate);
            if (succeeded(hr))
                return S_OK;
            // Remembers the first failure that says more than "not this type", yet keeps trying.
            // If the candidates fail with VFW_E_TYPE_NOT_ACCEPTED and then E_NOINTERFACE, the
            // caller gets E_NOINTERFACE.
            if (!isTypeRefusal(hr) && succeeded(specific))
                specific = hr;
        }
    }
    if (failed(specific))
        return specific;
    (void)triedAny;
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

// Makes one attempt with one type and leaves the pin unconnected if any step fails, so the next
// candidate starts afresh. BreakConnect() also runs when CheckConnect() refuses, so redefinitions
// must cope with having nothing to release.
HRESULT BasePin::AttemptConnection(IPin* receivePin, const MediaType& type) {
    HRESULT hr = CheckConnect(receivePin);
    if (failed(hr)) {
        BreakConnect();
        return hr;
    }
    // Set before the type check so that the steps from here on can already look at the peer.
    setPeer(receivePin);
    hr = CheckMediaType(type);
    if (hr == S_OK) {
        hr = SetMediaType(type);
        if (succeeded(hr)) {
            // The peer finishes its whole side inside this call, before this pin completes its
            // own. That is why a later failure here has to disconnect the peer explicitly.
            hr = receivePin->ReceiveConnection(this, type);
            if (succeeded(hr)) {
                hr = CompleteConnect(receivePin);
                if (succeeded(hr))
                    return S_OK;
                receivePin->Disconnect();
            }
        }
    } else if (succeeded(hr)) {
        // Only S_OK accepts a type. S_FALSE is a success code, so without this conversion a
        // refused type would be returned as a successful connection.
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    setPeer(nullptr);
    mt_ = MediaType();
    BreakConnect();
    return hr;
}

// The peer's half of AttemptConnection(): the same checks and the same undoing, but it does not
// call back into the connector's ReceiveConnection().
HRESULT BasePin::ReceiveConnection(IPin* connector, const MediaType& type) {
    if (!connector)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    if (connected_)
        return VFW_E_ALREADY_CONNECTED;
    if (!isStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (failed(hr)) {
        BreakConnect();
        return hr;
    }
    setPeer(connector);
    hr = CheckMediaType(type);
    if (hr == S_OK) {
        hr = SetMediaType(type);
        if (succeeded(hr)) {
            hr = CompleteConnect(connector);
            if (succeeded(hr))
                return S_OK;
        }
    } else if (succeeded(hr)) {
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    setPeer(nullptr);
    mt_ = MediaType();
    BreakConnect();
    return hr;
}

// Undoes this side only; the peer keeps its connection until its own Disconnect() is called. An
// unconnected pin returns S_FALSE, which still counts as success.
HRESULT BasePin::Disconnect() {
    std::lock_guard lock(*lock_);
    if (!isStopped())
        return VFW_E_NOT_STOPPED;
    if (!connected_)
        return S_FALSE;
    DisconnectLocked();
    return S_OK;
}

void BasePin::DisconnectLocked() {
    // Runs first, while the peer and media type are still set, so that redefinitions can use them
    // during cleanup.
    BreakConnect();
    setPeer(nullptr);
    mt_ = MediaType();
}

void BasePin::setPeer(IPin* peer) {
    RefPtr<IPin> old;
    {
        std::lock_guard lock(peerMutex_);
        // The old reference is moved out rather than overwritten, because releasing it under the
        // mutex could run the peer's destruction while the mutex is held.
        old = std::exchange(connected_, RefPtr<IPin>(peer));
    }
    // `old` lets go of the peer's filter here, outside the lock.
}

HRESULT BasePin::ConnectedTo(RefPtr<IPin>* pin) {
    if (!pin)
        return E_POINTER;
    // Takes only the small peer mutex, so the peer can be asked for while another thread holds the
    // pin's lock for a state change.
    std::lock_guard lock(peerMutex_);
    *pin = connected_;
    return connected_ ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT BasePin::ConnectionMediaType(MediaType* type) {
    if (!type)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    if (!connected_) {
        *type = MediaType();
        return VFW_E_NOT_CONNECTED;
    }
    *type = mt_;
    return S_OK;
}

HRESULT BasePin::QueryPinInfo(PinInfo* info) {
    if (!info)
        return E_POINTER;
    info->filter = filter_;
    info->direction = direction_;
    info->name = name_;
    return S_OK;
}

HRESULT BasePin::QueryAccept(const MediaType& type) {
    HRESULT hr = CheckMediaType(type);
    // Folds every answer other than S_OK, failures included, into S_FALSE.
    return hr == S_OK ? S_OK : S_FALSE;
}

std::vector<MediaType> BasePin::EnumMediaTypes() {
    std::vector<MediaType> types;
    // The list ends at the first position that does not return S_OK, so GetMediaType() must number
    // its types from 0 without gaps. The limit of 1024 ends the loop for a pin that answers every
    // position.
    for (int i = 0; i < 1024; ++i) {
        MediaType mt;
        if (GetMediaType(i, &mt) != S_OK)
            break;
        types.push_back(std::move(mt));
    }
    return types;
}

HRESULT BasePin::NewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    return S_OK;
}

HRESULT BasePin::GetMediaType(int position, MediaType*) {
    // VFW_S_NO_MORE_ITEMS is a success code, which is why callers compare with S_OK instead of
    // using succeeded().
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT BasePin::SetMediaType(const MediaType& type) {
    mt_ = type;
    return S_OK;
}

HRESULT BasePin::CheckConnect(IPin* peer) {
    if (peer->QueryDirection() == direction_)
        return VFW_E_INVALID_DIRECTION;
    return S_OK;
}

HRESULT BasePin::CompleteConnect(IPin*) {
    return S_OK;
}
HRESULT BasePin::BreakConnect() {
    return S_OK;
}
HRESULT BasePin::Active() {
    return S_OK;
}
HRESULT BasePin::Inactive() {
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// BaseOutputPin

BaseOutputPin::BaseOutputPin(BaseFilter* filter, std::recursive_mutex* lock, std::string name,
                             std::string id)
    : BasePin(filter, lock, PinDirection::Output, std::move(name), std::move(id)) {}

HRESULT BaseOutputPin::CompleteConnect(IPin* peer) {
    // Samples travel through this interface, so a peer without it cannot be connected even if the
    // media type suits it.
    input_ = query<IMemInputPin>(peer);
    if (!input_)
        return E_NOINTERFACE;
    RefPtr<MemAllocator> allocator;
    HRESULT hr = DecideAllocator(input_.get(), &allocator);
    if (failed(hr)) {
        input_ = nullptr;
        return hr;
    }
    allocator_ = allocator;
    return S_OK;
}

HRESULT BaseOutputPin::BreakConnect() {
    // The input pin may hold a reference to the same allocator, so dropping ours does not
    // necessarily end its life; it is decommitted explicitly first.
    if (allocator_)
        allocator_->Decommit();
    allocator_ = nullptr;
    input_ = nullptr;
    return S_OK;
}

// Tries the input pin's allocator first and falls back to one of our own if any step with it
// fails. An allocator is chosen only after DecideBufferSize() and NotifyAllocator() have both
// succeeded; a failure with the second one is final.
HRESULT BaseOutputPin::DecideAllocator(IMemInputPin* input, RefPtr<MemAllocator>* allocator) {
    AllocatorProperties requirements;
    if (failed(input->GetAllocatorRequirements(&requirements)))
        requirements = {};

    RefPtr<MemAllocator> candidate;
    HRESULT hr = input->GetAllocator(&candidate);
    if (succeeded(hr) && candidate) {
        AllocatorProperties props = requirements;
        hr = DecideBufferSize(candidate.get(), &props);
        if (succeeded(hr)) {
            hr = input->NotifyAllocator(candidate.get(), false);
            if (succeeded(hr)) {
                *allocator = candidate;
                return S_OK;
            }
        }
    }
    candidate = nullptr;
    hr = InitAllocator(&candidate);
    if (failed(hr))
        return hr;
    // Starts again from the input pin's request, since the first DecideBufferSize() call may have
    // changed its copy.
    AllocatorProperties props = requirements;
    hr = DecideBufferSize(candidate.get(), &props);
    if (failed(hr))
        return hr;
    hr = input->NotifyAllocator(candidate.get(), false);
    if (failed(hr))
        return hr;
    *allocator = candidate;
    return S_OK;
}

HRESULT BaseOutputPin::InitAllocator(RefPtr<MemAllocator>* allocator) {
    *allocator = makeRef<MemAllocator>();
    return S_OK;
}

// Called by the filter's Pause() on leaving Stopped, for connected pins. CompleteConnect() has set
// the allocator by then.
HRESULT BaseOutputPin::Active() {
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    return allocator_->Commit();
}

HRESULT BaseOutputPin::Inactive() {
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    return allocator_->Decommit();
}

HRESULT BaseOutputPin::GetDeliveryBuffer(RefPtr<MediaSample>* sample, const ReferenceTime* start,
                                         const ReferenceTime* stop, uint32_t flags) {
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT BaseOutputPin::Deliver(MediaSample* sample) {
    if (!input_)
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = input_->Receive(sample);
    // Counts only samples the peer took with S_OK and that carry data. After samples of 1000, 0
    // and 500 bytes, all accepted, the counters stand at 2 and 1500; one answered with S_FALSE
    // during a flush is not counted.
    if (hr == S_OK && sample && sample->GetActualDataLength() > 0) {
        delivered_.fetch_add(1, std::memory_order_relaxed);
        deliveredBytes_.fetch_add(uint64_t(sample->GetActualDataLength()),
                                  std::memory_order_relaxed);
    }
    return hr;
}

HRESULT BaseOutputPin::DeliverEndOfStream() {
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    // Stream control goes through the peer's pin interface, not through the sample interface used
    // by Deliver().
    return connected_->EndOfStream();
}

HRESULT BaseOutputPin::DeliverBeginFlush() {
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    return connected_->BeginFlush();
}

HRESULT BaseOutputPin::DeliverEndFlush() {
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    return connected_->EndFlush();
}

HRESULT BaseOutputPin::DeliverNewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    return connected_->NewSegment(start, stop, rate);
}

// ---------------------------------------------------------------------------------------------
// BaseInputPin

BaseInputPin::BaseInputPin(BaseFilter* filter, std::recursive_mutex* lock, std::string name,
                           std::string id)
    : BasePin(filter, lock, PinDirection::Input, std::move(name), std::move(id)) {}

HRESULT BaseInputPin::GetAllocator(RefPtr<MemAllocator>* allocator) {
    if (!allocator)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    // Created on first request and kept, so repeated calls offer the same allocator until
    // NotifyAllocator() replaces it or the connection is broken.
    if (!allocator_)
        allocator_ = makeRef<MemAllocator>();
    *allocator = allocator_;
    return S_OK;
}

HRESULT BaseInputPin::NotifyAllocator(MemAllocator* allocator, bool readOnly) {
    if (!allocator)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    allocator_ = RefPtr<MemAllocator>(allocator);
    readOnly_ = readOnly;
    return S_OK;
}

HRESULT BaseInputPin::GetAllocatorRequirements(AllocatorProperties*) {
    // DecideAllocator() takes this failure as "no special wishes" and goes on with default
    // requirements.
    return E_NOTIMPL;
}

// The order decides the answer: a stopped filter comes before a flush, and a flush before an
// earlier error. S_FALSE tells the sender that the sample was dropped without an error.
HRESULT BaseInputPin::CheckStreaming() {
    if (isStopped())
        return VFW_E_WRONG_STATE;
    if (flushing_.load())
        return S_FALSE;
    if (runtimeError_.load())
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Holds the checks common to all input pins; S_OK means the sample may be processed. A sample can
// carry a new media type, which is checked and adopted before its data is used.
HRESULT BaseInputPin::Receive(MediaSample* sample) {
    if (!sample)
        return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    if (const MediaType* changed = sample->GetMediaType()) {
        hr = CheckMediaType(*changed);
        if (hr != S_OK) {
            // Makes later samples fail with VFW_E_RUNTIME_ERROR until EndFlush() or Inactive()
            // clears the flag. The graph is told through NotifyEvent(), which does not take the
            // filter lock.
            runtimeError_ = true;
            filter_->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
        SetMediaType(*changed);
    }
    return S_OK;
}

HRESULT BaseInputPin::BeginFlush() {
    flushing_ = true;
    return S_OK;
}

HRESULT BaseInputPin::EndFlush() {
    flushing_ = false;
    // A flush discards the old stream, so an error from before it no longer blocks new samples.
    runtimeError_ = false;
    return S_OK;
}

HRESULT BaseInputPin::BreakConnect() {
    allocator_ = nullptr;
    readOnly_ = false;
    return S_OK;
}

HRESULT BaseInputPin::Inactive() {
    // Both flags are cleared ahead of the allocator check, so the next start begins without them
    // even when there is no allocator.
    runtimeError_ = false;
    flushing_ = false;
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    return allocator_->Decommit();
}

}  // namespace tessaly
