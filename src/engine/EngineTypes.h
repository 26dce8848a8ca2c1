// The conversion engine's shared values: its batch state, the modes of StartConvert, the
// measurements an analysis pass hands to the conversion, and the kinds of status refresh.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Rect.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

enum class EngineState : uint32_t {
    Idle = 0,        // no batch
    Stopped = 1,     // a graph was dismantled while a batch exists
    Analysing = 2,   // the analysis graph runs
    Converting = 3,  // the conversion graph runs
    Completed = 4,   // a conversion graph reported completion and is being stopped
};

enum class StartMode : uint32_t {
    Convert = 0,          // the conversion graph without an analysis pass
    Analyse = 1,          // the analysis graph (every task of a batch starts this way)
    ConvertAnalysed = 2,  // the conversion graph with the results of the pass that just ended
};

// What the analysis pass measured (all zero / absent outside ConvertAnalysed).
struct AnalysisResult {
    std::optional<Rect> pictureRect;
    int32_t inputAspect = 0;  // 0 undecided, 1 "1:1 Pixel", 2 "4:3 Picture", 3 "16:9 Picture"
    int32_t interlacing = 0;  // 0 (the stream's flag decides) or 2 (interlaced)
    ReferenceTime frameDuration = 0;  // measured average, 0 when it matches the stream's
};

enum class StatusKind : uint32_t {
    Start = 0,  // a graph was just started
    Tick = 1,   // the one-second timer and intermediate refreshes
    Final = 2,  // a conversion completed successfully
};

}  // namespace tessaly
