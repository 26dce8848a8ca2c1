// VideoCodecNames: the name a user knows a video format by, from the media subtype the probing
// recorded for it, for messages that say which video a conversion could not handle.
//
// Pure functions; any thread.
#pragma once

#include <string>

#include "platform/Guid.h"

namespace tessaly {

// "H.264", "MPEG-2", "VP6 (VP6F)", ...: a known format's name with its four-character code in
// brackets when the code says more; the code alone for other four-character-code subtypes; the
// codec's own short name for the subtypes our splitters give codecs without a code
// ({IIIIIIII-5453-594C-...}, the name in the last eight bytes); else the subtype in registry form.
std::string describeVideoSubtype(const Guid& subtype);

// True for the uncompressed picture types a decoder delivers (RGB24, RGB32, YV12).
bool isDecodedPictureSubtype(const Guid& subtype);

}  // namespace tessaly
