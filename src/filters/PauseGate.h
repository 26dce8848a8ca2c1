// PauseGate: the one process-wide switch that halts the conversion's streaming threads while the
// user has paused. Set means running, reset means paused; it stays as set until changed (a
// manual-reset event).
//
// The gate starts reset: the front end sets it once it is ready to convert (the main window when it
// initialises, tessaly-cli before its first graph runs), resets it on pause and sets it again on
// resume and before any graph is stopped, so that no filter blocks the stop.
//
// Who waits: the post processors at the top of Receive, EndOfStream, BeginFlush, EndFlush and
// NewSegment, and the video analyzer at the top of DoRenderSample, without a time limit and before
// taking any lock of their own. A paused conversion therefore stops at the multiplexer's doorstep
// while the buffers upstream fill and block.
//
// Thread safety: every method may be called from any thread.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tessaly {

class PauseGate {
  public:
    // The process-wide gate.
    static PauseGate& instance();

    // Running: every waiting thread continues, later waits return at once.
    void set();
    // Paused: later waits block until set() is called.
    void reset();
    // Returns at once while set; otherwise blocks, without a time limit, until set() is called.
    void wait();
    bool isSet() const;
    // Threads blocked in wait() right now (for tests and diagnostics).
    int waiters() const;

    PauseGate() = default;
    PauseGate(const PauseGate&) = delete;
    PauseGate& operator=(const PauseGate&) = delete;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
    int waiters_ = 0;
};

}  // namespace tessaly
