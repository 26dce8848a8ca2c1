// PostProcessor: the last filter of every stream in front of the multiplexer ("Video
// PostProcessor", "Audio PostProcessor", "Generic PostProcessor"). It makes the time line
// acceptable to the multiplexers and adapts a few media types for them:
//  - every sample is copied into the filter's own output buffer (two of at least 640 KiB);
//  - time stamps are forced to rise: a start before the previous end is lifted to it (audio is
//    made contiguous: each audio sample starts at the previous end), an end before its start
//    becomes the start, an untimed sample takes the previous end as start and end; compressed
//    video that carries rising decode times (media times) keeps its starts, which step back
//    where pictures are reordered (B-frames);
//  - every stream keeps the times of the source's common zero (the splitter's), so the streams
//    stay in step: a video whose first picture starts later than zero has that picture held
//    from 0; audio keeps its times, also the slightly negative ones of an encoder's priming
//    (the multiplexer moves the whole file so that nothing starts before 0); compressed audio
//    that starts later than 0.125 s (AC-3, DTS, MP3, MPEG audio) is preceded by zero bytes from
//    time 0;
//  - every sample is held back until the next one arrives, whose start becomes the held one's
//    end, so that consecutive samples meet; the last leaves at end of stream, a flush drops it;
//  - generic streams (subtitles, text) are copied without time handling;
//  - samples of a control stream pass through untouched.
// A sample that finds no output buffer because the graph is stopping is answered with
// VFW_E_WRONG_STATE, which upstream takes as the stop it is, not as a stream error.
// The type rules per multiplexer and stream kind are in PostProcessorTypes.h.
//
// A StreamTransformFilter: each sample is copied into an output buffer (Copy) and delivered when
// its successor arrives, the last at end of stream. Its input pin offers its own allocator and
// makes the output pin negotiate again with downstream whenever upstream picks one, so input and
// output never share buffers. Pins "Input" / "Output" (ids "In" / "Out"). While the filter
// is not stopped both pins accept only their current type. Connecting needs a graph
// (VFW_E_NOT_IN_GRAPH otherwise): once the output connects, the input is reconnected through the
// graph's ReconnectEx so that its allocator is negotiated again.
//
// Created with CreatePostProcessor(outer, result, kind) (FilterControls.h); answers
// IPostProcessorMarker, and IMediaSeeking / IMediaPosition with a pass-through to upstream.
//
// Threads and locks: Receive, EndOfStream, BeginFlush, EndFlush and NewSegment run on the
// stream's streaming thread (flushes may come from the seeking thread) and first wait on the
// PauseGate. The held sample is guarded by a lock of its own, so a flush from another thread
// never races a Receive. Trace records take the log's lock alone, before any delivery.
#pragma once

#include <memory>
#include <mutex>

#include "filters/FilterControls.h"
#include "filters/MuxKind.h"
#include "mediakit/PosPassThru.h"
#include "mediakit/StreamTransformFilter.h"

namespace tessaly {

class PostProcessor;

class PostProcessorInputPin : public TransformInputPin {
  public:
    PostProcessorInputPin(PostProcessor* filter, std::string name);
    // Stopped: the filter's CheckInputType. Streaming: only the current type.
    HRESULT CheckMediaType(const MediaType& type) override;
    // Under the filter lock: accepts the allocator, then lets a connected output pin choose its
    // allocator with downstream again (its buffer size follows the input's).
    HRESULT NotifyAllocator(MemAllocator* allocator, bool readOnly) override;

  private:
    PostProcessor* post_;
};

class PostProcessorOutputPin : public TransformOutputPin {
  public:
    PostProcessorOutputPin(PostProcessor* filter, std::string name);
    // Stopped: E_INVALIDARG while the input is unconnected, else CheckTransform. Streaming: only
    // the current type.
    HRESULT CheckMediaType(const MediaType& type) override;

  private:
    PostProcessor* post_;
};

class PostProcessor : public StreamTransformFilter, public IPostProcessorMarker {
  public:
    // Held samples need two output buffers of at least this size.
    static constexpr int32_t kMinimumBufferBytes = 655360;
    // Compressed audio starting later than this is padded from 0.
    static constexpr ReferenceTime kAudioPaddingLimit = 1250000;

    explicit PostProcessor(PostProcessorKind kind);
    ~PostProcessor() override;

    PostProcessorKind kind() const { return kind_; }

    // IMediaSeeking / IMediaPosition: a pass-through over the input pin, created on first
    // request (null when it cannot be created).
    Unknown* getInterface(const std::type_info& iid) override;

    // Type rules and buffers.
    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& in, const MediaType& out) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    // Two buffers of the input's buffer size, at least kMinimumBufferBytes, aligned at least as
    // the input's.
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override;
    HRESULT CompleteConnect(PinDirection direction, IPin* peer) override;

    // Streaming.
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

    // The sample waiting for its successor, if any (for tests).
    bool holdsSample();

  protected:
    std::unique_ptr<TransformInputPin> createInputPin(const std::string& name) override;
    std::unique_ptr<TransformOutputPin> createOutputPin(const std::string& name) override;

    // StreamTransformFilter: every streaming call waits on the PauseGate first; a sample in
    // releases the one held before it; the held one leaves at the end and is dropped by a flush
    // or a stop.
    void admit() override;
    HRESULT submitInput(MediaSample* sample) override;
    HRESULT finish() override;
    void interrupt(HRESULT why) override;

  private:
    bool isVideo() const;
    bool isAudio() const;
    // Zero bytes from time 0 to the base time, delivered before the first real sample.
    HRESULT pad(MediaSample* input, MediaSample* first);
    RefPtr<MediaSample> takeHeld();
    // The output's buffers are being given back (the graph stops): no buffer is no error then.
    bool stopping();

    const PostProcessorKind kind_;

    // Time state, from one StartStreaming to the next.
    ReferenceTime prevEnd_ = 0;
    int64_t prevDecodeStart_ = 0;  // video: the previous sample's decode time
    bool havePrevDecode_ = false;  // it had one, rising
    bool havePrev_ = false;
    bool prevUntimed_ = true;
    ReferenceTime baseTime_ = 0;  // the first sample's start
    bool baseSet_ = false;
    bool useBaseTime_ = false;  // the first picture was held from 0
    uint32_t bytesPerSecond_ = 0;
    bool paddingAllowed_ = false;

    std::mutex heldLock_;
    RefPtr<MediaSample> held_;

    std::mutex creationLock_;
    std::unique_ptr<PosPassThru> position_;
};

}  // namespace tessaly
