// PictureEncodeThread: runs the encoding of the WM ASF Writer's pictures on a thread of its own,
// so that the streaming thread, once it has converted a picture, goes back upstream for the next
// one (decoding, deinterlacing, scaling) while the encoder works: on two cores both are busy.
//
// The pictures live in a ring of frames allocated by start(). The streaming thread asks for the
// next free one (slot), fills it and hands it over (submit); the thread calls `encode` on each in
// order and gives the slot back once `encode` has returned. A frame that the codec still refers
// to is not overwritten: slot() makes it writable first.
//
// Results: the first failure of `encode` is kept; slot() then answers null and result() and
// finish() return it, and nothing more is encoded.
//
// Threads: slot(), submit(), finish() and start() on one streaming thread at a time (the
// multiplexer's write lock); stop() from any thread that owns the object, never concurrently with
// the others. `encode` runs on the encoding thread only.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/Hresult.h"

namespace tessaly {

class PictureEncodeThread {
  public:
    using Encode = std::function<HRESULT(AVFrame*)>;

    explicit PictureEncodeThread(Encode encode);
    ~PictureEncodeThread();
    PictureEncodeThread(const PictureEncodeThread&) = delete;
    PictureEncodeThread& operator=(const PictureEncodeThread&) = delete;

    // Allocates `frames` pictures (at least 2) of the format and size and starts the thread.
    // E_OUTOFMEMORY when the pictures or the thread cannot be had.
    HRESULT start(int width, int height, int pixelFormat, size_t frames);
    // Lets the picture in hand finish, drops what is queued and joins the thread.
    void stop();

    // The next picture to fill, waiting while every picture is queued; null after a failure.
    AVFrame* slot();
    // Hands the picture slot() returned to the encoding thread.
    void submit();
    // Waits until every submitted picture is encoded; the kept result.
    HRESULT finish();
    HRESULT result();

  private:
    void run();

    Encode encode_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<AVFrame*> ring_;
    size_t head_ = 0;    // the oldest picture not yet given back
    size_t queued_ = 0;  // submitted and not yet given back (the one being encoded included)
    bool quit_ = false;
    HRESULT result_ = S_OK;
    std::thread thread_;
};

}  // namespace tessaly
