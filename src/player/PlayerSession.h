// PlayerSession: the playback graph of one file and the interfaces the player drives it through.
//
// Opening tries three filter preferences in turn, each on a new graph with the session's own
// GraphBuilderHost attached: PlaybackSplittersAndDecoders, then PlaybackDecoders when that did not
// return exactly S_OK, then Any when that did not either. A render that left a "Haali Media
// Splitter (AR)" in the graph with none of its outputs connected counts as failed (E_FAIL). The
// graph's own control, event and position interfaces are required; the renderers' interfaces
// (video window, picture facts, volume) are taken when the file has such a renderer and are
// simply absent otherwise, so a file without sound or without pictures still plays.
//
// Positions are in seconds through the position interface. Frame steps move from the picture on
// show by whole frames of the stream's average frame time and aim at the middle of the frame
// wanted, so that time stamps rounded by the container (milliseconds in Matroska) never land the
// step on the edge between two pictures.
//
// Threads: the GUI thread only (the video window lives there). The notify callback runs on a
// streaming thread and must only post.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/GraphBuilderHost.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/RendererInterfaces.h"

namespace tessaly {

class FilterRegistry;

// The graph events that end playback: the player stops and returns to the start.
bool endsPlayback(long eventCode);

class PlayerSession {
  public:
    // How long a step or a seek of a paused graph waits for the picture at the new position.
    static constexpr uint32_t kCueWaitMs = 3000;

    // Graphs draw on `registry`, the process-wide one (with every plugin module) when null.
    explicit PlayerSession(FilterRegistry* registry = nullptr);
    // Tears down.
    ~PlayerSession();
    PlayerSession(const PlayerSession&) = delete;
    PlayerSession& operator=(const PlayerSession&) = delete;

    // Builds the playback graph of `path` (see above). On success (S_OK or a success code of the
    // render) the graph is stopped and ready; on failure nothing is kept and the code of the last
    // attempt is returned (E_NOINTERFACE when the graph lacks a required interface).
    HRESULT Open(const std::string& path);
    bool isOpen() const { return graph_ != nullptr; }
    // The preference that opened the graph.
    FilterPreference openedWith() const { return openedWith_; }

    // Stops the graph, hides the video window and detaches it from its owner, ends event
    // notification and releases everything. Safe to call when nothing is open.
    void TearDown();

    // The graph's state; Stopped when nothing is open.
    FilterState state() const;
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();

    // Duration and current position in seconds; nothing when not open or unreadable.
    std::optional<double> duration() const;
    std::optional<double> position() const;
    // Sets the current position. A stopped graph is then cued (StopWhenReady) so that the picture
    // at the new position is shown; a paused one is given up to kCueWaitMs to show it.
    HRESULT SeekTo(double seconds);
    // Moves `frames` pictures (-1 or +1) from the picture on show, clamped into 0..duration.
    // E_FAIL when the stream's frame time is unknown (no picture).
    HRESULT StepFrames(int frames);

    // Volume in hundredths of a decibel (-10000..0). S_FALSE when the file has no sound.
    HRESULT SetVolume(long volume);
    // Called on a streaming thread whenever an event is queued; empty stops notification.
    void SetNotify(std::function<void()> notify);
    // Takes every queued event (without waiting). True when one of them ends playback; its code
    // and first parameter are then returned in `code` and `param` (the remaining events are
    // left queued, to be taken after the stop).
    bool DrainEvents(long* code = nullptr, intptr_t* param = nullptr);

    // The renderers' interfaces; null when absent.
    IVideoWindow* videoWindow() const { return videoWindow_.get(); }
    IBasicVideo* basicVideo() const { return basicVideo_.get(); }
    IBasicAudio* basicAudio() const { return basicAudio_.get(); }
    // The picture's aspect ratio to lay out (the preferred ratio, else the native size); nothing
    // without a picture.
    struct Aspect {
        long x = 0;
        long y = 0;
    };
    std::optional<Aspect> pictureAspect() const;
    // The graph and the video renderer (tests and measurements).
    FilterGraph* graph() const { return graph_.get(); }
    IBaseFilter* videoRenderer() const { return videoRenderer_.get(); }

  private:
    HRESULT Attempt(const std::string& path, FilterPreference preference,
                    RefPtr<FilterGraph>* graph);
    // The start of the picture on show (ICurrentPicture of the video renderer), else the
    // graph's position.
    std::optional<double> picturePosition() const;
    void waitForCue() const;

    FilterRegistry* registry_;
    GraphBuilderHost host_;
    FilterPreference openedWith_ = FilterPreference::Any;
    RefPtr<FilterGraph> graph_;
    RefPtr<IMediaControl> control_;
    RefPtr<IMediaEventEx> events_;
    RefPtr<IMediaPosition> position_;
    RefPtr<IVideoWindow> videoWindow_;
    RefPtr<IBasicVideo> basicVideo_;
    RefPtr<IBasicAudio> basicAudio_;
    RefPtr<IBaseFilter> videoRenderer_;
};

}  // namespace tessaly
