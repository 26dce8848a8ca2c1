// The decoders' settings in the per-user store (UserRegistry::instance()), as the program writes
// them at start-up:
//
//   key "Software\\GNU\\ffdshow"          per-format codes of the video decoder
//   key "Software\\GNU\\ffdshow_audio"    per-format codes of the audio decoder
//       value names: DecoderFormats.h. A DWORD 0 disables the format: the decoder then refuses
//       the input type, so intelligent connection moves on to another filter. Any other DWORD,
//       a missing value or key, or a value of another type leaves the format enabled; the codes
//       other than 0 all mean "decode with libavcodec" here, since there is one decoder.
//   key "Software\\GNU\\ffdshow_audio\\default", DWORD "mixerOut": the audio decoder's output
//       channels: 0 mono (every stream mixed to one channel), 1 stereo (mixed down to two
//       channels; mono is sent to both), any other value, another type or a missing value keeps
//       the stream's own channel layout.
//
// The store is read whenever a decoder checks an input type, so changes apply to the next
// connection. Any thread (the store serialises access).
#pragma once

#include "avcodec/DecoderFormats.h"

namespace tessaly {

inline constexpr const char* kVideoDecoderKey = "Software\\GNU\\ffdshow";
inline constexpr const char* kAudioDecoderKey = "Software\\GNU\\ffdshow_audio";
inline constexpr const char* kAudioMixerKey = "Software\\GNU\\ffdshow_audio\\default";
inline constexpr const char* kMixerOutValue = "mixerOut";

// False only when the store holds the DWORD 0 under the format's value name.
bool decoderFormatEnabled(DecoderKind kind, const char* valueName);

enum class MixerOutput { KeepLayout, Mono, Stereo };
MixerOutput audioMixerOutput();

// Creates the three settings keys when they do not exist yet (values are left to the program).
void ensureDecoderSettingsKeys();

}  // namespace tessaly
