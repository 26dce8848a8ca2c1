// FrameResampler: the VideoProcessor's per-frame picture work on a finished VideoGeometry:
// the optional deinterlace blend and the resampling of the crop rectangle into the output frame.
//
// Every output byte is, exactly,
//     (s00 * w00 + s01 * w01 + s10 * w10 + s11 * w11) >> 16
// with the four source bytes and 16-bit weights of the output pixel's PixelTaps (a row tap and a
// column tap combined, combineTaps). Two ways compute it, bit for bit the same:
//  - ResampleMethod::PixelTable reads the per-pixel table (32 bytes per output pixel, built once
//    per stream by buildPixelTaps, about 66 MB and a quarter second at 1080p);
//  - ResampleMethod::RowColumn forms the same sum from the row and column taps on the fly, in
//    two integer passes: the two source rows of an output row are blended with the row weights
//    (s0 * rw0 + s1 * rw1 < 2^16, kept exactly in 16 bits), then each output byte combines two
//    blended values with the column weights and shifts by 16. No product is rounded on the way,
//    so the sum is the formula's. It needs no table and touches far less memory; the benchmark
//    (bench/VideoProcessorBench.cpp) shows it several times faster, so the filter uses it.
//
// Straight columns: when the picture keeps its width (a 1080p source in a 1080p frame), nearly
// every column tap takes its output column whole from consecutive input columns (weight 256 on
// the first tap); only a few columns where the warp lands a hair before a pixel borrow 1/256 of
// their neighbour. For a whole column the column pass multiplies by 256 and shifts by 16, so it
// only divides the blended row by 256: RowColumn then forms (s0 * rw0 + s1 * rw1) >> 8 directly
// from the two source rows (a copy for a row taken whole) and computes the few other columns
// with the full sum. Same bytes, a fraction of the work.
//
// Allocation: prepare() sizes the scratch once per stream; resample() and deinterlaceFrame never
// allocate. Threads: one streaming thread uses a resampler at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/VideoGeometry.h"

namespace tessaly {

enum class ResampleMethod { RowColumn, PixelTable };

// Blends every input row with its neighbours: dst = (above + 2 * row + below) / 4 for each of
// the 3 * inWidth picture bytes of a row, the first and last rows taking themselves as their
// missing neighbour. Row padding of `dst` is not written. `src` and `dst` hold inImageSize bytes
// with rows inStride apart and must not overlap.
void deinterlaceFrame(const VideoGeometry& g, const uint8_t* src, uint8_t* dst);

class FrameResampler {
  public:
    // Sizes the scratch for `g` (one blended row). False when it cannot be allocated.
    bool prepare(const VideoGeometry& g);

    // Writes the g.outHeight x g.outWidth output picture into `dst` (rows outStride apart, the
    // first output row first in memory; row padding is not written) from `src` (inImageSize
    // bytes). RowColumn needs prepare(g) first; PixelTable needs g.pixelTaps.
    void resample(const VideoGeometry& g, const uint8_t* src, uint8_t* dst,
                  ResampleMethod method = ResampleMethod::RowColumn);

    // Whether the geometry prepare() saw has straight columns (see above).
    bool straightColumns() const { return straightColumns_; }

  private:
    void resampleRowColumn(const VideoGeometry& g, const uint8_t* src, uint8_t* dst);
    void resampleRowsOnly(const VideoGeometry& g, const uint8_t* src, uint8_t* dst) const;
    void findStraightColumns(const VideoGeometry& g);

    std::vector<uint16_t> blended_;  // one blended input row, indexed by byte offset
    uint32_t firstByte_ = 0;         // the bytes of a row the column taps address
    uint32_t endByte_ = 0;
    bool straightColumns_ = false;
    bool sse41_ = false;        // the processor has the instructions of the four-lane column pass
    uint32_t columnStart_ = 0;  // byte offset in a row of output column 0's bytes
    std::vector<uint32_t> exceptions_;  // the columns that are not taken whole
};

}  // namespace tessaly
