// PictureConverter: moves pictures between FFmpeg frames and the framework's picture layouts,
// writing straight into the destination buffer (no intermediate picture, except for a turned
// picture). 8-bit 4:2:0 to RGB24 and back at the same size, the pictures of every conversion,
// go through the exact kernels of common/RgbYuvKernels.h; everything else through libswscale.
//
// Layouts of framework pictures:
//   Rgb24  bottom-up BGR, 3 bytes a pixel, rows padded to 4 bytes (BITMAPINFOHEADER, 24 bits)
//   Rgb32  bottom-up BGRX, 4 bytes a pixel
//   Yv12   top-down planar 4:2:0: Y (pitch width), then V, then U (pitch width / 2); even sizes
//
// Colour matrices: a YUV frame is read with the matrix it states; a frame that states none with
// BT.709 when it is high definition (wider than 1279 or taller than 576 rows), else BT.601, as
// players show such pictures. RGB pictures written into YUV frames use the matrix the caller
// names, limited range.
//
// Every column is written, and only once: libswscale's fast YUV-to-RGB path works in groups of 8
// pixels whose vector stores run a few bytes past the row, and when a whole group would not fit
// the destination row it leaves the last 1 to 7 columns alone. So rows are always written in
// memory order (a bottom-up picture by reading the source from its last row up), the bytes past
// a row land in the row written next, and the last columns are converted separately through a
// small strip of their own. The destination needs room for one more row after its end.
//
// One converter serves one stream; it is not thread-safe. The scaler contexts and the strip and
// turning buffers are kept between calls and rebuilt only when a source or destination property
// changes, so the per-picture cost is the conversion itself.
#pragma once

#include <cstdint>
#include <vector>

#include "codeckit/FfmpegHandles.h"
#include "common/RgbYuvKernels.h"

namespace tessaly {

enum class PictureLayout { Rgb24, Rgb32, Yv12 };

struct PictureFormat {
    PictureLayout layout = PictureLayout::Rgb24;
    int width = 0;
    int height = 0;  // positive; RGB layouts are bottom-up
};

// Bytes one picture of `format` takes.
uint32_t pictureBytes(const PictureFormat& format);

// The colour matrix a YUV frame of this size and stated colour space (AVColorSpace) is read with:
// the stated one, else AVCOL_SPC_BT709 for high definition and AVCOL_SPC_BT470BG (BT.601) below.
int effectiveColorspace(int statedColorspace, int width, int height);

// The colour description a picture of this size is encoded with and tagged as: BT.709 for high
// definition (wider than 1279 or taller than 576 rows), else BT.601 (matrix and primaries of
// 625-line video for 576 rows, of 525-line video otherwise), with the BT.709 transfer.
struct ColourDescription {
    int colorspace;  // AVColorSpace
    int primaries;   // AVColorPrimaries
    int transfer;    // AVColorTransferCharacteristic
};
ColourDescription colourForSize(int width, int height);

class PictureConverter {
  public:
    PictureConverter() = default;
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Converts (and, when the sizes differ, scales) `frame` into `dst`, which holds at least
    // pictureBytes(format) bytes. `clockwise` (0, 90, 180 or 270; RGB layouts only) turns the
    // picture as it is shown: `format` then has the turned size (width and height exchanged for
    // 90 and 270). false when the scaler cannot be set up for the frame's pixel format, when a
    // buffer cannot be had, or for a turn of a YV12 picture; `dst` is then untouched.
    bool toPicture(const AVFrame& frame, const PictureFormat& format, uint8_t* dst,
                   int clockwise = 0);

    // Converts an RGB24 picture (bottom-up unless `topDown`) of width x height, rows padded to 4
    // bytes, into `frame`, whose format, width and height are set and whose buffers are
    // writable. YUV frames get the matrix of `colorspace` (an AVColorSpace), limited range; when
    // it is unspecified, and for the full-range JPEG formats, libswscale's own choice (BT.601).
    // false when the scaler cannot be set up.
    bool fromRgb24(const uint8_t* src, int width, int height, bool topDown, AVFrame* frame,
                   int colorspace = AVCOL_SPC_UNSPECIFIED);

    // Drops the scaler contexts (the next call builds new ones).
    void reset();

  private:
    struct Scaler {
        SwsPtr sws;
        int srcW = 0, srcH = 0, dstW = 0, dstH = 0;
        AVPixelFormat srcFmt = AV_PIX_FMT_NONE, dstFmt = AV_PIX_FMT_NONE;
        int colorspace = -1;
        bool fullRange = false;
        bool prepare(int srcW, int srcH, AVPixelFormat srcFmt, int dstW, int dstH,
                     AVPixelFormat dstFmt, int colorspace, bool fullRange);
    };

    // Converts the frame into an RGB destination of `w` x `h` whose rows follow each other
    // `pitch` bytes apart in memory (with room after the last for the scaler's whole groups):
    // top-down, or bottom-up when `upsideDown`.
    bool convertRgb(const AVFrame& frame, PictureLayout layout, int w, int h, uint8_t* dst,
                    int pitch, bool upsideDown, int colorspace, bool fullRange);

    Scaler main_;
    Scaler tail_;                   // the last columns, through `strip_`
    std::vector<uint8_t> strip_;    // the tail columns, top-down, 64 bytes a row
    std::vector<uint8_t> upright_;  // the picture before it is turned, top-down
    Yuv420ToBgr24 toRgb_;           // 8-bit 4:2:0 to RGB24 at the same size
    int rgbColorspace_ = -1;
    bool rgbFullRange_ = false;
    Bgr24ToYuv420 toYuv_;  // RGB24 to 4:2:0 at the same size
    int yuvColorspace_ = -1;
};

}  // namespace tessaly
