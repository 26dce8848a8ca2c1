/*
 * Renders samples pushed by the upstream thread when the clock reaches their times, and makes
 * state changes wait for a render in progress. The input pin runs the base checks first and hands
 * what passes to the renderer. There Receive loops under renderMutex_, reading the state and the
 * flush flag again after each wait, until the sample is rendered, dropped, kept or refused. Stop,
 * Pause, Run and the flush calls change those flags under the same mutex and then signal
 * renderCv_. Where both locks are needed, the filter lock is taken before renderMutex_.
 */
#include <algorithm>

#include "mediakit/BaseRenderer.h"

#include <chrono>

#include "mediakit/EventCodes.h"
#include "mediakit/MediaSample.h"

namespace tessaly {

// ---------------------------------------------------------------------------------------------
// Input pin

RendererInputPin::RendererInputPin(BaseRenderer* renderer, std::string name)
    : BaseInputPin(renderer, &renderer->filterLock(), std::move(name), "In"), renderer_(renderer) {}

HRESULT RendererInputPin::CheckMediaType(const MediaType& type) {
    return renderer_->CheckMediaType(type);
}

// The base pin stores the type first, so the renderer's hook can already read it from the pin.
HRESULT RendererInputPin::SetMediaType(const MediaType& type) {
    HRESULT hr = BaseInputPin::SetMediaType(type);
    if (failed(hr))
        return hr;
    return renderer_->SetMediaType(type);
}

HRESULT RendererInputPin::CompleteConnect(IPin* peer) {
    HRESULT hr = renderer_->CompleteConnect(peer);
    if (failed(hr))
        return hr;
    return BaseInputPin::CompleteConnect(peer);
}

HRESULT RendererInputPin::BreakConnect() {
    renderer_->BreakConnect();
    return BaseInputPin::BreakConnect();
}

HRESULT RendererInputPin::Receive(MediaSample* sample) {
    HRESULT hr = BaseInputPin::Receive(sample);
    // Compared with S_OK rather than tested with failed(): S_FALSE, the answer while flushing, is
    // a success code and must stop the sample here too.
    if (hr != S_OK)
        return hr;
    return renderer_->Receive(sample);
}

HRESULT RendererInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return renderer_->EndOfStream();
}

// The pin starts refusing samples before the renderer releases one that is waiting. EndFlush goes
// the other way round, so that the renderer's flags are reset before the pin lets new samples in.
HRESULT RendererInputPin::BeginFlush() {
    BaseInputPin::BeginFlush();
    return renderer_->BeginFlush();
}

HRESULT RendererInputPin::EndFlush() {
    HRESULT hr = renderer_->EndFlush();
    BaseInputPin::EndFlush();
    return hr;
}

// ---------------------------------------------------------------------------------------------
// Renderer

BaseRenderer::BaseRenderer(const Guid& clsid, std::string pinName)
    : BaseFilter(clsid), pinName_(std::move(pinName)) {}

BaseRenderer::~BaseRenderer() = default;

BasePin* BaseRenderer::GetPin(int index) {
    return index == 0 ? inputPin() : nullptr;
}

RendererInputPin* BaseRenderer::inputPin() {
    std::call_once(pinCreated_,
                   [this] { input_ = std::make_unique<RendererInputPin>(this, pinName_); });
    return input_.get();
}

RendererPosPassThru* BaseRenderer::position() {
    // A mutex of its own, because EndOfStream calls position() while holding renderMutex_, which
    // is not recursive.
    std::lock_guard lock(positionMutex_);
    if (!position_)
        position_ = std::make_unique<RendererPosPassThru>(this, inputPin());
    return position_.get();
}

Unknown* BaseRenderer::getInterface(const std::type_info& iid) {
    if (iid == typeid(IMediaSeeking) || iid == typeid(IMediaPosition))
        return position();
    return BaseFilter::getInterface(iid);
}

HRESULT BaseRenderer::SetMediaType(const MediaType&) {
    return S_OK;
}
HRESULT BaseRenderer::CompleteConnect(IPin*) {
    return S_OK;
}
HRESULT BaseRenderer::BreakConnect() {
    return S_OK;
}

HRESULT BaseRenderer::ShouldDrawSampleNow(MediaSample* sample, ReferenceTime* start,
                                          ReferenceTime* stop) {
    if (!clock())
        return S_OK;
    if (failed(sample->GetTime(start, stop)))
        return S_OK;
    return S_FALSE;
}

HRESULT BaseRenderer::NotifyEndOfStream() {
    // The inner cast selects the IBaseFilter part of the object, whose address can differ from
    // `this` with several base classes.
    return NotifyEvent(EC_COMPLETE, S_OK,
                       reinterpret_cast<intptr_t>(static_cast<IBaseFilter*>(this)));
}

// The wait releases the render lock, which the streaming thread needs to clear inRender_. The flag
// covers TakePausedSample as well as DoRenderSample.
void BaseRenderer::waitUntilNotRendering(std::unique_lock<std::mutex>& lock) {
    renderCv_.wait(lock, [this] { return !inRender_; });
}

// Returns true once the clock reaches the sample's time, and false when running ends or a flush
// begins, which leaves the decision to the caller's loop. Times are in 100 ns units, so dividing
// by 10 gives microseconds. With a stream start of 1,000,000 and a sample start of 400,000 the
// target is 1,400,000: at clock time 1,000,000 the 40,000 µs left are cut to 10,000, and at
// 1,350,000 the wait is 5,000 µs.
bool BaseRenderer::waitForRenderTime(std::unique_lock<std::mutex>& lock,
                                     ReferenceTime sampleStart) {
    RefPtr<IReferenceClock> clk = clock();
    if (!clk)
        return true;
    ReferenceTime target = streamStart() + sampleStart;
    for (;;) {
        if (state() != FilterState::Running || flushing_)
            return false;
        ReferenceTime now = clk->GetTime();
        if (now >= target)
            return true;
        // Wake at least every 10 ms: the clock may be one that moves in steps (audio).
        auto wait = std::chrono::microseconds(std::min<ReferenceTime>((target - now) / 10, 10000));
        renderCv_.wait_for(lock, wait);
    }
}

// Lateness counts from the sample's start, but a sample is late only past its stop. For a sample
// from 400,000 to 800,000, rendering at stream time 500,000 adds 10 ms of lateness and is not
// late; at 900,000 it adds 50 ms and is.
void BaseRenderer::noteRenderTime(ReferenceTime sampleStart, ReferenceTime sampleStop) {
    RefPtr<IReferenceClock> clk = clock();
    if (!clk)
        return;
    const ReferenceTime now = clk->GetTime();
    const ReferenceTime lateness = now - (streamStart() + sampleStart);
    ++timedCount_;
    latenessSum_ += lateness;
    latenessMax_ = timedCount_ == 1 ? lateness : std::max(latenessMax_, lateness);
    if (now > streamStart() + sampleStop)
        ++timedLate_;
}

HRESULT BaseRenderer::GetPresentationStats(PresentationStats* stats) {
    if (!stats)
        return E_POINTER;
    std::lock_guard lock(renderMutex_);
    *stats = PresentationStats{};
    stats->rendered = timedCount_;
    stats->renderedLate = timedLate_;
    // With nothing timed the figures keep their defaults, which also avoids dividing by zero.
    // Flushes and stops leave the counters alone; ResetPresentationStats clears them.
    if (timedCount_ > 0) {
        stats->meanRenderLatenessMs =
            double(latenessSum_) / double(timedCount_) / kUnitsPerMillisecond;
        stats->maxRenderLatenessMs = double(latenessMax_) / kUnitsPerMillisecond;
    }
    return S_OK;
}

HRESULT BaseRenderer::ResetPresentationStats() {
    std::lock_guard lock(renderMutex_);
    timedCount_ = timedLate_ = 0;
    latenessSum_ = latenessMax_ = 0;
    return S_OK;
}

HRESULT BaseRenderer::Receive(MediaSample* sample) {
    if (!wantsSample(sample))
        return S_OK;
    std::unique_lock lock(renderMutex_);
    // Samples stay refused after end of stream until a flush, a stop or a new start from Stopped
    // clears eos_.
    if (eos_)
        return VFW_E_SAMPLE_REJECTED_EOS;
    for (;;) {
        FilterState s = state();
        if (s == FilterState::Stopped)
            return VFW_E_WRONG_STATE;
        if (flushing_)
            return S_FALSE;
        if (s == FilterState::Paused) {
            if (!ready_) {
                // Set before the lock is released, so the next pass skips this branch and the hook
                // is not called again for the same pause.
                ready_ = true;
                lock.unlock();
                OnReceiveFirstSample(sample);
                lock.lock();
                renderCv_.notify_all();
                // A flush, run or stop may have come while the lock was free: look again
                // before waiting, or its wake-up would be lost.
                continue;
            }
            if (!flushing_) {
                inRender_ = true;
                lock.unlock();
                const bool taken = TakePausedSample(sample);
                lock.lock();
                inRender_ = false;
                renderCv_.notify_all();
                if (taken)
                    return S_OK;
                if (state() != FilterState::Paused || flushing_)
                    continue;
            }
            // Each wake-up goes back to the top, so a sample still held in the pause is offered to
            // TakePausedSample again.
            renderCv_.wait(lock);
            continue;
        }
        ReferenceTime start = 0, stop = 0;
        lock.unlock();
        HRESULT hr = ShouldDrawSampleNow(sample, &start, &stop);
        lock.lock();
        if (failed(hr))
            return S_OK;  // dropped
        if (hr == S_OK)
            break;
        // On false the loop looks at the new state: Stopped refuses the sample, a flush discards
        // it, and Paused holds it until Run. Samples the hook wants drawn at once bypass
        // noteRenderTime and stay out of the timing figures.
        if (waitForRenderTime(lock, start)) {
            noteRenderTime(start, stop);
            break;
        }
    }
    // Rendering runs without the render lock, so flush and state calls can still get in. Setting
    // inRender_ before unlocking is what makes Stop and Pause wait for it.
    inRender_ = true;
    lock.unlock();
    HRESULT hr = DoRenderSample(sample);
    position()->RegisterMediaTime(sample);
    lock.lock();
    inRender_ = false;
    rendered_ = true;
    renderCv_.notify_all();
    return hr;
}

HRESULT BaseRenderer::EndOfStream() {
    bool send = false;
    {
        std::lock_guard lock(renderMutex_);
        if (eos_)
            return S_OK;
        eos_ = true;
        // Paused too: a seek to the end, where nothing is left to show, is at the stop position.
        // Before the pause completes, so that whoever waited for it reads the position at the end.
        position()->EOS();
        // No further sample will come to complete a pause, so end of stream completes it;
        // otherwise GetState would wait in vain.
        ready_ = true;
        // While paused only eos_ is kept, and Run reports the end later. eosSent_ limits this to
        // one report per stream, and the event itself is sent after the lock is released.
        if (state() == FilterState::Running && !eosSent_) {
            eosSent_ = true;
            send = true;
        }
    }
    renderCv_.notify_all();
    if (send)
        NotifyEndOfStream();
    return S_OK;
}

HRESULT BaseRenderer::BeginFlush() {
    {
        std::lock_guard lock(renderMutex_);
        // Set under the lock, so Receive cannot miss the change between its test and its wait.
        flushing_ = true;
    }
    renderCv_.notify_all();
    return S_OK;
}

HRESULT BaseRenderer::EndFlush() {
    {
        std::lock_guard lock(renderMutex_);
        flushing_ = false;
        eos_ = false;
        eosSent_ = false;
        rendered_ = false;
        // The held sample belongs to the old position, so the pause is incomplete again until a
        // new sample or end of stream arrives.
        if (state() == FilterState::Paused)
            ready_ = false;
    }
    position()->ResetMediaTime();
    renderCv_.notify_all();
    return S_OK;
}

HRESULT BaseRenderer::Stop() {
    std::lock_guard filter(*lock_);
    FilterState old = state_;
    if (old == FilterState::Stopped)
        return S_OK;
    {
        std::unique_lock lock(renderMutex_);
        // The state changes before the wait, so that a sample waiting for its time or for Run
        // wakes and leaves Receive.
        state_ = FilterState::Stopped;
        renderCv_.notify_all();
        waitUntilNotRendering(lock);
    }
    if (inputPin()->isConnected())
        inputPin()->Inactive();
    // From Paused there is nothing to stop: either streaming never started or Pause has already
    // called the hook.
    if (old == FilterState::Running)
        OnStopStreaming();
    {
        std::lock_guard lock(renderMutex_);
        // Cleared after the wait above, because a render that finishes during it sets rendered_.
        eos_ = eosSent_ = ready_ = rendered_ = false;
    }
    position()->ResetMediaTime();
    return S_OK;
}

HRESULT BaseRenderer::Pause() {
    std::lock_guard filter(*lock_);
    FilterState old = state_;
    if (old == FilterState::Paused)
        return S_OK;
    if (old == FilterState::Stopped) {
        {
            std::lock_guard lock(renderMutex_);
            eos_ = eosSent_ = false;
            // An unconnected pin gets no sample, so its pause is complete at once. The flags are
            // set before BaseFilter::Pause so as not to overwrite what an early sample sets.
            ready_ = !inputPin()->isConnected();
        }
        HRESULT hr = BaseFilter::Pause();
        renderCv_.notify_all();
        return hr;
    }
    {
        std::unique_lock lock(renderMutex_);
        state_ = FilterState::Paused;
        renderCv_.notify_all();
        waitUntilNotRendering(lock);
        // The sample rendered last stays on show: the pause is complete without a new one (the
        // one arriving next would otherwise become the paused picture, a frame later).
        if (rendered_)
            ready_ = true;
    }
    OnStopStreaming();
    return S_OK;
}

HRESULT BaseRenderer::Run(ReferenceTime start) {
    bool send = false;
    {
        std::lock_guard filter(*lock_);
        if (state_ == FilterState::Running)
            return S_OK;
        if (state_ == FilterState::Stopped) {
            // Takes the filter lock a second time on this thread, so that lock has to be
            // recursive.
            HRESULT hr = Pause();
            if (failed(hr))
                return hr;
        }
        {
            std::lock_guard clockLock(clockMutex_);
            // The start time and the hook come before Running, so a sample released from the pause
            // is scheduled from the new start. If the hook fails, the filter stays paused.
            start_ = start;
        }
        HRESULT hr = OnStartStreaming();
        if (failed(hr))
            return hr;
        std::lock_guard lock(renderMutex_);
        state_ = FilterState::Running;
        if (eos_ && !eosSent_) {
            eosSent_ = true;
            send = true;
        }
    }
    renderCv_.notify_all();
    // Outside the filter lock: the position asks the filters upstream, whose locks come first.
    if (send) {
        position()->EOS();
        NotifyEndOfStream();
    }
    return S_OK;
}

// Waits only while a pause lacks its sample, and without the filter lock, so a state change can go
// ahead meanwhile. A timeout of 0 just polls: an incomplete pause gives Paused with
// VFW_S_STATE_INTERMEDIATE.
HRESULT BaseRenderer::GetState(uint32_t timeoutMs, FilterState* state) {
    if (!state)
        return E_POINTER;
    std::unique_lock lock(renderMutex_);
    auto done = [this] { return this->state() != FilterState::Paused || ready_; };
    if (timeoutMs == kInfinite)
        renderCv_.wait(lock, done);
    else
        renderCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    *state = this->state();
    return (*state == FilterState::Paused && !ready_) ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

}  // namespace tessaly
