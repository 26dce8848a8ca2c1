// MuxFilter: the common frame of the file-writing multiplexers ("AVI Mux", "Matroska Muxer",
// "WM ASF Writer"). It owns the input pins (one per stream), the output file name
// (IFileSinkFilter), the streaming life of the file and the way errors and completion reach the
// graph; a derived writer supplies the file format through the hooks below.
//
// - Pins: a writer with a spare pin (AVI, Matroska) always keeps one unconnected input pin and
//   adds a new one when that connects; a writer configured by profile (ASF) creates its pins
//   itself. Pins are never destroyed before the filter, so a held pin stays valid.
// - Streaming: Pause from Stopped opens the output through startWriting() with the connected
//   pins as the streams, in pin order; a failure there (an unwritable path) fails the Pause.
//   Samples, end-of-stream and the end of the output go through the writer under one write lock,
//   so the writer sees one thread at a time; no input ever waits for another.
// - Completion: once every stream has reached end of stream, the writer finishes the file, it is
//   closed, and EC_COMPLETE (S_OK, this filter) is sent, once per run.
// - Errors: the first failure of the writer (a full disk: 0x80070070) closes the partial file,
//   is sent as EC_ERRORABORT with its code, once; from then on the inputs answer S_FALSE ("no
//   more"), so nothing upstream reports the same failure again and nothing hangs.
// - Stop: a run that did not complete is finished as far as it went (the file stays readable).
// - IMediaSeeking / IMediaPosition: passed upstream through the first connected input (the
//   engine reads the progress of a conversion from the multiplexer).
//
// Threads: state changes, connections and configuration on the graph thread; Receive and
// end-of-stream on the upstream streaming threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/PosPassThru.h"

namespace tessaly {

class MuxFilter;

class MuxInputPin : public BaseInputPin {
  public:
    MuxInputPin(MuxFilter* filter, std::string name, int index);

    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT Receive(MediaSample* sample) override;
    HRESULT EndOfStream() override;

    // The pin's position among the filter's pins, and its stream number while streaming (-1
    // when it was not connected at the start).
    int index() const { return index_; }
    int stream() const { return stream_; }
    // Gives an unconnected pin a new name and id (a writer configured again by profile).
    void rename(const std::string& name) {
        name_ = name;
        id_ = name;
    }
    void setStream(int stream) { stream_ = stream; }

  private:
    MuxFilter* mux_;
    int index_;
    int stream_ = -1;
};

class MuxFilter : public BaseFilter, public IFileSinkFilter {
  public:
    // IFileSinkFilter. The name is used from the next start of streaming on.
    HRESULT SetFileName(const std::string& path, const MediaType* type) override;
    HRESULT GetCurFile(std::string* path, MediaType* type) override;

    // BaseFilter
    int GetPinCount() override;
    BasePin* GetPin(int index) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    Unknown* getInterface(const std::type_info& iid) override;

    // From the pins (streaming threads).
    HRESULT receive(MuxInputPin* pin, MediaSample* sample);
    HRESULT endOfStream(MuxInputPin* pin);
    // From the pins (graph thread).
    HRESULT checkInputType(MuxInputPin* pin, const MediaType& type);
    HRESULT proposeInputType(MuxInputPin* pin, int position, MediaType* type);
    void inputConnected(MuxInputPin* pin);

  protected:
    MuxFilter(const Guid& clsid, bool spareInputPin);
    ~MuxFilter() override;

    // Hooks of the writer.
    // Whether input pin `pinIndex` can take `type` (S_OK, else VFW_E_TYPE_NOT_ACCEPTED or
    // another failure).
    virtual HRESULT CheckInputType(int pinIndex, const MediaType& type) = 0;
    // The type input pin `pinIndex` proposes at `position` (default: none).
    virtual HRESULT GetInputType(int pinIndex, int position, MediaType* type);
    // Opens the output: `types` are the connection types of the streams, in stream order.
    virtual HRESULT startWriting(const std::string& path, const std::vector<MediaType>& types) = 0;
    // One sample of `stream` (the filter's write lock is held).
    virtual HRESULT writeSample(int stream, MediaSample* sample) = 0;
    // `stream` has ended (write lock held).
    virtual HRESULT endStream(int stream) = 0;
    // Writes everything still pending and the closing structures, and closes the file; returns
    // the first error (write lock held).
    virtual HRESULT finishWriting() = 0;
    // Closes the output without writing more (after an error; write lock held).
    virtual void abandonWriting() = 0;

    // Pins: adds one (graph thread, filter lock held). `name` is also the pin's id.
    MuxInputPin* addInputPin(const std::string& name);
    // Limits the pins shown to the first `count` (the ASF writer's profile); pins beyond stay
    // alive for whoever holds them.
    void setVisiblePinCount(int count);
    MuxInputPin* inputPin(int index) const;
    int inputPinCount() const { return int(pins_.size()); }
    // The name of the next spare pin: "Input 01", "Input 02", ...
    std::string nextSpareName() const;

  private:
    // Both run under the write lock; the event they leave is sent by sendPendingEvent() once
    // the lock is released, so that the graph is never called with the lock held.
    void reportError(HRESULT hr);
    void completeIfDone();
    void sendPendingEvent();

    struct PendingEvent {
        long code = 0;
        HRESULT hr = S_OK;
    };

    bool spareInputPin_;
    std::vector<std::unique_ptr<MuxInputPin>> pins_;
    int visiblePins_ = -1;  // -1: all
    std::string path_;

    std::mutex writeMutex_;
    bool writing_ = false;    // the output is open
    bool failed_ = false;     // an error was reported for this run
    bool completed_ = false;  // EC_COMPLETE was sent for this run
    std::vector<bool> ended_;
    PendingEvent pending_;

    class Position;
    std::mutex positionMutex_;
    std::unique_ptr<Position> position_;
};

}  // namespace tessaly
