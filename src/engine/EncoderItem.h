// EncoderItem: the current selection of the "Video Encoder" or "Audio Encoder" combo as the
// conversion plan sees it. A plain value; copying it takes another reference on the filter.
#pragma once

#include <string>

#include "mediakit/Filter.h"

namespace tessaly {

enum class EncoderItemKind {
    None,          // nothing selected: video counts as Uncompressed, audio as Passthrough
    Encoder,       // an installed encoder (the audio combo's "Uncompressed" is the PCM encoder)
    Uncompressed,  // the video combo's "Uncompressed" item
    Passthrough,   // "Passthrough" in either combo
};

struct EncoderItem {
    EncoderItemKind kind = EncoderItemKind::None;
    // The combo's text; a user's encoder joins the graph under this name.
    std::string text;
    // Encoder items: the device moniker display name the filter was created from.
    std::string monikerDisplayName;
    // Encoder items: the encoder filter the engine created when the item was selected and holds
    // for the whole batch; null when it could not be created.
    RefPtr<IBaseFilter> filter;
};

}  // namespace tessaly
