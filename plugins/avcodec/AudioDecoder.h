// AudioDecoder: the "ffdshow Audio Decoder" component (CLSID_FfdshowAudio). It decodes every audio
// format of DecoderFormats.h with libavcodec and delivers 16-bit PCM at the stream's rate
// (libswresample converts the sample format and mixes the channels):
//   channels   the stream's own layout (WAVEFORMATEXTENSIBLE above two channels), unless the
//              store's "mixerOut" asks for mono or stereo (DecoderSettings.h); more than eight
//              channels are mixed down to stereo
//   times      continuous: each buffer starts where the previous one ended, counted in samples
//              from the first packet's time; the series is moved to a packet's own time only
//              when that differs by more than 20 ms (a gap or jump in the stream)
// A format disabled in the store is refused at CheckInputType. Frames whose rate or layout
// differ from the connected type (a stream that changes mid-way) are resampled and remixed to it.
// Undecodable packets are skipped. End of stream drains the decoder and the resampler; a flush
// drops both.
//
// Threads: as VideoDecoder.
#pragma once

#include "avcodec/DecoderFilter.h"

namespace tessaly {

class AudioDecoder final : public DecoderFilter {
  public:
    static RefPtr<IBaseFilter> create();
    ~AudioDecoder() override;

    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& in, const MediaType& out) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override;
    HRESULT StopStreaming() override;

  protected:
    ParametersPtr decodableParameters(const MediaType& type,
                                      MediaTypeTiming* timing) const override;
    HRESULT startOutput(const MediaTypeTiming& timing) override;
    void flushOutput() override;
    HRESULT deliverFrame(const AVFrame& frame) override;
    HRESULT drainTail() override;

  private:
    AudioDecoder();

    // The output rate and layout for an input type.
    bool outputFormat(const MediaType& input, int* rate, AVChannelLayout* layout) const;
    HRESULT convert(const AVFrame* frame);  // null flushes the resampler
    bool prepareResampler(const AVFrame& frame);

    // Streaming state (receive lock).
    SwrPtr swr_;
    AVChannelLayout swrInLayout_{};
    int swrInRate_ = 0;
    int swrInFormat_ = -1;
    int outRate_ = 0;
    AVChannelLayout outLayout_{};
    int outCapacity_ = 0;  // samples per output buffer
    ReferenceTime anchorTime_ = 0;
    int64_t anchorSamples_ = 0;  // samples delivered since anchorTime_
    bool anchored_ = false;
    bool discontinuity_ = true;
};

}  // namespace tessaly
