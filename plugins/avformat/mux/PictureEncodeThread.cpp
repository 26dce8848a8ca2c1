/*
 * Hands pictures from a streaming thread to an encoding thread through a fixed ring of frames.
 * slot() picks the frame after the queued ones, submit() counts it as queued, and run() encodes
 * the one at head_ before giving it back. One mutex guards the ring state, and one condition
 * variable signals changes in both directions. start() must succeed before slot() and submit() are
 * used.
 */
#include "avformat/mux/PictureEncodeThread.h"

#include <algorithm>
#include <system_error>

namespace tessaly {

PictureEncodeThread::PictureEncodeThread(Encode encode) : encode_(std::move(encode)) {}

PictureEncodeThread::~PictureEncodeThread() {
    stop();
}

HRESULT PictureEncodeThread::start(int width, int height, int pixelFormat, size_t frames) {
    stop();
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < std::max<size_t>(frames, 2); ++i) {
        AVFrame* frame = av_frame_alloc();
        if (!frame)
            return E_OUTOFMEMORY;
        // Stored before its buffer is allocated, so that stop() frees it even if that fails.
        ring_.push_back(frame);
        frame->format = pixelFormat;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame, 0) < 0)
            return E_OUTOFMEMORY;
    }
    head_ = queued_ = 0;
    quit_ = false;
    result_ = S_OK;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void PictureEncodeThread::stop() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    for (AVFrame*& frame : ring_)
        av_frame_free(&frame);
    ring_.clear();
    head_ = queued_ = 0;
}

AVFrame* PictureEncodeThread::slot() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return result_ != S_OK || queued_ < ring_.size(); });
    if (result_ != S_OK || ring_.empty())
        return nullptr;
    // With three frames, head_ 2 and two queued, this is index 1. After a successful encode run()
    // raises head_ and lowers queued_ together, so the index holds until submit().
    AVFrame* frame = ring_[(head_ + queued_) % ring_.size()];
    lock.unlock();
    return av_frame_make_writable(frame) < 0 ? nullptr : frame;
}

void PictureEncodeThread::submit() {
    {
        std::lock_guard lock(mutex_);
        ++queued_;
    }
    changed_.notify_all();
}

HRESULT PictureEncodeThread::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return result_ != S_OK || queued_ == 0; });
    return result_;
}

HRESULT PictureEncodeThread::result() {
    std::lock_guard lock(mutex_);
    return result_;
}

void PictureEncodeThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || (queued_ > 0 && result_ == S_OK); });
        if (quit_)
            return;
        AVFrame* frame = ring_[head_];
        // Encoding runs unlocked so that the other thread can fill and submit meanwhile; the frame
        // stays counted in queued_, so slot() cannot return it.
        lock.unlock();
        HRESULT hr = encode_(frame);
        lock.lock();
        head_ = (head_ + 1) % ring_.size();
        --queued_;
        if (failed(hr) && result_ == S_OK) {
            result_ = hr;
            queued_ = 0;  // the rest is dropped
        }
        changed_.notify_all();
    }
}

}  // namespace tessaly
