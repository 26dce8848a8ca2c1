// Pins, connection and state of the splitter; the reading thread and seeking are in
// SplitterStreaming.cpp.
#include "avformat/SplitterFilter.h"

#include "mediakit/EventCodes.h"
#include "mediakit/MediaGuids.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace tessaly {

// ---------------------------------------------------------------------------------------------
// SplitterInputPin

SplitterInputPin::SplitterInputPin(SplitterFilter* filter, std::recursive_mutex* lock)
    : BasePin(filter, lock, PinDirection::Input, "Input", "Input"), splitter_(filter) {}

// A peer that only pushes samples is refused here, before any type is agreed on, because the
// splitter pulls its data and has no use for a connection without IAsyncReader.
HRESULT SplitterInputPin::CheckConnect(IPin* peer) {
    HRESULT hr = BasePin::CheckConnect(peer);
    if (failed(hr))
        return hr;
    return query<IAsyncReader>(peer) ? S_OK : E_NOINTERFACE;
}

// Only the major type and the subtype count; the format block is not looked at. Which subtypes
// pass depends on the identity this splitter was created under.
HRESULT SplitterInputPin::CheckMediaType(const MediaType& type) {
    if (type.majorType != MEDIATYPE_Stream)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return splitter_->identity().accepts(type.subType) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// CheckConnect keeps no pointer, so the reader is queried again. The result of openInput is passed
// back unchanged, which lets a failed open fail the connection.
HRESULT SplitterInputPin::CompleteConnect(IPin* peer) {
    RefPtr<IAsyncReader> reader = query<IAsyncReader>(peer);
    if (!reader)
        return E_NOINTERFACE;
    return splitter_->openInput(reader.get());
}

HRESULT SplitterInputPin::BreakConnect() {
    splitter_->closeInput();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// SplitterFilter

SplitterFilter::SplitterFilter(const SplitterIdentity& identity)
    : BaseFilter(identity.clsid), identity_(identity) {
    input_ = std::make_unique<SplitterInputPin>(this, &filterLock());
    // A constructor cannot return a code, so a failed allocation stays visible as a null packet_,
    // which create() tests.
    packet_ = av_packet_alloc();
}

SplitterFilter::~SplitterFilter() {
    // The reading thread must end first: it uses the pins, the demuxer and packet_, all of which
    // are released below. av_packet_free accepts the null packet_ of a failed creation.
    stopStreaming();
    outputs_.clear();
    retired_.clear();
    demux_.close();
    av_packet_free(&packet_);
}

HRESULT SplitterFilter::create(const SplitterIdentity& identity, RefPtr<IBaseFilter>* filter) {
    if (!filter)
        return E_POINTER;
    auto* splitter = new SplitterFilter(identity);
    if (!splitter->packet_) {
        RefPtr<IBaseFilter>::adopt(splitter);  // released at once
        return E_OUTOFMEMORY;
    }
    *filter = RefPtr<IBaseFilter>::adopt(splitter);
    return S_OK;
}

// Retired pins are not counted, so the number drops back to 1 once the input disconnects.
int SplitterFilter::GetPinCount() {
    std::lock_guard lock(filterLock());
    return 1 + int(outputs_.size());
}

BasePin* SplitterFilter::GetPin(int index) {
    std::lock_guard lock(filterLock());
    if (index == 0)
        return input_.get();
    // Outputs are numbered from 1 behind the input: with two outputs, index 2 gives outputs_[1]
    // and index 3 gives null.
    if (index > 0 && size_t(index) <= outputs_.size())
        return outputs_[size_t(index) - 1].get();
    return nullptr;
}

// Opens the container, sets the positions back to the whole file and builds one output per stream,
// except that subtitle streams are collected and share a single pin. Nothing is reset or created
// when the open fails.
HRESULT SplitterFilter::openInput(IAsyncReader* reader) {
    HRESULT hr = demux_.open(reader);
    if (failed(hr))
        return hr;
    readSinceOpen_ = false;
    lastTarget_ = 0;
    {
        std::lock_guard lock(control_);
        segmentStart_ = 0;
        stop_ = INT64_MAX;
    }
    current_ = 0;

    std::vector<DemuxStream> subtitles;
    int videos = 0, audios = 0;
    auto numbered = [](const char* base, int n) {
        return n == 1 ? std::string(base) : std::string(base) + " " + std::to_string(n);
    };
    for (const auto& s : demux_.streams()) {
        const Guid& major = s.media.type.majorType;
        if (major == MEDIATYPE_Subtitle || major == MEDIATYPE_Text) {
            subtitles.push_back(s);
            continue;
        }
        std::string name =
            major == MEDIATYPE_Video ? numbered("Video", ++videos) : numbered("Audio", ++audios);
        // The last argument is the enabled position within the pin's own list, so 0 turns on its
        // only stream.
        outputs_.push_back(std::make_unique<SplitterOutputPin>(this, &filterLock(), name,
                                                               std::vector<DemuxStream>{s}, 0));
        if (!demux_.hasTimes())
            outputs_.back()->countFramesWithoutTimes();
    }
    if (!subtitles.empty()) {
        // The first stream marked as default is enabled; with none marked, -1 leaves the pin
        // silent until a stream is selected. This has to be worked out before the list is moved
        // into the pin.
        int enabled = -1;
        for (size_t i = 0; i < subtitles.size() && enabled < 0; ++i)
            if (subtitles[i].isDefault)
                enabled = int(i);
        outputs_.push_back(std::make_unique<SplitterOutputPin>(this, &filterLock(), "Subtitle",
                                                               std::move(subtitles), enabled));
    }
    return S_OK;
}

// Both ends are disconnected, the peer first, with a reference held so that it outlives the calls.
// The pins move to retired_ instead of being destroyed, which leaves null entries in outputs_
// until the clear().
void SplitterFilter::closeInput() {
    for (auto& pin : outputs_) {
        if (RefPtr<IPin> peer = RefPtr<IPin>(pin->connected())) {
            peer->Disconnect();
            pin->Disconnect();
        }
        retired_.push_back(std::move(pin));
    }
    outputs_.clear();
    demux_.close();
}

HRESULT SplitterFilter::Pause() {
    std::lock_guard lock(filterLock());
    // The state is read before the base class changes it; pausing from Running must not start a
    // second reading thread.
    bool starting = state() == FilterState::Stopped;
    HRESULT hr = BaseFilter::Pause();
    if (failed(hr))
        return hr;
    if (starting && demux_.isOpen())
        startStreaming();  // an unconnected splitter just idles
    return S_OK;
}

HRESULT SplitterFilter::Stop() {
    std::lock_guard lock(filterLock());
    // The filter lock is held while the reading thread ends, so that thread must never wait for
    // this lock.
    stopStreaming();
    return BaseFilter::Stop();
}

// Picks the first connected video or audio pin in file order, falling back to a connected subtitle
// pin; null when no output is connected.
SplitterOutputPin* SplitterFilter::masterPin() const {
    for (const auto& pin : outputs_)
        if (pin->isConnected() && !pin->isSubtitlePin())
            return pin.get();
    for (const auto& pin : outputs_)
        if (pin->isConnected())
            return pin.get();
    return nullptr;
}

ReferenceTime SplitterFilter::duration() const {
    return demux_.duration();
}

ReferenceTime SplitterFilter::currentPosition() const {
    return current_.load();
}

ReferenceTime SplitterFilter::stopPosition() const {
    std::lock_guard lock(control_);
    return stop_ == INT64_MAX ? demux_.duration() : stop_;
}

void SplitterFilter::reportError(HRESULT hr) {
    if (succeeded(hr) || hr == VFW_E_WRONG_STATE || stopping_.load())
        return;
    // Queue threads and the reading thread can fail at the same moment; the exchange tests and
    // sets in one step, so just one of them sends the event.
    if (errorReported_.exchange(true))
        return;
    NotifyEvent(EC_ERRORABORT, hr, 0);
}

HRESULT SplitterFilter::setPositions(SplitterOutputPin* from, int64_t* current,
                                     uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) {
    std::lock_guard lock(filterLock());
    // A graph asks every stream's renderer, so the same position may come through each output:
    // the first stream's pin always moves the file, another pin only to a position not yet taken.
    bool master = !from || from == masterPin();

    // Turns a position and its flags into an absolute target, or returns false when nothing is to
    // be moved. Relative values are added to `now` and the result is held at 0 or above: at 30 s,
    // a step of -40 s gives -10 s and so 0.
    auto resolve = [this](int64_t* value, uint32_t flags, ReferenceTime now,
                          ReferenceTime* out) -> bool {
        uint32_t mode = flags & AM_SEEKING_PositioningBitsMask;
        if (!value || mode == AM_SEEKING_NoPositioning)
            return false;
        ReferenceTime target = *value;
        if (mode == AM_SEEKING_RelativePositioning || mode == AM_SEEKING_IncrementalPositioning)
            target += now;
        *out = std::max<ReferenceTime>(target, 0);
        return true;
    };
    ReferenceTime newCurrent = 0, newStop = 0;
    bool moveCurrent = resolve(current, currentFlags, current_.load(), &newCurrent);
    bool moveStop = false;
    {
        // A relative stop counts from the effective end, which is the file's duration while no
        // explicit stop is set. The new stop is stored even if the current position does not move.
        std::lock_guard controlLock(control_);
        ReferenceTime oldStop = stop_ == INT64_MAX ? demux_.duration() : stop_;
        moveStop = resolve(stop, stopFlags, oldStop, &newStop);
        if (moveStop)
            stop_ = newStop;
    }
    if (moveCurrent && (currentFlags & AM_SEEKING_ReturnTime))
        *current = newCurrent;
    if (moveStop && (stopFlags & AM_SEEKING_ReturnTime))
        *stop = newStop;
    if (!moveCurrent)
        return S_OK;
    // When two renderers both ask for 60 s, the first stream's pin moves the file and the other
    // pin's later request ends here, sparing a second flush.
    if (!master && newCurrent == lastTarget_)
        return S_OK;

    lastTarget_ = newCurrent;
    current_ = newCurrent;
    // Without a reading thread there is nothing to flush; the next start takes its position from
    // segmentStart_.
    if (!reader_.joinable()) {
        std::lock_guard controlLock(control_);
        segmentStart_ = newCurrent;
        return S_OK;
    }
    // Streaming: stop the reading thread at a safe point, flush every output, seek, resume.
    {
        // Target and command are set together under control_, so the reading thread cannot see the
        // command with an old target.
        std::lock_guard controlLock(control_);
        seekTarget_ = newCurrent;
        command_ = Command::Seek;
    }
    commandChanged_.notify_all();
    // Flushing begins before the wait, because the reading thread may be held up in a delivery and
    // has to come out of it before it can park.
    for (auto& pin : outputs_)
        if (pin->isConnected())
            pin->beginFlush();
    {
        // The filter lock stays held during this wait, which works only as long as the reading
        // thread never takes it.
        std::unique_lock controlLock(control_);
        commandChanged_.wait(controlLock, [this] { return parked_ || !reader_.joinable(); });
    }
    for (auto& pin : outputs_)
        if (pin->isConnected())
            pin->endFlush();
    {
        // The command is cleared after endFlush, so the outputs take data again before the reading
        // thread resumes.
        std::lock_guard controlLock(control_);
        command_ = Command::None;
    }
    commandChanged_.notify_all();
    return S_OK;
}

}  // namespace tessaly
