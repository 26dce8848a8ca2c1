// The pin base classes of the kit: connection and type negotiation (BasePin), allocator choice
// and delivery (BaseOutputPin), sample reception with flushing and state checks (BaseInputPin).
// Filters derive their pins from these and override the kit's hooks.
//
// Locks: connection calls take the owning filter's lock (the filter's state lock). Streaming
// calls take no filter lock here; filters that need one take their receive lock (TransformFilter).
// ConnectedTo takes no filter lock either, so any thread may ask a pin for its peer.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "mediakit/Filter.h"
#include "mediakit/MediaType.h"
#include "mediakit/MemAllocator.h"
#include "mediakit/Pin.h"
#include "mediakit/Unknown.h"

namespace tessaly {

class BaseFilter;

class BasePin : public OwnedUnknown, public IPin {
  public:
    // `lock` is the filter's state lock; name and id may differ ("Input" / "In").
    BasePin(BaseFilter* filter, std::recursive_mutex* lock, PinDirection direction,
            std::string name, std::string id);
    ~BasePin() override;

    // IPin
    HRESULT Connect(IPin* receivePin, const MediaType* type) override;
    HRESULT ReceiveConnection(IPin* connector, const MediaType& type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(RefPtr<IPin>* pin) override;
    HRESULT ConnectionMediaType(MediaType* type) override;
    HRESULT QueryPinInfo(PinInfo* info) override;
    PinDirection QueryDirection() override { return direction_; }
    std::string QueryId() override { return id_; }
    HRESULT QueryAccept(const MediaType& type) override;
    std::vector<MediaType> EnumMediaTypes() override;
    // Remembers the segment (start, stop, rate); derived pins pass it on.
    HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate) override;

    // Kit hooks.
    // Whether this pin can take `type` (S_OK) or not (a failure such as VFW_E_TYPE_NOT_ACCEPTED).
    virtual HRESULT CheckMediaType(const MediaType& type) = 0;
    // The pin's preferred type at `position` (0-based): S_OK, VFW_S_NO_MORE_ITEMS past the end,
    // E_INVALIDARG below 0, E_UNEXPECTED when the pin cannot say yet.
    virtual HRESULT GetMediaType(int position, MediaType* type);
    // Stores the agreed type.
    virtual HRESULT SetMediaType(const MediaType& type);
    // Before a connection: the peer must have the other direction.
    virtual HRESULT CheckConnect(IPin* peer);
    // After both sides agreed on a type.
    virtual HRESULT CompleteConnect(IPin* peer);
    // When the connection breaks (also when a connection attempt fails).
    virtual HRESULT BreakConnect();
    // Streaming starts (filter paused from stopped) / stops.
    virtual HRESULT Active();
    virtual HRESULT Inactive();

    bool isConnected() const { return connected_ != nullptr; }
    IPin* connected() const { return connected_.get(); }
    const MediaType& currentMediaType() const { return mt_; }
    BaseFilter* filter() const { return filter_; }
    const std::string& name() const { return name_; }
    bool isStopped() const;
    ReferenceTime segmentStart() const { return segmentStart_; }
    ReferenceTime segmentStop() const { return segmentStop_; }
    double segmentRate() const { return segmentRate_; }

  protected:
    HRESULT AgreeMediaType(IPin* receivePin, const MediaType* type);
    HRESULT AttemptConnection(IPin* receivePin, const MediaType& type);
    void DisconnectLocked();
    // Sets or clears the peer (under peerMutex_, so that ConnectedTo needs no filter lock).
    void setPeer(IPin* peer);

    BaseFilter* filter_;
    std::recursive_mutex* lock_;
    PinDirection direction_;
    std::string name_;
    std::string id_;
    RefPtr<IPin> connected_;
    // Guards connected_ for ConnectedTo, which streaming threads may call (a renderer's position
    // asks upstream): it must not wait for a filter lock a state change holds.
    mutable std::mutex peerMutex_;
    MediaType mt_;
    ReferenceTime segmentStart_ = 0;
    ReferenceTime segmentStop_ = INT64_MAX;
    double segmentRate_ = 1.0;
};

class BaseOutputPin : public BasePin {
  public:
    BaseOutputPin(BaseFilter* filter, std::recursive_mutex* lock, std::string name, std::string id);

    // After the type: chooses the allocator (DecideAllocator).
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;
    // Commit / decommit the allocator (streaming starts / stops).
    HRESULT Active() override;
    HRESULT Inactive() override;
    // An output pin receives no stream calls.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    // Sets the buffer count and size on `allocator` (calling SetProperties) from `request`,
    // which holds the input pin's requirements (or zeros).
    virtual HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) = 0;
    // Uses the input pin's allocator when it offers one and accepts it, else our own.
    virtual HRESULT DecideAllocator(IMemInputPin* input, RefPtr<MemAllocator>* allocator);
    // Creates the pin's own allocator.
    virtual HRESULT InitAllocator(RefPtr<MemAllocator>* allocator);

    // A free buffer of the chosen allocator (blocks while none is free; fails once decommitted).
    HRESULT GetDeliveryBuffer(RefPtr<MediaSample>* sample, const ReferenceTime* start,
                              const ReferenceTime* stop, uint32_t flags);
    // Pushes to the connected input pin on the caller's thread. VFW_E_NOT_CONNECTED unconnected.
    HRESULT Deliver(MediaSample* sample);
    // How many samples holding data the connected input pin has accepted through Deliver since
    // the pin was created (the engine tells from it whether any picture reached the file).
    // Any thread.
    uint64_t deliveredSamples() const { return delivered_.load(std::memory_order_relaxed); }
    // The bytes of those samples (their actual data lengths). Any thread.
    uint64_t deliveredBytes() const { return deliveredBytes_.load(std::memory_order_relaxed); }
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(ReferenceTime start, ReferenceTime stop, double rate);

    MemAllocator* allocator() const { return allocator_.get(); }
    IMemInputPin* inputPin() const { return input_.get(); }
    // Switches to an allocator the downstream pin has already accepted (an in-place filter
    // sharing its upstream allocator). Only while stopped.
    void useAllocator(MemAllocator* allocator) { allocator_ = RefPtr<MemAllocator>(allocator); }

  protected:
    RefPtr<MemAllocator> allocator_;
    RefPtr<IMemInputPin> input_;

  private:
    std::atomic<uint64_t> delivered_{0};
    std::atomic<uint64_t> deliveredBytes_{0};
};

class BaseInputPin : public BasePin, public IMemInputPin {
  public:
    BaseInputPin(BaseFilter* filter, std::recursive_mutex* lock, std::string name, std::string id);

    // IMemInputPin
    HRESULT GetAllocator(RefPtr<MemAllocator>* allocator) override;
    HRESULT NotifyAllocator(MemAllocator* allocator, bool readOnly) override;
    HRESULT GetAllocatorRequirements(AllocatorProperties* props) override;
    // Checks the state (CheckStreaming) and a type change carried by the sample; derived pins
    // call it first and then process the sample.
    HRESULT Receive(MediaSample* sample) override;
    HRESULT ReceiveCanBlock() override { return S_OK; }

    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT EndOfStream() override { return CheckStreaming(); }

    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // S_OK when samples may be processed now; S_FALSE while flushing; VFW_E_WRONG_STATE while
    // the filter is stopped; VFW_E_RUNTIME_ERROR after a runtime error of this stream.
    HRESULT CheckStreaming();
    bool isFlushing() const { return flushing_.load(); }
    bool isReadOnly() const { return readOnly_; }
    MemAllocator* allocator() const { return allocator_.get(); }

  protected:
    RefPtr<MemAllocator> allocator_;
    bool readOnly_ = false;
    std::atomic<bool> flushing_{false};
    std::atomic<bool> runtimeError_{false};
};

}  // namespace tessaly
