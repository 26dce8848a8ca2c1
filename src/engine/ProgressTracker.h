// ProgressTracker: the batch's progress values and the status refresh of the task being
// converted: elapsed and remaining times, progress position and percentage, output size and
// bitrate, the VideoProcessor's decisions (aspect, interlace removal, cropping, output size) and
// the overall progress of the batch.
//
// Remaining times assume that the rest goes as fast as the part done so far (stream seconds per
// wall-clock second). Times in whole seconds come from the calendar clock and are moved forward
// by each pause, so pauses never count as elapsed time.
//
// Runs on the engine's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/EngineTypes.h"
#include "engine/GraphSlots.h"

namespace tessaly {

class ConversionTask;
class TraceLog;

// The clocks the engine reads: calendar time in whole seconds and a millisecond tick count.
class EngineClock {
  public:
    virtual ~EngineClock() = default;
    virtual int64_t now() = 0;
    virtual uint32_t ticks() = 0;
    // The real clocks.
    static EngineClock& system();
};

struct ProgressContext {
    EngineState state = EngineState::Idle;
    bool paused = false;             // the pause gate is reset
    ConversionTask* task = nullptr;  // the current row's task, or null
    const GraphSlots* graphSlots = nullptr;
    const std::string* outputPath = nullptr;  // the current task's output path
    // Bytes the streams have handed to the multiplexer so far. Multiplexers interleave and
    // buffer for seconds before the file grows, so while a graph runs the readout takes the
    // larger of this and the file's size.
    uint64_t bytesToMultiplexer = 0;
    TraceLog* log = nullptr;
};

class ProgressTracker {
  public:
    explicit ProgressTracker(EngineClock& clock) : clock_(clock) {}

    // A batch of `totalDuration` seconds (all its rows) starts now: nothing done yet, the overall
    // texts cleared.
    void startBatch(double totalDuration);
    // A row of `duration` seconds is finished, failed or skipped.
    void rowDone(double duration);
    // The batch has ended: the overall bar is full and the durations are forgotten.
    void endBatch();
    // The current file's conversion starts now (its elapsed time counts from here).
    void startFile();
    // A graph for the current file runs: its position starts over and its length is `seconds`
    // (nothing when unknown, so no percentage or remaining time can be given).
    void startGraph(std::optional<double> seconds);
    // The current file turned out `seconds` long (what was written, known at its end): the final
    // refresh counts with that length.
    void setWrittenDuration(double seconds);
    // The next refresh traces the position read, whenever the last trace was.
    void traceNextPosition();
    // Pausing stops the elapsed times; resuming moves the start times forward by the pause, so a
    // pause never counts as elapsed time.
    void pause();
    void resume();

    // The refresh of `kind` (Start, Tick, Final) for the current task (if any) and the batch.
    void update(StatusKind kind, const ProgressContext& context);

    // The overall values of the last refresh.
    uint32_t overallPosition() const { return overallPosition_; }  // 0 .. 32767
    const std::string& overallPercentText() const { return overallPercentText_; }
    const std::string& overallElapsedText() const { return overallElapsedText_; }
    const std::string& overallRemainingText() const { return overallRemainingText_; }

  private:
    void updateTask(StatusKind kind, const ProgressContext& c);
    HRESULT readPosition(const GraphSlots& slots, double* seconds);

    EngineClock& clock_;
    // Batch values.
    double totalDuration_ = 0.0;    // seconds, all rows at batch start
    double doneDuration_ = 0.0;     // seconds of rows finished, failed or skipped
    uint32_t overallPosition_ = 0;  // 0 .. 32767
    std::string overallPercentText_;
    std::string overallElapsedText_;
    std::string overallRemainingText_;
    int64_t batchStartTime_ = 0;
    int64_t fileStartTime_ = 0;
    int64_t pauseTime_ = 0;
    // The current file.
    double convertDuration_ = 0.0;
    bool durationKnown_ = false;
    double lastPosition_ = 0.0;
    uint32_t lastPositionTrace_ = 0;
    uint32_t progressPosition_ = 0;  // of the current task, for the overall value
};

// "%H:%M:%S" of a span of whole seconds; the hours are those within a day.
std::string spanText(int64_t seconds);

}  // namespace tessaly
