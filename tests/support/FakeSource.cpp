/*
 * Sends test data downstream through one real output pin. The settings are stored on the pin,
 * which uses them when it connects. Both push() forms meet in deliver(), which takes a buffer from
 * the pin, copies the data in, stamps the facts on it and hands it to the peer. The stream events
 * skip the buffer and go straight through the pin.
 */
#include "support/FakeSource.h"

#include <algorithm>
#include <cstring>

#include "mediakit/BasePin.h"
#include "mediakit/MediaSample.h"
#include "support/FakeTypedPin.h"

namespace tessaly::test {

namespace {
constexpr Guid kFakeSourceClsid = "{6A0F3B10-51C2-4E0B-9F3D-7D1A5C2E9B01}"_guid;
}

class FakeSourcePin : public FakeTypedPin<BaseOutputPin> {
  public:
    FakeSourcePin(BaseFilter* filter, std::recursive_mutex* lock)
        : FakeTypedPin(filter, lock, "Harness Output", "Out"), seeking(filter) {}

    AllocatorProperties props{4, 64 * 1024, 1, 0};
    HarnessSeeking seeking;

    // Takes the larger value of each property, so neither side gets less than it asked for. With
    // the defaults, a peer asking for 1 buffer of 100000 bytes gets a request for 4 buffers of
    // 100000. Alignment is kept at 1 or more.
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override {
        AllocatorProperties want = props;
        want.cBuffers = std::max(want.cBuffers, request->cBuffers);
        want.cbBuffer = std::max(want.cbBuffer, request->cbBuffer);
        want.cbAlign = std::max({want.cbAlign, request->cbAlign, 1});
        want.cbPrefix = std::max(want.cbPrefix, request->cbPrefix);
        AllocatorProperties actual;
        return allocator->SetProperties(want, &actual);
    }
    // Seeking is answered by a member of the pin, so the pointer is good only as long as the pin
    // lives.
    Unknown* getInterface(const std::type_info& iid) override {
        if (iid == typeid(IMediaSeeking))
            return &seeking;
        return BaseOutputPin::getInterface(iid);
    }
};

FakeSource::FakeSource()
    : BaseFilter(kFakeSourceClsid), pin_(std::make_unique<FakeSourcePin>(this, lock_)) {}

FakeSource::~FakeSource() = default;

BasePin* FakeSource::GetPin(int index) {
    return index == 0 ? pin_.get() : nullptr;
}

IPin* FakeSource::pin() const {
    return pin_.get();
}

void FakeSource::setTypes(std::vector<MediaType> types) {
    pin_->types = std::move(types);
}

void FakeSource::setAllocator(const AllocatorProperties& props) {
    pin_->props = props;
}

MemAllocator* FakeSource::allocator() const {
    return pin_->allocator();
}

ScriptedSeeking FakeSource::seeking() const {
    return pin_->seeking.script();
}

void FakeSource::setSeeking(const ScriptedSeeking& seeking) {
    pin_->seeking.setScript(seeking);
}

HRESULT FakeSource::push(const SampleSpec& sample) {
    return deliver(sample.data, sample);
}

// The data travels beside the facts, whose own data stays empty, so the bytes are copied once,
// into the sample buffer.
HRESULT FakeSource::push(std::span<const uint8_t> data, std::optional<ReferenceTime> start,
                         std::optional<ReferenceTime> stop, bool syncPoint) {
    SampleSpec facts;
    facts.start = start;
    facts.stop = stop;
    facts.syncPoint = syncPoint;
    return deliver(data, facts);
}

HRESULT FakeSource::deliver(std::span<const uint8_t> data, const SampleSpec& facts) {
    RefPtr<MediaSample> sample;
    HRESULT hr = pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (failed(hr))
        return hr;
    // Checked before the copy, which would otherwise run past the buffer. Returning drops the
    // reference to the sample, and nothing is delivered.
    if (data.size() > size_t(sample->GetSize()))
        return VFW_E_BUFFER_OVERFLOW;
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!data.empty())
        std::memcpy(sample->GetPointer(), data.data(), data.size());
    sample->SetActualDataLength(int32_t(data.size()));
    // A stop time without a start is ignored, since the times are set only when there is a start.
    if (facts.start) {
        ReferenceTime start = *facts.start;
        if (facts.stop) {
            ReferenceTime stop = *facts.stop;
            sample->SetTime(&start, &stop);
        } else {
            sample->SetTime(&start, nullptr);
        }
    }
    if (facts.mediaTime)
        sample->SetMediaTime(&facts.mediaTime->first, &facts.mediaTime->second);
    // The three flags are written on every push, false included, so a value left in a reused
    // buffer does not carry over.
    sample->SetSyncPoint(facts.syncPoint);
    sample->SetDiscontinuity(facts.discontinuity);
    sample->SetPreroll(facts.preroll);
    if (facts.type)
        sample->SetMediaType(&*facts.type);
    return pin_->Deliver(sample.get());
}

HRESULT FakeSource::pushEndOfStream() {
    return pin_->DeliverEndOfStream();
}

HRESULT FakeSource::pushBeginFlush() {
    return pin_->DeliverBeginFlush();
}

HRESULT FakeSource::pushEndFlush() {
    return pin_->DeliverEndFlush();
}

HRESULT FakeSource::pushNewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    return pin_->DeliverNewSegment(start, stop, rate);
}

}  // namespace tessaly::test
