/*
 * Fills a fixed set of frames through one shared routine, which takes the video or audio
 * properties as a callback, and then lends them out in rotation. The frames stay owned by the
 * pool, and cursor_ remembers where the next search begins.
 */
#include "codeckit/FramePool.h"

namespace tessaly {

bool FramePool::fill(int count, const std::function<bool(AVFrame*)>& shape) {
    frames_.clear();
    cursor_ = 0;
    for (int i = 0; i < count; ++i) {
        FramePtr f(av_frame_alloc());
        // shape runs first because av_frame_get_buffer sizes the buffers from the properties it
        // sets.
        if (!f || !shape(f.get()) || av_frame_get_buffer(f.get(), 0) < 0)
            return false;
        frames_.push_back(std::move(f));
    }
    return true;
}

bool FramePool::initVideo(AVPixelFormat format, int width, int height, int count) {
    return fill(count, [&](AVFrame* f) {
        f->format = format;
        f->width = width;
        f->height = height;
        return true;
    });
}

bool FramePool::initAudio(AVSampleFormat format, const AVChannelLayout& layout, int sampleRate,
                          int samples, int count) {
    return fill(count, [&](AVFrame* f) {
        f->format = format;
        f->sample_rate = sampleRate;
        f->nb_samples = samples;
        return av_channel_layout_copy(&f->ch_layout, &layout) >= 0;
    });
}

AVFrame* FramePool::next() {
    if (frames_.empty())
        return nullptr;
    // One full turn from cursor_: with 3 frames and cursor_ 1 it tries 1, 2, 0, then stands at 1
    // again.
    for (size_t tried = 0; tried < frames_.size(); ++tried) {
        AVFrame* f = frames_[cursor_].get();
        cursor_ = (cursor_ + 1) % frames_.size();
        if (av_frame_is_writable(f))
            return f;
    }
    AVFrame* f = frames_[cursor_].get();
    cursor_ = (cursor_ + 1) % frames_.size();
    return av_frame_make_writable(f) < 0 ? nullptr : f;
}

}  // namespace tessaly
