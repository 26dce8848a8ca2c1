/*
 * Blends and resamples rows of packed three-byte pixels in integer arithmetic, using offsets and
 * weights taken from the geometry. prepare() must see a geometry before the row-and-column path
 * runs on it, because it finds the bytes the column taps touch, sizes the scratch row and decides
 * whether the column pass can be dropped. resample() then follows the per-pixel table or goes to
 * resampleRowColumn(), which passes the frame on to resampleRowsOnly() when the columns are
 * straight. Otherwise blended_ carries each vertically blended row to the horizontal pass.
 */
#include "filters/FrameResampler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <immintrin.h>

#include "filters/KernelClones.h"

namespace tessaly {

namespace {

// The sum reaches at most 4 * 255 = 1020, which shifts down to 255, so the cast loses nothing. The
// shift truncates: 10, 11 and 11 give 43 >> 2 = 10.
TESSALY_KERNEL
void blendRows(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out,
               uint32_t n) {
    for (uint32_t x = 0; x < n; ++x)
        out[x] = uint8_t((above[x] + 2 * row[x] + below[x]) >> 2);
}

// s0 * w0 + s1 * w1 with w0 + w1 == 256 stays below 2^16: exact in 16 bits.
TESSALY_KERNEL
void blendVertical(const uint8_t* s0, const uint8_t* s1, uint16_t w0, uint16_t w1, uint16_t* out,
                   uint32_t n) {
    // With samples 200 and 100 and weights 64 and 192 this stores 12800 + 19200 = 32000, still
    // scaled by 256. The column pass removes that scale together with its own.
    for (uint32_t x = 0; x < n; ++x)
        out[x] = uint16_t(s0[x] * w0 + s1[x] * w1);
}

// (s0 * w0 + s1 * w1) >> 8: a row blend whose column pass is the identity.
TESSALY_KERNEL
void blendVerticalNarrow(const uint8_t* s0, const uint8_t* s1, uint16_t w0, uint16_t w1,
                         uint8_t* out, uint32_t n) {
    // The sum 32000 becomes 125 here, just as a column weight of 256 would give: 32000 * 256 >> 16
    // = 125.
    for (uint32_t x = 0; x < n; ++x)
        out[x] = uint8_t(uint32_t(s0[x] * w0 + s1[x] * w1) >> 8);
}

// Tap offsets count bytes of an input row, and blended holds one 16-bit value per byte, so the
// same offsets index it directly. With column weights that sum to 256, the largest sum is 65280 *
// 256, which shifts down to 255.
TESSALY_KERNEL
void blendHorizontal(const uint16_t* blended, const SampleTap* columns, uint8_t* out,
                     int32_t width) {
    for (int32_t c = 0; c < width; ++c) {
        const SampleTap& t = columns[c];
        const uint16_t* a = blended + t.offset0;
        const uint16_t* b = blended + t.offset1;
        uint32_t w0 = uint32_t(t.weight0);
        uint32_t w1 = uint32_t(t.weight1);
        out[0] = uint8_t((a[0] * w0 + b[0] * w1) >> 16);
        out[1] = uint8_t((a[1] * w0 + b[1] * w1) >> 16);
        out[2] = uint8_t((a[2] * w0 + b[2] * w1) >> 16);
        out += 3;
    }
}

// The same sums four lanes at a time: one output pixel's three bytes (and a fourth lane that
// the next pixel's store overwrites). Each lane loads four blended values from a tap, so the
// blended row keeps a spare value past its last tap. The last column is left to the plain loop,
// so nothing is written past the row.
__attribute__((target("sse4.1"))) void blendHorizontalSse41(const uint16_t* blended,
                                                            const SampleTap* columns, uint8_t* out,
                                                            int32_t width) {
    for (int32_t c = 0; c + 1 < width; ++c) {
        const SampleTap& t = columns[c];
        // Loads 8 bytes, that is four 16-bit values, and zero-extends them to 32-bit lanes. Sign
        // extension would turn values from 32768 up negative.
        __m128i a = _mm_cvtepu16_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(blended + t.offset0)));
        __m128i b = _mm_cvtepu16_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(blended + t.offset1)));
        __m128i sum = _mm_add_epi32(_mm_mullo_epi32(a, _mm_set1_epi32(t.weight0)),
                                    _mm_mullo_epi32(b, _mm_set1_epi32(t.weight1)));
        // Each lane is now at most 255, so the two saturating packs below only narrow the values
        // and never clamp them.
        sum = _mm_srli_epi32(sum, 16);
        sum = _mm_packus_epi16(_mm_packus_epi32(sum, sum), sum);
        uint32_t bytes = uint32_t(_mm_cvtsi128_si32(sum));
        // out moves by three bytes and is rarely aligned for a 32-bit store, which memcpy does not
        // mind.
        std::memcpy(out, &bytes, sizeof bytes);
        out += 3;
    }
    // The loop has moved out to the last pixel by now. The test keeps a zero width from reading
    // the tap before the array.
    if (width > 0)
        blendHorizontal(blended, columns + width - 1, out, 1);
}

bool hasSse41() {
    // The static makes the processor query run once, and its initialisation is thread-safe.
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has;
}

// Each of the four weights is a row weight times a column weight, so they sum to 65536 when each
// pair sums to 256. Row weights 64 and 192 with column weights 128 and 128 give 8192, 8192, 24576
// and 24576. The sum then stays within 255 * 65536 and fits 32 bits.
TESSALY_KERNEL
void resampleTableRow(const uint8_t* src, const PixelTaps* taps, uint8_t* out, int32_t width) {
    for (int32_t c = 0; c < width; ++c) {
        const PixelTaps& p = taps[c];
        for (int k = 0; k < 3; ++k) {
            uint32_t sum = uint32_t(src[p.offset00 + k]) * uint32_t(p.weight00) +
                           uint32_t(src[p.offset01 + k]) * uint32_t(p.weight01) +
                           uint32_t(src[p.offset10 + k]) * uint32_t(p.weight10) +
                           uint32_t(src[p.offset11 + k]) * uint32_t(p.weight11);
            out[k] = uint8_t(sum >> 16);
        }
        out += 3;
    }
}

}  // namespace

void deinterlaceFrame(const VideoGeometry& g, const uint8_t* src, uint8_t* dst) {
    uint32_t n = uint32_t(g.inWidth) * 3;
    int32_t last = g.inHeight - 1;
    for (int32_t y = 0; y <= last; ++y) {
        const uint8_t* row = src + size_t(y) * g.inStride;
        // In a picture of one row both neighbours are the row itself, and (r + 2r + r) / 4 leaves
        // it unchanged.
        const uint8_t* above = y > 0 ? row - g.inStride : row;
        const uint8_t* below = y < last ? row + g.inStride : row;
        // Blending in place would not work: the next row would read this one as its upper
        // neighbour after it had been overwritten.
        blendRows(above, row, below, dst + size_t(y) * g.inStride, n);
    }
}

bool FrameResampler::prepare(const VideoGeometry& g) {
    firstByte_ = 0;
    endByte_ = 0;
    findStraightColumns(g);
    if (!g.columnTaps.empty()) {
        int32_t lo = g.columnTaps.front().offset0;
        int32_t hi = 0;
        for (const SampleTap& t : g.columnTaps) {
            lo = std::min({lo, t.offset0, t.offset1});
            hi = std::max({hi, t.offset0, t.offset1});
        }
        // An offset names the first byte of a three-byte pixel, hence the + 3. Taps from 30 to 90
        // give the range 30 to 93 and a scratch of 94 values, so a four-value load at 90 ends on
        // the spare one.
        firstByte_ = uint32_t(lo);
        endByte_ = uint32_t(hi) + 3;
    }
    sse41_ = hasSse41();
    try {
        // One spare value: the vector loop loads four from each tap.
        blended_.assign(endByte_ + 1, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FrameResampler::resample(const VideoGeometry& g, const uint8_t* src, uint8_t* dst,
                              ResampleMethod method) {
    // A table request for a geometry without a table falls through to the row-and-column path,
    // which depends on prepare().
    if (method == ResampleMethod::PixelTable && g.pixelTaps) {
        const PixelTaps* taps = g.pixelTaps.get();
        for (int32_t r = 0; r < g.outHeight; ++r) {
            resampleTableRow(src, taps, dst, g.outWidth);
            taps += g.outWidth;
            dst += g.outStride;
        }
        return;
    }
    resampleRowColumn(g, src, dst);
}

// Looks for one constant shift that maps nearly all output columns onto consecutive input pixels.
// The flag is cleared first and set only at the end, so each early return leaves the general path
// in use.
void FrameResampler::findStraightColumns(const VideoGeometry& g) {
    straightColumns_ = false;
    columnStart_ = 0;
    exceptions_.clear();
    const std::vector<SampleTap>& columns = g.columnTaps;
    auto whole = [](const SampleTap& t) { return t.weight0 == 256 && t.weight1 == 0; };
    auto first = std::find_if(columns.begin(), columns.end(), whole);
    if (first == columns.end())
        return;
    // Works back from the first whole column to where column 0 would start. If that is column 2 at
    // offset 18, start is 12.
    const int64_t start = int64_t(first->offset0) - 3 * int64_t(first - columns.begin());
    // Every column's bytes at start + 3c must lie inside the input row.
    if (start < 0 || start + 3 * int64_t(columns.size()) > 3 * int64_t(g.inWidth))
        return;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (!whole(columns[c]) || columns[c].offset0 != start + 3 * int64_t(c))
            exceptions_.push_back(uint32_t(c));
    }
    // Up to one column in eight may be an exception: 1920 columns allow 240 of them. Beyond that
    // the straight path is given up and the list emptied.
    if (exceptions_.size() * 8 > columns.size()) {
        exceptions_.clear();
        return;
    }
    straightColumns_ = true;
    columnStart_ = uint32_t(start);
}

void FrameResampler::resampleRowsOnly(const VideoGeometry& g, const uint8_t* src,
                                      uint8_t* dst) const {
    const uint32_t n = uint32_t(g.outWidth) * 3;
    for (int32_t r = 0; r < g.outHeight; ++r) {
        const SampleTap& t = g.rowTaps[size_t(r)];
        const uint8_t* s0 = src + t.offset0;
        const uint8_t* s1 = src + t.offset1;
        const uint32_t rw0 = uint32_t(t.weight0), rw1 = uint32_t(t.weight1);
        // Weight 256 on the first row makes the blend s0 * 256 >> 8, which is s0 itself, so a copy
        // gives the same bytes.
        if (rw0 == 256 && rw1 == 0)
            std::memcpy(dst, s0 + columnStart_, n);
        else
            blendVerticalNarrow(s0 + columnStart_, s1 + columnStart_, uint16_t(rw0), uint16_t(rw1),
                                dst, n);
        // The few columns that are not taken whole: the full two-pass sum.
        for (uint32_t c : exceptions_) {
            const SampleTap& k = g.columnTaps[c];
            for (int j = 0; j < 3; ++j) {
                uint32_t a = s0[k.offset0 + j] * rw0 + s1[k.offset0 + j] * rw1;
                uint32_t b = s0[k.offset1 + j] * rw0 + s1[k.offset1 + j] * rw1;
                // Overwrites what the row pass put at this column, so it must run after that pass.
                // The tap offsets count from the row's start, not from columnStart_.
                dst[3 * c + j] = uint8_t((a * uint32_t(k.weight0) + b * uint32_t(k.weight1)) >> 16);
            }
        }
        dst += g.outStride;
    }
}

void FrameResampler::resampleRowColumn(const VideoGeometry& g, const uint8_t* src, uint8_t* dst) {
    if (straightColumns_) {
        resampleRowsOnly(g, src, dst);
        return;
    }
    uint16_t* blended = blended_.data();
    uint32_t span = endByte_ - firstByte_;
    // Starts null on every call, so a row blended from the previous frame's pixels is never
    // reused, even when the taps are equal.
    const SampleTap* previous = nullptr;
    for (int32_t r = 0; r < g.outHeight; ++r) {
        const SampleTap& t = g.rowTaps[size_t(r)];
        // Neighbouring output rows often sample the same two input rows when enlarging.
        if (!previous || !(*previous == t)) {
            // Source and scratch are shifted by the same firstByte_, so the scratch keeps plain
            // row offsets while only the bytes the taps need are blended.
            blendVertical(src + t.offset0 + firstByte_, src + t.offset1 + firstByte_,
                          uint16_t(t.weight0), uint16_t(t.weight1), blended + firstByte_, span);
            previous = &t;
        }
        if (sse41_)
            blendHorizontalSse41(blended, g.columnTaps.data(), dst, g.outWidth);
        else
            blendHorizontal(blended, g.columnTaps.data(), dst, g.outWidth);
        dst += g.outStride;
    }
}

}  // namespace tessaly
