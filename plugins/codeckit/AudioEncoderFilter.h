// AudioEncoderFilter: the base of our audio compressors ("PCM", "AC-3", "AAC", "FLAC") and of the
// LAME MP3 encoder. It takes 16-bit PCM (WAVEFORMATEX, or WAVEFORMATEXTENSIBLE with the PCM
// sub-format), converts it with libswresample to what the libavcodec encoder takes (sample
// format, and rate and channel count when the encoder needs others), cuts it into the encoder's
// frames and delivers the packets in a WAVEFORMATEX type whose subtype is the wave format tag's
// GUID and whose extra bytes carry the codec's private data when it has any.
//
// Times: audio leaves continuous. The first input sample's start time is the origin; each packet's
// time is the origin plus its position in samples (the encoder's priming delay makes the first
// packets start slightly before the origin, as FFmpeg reports them). Media times carry the decode
// time stamps (PacketDelivery.h). End of stream pushes the resampler's and the encoder's delayed
// samples out (the last partial frame is padded with silence when the codec needs whole frames).
//
// Threads: settings on the graph thread, taking effect for the next output type / stream;
// streaming calls on the upstream thread under the receive lock (StreamTransformFilter.h).
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "codeckit/FfmpegHandles.h"
#include "codeckit/FramePool.h"
#include "codeckit/PcmFormat.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/StreamTransformFilter.h"

namespace tessaly {

class AudioEncoderFilter : public StreamTransformFilter {
  public:
    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& in, const MediaType& out) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

  protected:
    // `tag`: the wave format tag of the output (its GUID is the subtype).
    AudioEncoderFilter(const Guid& clsid, uint16_t tag);
    ~AudioEncoderFilter() override;

    // StreamTransformFilter: PCM in, the packets of every whole encoder frame out; the
    // resampler's and the encoder's delayed samples at the end; a fresh encoder after a flush.
    HRESULT submitInput(MediaSample* sample) override;
    HRESULT finish() override;
    void flush() override;

    virtual const AVCodec* codec() const = 0;
    // The largest channel count the codec takes (more are mixed down to stereo).
    virtual int maxChannels() const { return 8; }
    // The rate the encoder will run at for an input rate: the input's own when the codec takes
    // it, else the highest supported rate below it, else the lowest supported.
    virtual int outputRate(int inputRate) const;
    // Applies the compressor's settings to a fresh context whose sample format, rate, channel
    // layout and time base are set. A failure refuses the connection or the stream.
    virtual HRESULT configure(AVCodecContext* context, AVDictionary** options) = 0;
    // The output type for an opened encoder: the shared mapping's type for the encoder's codec
    // parameters (as an AVI stream, so that the subtype is the tag's GUID), with the average
    // bytes per second set to the uncompressed rate when the codec has no nominal bit rate
    // (FLAC), since the AVI multiplexer needs one. An empty type when there is none.
    virtual MediaType describeOutput(const AVCodecContext& encoder);

    void settingsChanged() { settingsGeneration_.fetch_add(1); }
    uint16_t tag() const { return tag_; }
    // The input format the filter is connected with, if any. Graph thread.
    std::optional<PcmInput> connectedInput();

  private:
    HRESULT openEncoder(const PcmInput& in, CodecContextPtr* encoder);
    HRESULT encodeFifo(bool final);
    HRESULT drain(bool final);
    HRESULT resetStream();
    HRESULT pushSamples(const uint8_t* pcm, int frames);

    uint16_t tag_;
    std::mutex configMutex_;  // guards primed_
    CodecContextPtr primed_;
    uint64_t primedGeneration_ = ~0ull;
    std::atomic<uint64_t> settingsGeneration_{0};

    // Streaming state (receive lock).
    PcmInput input_;
    CodecContextPtr encoder_;
    SwrPtr swr_;
    AudioFifoPtr fifo_;
    FramePool frames_;
    PacketPtr packet_;
    uint8_t** stage_ = nullptr;  // converted samples before they enter the FIFO
    int stageCapacity_ = 0;
    int frameSamples_ = 0;
    int64_t samplesSent_ = 0;
    ReferenceTime origin_ = 0;
    bool originSet_ = false;
    bool discontinuity_ = true;
    bool drained_ = false;
};

}  // namespace tessaly
