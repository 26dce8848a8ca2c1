/*
 * Answers seeking and position calls for a filter by passing them to the pin its input is
 * connected to. The IMediaPosition methods, in seconds, prefer the upstream IMediaPosition and
 * mostly fall back on the IMediaSeeking methods here, converting times. The two current-position
 * getters first try the virtual GetMediaTime(), which fails in the base class; RendererPosPassThru
 * overrides it with the time of the last registered sample or, after EOS(), the stop position.
 * That state is guarded by mutex_, which is released before upstream is asked.
 */
#include "mediakit/PosPassThru.h"

#include "mediakit/BasePin.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"

namespace tessaly {

// input_ is held without a reference: the pin shares the filter's count, so a reference would make
// the filter keep itself alive.
PosPassThru::PosPassThru(Unknown* owner, IPin* input) : OwnedUnknown(owner), input_(input) {}

PosPassThru::~PosPassThru() = default;

// Looked up anew for each call, so a reconnected input is followed and no upstream reference is
// held between calls.
RefPtr<IMediaSeeking> PosPassThru::upstreamSeeking() {
    RefPtr<IPin> peer;
    if (!input_ || failed(input_->ConnectedTo(&peer)) || !peer)
        return {};
    return query<IMediaSeeking>(peer);
}

RefPtr<IMediaPosition> PosPassThru::upstreamPosition() {
    RefPtr<IPin> peer;
    if (!input_ || failed(input_->ConnectedTo(&peer)) || !peer)
        return {};
    return query<IMediaPosition>(peer);
}

HRESULT PosPassThru::GetMediaTime(int64_t*, int64_t*) {
    return E_FAIL;
}

// Expands to a declaration and a return, so it must be the last statement of a method. E_NOTIMPL
// stands for both an unconnected input and a peer without IMediaSeeking.
#define FORWARD_SEEKING(call)                     \
    RefPtr<IMediaSeeking> up = upstreamSeeking(); \
    if (!up)                                      \
        return E_NOTIMPL;                         \
    return up->call

HRESULT PosPassThru::GetCapabilities(uint32_t* caps) {
    FORWARD_SEEKING(GetCapabilities(caps));
}
HRESULT PosPassThru::CheckCapabilities(uint32_t* caps) {
    FORWARD_SEEKING(CheckCapabilities(caps));
}
HRESULT PosPassThru::IsFormatSupported(const Guid& f) {
    FORWARD_SEEKING(IsFormatSupported(f));
}
HRESULT PosPassThru::QueryPreferredFormat(Guid* f) {
    FORWARD_SEEKING(QueryPreferredFormat(f));
}
HRESULT PosPassThru::GetTimeFormat(Guid* f) {
    FORWARD_SEEKING(GetTimeFormat(f));
}
HRESULT PosPassThru::IsUsingTimeFormat(const Guid& f) {
    FORWARD_SEEKING(IsUsingTimeFormat(f));
}
HRESULT PosPassThru::SetTimeFormat(const Guid& f) {
    FORWARD_SEEKING(SetTimeFormat(f));
}
HRESULT PosPassThru::GetDuration(int64_t* d) {
    FORWARD_SEEKING(GetDuration(d));
}
HRESULT PosPassThru::GetStopPosition(int64_t* s) {
    FORWARD_SEEKING(GetStopPosition(s));
}

HRESULT PosPassThru::GetCurrentPosition(int64_t* current) {
    if (!current)
        return E_POINTER;
    int64_t start = 0, stop = 0;
    // A renderer's own time wins; a failure of GetMediaTime() is not passed on but leads to the
    // upstream call.
    if (succeeded(GetMediaTime(&start, &stop))) {
        *current = start;
        return S_OK;
    }
    FORWARD_SEEKING(GetCurrentPosition(current));
}

HRESULT PosPassThru::ConvertTimeFormat(int64_t* target, const Guid* targetFormat, int64_t source,
                                       const Guid* sourceFormat) {
    FORWARD_SEEKING(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}

HRESULT PosPassThru::SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop,
                                  uint32_t stopFlags) {
    FORWARD_SEEKING(SetPositions(current, currentFlags, stop, stopFlags));
}

HRESULT PosPassThru::GetPositions(int64_t* current, int64_t* stop) {
    FORWARD_SEEKING(GetPositions(current, stop));
}
HRESULT PosPassThru::GetAvailable(int64_t* e, int64_t* l) {
    FORWARD_SEEKING(GetAvailable(e, l));
}
HRESULT PosPassThru::SetRate(double r) {
    FORWARD_SEEKING(SetRate(r));
}
HRESULT PosPassThru::GetRate(double* r) {
    FORWARD_SEEKING(GetRate(r));
}
HRESULT PosPassThru::GetPreroll(int64_t* p) {
    FORWARD_SEEKING(GetPreroll(p));
}

#undef FORWARD_SEEKING

// IMediaPosition: upstream's own when it has one, else derived from IMediaSeeking.
#define FORWARD_POSITION(call)                          \
    if (RefPtr<IMediaPosition> up = upstreamPosition()) \
        return up->call;

HRESULT PosPassThru::get_Duration(double* seconds) {
    if (!seconds)
        return E_POINTER;
    // Returns from the method when upstream has IMediaPosition; otherwise control falls through to
    // the conversion below.
    FORWARD_POSITION(get_Duration(seconds));
    int64_t d = 0;
    HRESULT hr = GetDuration(&d);
    if (succeeded(hr))
        *seconds = toSeconds(d);
    return hr;
}

HRESULT PosPassThru::put_CurrentPosition(double seconds) {
    FORWARD_POSITION(put_CurrentPosition(seconds));
    int64_t t = fromSeconds(seconds);
    // The null stop with AM_SEEKING_NoPositioning leaves the stop position as it is;
    // put_StopTime() does the reverse.
    return SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT PosPassThru::get_CurrentPosition(double* seconds) {
    if (!seconds)
        return E_POINTER;
    int64_t start = 0, stop = 0;
    // Must come before FORWARD_POSITION, which would return upstream's position and hide the
    // registered time.
    if (succeeded(GetMediaTime(&start, &stop))) {
        *seconds = toSeconds(start);
        return S_OK;
    }
    FORWARD_POSITION(get_CurrentPosition(seconds));
    int64_t t = 0;
    HRESULT hr = GetCurrentPosition(&t);
    if (succeeded(hr))
        *seconds = toSeconds(t);
    return hr;
}

HRESULT PosPassThru::get_StopTime(double* seconds) {
    if (!seconds)
        return E_POINTER;
    FORWARD_POSITION(get_StopTime(seconds));
    int64_t t = 0;
    HRESULT hr = GetStopPosition(&t);
    if (succeeded(hr))
        *seconds = toSeconds(t);
    return hr;
}

HRESULT PosPassThru::put_StopTime(double seconds) {
    FORWARD_POSITION(put_StopTime(seconds));
    int64_t t = fromSeconds(seconds);
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &t, AM_SEEKING_AbsolutePositioning);
}

HRESULT PosPassThru::get_PrerollTime(double* seconds) {
    if (!seconds)
        return E_POINTER;
    FORWARD_POSITION(get_PrerollTime(seconds));
    int64_t t = 0;
    HRESULT hr = GetPreroll(&t);
    if (succeeded(hr))
        *seconds = toSeconds(t);
    return hr;
}

HRESULT PosPassThru::put_PrerollTime(double seconds) {
    FORWARD_POSITION(put_PrerollTime(seconds));
    // The seeking methods here include GetPreroll() but no setter, so there is nothing to fall
    // back on.
    return E_NOTIMPL;
}

HRESULT PosPassThru::put_Rate(double rate) {
    FORWARD_POSITION(put_Rate(rate));
    return SetRate(rate);
}

HRESULT PosPassThru::get_Rate(double* rate) {
    FORWARD_POSITION(get_Rate(rate));
    return GetRate(rate);
}

HRESULT PosPassThru::CanSeekForward(long* yes) {
    if (!yes)
        return E_POINTER;
    FORWARD_POSITION(CanSeekForward(yes));
    uint32_t caps = AM_SEEKING_CanSeekForwards;
    // Only S_OK counts as yes: S_FALSE, or a failure such as E_NOTIMPL from an unconnected input,
    // gives 0 while this method still succeeds. -1 is the Automation value for true.
    HRESULT hr = CheckCapabilities(&caps);
    *yes = hr == S_OK ? -1 : 0;
    return S_OK;
}

HRESULT PosPassThru::CanSeekBackward(long* yes) {
    if (!yes)
        return E_POINTER;
    FORWARD_POSITION(CanSeekBackward(yes));
    uint32_t caps = AM_SEEKING_CanSeekBackwards;
    HRESULT hr = CheckCapabilities(&caps);
    *yes = hr == S_OK ? -1 : 0;
    return S_OK;
}

#undef FORWARD_POSITION

// ---------------------------------------------------------------------------------------------

RendererPosPassThru::RendererPosPassThru(Unknown* owner, IPin* input) : PosPassThru(owner, input) {}

HRESULT RendererPosPassThru::RegisterMediaTime(MediaSample* sample) {
    if (!sample)
        return E_POINTER;
    ReferenceTime start = 0, stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    // A sample whose time cannot be read leaves the earlier registered time in place.
    if (failed(hr))
        return hr;
    // Sample times count from the start of the segment (a seek starts a new one at its target).
    if (auto* pin = dynamic_cast<BasePin*>(input_)) {
        // With a segment start of 50000000 and sample times 400000 to 800000, the registered times
        // are 50400000 and 50800000. An input that is not a BasePin gets the sample's times
        // unchanged.
        start += pin->segmentStart();
        stop += pin->segmentStart();
    }
    return RegisterMediaTime(start, stop);
}

HRESULT RendererPosPassThru::RegisterMediaTime(int64_t start, int64_t stop) {
    std::lock_guard lock(mutex_);
    start_ = start;
    stop_ = stop;
    known_ = true;
    // A sample registered after the end of stream takes the position back from the stop position
    // to sample time.
    atEnd_ = false;
    return S_OK;
}

HRESULT RendererPosPassThru::ResetMediaTime() {
    std::lock_guard lock(mutex_);
    known_ = false;
    atEnd_ = false;
    start_ = stop_ = 0;
    return S_OK;
}

HRESULT RendererPosPassThru::EOS() {
    // The stop position is asked for when the position is read: upstream filters take locks
    // that the streaming thread reporting the end must not wait for.
    std::lock_guard lock(mutex_);
    // known_ and the registered times keep their values but are not read while atEnd_ is set.
    atEnd_ = true;
    return S_OK;
}

HRESULT RendererPosPassThru::GetMediaTime(int64_t* start, int64_t* stop) {
    {
        // The inner block releases mutex_ before GetStopPosition() goes upstream, so a streaming
        // thread in RegisterMediaTime() or EOS() does not wait behind upstream's locks.
        std::lock_guard lock(mutex_);
        if (!atEnd_) {
            if (!known_)
                return E_FAIL;
            *start = start_;
            *stop = stop_;
            return S_OK;
        }
    }
    int64_t end = 0;
    HRESULT hr = GetStopPosition(&end);
    // The position getters take this as no local time and ask upstream for the current position
    // instead.
    if (failed(hr))
        return E_FAIL;
    *start = *stop = end;
    return S_OK;
}

HRESULT RendererPosPassThru::GetCurrentPosition(int64_t* current) {
    // The base method calls GetMediaTime() virtually and so reaches the override above.
    return PosPassThru::GetCurrentPosition(current);
}

HRESULT RendererPosPassThru::get_CurrentPosition(double* seconds) {
    return PosPassThru::get_CurrentPosition(seconds);
}

}  // namespace tessaly
