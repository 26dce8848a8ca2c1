#include "codeckit/PictureConverter.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "mediakit/FormatBlocks.h"

namespace tessaly {

namespace {

// libswscale's fast YUV-to-RGB path converts groups of this many pixels, and its vector stores
// may write up to 16 bytes past a group; the strip rows leave room for both.
constexpr int kGroupPixels = 8;
constexpr int kStripBytesPerRow = 64;
constexpr size_t kStripSlack = 64;

AVPixelFormat pixelFormatOf(PictureLayout layout) {
    switch (layout) {
        case PictureLayout::Rgb24:
            return AV_PIX_FMT_BGR24;
        case PictureLayout::Rgb32:
            return AV_PIX_FMT_BGR0;
        case PictureLayout::Yv12:
            return AV_PIX_FMT_YUV420P;
    }
    return AV_PIX_FMT_NONE;
}

int bytesPerPixel(PictureLayout layout) {
    return layout == PictureLayout::Rgb24 ? 3 : 4;
}

int swsColorspace(int colorspace) {
    switch (colorspace) {
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        case AVCOL_SPC_FCC:
            return SWS_CS_FCC;
        case AVCOL_SPC_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        default:
            return SWS_CS_ITU601;
    }
}

// The luma weights of the matrices the exact 4:2:0 kernels handle.
LumaWeights lumaWeights(int colorspace) {
    switch (colorspace) {
        case AVCOL_SPC_BT709:
            return kBt709;
        case AVCOL_SPC_FCC:
            return {0.30, 0.11};
        case AVCOL_SPC_SMPTE240M:
            return {0.212, 0.087};
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return {0.2627, 0.0593};
        default:
            return kBt601;
    }
}

bool isJpegFormat(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return false;
    }
}

bool isFullRange(const AVFrame& frame) {
    return isJpegFormat(AVPixelFormat(frame.format)) || frame.color_range == AVCOL_RANGE_JPEG;
}

bool isYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}

bool isPlanarYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && isYuv(format) && (d->flags & AV_PIX_FMT_FLAG_PLANAR) &&
           !(d->flags & AV_PIX_FMT_FLAG_BITSTREAM);
}

// Planar YUV with subsampled chroma, unscaled, goes to RGB through libswscale's fast path (its
// vector stores run past the end of a row, and it may leave out the last columns); every other
// conversion goes through its general scaler, which writes exactly the rows' bytes.
bool usesFastRgbPath(AVPixelFormat format, bool unscaled) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return unscaled && d && isPlanarYuv(format) && d->log2_chroma_w > 0;
}

// The planes of `frame` read from column `x` on (x a multiple of every chroma subsampling), from
// the last row up when `upsideDown` (each plane's pointer at its last row, its pitch negated).
void framePlanes(const AVFrame& frame, int x, bool upsideDown, const uint8_t* planes[4],
                 int pitches[4]) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    for (int p = 0; p < 4; ++p) {
        planes[p] = frame.data[p];
        pitches[p] = frame.linesize[p];
    }
    if (!d)
        return;
    bool planar = (d->flags & AV_PIX_FMT_FLAG_PLANAR) != 0;
    for (int p = 0; p < 4 && frame.data[p]; ++p) {
        // Chroma planes (1 and 2 of a planar format) are subsampled; the others are not.
        bool chroma = planar && (p == 1 || p == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB);
        int rows = chroma ? AV_CEIL_RSHIFT(frame.height, d->log2_chroma_h) : frame.height;
        if (upsideDown) {
            planes[p] = frame.data[p] + ptrdiff_t(frame.linesize[p]) * (rows - 1);
            pitches[p] = -frame.linesize[p];
        }
    }
    if (x == 0)
        return;
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        int shift = (c == 1 || c == 2) ? d->log2_chroma_w : 0;
        if (planes[comp.plane])
            planes[comp.plane] += size_t(x >> shift) * size_t(comp.step);
    }
}

// Copies the upright top-down picture `src` (w x h, `srcPitch` bytes a row) turned clockwise by
// `clockwise` degrees into the bottom-up picture `dst` (its rows `dstRow` bytes).
void turn(const uint8_t* src, int w, int h, size_t srcPitch, int bpp, int clockwise, uint8_t* dst,
          size_t dstRow) {
    // The shown picture is dw x dh; its top row is the last row in memory.
    const int dw = clockwise == 180 ? w : h;
    const int dh = clockwise == 180 ? h : w;
    constexpr int kTile = 32;
    for (int ty = 0; ty < dh; ty += kTile) {
        for (int tx = 0; tx < dw; tx += kTile) {
            for (int dy = ty; dy < std::min(ty + kTile, dh); ++dy) {
                uint8_t* out = dst + size_t(dh - 1 - dy) * dstRow;
                for (int dx = tx; dx < std::min(tx + kTile, dw); ++dx) {
                    int sx, sy;
                    if (clockwise == 90) {
                        sx = dy, sy = h - 1 - dx;
                    } else if (clockwise == 270) {
                        sx = w - 1 - dy, sy = dx;
                    } else {
                        sx = w - 1 - dx, sy = h - 1 - dy;
                    }
                    std::memcpy(out + size_t(dx) * size_t(bpp),
                                src + size_t(sy) * srcPitch + size_t(sx) * size_t(bpp),
                                size_t(bpp));
                }
            }
        }
    }
}

}  // namespace

uint32_t pictureBytes(const PictureFormat& f) {
    switch (f.layout) {
        case PictureLayout::Rgb24:
            return dibImageBytes(f.width, f.height, 24);
        case PictureLayout::Rgb32:
            return dibImageBytes(f.width, f.height, 32);
        case PictureLayout::Yv12:
            return uint32_t(f.width) * uint32_t(f.height) +
                   2u * uint32_t(f.width / 2) * uint32_t(f.height / 2);
    }
    return 0;
}

int effectiveColorspace(int statedColorspace, int width, int height) {
    if (statedColorspace != AVCOL_SPC_UNSPECIFIED && statedColorspace != AVCOL_SPC_RESERVED)
        return statedColorspace;
    return (width >= 1280 || height > 576) ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
}

ColourDescription colourForSize(int width, int height) {
    if (width >= 1280 || height > 576)
        return {AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_BT709};
    if (height > 480)
        return {AVCOL_SPC_BT470BG, AVCOL_PRI_BT470BG, AVCOL_TRC_BT709};
    return {AVCOL_SPC_SMPTE170M, AVCOL_PRI_SMPTE170M, AVCOL_TRC_BT709};
}

void PictureConverter::reset() {
    main_.sws.reset();
    main_.srcFmt = main_.dstFmt = AV_PIX_FMT_NONE;
    tail_.sws.reset();
    tail_.srcFmt = tail_.dstFmt = AV_PIX_FMT_NONE;
}

bool PictureConverter::Scaler::prepare(int sW, int sH, AVPixelFormat sFmt, int dW, int dH,
                                       AVPixelFormat dFmt, int space, bool full) {
    if (sws && sW == srcW && sH == srcH && sFmt == srcFmt && dW == dstW && dH == dstH &&
        dFmt == dstFmt && space == colorspace && full == fullRange)
        return true;
    sws.reset(sws_getContext(sW, sH, sFmt, dW, dH, dFmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws) {
        srcFmt = AV_PIX_FMT_NONE;
        return false;
    }
    const int* defaults = sws_getCoefficients(SWS_CS_DEFAULT);
    if (isYuv(sFmt) && !isYuv(dFmt)) {
        // The YUV -> RGB matrix follows the picture; RGB is always full range.
        sws_setColorspaceDetails(sws.get(), sws_getCoefficients(swsColorspace(space)), full ? 1 : 0,
                                 defaults, 1, 0, 1 << 16, 1 << 16);
    } else if (!isYuv(sFmt) && isYuv(dFmt) && space != AVCOL_SPC_UNSPECIFIED &&
               !isJpegFormat(dFmt)) {
        // RGB -> YUV with the matrix asked for, limited range (the JPEG formats keep their own
        // full range and matrix).
        sws_setColorspaceDetails(sws.get(), defaults, 1, sws_getCoefficients(swsColorspace(space)),
                                 0, 0, 1 << 16, 1 << 16);
    }
    srcW = sW, srcH = sH, srcFmt = sFmt;
    dstW = dW, dstH = dH, dstFmt = dFmt;
    colorspace = space, fullRange = full;
    return true;
}

bool PictureConverter::convertRgb(const AVFrame& frame, PictureLayout layout, int w, int h,
                                  uint8_t* dst, int pitch, bool upsideDown, int colorspace,
                                  bool fullRange) {
    AVPixelFormat srcFmt = AVPixelFormat(frame.format);
    AVPixelFormat dstFmt = pixelFormatOf(layout);
    if (layout == PictureLayout::Rgb24 && frame.width == w && frame.height == h &&
        (srcFmt == AV_PIX_FMT_YUV420P || srcFmt == AV_PIX_FMT_YUVJ420P)) {
        // 8-bit 4:2:0 to packed RGB at the same size, the decoders' usual case: the exact
        // kernels, whose chroma handling the encoders' conversion undoes.
        if (colorspace != rgbColorspace_ || fullRange != rgbFullRange_) {
            toRgb_.setMatrix(lumaWeights(colorspace), fullRange);
            rgbColorspace_ = colorspace;
            rgbFullRange_ = fullRange;
        }
        uint8_t* top = upsideDown ? dst + size_t(pitch) * size_t(h - 1) : dst;
        return toRgb_.convert(
            {frame.data[0], frame.linesize[0]}, {frame.data[1], frame.linesize[1]},
            {frame.data[2], frame.linesize[2]}, w, h, top, upsideDown ? -pitch : pitch);
    }
    if (!main_.prepare(frame.width, frame.height, srcFmt, w, h, dstFmt, colorspace, fullRange))
        return false;
    bool unscaled = frame.width == w && frame.height == h;
    bool fast = usesFastRgbPath(srcFmt, unscaled);
    const uint8_t* source[4];
    int sourcePitches[4];
    uint8_t* planes[4] = {dst};
    int strides[4] = {pitch};
    if (fast || !upsideDown) {
        // Rows are written in the order of memory: the fast path's vector stores run a little
        // past the end of each row, into the row written next (or the buffer's slack after the
        // last). A bottom-up picture reads the source from its last row up.
        framePlanes(frame, 0, upsideDown, source, sourcePitches);
    } else {
        // The general scaler reads its source rows downwards (reading them upwards costs it a
        // quarter more time) and writes the bottom-up picture from its last row in memory.
        framePlanes(frame, 0, false, source, sourcePitches);
        planes[0] = dst + size_t(pitch) * size_t(h - 1);
        strides[0] = -pitch;
    }
    sws_scale(main_.sws.get(), source, sourcePitches, 0, frame.height, planes, strides);

    // The fast path's last, incomplete group of columns, when it may have been left out.
    int tailStart = w - w % kGroupPixels;
    if (!fast || tailStart == w || tailStart == 0)
        return true;
    int tail = w - tailStart;
    size_t stripBytes = size_t(kStripBytesPerRow) * size_t(h) + kStripSlack;
    if (strip_.size() < stripBytes) {
        try {
            strip_.resize(stripBytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (!tail_.prepare(tail, h, srcFmt, tail, h, dstFmt, colorspace, fullRange))
        return false;
    framePlanes(frame, tailStart, upsideDown, source, sourcePitches);
    uint8_t* stripPlanes[4] = {strip_.data()};
    int stripStrides[4] = {kStripBytesPerRow};
    sws_scale(tail_.sws.get(), source, sourcePitches, 0, h, stripPlanes, stripStrides);
    int bpp = bytesPerPixel(layout);
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + size_t(y) * size_t(pitch) + size_t(tailStart) * size_t(bpp),
                    strip_.data() + size_t(y) * kStripBytesPerRow, size_t(tail) * size_t(bpp));
    return true;
}

bool PictureConverter::toPicture(const AVFrame& frame, const PictureFormat& format, uint8_t* dst,
                                 int clockwise) {
    if (frame.width <= 0 || frame.height <= 0 || format.width <= 0 || format.height <= 0)
        return false;
    int colorspace = effectiveColorspace(frame.colorspace, frame.width, frame.height);
    bool fullRange = isFullRange(frame);
    const int w = format.width, h = format.height;
    if (format.layout == PictureLayout::Yv12) {
        if (clockwise != 0)
            return false;
        if (!main_.prepare(frame.width, frame.height, AVPixelFormat(frame.format), w, h,
                           AV_PIX_FMT_YUV420P, colorspace, fullRange))
            return false;
        size_t luma = size_t(w) * size_t(h);
        size_t chroma = size_t(w / 2) * size_t(h / 2);
        uint8_t* planes[4] = {dst, dst + luma + chroma, dst + luma};  // U follows V in YV12
        int strides[4] = {w, w / 2, w / 2};
        sws_scale(main_.sws.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
        return true;
    }
    int bpp = bytesPerPixel(format.layout);
    int row = int(dibRowBytes(w, bpp * 8));
    if (clockwise == 0) {
        // Bottom-up: the first row in memory is the picture's last, so the source is read from
        // its last row up.
        return convertRgb(frame, format.layout, w, h, dst, row, true, colorspace, fullRange);
    }
    // Upright first (its size is the shown one, turned back), then turned into place.
    bool sideways = clockwise == 90 || clockwise == 270;
    int uw = sideways ? h : w, uh = sideways ? w : h;
    size_t uprightPitch = size_t(uw) * size_t(bpp);
    // Room for the scaler's whole groups past the end of the last row.
    size_t uprightBytes = uprightPitch * size_t(uh) + uprightPitch + 256;
    if (upright_.size() < uprightBytes) {
        try {
            upright_.resize(uprightBytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (!convertRgb(frame, format.layout, uw, uh, upright_.data(), int(uprightPitch), false,
                    colorspace, fullRange))
        return false;
    turn(upright_.data(), uw, uh, uprightPitch, bpp, clockwise, dst, size_t(row));
    return true;
}

bool PictureConverter::fromRgb24(const uint8_t* src, int width, int height, bool topDown,
                                 AVFrame* frame, int colorspace) {
    if (!frame || width <= 0 || height <= 0)
        return false;
    int row = int(dibRowBytes(width, 24));
    if (frame->format == AV_PIX_FMT_YUV420P && frame->width == width && frame->height == height) {
        // The encoders' usual case: the exact kernel (libswscale's own choice, BT.601, when no
        // matrix is named).
        if (colorspace != yuvColorspace_) {
            toYuv_.setMatrix(lumaWeights(colorspace));
            yuvColorspace_ = colorspace;
        }
        PlaneRows rows{topDown ? src : src + size_t(row) * size_t(height - 1),
                       topDown ? row : -row};
        return toYuv_.convert(rows, width, height, frame->data[0], frame->linesize[0],
                              frame->data[1], frame->linesize[1], frame->data[2],
                              frame->linesize[2]);
    }
    if (!main_.prepare(width, height, AV_PIX_FMT_BGR24, frame->width, frame->height,
                       AVPixelFormat(frame->format), colorspace, false))
        return false;
    const uint8_t* planes[4] = {topDown ? src : src + size_t(row) * size_t(height - 1)};
    int strides[4] = {topDown ? row : -row};
    sws_scale(main_.sws.get(), planes, strides, 0, height, frame->data, frame->linesize);
    return true;
}

}  // namespace tessaly
