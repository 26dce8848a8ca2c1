// The WMV writer's profile: the XML text (Windows Media profile format, version 9.0) describing
// the streams the ASF writer encodes: a WMA stream (stereo, 44100 Hz) when there is audio, and a
// WMV3 video stream with the planned bitrate, frame size and frame duration. Both streams have a
// 5000 ms buffer window; the video has quality 85 and a key frame at least every 10 s.
//
// Pure text building, safe on any thread. Applying the text to the writer is the engine's job.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly {

// The profile text, byte for byte: line feeds as line ends, the trailing blanks of its lines
// kept. `audioBitrate` 0 leaves the audio stream out and numbers the video stream 1; otherwise
// the audio stream takes the WMA ladder value of `audioBitrate` (ChooseWmaBitrate) with its
// block alignment and is stream 1, the video stream 2. `frameDuration` is in 100-ns units.
std::string buildWmvProfileText(uint32_t audioBitrate, uint64_t frameDuration,
                                uint32_t videoBitrate, uint32_t width, uint32_t height);

}  // namespace tessaly
