#include "filters/FrameAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "filters/KernelClones.h"

namespace tessaly {

namespace {

constexpr uint8_t kBrightLuma = 32;  // a pixel brighter than this is picture, not border
// Combing: the least difference to both lines of the other field, how much more the fields must
// disagree than the pixel does with its own field (a factor), and the least change since the
// frame before.
constexpr uint8_t kCombDifference = 10;
constexpr uint8_t kCombMotion = 6;
constexpr uint32_t kBlockColumns = 4;
constexpr uint32_t kBlockRows = 8;
constexpr uint32_t kCombedBlock = 15;  // a block with more combed pixels marks the frame
// Borders: dark pixels whose Y ranges wider than this over the run are picture that changes;
// lowest values further apart than this between neighbours are texture.
constexpr uint8_t kFlatRange = 40;
constexpr uint8_t kFlatTexture = 10;
constexpr double kAspectTolerance = 0.03;
// Errors closer than this are equal: the hypotheses may describe the same shape, and then the
// order decides, not the last bit of a division.
constexpr double kAspectTie = 1e-9;
// The stream states a hypothesis' pixel shape when it agrees within this share.
constexpr double kPixelAspectMatch = 0.01;

inline uint8_t absDiff(uint8_t a, uint8_t b) {
    return a > b ? uint8_t(a - b) : uint8_t(b - a);
}
inline uint8_t satSub(uint8_t a, uint8_t b) {
    return a > b ? uint8_t(a - b) : uint8_t(0);
}

// Y = (59 G + 30 R + 11 B) / 100, kept in 16 bits: the sum stays below 25600, and
// floor(s / 100) == floor(floor(s / 4) / 25) == ((s / 4) * 5243) >> 17 exactly in that range,
// which vectorises as a 16-bit high multiply. The bright count and the lowest and highest Y of
// each pixel are kept on the way.
TESSALY_WIDE_KERNEL
void lumaRow(const uint8_t* bgr, uint8_t* luma, uint16_t* bright, uint8_t* lowest, uint8_t* highest,
             int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        auto sum = uint16_t(59 * bgr[3 * x + 1] + 30 * bgr[3 * x + 2] + 11 * bgr[3 * x]);
        auto quarter = uint16_t(sum >> 2);
        auto y = uint8_t(uint16_t(uint16_t((uint32_t(quarter) * 5243u) >> 16) >> 1));
        luma[x] = y;
        // Saturating: a count can stop at 65535 only in a run of more than 655350 frames, where
        // the tenth that counts is larger still.
        uint16_t before = bright[x];
        auto count = uint16_t(before + (y > kBrightLuma ? 1 : 0));
        bright[x] = count < before ? uint16_t(0xFFFF) : count;
        lowest[x] = std::min(lowest[x], y);
        highest[x] = std::max(highest[x], y);
    }
}

// One row of the comb mask from the rows two above to two below and the three middle rows of the
// frame before; all in 8-bit arithmetic. The motion test looks at both fields: where an edge
// moved between the fields, the lines of one of them may show what the frame before showed.
TESSALY_WIDE_KERNEL
void combRow(const uint8_t* above2, const uint8_t* above, const uint8_t* row, const uint8_t* below,
             const uint8_t* below2, const uint8_t* beforeAbove, const uint8_t* before,
             const uint8_t* beforeBelow, uint8_t* mask, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        uint8_t b = row[x];
        // Darker than both lines of the other field, or brighter than both: the smaller step.
        uint8_t darker = std::min(satSub(above[x], b), satSub(below[x], b));
        uint8_t brighter = std::min(satSub(b, above[x]), satSub(b, below[x]));
        uint8_t across = std::max(darker, brighter);
        uint8_t own = std::max(absDiff(above2[x], b), absDiff(below2[x], b));
        uint8_t moved = std::max(
            absDiff(b, before[x]),
            std::max(absDiff(above[x], beforeAbove[x]), absDiff(below[x], beforeBelow[x])));
        // across > 2 x own, without leaving 8 bits.
        uint8_t excess = satSub(across, own);
        uint8_t combed = uint8_t(-int(across >= kCombDifference)) & uint8_t(-int(excess > own)) &
                         uint8_t(-int(moved > kCombMotion));
        mask[x] = combed;
    }
}

// Adds the pixels combed on three rows running (0xFF in all three masks) to the row's blocks of
// four columns: the four mask bytes of a block are read as one word, their top bits gathered and
// counted without a branch.
TESSALY_WIDE_KERNEL
void countCombedRow(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                    uint32_t* blocks, int32_t width) {
    int32_t full = width / int32_t(kBlockColumns);
    for (int32_t b = 0; b < full; ++b) {
        uint32_t a, r, c;
        std::memcpy(&a, above + 4 * b, 4);
        std::memcpy(&r, row + 4 * b, 4);
        std::memcpy(&c, below + 4 * b, 4);
        uint32_t bits = ((a & r & c) >> 7) & 0x01010101u;
        blocks[b] += (bits * 0x01010101u) >> 24;
    }
    for (int32_t x = full * int32_t(kBlockColumns); x < width; ++x)
        blocks[full] += (above[x] & row[x] & below[x]) >> 7;
}

}  // namespace

HRESULT FrameAnalysis::start(int32_t width, int32_t height, ReferenceTime streamFrameDuration,
                             uint32_t aspectX, uint32_t aspectY) {
    *this = FrameAnalysis{};
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    size_t pixels = size_t(width) * size_t(height);
    uint32_t blockColumns = (uint32_t(width) + kBlockColumns - 1) / kBlockColumns;
    uint32_t blockRows = (uint32_t(height) + kBlockRows - 1) / kBlockRows;
    try {
        brightCount_.assign(pixels, 0);
        lowest_.assign(pixels, 0xFF);
        highest_.assign(pixels, 0);
        luma_.assign(pixels, 0);
        previousLuma_.assign(pixels, 0);
        combMask_.assign(3 * size_t(width), 0);
        blockCounts_.assign(size_t(blockColumns) * blockRows, 0);
    } catch (const std::bad_alloc&) {
        *this = FrameAnalysis{};
        return E_OUTOFMEMORY;
    }
    if (failed(period_.start(streamFrameDuration))) {
        *this = FrameAnalysis{};
        return E_OUTOFMEMORY;
    }
    width_ = width;
    height_ = height;
    stride_ = ((uint32_t(width) * 24 + 31) / 32) * 4;
    blockColumns_ = blockColumns;
    if (aspectX != 0 && aspectY != 0)
        streamPixelAspect_ = double(aspectX) * height / (double(aspectY) * width);
    return S_OK;
}

// One sweep down the frame: each row's luma is computed, and as soon as the rows two below a row
// are known its comb mask follows, then the combed pixels of the row above it. The luma of the
// neighbourhood and the three mask rows in use stay in the cache.
bool FrameAnalysis::measureFrame(const uint8_t* frame, bool compare) {
    const size_t w = size_t(width_);
    const int32_t h = height_;
    uint8_t* luma = luma_.data();
    const uint8_t* before = previousLuma_.data();
    std::fill(blockCounts_.begin(), blockCounts_.end(), 0u);
    for (int32_t y = 0; y < h; ++y) {
        size_t at = size_t(y) * w;
        lumaRow(frame + size_t(y) * stride_, luma + at, &brightCount_[at], &lowest_[at],
                &highest_[at], width_);
        // Rows without two neighbours on each side are never combed, so only rows 2 to h - 3
        // have a mask, and only rows 3 to h - 4 can have combed pixels on three rows running.
        int32_t m = y - 2;
        if (!compare || m < 2 || m > h - 3)
            continue;
        size_t mAt = size_t(m) * w;
        const uint8_t* row = luma + mAt;
        const uint8_t* then = before + mAt;
        combRow(row - 2 * w, row - w, row, row + w, row + 2 * w, then - w, then, then + w,
                maskRow(m), width_);
        if (m >= 4) {
            uint32_t* blocks = &blockCounts_[size_t(uint32_t(m - 1) / kBlockRows) * blockColumns_];
            countCombedRow(maskRow(m - 2), maskRow(m - 1), maskRow(m), blocks, width_);
        }
    }
    return compare && std::any_of(blockCounts_.begin(), blockCounts_.end(),
                                  [](uint32_t count) { return count > kCombedBlock; });
}

void FrameAnalysis::addFrame(const uint8_t* frame) {
    if (!started())
        return;
    luma_.swap(previousLuma_);
    // The first frame has nothing to move from: it is never combed.
    if (measureFrame(frame, frames_ > 0))
        ++combedFrames_;
    ++frames_;
}

bool FrameAnalysis::isPicture(size_t at, uint32_t threshold) const {
    if (brightCount_[at] >= std::min<uint32_t>(threshold, 0xFFFF))
        return true;
    if (frames_ == 0)
        return false;
    if (uint8_t(highest_[at] - lowest_[at]) > kFlatRange)
        return true;
    // Texture: the lowest value stands out from both neighbours along a row or a column. A
    // border pixel beside the picture differs from one side only.
    size_t w = size_t(width_);
    size_t x = at % w;
    uint8_t low = lowest_[at];
    auto differs = [&](size_t other) { return absDiff(low, lowest_[other]) > kFlatTexture; };
    if (x > 0 && x + 1 < w && differs(at - 1) && differs(at + 1))
        return true;
    return at >= w && at + w < lowest_.size() && differs(at - w) && differs(at + w);
}

Rect FrameAnalysis::findPicture() const {
    int32_t w = width_, h = height_;
    uint32_t threshold = frames_ / 10;
    std::vector<uint32_t> columnCounts(size_t(w), 0);
    int32_t top = h - 1, bottom = 0, left = w - 1, right = 0;
    uint32_t rowNeed = uint32_t(w) / 16;
    for (int32_t y = 0; y < h; ++y) {
        size_t at = size_t(y) * size_t(w);
        uint32_t active = 0;
        for (int32_t x = 0; x < w; ++x, ++at) {
            if (isPicture(at, threshold)) {
                ++active;
                ++columnCounts[size_t(x)];
            }
        }
        if (active >= rowNeed) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    uint32_t columnNeed = uint32_t(h) / 16;
    for (int32_t x = 0; x < w; ++x) {
        if (columnCounts[size_t(x)] >= columnNeed) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    return Rect{left, top, right + 1, bottom + 1};
}

int32_t FrameAnalysis::chooseAspect(const Rect& p) const {
    int32_t w = width_, h = height_;
    double shape = double(p.width()) / double(p.height());
    static constexpr double kShapes[] = {1.3333333333333333, 1.7777777777777777, 1.85, 2.35, 2.39};
    const double hypotheses[] = {1.0, 1.3333333333333333 * h / w, 1.7777777777777777 * h / w};
    // The smallest error of each hypothesis over the picture shapes.
    double errors[3];
    for (int32_t i = 0; i < 3; ++i) {
        errors[i] = std::fabs((hypotheses[i] * shape - kShapes[0]) / kShapes[0]);
        for (double a : kShapes)
            errors[i] = std::min(errors[i], std::fabs((hypotheses[i] * shape - a) / a));
    }
    int32_t best = 0;
    for (int32_t i = 1; i < 3; ++i)
        if (errors[i] < errors[best] - kAspectTie)
            best = i;
    // A tie: the stream's own pixel shape may tell the hypotheses apart.
    if (streamPixelAspect_ > 0) {
        for (int32_t i = 0; i < 3; ++i) {
            if (i != best && std::fabs(errors[i] - errors[best]) <= kAspectTie &&
                std::fabs(hypotheses[i] / streamPixelAspect_ - 1.0) < kPixelAspectMatch) {
                best = i;
                break;
            }
        }
    }
    return errors[best] <= kAspectTolerance ? best + 1 : 0;
}

AnalysisResults FrameAnalysis::finish() {
    AnalysisResults r;
    int32_t w = width_;
    int32_t h = height_;
    r.pictureRect = Rect{0, 0, w, h};
    r.measuredFrameDuration = period_.finish();

    // At least one combed frame, and at least a quarter of them: a clip too short for a quarter
    // to count is not called interlaced on no evidence.
    if (combedFrames_ > 0 && combedFrames_ >= frames_ / 4)
        r.interlacing = 2;

    if (started()) {
        Rect found = findPicture();
        // No active row or column at all (an all-black video): nothing to crop by.
        if (!found.isEmpty())
            r.pictureRect = found;
    }

    const Rect& p = r.pictureRect;
    if (p.width() != w || p.height() != h)
        r.inputAspect = chooseAspect(p);

    *this = FrameAnalysis{};
    return r;
}

}  // namespace tessaly
