// The graph's IMediaSeeking and IMediaPosition, answered through the renderers' seeking
// interfaces (which pass the calls upstream to the filter that really seeks).
#include <algorithm>

#include "mediakit/FilterGraph.h"
#include "mediakit/FilterGraphImpl.h"

namespace tessaly {

namespace {

// Renderers without IMediaSeeking are dropped and the others keep their order, so the result can
// be shorter than the input or empty. Callers that find it empty mostly answer E_NOTIMPL.
std::vector<RefPtr<IMediaSeeking>> seekersOf(const std::vector<RefPtr<IBaseFilter>>& renderers) {
    std::vector<RefPtr<IMediaSeeking>> result;
    for (const RefPtr<IBaseFilter>& renderer : renderers)
        if (RefPtr<IMediaSeeking> seeking = query<IMediaSeeking>(renderer))
            result.push_back(seeking);
    return result;
}

// The largest (or smallest) value the renderers report through `get`; the first failure when
// none answers.
template <class Get>
HRESULT aggregate(const std::vector<RefPtr<IMediaSeeking>>& seekers, int64_t* out, bool largest,
                  Get get) {
    if (!out)
        return E_POINTER;
    // E_NOTIMPL doubles as the mark for "no failure recorded yet": it is the answer for an empty
    // list, and the first failure with another code replaces it.
    HRESULT result = E_NOTIMPL;
    bool any = false;
    for (const RefPtr<IMediaSeeking>& seeking : seekers) {
        // Each renderer writes to its own local, so a failing one cannot disturb the result, and
        // `*out` stays untouched when none answers. With answers 80, a failure and 100, `largest`
        // gives 100 and otherwise 80 is returned, both with S_OK.
        int64_t value = 0;
        HRESULT hr = get(seeking.get(), &value);
        if (failed(hr)) {
            if (!any && result == E_NOTIMPL)
                result = hr;
            continue;
        }
        *out = !any ? value : largest ? std::max(*out, value) : std::min(*out, value);
        any = true;
    }
    return any ? S_OK : result;
}

}  // namespace

// A capability counts only if every renderer that answers has it: masks 0x7 and 0x5 give 0x5.
// Renderers that fail the call are left out of the intersection.
HRESULT FilterGraph::GetCapabilities(uint32_t* caps) {
    if (!caps)
        return E_POINTER;
    bool any = false;
    uint32_t common = 0;
    for (const RefPtr<IMediaSeeking>& seeking : seekersOf(renderers())) {
        uint32_t c = 0;
        if (failed(seeking->GetCapabilities(&c)))
            continue;
        // The first answer seeds the mask, because and-ing it with the initial 0 would leave
        // nothing.
        common = any ? (common & c) : c;
        any = true;
    }
    *caps = common;
    return any ? S_OK : E_NOTIMPL;
}

// Reduces `*caps` in place to the capabilities the graph has. S_OK means all that were asked for,
// S_FALSE some of them, E_FAIL none; asking for 0 gives S_OK.
HRESULT FilterGraph::CheckCapabilities(uint32_t* caps) {
    if (!caps)
        return E_POINTER;
    uint32_t have = 0;
    uint32_t asked = *caps;
    // A graph where no renderer answers counts as having no capabilities, so a non-zero request
    // ends in E_FAIL rather than E_NOTIMPL.
    if (failed(GetCapabilities(&have)))
        have = 0;
    *caps = asked & have;
    if (*caps == asked)
        return S_OK;
    return *caps ? S_FALSE : E_FAIL;
}

// Media time is accepted even without renderers, in step with SetTimeFormat. For other formats one
// supporting renderer is enough.
HRESULT FilterGraph::IsFormatSupported(const Guid& format) {
    if (format == TIME_FORMAT_MEDIA_TIME)
        return S_OK;
    for (const RefPtr<IMediaSeeking>& seeking : seekersOf(renderers()))
        if (seeking->IsFormatSupported(format) == S_OK)
            return S_OK;
    return S_FALSE;
}

HRESULT FilterGraph::QueryPreferredFormat(Guid* format) {
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(Guid* format) {
    if (!format)
        return E_POINTER;
    *format = impl_->timeFormat;
    return S_OK;
}

HRESULT FilterGraph::IsUsingTimeFormat(const Guid& format) {
    return format == impl_->timeFormat ? S_OK : S_FALSE;
}

// Refused only while running; a paused graph may change its format.
HRESULT FilterGraph::SetTimeFormat(const Guid& format) {
    if (impl_->state.load() == FilterState::Running)
        return VFW_E_WRONG_STATE;
    HRESULT result = E_NOTIMPL;
    bool any = false;
    // The loop does not stop at the first success, since each renderer has to be told the new
    // format.
    for (const RefPtr<IMediaSeeking>& seeking : seekersOf(renderers())) {
        HRESULT hr = seeking->SetTimeFormat(format);
        if (succeeded(hr))
            any = true;
        else if (result == E_NOTIMPL)
            result = hr;
    }
    if (!any && format != TIME_FORMAT_MEDIA_TIME)
        return result;
    // The stored position is in the old units, so it is converted along with the switch, and
    // `from` is copied before timeFormat is overwritten. If nobody can convert it, the position
    // falls back to 0 instead of being read in the wrong unit.
    int64_t converted = 0;
    const Guid from = impl_->timeFormat;
    impl_->stoppedPosition =
        succeeded(ConvertTimeFormat(&converted, &format, impl_->stoppedPosition, &from)) ? converted
                                                                                         : 0;
    impl_->timeFormat = format;
    return S_OK;
}

HRESULT FilterGraph::GetDuration(int64_t* duration) {
    return aggregate(seekersOf(renderers()), duration, true,
                     [](IMediaSeeking* s, int64_t* v) { return s->GetDuration(v); });
}

HRESULT FilterGraph::GetStopPosition(int64_t* stop) {
    return aggregate(seekersOf(renderers()), stop, true,
                     [](IMediaSeeking* s, int64_t* v) { return s->GetStopPosition(v); });
}

HRESULT FilterGraph::GetCurrentPosition(int64_t* current) {
    if (!current)
        return E_POINTER;
    // A stopped graph answers from stoppedPosition, but only if some renderer can seek; otherwise
    // it reports E_NOTIMPL rather than a position of 0.
    if (impl_->state.load() == FilterState::Stopped) {
        if (seekersOf(renderers()).empty())
            return E_NOTIMPL;
        *current = impl_->stoppedPosition;
        return S_OK;
    }
    // The smallest value is taken, so the renderer that is furthest behind decides. The fallback
    // after this needs media time, the unit of stream time, and a clock, without which stream time
    // is 0. When it does not apply, the renderers' failure is returned.
    HRESULT hr = aggregate(seekersOf(renderers()), current, false,
                           [](IMediaSeeking* s, int64_t* v) { return s->GetCurrentPosition(v); });
    if (succeeded(hr))
        return hr;
    // No renderer knows: the stream time of the run stands for the position.
    if (impl_->timeFormat == TIME_FORMAT_MEDIA_TIME && impl_->clock &&
        impl_->state.load() != FilterState::Stopped) {
        *current = impl_->streamTime();
        return S_OK;
    }
    return hr;
}

// A null pointer or a null Guid stands for the graph's format in use, which lets callers name just
// the other side.
HRESULT FilterGraph::ConvertTimeFormat(int64_t* target, const Guid* targetFormat, int64_t source,
                                       const Guid* sourceFormat) {
    if (!target)
        return E_POINTER;
    Guid to = targetFormat && !targetFormat->isNull() ? *targetFormat : impl_->timeFormat;
    Guid from = sourceFormat && !sourceFormat->isNull() ? *sourceFormat : impl_->timeFormat;
    // Equal formats need no renderer, so this also works on a graph that has none.
    if (to == from) {
        *target = source;
        return S_OK;
    }
    HRESULT result = E_NOTIMPL;
    for (const RefPtr<IMediaSeeking>& seeking : seekersOf(renderers())) {
        HRESULT hr = seeking->ConvertTimeFormat(target, &to, source, &from);
        if (succeeded(hr))
            return hr;
        if (result == E_NOTIMPL)
            result = hr;
    }
    return result;
}

HRESULT FilterGraph::SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop,
                                  uint32_t stopFlags) {
    // Flags without positioning bits move nothing, even if a pointer is given. When neither
    // position moves, the call succeeds without touching the graph's state.
    bool moveCurrent = current && (currentFlags & AM_SEEKING_PositioningBitsMask);
    bool moveStop = stop && (stopFlags & AM_SEEKING_PositioningBitsMask);
    if (!moveCurrent && !moveStop)
        return S_OK;
    std::vector<RefPtr<IBaseFilter>> counted = renderers();
    std::vector<RefPtr<IMediaSeeking>> seekers = seekersOf(counted);
    if (seekers.empty())
        return E_NOTIMPL;

    // The state is remembered before Pause changes it, because it decides later whether to restart
    // the completion count and whether to run again.
    FilterState state = impl_->state.load();
    int64_t target = 0;
    // The target is worked out before the seek, while the old position can still be read and
    // before a renderer can write through `current`. A relative move of 20 at position 50 gives
    // 70; if the position is unknown, the offset alone is used.
    if (moveCurrent) {
        target = *current;
        uint32_t mode = currentFlags & AM_SEEKING_PositioningBitsMask;
        int64_t now = 0;
        if (mode != AM_SEEKING_AbsolutePositioning && succeeded(GetCurrentPosition(&now)))
            target += now;
    }
    // If pausing fails, the call returns before any renderer has been asked to seek.
    if (state == FilterState::Running) {
        HRESULT hr = Pause();
        if (failed(hr))
            return hr;
    }
    // One renderer chain is enough: the filter upstream that seeks flushes and seeks all its
    // streams together.
    HRESULT hr = E_NOTIMPL;
    for (const RefPtr<IMediaSeeking>& seeking : seekers) {
        hr = seeking->SetPositions(current, currentFlags, stop, stopFlags);
        if (succeeded(hr))
            break;
    }
    // Clamped at 0: a relative move of -30 at position 20 gives -10, stored as 0.
    if (succeeded(hr) && moveCurrent)
        impl_->stoppedPosition = std::max<int64_t>(target, 0);
    // Renderers that had already reported EC_COMPLETE must report it again after the seek, so the
    // count restarts with all of them. A stopped graph is left out because its count begins at
    // Run, and moving just the stop position keeps the current count.
    if (succeeded(hr) && moveCurrent && state != FilterState::Stopped) {
        impl_->freshStreamTime = true;
        std::vector<IBaseFilter*> pending;
        for (const RefPtr<IBaseFilter>& r : counted)
            pending.push_back(r.get());
        impl_->events.startCompletion(pending);
        impl_->completionCounted = true;
    }
    // The graph resumes even when the seek was refused, so a failed seek does not leave it paused.
    // A Run failure is returned only if the seek itself succeeded.
    if (state == FilterState::Running) {
        HRESULT runHr = Run();
        if (failed(runHr) && succeeded(hr))
            hr = runHr;
    }
    return hr;
}

// Either pointer may be null to skip that value. If the current position fails, `*stop` is not
// written.
HRESULT FilterGraph::GetPositions(int64_t* current, int64_t* stop) {
    HRESULT hr = S_OK;
    if (current)
        hr = GetCurrentPosition(current);
    if (stop && succeeded(hr))
        hr = GetStopPosition(stop);
    return hr;
}

// The first renderer that answers speaks for the graph; the ranges are not merged.
HRESULT FilterGraph::GetAvailable(int64_t* earliest, int64_t* latest) {
    HRESULT result = E_NOTIMPL;
    for (const RefPtr<IMediaSeeking>& seeking : seekersOf(renderers())) {
        HRESULT hr = seeking->GetAvailable(earliest, latest);
        if (succeeded(hr))
            return hr;
        if (result == E_NOTIMPL)
            result = hr;
    }
    return result;
}

HRESULT FilterGraph::SetRate(double rate) {
    return rate == 1.0 ? S_OK : E_INVALIDARG;
}

HRESULT FilterGraph::GetRate(double* rate) {
    if (!rate)
        return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

// When no renderer answers, the preroll is 0 and the call still succeeds.
HRESULT FilterGraph::GetPreroll(int64_t* preroll) {
    if (!preroll)
        return E_POINTER;
    for (const RefPtr<IMediaSeeking>& seeking : seekersOf(renderers()))
        if (succeeded(seeking->GetPreroll(preroll)))
            return S_OK;
    *preroll = 0;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IMediaPosition: seconds, through the graph's IMediaSeeking (converted from the time format in
// use when it is not media time).

namespace {

// `hr` and `value` are the answer of a getter, called before this.
HRESULT secondsFrom(FilterGraph& graph, HRESULT hr, int64_t value, double* seconds) {
    // The getter's failure passes straight through, so callers need no check of their own, and
    // `*seconds` is written only on success.
    if (failed(hr))
        return hr;
    int64_t media = value;
    // The null source format means the format in use. In media time, which counts 100 ns units,
    // 15000000 becomes 1.5 seconds.
    hr = graph.ConvertTimeFormat(&media, &TIME_FORMAT_MEDIA_TIME, value, nullptr);
    if (failed(hr))
        return hr;
    *seconds = toSeconds(media);
    return S_OK;
}

// The reverse of secondsFrom: the null target format means the one in use, so 2.5 seconds becomes
// 25000000 when that is media time.
HRESULT valueFrom(FilterGraph& graph, double seconds, int64_t* value) {
    return graph.ConvertTimeFormat(value, nullptr, fromSeconds(seconds), &TIME_FORMAT_MEDIA_TIME);
}

}  // namespace

HRESULT FilterGraph::get_Duration(double* seconds) {
    if (!seconds)
        return E_POINTER;
    int64_t value = 0;
    HRESULT hr = GetDuration(&value);
    return secondsFrom(*this, hr, value, seconds);
}

// An absolute seek through SetPositions, so a running graph is paused and resumed around it. The
// stop position is left alone.
HRESULT FilterGraph::put_CurrentPosition(double seconds) {
    int64_t value = 0;
    HRESULT hr = valueFrom(*this, seconds, &value);
    if (failed(hr))
        return hr;
    return SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT FilterGraph::get_CurrentPosition(double* seconds) {
    if (!seconds)
        return E_POINTER;
    int64_t value = 0;
    HRESULT hr = GetCurrentPosition(&value);
    return secondsFrom(*this, hr, value, seconds);
}

HRESULT FilterGraph::get_StopTime(double* seconds) {
    if (!seconds)
        return E_POINTER;
    int64_t value = 0;
    HRESULT hr = GetStopPosition(&value);
    return secondsFrom(*this, hr, value, seconds);
}

// Moves only the stop position: stoppedPosition, stream time and the completion count stay as they
// are, though a running graph is still paused and resumed.
HRESULT FilterGraph::put_StopTime(double seconds) {
    int64_t value = 0;
    HRESULT hr = valueFrom(*this, seconds, &value);
    if (failed(hr))
        return hr;
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &value, AM_SEEKING_AbsolutePositioning);
}

HRESULT FilterGraph::get_PrerollTime(double* seconds) {
    if (!seconds)
        return E_POINTER;
    int64_t value = 0;
    HRESULT hr = GetPreroll(&value);
    return secondsFrom(*this, hr, value, seconds);
}

// The preroll can be read but not set.
HRESULT FilterGraph::put_PrerollTime(double) {
    return E_NOTIMPL;
}

HRESULT FilterGraph::put_Rate(double rate) {
    return SetRate(rate);
}

HRESULT FilterGraph::get_Rate(double* rate) {
    return GetRate(rate);
}

// The answer is an Automation boolean, -1 for true and 0 for false. A graph without seekable
// renderers answers 0 with S_OK, not a failure.
HRESULT FilterGraph::CanSeekForward(long* yes) {
    if (!yes)
        return E_POINTER;
    uint32_t caps = AM_SEEKING_CanSeekForwards;
    *yes = CheckCapabilities(&caps) == S_OK ? -1 : 0;
    return S_OK;
}

HRESULT FilterGraph::CanSeekBackward(long* yes) {
    if (!yes)
        return E_POINTER;
    uint32_t caps = AM_SEEKING_CanSeekBackwards;
    *yes = CheckCapabilities(&caps) == S_OK ? -1 : 0;
    return S_OK;
}

}  // namespace tessaly
