// ConversionEngine, its graph events: the end of an analysis pass, the end of a conversion with
// the checks that decide whether it is "Created", its finishing, and the errors and aborts the
// graph reports. The rest of the class is in ConversionEngine.cpp.
#include "engine/ConversionEngine.h"

#include <unistd.h>

#include "engine/CompletionCheck.h"
#include "engine/ConversionPlan.h"
#include "finishing/AviFinisher.h"
#include "finishing/MatroskaPatch.h"
#include "mediakit/EventCodes.h"
#include "model/AppOptions.h"
#include "model/TaskList.h"

namespace tessaly {

void ConversionEngine::finishOutput() {
    switch (OutputFormat(settings_.outputFormat)) {
        case OutputFormat::Avi:
            AviFinisher().Finish(output_.path, int32_t(settings_.aviLegacySize));
            break;
        case OutputFormat::DivxAvi:
        case OutputFormat::XvidAvi:
            AviFinisher().Finish(output_.path, int32_t(settings_.xvidLegacySize));
            break;
        case OutputFormat::Mkv:
        case OutputFormat::X264Mkv:
            PatchMatroskaAudioCodecId(output_.path);
            break;
        default:
            break;
    }
}

void ConversionEngine::OnConvertNotify() {
    if (!slots_.mediaEvent)
        return;
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    while (slots_.mediaEvent && slots_.mediaEvent->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        slots_.mediaEvent->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE) {
            traceInfo("OnConvertNotify", "EC_COMPLETE");
            if (state_ == EngineState::Analysing) {
                uint32_t frames = 0;
                bool counted = slots_.analyzerControl &&
                               succeeded(slots_.analyzerControl->GetFrameCount(&frames));
                UpdateStatus(StatusKind::Tick);
                AnalysisResult analysis;
                StopConvert(&analysis);
                if (counted && frames == 0) {
                    // Not one picture decoded: a conversion could only write an empty video.
                    releaseClaim();
                    failRow(noPicturesText(currentInputName()));
                    StartNextTask();
                } else if (failed(StartConvert(StartMode::ConvertAnalysed, analysis))) {
                    ++errorCount_;
                    StartNextTask();
                }
            } else {
                completeConversion();
                StartNextTask();
            }
            emit changed();
            return;
        }
        if (code == EC_ERRORABORT) {
            traceError("OnConvertNotify", "EC_ERRORABORT", HRESULT(p1));
            UpdateStatus(StatusKind::Tick);
            StopConvert(nullptr);
            ReportConversionError(HRESULT(p1));
            ++errorCount_;
            StartNextTask();
            emit changed();
            return;
        }
        if (code == EC_USERABORT) {
            traceInfo("OnConvertNotify", "EC_USERABORT");
            UpdateStatus(StatusKind::Tick);
            StopConvert(nullptr);
            setRowStatus(currentRow_, "Conversion aborted");
            setRowState(currentRow_, TaskState::Failed);
            emit changed();
            return;
        }
    }
}

std::string ConversionEngine::currentInputName() const {
    ConversionTask* task = tasks_.task(currentRow_);
    return task ? std::string(inputFileName(task->inputPath())) : std::string();
}

void ConversionEngine::failRow(const std::string& text) {
    traceError("OnConvertNotify", text, E_FAIL);
    ++errorCount_;
    UpdateStatus(StatusKind::Tick);
    setRowStatus(currentRow_, text);
    setRowState(currentRow_, TaskState::Failed);
}

void ConversionEngine::completeConversion() {
    state_ = EngineState::Completed;
    // Read before the graph goes: how many pictures reached the multiplexer.
    const uint64_t pictures = deliveredBy(slots_.videoPostProcessor.get()).samples;
    HRESULT r = StopConvert(nullptr);

    // "Created" only for a file that is there and holds pictures.
    std::optional<std::string> problem;
    bool ours = true;  // the file at the path is the one this conversion wrote
    if (failed(r)) {
        problem = conversionErrorText(r);
    } else if (WrittenOutput written = checkWrittenOutput(output_.path, outputIdentity_);
               written != WrittenOutput::Present) {
        // Whatever has that name now, a conversion whose file is gone did not write it.
        ours = written != WrittenOutput::Gone;
        problem = ours ? outputEmptyText(output_.fileName) : outputGoneText(output_.fileName);
    } else if (pictures == 0) {
        problem = noPicturesText(currentInputName());
    }
    if (problem) {
        if (ours && !noDeleteFlag())
            ::unlink(output_.path.c_str());
        failRow(*problem);
        return;
    }

    ++convertedCount_;
    finishOutput();
    // What was written is read back with our own splitter: its length tells whether the input
    // ended early, and gives the final bitrate readout a time span that is true.
    std::optional<double> written = writtenLength(output_.path);
    std::string note;
    if (ConversionTask* task = tasks_.task(currentRow_)) {
        const TaskRecord& record = task->record();
        auto format = OutputFormat(settings_.outputFormat);
        bool budgeted = format != OutputFormat::Avi && format != OutputFormat::Mkv;
        if (!durationTrusted(record))
            note = unknownDurationNote(budgeted);
        else if (written && endedEarly(*written, record.duration))
            note = endedEarlyNote(*written, record.duration);
    }
    if (written && *written > 0)
        progress_.setWrittenDuration(*written);
    if (!note.empty())
        traceInfo("OnConvertNotify", note.c_str() + 2);
    UpdateStatus(StatusKind::Final);
    setRowState(currentRow_, TaskState::Completed);
    setRowStatus(currentRow_, "Created \"" + output_.fileName + "\"" + note);
}

}  // namespace tessaly
