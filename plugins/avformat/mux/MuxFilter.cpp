/*
 * Carries samples from the input pins to the derived writer and turns its results into graph
 * events. Pause numbers the streams and opens the output, the pins' calls then feed the writer
 * under writeMutex_, and the output is finished either by the last end of stream or by Stop.
 * writing_ decides which of the two does it, because whoever closes the output clears the flag
 * first. Where both locks are needed, the filter lock is taken before writeMutex_; receive and
 * endOfStream take only the latter.
 */
#include "avformat/mux/MuxFilter.h"

#include <cstdio>

#include "mediakit/EventCodes.h"

namespace tessaly {

// ---------------------------------------------------------------------------------------------
// Pins

MuxInputPin::MuxInputPin(MuxFilter* filter, std::string name, int index)
    : BaseInputPin(filter, &filter->filterLock(), name, name), mux_(filter), index_(index) {}

HRESULT MuxInputPin::CheckMediaType(const MediaType& type) {
    return mux_->checkInputType(this, type);
}

HRESULT MuxInputPin::GetMediaType(int position, MediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    return mux_->proposeInputType(this, position, type);
}

HRESULT MuxInputPin::CompleteConnect(IPin* peer) {
    HRESULT hr = BaseInputPin::CompleteConnect(peer);
    if (failed(hr))
        return hr;
    mux_->inputConnected(this);
    return S_OK;
}

HRESULT MuxInputPin::Receive(MediaSample* sample) {
    HRESULT hr = BaseInputPin::Receive(sample);
    // Only S_OK lets the sample through; S_FALSE is a success code too, but it also goes straight
    // back to the caller.
    if (hr != S_OK)
        return hr;
    return mux_->receive(this, sample);
}

HRESULT MuxInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return mux_->endOfStream(this);
}

// ---------------------------------------------------------------------------------------------
// Position pass-through over the first connected input

class MuxFilter::Position : public PosPassThru {
  public:
    using PosPassThru::PosPassThru;
    // Re-aims the existing object, so a seeking interface handed out earlier follows the new input
    // as well.
    void follow(IPin* input) { input_ = input; }
};

// ---------------------------------------------------------------------------------------------
// Filter

MuxFilter::MuxFilter(const Guid& clsid, bool spareInputPin)
    : BaseFilter(clsid), spareInputPin_(spareInputPin) {
    if (spareInputPin_)
        addInputPin(nextSpareName());
}

MuxFilter::~MuxFilter() = default;

HRESULT MuxFilter::SetFileName(const std::string& path, const MediaType*) {
    if (path.empty())
        return E_INVALIDARG;
    std::lock_guard lock(filterLock());
    path_ = path;
    return S_OK;
}

// The outputs are filled even when no name is set; only the E_FAIL result tells that case apart.
HRESULT MuxFilter::GetCurFile(std::string* path, MediaType* type) {
    if (!path)
        return E_POINTER;
    std::lock_guard lock(filterLock());
    *path = path_;
    if (type)
        *type = MediaType();
    return path_.empty() ? E_FAIL : S_OK;
}

int MuxFilter::GetPinCount() {
    std::lock_guard lock(filterLock());
    int n = int(pins_.size());
    // A negative limit, or one above the real count, shows all pins: with 3 pins, a limit of 5
    // gives 3 and a limit of 2 gives 2.
    return visiblePins_ < 0 || visiblePins_ > n ? n : visiblePins_;
}

BasePin* MuxFilter::GetPin(int index) {
    std::lock_guard lock(filterLock());
    // GetPinCount takes the filter lock again on the same thread, so that lock has to be
    // recursive.
    if (index < 0 || index >= GetPinCount())
        return nullptr;
    return pins_[size_t(index)].get();
}

// Unlike GetPin, this ignores the visible limit, so a writer can still reach its hidden pins.
MuxInputPin* MuxFilter::inputPin(int index) const {
    std::lock_guard lock(filterLock());
    if (index < 0 || index >= int(pins_.size()))
        return nullptr;
    return pins_[size_t(index)].get();
}

MuxInputPin* MuxFilter::addInputPin(const std::string& name) {
    std::lock_guard lock(filterLock());
    // The index is the position in pins_. Pins are only ever appended, so it stays correct for the
    // pin's life.
    pins_.push_back(std::make_unique<MuxInputPin>(this, name, int(pins_.size())));
    return pins_.back().get();
}

void MuxFilter::setVisiblePinCount(int count) {
    std::lock_guard lock(filterLock());
    visiblePins_ = count;
}

std::string MuxFilter::nextSpareName() const {
    char name[32];
    std::snprintf(name, sizeof name, "Input %02d", int(pins_.size()) + 1);
    return name;
}

HRESULT MuxFilter::checkInputType(MuxInputPin* pin, const MediaType& type) {
    return CheckInputType(pin->index(), type);
}

HRESULT MuxFilter::proposeInputType(MuxInputPin* pin, int position, MediaType* type) {
    return GetInputType(pin->index(), position, type);
}

HRESULT MuxFilter::GetInputType(int, int position, MediaType*) {
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

void MuxFilter::inputConnected(MuxInputPin*) {
    if (!spareInputPin_)
        return;
    std::lock_guard lock(filterLock());
    // One free pin is enough: a pin that reconnects while another is still unconnected adds
    // nothing.
    for (const auto& pin : pins_) {
        if (!pin->isConnected())
            return;
    }
    addInputPin(nextSpareName());
}

HRESULT MuxFilter::Pause() {
    std::lock_guard lock(filterLock());
    if (state() == FilterState::Stopped) {
        if (path_.empty())
            return E_UNEXPECTED;
        std::vector<MediaType> types;
        int visible = GetPinCount();
        for (int i = 0; i < int(pins_.size()); ++i) {
            MuxInputPin* pin = pins_[size_t(i)].get();
            // Stream numbers run without gaps over the visible connected pins: connected,
            // unconnected, connected becomes 0, -1, 1. They index both types and ended_, so the
            // three must be built together.
            if (i < visible && pin->isConnected()) {
                pin->setStream(int(types.size()));
                types.push_back(pin->currentMediaType());
            } else {
                pin->setStream(-1);
            }
        }
        // The per-run flags are reset under the write lock and before the writer starts, so
        // nothing from the previous run can make this one look failed or finished.
        std::lock_guard write(writeMutex_);
        failed_ = false;
        completed_ = false;
        ended_.assign(types.size(), false);
        HRESULT hr = startWriting(path_, types);
        if (failed(hr)) {
            // Lets the writer drop whatever it had opened before failing. writing_ is not set and
            // the base class is not told to pause.
            abandonWriting();
            return hr;
        }
        writing_ = true;
    }
    return BaseFilter::Pause();
}

HRESULT MuxFilter::Stop() {
    std::lock_guard lock(filterLock());
    {
        std::lock_guard write(writeMutex_);
        // False after a completed or failed run, whose output is already closed, so finishWriting
        // is not called a second time. Taking the write lock also makes Stop wait for a sample
        // that is still being written.
        if (writing_) {
            writing_ = false;
            if (!failed_) {
                HRESULT hr = finishWriting();
                if (failed(hr))
                    reportError(hr);
            } else {
                abandonWriting();
            }
        }
    }
    sendPendingEvent();
    return BaseFilter::Stop();
}

// Keeps the first error of a run and ignores later ones. Clearing writing_ here turns away the
// samples that follow and keeps Stop from finishing an abandoned file.
void MuxFilter::reportError(HRESULT hr) {
    if (failed_)
        return;
    failed_ = true;
    writing_ = false;
    abandonWriting();
    pending_ = {EC_ERRORABORT, hr};
}

void MuxFilter::sendPendingEvent() {
    PendingEvent event;
    {
        std::lock_guard write(writeMutex_);
        // Taking and clearing the event in one locked step means two streaming threads cannot both
        // send it. Code 0 stands for nothing pending.
        event = pending_;
        pending_ = {};
    }
    if (event.code == EC_COMPLETE)
        NotifyEvent(EC_COMPLETE, S_OK, intptr_t(static_cast<IBaseFilter*>(this)));
    else if (event.code != 0)
        NotifyEvent(event.code, event.hr, 0);
}

HRESULT MuxFilter::receive(MuxInputPin* pin, MediaSample* sample) {
    HRESULT result = S_OK;
    {
        std::lock_guard write(writeMutex_);
        int stream = pin->stream();
        // The stream number is tested before it indexes ended_, since -1 marks a pin that takes no
        // part in this run.
        if (!writing_ || failed_ || stream < 0 || ended_[size_t(stream)])
            return S_FALSE;
        HRESULT hr = writeSample(stream, sample);
        if (failed(hr)) {
            reportError(hr);
            result = S_FALSE;
        }
    }
    sendPendingEvent();
    return result;
}

HRESULT MuxFilter::endOfStream(MuxInputPin* pin) {
    {
        std::lock_guard write(writeMutex_);
        int stream = pin->stream();
        // A repeated end of stream is ignored, so endStream reaches the writer once per stream and
        // run.
        if (!writing_ || failed_ || stream < 0 || ended_[size_t(stream)])
            return S_OK;
        ended_[size_t(stream)] = true;
        HRESULT hr = endStream(stream);
        if (failed(hr))
            reportError(hr);
        else
            completeIfDone();
    }
    sendPendingEvent();
    return S_OK;
}

// Runs after each stream's end and acts only on the last: with two streams, the first end leaves
// ended_ at {true, false} and returns. writing_ is cleared before the file is finished, so Stop
// leaves it alone afterwards.
void MuxFilter::completeIfDone() {
    for (bool ended : ended_) {
        if (!ended)
            return;
    }
    writing_ = false;
    HRESULT hr = finishWriting();
    if (failed(hr)) {
        reportError(hr);
        return;
    }
    if (!completed_) {
        completed_ = true;
        pending_ = {EC_COMPLETE, S_OK};
    }
}

Unknown* MuxFilter::getInterface(const std::type_info& iid) {
    if (iid == typeid(IMediaSeeking) || iid == typeid(IMediaPosition)) {
        std::lock_guard lock(filterLock());
        if (pins_.empty())
            return nullptr;
        // With nothing connected the first pin serves as the target, until a later query finds a
        // connected one.
        IPin* input = pins_.front().get();
        for (const auto& pin : pins_) {
            if (pin->isConnected()) {
                input = pin.get();
                break;
            }
        }
        std::lock_guard positionLock(positionMutex_);
        if (!position_) {
            position_ = std::make_unique<Position>(static_cast<IBaseFilter*>(this), input);
        } else {
            position_->follow(input);
        }
        return position_.get();
    }
    return BaseFilter::getInterface(iid);
}

}  // namespace tessaly
