// EncodeWorker: runs a video compressor's encoder on a thread of its own, so that preparing the
// next picture upstream (decoding, scaling, colour conversion) overlaps the encoding of the one
// before. On a machine with two cores this nearly halves the time of an encoder that works on one
// thread (libxvid), and it lets one that has threads of its own (x264) keep them busier.
//
// The streaming thread hands over filled frames with submit(); a ring of frame references,
// allocated by start(), holds them until the worker takes them one by one, in order, and calls
// `encode` (which sends the frame to the codec and delivers what comes out). Taking a reference
// (av_frame_ref) keeps the frame's buffers from being handed out again by the frame pool until
// the worker is done with them.
//
// Results: the first answer of `encode` other than S_OK (a failure, or S_FALSE from a downstream
// that wants no more) is kept; queued frames are dropped, and submit() and waitIdle() return it
// from then on, until resume() or start().
//
// Refusal (flush and stop): refuse(code) drops what is queued, wakes a submit() waiting for room
// and makes every submit() return `code` at once; the frame being encoded is finished. resume()
// waits until the worker is idle and clears the refusal and the kept result.
//
// Threads: submit() and waitIdle() on the streaming thread; refuse() from any thread (Stop, on the
// graph thread, calls it before it takes the receive lock); resume(), start() and stop() while no
// submit() is in flight (receive lock held). The codec context is touched only by `encode` while
// the worker runs; the streaming thread may use it again after waitIdle() or resume().
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "codeckit/FfmpegHandles.h"
#include "platform/Hresult.h"

namespace tessaly {

class EncodeWorker {
  public:
    using Encode = std::function<HRESULT(AVFrame*)>;

    explicit EncodeWorker(Encode encode);
    ~EncodeWorker();
    EncodeWorker(const EncodeWorker&) = delete;
    EncodeWorker& operator=(const EncodeWorker&) = delete;

    // Starts the thread with room for `capacity` waiting frames (at least 1). false when memory
    // or the thread cannot be had.
    bool start(size_t capacity);
    // Drops what is queued, lets the frame in hand finish and joins the thread.
    void stop();

    // Queues a reference to `frame`; waits while the ring is full. S_OK, the kept result, the
    // refusal code, or E_OUTOFMEMORY; VFW_E_WRONG_STATE when not started.
    HRESULT submit(AVFrame* frame);
    // Waits until everything submitted has been encoded; the kept result (S_OK when all went
    // well), or the refusal code.
    HRESULT waitIdle();

    void refuse(HRESULT code);
    void resume();

  private:
    void run();
    void dropQueued();  // lock held

    Encode encode_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FramePtr> ring_;
    FramePtr current_;
    size_t head_ = 0;
    size_t count_ = 0;
    bool busy_ = false;
    bool quit_ = false;
    bool started_ = false;
    HRESULT result_ = S_OK;
    HRESULT refusal_ = S_OK;
    std::thread thread_;
};

}  // namespace tessaly
