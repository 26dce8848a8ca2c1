// DecoderFilter: what the two "ffdshow" decoders share. When streaming starts it opens the
// libavcodec decoder for the connected input type (codec parameters from the shared mapping);
// Receive feeds each input sample to it as a packet (SamplePackets.h) and hands every frame that
// comes out to the derived filter (deliverFrame: zero or more per packet); end of stream drains
// the decoder (then drainTail) before passing the end on; a flush (seek) drops what the decoder
// holds. Undecodable packets and frames are skipped and counted (DecodeLoop.h).
//
// Threads: type calls on the graph thread; Receive, EndOfStream and the flush on the upstream
// streaming thread under the receive lock (EndFlush takes it).
#pragma once

#include "avcodec/DecodeLoop.h"
#include "avcodec/FfmpegHandles.h"
#include "avcodec/SamplePackets.h"
#include "common/MediaTypeMapping.h"
#include "mediakit/TransformFilter.h"

namespace tessaly {

class DecoderFilter : public TransformFilter {
  public:
    HRESULT Transform(MediaSample*, MediaSample*) override { return E_UNEXPECTED; }
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Receive(MediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;

    // Packets and frames skipped as undecodable since streaming started.
    int skippedPackets() const { return counts_.refusedPackets + counts_.failedFrames; }

  protected:
    explicit DecoderFilter(const Guid& clsid);
    ~DecoderFilter() override;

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
};

}  // namespace tessaly
