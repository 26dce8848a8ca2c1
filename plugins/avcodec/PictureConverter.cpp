/*
 * Converts pictures with libswscale in both directions: decoded frames into packed RGB or YV12
 * buffers, and 24-bit RGB into FFmpeg frames. Both directions go through prepare(), which keeps
 * one scaler context together with the properties it was built for. Using one converter
 * alternately for both directions therefore rebuilds the context whenever those properties differ.
 * Row order and plane order are expressed through start pointers and strides alone, so no extra
 * copy is made.
 */
#include "avcodec/PictureConverter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "mediakit/FormatBlocks.h"

namespace tessaly {

namespace {

// FFmpeg names these formats by byte order in memory, so the blue-first rows of a DIB are BGR.
// YV12 maps to YUV420P because only the order of the two chroma planes differs, which toPicture()
// settles with its pointers.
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

// The YUVJ formats imply full range by themselves, whatever color_range says; for other formats
// the frame's field decides.
bool isFullRange(const AVFrame& frame) {
    switch (frame.format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return frame.color_range == AVCOL_RANGE_JPEG;
    }
}

// Grey formats have fewer than three components and so do not count as YUV; an unknown format has
// no descriptor and gives false.
bool isYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}

}  // namespace

uint32_t pictureBytes(const PictureFormat& f) {
    switch (f.layout) {
        case PictureLayout::Rgb24:
            return dibImageBytes(f.width, f.height, 24);
        case PictureLayout::Rgb32:
            return dibImageBytes(f.width, f.height, 32);
        // A 720 x 576 picture takes 414720 bytes of Y and twice 360 x 288 = 103680 of chroma,
        // 622080 in all.
        case PictureLayout::Yv12:
            return uint32_t(f.width) * uint32_t(f.height) +
                   2u * uint32_t(f.width / 2) * uint32_t(f.height / 2);
    }
    return 0;
}

void PictureConverter::reset() {
    sws_.reset();
    srcFmt_ = dstFmt_ = AV_PIX_FMT_NONE;
}

bool PictureConverter::prepare(int srcW, int srcH, AVPixelFormat srcFmt, int dstW, int dstH,
                               AVPixelFormat dstFmt, int colorspace, bool fullRange) {
    if (sws_ && srcW == srcW_ && srcH == srcH_ && srcFmt == srcFmt_ && dstW == dstW_ &&
        dstH == dstH_ && dstFmt == dstFmt_ && colorspace == colorspace_ && fullRange == fullRange_)
        return true;
    sws_.reset(sws_getContext(srcW, srcH, srcFmt, dstW, dstH, dstFmt, SWS_BICUBIC, nullptr, nullptr,
                              nullptr));
    if (!sws_) {
        // With no context left, the next call tries again even for the same properties.
        srcFmt_ = AV_PIX_FMT_NONE;
        return false;
    }
    if (isYuv(srcFmt) && !isYuv(dstFmt)) {
        // The YUV -> RGB matrix follows the picture; RGB is always full range.
        const int* coefficients = sws_getCoefficients(swsColorspace(colorspace));
        // The last three arguments are neutral: brightness 0, and contrast and saturation of 1.0
        // in 16.16 fixed point. A new context starts with default details, so this has to follow
        // each rebuild.
        sws_setColorspaceDetails(sws_.get(), coefficients, fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    srcW_ = srcW, srcH_ = srcH, srcFmt_ = srcFmt;
    dstW_ = dstW, dstH_ = dstH, dstFmt_ = dstFmt;
    colorspace_ = colorspace, fullRange_ = fullRange;
    return true;
}

bool PictureConverter::toPicture(const AVFrame& frame, const PictureFormat& format, uint8_t* dst) {
    if (frame.width <= 0 || frame.height <= 0 || format.width <= 0 || format.height <= 0)
        return false;
    AVPixelFormat dstFmt = pixelFormatOf(format.layout);
    if (!prepare(frame.width, frame.height, AVPixelFormat(frame.format), format.width,
                 format.height, dstFmt, frame.colorspace, isFullRange(frame)))
        return false;

    uint8_t* planes[4] = {};
    int strides[4] = {};
    const int w = format.width, h = format.height;
    switch (format.layout) {
        case PictureLayout::Rgb24:
        case PictureLayout::Rgb32: {
            // Bottom-up: start at the last row and walk backwards.
            int row = int(dibRowBytes(w, format.layout == PictureLayout::Rgb24 ? 24 : 32));
            // For a 3 x 2 picture in 24 bits a row is 9 bytes padded to 12, so writing starts at
            // offset 12 with stride -12 and ends with the row at offset 0.
            planes[0] = dst + size_t(row) * size_t(h - 1);
            strides[0] = -row;
            break;
        }
        case PictureLayout::Yv12: {
            // For 4 x 2 pixels, luma is 8 bytes and each chroma plane 2, which puts V at offset 8
            // and U at 10.
            size_t luma = size_t(w) * size_t(h);
            size_t chroma = size_t(w / 2) * size_t(h / 2);
            planes[0] = dst;
            planes[1] = dst + luma + chroma;  // U follows V in YV12
            planes[2] = dst + luma;
            strides[0] = w;
            strides[1] = strides[2] = w / 2;
            break;
        }
    }
    sws_scale(sws_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    return true;
}

bool PictureConverter::fromRgb24(const uint8_t* src, int width, int height, bool topDown,
                                 AVFrame* frame) {
    if (!frame || width <= 0 || height <= 0)
        return false;
    if (!prepare(width, height, AV_PIX_FMT_BGR24, frame->width, frame->height,
                 AVPixelFormat(frame->format), AVCOL_SPC_UNSPECIFIED, false))
        return false;
    int row = int(dibRowBytes(width, 24));
    // A bottom-up source is read from its last row in memory with a negative stride, so the frame
    // is filled top row first.
    const uint8_t* planes[4] = {topDown ? src : src + size_t(row) * size_t(height - 1)};
    int strides[4] = {topDown ? row : -row};
    sws_scale(sws_.get(), planes, strides, 0, height, frame->data, frame->linesize);
    return true;
}

}  // namespace tessaly
