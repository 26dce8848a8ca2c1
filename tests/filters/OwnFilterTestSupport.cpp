/*
 * Implements the helpers shared by the own filters' tests: it builds media types and frames, and
 * swaps the process-wide preview factory, tick source and trace log for versions a test can
 * observe. A test passes a PreviewRecord disguised as a window handle; the installed factory turns
 * it back and makes a CountingPreview that writes into it. CountingPreviews and ScratchTraceLog
 * set up their global in the constructor and undo it in the destructor, so one object of each kind
 * should be alive at a time.
 */
#include "OwnFilterTestSupport.h"

#include <chrono>
#include <thread>

#include "filters/PauseGate.h"
#include "filters/PreviewSlot.h"
#include "tracelog/TraceLog.h"

namespace tessaly::test {

namespace {
// The filters wait on the gate; a test program runs unpaused unless a test resets it.
const bool kGateOpen = (PauseGate::instance().set(), true);
}  // namespace

// Polls the waiter count up to 500 times, 10 ms apart. The count must match exactly: with two
// threads blocked, waiting for one times out and gives false.
bool waitForGateWaiters(int count) {
    (void)kGateOpen;
    for (int i = 0; i < 500; ++i) {
        if (PauseGate::instance().waiters() == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

MediaType rgb24VideoInfo(int32_t w, int32_t h, ReferenceTime frameDuration) {
    VideoInfoHeader vih;
    vih.avgTimePerFrame = frameDuration;
    vih.source = Rect{0, 0, w, h};
    vih.target = Rect{0, 0, w, h};
    vih.bmi.width = w;
    vih.bmi.height = h;
    vih.bmi.bitCount = 24;
    vih.bmi.sizeImage = dibImageBytes(w, h, 24);
    return makeVideoInfoType(MEDIASUBTYPE_RGB24, vih);
}

MediaType rgb24VideoInfo2(int32_t w, int32_t h, uint32_t aspectX, uint32_t aspectY,
                          uint32_t interlaceFlags, ReferenceTime frameDuration) {
    VideoInfoHeader2 vih;
    vih.avgTimePerFrame = frameDuration;
    vih.source = Rect{0, 0, w, h};
    vih.target = Rect{0, 0, w, h};
    vih.interlaceFlags = interlaceFlags;
    vih.copyProtectFlags = 0;
    vih.pictAspectRatioX = aspectX;
    vih.pictAspectRatioY = aspectY;
    vih.controlFlags = 0x7;
    vih.bmi.width = w;
    vih.bmi.height = h;
    vih.bmi.bitCount = 24;
    vih.bmi.sizeImage = dibImageBytes(w, h, 24);
    return makeVideoInfo2Type(MEDIASUBTYPE_RGB24, vih);
}

// Channels and sample rate are fixed, but byte rate and block align are taken as given, so a
// caller can build inconsistent types such as a compressed one with a byte rate of 0. Non-PCM tags
// get 0 bits per sample.
MediaType waveType(uint16_t tag, uint32_t bytesPerSecond, uint16_t blockAlign,
                   const Guid* subtype) {
    WaveFormatEx wfx;
    wfx.formatTag = tag;
    wfx.channels = 2;
    wfx.samplesPerSec = 48000;
    wfx.avgBytesPerSec = bytesPerSecond;
    wfx.blockAlign = blockAlign;
    wfx.bitsPerSample = tag == WAVE_FORMAT_PCM ? 16 : 0;
    return makeWaveFormatType(subtype ? *subtype : Guid::fromFourCc(tag), wfx);
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// platform.
std::vector<uint8_t> randomBytes(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    std::mt19937 rng(seed);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

namespace {

// Shared by the whole program and not reset by CountingPreviews: a value set in one test remains
// until the next setTicks.
std::atomic<uint32_t> gTicks{1000};

uint32_t testTicks() {
    return gTicks.load();
}

// Borrows the record without owning it. The record must outlive the preview, whose destructor
// still writes to it; its mutex covers calls from different threads.
class CountingPreview : public PreviewWindow {
  public:
    explicit CountingPreview(PreviewRecord* record) : record_(record) {
        std::lock_guard lock(record_->mutex);
        ++record_->attached;
    }
    ~CountingPreview() override {
        std::lock_guard lock(record_->mutex);
        ++record_->detached;
    }
    void setOverlayText(const std::string& text) override {
        std::lock_guard lock(record_->mutex);
        record_->overlayText = text;
    }
    void setLayout(uint32_t layout) override {
        std::lock_guard lock(record_->mutex);
        record_->layout = layout;
    }
    void ShowFrame(const BitmapInfoHeader& header, const uint8_t* data) override {
        std::lock_guard lock(record_->mutex);
        ++record_->frames;
        record_->lastHeader = header;
        // The byte count is derived from the header, so `data` must hold a complete image of that
        // size. Copying it lets the test look at the frame after the caller's buffer is reused.
        size_t bytes = dibImageBytes(header.width, header.height, header.bitCount);
        record_->lastFrame.assign(data, data + bytes);
    }

  private:
    PreviewRecord* record_;
};

// Undoes the cast of handleOf, so a handle made in another way must not reach this factory.
HRESULT countingFactory(PreviewWindowHandle window, std::unique_ptr<PreviewWindow>* preview) {
    *preview = std::make_unique<CountingPreview>(reinterpret_cast<PreviewRecord*>(window));
    return S_OK;
}

}  // namespace

CountingPreviews::CountingPreviews() {
    setPreviewWindowFactory(&countingFactory);
    setPreviewTickSourceForTesting(&testTicks);
}

CountingPreviews::~CountingPreviews() {
    setPreviewWindowFactory(nullptr);
    setPreviewTickSourceForTesting(nullptr);
}

void CountingPreviews::setTicks(uint32_t ms) {
    gTicks.store(ms);
}

// dir_ is declared before path_, so the directory exists when the path is formed.
ScratchTraceLog::ScratchTraceLog(uint32_t levelMask) : path_(dir_.file("trace.xml")) {
    TraceLog::instance().Open(path_, levelMask, LogOpenMode::Overwrite);
}

ScratchTraceLog::~ScratchTraceLog() {
    // Runs before the members are destroyed, so the log has let go of its file when dir_ goes.
    TraceLog::instance().Close();
}

std::string ScratchTraceLog::text() {
    // Lines still buffered in the log would be missing from the file without this.
    TraceLog::instance().Flush();
    return readFile(path_);
}

}  // namespace tessaly::test
