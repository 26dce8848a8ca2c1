// FrameAnalysis: the measurements of the VideoAnalyzer over one analysis run, apart from the
// filter around it: the active picture rectangle (black borders), combing by interlace, the
// input aspect setting that fits the picture found, and the true average frame duration.
//
// Per frame (addFrame, integer only, no allocation):
//  - the luma of every pixel, Y = (59 G + 30 R + 11 B) / 100;
//  - per pixel: the number of frames in which Y exceeded 32, and the lowest and highest Y seen;
//  - a comb mask (rows 2 to h - 3; 0xFF or 0): a pixel is combed where it is brighter or darker
//    than both its neighbours of the other field by at least 10, the two fields disagree there
//    more than twice as much as the pixel does with its own field's lines two rows away, and the
//    pixel or one of its vertical neighbours changed since the previous frame by more than 6. Fine
//    detail and noise differ from their own field's lines as much as from the other field's; a
//    still picture shows no combing whatever its detail; the first frame of a run is never combed;
//  - the combed pixels (set in the mask on three rows running) per block of 4 columns x 8 rows:
//    a frame with a block of more than 15 counts as combed.
// Frame times go to FramePeriodMeasure.
//
// finish() turns the statistics into results:
//  - measuredFrameDuration: FramePeriodMeasure's (0 when the stream's own stays right);
//  - interlacing: 2 when at least one frame and at least a quarter of the frames were combed;
//  - pictureRect: the rows (columns) where at least 1/16 of the pixels are picture. A pixel is
//    picture when it was bright in at least a tenth of the frames, or when it is not both dark
//    and flat: its Y ranged over more than 40 across the frames (a dark picture that changes),
//    or its lowest Y differs by more than 10 from both neighbours along its row or its column (a
//    dark picture with texture; the lowest of many frames of noise is flat, and a border pixel
//    beside the picture differs from one side only). Noisy near-black borders stay borders. With no
//    picture row or column at all (an all-black video) the whole frame;
//  - inputAspect: when the picture is not the whole frame, the first of square pixels (1), 4:3
//    (2) and 16:9 (3) pixels under which the picture's shape comes within 3 % of one of 4:3,
//    16:9, 1.85, 2.35, 2.39; a later candidate wins only when its error is smaller by more than
//    rounding. Two hypotheses can measure the same shape with the same error (4:3 pixels seeing
//    4:3 where square pixels see 16:9): such a tie goes to the hypothesis whose pixel shape the
//    stream itself states (its picture aspect), else to the earlier one. Else 0.
//
// Frames are bottom-up 24-bit RGB, rows padded to 4 bytes. Rows are counted in memory order.
// Threads: one thread at a time (the streaming thread between start and finish).
#pragma once

#include <cstdint>
#include <vector>

#include "filters/FramePeriodMeasure.h"
#include "platform/Hresult.h"
#include "platform/Rect.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

struct AnalysisResults {
    Rect pictureRect;
    int32_t inputAspect = 0;  // 0 undecided, 1 "1:1 Pixel", 2 "4:3 Picture", 3 "16:9 Picture"
    int32_t interlacing = 0;  // 0 or 2
    ReferenceTime measuredFrameDuration = 0;
    friend bool operator==(const AnalysisResults&, const AnalysisResults&) = default;
};

class FrameAnalysis {
  public:
    // Starts a run on frames of width x height (both positive) with the stream's stated frame
    // duration (0 when unknown) and picture aspect (aspectX : aspectY, 0 : 0 when it states
    // none): allocates the per-pixel buffers (E_OUTOFMEMORY when they cannot be had, leaving no
    // run started) and clears every statistic.
    HRESULT start(int32_t width, int32_t height, ReferenceTime streamFrameDuration,
                  uint32_t aspectX = 0, uint32_t aspectY = 0);
    bool started() const { return !brightCount_.empty(); }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    uint32_t stride() const { return stride_; }
    // Bytes a frame must have: height x stride.
    uint32_t frameBytes() const { return stride_ * uint32_t(height_); }

    // Frame timing: `timeResult` is what the sample's GetTime answered and `start` its start
    // time (used only when the answer is S_OK).
    void addTime(HRESULT timeResult, ReferenceTime start) { period_.addTime(timeResult, start); }
    // Measures one frame of the run's size (frameBytes() bytes at `frame`).
    void addFrame(const uint8_t* frame);
    uint32_t frames() const { return frames_; }

    // The results of the run; frees the buffers. Without a started run: the whole-frame result
    // of a 0 x 0 frame (everything 0).
    AnalysisResults finish();

  private:
    // Luma and brightness statistics of the frame, and (with `compare`: against the frame
    // before) its combing; true when a block is combed.
    bool measureFrame(const uint8_t* frame, bool compare);
    uint8_t* maskRow(int32_t row) { return &combMask_[size_t(row % 3) * size_t(width_)]; }
    Rect findPicture() const;
    int32_t chooseAspect(const Rect& picture) const;
    bool isPicture(size_t at, uint32_t threshold) const;

    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t stride_ = 0;
    uint32_t frames_ = 0;
    uint32_t combedFrames_ = 0;
    std::vector<uint16_t> brightCount_;  // saturating at 65535
    std::vector<uint8_t> lowest_;        // per pixel: the lowest Y of the run
    std::vector<uint8_t> highest_;       // per pixel: the highest Y of the run
    std::vector<uint8_t> luma_;
    std::vector<uint8_t> previousLuma_;  // the frame before, for the motion test
    std::vector<uint8_t> combMask_;      // the comb mask of the last three rows, by row % 3
    std::vector<uint32_t> blockCounts_;
    uint32_t blockColumns_ = 0;
    double streamPixelAspect_ = 0;  // 0: the stream states no picture aspect
    FramePeriodMeasure period_;
};

}  // namespace tessaly
