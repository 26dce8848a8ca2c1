// PatchMatroskaAudioCodecId: relabels an MP3 track that a Matroska multiplexer stored as
// "A_MS/ACM" (audio described by a wave-format record) with Matroska's own MP3 codec id,
// "A_MPEG/L3", in place.
//
// Only the first 65,536 bytes are examined, where multiplexers put the track headers. The track
// looked for is a CodecID string of nine bytes, "A_MS/ACM" and its terminating zero, followed at
// once by a CodecPrivate element of 30 bytes whose wave format tag is 0x0055 (MPEG Layer-3).
// The first such track, if any, gets the nine bytes "A_MPEG/L3" over its CodecID string; the
// CodecPrivate element and everything else stay as they are, so the file keeps its length and
// layout. Only those nine bytes are written.
//
// Threads: any thread, one call per file at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Hresult.h"

namespace tessaly {

struct MatroskaPatchReport {
    bool patched = false;   // a track was relabelled
    uint64_t offset = 0;    // where its CodecID string starts, when patched
    HRESULT status = S_OK;  // S_OK, or why false was returned
};

// Returns true when the file was opened and read (and, when a track was found, written) without
// an error, whether or not a track was found; false when it cannot be opened (missing, or held
// by another open) or a read or write fails. `report`, when given, says what happened.
bool PatchMatroskaAudioCodecId(const std::string& path, MatroskaPatchReport* report = nullptr);

}  // namespace tessaly
