// SplitterFilter: splits a container read through the upstream file source's IAsyncReader into its
// elementary streams, with libavformat (DemuxInput). One implementation, registered under the
// identities of SplitterIdentity.h; the identity decides the class id and which MEDIATYPE_Stream
// subtypes the input pin takes.
//
// Pins: the input pin "Input" takes MEDIATYPE_Stream of the identity's subtypes from a pin that
// offers IAsyncReader. When it connects, the container is opened (a file that cannot be opened
// refuses the connection with the open error) and the output pins are created, one per usable
// stream in the file's order: "Video" (then "Video 2", ...), "Audio" (then "Audio 2", ...) and one
// "Subtitle" pin for all subtitle streams (SplitterOutputPin.h). When the input disconnects, the
// outputs are disconnected and retired (kept alive until the filter goes, never enumerated).
//
// Streaming: Pause from Stopped starts one reading thread that seeks to the start position when
// needed, sends NewSegment on every connected output, then reads packets and hands each to the pin
// of its stream; each pin delivers from its own queue thread. At the end of the file (or of what
// can be read of a damaged one: unreadable stretches are skipped) every connected pin gets
// EndOfStream. A read error of the upstream reader is reported once as EC_ERRORABORT with its code
// and ends delivery; so is a failure code a downstream pin answers (VFW_E_WRONG_STATE during a
// stop is not an error). Stop ends the reading thread and every queue thread before it returns.
//
// Seeking (through the output pins): SetPositions while streaming flushes every output, moves the
// reading thread to the key frame at or before the new position, sends a new segment and resumes;
// while stopped it only sets where the next start begins. Positions are 100 ns from the file's
// start; only TIME_FORMAT_MEDIA_TIME and rate 1.0.
//
// Threads: state changes, connection and seeking on the graph's thread; the reading thread never
// takes the filter's lock.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "avformat/DemuxInput.h"
#include "avformat/SplitterIdentity.h"
#include "avformat/SplitterOutputPin.h"
#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"

namespace tessaly {

class SplitterFilter;

class SplitterInputPin : public BasePin {
  public:
    SplitterInputPin(SplitterFilter* filter, std::recursive_mutex* lock);

    HRESULT CheckConnect(IPin* peer) override;
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;
    // A pull pin receives no pushed stream calls.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

  private:
    SplitterFilter* splitter_;
};

class SplitterFilter : public BaseFilter {
  public:
    // A splitter under `identity` (one of splitterIdentities()).
    static HRESULT create(const SplitterIdentity& identity, RefPtr<IBaseFilter>* filter);

    const SplitterIdentity& identity() const { return identity_; }

    // BaseFilter
    HRESULT Stop() override;
    HRESULT Pause() override;
    int GetPinCount() override;
    BasePin* GetPin(int index) override;

    // --- Used by the pins.
    HRESULT openInput(IAsyncReader* reader);  // input CompleteConnect, filter lock held
    void closeInput();                        // input BreakConnect, filter lock held

    // Seeking, asked through an output pin (graph thread). Positions: 100 ns from the file start.
    ReferenceTime duration() const;
    ReferenceTime currentPosition() const;
    ReferenceTime stopPosition() const;
    HRESULT setPositions(SplitterOutputPin* from, int64_t* current, uint32_t currentFlags,
                         int64_t* stop, uint32_t stopFlags);
    // Reports a stream error once per run (any thread); not while stopping.
    void reportError(HRESULT hr);

  protected:
    explicit SplitterFilter(const SplitterIdentity& identity);
    ~SplitterFilter() override;

  private:
    enum class Command { None, Seek, Stop };

    void startStreaming();
    void stopStreaming();
    void readLoop();
    // Reading thread helpers.
    void beginSegment();
    // Hands the packet to its pin; true once every stream has passed the stop position.
    bool routePacket(AVPacket* packet);
    void endOfStreamAll();
    bool allPinsDone() const;
    SplitterOutputPin* masterPin() const;

    const SplitterIdentity& identity_;
    std::unique_ptr<SplitterInputPin> input_;
    std::vector<std::unique_ptr<SplitterOutputPin>> outputs_;
    std::vector<std::unique_ptr<SplitterOutputPin>> retired_;
    DemuxInput demux_;

    // Streaming state shared between the graph thread and the reading thread.
    mutable std::mutex control_;
    std::condition_variable commandChanged_;
    Command command_ = Command::None;
    bool parked_ = false;             // the reading thread waits for the command to finish
    ReferenceTime segmentStart_ = 0;  // where the current (or next) segment starts
    ReferenceTime seekTarget_ = 0;
    ReferenceTime stop_ = INT64_MAX;  // explicit stop position, INT64_MAX: none
    std::atomic<ReferenceTime> current_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> errorReported_{false};
    std::thread reader_;
    bool readSinceOpen_ = false;              // a later start must seek back first
    ReferenceTime lastTarget_ = 0;            // graph thread: the last position asked for
    AVPacket* packet_ = nullptr;              // reused by the reading thread
    std::vector<SplitterOutputPin*> routes_;  // by AVStream index: the pin that takes it
};

}  // namespace tessaly
