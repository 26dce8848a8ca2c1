// ConversionEngine: turns the rows of the conversion list into running graphs and drives the
// batch. Each task normally runs as two graphs: an analysis pass whose results feed the
// conversion graph that follows. The engine follows each graph through its events and a
// one-second progress timer, pauses and resumes through the PauseGate, stops on request,
// finishes the written files (legacy AVI, Matroska MP3 label), writes the batch summary and,
// when asked, arranges the system shutdown after the list.
//
// The engine works on the front end's TaskList and ConverterSettings and reaches the window (or
// tessaly-cli) only through EngineFrontEnd. Everything runs on the thread of the event loop that
// owns the engine; graph events and the timer arrive as queued calls on it. The streaming
// threads meet the engine only through the PauseGate and the graph's event queue.
#pragma once

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

#include "engine/CompletionCheck.h"
#include "engine/EncoderItem.h"
#include "engine/EngineFrontEnd.h"
#include "engine/EngineTypes.h"
#include "engine/GraphBuilderHost.h"
#include "engine/GraphSlots.h"
#include "engine/OutputName.h"
#include "engine/ProgressTracker.h"
#include "model/ConversionTask.h"
#include "model/ConverterSettings.h"

namespace tessaly {

class TaskList;
class TraceLog;
struct NotifyRelay;

class ConversionEngine : public QObject {
    Q_OBJECT

  public:
    // `log` and `clock` default to the process-wide log and the system clocks.
    ConversionEngine(TaskList& tasks, ConverterSettings& settings, EngineFrontEnd& frontEnd,
                     QObject* parent = nullptr, TraceLog* log = nullptr,
                     EngineClock* clock = nullptr);
    // Ends a running batch as a user stop and lets go of the user's encoders.
    ~ConversionEngine() override;

    // The selections of the "Video Encoder" and "Audio Encoder" combos (AVI and MKV), with the
    // filters the front end created from them; they live across graphs.
    void setUserEncoders(EncoderItem video, EncoderItem audio);
    const EncoderItem& userVideoEncoder() const { return videoItem_; }
    const EncoderItem& userAudioEncoder() const { return audioItem_; }

    // The Start button: starts a batch when idle, else toggles pause.
    void onStartButton();
    // The Stop button: asks, then aborts the batch.
    void onStopButton();
    // Before the window closes: while a batch runs, asks whether to abort it (false: the user
    // wants to keep it, the window stays); aborts it on Yes.
    bool abortOnClose();

    EngineState state() const { return state_; }
    bool isIdle() const { return state_ == EngineState::Idle; }
    bool isPaused() const;
    int currentRow() const { return currentRow_; }
    uint32_t errorCount() const { return errorCount_; }
    uint32_t convertedCount() const { return convertedCount_; }
    // "Converting %u file%s" during a batch, the summary after it.
    const std::string& batchStatusText() const { return batchStatusText_; }
    const ProgressTracker& progress() const { return progress_; }
    const OutputName& currentOutput() const { return output_; }
    const GraphSlots& graphSlots() const { return slots_; }

    // The operations of run control, public for the front ends and tests.
    // Builds and starts the graph of the current row; 0 when it runs, a failure code otherwise
    // (the row then shows the error and the graph is gone).
    HRESULT StartConvert(StartMode mode, const AnalysisResult& analysis);
    // Stops and dismantles the graph; reads the analysis results into `analysis` when given.
    // Returns the graph's Stop result (0 without a graph).
    HRESULT StopConvert(AnalysisResult* analysis);
    // Drains the graph's events (EC_COMPLETE, EC_ERRORABORT, EC_USERABORT).
    void OnConvertNotify();
    // Moves to the next row and starts it: Running when a graph runs, ListDone (after EndBatch)
    // when no row is left to start.
    enum class NextTask { Running, ListDone };
    NextTask StartNextTask();
    void EndBatch(bool userStop);
    void UpdateStatus(StatusKind kind);
    void ReportConversionError(HRESULT hr);
    void togglePause();

  signals:
    // The engine's state, pause or batch values changed (for front ends that poll nothing).
    void changed();

  private:
    void startBatch();
    HRESULT startSequence(StartMode mode, bool gateWasReset);
    // Ends a failed start: the error trace, the graph dismantled, the row failed with `rowText`
    // or, when it is empty, with the code's conversion error text.
    HRESULT failStart(HRESULT hr, const std::string& message, bool gateWasReset,
                      const std::string& rowText = {});
    // Removes the empty file that claimed the current output name (nothing when it has data).
    void releaseClaim();
    // The checks and finishing of a conversion graph that reported completion; the row ends
    // "Created" only for a file that exists and holds pictures.
    void completeConversion();
    // Counts an error and marks the current row failed with `text`.
    void failRow(const std::string& text);
    std::string currentInputName() const;
    void abortBatch(const char* context);
    void finishOutput();
    void setRowStatus(int row, const std::string& text);
    void setRowState(int row, TaskState state);
    void traceInfo(const char* context, const char* info);
    void traceError(const char* context, const std::string& message, HRESULT hr);
    ProgressContext progressContext();

    TaskList& tasks_;
    ConverterSettings& settings_;
    EngineFrontEnd& frontEnd_;
    TraceLog& log_;
    ProgressTracker progress_;
    GraphBuilderHost host_;
    GraphSlots slots_;
    EncoderItem videoItem_;
    EncoderItem audioItem_;
    std::shared_ptr<NotifyRelay> relay_;
    QTimer timer_;

    EngineState state_ = EngineState::Idle;
    bool batchActive_ = false;  // from the start of a batch to its EndBatch
    StartMode mode_ = StartMode::Analyse;
    int currentRow_ = -1;
    uint32_t errorCount_ = 0;
    uint32_t convertedCount_ = 0;
    std::string batchStatusText_;
    OutputName output_;
    // The file the multiplexer writes, once the conversion graph runs (see CompletionCheck.h).
    std::optional<FileIdentity> outputIdentity_;
};

// "Conversion error 0x%.8X occurred. %s" with the code's description, or "Description not
// available." when none is known; a detail (what the code does not say: the video format that
// could not be decoded, ...) follows after a space.
std::string conversionErrorText(HRESULT hr, const std::string& detail = {});

}  // namespace tessaly
