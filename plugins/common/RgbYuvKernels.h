// RgbYuvKernels: the conversions between 8-bit YUV 4:2:0 and packed 24-bit BGR that every
// picture of a conversion goes through twice (decoder output, encoder input).
//
// They are exact to the matrix: each output value is the colour equation evaluated in fixed
// point with 16 (decoding) or 15 (encoding) fraction bits and rounded once, so a value is at
// most one step from the correctly rounded result. Chroma is taken for both pixels of a pair and
// both rows of a row pair when decoding, and is the mean of the 2 x 2 pixels when encoding:
// these two are each other's inverse, so a picture that went to RGB and back keeps its chroma
// (except where the RGB values had to be clipped), where a filtered upsampling followed by a
// filtered downsampling would blur it twice.
//
// The work is done a row at a time in planar scratch rows (the interleaving and de-interleaving
// of the packed pixels are loops of their own), so that every loop is a plain vector loop.
// Scratch is sized once per picture width; converting never allocates. One object serves one
// stream on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaly {

// A colour matrix by its two luma weights (Kg = 1 - Kr - Kb).
struct LumaWeights {
    double kr;
    double kb;
};
inline constexpr LumaWeights kBt601{0.299, 0.114};
inline constexpr LumaWeights kBt709{0.2126, 0.0722};

// Rows of one picture: `data` is the first row the kernel handles, `pitch` the signed distance
// to the next (negative to walk a bottom-up picture from its top row).
struct PlaneRows {
    const uint8_t* data;
    ptrdiff_t pitch;
};

class Yuv420ToBgr24 {
  public:
    // Sets the matrix and the range of the YUV pictures (limited: 16-235 luma, 16-240 chroma).
    void setMatrix(LumaWeights weights, bool fullRange);

    // Converts a width x height picture (chroma planes (width + 1) / 2 wide) into packed BGR rows
    // starting at `dst`, `dstPitch` apart (negative for a bottom-up picture whose top row `dst`
    // points at). Writes exactly 3 * width bytes a row. false when scratch cannot be allocated.
    bool convert(PlaneRows y, PlaneRows u, PlaneRows v, int width, int height, uint8_t* dst,
                 ptrdiff_t dstPitch);

  private:
    int32_t lumaScale_ = 0, lumaOffset_ = 0, bFromU_ = 0, gFromU_ = 0, gFromV_ = 0, rFromV_ = 0;
    std::vector<uint8_t> scratch_;  // the B, G and R rows
};

class Bgr24ToYuv420 {
  public:
    // Sets the matrix of the YUV pictures, limited range.
    void setMatrix(LumaWeights weights);

    // Converts width x height packed BGR rows starting at `src`, `srcPitch` apart (negative for a
    // bottom-up picture), into the three planes (chroma (width + 1) / 2 by (height + 1) / 2; an
    // odd last column or row is paired with itself). false when scratch cannot be allocated.
    bool convert(PlaneRows src, int width, int height, uint8_t* y, ptrdiff_t yPitch, uint8_t* u,
                 ptrdiff_t uPitch, uint8_t* v, ptrdiff_t vPitch);

  private:
    int32_t yr_ = 0, yg_ = 0, yb_ = 0, ur_ = 0, ug_ = 0, ub_ = 0, vr_ = 0, vg_ = 0, vb_ = 0;
    std::vector<uint8_t> planar_;  // B, G, R of two rows
    std::vector<uint16_t> sums_;   // the 2 x 2 sums of B, G and R
};

}  // namespace tessaly
