/*
 * Both writers hold the log's scope lock from the open check to the flush, so records from
 * different threads do not interleave.
 */
#include "filters/FilterTrace.h"

#include <cstdarg>
#include <string>

#include "tracelog/GraphDump.h"

namespace tessaly {

void traceSampleRecord(uint32_t levelBit, const char* context, MediaSample* sample) {
    TraceLog& log = TraceLog::instance();
    TraceLog::Scope lock(log);
    if (!log.IsOpen() || (log.LevelMask() & levelBit) == 0)
        return;
    if (succeeded(log.BeginElement("Trace", "context=\"%s\"", context))) {
        if (succeeded(DumpMediaSample(log, sample)))
            log.EndElement("Trace");
    }
    log.Flush();
}

void traceRecord(const char* attributeFormat, ...) {
    TraceLog& log = TraceLog::instance();
    TraceLog::Scope lock(log);
    if (!log.IsOpen())
        return;
    va_list args;
    va_start(args, attributeFormat);
    va_list copy;
    va_copy(copy, args);
    // Measuring uses up the copy and leaves args intact for the second pass. A negative result, a
    // formatting error, yields an element without attributes.
    int n = std::vsnprintf(nullptr, 0, attributeFormat, copy);
    va_end(copy);
    std::string attributes(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(attributes.data(), attributes.size() + 1, attributeFormat, args);
    va_end(args);
    // Going through %s keeps percent signs in the formatted text from being read as conversions.
    log.WriteElement("Trace", "%s", attributes.c_str());
    log.Flush();
}

}  // namespace tessaly
