#include "render/AudioRenderer.h"

#include <cmath>

#include "mediakit/MediaSample.h"

namespace tessaly {

namespace {

// The ring holds this much sound: the lead plus room for samples of any usual length.
constexpr uint32_t kRingSeconds = 1;

}  // namespace

RefPtr<IBaseFilter> AudioRenderer::create() {
    return RefPtr<IBaseFilter>::adopt(new AudioRenderer());
}

AudioRenderer::AudioRenderer()
    : BaseRenderer(CLSID_AudioRenderer),
      clock_(makeRef<AudioClock>()),
      ring_(std::make_shared<AudioRing>()) {}

AudioRenderer::~AudioRenderer() {
    std::lock_guard lock(outputMutex_);
    device_.reset();
}

Unknown* AudioRenderer::getInterface(const std::type_info& iid) {
    if (iid == typeid(IReferenceClock))
        return clock_.get();
    return BaseRenderer::getInterface(iid);
}

bool AudioRenderer::hasDevice() {
    std::lock_guard lock(outputMutex_);
    return device_ != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Volume

double AudioRenderer::linearGain(long volume) {
    if (volume <= kVolumeSilent)
        return 0.0;
    return std::pow(10.0, double(volume) / 2000.0);
}

HRESULT AudioRenderer::put_Volume(long volume) {
    if (volume < kVolumeSilent || volume > kVolumeFull)
        return E_INVALIDARG;
    volume_ = volume;
    std::lock_guard lock(outputMutex_);
    if (device_)
        device_->setVolume(linearGain(volume));
    return S_OK;
}

HRESULT AudioRenderer::get_Volume(long* volume) {
    if (!volume)
        return E_POINTER;
    *volume = volume_.load();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Media types and the device

HRESULT AudioRenderer::CheckMediaType(const MediaType& type) {
    return readPcmLayout(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AudioRenderer::SetMediaType(const MediaType& type) {
    std::optional<PcmLayout> layout = readPcmLayout(type);
    if (!layout)
        return VFW_E_TYPE_NOT_ACCEPTED;
    std::lock_guard lock(outputMutex_);
    if (layout_ != layout)
        deviceTried_ = false;  // a device of another layout is replaced at the next sample
    layout_ = layout;
    return S_OK;
}

HRESULT AudioRenderer::BreakConnect() {
    std::lock_guard lock(outputMutex_);
    device_.reset();
    layout_.reset();
    deviceTried_ = false;
    return S_OK;
}

void AudioRenderer::openDeviceLocked() {
    deviceTried_ = true;
    device_.reset();
    if (!layout_)
        return;
    ring_->reset(size_t(layout_->bytesPerSecond) * kRingSeconds, layout_->blockAlign,
                 layout_->bytesPerSecond);
    device_ = AudioDevice::open(
        *layout_, ring_, [this](ReferenceTime t) { onHeard(t); }, linearGain(volume_));
    if (device_ && !running_)
        device_->suspend();
}

HRESULT AudioRenderer::Pause() {
    FilterState from = state();
    HRESULT hr = BaseRenderer::Pause();
    if (succeeded(hr) && from == FilterState::Stopped) {
        std::lock_guard lock(outputMutex_);
        if (!deviceTried_)
            openDeviceLocked();
    }
    return hr;
}

HRESULT AudioRenderer::Stop() {
    HRESULT hr = BaseRenderer::Stop();
    dropQueued();
    return hr;
}

HRESULT AudioRenderer::OnStartStreaming() {
    runStart_ = streamStart();
    running_ = true;
    std::lock_guard lock(outputMutex_);
    pausedAnchor_.reset();
    if (device_)
        device_->resume();
    return S_OK;
}

HRESULT AudioRenderer::OnStopStreaming() {
    running_ = false;
    std::lock_guard lock(outputMutex_);
    if (device_)
        device_->suspend();
    return S_OK;
}

HRESULT AudioRenderer::BeginFlush() {
    HRESULT hr = BaseRenderer::BeginFlush();
    dropQueued();
    return hr;
}

HRESULT AudioRenderer::EndFlush() {
    // A sample being handed over as the flush began may have landed after the first drop.
    dropQueued();
    return BaseRenderer::EndFlush();
}

void AudioRenderer::dropQueued() {
    std::lock_guard lock(outputMutex_);
    pausedAnchor_.reset();
    if (!device_)
        return;
    ring_->clear();
    device_->discard();
}

void AudioRenderer::onHeard(ReferenceTime streamTime) {
    if (!running_)
        return;
    // Steer only while the graph runs on this clock: stream times are then its times.
    RefPtr<IReferenceClock> graphClock = clock();
    if (graphClock.get() != static_cast<IReferenceClock*>(clock_.get()))
        return;
    clock_->steer(runStart_.load() + streamTime);
}

// ---------------------------------------------------------------------------------------------
// Samples

bool AudioRenderer::wantsSample(MediaSample* sample) {
    if (sample->IsPreroll() == S_OK)
        return false;
    ReferenceTime start = 0, stop = 0;
    return !(sample->GetTime(&start, &stop) == S_OK && stop <= 0);
}

HRESULT AudioRenderer::ShouldDrawSampleNow(MediaSample* sample, ReferenceTime* start,
                                           ReferenceTime* stop) {
    HRESULT hr = BaseRenderer::ShouldDrawSampleNow(sample, start, stop);
    if (hr == S_FALSE && hasDevice())
        *start -= kDeviceLead;
    return hr;
}

void AudioRenderer::OnReceiveFirstSample(MediaSample* sample) {
    // The pause shows this position (a seek while paused); sound before the segment start is cut.
    ReferenceTime start = 0, stop = 0;
    if (failed(sample->GetTime(&start, &stop)))
        return;
    ReferenceTime segment = inputPin()->segmentStart();
    position()->RegisterMediaTime(segment + std::max<ReferenceTime>(start, 0), segment + stop);
}

HRESULT AudioRenderer::DoRenderSample(MediaSample* sample) {
    std::lock_guard lock(outputMutex_);
    if (!layout_)
        return S_OK;
    if (device_ && !(device_->layout() == *layout_))
        deviceTried_ = false;  // the type changed on a sample
    if (!deviceTried_) {
        openDeviceLocked();
        if (device_ && running_)
            device_->resume();
    }
    if (!device_)
        return S_OK;  // the silent sink: the scheduling has kept the time
    writeSoundLocked(sample);
    return S_OK;
}

bool AudioRenderer::TakePausedSample(MediaSample* sample) {
    ReferenceTime start = 0, stop = 0;
    if (failed(sample->GetTime(&start, &stop)))
        return false;
    std::lock_guard lock(outputMutex_);
    if (!layout_)
        return false;
    if (device_ && device_->layout() == *layout_) {
        // Into the ring while it has room; the device plays it, in order, once the graph runs.
        if (ring_->buffered() + size_t(sample->GetActualDataLength()) > ring_->capacity())
            return false;
        writeSoundLocked(sample);
        return true;
    }
    // The silent sink keeps nothing and nobody hears it: it takes what lies within
    // kPausedTakeAhead of the paused position, as a device's buffer would hold it.
    if (!pausedAnchor_)
        pausedAnchor_ = start;
    return start - *pausedAnchor_ <= kPausedTakeAhead;
}

void AudioRenderer::writeSoundLocked(MediaSample* sample) {
    const uint8_t* data = sample->GetPointer();
    size_t length = size_t(sample->GetActualDataLength());
    const uint64_t bytesPerSecond = layout_->bytesPerSecond;
    const uint64_t block = layout_->blockAlign;
    std::optional<ReferenceTime> time;
    ReferenceTime start = 0, stop = 0;
    if (succeeded(sample->GetTime(&start, &stop))) {
        if (start < 0) {
            uint64_t skip = (uint64_t(-start) * bytesPerSecond + kUnitsPerSecond - 1) /
                            uint64_t(kUnitsPerSecond);
            skip = (skip + block - 1) / block * block;
            if (skip >= length)
                return;
            data += skip;
            length -= skip;
            start += ReferenceTime(skip * uint64_t(kUnitsPerSecond) / bytesPerSecond);
        }
        time = start;
    }
    ring_->write(data, length, time);
}

}  // namespace tessaly
