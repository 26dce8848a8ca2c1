// TestRepacker: a StreamTransformFilter that repacks its input bytes into output samples of
// `chunkBytes` each (raw video in, raw video out). An input shorter than a chunk gives nothing,
// a longer one several chunks; the bytes left over wait for the next input, leave at the end of
// the stream as a short chunk and are forgotten by a flush. Each chunk carries the metadata of
// the input that completed it. For the tests of the base it records what the base called and
// can fail or wait where told.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "mediakit/StreamTransformFilter.h"

namespace tessaly::test {

class TestRepacker : public StreamTransformFilter {
  public:
    explicit TestRepacker(int32_t chunkBytes);

    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& in, const MediaType& out) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override;
    HRESULT StartStreaming() override;

    // submitInput answers this code (without taking the input) when not S_OK.
    std::atomic<HRESULT> submitFailure{S_OK};
    // finish answers this code after delivering what it holds, when not S_OK.
    std::atomic<HRESULT> finishFailure{S_OK};
    // submitInput waits until interrupted (and answers the interruption's code).
    std::atomic<bool> waitInSubmit{false};
    std::atomic<bool> waiting{false};  // a submitInput is waiting
    std::atomic<int> flushes{0}, admitted{0}, interrupts{0};
    // settle stores what this answers then (-1: settle never ran).
    std::function<int()> countSegments = [] { return 0; };
    std::atomic<int> segmentsAtSettle{-1};

  protected:
    HRESULT submitInput(MediaSample* input) override;
    HRESULT finish() override;
    void interrupt(HRESULT why) override;
    void flush() override;
    void settle() override;
    void admit() override;

  private:
    HRESULT deliverChunk(MediaSample* from, size_t bytes);

    const int32_t chunkBytes_;
    std::vector<uint8_t> pending_;  // receive lock
    std::mutex waitMutex_;
    std::condition_variable waitDone_;
    HRESULT interruptedWith_ = S_OK;  // waitMutex_
};

}  // namespace tessaly::test
