// TransformFilter: one input, one output, and a separate output buffer per sample: each input
// sample is transformed into a fresh output buffer (Transform(in, out)) which is then delivered.
// Derived filters implement the type rules (CheckInputType, CheckTransform, GetMediaType), the
// buffer size (DecideBufferSize) and Transform, and may hook streaming start and stop.
//
// Pins: "In" and "Out" are their identifiers (FindPin accepts exactly these); their names are
// given by the derived filter. The output pin answers IMediaSeeking / IMediaPosition with a
// position pass-through to the input's upstream side.
//
// Threads and locks: Receive, EndOfStream and NewSegment run on the upstream streaming thread
// under the receive lock; StartStreaming (on the first Pause after a stop) and StopStreaming (in
// Stop) run on the graph thread with the state lock and the receive lock held, so no sample is
// in flight then. Stop first decommits the input allocator, so a blocked upstream thread wakes up
// before Stop waits for the receive lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"

namespace tessaly {

class TransformFilter;
class PosPassThru;

class TransformInputPin : public BaseInputPin {
  public:
    TransformInputPin(TransformFilter* filter, std::string name);

    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT SetMediaType(const MediaType& type) override;
    HRESULT CheckConnect(IPin* peer) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT Receive(MediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate) override;

  protected:
    TransformFilter* transform_;
};

class TransformOutputPin : public BaseOutputPin {
  public:
    TransformOutputPin(TransformFilter* filter, std::string name);
    ~TransformOutputPin() override;

    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT SetMediaType(const MediaType& type) override;
    HRESULT CheckConnect(IPin* peer) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override;
    Unknown* getInterface(const std::type_info& iid) override;

  protected:
    TransformFilter* transform_;
    std::mutex positionMutex_;
    std::unique_ptr<PosPassThru> position_;
};

class TransformFilter : public BaseFilter {
  public:
    int GetPinCount() override { return 2; }
    BasePin* GetPin(int index) override;
    HRESULT FindPin(const std::string& id, RefPtr<IPin>* pin) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    // Type rules.
    virtual HRESULT CheckInputType(const MediaType& type) = 0;
    virtual HRESULT CheckTransform(const MediaType& in, const MediaType& out) = 0;
    virtual HRESULT GetMediaType(int position, MediaType* type) = 0;
    virtual HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) = 0;
    // Fills `out` from `in`; S_OK delivers `out`, S_FALSE drops it, a failure is returned to
    // the upstream filter.
    virtual HRESULT Transform(MediaSample* in, MediaSample* out) = 0;

    // Hooks (defaults do nothing).
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }
    virtual HRESULT SetMediaType(PinDirection direction, const MediaType& type);
    virtual HRESULT CheckConnect(PinDirection direction, IPin* peer);
    virtual HRESULT BreakConnect(PinDirection direction);
    virtual HRESULT CompleteConnect(PinDirection direction, IPin* peer);

    // Streaming, called by the input pin under the receive lock.
    virtual HRESULT Receive(MediaSample* sample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate);

    TransformInputPin* inputPin() { return static_cast<TransformInputPin*>(GetPin(0)); }
    TransformOutputPin* outputPin() { return static_cast<TransformOutputPin*>(GetPin(1)); }
    std::recursive_mutex& receiveLock() { return receiveLock_; }

  protected:
    TransformFilter(const Guid& clsid, std::string inputName = "XForm In",
                    std::string outputName = "XForm Out");
    ~TransformFilter() override;

    // Pin factories, called once by GetPin; override to use pin subclasses.
    virtual std::unique_ptr<TransformInputPin> createInputPin(const std::string& name);
    virtual std::unique_ptr<TransformOutputPin> createOutputPin(const std::string& name);

    // Gets an output buffer and gives it the input sample's metadata (CopyMetadata).
    virtual HRESULT InitializeOutputSample(MediaSample* in, RefPtr<MediaSample>* out);
    // What travels with the data from an input sample to the output sample made from it: the
    // times (a start without a stop stays a start without a stop), the media times and the
    // sync-point, discontinuity and preroll flags. Every output sample made from an input sample
    // gets its metadata here (InitializeOutputSample, Copy); a filter with its own rule for
    // sample times replaces it. `out` is fresh from the allocator (no times, no flags).
    // Streaming thread.
    virtual void CopyMetadata(MediaSample* in, MediaSample* out);
    // A copy of `source` in a buffer of the output allocator (waits for a free one): data,
    // length, metadata (CopyMetadata), media type and stream id. Null when no buffer can be had
    // or the data does not fit. Streaming thread.
    RefPtr<MediaSample> Copy(MediaSample* source);

    std::recursive_mutex receiveLock_;
    std::unique_ptr<TransformInputPin> input_;
    std::unique_ptr<TransformOutputPin> output_;
    bool eosDelivered_ = false;

  private:
    void createPins();
    std::once_flag pinsCreated_;
    std::string inputName_;
    std::string outputName_;
};

}  // namespace tessaly
