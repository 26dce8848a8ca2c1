#include "filters/FrameAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "filters/KernelClones.h"

namespace tessaly {

namespace {

constexpr uint8_t kBrightLuma = 32;     // a pixel brighter than this is picture, not border
constexpr int32_t kCombThreshold = 20;  // product of the two vertical differences
constexpr uint32_t kBlockColumns = 4;
constexpr uint32_t kBlockRows = 8;
constexpr uint32_t kCombedBlock = 15;  // a block with more combed pixels marks the frame
constexpr double kAspectTolerance = 0.03;

// Y = (59 G + 30 R + 11 B) / 100, kept in 16 bits: the sum stays below 25600, and
// floor(s / 100) == floor(floor(s / 4) / 25) == ((s / 4) * 5243) >> 17 exactly in that range,
// which vectorises as a 16-bit high multiply.
TESSALY_KERNEL
void lumaRow(const uint8_t* bgr, uint8_t* luma, uint32_t* bright, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        auto sum = uint16_t(59 * bgr[3 * x + 1] + 30 * bgr[3 * x + 2] + 11 * bgr[3 * x]);
        auto quarter = uint16_t(sum >> 2);
        auto y = uint16_t(uint16_t((uint32_t(quarter) * 5243u) >> 16) >> 1);
        luma[x] = uint8_t(y);
        bright[x] += y > kBrightLuma ? 1u : 0u;
    }
}

TESSALY_KERNEL
void combRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* mask,
             int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        int32_t down = int32_t(below[x]) - int32_t(row[x]);
        int32_t up = int32_t(above[x]) - int32_t(row[x]);
        mask[x] = down * up > kCombThreshold ? 0xFF : 0x00;
    }
}

// Adds the pixels combed on three rows running (0xFF in all three masks) to the row's blocks of
// four columns: the four mask bytes of a block are read as one word, their top bits gathered and
// counted without a branch.
TESSALY_KERNEL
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

HRESULT FrameAnalysis::start(int32_t width, int32_t height, ReferenceTime streamFrameDuration) {
    *this = FrameAnalysis{};
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    size_t pixels = size_t(width) * size_t(height);
    uint32_t blockColumns = (uint32_t(width) + kBlockColumns - 1) / kBlockColumns;
    uint32_t blockRows = (uint32_t(height) + kBlockRows - 1) / kBlockRows;
    try {
        brightCount_.assign(pixels, 0);
        luma_.assign(pixels, 0);
        combMask_.assign(pixels, 0);
        blockCounts_.assign(size_t(blockColumns) * blockRows, 0);
    } catch (const std::bad_alloc&) {
        *this = FrameAnalysis{};
        return E_OUTOFMEMORY;
    }
    width_ = width;
    height_ = height;
    stride_ = ((uint32_t(width) * 24 + 31) / 32) * 4;
    blockColumns_ = blockColumns;
    streamFrameDuration_ = streamFrameDuration;
    return S_OK;
}

void FrameAnalysis::addTime(HRESULT timeResult, ReferenceTime start) {
    if (timeResult == S_OK) {
        if (haveLastTime_) {
            ++untimedSince_;
            intervalSum_ += start - lastStart_;
            intervalFrames_ += untimedSince_;
        }
        lastStart_ = start;
        untimedSince_ = 0;
        haveLastTime_ = true;
    } else if (haveLastTime_) {
        ++untimedSince_;
    }
}

void FrameAnalysis::computeLuma(const uint8_t* frame) {
    size_t w = size_t(width_);
    for (int32_t y = 0; y < height_; ++y) {
        size_t at = size_t(y) * w;
        lumaRow(frame + size_t(y) * stride_, &luma_[at], &brightCount_[at], width_);
    }
}

bool FrameAnalysis::markCombing() {
    size_t w = size_t(width_);
    uint8_t* mask = combMask_.data();
    const uint8_t* luma = luma_.data();
    std::fill(mask, mask + w, uint8_t(0));
    if (height_ > 1)
        std::fill(mask + (size_t(height_) - 1) * w, mask + size_t(height_) * w, uint8_t(0));
    for (int32_t y = 1; y + 1 < height_; ++y) {
        const uint8_t* row = luma + size_t(y) * w;
        combRow(row - w, row, row + w, mask + size_t(y) * w, width_);
    }
    std::fill(blockCounts_.begin(), blockCounts_.end(), 0u);
    for (int32_t y = 1; y + 1 < height_; ++y) {
        const uint8_t* row = mask + size_t(y) * w;
        uint32_t* blocks = &blockCounts_[size_t(uint32_t(y) / kBlockRows) * blockColumns_];
        countCombedRow(row - w, row, row + w, blocks, width_);
    }
    return std::any_of(blockCounts_.begin(), blockCounts_.end(),
                       [](uint32_t count) { return count > kCombedBlock; });
}

void FrameAnalysis::addFrame(const uint8_t* frame) {
    if (!started())
        return;
    computeLuma(frame);
    ++frames_;
    if (markCombing())
        ++combedFrames_;
}

AnalysisResults FrameAnalysis::finish() {
    AnalysisResults r;
    int32_t w = width_;
    int32_t h = height_;
    r.pictureRect = Rect{0, 0, w, h};

    if (intervalFrames_ > 0) {
        int64_t n = intervalFrames_;
        int64_t average = (intervalSum_ + n / 2) / n;
        // Times that run backwards say nothing about the frame rate.
        if (average > 0 && (streamFrameDuration_ == 0 || average < streamFrameDuration_ - 1 ||
                            average > streamFrameDuration_ + 1)) {
            r.measuredFrameDuration = average;
        }
    }

    // At least one combed frame, and at least a quarter of them: a clip too short for a quarter
    // to count is not called interlaced on no evidence.
    if (combedFrames_ > 0 && combedFrames_ >= frames_ / 4)
        r.interlacing = 2;

    if (started()) {
        uint32_t threshold = frames_ / 10;
        std::vector<uint32_t> columnCounts(size_t(w), 0);
        int32_t top = h - 1, bottom = 0, left = w - 1, right = 0;
        uint32_t rowNeed = uint32_t(w) / 16;
        for (int32_t y = 0; y < h; ++y) {
            const uint32_t* counts = &brightCount_[size_t(y) * size_t(w)];
            uint32_t active = 0;
            for (int32_t x = 0; x < w; ++x) {
                if (counts[x] >= threshold) {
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
        Rect found{left, top, right + 1, bottom + 1};
        // No active row or column at all (an all-black video): nothing to crop by.
        if (!found.isEmpty())
            r.pictureRect = found;
    }

    const Rect& p = r.pictureRect;
    if (p.width() != w || p.height() != h) {
        double shape = double(p.width()) / double(p.height());
        static constexpr double kShapes[] = {1.3333333333333333, 1.7777777777777777, 1.85, 2.35,
                                             2.39};
        const double hypotheses[] = {1.0, 1.3333333333333333 * h / w, 1.7777777777777777 * h / w};
        double best = 0;
        int32_t bestAspect = 0;
        bool first = true;
        for (int32_t i = 0; i < 3; ++i) {
            for (double a : kShapes) {
                double error = std::fabs((hypotheses[i] * shape - a) / a);
                if (first || error < best) {
                    best = error;
                    bestAspect = i + 1;
                    first = false;
                }
            }
        }
        if (best <= kAspectTolerance)
            r.inputAspect = bestAspect;
    }

    brightCount_ = {};
    luma_ = {};
    combMask_ = {};
    blockCounts_ = {};
    return r;
}

}  // namespace tessaly
