// The general-purpose compressors of the avcodec module, listed for the program's AVI and MKV
// encoder choices:
//
//   video compressors (CLSID_VideoCompressorCategory, "@device:cm:" short names)
//     "MJPEG Compressor"  mjpg  Motion JPEG, quality 3, four-character code MJPG
//     "HuffYUV"           hfyu  lossless, RGB24 mode (bit count 24), HFYU
//     "FFV1"              ffv1  lossless, version 3 with slices, RGB, FFV1
//     "MPEG-4 Part 2"     fmp4  MPEG-4 ASP; the IAMStreamConfig bitrate when given, else quality
//                               3; key frame at least every 300 frames; FMP4
//   audio compressors (CLSID_AudioCompressorCategory)
//     "PCM"   pcm   16-bit PCM passed on unchanged (WAVEFORMATEXTENSIBLE above two channels)
//     "AC-3"  ac3   tag 0x2000, 192 kbit/s for one or two channels, 448 kbit/s above; 6 max
//     "AAC"   aac   tag 0x00FF, 64 kbit/s a channel, AudioSpecificConfig as extra bytes
//     "FLAC"  flac  tag 0xF1AC, STREAMINFO as extra bytes
//
// Each takes RGB24 pictures (video) or 16-bit PCM (audio) and outputs a type the AVI and Matroska
// multiplexers take (see VideoEncoderFilter.h, AudioEncoderFilter.h).
#pragma once

#include <string>
#include <vector>

#include "mediakit/FilterRegistry.h"

namespace tessaly {

// Registry entries of the compressors above, implemented by the module at `modulePath`.
std::vector<FilterEntry> videoCompressorEntries(const std::string& modulePath);
std::vector<FilterEntry> audioCompressorEntries(const std::string& modulePath);

// Creates a compressor by the short name above (tests); null for an unknown name.
RefPtr<IBaseFilter> createCompressor(const std::string& shortName);

}  // namespace tessaly
