#include "common/RgbYuvKernels.h"

#include <cmath>
#include <new>

#include "filters/KernelClones.h"

namespace tessaly {

namespace {

constexpr int kDecodeBits = 16;
constexpr int kEncodeBits = 15;

int32_t fixed(double v, int bits) {
    return int32_t(std::lround(v * double(1 << bits)));
}

// Each chroma sample of a row, for both pixels of its pair.
TESSALY_KERNEL
void widenChroma(const uint8_t* __restrict c, uint8_t* __restrict out, int chromaWidth) {
    for (int i = 0; i < chromaWidth; ++i) {
        out[2 * i] = c[i];
        out[2 * i + 1] = c[i];
    }
}

struct DecodeCoefficients {
    int32_t lumaScale, lumaOffset, bFromU, gFromU, gFromV, rFromV;
};

TESSALY_KERNEL
void decodeRow(const uint8_t* __restrict y, const uint8_t* __restrict u,
               const uint8_t* __restrict v, uint8_t* __restrict b, uint8_t* __restrict g,
               uint8_t* __restrict r, int width, DecodeCoefficients k) {
    for (int x = 0; x < width; ++x) {
        int32_t cu = int32_t(u[x]) - 128;
        int32_t cv = int32_t(v[x]) - 128;
        int32_t l = (int32_t(y[x]) - k.lumaOffset) * k.lumaScale + (1 << (kDecodeBits - 1));
        int32_t vb = (l + k.bFromU * cu) >> kDecodeBits;
        int32_t vg = (l - k.gFromU * cu - k.gFromV * cv) >> kDecodeBits;
        int32_t vr = (l + k.rFromV * cv) >> kDecodeBits;
        b[x] = uint8_t(vb < 0 ? 0 : vb > 255 ? 255 : vb);
        g[x] = uint8_t(vg < 0 ? 0 : vg > 255 ? 255 : vg);
        r[x] = uint8_t(vr < 0 ? 0 : vr > 255 ? 255 : vr);
    }
}

TESSALY_KERNEL
void interleave(const uint8_t* __restrict b, const uint8_t* __restrict g,
                const uint8_t* __restrict r, uint8_t* __restrict out, int width) {
    for (int x = 0; x < width; ++x) {
        out[3 * x] = b[x];
        out[3 * x + 1] = g[x];
        out[3 * x + 2] = r[x];
    }
}

TESSALY_KERNEL
void deinterleave(const uint8_t* __restrict in, uint8_t* __restrict b, uint8_t* __restrict g,
                  uint8_t* __restrict r, int width) {
    for (int x = 0; x < width; ++x) {
        b[x] = in[3 * x];
        g[x] = in[3 * x + 1];
        r[x] = in[3 * x + 2];
    }
}

struct LumaCoefficients {
    int32_t r, g, b;
};

TESSALY_KERNEL
void encodeLuma(const uint8_t* __restrict b, const uint8_t* __restrict g,
                const uint8_t* __restrict r, uint8_t* __restrict y, int width, LumaCoefficients k) {
    constexpr int32_t bias = (16 << kEncodeBits) + (1 << (kEncodeBits - 1));
    for (int x = 0; x < width; ++x)
        y[x] = uint8_t((k.r * r[x] + k.g * g[x] + k.b * b[x] + bias) >> kEncodeBits);
}

// The sums of the 2 x 2 pixels of each chroma sample, of one component.
TESSALY_KERNEL
void quadSums(const uint8_t* __restrict top, const uint8_t* __restrict bottom,
              uint16_t* __restrict sums, int chromaWidth) {
    for (int i = 0; i < chromaWidth; ++i)
        sums[i] = uint16_t(top[2 * i] + top[2 * i + 1] + bottom[2 * i] + bottom[2 * i + 1]);
}

struct ChromaCoefficients {
    int32_t ur, ug, ub, vr, vg, vb;
};

// From sums of four pixels: two more fraction bits.
TESSALY_KERNEL
void encodeChroma(const uint16_t* __restrict b, const uint16_t* __restrict g,
                  const uint16_t* __restrict r, uint8_t* __restrict u, uint8_t* __restrict v,
                  int chromaWidth, ChromaCoefficients k) {
    constexpr int shift = kEncodeBits + 2;
    constexpr int32_t bias = (128 << shift) + (1 << (shift - 1));
    for (int i = 0; i < chromaWidth; ++i) {
        int32_t sb = b[i], sg = g[i], sr = r[i];
        u[i] = uint8_t((k.ur * sr + k.ug * sg + k.ub * sb + bias) >> shift);
        v[i] = uint8_t((k.vr * sr + k.vg * sg + k.vb * sb + bias) >> shift);
    }
}

// Sizes `buffer` to `count` elements; false when it cannot be had.
template <typename T>
bool sizeScratch(std::vector<T>& buffer, size_t count) {
    if (buffer.size() >= count)
        return true;
    try {
        buffer.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

void Yuv420ToBgr24::setMatrix(LumaWeights w, bool fullRange) {
    const double kg = 1.0 - w.kr - w.kb;
    const double luma = fullRange ? 1.0 : 255.0 / 219.0;
    const double chroma = fullRange ? 1.0 : 255.0 / 224.0;
    lumaScale_ = fixed(luma, kDecodeBits);
    lumaOffset_ = fullRange ? 0 : 16;
    bFromU_ = fixed(2 * (1 - w.kb) * chroma, kDecodeBits);
    rFromV_ = fixed(2 * (1 - w.kr) * chroma, kDecodeBits);
    gFromU_ = fixed(2 * (1 - w.kb) * w.kb / kg * chroma, kDecodeBits);
    gFromV_ = fixed(2 * (1 - w.kr) * w.kr / kg * chroma, kDecodeBits);
}

bool Yuv420ToBgr24::convert(PlaneRows y, PlaneRows u, PlaneRows v, int width, int height,
                            uint8_t* dst, ptrdiff_t dstPitch) {
    if (width <= 0 || height <= 0)
        return true;
    const int chromaWidth = (width + 1) / 2;
    const size_t row = size_t(2 * chromaWidth);
    if (!sizeScratch(scratch_, 5 * row))
        return false;
    uint8_t* wideU = scratch_.data();
    uint8_t* wideV = wideU + row;
    uint8_t* b = wideV + row;
    uint8_t* g = b + row;
    uint8_t* r = g + row;
    const DecodeCoefficients k{lumaScale_, lumaOffset_, bFromU_, gFromU_, gFromV_, rFromV_};
    for (int line = 0; line < height; ++line) {
        if (line % 2 == 0) {
            widenChroma(u.data + (line / 2) * u.pitch, wideU, chromaWidth);
            widenChroma(v.data + (line / 2) * v.pitch, wideV, chromaWidth);
        }
        decodeRow(y.data + line * y.pitch, wideU, wideV, b, g, r, width, k);
        interleave(b, g, r, dst + line * dstPitch, width);
    }
    return true;
}

void Bgr24ToYuv420::setMatrix(LumaWeights w) {
    const double luma = 219.0 / 255.0;
    const double chroma = 224.0 / 255.0;
    // The weights of each row sum exactly to the whole (luma) or to zero (chroma), so that white
    // is 235 and every grey has neutral chroma.
    yr_ = fixed(luma * w.kr, kEncodeBits);
    yb_ = fixed(luma * w.kb, kEncodeBits);
    yg_ = fixed(luma, kEncodeBits) - yr_ - yb_;
    ub_ = fixed(chroma * 0.5, kEncodeBits);
    ur_ = fixed(-chroma * 0.5 * w.kr / (1 - w.kb), kEncodeBits);
    ug_ = -ub_ - ur_;
    vr_ = fixed(chroma * 0.5, kEncodeBits);
    vb_ = fixed(-chroma * 0.5 * w.kb / (1 - w.kr), kEncodeBits);
    vg_ = -vr_ - vb_;
}

bool Bgr24ToYuv420::convert(PlaneRows src, int width, int height, uint8_t* y, ptrdiff_t yPitch,
                            uint8_t* u, ptrdiff_t uPitch, uint8_t* v, ptrdiff_t vPitch) {
    if (width <= 0 || height <= 0)
        return true;
    const int chromaWidth = (width + 1) / 2;
    const size_t row = size_t(2 * chromaWidth);
    if (!sizeScratch(planar_, 6 * row) || !sizeScratch(sums_, 3 * size_t(chromaWidth)))
        return false;
    uint8_t* planes[2][3];
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c)
            planes[i][c] = planar_.data() + (3 * i + c) * row;
    uint16_t* sums[3] = {sums_.data(), sums_.data() + chromaWidth, sums_.data() + 2 * chromaWidth};
    const LumaCoefficients lk{yr_, yg_, yb_};
    const ChromaCoefficients ck{ur_, ug_, ub_, vr_, vg_, vb_};
    for (int line = 0; line < height; line += 2) {
        const int rows = line + 1 < height ? 2 : 1;
        for (int i = 0; i < rows; ++i) {
            uint8_t** p = planes[i];
            deinterleave(src.data + (line + i) * src.pitch, p[0], p[1], p[2], width);
            encodeLuma(p[0], p[1], p[2], y + (line + i) * yPitch, width, lk);
            if (width % 2 != 0)  // the odd last column pairs with itself
                for (int c = 0; c < 3; ++c)
                    p[c][width] = p[c][width - 1];
        }
        uint8_t** bottom = planes[rows - 1];  // an odd last row pairs with itself
        for (int c = 0; c < 3; ++c)
            quadSums(planes[0][c], bottom[c], sums[c], chromaWidth);
        encodeChroma(sums[0], sums[1], sums[2], u + (line / 2) * uPitch, v + (line / 2) * vPitch,
                     chromaWidth, ck);
    }
    return true;
}

}  // namespace tessaly
