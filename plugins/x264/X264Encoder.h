// X264Encoder: the "x264vfw H.264 Codec" video compressor (short name "x264"). It encodes the
// program's RGB24 pictures into H.264 with libavcodec's libx264 encoder, configured by the
// 9048-byte record of X264Settings.h through IAMVfwCompressDialogs (the program sends it with
// SendDriverMessage(ICM_SETSTATE, record, size); another size or a field out of range is refused
// with E_INVALIDARG; GetState answers the size query). It has no configuration dialog:
// ShowDialog answers S_FALSE to both queries and E_NOTIMPL otherwise.
//
// Output (agreed with the multiplexers through the shared media type mapping): an Annex B byte
// stream in a VIDEOINFOHEADER whose subtype and compression code are "H264" (or the record's
// code, or IAMStreamConfig's), with the sequence and picture parameter sets, start-code
// prefixed, as the trailing bytes after the bitmap header (codec private data) and repeated in
// band before every key frame. Samples carry pts (times) and dts (media times) in 100 ns; with
// B-frames (three in the program's preset) packets leave in decode order with reordered pts. The
// encoder's look-ahead delays output; end of stream drains it.
#pragma once

#include "codeckit/StatefulVideoCompressor.h"
#include "mediakit/FilterRegistry.h"

namespace tessaly {

inline constexpr Guid CLSID_X264Compressor = "{A91774A6-69D5-48F9-821B-E2C5F3648986}"_guid;

class X264Encoder final : public StatefulVideoCompressor {
  public:
    static RefPtr<IBaseFilter> create();

    HRESULT ShowDialog(int32_t dialog, void* parentWidget) override;

    static FilterEntry registryEntry(const std::string& modulePath);

  protected:
    const AVCodec* codec() const override;
    AVPixelFormat pixelFormat() const override { return AV_PIX_FMT_YUV420P; }
    HRESULT configure(AVCodecContext* context, AVDictionary** options) override;
    uint32_t defaultFourCc() const override;
    uint32_t nominalBitRate() const override;
    HRESULT validate(const std::vector<uint8_t>& record) const override;

  private:
    X264Encoder();
};

}  // namespace tessaly
