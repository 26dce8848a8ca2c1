// AsfProfile: the Windows Media profile text (the XML of the Windows Media Format SDK's profile
// format) read into the values the WM ASF Writer honours:
//
//   <profile version=".." ...>
//     <streamconfig majortype="{audio}" streamnumber=".." bitrate=".." bufferwindow="..">
//       <wmmediatype subtype="{00000161-...}" lsamplesize="..">
//         <waveformatex wFormatTag="353" nChannels=".." nSamplesPerSec=".."
//                       nAvgBytesPerSec=".." nBlockAlign=".." wBitsPerSample=".."/>
//     <streamconfig majortype="{video}" streamnumber=".." bitrate=".." bufferwindow="..">
//       <videomediaprops maxkeyframespacing=".." quality=".."/>
//       <wmmediatype subtype="{WMV3/WMV2/WMV1}">
//         <videoinfoheader dwbitrate=".." avgtimeperframe="..">
//           <bitmapinfoheader biwidth=".." biheight=".." bicompression=".."/>
//
// Element and attribute names are compared without regard to case; elements and attributes the
// writer does not use are allowed and ignored. A profile is refused when the text is not
// well-formed or a value the writer needs is missing or not a number (E_INVALIDARG), when it has
// no stream, a stream of another type or more than one audio or video stream
// (VFW_E_UNSUPPORTED_STREAM), or when a value is out of the range the encoders can honour
// (VFW_E_UNSUPPORTED_AUDIO, VFW_E_UNSUPPORTED_VIDEO):
//   video: bitrate 10 kbps to 100 Mbps, frame size even and 16 to 4096 pixels each way, frame
//          duration 0 (take the input's) or 0.1 ms to 10 s, quality 0 to 100, key-frame spacing
//          up to an hour, buffer window up to 100 s;
//   audio: WMA (tag 353), 1 or 2 channels, 8 to 48 kHz, 16 bits, 24 to 768 kbps, a block
//          alignment and byte rate given, buffer window up to 100 s.
//
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Hresult.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

struct AsfAudioProfile {
    uint32_t streamNumber = 0;
    uint32_t bitrate = 0;  // bits per second
    uint32_t bufferWindowMs = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t avgBytesPerSec = 0;
    uint32_t blockAlign = 0;
    uint32_t bitsPerSample = 0;
};

struct AsfVideoProfile {
    uint32_t streamNumber = 0;
    uint32_t bitrate = 0;  // bits per second
    uint32_t bufferWindowMs = 0;
    uint32_t quality = 0;                  // 0 (smooth motion) to 100 (crisp pictures)
    ReferenceTime maxKeyFrameSpacing = 0;  // 100-ns units
    ReferenceTime frameDuration = 0;       // 100-ns units; 0: the input's
    uint32_t width = 0;
    uint32_t height = 0;
};

struct AsfProfile {
    uint32_t version = 0;
    std::optional<AsfAudioProfile> audio;
    std::optional<AsfVideoProfile> video;
    // True when the audio stream comes first (a lower stream number).
    bool audioFirst() const {
        return audio && (!video || audio->streamNumber < video->streamNumber);
    }
};

// Reads and checks `text`; `profile` is written only on success.
HRESULT parseAsfProfile(std::string_view text, AsfProfile* profile);

}  // namespace tessaly
