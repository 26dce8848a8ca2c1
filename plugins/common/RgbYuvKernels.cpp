/*
 * Converts pictures between 8-bit YUV 4:2:0 and packed BGR with integer arithmetic. setMatrix
 * turns floating-point colour weights into fixed-point members; convert copies those into a
 * coefficient struct and runs the row kernels over scratch rows. Decoding expands a luma row and
 * its shared chroma rows into B, G and R rows, then packs them. Encoding unpacks up to two rows,
 * writes their luma, then sums 2 x 2 blocks for one row of chroma. setMatrix has to come before
 * convert: with the zero defaults decoding gives black, and encoding gives luma 16 and chroma 128,
 * whatever the input.
 */
#include "common/RgbYuvKernels.h"

#include <cmath>
#include <new>

#include "filters/KernelClones.h"

namespace tessaly {

namespace {

// Sixteen bits still fit int32_t: for limited-range BT.601 the largest sum in decodePairs is 239 *
// 76309 + 127 * 132201 + 32768, about 35 million.
constexpr int kDecodeBits = 16;
constexpr int kEncodeBits = 15;

// lround rounds halves away from zero, so a negative weight gets the same magnitude as its
// positive twin. Limited-range luma: 255 / 219 * 65536 = 76309.04, stored as 76309.
int32_t fixed(double v, int bits) {
    return int32_t(std::lround(v * double(1 << bits)));
}

// Weights with kDecodeBits fraction bits. The two green ones are kept positive and subtracted in
// decodePairs. convert fills the struct by position, so the field order matters.
struct DecodeCoefficients {
    int32_t lumaScale, lumaOffset, bFromU, gFromU, gFromV, rFromV;
};

inline uint8_t clampByte(int32_t v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The pixel pairs of a row: each pair shares its chroma sample, whose part of B, G and R is
// worked out once.
TESSALY_KERNEL
void decodePairs(const uint8_t* __restrict y, const uint8_t* __restrict u,
                 const uint8_t* __restrict v, uint8_t* __restrict b, uint8_t* __restrict g,
                 uint8_t* __restrict r, int pairs, DecodeCoefficients k) {
    constexpr int32_t half = 1 << (kDecodeBits - 1);
    for (int i = 0; i < pairs; ++i) {
        int32_t cu = int32_t(u[i]) - 128;
        int32_t cv = int32_t(v[i]) - 128;
        int32_t db = k.bFromU * cu;
        int32_t dg = -k.gFromU * cu - k.gFromV * cv;
        int32_t dr = k.rFromV * cv;
        // The rounding half added here serves all three components. Limited range, Y = 235 with
        // neutral chroma: 219 * 76309 + 32768 = 16744439, and >> 16 gives 255.
        int32_t l0 = (int32_t(y[2 * i]) - k.lumaOffset) * k.lumaScale + half;
        int32_t l1 = (int32_t(y[2 * i + 1]) - k.lumaOffset) * k.lumaScale + half;
        // YUV values can fall outside RGB: limited-range Y = 16, U = 240, V = 128 makes green
        // negative. The shift keeps the sign, so clampByte returns 0 where a bare cast would wrap.
        b[2 * i] = clampByte((l0 + db) >> kDecodeBits);
        b[2 * i + 1] = clampByte((l1 + db) >> kDecodeBits);
        g[2 * i] = clampByte((l0 + dg) >> kDecodeBits);
        g[2 * i + 1] = clampByte((l1 + dg) >> kDecodeBits);
        r[2 * i] = clampByte((l0 + dr) >> kDecodeBits);
        r[2 * i + 1] = clampByte((l1 + dr) >> kDecodeBits);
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
    // The offset 16 and the rounding half in one constant. White: 28142 * 255 + 540672 = 7716882,
    // and >> 15 gives 235. Positive weights summing to 28142 keep the result within 16-235, so no
    // clamp is needed.
    constexpr int32_t bias = (16 << kEncodeBits) + (1 << (kEncodeBits - 1));
    for (int x = 0; x < width; ++x)
        y[x] = uint8_t((k.r * r[x] + k.g * g[x] + k.b * b[x] + bias) >> kEncodeBits);
}

// The sums of the 2 x 2 pixels of each chroma sample, of one component.
TESSALY_KERNEL
void quadSums(const uint8_t* __restrict top, const uint8_t* __restrict bottom,
              uint16_t* __restrict sums, int chromaWidth) {
    // At most 4 * 255 = 1020, which fits uint16_t. The sum is not divided here, so rounding
    // happens once, in encodeChroma.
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
    // Pure blue: 14392 * 1020 + 16842752 = 31522592, and >> 17 gives U = 240; pure yellow gives
    // 16, so the casts below lose nothing.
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
    // Scratch only grows. A narrower picture reuses the larger buffer, since convert lays out its
    // rows from the current width.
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
    // Green follows from solving Y = Kr R + Kg G + Kb B for G, hence the factors Kb / Kg and,
    // below, Kr / Kg.
    gFromU_ = fixed(2 * (1 - w.kb) * w.kb / kg * chroma, kDecodeBits);
    gFromV_ = fixed(2 * (1 - w.kr) * w.kr / kg * chroma, kDecodeBits);
}

bool Yuv420ToBgr24::convert(PlaneRows y, PlaneRows u, PlaneRows v, int width, int height,
                            uint8_t* dst, ptrdiff_t dstPitch) {
    if (width <= 0 || height <= 0)
        return true;
    const size_t row = size_t(width) + 1;  // an odd last pixel is decoded as a pair
    if (!sizeScratch(scratch_, 3 * row))
        return false;
    uint8_t* b = scratch_.data();
    uint8_t* g = b + row;
    uint8_t* r = g + row;
    const DecodeCoefficients k{lumaScale_, lumaOffset_, bFromU_, gFromU_, gFromV_, rFromV_};
    const int pairs = width / 2;
    for (int line = 0; line < height; ++line) {
        const uint8_t* luma = y.data + line * y.pitch;
        const uint8_t* cu = u.data + (line / 2) * u.pitch;
        const uint8_t* cv = v.data + (line / 2) * v.pitch;
        decodePairs(luma, cu, cv, b, g, r, pairs, k);
        // Width 5: two pairs cover pixels 0-3, then pixel 4 is decoded with chroma sample 2. The
        // local pair avoids reading luma past the row; the surplus output lands in the spare
        // scratch byte, which interleave leaves out.
        if (width % 2 != 0) {
            const uint8_t last[2] = {luma[width - 1], luma[width - 1]};
            decodePairs(last, cu + pairs, cv + pairs, b + width - 1, g + width - 1, r + width - 1,
                        1, k);
        }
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
    // Green, the largest weight in BT.601 and BT.709, absorbs the rounding of the others. BT.601:
    // 28142 - 8414 - 3208 = 16520.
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
    // Rounded up to even, so width 5 has room for the sixth, duplicated column that quadSums
    // reads.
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
        // With a single row left, planes[1] still holds the previous pair's pixels, so the top row
        // is summed twice and the divisor of four stays right.
        uint8_t** bottom = planes[rows - 1];  // an odd last row pairs with itself
        for (int c = 0; c < 3; ++c)
            quadSums(planes[0][c], bottom[c], sums[c], chromaWidth);
        encodeChroma(sums[0], sums[1], sums[2], u + (line / 2) * uPitch, v + (line / 2) * vPitch,
                     chromaWidth, ck);
    }
    return true;
}

}  // namespace tessaly
