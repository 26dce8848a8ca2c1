// FramePool: a few FFmpeg frames with buffers of one shape, allocated when streaming starts and
// handed out again and again. An encoder may keep a reference to a frame it was given (look-ahead,
// reordering); the pool skips such frames and hands out one nobody else holds, so that filling
// the next input frame allocates nothing. Only when every frame is still held does it fall back to
// av_frame_make_writable (a fresh buffer from FFmpeg).
//
// One pool serves one streaming thread; it is not thread-safe.
#pragma once

#include <functional>
#include <vector>

#include "codeckit/FfmpegHandles.h"

namespace tessaly {

class FramePool {
  public:
    // Video frames: pixel format and size. false when memory cannot be had.
    bool initVideo(AVPixelFormat format, int width, int height, int count);
    // Audio frames: sample format, channel layout and samples per frame.
    bool initAudio(AVSampleFormat format, const AVChannelLayout& layout, int sampleRate,
                   int samples, int count);
    void clear() { frames_.clear(); }
    bool empty() const { return frames_.empty(); }

    // A frame whose buffers the caller may write, with its properties (pts, flags) left as the
    // previous user set them. Null when even the fallback allocation failed.
    AVFrame* next();

  private:
    bool fill(int count, const std::function<bool(AVFrame*)>& shape);

    std::vector<FramePtr> frames_;
    size_t cursor_ = 0;
};

}  // namespace tessaly
