// TestSource: a streaming source for the framework's tests, built the way the splitters are: one
// reading thread produces a sample per stream and frame, and each output pin delivers from its own
// OutputQueue thread. It seeks (IMediaSeeking on the filter, reached through its pins): a seek on a
// streaming source flushes every stream, restarts reading at the new position and begins a new
// segment, whose sample times count from 0. A delivery failure is reported as EC_ERRORABORT.
//
// Each sample holds 16 bytes, the first four the frame number (little-endian).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mediakit/BaseFilter.h"
#include "mediakit/Seeking.h"

namespace tessaly::test {

class TestSource : public BaseFilter, public IMediaSeeking {
  public:
    TestSource(std::vector<MediaType> streams, int frames, ReferenceTime frameDuration);
    ~TestSource() override;

    int GetPinCount() override;
    BasePin* GetPin(int index) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    // IMediaSeeking (media time only)
    HRESULT GetCapabilities(uint32_t* caps) override;
    HRESULT CheckCapabilities(uint32_t* caps) override;
    HRESULT IsFormatSupported(const Guid& format) override;
    HRESULT QueryPreferredFormat(Guid* format) override;
    HRESULT GetTimeFormat(Guid* format) override;
    HRESULT IsUsingTimeFormat(const Guid& format) override;
    HRESULT SetTimeFormat(const Guid& format) override;
    HRESULT GetDuration(int64_t* duration) override;
    HRESULT GetStopPosition(int64_t* stop) override;
    HRESULT GetCurrentPosition(int64_t* current) override;
    HRESULT ConvertTimeFormat(int64_t* target, const Guid* targetFormat, int64_t source,
                              const Guid* sourceFormat) override;
    HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop,
                         uint32_t stopFlags) override;
    HRESULT GetPositions(int64_t* current, int64_t* stop) override;
    HRESULT GetAvailable(int64_t* earliest, int64_t* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(int64_t* preroll) override;

    std::atomic<int> seeks{0};

  private:
    class Pin;
    void startReading();
    void stopReading();
    void read(int firstFrame);

    std::vector<std::unique_ptr<Pin>> pins_;
    int frames_;
    ReferenceTime frameDuration_;

    std::mutex seekMutex_;  // one seek or state change at a time
    std::thread reader_;
    std::atomic<bool> quit_{false};
    std::atomic<int> position_{0};  // next frame to read
    std::atomic<bool> streaming_{false};
};

}  // namespace tessaly::test
