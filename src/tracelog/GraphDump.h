// Graph dumps: element trees describing a filter graph, a media type and a media sample in the
// trace log, written by the engine before it runs a graph and by the filters inside their
// per-sample "Trace" records.
//
//   FilterGraph            address="0x%.8X" of the graph
//     Filter               name="..." (escaped) address="0x%.8X"
//       Pin                name direction ("input"/"output") address [connectedto]
//         MediaType        (only when connected: the connection's type)
//   MediaSampleAttributes  address buffer size datalength start stop mediastart mediastop
//                          syncpoint discontinuity preroll; a MediaType child when the sample
//                          carries one; the empty form address="0x00000000" for no sample
//   MediaType              majortype subtype fixedsizesamples temporalcompression
//     Format               formattype size
//       VideoInfo | VideoInfo2 (with BitmapInfo) | WaveFormatEx, when the format type is known
//       BinaryData         of the bytes after the decoded part, when there are any
//
// Identity values are the low 32 bits of the object's Unknown address, so two values are equal
// exactly when they name the same object ("connectedto" matches the other pin's "address").
// Sample times are signed decimals; a time pair the sample cannot report is "null" twice.
// "BinaryData" holds its bytes as "0x%.2X" sixteen to a line, separated by ", ", every line but
// the last ending with ",".
//
// Format blocks are never read past their end: a block shorter than the structure its type
// names is shown whole as "BinaryData"; a bitmap header size or wave extra size that claims more
// than the block holds is cut to what is there.
//
// Callers hold the log's lock and know that it is open (TraceLog.h). Every writer returns the
// first failing status of the log and stops there (leaving its open elements unended), else S_OK.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "mediakit/Filter.h"
#include "mediakit/MediaSample.h"
#include "mediakit/MediaType.h"
#include "tracelog/TraceLog.h"

namespace tessaly {

// "0x%.8X" of the low 32 bits of `object`'s identity; "0x00000000" for null.
std::string identityText(const Unknown* object);

HRESULT DumpFilterGraph(TraceLog& log, IFilterGraph* graph);
HRESULT DumpMediaSample(TraceLog& log, MediaSample* sample);
HRESULT DumpMediaType(TraceLog& log, const MediaType& type);
// A "BinaryData" element of `bytes`.
HRESULT dumpBinaryData(TraceLog& log, std::span<const uint8_t> bytes);

}  // namespace tessaly
