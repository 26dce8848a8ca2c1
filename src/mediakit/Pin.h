// The pin contracts. Pins are the connection points of filters: an output pin connects to an
// input pin after the two agree on a media type (the output proposes, the input checks) and on
// an allocator; then the output pin delivers samples, end-of-stream, flushes and new segments.
//
// Pins belong to their filter: their reference count is the filter's (a RefPtr<IPin> keeps the
// filter alive) and they live exactly as long as the filter.
//
// Threads: connection operations (Connect, ReceiveConnection, Disconnect, QueryAccept while
// stopped) run on the thread that builds the graph, with the filter stopped. Streaming calls
// (Receive, EndOfStream, BeginFlush, EndFlush, NewSegment) run on the upstream filter's streaming
// thread; BeginFlush/EndFlush may also come from the thread that seeks.
#pragma once

#include <string>
#include <vector>

#include "mediakit/MediaType.h"
#include "mediakit/Unknown.h"
#include "platform/Hresult.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

class IBaseFilter;
class MediaSample;
class MemAllocator;
struct AllocatorProperties;

enum class PinDirection { Input, Output };

struct PinInfo {
    IBaseFilter* filter = nullptr;  // no reference is held
    PinDirection direction = PinDirection::Input;
    std::string name;
};

class IPin : public virtual Unknown {
  public:
    // Output pins: connect to `receivePin`, with `type` (may be partial: null GUIDs are
    // wildcards) or with any type both agree on when null. Fails with VFW_E_ALREADY_CONNECTED,
    // VFW_E_NOT_STOPPED, VFW_E_INVALID_DIRECTION, VFW_E_NO_ACCEPTABLE_TYPES or the peer's code.
    virtual HRESULT Connect(IPin* receivePin, const MediaType* type) = 0;
    // Input pins: accept a connection from `connector` with exactly `type`, or refuse
    // (VFW_E_TYPE_NOT_ACCEPTED, VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED).
    virtual HRESULT ReceiveConnection(IPin* connector, const MediaType& type) = 0;
    // Breaks this side of the connection (the graph disconnects both sides). S_FALSE when it
    // was not connected; VFW_E_NOT_STOPPED while the filter streams.
    virtual HRESULT Disconnect() = 0;
    // The peer, or VFW_E_NOT_CONNECTED.
    virtual HRESULT ConnectedTo(RefPtr<IPin>* pin) = 0;
    // A copy of the connection's type, or VFW_E_NOT_CONNECTED (type is then cleared).
    virtual HRESULT ConnectionMediaType(MediaType* type) = 0;
    virtual HRESULT QueryPinInfo(PinInfo* info) = 0;
    virtual PinDirection QueryDirection() = 0;
    // The pin's identifier ("In", "Out", "Video", ...), which may differ from its name.
    virtual std::string QueryId() = 0;
    // S_OK when the pin would accept `type` now, S_FALSE (or a failure) otherwise.
    virtual HRESULT QueryAccept(const MediaType& type) = 0;
    // The pin's preferred types in order (may be empty; may depend on the connection state).
    virtual std::vector<MediaType> EnumMediaTypes() = 0;

    // Streaming notifications, pushed downstream on the caller's thread.
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate) = 0;
};

// The sample transport of an input pin.
class IMemInputPin : public virtual Unknown {
  public:
    // The pin's own allocator (created on first request), for an output pin that has none.
    virtual HRESULT GetAllocator(RefPtr<MemAllocator>* allocator) = 0;
    // Tells the pin which allocator the output pin chose; readOnly: samples must not be written.
    virtual HRESULT NotifyAllocator(MemAllocator* allocator, bool readOnly) = 0;
    // What the pin needs from an allocator (alignment, prefix, count), or E_NOTIMPL.
    virtual HRESULT GetAllocatorRequirements(AllocatorProperties* props) = 0;
    // Takes one sample. The caller keeps its reference; a pin that wants to keep the sample adds
    // its own. S_OK to go on, S_FALSE when the pin wants no more samples until a flush or stop
    // (end of stream reached, not running), a failure code on an error (the upstream filter
    // then stops delivering and reports EC_ERRORABORT).
    virtual HRESULT Receive(MediaSample* sample) = 0;
    // S_OK when Receive may block (the upstream side then delivers from its own thread).
    virtual HRESULT ReceiveCanBlock() = 0;
};

}  // namespace tessaly
