// CollectingSink: a test renderer with one input pin that takes any type, keeps a record of every
// sample (size, times, flags, attached type), new segment, flush and end of stream, and can hold
// Receive calls until released (a flush or a stop releases them too).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"

namespace tessaly::test {

struct SinkSample {
    size_t size = 0;
    bool hasStart = false, hasStop = false;
    ReferenceTime start = 0, stop = 0;
    std::optional<int64_t> mediaStart;
    bool syncPoint = false, discontinuity = false;
    std::optional<MediaType> attachedType;
    int segment = 0;  // how many NewSegment calls came before it
    int flushes = 0;  // how many flushes came before it
};

struct SinkSegment {
    ReferenceTime start = 0, stop = 0;
    double rate = 1.0;
};

class CollectingSink;

class CollectingPin : public BaseInputPin {
  public:
    CollectingPin(CollectingSink* sink, std::recursive_mutex* lock);
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT Receive(MediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate) override;

  private:
    CollectingSink* sink_;
};

class CollectingSink : public BaseFilter {
  public:
    // `accepted`: the major type the pin takes (null: any).
    explicit CollectingSink(const Guid& accepted = Guid{});

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override { return index == 0 ? pin_.get() : nullptr; }
    HRESULT Stop() override;
    IPin* pin() { return pin_.get(); }

    // Receive blocks after `count` more samples until unblock(), a flush or a stop.
    void blockAfter(int count);
    void unblock();
    // What Receive answers (after recording the sample).
    void answer(HRESULT hr);

    bool waitForEndOfStream(std::chrono::milliseconds timeout);
    bool waitForSamples(size_t count, std::chrono::milliseconds timeout);
    std::vector<SinkSample> samples() const;
    std::vector<SinkSegment> segments() const;
    int endOfStreams() const;
    int flushes() const;
    MediaType connectedType() const;

  private:
    friend class CollectingPin;
    std::unique_ptr<CollectingPin> pin_;
    Guid accepted_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SinkSample> samples_;
    std::vector<SinkSegment> segments_;
    int endOfStreams_ = 0;
    int flushes_ = 0;
    bool flushing_ = false;
    int blockAfter_ = -1;  // -1: never
    HRESULT answer_ = S_OK;
};

}  // namespace tessaly::test
