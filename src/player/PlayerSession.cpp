/*
 * Builds a playback graph for one path, keeps the interfaces it offers, and turns the player's
 * commands into calls on them. Open sets graph_ only once the control, event and position
 * interfaces have all been found, so a set graph_ means those three are set too, and TearDown
 * relies on this. The renderer interfaces may be null and are tested where they are used. SeekTo
 * and StepFrames share the wait for a paused graph, because the next step counts from the picture
 * that is then on show.
 */
#include "player/PlayerSession.h"

#include <algorithm>

#include "mediakit/EventCodes.h"
#include "mediakit/FilterRegistry.h"

namespace tessaly {

namespace {

// The splitter whose unconnected outputs make a render count as failed.
constexpr char kArSplitterName[] = "Haali Media Splitter (AR)";

// A pin counts as connected only when the call succeeds and also yields a peer. A filter without
// output pins gives false, just like one whose outputs are all open.
bool anyOutputConnected(IBaseFilter* filter) {
    for (const RefPtr<IPin>& pin : filter->EnumPins()) {
        if (pin->QueryDirection() != PinDirection::Output)
            continue;
        RefPtr<IPin> peer;
        if (succeeded(pin->ConnectedTo(&peer)) && peer)
            return true;
    }
    return false;
}

}  // namespace

bool endsPlayback(long eventCode) {
    return eventCode == EC_COMPLETE || eventCode == EC_USERABORT || eventCode == EC_ERRORABORT;
}

PlayerSession::PlayerSession(FilterRegistry* registry) : registry_(registry) {}

PlayerSession::~PlayerSession() {
    TearDown();
}

// On success *graph holds the rendered graph; on failure it is null. A success code other than
// S_OK is passed on unchanged, and Open uses it to decide whether to try again.
HRESULT PlayerSession::Attempt(const std::string& path, FilterPreference preference,
                               RefPtr<FilterGraph>* graph) {
    *graph = FilterGraph::create(registry_ ? registry_ : &FilterRegistry::instance());
    HRESULT hr = host_.AttachToGraph(static_cast<IGraphBuilder*>(graph->get()));
    if (succeeded(hr)) {
        // The preference applies to this one render. It goes back to Any whether or not RenderFile
        // succeeded.
        host_.setPreference(preference);
        hr = (*graph)->RenderFile(path);
        host_.setPreference(FilterPreference::Any);
    }
    if (succeeded(hr)) {
        // When the lookup does not find the splitter, the render's own code stands.
        RefPtr<IBaseFilter> splitter;
        if (succeeded((*graph)->FindFilterByName(kArSplitterName, &splitter)) && splitter &&
            !anyOutputConnected(splitter.get()))
            hr = E_FAIL;
    }
    if (failed(hr))
        graph->reset();  // every attempt starts on a new graph
    return hr;
}

HRESULT PlayerSession::Open(const std::string& path) {
    TearDown();
    RefPtr<FilterGraph> graph;
    FilterPreference used = FilterPreference::PlaybackSplittersAndDecoders;
    HRESULT hr = Attempt(path, used, &graph);
    // The comparison is with S_OK, not succeeded(), so a partial success also leads to the next
    // preference. Each attempt overwrites graph, so the earlier graph is given up at that point.
    if (hr != S_OK) {
        used = FilterPreference::PlaybackDecoders;
        hr = Attempt(path, used, &graph);
    }
    if (hr != S_OK) {
        used = FilterPreference::Any;
        hr = Attempt(path, used, &graph);
    }
    // Only the last attempt can arrive here with a success code other than S_OK, and that code is
    // accepted.
    if (failed(hr))
        return hr;

    control_ = query<IMediaControl>(graph);
    events_ = query<IMediaEventEx>(graph);
    position_ = query<IMediaPosition>(graph);
    // graph_ is still null here and TearDown returns early on that, so it would not clear these
    // members. Left set, they would let Run or SeekTo act on a graph that isOpen() denies.
    if (!control_ || !events_ || !position_) {
        control_.reset();
        events_.reset();
        position_.reset();
        return E_NOINTERFACE;
    }
    graph_ = graph;
    openedWith_ = used;
    videoWindow_ = findRendererInterface<IVideoWindow>(graph_.get());
    basicVideo_ = findRendererInterface<IBasicVideo>(graph_.get());
    basicAudio_ = findRendererInterface<IBasicAudio>(graph_.get());
    // The renderer is reached through the object that gave basicVideo_, so both belong to the same
    // filter.
    if (basicVideo_)
        videoRenderer_ = query<IBaseFilter>(static_cast<Unknown*>(basicVideo_.get()));
    return hr;
}

// The order matters: the graph stops before its interfaces go, and each interface is released only
// after its last call.
void PlayerSession::TearDown() {
    if (!graph_)
        return;
    control_->Stop();
    control_.reset();
    position_.reset();
    basicAudio_.reset();
    basicVideo_.reset();
    videoRenderer_.reset();
    if (videoWindow_) {
        videoWindow_->put_FullScreenMode(FullScreenMode::Off);
        // The window is hidden before it loses its owner; still visible, it would stand on the
        // desktop as a window of its own.
        videoWindow_->put_Visible(WindowVisibility::Hidden);
        videoWindow_->put_MessageDrain(nullptr);
        videoWindow_->put_Owner(nullptr);
        videoWindow_.reset();
    }
    // Clearing the callback needs events_, so it comes before the pointer is released.
    events_->SetNotifyCallback({});
    events_.reset();
    graph_.reset();
}

FilterState PlayerSession::state() const {
    FilterState s = FilterState::Stopped;
    // A timeout of 0 asks without waiting. The result code is ignored and the reported state is
    // used as it is.
    if (control_)
        control_->GetState(0, &s);
    return s;
}

HRESULT PlayerSession::Run() {
    return control_ ? control_->Run() : E_UNEXPECTED;
}

HRESULT PlayerSession::Pause() {
    return control_ ? control_->Pause() : E_UNEXPECTED;
}

HRESULT PlayerSession::Stop() {
    return control_ ? control_->Stop() : E_UNEXPECTED;
}

std::optional<double> PlayerSession::duration() const {
    double seconds = 0;
    if (!position_ || failed(position_->get_Duration(&seconds)))
        return std::nullopt;
    return seconds;
}

std::optional<double> PlayerSession::position() const {
    double seconds = 0;
    if (!position_ || failed(position_->get_CurrentPosition(&seconds)))
        return std::nullopt;
    return seconds;
}

// Prefers the start time of the picture itself, converted from reference time to seconds, because
// the graph's position may lie anywhere within that picture's duration.
std::optional<double> PlayerSession::picturePosition() const {
    ReferenceTime start = 0, stop = 0;
    if (RefPtr<ICurrentPicture> picture = query<ICurrentPicture>(videoRenderer_);
        picture && succeeded(picture->GetCurrentPictureTime(&start, &stop)))
        return toSeconds(start);
    return position();
}

// GetState is used for its wait: it returns when the state change is complete or after 3000 ms.
// Its results are dropped, so a timeout is no error and the caller simply goes on.
void PlayerSession::waitForCue() const {
    FilterState s;
    if (control_)
        control_->GetState(kCueWaitMs, &s);
}

// Negative times become 0; there is no upper limit here, and StepFrames applies its own. For a
// stopped graph the result is that of StopWhenReady.
HRESULT PlayerSession::SeekTo(double seconds) {
    if (!position_)
        return E_UNEXPECTED;
    HRESULT hr = position_->put_CurrentPosition(std::max(0.0, seconds));
    if (failed(hr))
        return hr;
    switch (state()) {
        case FilterState::Stopped:
            return control_->StopWhenReady();
        case FilterState::Paused:
            waitForCue();
            break;
        case FilterState::Running:
            break;
    }
    return hr;
}

HRESULT PlayerSession::StepFrames(int frames) {
    if (!position_)
        return E_UNEXPECTED;
    double frame = 0;
    // Written as !(frame > 0) so that a NaN is refused along with zero and negative times.
    if (!basicVideo_ || failed(basicVideo_->get_AvgTimePerFrame(&frame)) || !(frame > 0))
        return E_FAIL;
    if (state() == FilterState::Paused)
        waitForCue();  // a step taken before the last one has its picture would count from it
    std::optional<double> from = picturePosition();
    if (!from)
        return E_FAIL;
    // At 25 pictures a second frame is 0.04. From a picture at 2.00, +1 gives 2.06, the middle of
    // 2.04 to 2.08, and -1 gives 1.98, the middle of 1.96 to 2.00. From the first picture at 0, -1
    // gives -0.02, which is raised to 0 below.
    double target = *from + frames * frame + frame / 2;
    if (std::optional<double> end = duration())
        target = std::min(target, *end);
    return SeekTo(std::max(0.0, target));
}

HRESULT PlayerSession::SetVolume(long volume) {
    if (!basicAudio_)
        return S_FALSE;
    return basicAudio_->put_Volume(std::clamp(volume, kVolumeSilent, kVolumeFull));
}

// Does nothing while no graph is open. TearDown clears the callback, so it has to be set again
// after each successful Open.
void PlayerSession::SetNotify(std::function<void()> notify) {
    if (events_)
        events_->SetNotifyCallback(std::move(notify));
}

bool PlayerSession::DrainEvents(long* code, intptr_t* param) {
    if (!events_)
        return false;
    long c = 0;
    intptr_t p1 = 0, p2 = 0;
    while (events_->GetEvent(&c, &p1, &p2, 0) == S_OK) {
        // The parameters are freed before the event is judged, so what param receives is to be
        // read as a plain number.
        events_->FreeEventParams(c, p1, p2);
        if (endsPlayback(c)) {
            if (code)
                *code = c;
            if (param)
                *param = p1;
            return true;
        }
    }
    return false;
}

std::optional<PlayerSession::Aspect> PlayerSession::pictureAspect() const {
    if (!basicVideo_)
        return std::nullopt;
    long x = 0, y = 0;
    // A ratio with a zero or negative side is treated like a failed call, and the native size is
    // tried next.
    if (succeeded(basicVideo_->GetPreferredAspectRatio(&x, &y)) && x > 0 && y > 0)
        return Aspect{x, y};
    if (succeeded(basicVideo_->GetVideoSize(&x, &y)) && x > 0 && y > 0)
        return Aspect{x, y};
    return std::nullopt;
}

}  // namespace tessaly
