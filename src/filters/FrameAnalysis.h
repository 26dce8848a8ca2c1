// FrameAnalysis: the measurements of the VideoAnalyzer over one analysis run, apart from the
// filter around it: the active picture rectangle (black borders), combing by interlace, the
// input aspect setting that fits the picture found, and the true average frame duration.
//
// Per frame (addFrame, integer only, no allocation): the luma of every pixel,
// Y = (59 G + 30 R + 11 B) / 100; a per-pixel count of the frames in which Y exceeded 32; a comb
// mask (rows 1 to h - 2: 0xFF where (Y[below] - Y) * (Y[above] - Y) > 20, that is the pixel is
// brighter or darker than both vertical neighbours by enough); and the combed pixels (set in the
// mask on three rows running) per block of 4 columns x 8 rows: a frame with a block of more than
// 15 counts as combed. Frame times feed the frame-rate measurement; a run of untimed frames
// between two timed ones counts as that many more frame periods.
//
// finish() turns the statistics into results:
//  - measuredFrameDuration: the rounded average period when it differs from the stream's by more
//    than one unit (or the stream states none), else 0;
//  - interlacing: 2 when at least a quarter of the frames were combed, else 0;
//  - pictureRect: the rows and columns where at least 1/16 of the pixels were bright in at least
//    a tenth of the frames; when none were (an all-black video) the whole frame;
//  - inputAspect: when the picture is not the whole frame, the first of square pixels (1), 4:3
//    (2) and 16:9 (3) pixels under which the picture's shape comes within 3 % of one of 4:3,
//    16:9, 1.85, 2.35, 2.39 (the closest candidate wins), else 0.
//
// Frames are bottom-up 24-bit RGB, rows padded to 4 bytes. Rows are counted in memory order.
// Threads: one thread at a time (the streaming thread between start and finish).
#pragma once

#include <cstdint>
#include <vector>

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
    // duration (0 when unknown): allocates the per-pixel buffers (E_OUTOFMEMORY when they
    // cannot be had, leaving no run started) and clears every statistic.
    HRESULT start(int32_t width, int32_t height, ReferenceTime streamFrameDuration);
    bool started() const { return !brightCount_.empty(); }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    uint32_t stride() const { return stride_; }
    // Bytes a frame must have: height x stride.
    uint32_t frameBytes() const { return stride_ * uint32_t(height_); }

    // Frame timing: `timeResult` is what the sample's GetTime answered and `start` its start
    // time (used only when the answer is S_OK).
    void addTime(HRESULT timeResult, ReferenceTime start);
    // Measures one frame of the run's size (frameBytes() bytes at `frame`).
    void addFrame(const uint8_t* frame);
    uint32_t frames() const { return frames_; }

    // The results of the run; frees the buffers. Without a started run: the whole-frame result
    // of a 0 x 0 frame (everything 0).
    AnalysisResults finish();

  private:
    void computeLuma(const uint8_t* frame);
    bool markCombing();

    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t stride_ = 0;
    ReferenceTime streamFrameDuration_ = 0;
    uint32_t frames_ = 0;
    uint32_t combedFrames_ = 0;
    std::vector<uint32_t> brightCount_;
    std::vector<uint8_t> luma_;
    std::vector<uint8_t> combMask_;
    std::vector<uint32_t> blockCounts_;
    uint32_t blockColumns_ = 0;

    bool haveLastTime_ = false;
    ReferenceTime lastStart_ = 0;
    uint32_t untimedSince_ = 0;
    int64_t intervalSum_ = 0;
    uint32_t intervalFrames_ = 0;
};

}  // namespace tessaly
