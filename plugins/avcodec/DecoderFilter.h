// DecoderFilter: what the two "ffdshow" decoders share. When streaming starts it opens the
// libavcodec decoder for the connected input type (codec parameters from the shared mapping);
// each input sample is fed to it as a packet (SamplePackets.h) and every frame that comes out is
// handed to the derived filter (deliverFrame: zero or more per packet); end of stream drains the
// decoder (then drainTail) before passing the end on; a flush (seek) drops what the decoder
// holds. Undecodable packets and frames are skipped and counted (DecodeLoop.h).
//
// Output: a derived filter hands its samples to deliver(). With a picture queue (a capacity given
// to the constructor) they go downstream from the queue's own thread (PictureQueue.h), so that
// decoding and converting the next picture overlaps the work downstream on the one before; the
// end of the stream and new segments then follow once the queue has delivered everything before
// them. A failure downstream that the upstream filter can no longer hear of (after its end of
// stream) is reported to the graph as EC_ERRORABORT. Without a queue every sample is delivered at
// once on the streaming thread.
//
// Threads: type calls on the graph thread; input, end of stream and the flush on the upstream
// streaming thread under the receive lock (StreamTransformFilter.h); with a queue, Deliver on the
// queue's thread.
#pragma once

#include "avcodec/DecodeLoop.h"
#include "avcodec/PictureQueue.h"
#include "avcodec/SamplePackets.h"
#include "codeckit/FfmpegHandles.h"
#include "common/MediaTypeMapping.h"
#include "mediakit/StreamTransformFilter.h"

namespace tessaly {

class DecoderFilter : public StreamTransformFilter {
  public:
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

    // Packets and frames skipped as undecodable since streaming started.
    int skippedPackets() const { return counts_.refusedPackets + counts_.failedFrames; }

  protected:
    // `queuedPictures`: the capacity of the picture queue, 0 for none.
    explicit DecoderFilter(const Guid& clsid, size_t queuedPictures = 0);
    ~DecoderFilter() override;

    // StreamTransformFilter: a packet in, its frames out; the decoder drained at the end; the
    // decoder and the output side flushed.
    HRESULT submitInput(MediaSample* sample) override;
    HRESULT finish() override;
    void interrupt(HRESULT why) override;
    void flush() override;
    void settle() override;

    // Codec parameters of a type this decoder takes (its major type, a codec the store enables),
    // or null.
    virtual ParametersPtr decodableParameters(const MediaType& type,
                                              MediaTypeTiming* timing) const = 0;
    // Settings of the decoder context before it opens (threads); default none.
    virtual void prepareDecoder(AVCodecContext*) {}
    // The derived filter's streaming state: set up (after the decoder opened), and reset on a
    // flush. Receive lock held.
    virtual HRESULT startOutput(const MediaTypeTiming& timing) = 0;
    virtual void flushOutput() {}
    // A packet is about to enter the decoder / was refused by it.
    virtual void packetIn(const AVPacket&) {}
    virtual void packetRefused(const AVPacket&) {}
    // A decoded frame: deliver what it gives downstream. S_OK goes on.
    virtual HRESULT deliverFrame(const AVFrame& frame) = 0;
    // After the decoder is drained at the end of the stream: deliver what the output side still
    // holds. Default none.
    virtual HRESULT drainTail() { return S_OK; }

    // Passes a filled output sample on (through the picture queue when there is one): S_OK, or
    // downstream's answer (with a queue, the first answer other than S_OK to an earlier sample).
    HRESULT deliver(MediaSample* sample);

    // Codec parameters of `type` for `kind` of stream (AVMEDIA_TYPE_VIDEO/AUDIO), or null.
    static ParametersPtr parametersOf(const MediaType& type, AVMediaType kind,
                                      MediaTypeTiming* timing);

  private:
    HRESULT decode(const AVPacket* packet);  // null drains

    CodecContextPtr decoder_;
    FramePtr frame_;
    PacketPtr packet_;
    SamplePackets packets_;
    DecodeCounts counts_;
    const size_t queuedPictures_;
    PictureQueue queue_;
};

}  // namespace tessaly
