/*
 * Records what a streaming thread delivers to an input pin, so that a test on another thread can
 * wait for it and inspect it later. Receive, the flush calls and NewSegment run the base class
 * first and then update the sink's shared lists and counters under mutex_. The wait methods sleep
 * on changed_, which those updates signal, and the getters return copies made under the lock. A
 * hold count lets Receive keep the delivering thread after its sample is stored, until the test, a
 * flush or a stop lets it go.
 */
#include "CollectingSink.h"

#include "mediakit/MediaSample.h"

namespace tessaly::test {

namespace {
const Guid kCollectingSinkClsid = "{7D1E3B52-0C44-4B0E-9E0A-5E3A7C1F2D10}"_guid;
}

CollectingPin::CollectingPin(CollectingSink* sink, std::recursive_mutex* lock)
    : BaseInputPin(sink, lock, "In", "In"), sink_(sink) {}

HRESULT CollectingPin::CheckMediaType(const MediaType& type) {
    // Only the major type is compared, so every subtype and format of an accepted major type
    // passes.
    if (!sink_->accepted_.isNull() && type.majorType != sink_->accepted_)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CollectingPin::Receive(MediaSample* sample) {
    HRESULT hr = BaseInputPin::Receive(sample);
    // S_FALSE counts as a refusal here too: the sample is not recorded and the code goes back to
    // the caller unchanged.
    if (hr != S_OK)
        return hr;
    SinkSample s;
    s.size = size_t(sample->GetActualDataLength());
    ReferenceTime start = 0, stop = 0;
    HRESULT timeResult = sample->GetTime(&start, &stop);
    // VFW_S_NO_STOP_TIME means that only the start is valid, so hasStart can be true while hasStop
    // is false.
    s.hasStart = timeResult == S_OK || timeResult == VFW_S_NO_STOP_TIME;
    s.hasStop = timeResult == S_OK;
    s.start = start;
    s.stop = stop;
    int64_t mediaStart = 0, mediaStop = 0;
    if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        s.mediaStart = mediaStart;
    s.syncPoint = sample->IsSyncPoint() == S_OK;
    s.discontinuity = sample->IsDiscontinuity() == S_OK;
    if (const MediaType* type = sample->GetMediaType())
        s.attachedType = *type;

    std::unique_lock lock(sink_->mutex_);
    // Samples that follow the first NewSegment carry 1, so segment - 1 is the index into
    // segments_; 0 means no segment had been announced.
    s.segment = int(sink_->segments_.size());
    s.flushes = sink_->flushes_;
    sink_->samples_.push_back(std::move(s));
    // Signalled before the hold below, so waitForSamples already counts a sample whose Receive is
    // still blocked.
    sink_->changed_.notify_all();
    // With blockAfter(2) the first two samples lower the count to 1 and 0 and return; the third is
    // stored and then held. Negative values never hold.
    if (sink_->blockAfter_ == 0) {
        sink_->changed_.wait(
            lock, [this] { return sink_->blockAfter_ != 0 || sink_->flushing_ || isStopped(); });
    } else if (sink_->blockAfter_ > 0) {
        --sink_->blockAfter_;
    }
    return sink_->answer_;
}

HRESULT CollectingPin::EndOfStream() {
    std::lock_guard lock(sink_->mutex_);
    ++sink_->endOfStreams_;
    sink_->changed_.notify_all();
    return S_OK;
}

HRESULT CollectingPin::BeginFlush() {
    BaseInputPin::BeginFlush();
    std::lock_guard lock(sink_->mutex_);
    sink_->flushing_ = true;
    ++sink_->flushes_;
    sink_->changed_.notify_all();
    return S_OK;
}

HRESULT CollectingPin::EndFlush() {
    BaseInputPin::EndFlush();
    std::lock_guard lock(sink_->mutex_);
    // No notification is needed, since clearing the flag cannot satisfy a waiting condition.
    sink_->flushing_ = false;
    return S_OK;
}

HRESULT CollectingPin::NewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    BaseInputPin::NewSegment(start, stop, rate);
    std::lock_guard lock(sink_->mutex_);
    sink_->segments_.push_back({start, stop, rate});
    return S_OK;
}

CollectingSink::CollectingSink(const Guid& accepted)
    : BaseFilter(kCollectingSinkClsid), accepted_(accepted) {
    pin_ = std::make_unique<CollectingPin>(this, &filterLock());
}

HRESULT CollectingSink::Stop() {
    {
        // Back to "never hold", which also stays in force for a later run until blockAfter is
        // called again.
        std::lock_guard lock(mutex_);
        blockAfter_ = -1;
    }
    state_ = FilterState::Stopped;  // releases a blocked Receive before the lock is taken
    changed_.notify_all();
    return BaseFilter::Stop();
}

void CollectingSink::blockAfter(int count) {
    std::lock_guard lock(mutex_);
    blockAfter_ = count;
}

void CollectingSink::unblock() {
    {
        std::lock_guard lock(mutex_);
        blockAfter_ = -1;
    }
    changed_.notify_all();
}

void CollectingSink::answer(HRESULT hr) {
    std::lock_guard lock(mutex_);
    answer_ = hr;
}

bool CollectingSink::waitForEndOfStream(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The count is never reset, so this returns at once when the stream ended before the call.
    return changed_.wait_for(lock, timeout, [this] { return endOfStreams_ > 0; });
}

bool CollectingSink::waitForSamples(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return samples_.size() >= count; });
}

std::vector<SinkSample> CollectingSink::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

std::vector<SinkSegment> CollectingSink::segments() const {
    std::lock_guard lock(mutex_);
    return segments_;
}

int CollectingSink::endOfStreams() const {
    std::lock_guard lock(mutex_);
    return endOfStreams_;
}

int CollectingSink::flushes() const {
    std::lock_guard lock(mutex_);
    return flushes_;
}

MediaType CollectingSink::connectedType() const {
    return pin_->currentMediaType();
}

}  // namespace tessaly::test
