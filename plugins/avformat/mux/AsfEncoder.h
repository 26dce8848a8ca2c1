// AsfEncoder: the encoding and writing half of the WM ASF Writer, on FFmpeg: the video stream is
// encoded with WMV2 ("Windows Media Video 8") and the audio stream with WMA version 2 (wave tag
// 0x0161), then written by libavformat's ASF muxer through an I/O context of our own, so that a
// write error keeps its operating-system meaning (a full disk: 0x80070070).
//
// What the profile fixes and how it is honoured:
// - video bitrate: the encoder's bitrate, also its maximum rate; buffer window: the rate
//   control buffer (bitrate x window); quality 0..100: how much the quantiser may vary between
//   frames (0 keeps the bitrate of every frame even, for smooth motion; 100 keeps the quality
//   even, for crisp pictures); maximum key-frame spacing: the GOP length in frames (spacing /
//   frame duration); frame size: the picture size (inputs of another size are refused); frame
//   duration: the time base (0 in the profile: the input's AvgTimePerFrame).
// - audio bitrate and channels/sample rate: the encoder's; buffer window: the muxer's preroll is
//   FFmpeg's own. The block alignment is the one FFmpeg's WMA encoder derives from the bitrate
//   (bitrate x 2048 samples / (rate x 8)), not the profile's: FFmpeg cannot pack WMA 9 blocks.
// - audio input: 16-bit PCM of any rate (8 to 192 kHz) and 1 to 8 channels; it is converted to
//   the profile's rate and channels with libswresample.
// - video input: bottom-up (or top-down, negative height) 24-bit RGB of the profile's size,
//   converted to 4:2:0 with libswscale.
//
// Threads: the calls one at a time (the multiplexer's write lock). A video picture is converted
// on the caller's thread and encoded on a thread of its own (PictureEncodeThread.h), which writes
// its packets under a lock of this object; endVideo() and finish() wait for it, so a failure of
// the encoding is returned by the next writeVideo(), endVideo() or finish(). Per-sample work
// reuses its buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "avformat/mux/AsfProfile.h"
#include "mediakit/MediaType.h"
#include "platform/Hresult.h"

namespace tessaly {

class MediaSample;

class AsfEncoder {
  public:
    AsfEncoder();
    ~AsfEncoder();
    AsfEncoder(const AsfEncoder&) = delete;
    AsfEncoder& operator=(const AsfEncoder&) = delete;

    // Opens the encoders for the connected inputs (`videoType` / `audioType`, absent when that
    // input is not connected), creates the file and writes the ASF header. Fails with the
    // encoder's, the open's or the write's code.
    HRESULT open(const std::string& path, const AsfProfile& profile,
                 const std::optional<MediaType>& videoType,
                 const std::optional<MediaType>& audioType);
    HRESULT writeVideo(MediaSample* sample);
    HRESULT writeAudio(MediaSample* sample);
    // Drains an encoder at the end of its stream.
    HRESULT endVideo();
    HRESULT endAudio();
    // Drains what is left, writes the trailer (the header is completed) and closes the file.
    HRESULT finish();
    // Closes without writing more.
    void abandon();

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace tessaly
