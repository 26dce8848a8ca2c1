/*
 * Keeps the progress of a batch and of its current file, and writes the file's figures into the
 * task record as texts and a position from 0 to 32767. The start calls set the time origins and
 * lengths that later refreshes measure against. Each refresh handles the task first, because the
 * overall position adds the task's share to the durations of the rows already done. Pausing
 * freezes the elapsed time, and resuming shifts both start times, so the two calls must come in
 * pairs.
 */
#include "engine/ProgressTracker.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "engine/ProbeRules.h"
#include "model/ConversionTask.h"
#include "tracelog/TraceLog.h"

namespace tessaly {

namespace {

class SystemEngineClock : public EngineClock {
  public:
    int64_t now() override { return int64_t(std::time(nullptr)); }
    // The steady clock keeps tick differences right when the calendar time is changed. The 32-bit
    // count wraps after about 49.7 days, so ticks may only be compared by unsigned subtraction.
    uint32_t ticks() override {
        auto t = std::chrono::steady_clock::now().time_since_epoch();
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
    }
};

std::string format(const char* fmt, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

// Categories 1 to 3 have fixed texts; any other value prints the measured ratio, so 1.0667 gives
// "1.07:1 Pixel".
std::string aspectText(int32_t category, double pixelAspect) {
    switch (category) {
        case 1:
            return "1:1 Pixel";
        case 2:
            return "4:3 Picture";
        case 3:
            return "16:9 Picture";
        default:
            return format("%.2f:1 Pixel", pixelAspect);
    }
}

std::string croppingText(int32_t category, double pictureAspect) {
    switch (category) {
        case 1:
            return "Off";
        case 2:
            return "4:3 Picture";
        case 3:
            return "16:9 Picture";
        case 4:
            return "1.85:1 Picture";
        case 5:
            return "2.35:1 Picture";
        case 6:
            return "2.39:1 Picture";
        default:
            return format("%.2f:1 Picture", pictureAspect);
    }
}

}  // namespace

EngineClock& EngineClock::system() {
    // Built on the first call and shared by all callers, so the returned reference stays valid
    // until the program exits.
    static SystemEngineClock clock;
    return clock;
}

// A negative span, possible when the calendar clock is set back, shows as zero. 90061 s is one
// day, 1 h, 1 min and 1 s and shows "01:01:01".
std::string spanText(int64_t seconds) {
    // Hours within a day, as a calendar time of the span would show them.
    int64_t s = seconds < 0 ? 0 : seconds % 86400;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    return buf;
}

void ProgressTracker::startBatch(double totalDuration) {
    totalDuration_ = totalDuration;
    doneDuration_ = 0;
    overallPosition_ = 0;
    overallElapsedText_.clear();
    overallRemainingText_.clear();
    batchStartTime_ = clock_.now();
}

// A refresh after this must no longer pass the finished task, or its duration would count twice:
// once here and once through its own position.
void ProgressTracker::rowDone(double duration) {
    doneDuration_ += duration;
}

// With the total at 0, later refreshes leave the position at 32767, so they show "100%" and clear
// the remaining time.
void ProgressTracker::endBatch() {
    overallPosition_ = 32767;
    totalDuration_ = 0;
    doneDuration_ = 0;
}

void ProgressTracker::startFile() {
    fileStartTime_ = clock_.now();
}

void ProgressTracker::startGraph(std::optional<double> seconds) {
    // Positions count only when they pass lastPosition_, so without this reset a new graph would
    // show no progress until it overtook the previous one.
    lastPosition_ = 0;
    durationKnown_ = seconds.has_value();
    convertDuration_ = seconds.value_or(0.0);
}

void ProgressTracker::setWrittenDuration(double seconds) {
    convertDuration_ = seconds;
    durationKnown_ = true;
}

void ProgressTracker::traceNextPosition() {
    // Sets the last trace 5000 ms back, so the interval test in updateTask passes at once. The
    // subtraction may wrap, which the unsigned difference there cancels out.
    lastPositionTrace_ = clock_.ticks() - 5000;
}

void ProgressTracker::pause() {
    pauseTime_ = clock_.now();
}

// A file started at 100, paused at 130 and resumed at 150 gets the start time 120, so at 160 it
// has run 40 s. pauseTime_ is not cleared: a second resume without a new pause would shift the
// start times again.
void ProgressTracker::resume() {
    int64_t paused = clock_.now() - pauseTime_;
    fileStartTime_ += paused;
    batchStartTime_ += paused;
}

// Prefers the interface that reports seconds; the seeking interface counts 100-ns units, hence the
// factor 1e-7. When the seeking call fails, the caller's value stays untouched.
HRESULT ProgressTracker::readPosition(const GraphSlots& graph, double* seconds) {
    if (graph.position)
        return graph.position->get_CurrentPosition(seconds);
    if (graph.seeking) {
        int64_t t = 0;
        HRESULT hr = graph.seeking->GetCurrentPosition(&t);
        if (succeeded(hr))
            *seconds = double(t) * 1e-7;
        return hr;
    }
    return E_NOINTERFACE;
}

void ProgressTracker::updateTask(StatusKind kind, const ProgressContext& c) {
    ConversionTask& task = *c.task;
    TaskRecord& r = task.record();
    // Both branches yield a temporary string, since one of them is a new object; the reference
    // keeps it alive to the end of the method.
    const std::string& outputPath = c.outputPath ? *c.outputPath : std::string();
    TraceLog* log = c.log;

    if (kind == StatusKind::Final)
        setFieldText(r.outputPath, outputPath);

    int64_t elapsed = 0;
    if (c.state != EngineState::Idle || kind == StatusKind::Final) {
        // While paused, the time is measured up to the start of the pause, so the text stands
        // still.
        elapsed = (c.paused ? pauseTime_ : clock_.now()) - fileStartTime_;
        setFieldText(r.elapsedText, spanText(elapsed));
    }
    // In other states only the elapsed time is refreshed. A final refresh goes on in any state, so
    // the closing figures are still written.
    if (c.state != EngineState::Converting && kind != StatusKind::Final)
        return;

    const GraphSlots* graph = c.graphSlots;
    // The processor's decisions are read once per start refresh. Without a video processor, the
    // output dimensions fall back to the task's recorded video size and the other texts stay as
    // they are.
    if (kind == StatusKind::Start) {
        IVideoProcessorControl* vp = graph ? graph->videoProcessorControl.get() : nullptr;
        uint32_t width = uint32_t(r.videoWidth), height = uint32_t(r.videoHeight);
        if (vp) {
            bool deinterlaced = false;
            vp->GetInterlaced(&deinterlaced);
            setFieldText(r.interlaceText, deinterlaced ? "On" : "Off");
            int32_t w = 0, h = 0;
            vp->GetOutputSize(&w, &h);
            width = uint32_t(w);
            height = uint32_t(h);
            int32_t category = 0;
            double pixelAspect = 1.0, displayAspect = 1.0;
            vp->GetAspectInfo(&category, &pixelAspect, &displayAspect);
            setFieldText(r.inputAspectText, aspectText(category, pixelAspect));
            double pictureAspect = 1.0;
            Rect picture, frame;
            vp->GetBorderInfo(&category, &pictureAspect, &picture, &frame);
            setFieldText(r.croppingText, croppingText(category, pictureAspect));
        }
        char dims[32];
        std::snprintf(dims, sizeof dims, "%ux%u", width, height);
        setFieldText(r.outputDimensionsText, dims);
    }

    double position = 0.0;
    bool positionValid = false;
    // The final refresh does not ask the graph but takes the known length as the position. If the
    // length is unknown, the position stays invalid and the bitrate text keeps its last value.
    if (kind == StatusKind::Final) {
        position = convertDuration_;
        positionValid = durationKnown_;
        progressPosition_ = 32767;
        r.progressPosition = 32767;
        setFieldText(r.progressText, "100%");
        setFieldText(r.remainingText, "");
    } else if (graph && graph->hasPositionSource()) {
        HRESULT readHr = readPosition(*graph, &position);
        bool read = succeeded(readHr);
        if (log) {
            TraceLog::Scope lock(*log);
            uint32_t now = clock_.ticks();
            // Limits the trace to one entry per 5 s; the unsigned difference stays correct when
            // the tick count wraps.
            if (log->IsOpen() && now - lastPositionTrace_ >= 5000) {
                if (!read)
                    log->WriteElement("Trace",
                                      "context=\"UpdateStatus\" error=\"%s\" hresult=\"0x%.8X\"",
                                      TraceLog::Escape("failed to read current position").c_str(),
                                      uint32_t(readHr));
                else
                    log->WriteElement("Trace", "context=\"UpdateStatus\" pos=\"%g\"", position);
                log->Flush();
                lastPositionTrace_ = now;
            }
        }
        if (read) {
            // A position beyond the expected length would push the progress above 32767 and make
            // the remaining time negative.
            if (durationKnown_ && position > convertDuration_)
                position = convertDuration_;
            // Only forward movement counts; otherwise the earlier texts stay. As lastPosition_
            // starts at 0, the position is above zero inside this block and can be divided by.
            if (position > lastPosition_) {
                lastPosition_ = position;
                positionValid = true;
                if (durationKnown_ && convertDuration_ > 0) {
                    // At 50 s of 200 s this gives 8191 of 32767, and the percentage, rounded down
                    // as well, shows "24%". With 30 s elapsed, the remaining time is (200 / 50 -
                    // 1) x 30 = 90 s, shown as "00:01:30".
                    progressPosition_ = uint32_t(std::trunc(32767.0 / convertDuration_ * position));
                    r.progressPosition = progressPosition_;
                    char text[16];
                    std::snprintf(text, sizeof text, "%u%%", progressPosition_ * 100 / 32767);
                    setFieldText(r.progressText, text);
                    double remaining =
                        std::trunc((convertDuration_ / position - 1.0) * double(elapsed));
                    setFieldText(r.remainingText, spanText(int64_t(remaining)));
                }
            }
        }
    }

    struct stat st {};
    uint64_t size = 0;
    // A missing file or one that is not regular counts as size 0, leaving the multiplexer's byte
    // count to decide.
    if (!outputPath.empty() && ::stat(outputPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        size = uint64_t(st.st_size);
    size = std::max(size, c.bytesToMultiplexer);
    // Nothing to show before the first bytes: "0.00 KB" would say the conversion writes nothing.
    if (size > 0) {
        setFieldText(r.outputSizeText, sizeText(size));
        // Divides by stream seconds, not wall-clock time: 5,000,000 bytes at position 50 s give
        // "800.00 kbps" however fast the conversion runs.
        if (positionValid && position > 0)
            setFieldText(r.outputBitrateText, bitrateText(double(size) / position * 8.0));
    }

    if (log) {
        TraceLog::Scope lock(*log);
        if (log->IsOpen()) {
            if (kind == StatusKind::Final) {
                log->WriteElement("Trace",
                                  "context=\"UpdateStatus\" outputsize=\"%s\" outputbitrate=\"%s\"",
                                  TraceLog::Escape(fieldText(r.outputSizeText)).c_str(),
                                  TraceLog::Escape(fieldText(r.outputBitrateText)).c_str());
                log->Flush();
            } else if (kind == StatusKind::Start && c.state == EngineState::Converting) {
                log->WriteElement(
                    "Trace",
                    "context=\"UpdateStatus\" aspectratio=\"%s\" interlaceremoval=\"%s\" "
                    "inputcropping=\"%s\" outputdimensions=\"%s\"",
                    TraceLog::Escape(fieldText(r.inputAspectText)).c_str(),
                    TraceLog::Escape(fieldText(r.interlaceText)).c_str(),
                    TraceLog::Escape(fieldText(r.croppingText)).c_str(),
                    TraceLog::Escape(fieldText(r.outputDimensionsText)).c_str());
                log->Flush();
            }
        }
    }
}

void ProgressTracker::update(StatusKind kind, const ProgressContext& c) {
    if (c.task) {
        // Loaded before the refresh because updateTask may return early or find no new position;
        // the overall value then still uses the task's last known progress.
        progressPosition_ = c.task->record().progressPosition;
        updateTask(kind, c);
        if (totalDuration_ > 0) {
            double taskDuration = c.task->record().duration;
            // Weighs the rows by duration. With rows of 100 s and 200 s, the first done and the
            // second at 16383, the result is 21844, shown as "66%".
            overallPosition_ = uint32_t(
                std::trunc((double(progressPosition_) * taskDuration / 32767.0 + doneDuration_) /
                           totalDuration_ * 32767.0));
        }
    } else if (totalDuration_ > 0) {
        overallPosition_ = uint32_t(std::trunc(32767.0 / totalDuration_ * doneDuration_));
    }
    char text[16];
    std::snprintf(text, sizeof text, "%u%%", overallPosition_ * 100 / 32767);
    overallPercentText_ = text;
    int64_t overallElapsed = (c.paused ? pauseTime_ : clock_.now()) - batchStartTime_;
    overallElapsedText_ = spanText(overallElapsed);
    // Converts the position back into stream seconds. In the same example that is about 200 s of
    // 300 s, so after 60 s elapsed about 30 s remain. At zero there is no speed to estimate from,
    // and the text is cleared.
    double converted = double(overallPosition_) * totalDuration_ / 32767.0;
    if (converted > 0) {
        double remaining = std::trunc((totalDuration_ / converted - 1.0) * double(overallElapsed));
        overallRemainingText_ = spanText(int64_t(remaining));
    } else {
        overallRemainingText_.clear();
    }
}

}  // namespace tessaly
