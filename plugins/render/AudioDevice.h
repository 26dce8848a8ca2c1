// AudioDevice: the sound output behind the audio renderer, a Qt Multimedia QAudioSink on a
// thread of its own (with its own event loop), so the renderer never needs the GUI thread.
//
// The renderer writes sound into an AudioRing as it falls due; every 10 ms the device thread moves
// what the sink has room for from the ring into the sink (push mode) and reports, while the sink
// plays, the stream time of the sound now heard: what the ring gave minus what still waits in the
// sink, through the ring's time marks.
//
// Threads: open() and destruction on the graph thread (Qt Multimedia's device list is first used
// there); suspend, resume, discard and setVolume from any thread (queued to the device thread,
// never waited for). The `heard` callback runs on the device thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/ReferenceTime.h"
#include "render/AudioRing.h"
#include "render/PcmLayout.h"

namespace tessaly {

class AudioDevice {
  public:
    // The default output opened for `layout`, reading from `ring` at `volume` (linear, 0..1).
    // Null when there is no QCoreApplication, the environment asks for no sound
    // (TESSALY_AUDIO_OUTPUT=none: tests, headless runs), there is no output device, the device
    // cannot play the layout, the sink fails to start, or the module was built without Qt
    // Multimedia: the renderer is then a silent sink.
    static std::unique_ptr<AudioDevice> open(const PcmLayout& layout,
                                             std::shared_ptr<AudioRing> ring,
                                             std::function<void(ReferenceTime)> heard,
                                             double volume);
    // Stops the sink and ends the thread.
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    const PcmLayout& layout() const { return layout_; }
    // Pause and resume playing (what is in the sink and the ring is kept).
    void suspend();
    void resume();
    // Drops the sound waiting in the sink (after the ring was cleared by a flush or stop).
    void discard();
    void setVolume(double linear);

  private:
    struct Impl;
    AudioDevice(const PcmLayout& layout, std::unique_ptr<Impl> impl);

    PcmLayout layout_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaly
