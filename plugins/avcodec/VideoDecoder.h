// VideoDecoder: the "ffdshow Video Decoder" component (CLSID_FfdshowVideo). It decodes every
// compressed video format of DecoderFormats.h with libavcodec (frame and slice threads) and
// delivers pictures as
//   position 0  RGB24, bottom-up (VIDEOINFOHEADER2 when the input type carries a picture aspect
//               other than the frame's shape or the interlaced flag, else VIDEOINFOHEADER)
//   position 1  RGB24 VIDEOINFOHEADER (only when position 0 is a VIDEOINFOHEADER2)
//   then        RGB32 bottom-up and YV12 (even sizes only), in the same header kind as position 0
// A VIDEOINFOHEADER2 output keeps the input's picture aspect and interlace flags.
//
// A stream shown turned (its type carries a display rotation, FormatBlocks.h) leaves turned as it
// is shown, in RGB only: after a quarter turn its width and height (and picture aspect) are
// exchanged, so the analysis, the conversion and the preview all see the upright picture.
//
// A format disabled in the per-user store (DecoderSettings.h) is refused at CheckInputType.
//
// Streaming (DecoderFilter.h): one input packet gives zero or more pictures. Each picture's
// start time comes from the input sample times (PresentationTimes.h: reordered pictures keep
// their own presentation time whether the container stamps presentation or decode order), its
// stop time is start + the packet's duration, else the type's frame duration. A picture without
// a time of its own (its packet carried none) gets the start where the previous one ended and no
// stop time (GetTime answers VFW_S_NO_STOP_TIME). Media times equal the times. A packet the decoder
// cannot decode is skipped (the stream goes on); only running out of memory or a picture that
// cannot be converted stops it. End of stream drains the decoder; a flush (seek) drops everything
// it holds. Pictures whose size changes mid-stream are scaled to the connected size.
//
// Threads: type calls on the graph thread; decoding and colour conversion on the upstream thread
// under the receive lock (libavcodec's own threads stay inside the decoder); the pictures go
// downstream from the picture queue's thread (DecoderFilter.h), at most two waiting, so the
// filters downstream work on one picture while the next is decoded.
#pragma once

#include "avcodec/DecoderFilter.h"
#include "avcodec/PresentationTimes.h"
#include "codeckit/PictureConverter.h"
#include "mediakit/FormatBlocks.h"

namespace tessaly {

class VideoDecoder final : public DecoderFilter {
  public:
    static RefPtr<IBaseFilter> create();

    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& in, const MediaType& out) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT SetMediaType(PinDirection direction, const MediaType& type) override;
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override;
    HRESULT StopStreaming() override;

  protected:
    ParametersPtr decodableParameters(const MediaType& type,
                                      MediaTypeTiming* timing) const override;
    void prepareDecoder(AVCodecContext* decoder) override;
    HRESULT startOutput(const MediaTypeTiming& timing) override;
    void flushOutput() override;
    void packetIn(const AVPacket& packet) override;
    void packetRefused(const AVPacket& packet) override;
    HRESULT deliverFrame(const AVFrame& frame) override;

  private:
    VideoDecoder();

    struct InputFacts {
        int width = 0;
        int height = 0;
        ReferenceTime frameDuration = 0;
        bool useVih2 = false;
        uint32_t interlaceFlags = 0;
        uint32_t aspectX = 0;
        uint32_t aspectY = 0;
        int rotation = 0;  // degrees clockwise the pictures are turned on their way out
    };
    static std::optional<InputFacts> inputFacts(const MediaType& type);
    std::vector<MediaType> outputTypes();

    // Streaming state (receive lock).
    PictureConverter converter_;
    PictureFormat picture_{};  // the connected output layout and size
    PresentationTimes times_;
    ReferenceTime frameDuration_ = 0;
    int rotation_ = 0;
    ReferenceTime nextStart_ = 0;
    bool discontinuity_ = true;
};

}  // namespace tessaly
