// BaseRenderer: the kit's sink with one input pin ("In"). It schedules each sample against the
// graph clock (or renders at once when there is none or ShouldDrawSampleNow says so), holds the
// first sample while paused so that a pause completes with a picture ready, and reports
// EC_COMPLETE to the graph once end of stream is reached while running.
//
// Derived renderers implement CheckMediaType and DoRenderSample, and may hook SetMediaType,
// ShouldDrawSampleNow, OnStartStreaming (entering Running) and OnStopStreaming (leaving
// Running), OnReceiveFirstSample (a sample arrives while paused), wantsSample (drop a sample
// before anything else looks at it).
//
// Threads: Receive/EndOfStream/flush come on the upstream streaming thread; state changes on the
// graph thread. DoRenderSample never runs during OnStartStreaming/OnStopStreaming: a state
// change waits until the sample being rendered is done.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"
#include "mediakit/PosPassThru.h"
#include "mediakit/RendererInterfaces.h"

namespace tessaly {

class BaseRenderer;

class RendererInputPin : public BaseInputPin {
  public:
    RendererInputPin(BaseRenderer* renderer, std::string name);
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT SetMediaType(const MediaType& type) override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(MediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

  private:
    BaseRenderer* renderer_;
};

class BaseRenderer : public BaseFilter, public IPresentationStats {
  public:
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(ReferenceTime start) override;
    HRESULT GetState(uint32_t timeoutMs, FilterState* state) override;
    // IMediaSeeking / IMediaPosition: a RendererPosPassThru created on first request.
    Unknown* getInterface(const std::type_info& iid) override;

    virtual HRESULT CheckMediaType(const MediaType& type) = 0;
    virtual HRESULT DoRenderSample(MediaSample* sample) = 0;
    virtual HRESULT SetMediaType(const MediaType& type);
    virtual HRESULT CompleteConnect(IPin* peer);
    virtual HRESULT BreakConnect();
    // S_OK: render now; S_FALSE: wait until *start on the clock (start and stop filled in); a
    // failure: drop the sample. Default: now without a clock or sample time, else wait.
    virtual HRESULT ShouldDrawSampleNow(MediaSample* sample, ReferenceTime* start,
                                        ReferenceTime* stop);
    // Whether a sample that arrived is wanted at all. An unwanted sample is dropped (Receive
    // answers S_OK) before it can become the paused picture or be scheduled: a renderer drops the
    // pictures a decoder hands on from the key frame before a seek target, so that a pause after
    // the seek shows the target. Streaming thread, no lock held. Default: every sample.
    virtual bool wantsSample(MediaSample*) { return true; }
    // A sample that arrives while paused once the pause has its sample (or is the paused sample
    // itself, after OnReceiveFirstSample): a renderer that can keep it without presenting it yet
    // (sound copied into an output buffer) takes it and returns true, so that upstream goes on
    // delivering; false makes it wait for Run as usual. Streaming thread, no lock held, never
    // during a state change. Default: false.
    virtual bool TakePausedSample(MediaSample*) { return false; }
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }
    virtual void OnReceiveFirstSample(MediaSample*) {}

    // IPresentationStats: how late the samples scheduled on the clock were rendered (a renderer
    // that knows more, such as when pictures reach the screen, adds it). Any thread.
    HRESULT GetPresentationStats(PresentationStats* stats) override;
    HRESULT ResetPresentationStats() override;

    // Reports EC_COMPLETE (S_OK, this filter) to the graph. Any thread.
    HRESULT NotifyEndOfStream();

    // Streaming, from the input pin. A renderer that holds data of its own (queued sound)
    // overrides the flush calls to drop it, calling these first; one that has something to show
    // at the end overrides EndOfStream, calling it last.
    HRESULT Receive(MediaSample* sample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();

    RendererInputPin* inputPin();
    // The position object (created when first asked for).
    RendererPosPassThru* position();

  protected:
    explicit BaseRenderer(const Guid& clsid, std::string pinName = "In");
    ~BaseRenderer() override;

  private:
    bool waitForRenderTime(std::unique_lock<std::mutex>& lock, ReferenceTime sampleStart);
    // A sample scheduled on the clock is about to be rendered (render lock held).
    void noteRenderTime(ReferenceTime sampleStart, ReferenceTime sampleStop);
    void waitUntilNotRendering(std::unique_lock<std::mutex>& lock);

    std::string pinName_;
    std::once_flag pinCreated_;
    std::unique_ptr<RendererInputPin> input_;
    std::mutex positionMutex_;
    std::unique_ptr<RendererPosPassThru> position_;

    std::mutex renderMutex_;
    std::condition_variable renderCv_;
    bool ready_ = false;    // a pause has its sample (or end of stream)
    bool eos_ = false;      // end of stream received
    bool eosSent_ = false;  // EC_COMPLETE sent for it
    bool flushing_ = false;
    bool inRender_ = false;  // DoRenderSample running
    bool rendered_ = false;  // a sample was rendered since the last start, flush or stop
    // Render timing (guarded by the render lock).
    uint64_t timedCount_ = 0;
    uint64_t timedLate_ = 0;
    ReferenceTime latenessSum_ = 0;
    ReferenceTime latenessMax_ = 0;
};

}  // namespace tessaly
