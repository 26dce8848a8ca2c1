// The trace records the own filters write into the process-wide TraceLog: per-sample records
// (switched on by a level mask bit) and one-off records. Each takes the log's lock alone, writes
// one whole record when the log is open, flushes and releases the lock before returning, so the
// caller may take its own locks afterwards. Writing failures are ignored, as for every log
// writer. Any thread.
#pragma once

#include <cstdint>

#include "mediakit/MediaSample.h"
#include "tracelog/TraceLog.h"

namespace tessaly {

// When the log is open and `levelBit` is in its level mask:
//   <Trace context="`context`"> <MediaSampleAttributes .../> </Trace>
void traceSampleRecord(uint32_t levelBit, const char* context, MediaSample* sample);

// When the log is open: <Trace attributes /> with the attributes formatted from
// `attributeFormat` (which starts with the context attribute).
void traceRecord(const char* attributeFormat, ...) TESSALY_PRINTF(1, 2);

}  // namespace tessaly
