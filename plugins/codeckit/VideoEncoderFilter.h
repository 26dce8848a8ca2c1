// VideoEncoderFilter: the base of our video compressors (MJPEG, HuffYUV, FFV1, MPEG-4 Part 2,
// Xvid, x264). It takes the program's pictures (RGB24, bottom-up, VIDEOINFOHEADER or
// VIDEOINFOHEADER2) and delivers the packets of a libavcodec encoder in a VIDEOINFOHEADER type
// whose subtype and compression code are the codec's four-character code and whose trailing bytes
// (after the bitmap header) hold the codec's private data when it has any.
//
// A derived compressor names the codec and pixel format and applies its settings to a fresh codec
// context (configure); everything else (type negotiation, the output pin's IAMStreamConfig,
// picture conversion, time stamps, draining) is here.
//
// Colour: pictures are turned into limited-range YUV with the matrix a player expects for their
// size (BT.709 for high definition, BT.601 below) and the stream says so where the codec can
// (colour description of H.264); the full-range JPEG formats keep BT.601 full range.
//
// Encoders delay and reorder: each input picture yields zero or more packets
// (StreamTransformFilter). Each picture is converted and handed to the encoding thread
// (EncodeWorker), which encodes it and delivers the packets; the first refusal or failure of that
// delivery is answered with the next picture. End of stream waits for the encoding thread, drains
// the encoder and passes it on; a flush drops what is queued and what the encoder holds and starts
// a new one with the settings of the stream's start.
//
// Output sample properties: see PacketDelivery.h (times = pts, media times = dts, 100 ns, input
// time of the first picture as origin).
//
// IAMStreamConfig (output pin): SetFormat takes a video type with a four-character-code subtype
// and a VIDEOINFOHEADER(2); from then on the output type carries that subtype, the format's
// compression code (the subtype's code when it is 0) and its bitrate (when not 0). Only these
// three are taken; size, frame duration and codec data always come from the input and the encoder.
//
// Threads: settings (SetFormat, the derived classes' configuration calls) on the graph thread;
// they take effect when the next output type is built or the next stream starts: a stream keeps
// the settings of its start, also when a flush starts its encoder afresh. Streaming calls
// on the upstream thread under the receive lock; encoding and delivery on the encoding thread.
#pragma once

#include <atomic>
#include <mutex>

#include "codeckit/EncodeWorker.h"
#include "codeckit/FfmpegHandles.h"
#include "codeckit/FramePool.h"
#include "codeckit/PacketDelivery.h"
#include "codeckit/PictureConverter.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/StreamTransformFilter.h"

namespace tessaly {

class VideoEncoderFilter : public StreamTransformFilter {
  public:
    // TransformFilter
    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& in, const MediaType& out) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

    // IAMStreamConfig of the output pin. SetFormat: E_POINTER/VFW_E_INVALIDMEDIATYPE for a type
    // that is not a four-character-code video type with a video info format; VFW_E_NOT_STOPPED
    // (nothing changed) unless the filter is stopped; while the output is connected the pins are
    // reconnected with the new type.
    // GetFormat: the type the output pin offers now; VFW_E_NOT_CONNECTED before the input is.
    HRESULT SetOutputFormat(const MediaType& type);
    HRESULT GetOutputFormat(MediaType* type);

  protected:
    // `fourCc`: the code of the output type until IAMStreamConfig sets another (see
    // defaultFourCc).
    VideoEncoderFilter(const Guid& clsid, uint32_t fourCc);
    ~VideoEncoderFilter() override;

    std::unique_ptr<TransformOutputPin> createOutputPin(const std::string& name) override;

    // StreamTransformFilter: a picture in, its packets out on the encoding thread; the encoder
    // drained at the end; the queue refused on a flush or stop; a fresh encoder after a flush.
    HRESULT submitInput(MediaSample* sample) override;
    HRESULT finish() override;
    void interrupt(HRESULT why) override;
    void flush() override;
    void settle() override;

    // The encoder (libavcodec's, found by name by the derived class) and its input pixel format.
    virtual const AVCodec* codec() const = 0;
    virtual AVPixelFormat pixelFormat() const = 0;
    // Applies the compressor's settings to a fresh context whose size, pixel format, time base,
    // frame rate and thread count are already set; may add private options. A failure refuses
    // the connection or the start of streaming. Graph thread or streaming start.
    virtual HRESULT configure(AVCodecContext* context, AVDictionary** options) = 0;
    // The code of the output type while IAMStreamConfig has set none: the constructor's.
    virtual uint32_t defaultFourCc() const { return fourCc_; }
    // The bitrate (bits per second) the output type announces when SetFormat gave none.
    virtual uint32_t nominalBitRate() const { return 0; }
    // Lossless codecs may exceed the raw picture size; their buffers are made larger.
    virtual bool lossless() const { return false; }
    // 4:2:0 codecs need even sizes; the input type is refused otherwise.
    virtual bool needsEvenSize() const { return true; }

    // Tells the filter that the settings configure() reads have changed.
    void settingsChanged() { settingsGeneration_.fetch_add(1); }
    // The bitrate (bits per second) IAMStreamConfig asked for, 0 when none.
    uint32_t requestedBitRate();

  private:
    struct InputFacts {
        int width = 0;
        int height = 0;  // positive
        bool topDown = false;
        ReferenceTime frameDuration = 0;
        uint32_t rowBytes = 0;
    };
    static std::optional<InputFacts> inputFacts(const MediaType& type);
    HRESULT openEncoder(const InputFacts& in, CodecContextPtr* encoder);
    // The colour matrix, primaries, transfer and range of a YUV encoder, by the picture's size.
    static void describeColour(AVCodecContext* ctx);
    HRESULT buildOutputType(MediaType* type);
    // Encoding thread: sends one picture to the encoder and delivers what comes out.
    HRESULT encode(AVFrame* frame);
    HRESULT drain(bool final);
    void setTiming(ReferenceTime origin, ReferenceTime frameDuration);
    // The subtype code and compression code of the output type (config lock held).
    void outputCodes(uint32_t* subtype, uint32_t* compression) const;

    const uint32_t fourCc_;
    std::mutex configMutex_;  // guards request_, primed_ and primedGeneration_
    struct Request {
        uint32_t subtypeFourCc = 0;  // 0 until IAMStreamConfig sets one
        uint32_t compression = 0;
        uint32_t bitRate = 0;
    } request_;
    CodecContextPtr primed_;  // opened for the last output type; handed to the next stream
    uint64_t primedGeneration_ = ~0ull;
    std::atomic<uint64_t> settingsGeneration_{0};
    std::atomic<uint32_t> requestedBitRate_{0};  // request_.bitRate, readable inside configure()

    // Streaming state (receive lock).
    CodecContextPtr encoder_;
    PacketPtr packet_;
    FramePool frames_;
    PictureConverter converter_;
    InputFacts input_;
    AVRational timeBase_{1, 25};
    ReferenceTime origin_ = 0;
    bool originSet_ = false;
    int64_t lastPts_ = AV_NOPTS_VALUE;
    ReferenceTime nextStart_ = 0;
    bool drained_ = false;

    // The encoding thread's view: packet timing (changed by the streaming thread under its lock)
    // and the discontinuity flag of the next packet (encoding thread, or streaming thread while
    // the worker is idle).
    std::mutex timingMutex_;
    PacketTiming timing_;
    bool discontinuity_ = true;
    EncodeWorker worker_{[this](AVFrame* frame) { return encode(frame); }};
};

}  // namespace tessaly
