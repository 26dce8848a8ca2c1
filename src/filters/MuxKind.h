// MuxKind and PostProcessorKind: which multiplexer an output goes through, and which stream of it
// a post processor carries. The engine chooses the mux kind from the output format; a post
// processor is created with the 32-bit kind value (mux kind in the high 16 bits, stream kind in
// the low 16 bits), stores it whole and tests it when it checks media types.
#pragma once

#include <cstdint>

namespace tessaly {

enum class MuxKind : uint32_t {
    Avi = 0x00000,       // AVI multiplexer (AVI, DIVX-AVI, XVID-AVI)
    Matroska = 0x10000,  // Matroska multiplexer (MKV, X264-MKV)
    Wmv = 0x20000,       // ASF writer, which also encodes both streams (WMV)
};

enum class StreamKind : uint32_t {
    Video = 0,
    Audio = 1,
    Generic = 2,  // any further stream, such as subtitles or text
};

// The full value handed to CreatePostProcessor, e.g. 0x10002 for a generic stream into Matroska.
using PostProcessorKind = uint32_t;

constexpr PostProcessorKind makePostProcessorKind(MuxKind mux, StreamKind stream) {
    return uint32_t(mux) | uint32_t(stream);
}
constexpr MuxKind muxKindOf(PostProcessorKind kind) {
    return MuxKind(kind & 0xFFFF0000u);
}
constexpr StreamKind streamKindOf(PostProcessorKind kind) {
    return StreamKind(kind & 0xFFFFu);
}

}  // namespace tessaly
