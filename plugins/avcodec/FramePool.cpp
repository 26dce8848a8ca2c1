/*
 * Holds a ring of equal FFmpeg frames that are allocated once and reused. An init call fills the
 * ring, then next() hands the frames out in turn, passing over those whose buffers are still
 * referenced elsewhere. The pool keeps ownership of the frames it returns.
 */
#include "avcodec/FramePool.h"

namespace tessaly {

bool FramePool::initVideo(AVPixelFormat format, int width, int height, int count) {
    frames_.clear();
    cursor_ = 0;
    for (int i = 0; i < count; ++i) {
        FramePtr f(av_frame_alloc());
        if (!f)
            return false;
        f->format = format;
        f->width = width;
        f->height = height;
        if (av_frame_get_buffer(f.get(), 0) < 0)
            return false;
        frames_.push_back(std::move(f));
    }
    return true;
}

bool FramePool::initAudio(AVSampleFormat format, const AVChannelLayout& layout, int sampleRate,
                          int samples, int count) {
    frames_.clear();
    cursor_ = 0;
    for (int i = 0; i < count; ++i) {
        FramePtr f(av_frame_alloc());
        if (!f)
            return false;
        f->format = format;
        f->sample_rate = sampleRate;
        f->nb_samples = samples;
        if (av_channel_layout_copy(&f->ch_layout, &layout) < 0)
            return false;
        if (av_frame_get_buffer(f.get(), 0) < 0)
            return false;
        frames_.push_back(std::move(f));
    }
    return true;
}

AVFrame* FramePool::next() {
    if (frames_.empty())
        return nullptr;
    // With three frames and the cursor at 2 the order tried is 2, 0, 1, so the frame handed out
    // longest ago comes first.
    for (size_t tried = 0; tried < frames_.size(); ++tried) {
        AVFrame* f = frames_[cursor_].get();
        cursor_ = (cursor_ + 1) % frames_.size();
        if (av_frame_is_writable(f))
            return f;
    }
    // All frames are still in use: this one gets new buffers, and the other holder keeps the old
    // data unchanged.
    AVFrame* f = frames_[cursor_].get();
    cursor_ = (cursor_ + 1) % frames_.size();
    return av_frame_make_writable(f) < 0 ? nullptr : f;
}

}  // namespace tessaly
