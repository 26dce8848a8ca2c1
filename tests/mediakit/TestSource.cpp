/*
 * Produces numbered 16-byte samples on one reader thread and hands them to the OutputQueue of each
 * connected pin, which delivers them downstream. Pause from Stopped starts the queues and then the
 * reader, Stop ends the reader before the base class stops, and SetPositions flushes, joins and
 * restarts it at another frame. These three hold seekMutex_ while they touch reader_; read itself
 * does not take that mutex, so it can be joined while the mutex is held. position_ carries the
 * place in the stream from one reader to the next.
 */
#include "mediakit/TestSource.h"

#include <algorithm>
#include <cstring>

#include "mediakit/BasePin.h"
#include "mediakit/EventCodes.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/OutputQueue.h"
#include "mediakit/TestFilters.h"

namespace tessaly::test {

// Holds the queue that the filter drives directly. The queue is the last member, so it is
// destroyed before the rest of the pin it was given.
class TestSource::Pin : public OneTypeOutputPin {
  public:
    Pin(TestSource* source, int index, MediaType type)
        : OneTypeOutputPin(source, &source->filterLock(), "Stream " + std::to_string(index),
                           std::move(type)),
          source_(source),
          queue(this, 4, [source](HRESULT hr) { source->NotifyEvent(EC_ERRORABORT, hr, 0); }) {}

    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override {
        AllocatorProperties want = *request;
        // read fills 16 bytes of each buffer, so smaller requests are raised: 2 buffers of 8 bytes
        // become 4 of 16.
        want.cBuffers = std::max(want.cBuffers, 4);
        want.cbBuffer = std::max(want.cbBuffer, 16);
        AllocatorProperties actual;
        return allocator->SetProperties(want, &actual);
    }
    Unknown* getInterface(const std::type_info& iid) override {
        // All pins answer with the filter's own object, so a seek through one of them moves every
        // stream.
        if (iid == typeid(IMediaSeeking))
            return static_cast<IMediaSeeking*>(source_);
        return OneTypeOutputPin::getInterface(iid);
    }

  private:
    TestSource* source_;

  public:
    OutputQueue queue;
};

TestSource::TestSource(std::vector<MediaType> streams, int frames, ReferenceTime frameDuration)
    : BaseFilter(kClsidTestSource), frames_(frames), frameDuration_(frameDuration) {
    for (size_t i = 0; i < streams.size(); ++i)
        pins_.push_back(std::make_unique<Pin>(this, int(i), std::move(streams[i])));
}

TestSource::~TestSource() {
    // The reader uses pins_, and destroying a std::thread that is still joinable ends the process,
    // so it is joined before the members go.
    stopReading();
}

int TestSource::GetPinCount() {
    return int(pins_.size());
}

BasePin* TestSource::GetPin(int index) {
    return index >= 0 && size_t(index) < pins_.size() ? pins_[size_t(index)].get() : nullptr;
}

HRESULT TestSource::Pause() {
    std::lock_guard seek(seekMutex_);
    // The old state is read before the base class changes it. Only a pause from Stopped may start
    // a reader, as assigning to a joinable reader_ would end the process.
    bool wasStopped = state() == FilterState::Stopped;
    HRESULT hr = BaseFilter::Pause();
    if (failed(hr) || !wasStopped)
        return hr;
    // The queues run before the reader that fills them.
    for (auto& pin : pins_)
        if (pin->isConnected())
            pin->queue.start();
    startReading();
    return S_OK;
}

HRESULT TestSource::Stop() {
    std::lock_guard seek(seekMutex_);
    stopReading();
    return BaseFilter::Stop();
}

void TestSource::startReading() {
    // quit_ is still set from the last stop or seek and would end the new reader at its first
    // sample.
    quit_ = false;
    streaming_ = true;
    // After a stop this is the frame the old reader had reached: stopped at frame 3, the next run
    // begins with frame 3 again.
    int first = position_.load();
    reader_ = std::thread([this, first] { read(first); });
}

void TestSource::stopReading() {
    // Set before the waits are broken, so a reader that wakes finds it and leaves.
    quit_ = true;
    // Wake the reader wherever it waits: in a full queue, or for a buffer.
    for (auto& pin : pins_) {
        pin->queue.stop();
        if (MemAllocator* allocator = pin->allocator())
            allocator->Decommit();
    }
    if (reader_.joinable())
        reader_.join();
    streaming_ = false;
}

void TestSource::read(int firstFrame) {
    std::vector<Pin*> live;
    for (auto& pin : pins_)
        if (pin->isConnected())
            live.push_back(pin.get());
    // Started at frame 3 of 10 with a duration of 400000, the segment runs from 1200000 to
    // 4000000, while frame 3 itself is stamped 0 to 400000.
    for (Pin* pin : live)
        pin->queue.NewSegment(firstFrame * frameDuration_, frames_ * frameDuration_, 1.0);
    for (int frame = firstFrame; frame < frames_; ++frame) {
        position_ = frame;
        for (Pin* pin : live) {
            if (quit_)
                return;
            RefPtr<MediaSample> sample;
            if (failed(pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)))
                return;
            std::memset(sample->GetPointer(), 0, 16);
            uint32_t number = uint32_t(frame);
            std::memcpy(sample->GetPointer(), &number, sizeof number);
            sample->SetActualDataLength(16);
            sample->SetTime((frame - firstFrame) * frameDuration_,
                            (frame - firstFrame + 1) * frameDuration_);
            sample->SetSyncPoint(true);
            // Success codes such as S_FALSE end the reading too. An early return leaves position_
            // at this frame and sends no end of stream.
            if (pin->queue.Receive(sample.get()) != S_OK)
                return;
        }
    }
    // A reader started at frames_ skips the loop and sends just the segment and the end of stream.
    position_ = frames_;
    for (Pin* pin : live)
        pin->queue.EndOfStream();
}

// ---------------------------------------------------------------------------------------------
// IMediaSeeking

HRESULT TestSource::GetCapabilities(uint32_t* caps) {
    *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
            AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
}

HRESULT TestSource::CheckCapabilities(uint32_t* caps) {
    uint32_t have = 0, asked = *caps;
    GetCapabilities(&have);
    *caps &= have;
    // Everything asked for gives S_OK, a part S_FALSE and nothing E_FAIL; asking for no capability
    // at all counts as S_OK.
    return *caps == asked ? S_OK : *caps ? S_FALSE : E_FAIL;
}

HRESULT TestSource::IsFormatSupported(const Guid& f) {
    return f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
HRESULT TestSource::QueryPreferredFormat(Guid* f) {
    *f = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}
HRESULT TestSource::GetTimeFormat(Guid* f) {
    return QueryPreferredFormat(f);
}
HRESULT TestSource::IsUsingTimeFormat(const Guid& f) {
    return IsFormatSupported(f);
}
HRESULT TestSource::SetTimeFormat(const Guid& f) {
    return f == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT TestSource::GetDuration(int64_t* duration) {
    *duration = frames_ * frameDuration_;
    return S_OK;
}

HRESULT TestSource::GetStopPosition(int64_t* stop) {
    return GetDuration(stop);
}

HRESULT TestSource::GetCurrentPosition(int64_t* current) {
    *current = position_.load() * frameDuration_;
    return S_OK;
}

HRESULT TestSource::ConvertTimeFormat(int64_t* target, const Guid*, int64_t source, const Guid*) {
    *target = source;
    return S_OK;
}

HRESULT TestSource::SetPositions(int64_t* current, uint32_t currentFlags, int64_t*, uint32_t) {
    uint32_t positioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    // Without a new current position there is no seek to do or count, and the stop arguments are
    // ignored.
    if (!current || positioning == AM_SEEKING_NoPositioning)
        return S_OK;
    if (positioning != AM_SEEKING_AbsolutePositioning)
        return E_INVALIDARG;
    // Rounds down to a whole frame: 1000000 at 400000 per frame is frame 2. Positions past the end
    // become frames_, which leaves nothing but the end of stream.
    int frame = int(std::clamp<int64_t>(*current / frameDuration_, 0, frames_));
    std::lock_guard seek(seekMutex_);
    ++seeks;
    // streaming_ stays true after the last frame is sent, so a seek after the end still restarts
    // reading; when stopped, the next Pause picks the position up.
    if (!streaming_) {
        position_ = frame;
        return S_OK;
    }
    std::vector<Pin*> live;
    for (auto& pin : pins_)
        if (pin->isConnected())
            live.push_back(pin.get());
    // Flush first: downstream lets go of its samples, so a reader waiting for a buffer wakes.
    quit_ = true;
    for (Pin* pin : live)
        pin->queue.BeginFlush();
    if (reader_.joinable())
        reader_.join();
    // Written after the join, since the old reader stores its own frame here. The flush also ends
    // only now, so no sample from the old position can follow it.
    position_ = frame;
    for (Pin* pin : live)
        pin->queue.EndFlush();
    startReading();
    return S_OK;
}

HRESULT TestSource::GetPositions(int64_t* current, int64_t* stop) {
    if (current)
        GetCurrentPosition(current);
    if (stop)
        GetStopPosition(stop);
    return S_OK;
}

HRESULT TestSource::GetAvailable(int64_t* earliest, int64_t* latest) {
    if (earliest)
        *earliest = 0;
    if (latest)
        GetDuration(latest);
    return S_OK;
}

HRESULT TestSource::SetRate(double rate) {
    return rate == 1.0 ? S_OK : E_INVALIDARG;
}
HRESULT TestSource::GetRate(double* rate) {
    *rate = 1.0;
    return S_OK;
}
HRESULT TestSource::GetPreroll(int64_t* preroll) {
    *preroll = 0;
    return S_OK;
}

}  // namespace tessaly::test
