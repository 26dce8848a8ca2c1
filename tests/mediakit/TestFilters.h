// Test filters of the framework's own tests: small filters on the kit's base classes, with counters
// of what the kit called, and their registration in a FilterRegistry (test identities, plus
// stand-ins for the file source and the multiplexers when no plugin provides them).
//
// The test media: a container stream (MEDIATYPE_Stream / kSubtypeContainer) that the test splitter
// splits into compressed video and coded audio; decoders turn those into raw video and PCM; the
// test renderers take raw video and PCM.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"
#include "mediakit/BaseRenderer.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/TransInPlaceFilter.h"
#include "mediakit/TransformFilter.h"

namespace tessaly::test {

// Polls `done` until it holds or `timeoutMs` passed (streaming threads deliver what tests wait
// for); returns whether it held.
template <class Done>
bool waitUntil(Done done, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline constexpr Guid kSubtypeContainer = "{8E2D1A40-3B7C-4F15-A6D2-0C9B8E7F6A01}"_guid;
inline constexpr Guid kSubtypeCompressed = "{8E2D1A41-3B7C-4F15-A6D2-0C9B8E7F6A01}"_guid;
inline constexpr Guid kSubtypeRaw = "{8E2D1A42-3B7C-4F15-A6D2-0C9B8E7F6A01}"_guid;
inline constexpr Guid kSubtypeCodedAudio = "{8E2D1A43-3B7C-4F15-A6D2-0C9B8E7F6A01}"_guid;
inline constexpr Guid kSubtypeOther = "{8E2D1A44-3B7C-4F15-A6D2-0C9B8E7F6A01}"_guid;

inline constexpr Guid kClsidTestSplitter = "{5C1B0E20-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;
inline constexpr Guid kClsidTestVideoDecoder = "{5C1B0E21-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;
inline constexpr Guid kClsidTestBackupDecoder = "{5C1B0E22-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;
inline constexpr Guid kClsidTestAudioDecoder = "{5C1B0E23-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;
inline constexpr Guid kClsidTestVideoRenderer = "{5C1B0E24-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;
inline constexpr Guid kClsidTestAudioRenderer = "{5C1B0E25-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;
inline constexpr Guid kClsidTestInPlace = "{5C1B0E26-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;
inline constexpr Guid kClsidTestCompressor = "{5C1B0E27-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;
inline constexpr Guid kClsidTestTransform = "{5C1B0E28-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;
inline constexpr Guid kClsidTestSource = "{5C1B0E29-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;
inline constexpr Guid kClsidTestFileSource = "{5C1B0E2A-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;
inline constexpr Guid kClsidTestMux = "{5C1B0E2B-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;

MediaType containerType();
MediaType compressedVideo();
MediaType rawVideo();
MediaType codedAudio();
MediaType pcmAudio();

// An output pin offering one type (and taking types that match it); two buffers of 4 KiB or more.
class OneTypeOutputPin : public BaseOutputPin {
  public:
    OneTypeOutputPin(BaseFilter* filter, std::recursive_mutex* lock, std::string name,
                     MediaType type);
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override;

  private:
    MediaType type_;
};

// A TransformFilter from `input` (a pattern) to `output`; each output byte is the input byte + 1.
class TestTransform : public TransformFilter {
  public:
    TestTransform(const Guid& clsid, MediaType input, MediaType output);

    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& in, const MediaType& out) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override;
    HRESULT Transform(MediaSample* in, MediaSample* out) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

    // Transform answers this code once `failAfter` samples went through (S_OK: never fails).
    std::atomic<HRESULT> failWith{S_OK};
    std::atomic<int> failAfter{0};
    std::atomic<int> startCount{0}, stopCount{0}, transformed{0};

  private:
    MediaType input_, output_;
};

// A TransInPlaceFilter for types matching `pattern`; adds 1 to every byte in place.
class TestInPlace : public TransInPlaceFilter {
  public:
    explicit TestInPlace(MediaType pattern = {}, const Guid& clsid = kClsidTestInPlace);
    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT Transform(MediaSample* sample) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

    std::atomic<int> startCount{0}, stopCount{0}, transformed{0};

  private:
    MediaType pattern_;
};

// A BaseRenderer for types matching one of `accepted`; records what it renders, with the stream
// time it rendered at (when it has a clock).
class TestRenderer : public BaseRenderer {
  public:
    struct Rendered {
        ReferenceTime start = 0;
        ReferenceTime streamTimeAtRender = -1;  // -1 without a clock
    };
    TestRenderer(const Guid& clsid, std::vector<MediaType> accepted);

    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT DoRenderSample(MediaSample* sample) override;
    HRESULT OnStartStreaming() override;
    HRESULT OnStopStreaming() override;

    std::vector<Rendered> rendered() const;
    std::atomic<int> startCount{0}, stopCount{0};

  private:
    std::vector<MediaType> accepted_;
    mutable std::mutex mutex_;
    std::vector<Rendered> rendered_;
};

// A plain file source: one output pin of the container type; loads nothing but remembers the
// path. A path beginning with "missing" fails as a missing file (0x80070002). No streaming.
class TestFileSource : public BaseFilter, public IFileSourceFilter {
  public:
    explicit TestFileSource(const Guid& clsid = kClsidTestFileSource);
    ~TestFileSource() override;
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override;
    HRESULT Load(const std::string& path, const MediaType* type) override;
    HRESULT GetCurFile(std::string* path, MediaType* type) override;

  private:
    class Pin;
    std::unique_ptr<Pin> pin_;
    std::string path_;
};

// A splitter: its input takes the container type; its output pins "Video" (compressed video) and
// "Audio" (coded audio) appear when the input connects.
class TestSplitter : public BaseFilter {
  public:
    TestSplitter();
    ~TestSplitter() override;
    int GetPinCount() override;
    BasePin* GetPin(int index) override;
    void createOutputs();

  private:
    class InputPin;
    class OutputPin;
    std::unique_ptr<InputPin> input_;
    std::vector<std::unique_ptr<OutputPin>> outputs_;
};

// A multiplexer stand-in: writes nothing, remembers its file name; one unconnected input pin
// (of any type) is always there, a new one appears when one connects.
class TestMux : public BaseFilter, public IFileSinkFilter {
  public:
    explicit TestMux(const Guid& clsid = kClsidTestMux);
    ~TestMux() override;
    int GetPinCount() override;
    BasePin* GetPin(int index) override;
    HRESULT SetFileName(const std::string& path, const MediaType* type) override;
    HRESULT GetCurFile(std::string* path, MediaType* type) override;
    void addInput();

  private:
    class InputPin;
    std::vector<std::unique_ptr<InputPin>> inputs_;
    std::string path_;
};

// Registers the test filters (friendly names "Test ..."), each with its registered pins and a
// merit: splitter, video decoder (normal), backup video decoder (unlikely), audio decoder,
// video and audio renderers (normal, renderer pins), an in-place filter (do not use), a
// compressor "tcmp" in the video compressor category. With `standIns`, also registers the file
// source ("File Source (Async.)"), "AVI Mux", "WM ASF Writer" and "Matroska Muxer" under the
// framework's class ids, each only when nothing is registered under that class id yet.
void registerTestFilters(FilterRegistry& registry, bool standIns);

// Creates a test filter of the registry by class id (asserting nothing).
RefPtr<IBaseFilter> createRegistered(const FilterRegistry& registry, const Guid& clsid);

}  // namespace tessaly::test
