// AudioRenderer: the "Audio Renderer" component. It plays uncompressed sound (PCM of 8, 16 or 32
// bits, or 32-bit float; PcmLayout.h) on the default Qt Multimedia output and offers the graph its
// reference clock (AudioClock: the system clock steered by the sound heard).
//
// - Timing: samples go through the kit renderer's scheduling against the graph clock; with a
//   sound device they are handed over kDeviceLead ahead of their time into a ring of one second
//   that the device drains (AudioDevice), so the device never starves and the ring never fills.
//   Without a clock (SetSyncSource(null)) samples are taken as they come and what the ring cannot
//   hold is dropped, so such a graph runs flat out.
// - Silent sink: without a QCoreApplication, without an output device (a machine or CI without a
//   sound server) or without Qt Multimedia in the build, nothing is played; the scheduling
//   against the clock (the system clock then) still paces the stream, so playback keeps its speed.
// - Sound that ends before the segment start (the run-up after a seek) is dropped, and the
//   leading part of a sample that straddles it is cut off.
// - Pausing suspends the device, a flush or stop drops the queued sound, running resumes.
//   While paused the renderer goes on taking sound into the ring as far as it has room (the
//   silent sink: up to kPausedTakeAhead past the paused position), as a sound card's buffer
//   would: a file whose sound lies ahead of its pictures (the preload of an AVI file) would
//   otherwise hold the splitter up before the pictures that the pause waits for.
// - IBasicAudio: volume in hundredths of a decibel (-10000 silent .. 0 full), applied to the
//   device as the linear gain 10^(volume / 2000) (0 at -10000).
//
// Threads: state changes and IBasicAudio on the graph thread (volume from any thread); the
// device is opened on the graph thread when the graph first pauses; samples on the streaming
// thread. The output lock guards the device and the layout.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "mediakit/BaseRenderer.h"
#include "mediakit/RendererInterfaces.h"
#include "render/AudioClock.h"
#include "render/AudioDevice.h"
#include "render/AudioRing.h"
#include "render/PcmLayout.h"

namespace tessaly {

class AudioRenderer : public BaseRenderer, public IBasicAudio {
  public:
    static constexpr ReferenceTime kDeviceLead = 200 * kUnitsPerMillisecond;
    static constexpr ReferenceTime kPausedTakeAhead = kUnitsPerSecond;

    static RefPtr<IBaseFilter> create();

    // IBasicAudio
    HRESULT put_Volume(long volume) override;
    HRESULT get_Volume(long* volume) override;

    // IReferenceClock is answered by the renderer's AudioClock.
    Unknown* getInterface(const std::type_info& iid) override;

    HRESULT Pause() override;
    HRESULT Stop() override;

    // BaseRenderer
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT SetMediaType(const MediaType& type) override;
    HRESULT BreakConnect() override;
    HRESULT ShouldDrawSampleNow(MediaSample* sample, ReferenceTime* start,
                                ReferenceTime* stop) override;
    HRESULT DoRenderSample(MediaSample* sample) override;
    void OnReceiveFirstSample(MediaSample* sample) override;
    bool wantsSample(MediaSample* sample) override;
    bool TakePausedSample(MediaSample* sample) override;
    HRESULT OnStartStreaming() override;
    HRESULT OnStopStreaming() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // Whether a sound device plays (false: the silent sink). Any thread.
    bool hasDevice();
    // The gain applied for `volume` (hundredths of a decibel).
    static double linearGain(long volume);

  protected:
    AudioRenderer();
    ~AudioRenderer() override;

  private:
    // With the output lock held.
    void openDeviceLocked();
    // Drops the sound not yet played.
    void dropQueued();
    // Puts the sample's sound into the ring, cutting what lies before the segment start (output
    // lock held, with a device).
    void writeSoundLocked(MediaSample* sample);
    // The device thread reports the stream time of the sound now heard.
    void onHeard(ReferenceTime streamTime);

    RefPtr<AudioClock> clock_;
    std::shared_ptr<AudioRing> ring_;
    std::atomic<long> volume_{kVolumeFull};
    std::atomic<bool> running_{false};
    std::atomic<ReferenceTime> runStart_{0};

    std::mutex outputMutex_;  // guards what follows
    std::optional<PcmLayout> layout_;
    std::unique_ptr<AudioDevice> device_;
    bool deviceTried_ = false;                   // opening was tried for this layout
    std::optional<ReferenceTime> pausedAnchor_;  // silent sink: the first sound taken paused
};

}  // namespace tessaly
