// XvidEncoder: the "Xvid MPEG-4 Codec" video compressor (short name "xvid"). It encodes the
// program's RGB24 pictures into MPEG-4 Advanced Simple Profile with libavcodec's libxvid encoder,
// configured by the 3532-byte record of XvidSettings.h through IAMVfwCompressDialogs
// (StatefulVideoCompressor.h: size query, copy, SetState with the size check; a record with a
// field out of range is refused with E_INVALIDARG too).
//
// Output: VIDEOINFOHEADER, four-character code "XVID" until IAMStreamConfig names another (the
// program writes "XVID" or "DIVX"); the header bitrate is the one IAMStreamConfig gave, else the
// record's. The stream carries its VOL header in band at every key frame, as AVI wants.
//
// ShowDialog: QueryConfig answers S_OK, QueryAbout S_FALSE; Config shows XvidConfigDialog (modal,
// Qt widgets; needs a QApplication, else E_UNEXPECTED) and answers S_OK when the user accepted
// (the record is replaced), S_FALSE when cancelled; About E_NOTIMPL.
#pragma once

#include "codeckit/StatefulVideoCompressor.h"
#include "mediakit/FilterRegistry.h"

namespace tessaly {

inline constexpr Guid CLSID_XvidCompressor = "{87999AD9-A10E-471A-809E-092602A3D0A7}"_guid;

class XvidEncoder final : public StatefulVideoCompressor {
  public:
    static RefPtr<IBaseFilter> create();

    HRESULT ShowDialog(int32_t dialog, void* parentWidget) override;

    // The registry entry of the compressor implemented by `modulePath`.
    static FilterEntry registryEntry(const std::string& modulePath);

  protected:
    const AVCodec* codec() const override;
    AVPixelFormat pixelFormat() const override { return AV_PIX_FMT_YUV420P; }
    HRESULT configure(AVCodecContext* context, AVDictionary** options) override;
    uint32_t nominalBitRate() const override;
    HRESULT validate(const std::vector<uint8_t>& record) const override;

  private:
    XvidEncoder();
};

}  // namespace tessaly
