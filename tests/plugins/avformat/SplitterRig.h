// SplitterRig: file source -> splitter -> one CollectingSink per output pin, wired by hand (no
// intelligent connection), with a small stand-in graph that records the filters' events.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CollectingSink.h"
#include "avformat/SplitterIdentity.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/Filter.h"
#include "mediakit/Seeking.h"
#include "support/EventRecorder.h"

namespace tessaly::test {

struct RigPin {
    std::string name;
    MediaType type;
    RefPtr<IPin> pin;
    RefPtr<CollectingSink> sink;  // null when not connected
};

class SplitterRig {
  public:
    SplitterRig();
    ~SplitterRig();

    // Loads the file into a file source. The Load result.
    HRESULT load(const std::string& path);
    // The source's container subtype (after load).
    Guid containerSubtype() const;
    // Creates the splitter registered for the source's subtype (the generic one when none
    // other takes it), or the given identity, and connects the source to it. The connect result.
    HRESULT split(const SplitterIdentity* identity = nullptr);
    // Connects a sink to every output pin (or those whose names are given).
    void connectSinks(const std::vector<std::string>& names = {});
    // Pause + Run, downstream first.
    HRESULT run();
    // Stop, downstream first.
    HRESULT stop();
    // Waits until every connected sink has seen end of stream.
    bool waitForEnd(std::chrono::milliseconds timeout);

    IBaseFilter* source() const { return source_.get(); }
    IBaseFilter* splitter() const { return splitter_.get(); }
    const std::vector<RigPin>& pins() const { return pins_; }
    const RigPin* pin(const std::string& name) const;
    // A pin's interface.
    template <class I>
    RefPtr<I> pinInterface(const std::string& name) const {
        const RigPin* p = pin(name);
        return p ? query<I>(p->pin) : RefPtr<I>();
    }
    EventRecorder& events() { return *events_; }

  private:
    RefPtr<EventRecorder> events_;
    RefPtr<IBaseFilter> source_;
    RefPtr<IBaseFilter> splitter_;
    std::vector<RigPin> pins_;
};

}  // namespace tessaly::test
