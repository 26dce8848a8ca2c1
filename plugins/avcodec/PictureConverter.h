// PictureConverter: moves pictures between FFmpeg frames and the framework's picture layouts with
// libswscale, writing straight into the destination buffer (no intermediate picture).
//
// Layouts of framework pictures:
//   Rgb24  bottom-up BGR, 3 bytes a pixel, rows padded to 4 bytes (BITMAPINFOHEADER, 24 bits)
//   Rgb32  bottom-up BGRX, 4 bytes a pixel
//   Yv12   top-down planar 4:2:0: Y (pitch width), then V, then U (pitch width / 2); even sizes
//
// One converter serves one stream; it is not thread-safe. The scaler context is kept between
// calls and rebuilt only when a source or destination property changes, so the per-picture cost
// is the conversion itself.
#pragma once

#include <cstdint>

#include "avcodec/FfmpegHandles.h"

namespace tessaly {

enum class PictureLayout { Rgb24, Rgb32, Yv12 };

struct PictureFormat {
    PictureLayout layout = PictureLayout::Rgb24;
    int width = 0;
    int height = 0;  // positive; RGB layouts are bottom-up
};

// Bytes one picture of `format` takes.
uint32_t pictureBytes(const PictureFormat& format);

class PictureConverter {
  public:
    PictureConverter() = default;
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Converts (and, when the sizes differ, scales) `frame` into `dst`, which holds at least
    // pictureBytes(format) bytes. The frame's colour matrix and range are honoured (BT.709 for
    // pictures that say so, BT.601 otherwise). false when the scaler cannot be set up for the
    // frame's pixel format; `dst` is then untouched.
    bool toPicture(const AVFrame& frame, const PictureFormat& format, uint8_t* dst);

    // Converts an RGB24 picture (bottom-up unless `topDown`) of width x height, rows padded to 4
    // bytes, into `frame`, whose format, width and height are set and whose buffers are
    // writable. BT.601 limited range for YUV frames. false when the scaler cannot be set up.
    bool fromRgb24(const uint8_t* src, int width, int height, bool topDown, AVFrame* frame);

    // Drops the scaler context (the next call builds a new one).
    void reset();

  private:
    bool prepare(int srcW, int srcH, AVPixelFormat srcFmt, int dstW, int dstH, AVPixelFormat dstFmt,
                 int colorspace, bool fullRange);

    SwsPtr sws_;
    int srcW_ = 0, srcH_ = 0, dstW_ = 0, dstH_ = 0;
    AVPixelFormat srcFmt_ = AV_PIX_FMT_NONE, dstFmt_ = AV_PIX_FMT_NONE;
    int colorspace_ = -1;
    bool fullRange_ = false;
};

}  // namespace tessaly
