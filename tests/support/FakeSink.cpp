/*
 * Records what reaches one input pin and lets a test steer the pin's answers. The streaming calls
 * on the pin write samples, counts and segments into the sink under mutex_, then signal changed_.
 * The test reads copies under the same mutex, or sleeps on changed_ until what it wants has come.
 * The signal works the other way too: a held Receive sleeps on changed_ until the test, a flush or
 * a stop releases it.
 */
#include "support/FakeSink.h"

#include "mediakit/BasePin.h"
#include "mediakit/EventCodes.h"
#include "mediakit/MediaSample.h"
#include "support/FakeTypedPin.h"

namespace tessaly::test {

namespace {
constexpr Guid kFakeSinkClsid = "{6A0F3B11-51C2-4E0B-9F3D-7D1A5C2E9B01}"_guid;
}

class FakeSinkPin : public FakeTypedPin<BaseInputPin> {
  public:
    FakeSinkPin(FakeSink* sink, std::recursive_mutex* lock)
        : FakeTypedPin(sink, lock, "Harness Input", "In"), sink_(sink) {}

    bool offersOwn = true;
    std::optional<AllocatorProperties> requirements;

    HRESULT GetAllocator(RefPtr<MemAllocator>* allocator) override {
        // Refusing here leaves the upstream side to bring an allocator of its own.
        if (!offersOwn)
            return VFW_E_NO_ALLOCATOR;
        return BaseInputPin::GetAllocator(allocator);
    }
    HRESULT GetAllocatorRequirements(AllocatorProperties* props) override {
        if (!requirements)
            return E_NOTIMPL;
        *props = *requirements;
        return S_OK;
    }
    HRESULT Receive(MediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate) override;

  private:
    FakeSink* sink_;
};

HRESULT FakeSinkPin::Receive(MediaSample* sample) {
    HRESULT hr = BaseInputPin::Receive(sample);
    // A sample the base class answers with anything but S_OK goes back with that code and leaves
    // no record.
    if (hr != S_OK)
        return hr;
    ReceivedSample copy;
    copy.size = size_t(sample->GetActualDataLength());
    copy.timeResult = sample->GetTime(&copy.start, &copy.stop);
    int64_t mediaStart = 0, mediaStop = 0;
    if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        copy.mediaTime = std::make_pair(mediaStart, mediaStop);
    copy.syncPoint = sample->IsSyncPoint() == S_OK;
    copy.discontinuity = sample->IsDiscontinuity() == S_OK;
    copy.preroll = sample->IsPreroll() == S_OK;
    if (const MediaType* attached = sample->GetMediaType())
        copy.attachedType = *attached;
    copy.type = currentMediaType();

    std::unique_lock lock(sink_->mutex_);
    if (sink_->keepData_)
        copy.data.assign(sample->GetPointer(), sample->GetPointer() + copy.size);
    // Both numbers count the calls so far: after two NewSegment calls the sample gets segment 2.
    // clearReceived() starts them again from 0.
    copy.segment = int(sink_->segments_.size());
    copy.flushes = sink_->beginFlushCount_;
    sink_->samples_.push_back(std::move(copy));
    // The sample is stored and signalled before any hold, so a test can look at it while its
    // Receive is still held.
    sink_->changed_.notify_all();
    // After blockAfter(2), two calls count down from 2 to 1 to 0 and pass, and the third finds 0
    // and holds. The default -1 meets neither branch.
    if (sink_->blockAfter_ > 0) {
        --sink_->blockAfter_;
    } else if (sink_->blockAfter_ == 0) {
        ++sink_->held_;
        sink_->changed_.notify_all();
        // The wait gives up mutex_ while asleep, so the test can still read and unblock. Flushing
        // and stopping are not kept under mutex_, so BeginFlush() and Stop() have to signal
        // changed_ for a held call to notice them.
        sink_->changed_.wait(
            lock, [this] { return sink_->blockAfter_ != 0 || isFlushing() || isStopped(); });
        --sink_->held_;
    }
    // Read after the hold, so a code set while the call was held is the one returned.
    return sink_->receiveResult_;
}

HRESULT FakeSinkPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    bool running = filter()->state() == FilterState::Running;
    {
        std::lock_guard lock(sink_->mutex_);
        ++sink_->eosCount_;
        if (!running)
            sink_->pendingComplete_ = true;
        sink_->changed_.notify_all();
    }
    // Reported with mutex_ released, because the event goes out to the graph: a receiver that
    // reads this sink on the same thread would lock the non-recursive mutex twice.
    if (running)
        sink_->reportComplete();
    return S_OK;
}

HRESULT FakeSinkPin::BeginFlush() {
    // The base call comes first, so that a held Receive woken below finds the flush under way.
    // Signalled earlier, it could check too soon and go back to sleep.
    BaseInputPin::BeginFlush();
    std::lock_guard lock(sink_->mutex_);
    ++sink_->beginFlushCount_;
    // A flush also drops an end of stream that was still waiting for Run.
    sink_->pendingComplete_ = false;
    sink_->changed_.notify_all();
    return S_OK;
}

HRESULT FakeSinkPin::EndFlush() {
    {
        std::lock_guard lock(sink_->mutex_);
        ++sink_->endFlushCount_;
        sink_->changed_.notify_all();
    }
    return BaseInputPin::EndFlush();
}

HRESULT FakeSinkPin::NewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    BasePin::NewSegment(start, stop, rate);
    std::lock_guard lock(sink_->mutex_);
    sink_->segments_.push_back({start, stop, rate});
    sink_->changed_.notify_all();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

FakeSink::FakeSink()
    : BaseFilter(kFakeSinkClsid), pin_(std::make_unique<FakeSinkPin>(this, lock_)) {}

// Defined here because the header only declares FakeSinkPin, and unique_ptr needs the complete
// type to delete it.
FakeSink::~FakeSink() = default;

BasePin* FakeSink::GetPin(int index) {
    return index == 0 ? pin_.get() : nullptr;
}

IPin* FakeSink::pin() const {
    return pin_.get();
}

HRESULT FakeSink::Stop() {
    // As in BeginFlush(), the state changes first and the signal follows, so a held Receive wakes
    // to a stopped filter.
    HRESULT hr = BaseFilter::Stop();
    std::lock_guard lock(mutex_);
    pendingComplete_ = false;
    changed_.notify_all();
    return hr;
}

HRESULT FakeSink::Run(ReferenceTime start) {
    HRESULT hr = BaseFilter::Run(start);
    bool send = false;
    {
        std::lock_guard lock(mutex_);
        // Taking and clearing the flag in one step under the lock means one stored end of stream
        // is reported by one Run.
        send = std::exchange(pendingComplete_, false);
    }
    if (send)
        reportComplete();
    return hr;
}

void FakeSink::reportComplete() {
    // The cast to IBaseFilter comes before the integer, since with several base classes the
    // address can differ from that of the object itself.
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<intptr_t>(static_cast<IBaseFilter*>(this)));
}

void FakeSink::setTypes(std::vector<MediaType> types) {
    pin_->types = std::move(types);
}

void FakeSink::setAllocator(bool offersOwn, std::optional<AllocatorProperties> requirements) {
    pin_->offersOwn = offersOwn;
    pin_->requirements = requirements;
}

void FakeSink::setKeepData(bool keep) {
    std::lock_guard lock(mutex_);
    keepData_ = keep;
}

void FakeSink::copySettings(const FakeSink& other) {
    pin_->types = other.pin_->types;
    pin_->offersOwn = other.pin_->offersOwn;
    pin_->requirements = other.pin_->requirements;
    // The lock on the other sink is released before setKeepData() takes this one's. The two are
    // not held together, so two sinks copying from each other cannot deadlock.
    bool keep = false;
    {
        std::lock_guard lock(other.mutex_);
        keep = other.keepData_;
    }
    setKeepData(keep);
}

MemAllocator* FakeSink::allocator() const {
    return pin_->allocator();
}

MediaType FakeSink::connectedType() const {
    return pin_->currentMediaType();
}

std::vector<ReceivedSample> FakeSink::received() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

size_t FakeSink::receivedCount() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
}

int FakeSink::endOfStreamCount() const {
    std::lock_guard lock(mutex_);
    return eosCount_;
}

int FakeSink::beginFlushCount() const {
    std::lock_guard lock(mutex_);
    return beginFlushCount_;
}

int FakeSink::endFlushCount() const {
    std::lock_guard lock(mutex_);
    return endFlushCount_;
}

std::vector<SegmentCall> FakeSink::segments() const {
    std::lock_guard lock(mutex_);
    return segments_;
}

// Only the records go. Settings, the block, the chosen Receive code and an end of stream waiting
// for Run stay as they are.
void FakeSink::clearReceived() {
    std::lock_guard lock(mutex_);
    samples_.clear();
    segments_.clear();
    eosCount_ = beginFlushCount_ = endFlushCount_ = 0;
}

// The condition runs with mutex_ held, so it must read the fields directly; calling
// receivedCount() from it would lock the mutex again.
template <class Done>
bool FakeSink::waitFor(Timeout timeout, Done done) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, done);
}

bool FakeSink::waitForSamples(size_t count, Timeout timeout) const {
    return waitFor(timeout, [&] { return samples_.size() >= count; });
}

// An end of stream recorded earlier satisfies this at once, so call clearReceived() before waiting
// for another.
bool FakeSink::waitForEndOfStream(Timeout timeout) const {
    return waitFor(timeout, [&] { return eosCount_ > 0; });
}

void FakeSink::blockAfter(int count) {
    std::lock_guard lock(mutex_);
    blockAfter_ = count;
}

void FakeSink::unblockReceive() {
    std::lock_guard lock(mutex_);
    blockAfter_ = -1;
    changed_.notify_all();
}

bool FakeSink::waitUntilReceiveHeld(Timeout timeout) const {
    return waitFor(timeout, [&] { return held_ > 0; });
}

void FakeSink::setReceiveResult(HRESULT hr) {
    std::lock_guard lock(mutex_);
    receiveResult_ = hr;
}

}  // namespace tessaly::test
