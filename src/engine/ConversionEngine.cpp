/*
 * Runs a batch row by row through a media graph. onStartButton leads to startBatch and
 * StartNextTask, which calls StartConvert for one row after another until a graph runs; graph
 * events then return through NotifyRelay to the engine's thread, where the next row is started,
 * until EndBatch writes the summary. state_ and currentRow_ steer all of this: StopConvert reads
 * state_ to decide whether the output file is deleted, so it must be called before state_ is
 * changed to Idle. StartConvert and StopConvert both open the PauseGate while they work and close
 * it again for a paused batch.
 */
#include "engine/ConversionEngine.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "engine/CompletionCheck.h"
#include "engine/GraphConstruction.h"
#include "filters/PauseGate.h"
#include "model/AppOptions.h"
#include "model/ExitCommand.h"
#include "model/TaskList.h"
#include "platform/InputFile.h"
#include "tracelog/GraphDump.h"
#include "tracelog/TraceLog.h"

namespace tessaly {

// Carries graph event notifications from the streaming threads to the engine's thread: one
// queued call at a time; a notification while one is pending is folded into it (the handler
// drains every queued event). The engine clears `target` before it goes away.
struct NotifyRelay {
    std::mutex mutex;
    ConversionEngine* target = nullptr;
    // Atomic because a notifying thread tests it before taking the mutex; the mutex guards
    // `target`.
    std::atomic<bool> pending{false};

    // `self` is captured by the queued call, so the relay stays alive until that call has run or
    // been dropped, even if the engine has released its own reference.
    void notify(const std::shared_ptr<NotifyRelay>& self) {
        if (pending.exchange(true))
            return;
        // Held while the call is posted: the destructor needs the same lock to clear `target`, so
        // the engine can't be destroyed halfway through invokeMethod.
        std::lock_guard lock(mutex);
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target,
            [self] {
                // Cleared before the events are drained. An event that arrives during
                // OnConvertNotify then queues a further call; clearing it afterwards could swallow
                // that notification.
                self->pending = false;
                if (self->target)
                    self->target->OnConvertNotify();
            },
            Qt::QueuedConnection);
    }
};

namespace {

// `fmt` must take a %u and then a %s, in that order; text beyond 127 characters is cut off. With
// "%u file%s converted", 1 and "" give "1 file converted", 3 and "s" give "3 files converted".
std::string formatText(const char* fmt, uint32_t value, const char* suffix) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, value, suffix);
    return buf;
}

}  // namespace

// The code is printed as eight hexadecimal digits, so E_FAIL begins "Conversion error 0x80004005
// occurred. ". The fixed part fits the 64-byte buffer; description and detail are joined as
// strings and may have any length.
std::string conversionErrorText(HRESULT hr, const std::string& detail) {
    std::string description = HresultDescription(hr).value_or("Description not available.");
    char buf[64];
    std::snprintf(buf, sizeof buf, "Conversion error 0x%.8X occurred. ", uint32_t(hr));
    return buf + description + (detail.empty() ? "" : " " + detail);
}

ConversionEngine::ConversionEngine(TaskList& tasks, ConverterSettings& settings,
                                   EngineFrontEnd& frontEnd, QObject* parent, TraceLog* log,
                                   EngineClock* clock)
    : QObject(parent),
      tasks_(tasks),
      settings_(settings),
      frontEnd_(frontEnd),
      log_(log ? *log : TraceLog::instance()),
      progress_(clock ? *clock : EngineClock::system()),
      host_(&log_),
      relay_(std::make_shared<NotifyRelay>()) {
    // Set here rather than in the initializer list because the relay is created without a target;
    // until then a notification is dropped.
    relay_->target = this;
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { UpdateStatus(StatusKind::Tick); });
}

ConversionEngine::~ConversionEngine() {
    {
        // The target goes first, so that no further call is queued while the batch is taken down.
        // EndBatch still uses the task list, the settings and the front end, so these must outlive
        // the engine. The encoders are released last, since StopConvert has to remove them from
        // the graph before that.
        std::lock_guard lock(relay_->mutex);
        relay_->target = nullptr;
    }
    EndBatch(true);
    videoItem_ = EncoderItem();
    audioItem_ = EncoderItem();
}

void ConversionEngine::setUserEncoders(EncoderItem video, EncoderItem audio) {
    videoItem_ = std::move(video);
    audioItem_ = std::move(audio);
}

bool ConversionEngine::isPaused() const {
    return !PauseGate::instance().isSet();
}

// ---------------------------------------------------------------------------------------------
// Trace helpers: every record under the log's lock, only while it is open, flushed at once.

void ConversionEngine::traceInfo(const char* context, const char* info) {
    TraceLog::Scope lock(log_);
    if (!log_.IsOpen())
        return;
    std::string format = std::string("context=\"") + context + "\" info=\"%s\"";
    log_.WriteElement("Trace", format.c_str(), TraceLog::Escape(info).c_str());
    log_.Flush();
}

void ConversionEngine::traceError(const char* context, const std::string& message, HRESULT hr) {
    TraceLog::Scope lock(log_);
    if (!log_.IsOpen())
        return;
    std::string format = std::string("context=\"") + context + "\" error=\"%s\" hresult=\"0x%.8X\"";
    log_.WriteElement("Trace", format.c_str(), TraceLog::Escape(message).c_str(), uint32_t(hr));
    log_.Flush();
}

// A row outside the list is ignored, so callers can pass currentRow_ even when it is -1 because no
// row is current.
void ConversionEngine::setRowStatus(int row, const std::string& text) {
    if (row < 0 || row >= tasks_.count())
        return;
    tasks_.setRowStatus(row, text);
    frontEnd_.refreshRow(row);
}

void ConversionEngine::setRowState(int row, TaskState state) {
    if (row < 0 || row >= tasks_.count())
        return;
    tasks_.setRowState(row, state);
    frontEnd_.refreshRow(row);
}

// A snapshot for one progress update. It holds pointers into the engine and the task list, so it
// must not be kept beyond the call. The byte count is filled in only while converting, as an
// analysis pass delivers nothing to a multiplexer.
ProgressContext ConversionEngine::progressContext() {
    ProgressContext c;
    c.state = state_;
    c.paused = isPaused();
    c.task = currentRow_ >= 0 ? tasks_.task(currentRow_) : nullptr;
    c.graphSlots = &slots_;
    c.outputPath = &output_.path;
    if (state_ == EngineState::Converting)
        c.bytesToMultiplexer = deliveredBy(slots_.videoPostProcessor.get()).bytes +
                               deliveredBy(slots_.audioPostProcessor.get()).bytes;
    c.log = &log_;
    return c;
}

// ---------------------------------------------------------------------------------------------
// Buttons

void ConversionEngine::onStartButton() {
    if (state_ == EngineState::Idle)
        startBatch();
    else
        togglePause();
}

void ConversionEngine::startBatch() {
    // Finished rows are settled before anything changes, so a refusal leaves the list and the last
    // summary as they were. With 3 rows, 1 of them completed, Yes leaves 2 rows, No goes on with
    // all 3 and Cancel starts nothing. If all 3 are completed, anything but Yes returns.
    int completed = tasks_.countInState(TaskState::Completed);
    if (completed > 0) {
        if (completed < tasks_.count()) {
            Answer a = frontEnd_.askQuestion(
                "You have completed file conversions in your list. Would you like to remove "
                "these entries before continuing?",
                true);
            if (a == Answer::Cancel)
                return;
            if (a == Answer::Yes)
                tasks_.removeInState(TaskState::Completed);
        } else {
            Answer a = frontEnd_.askQuestion(
                "All of the conversions in your list are completed. Do you want to convert them "
                "again?",
                false);
            if (a != Answer::Yes)
                return;
        }
    }
    settings_.outputFolder = frontEnd_.outputFolderText();
    currentRow_ = -1;
    errorCount_ = 0;
    convertedCount_ = 0;
    // Counted after the removal above, so the text names the rows that are left.
    uint32_t rows = uint32_t(tasks_.count());
    batchStatusText_ = formatText("Converting %u file%s", rows, rows == 1 ? "" : "s");
    progress_.startBatch(tasks_.totalDuration());
    // Must be set before StartNextTask: with an empty list, or when each row fails early, EndBatch
    // is reached while state_ is still Idle and would otherwise return without a summary.
    batchActive_ = true;
    tasks_.resetForNewBatch();
    StartNextTask();
    emit changed();
}

void ConversionEngine::togglePause() {
    // A set gate means running, a reset gate means paused. The progress clock is switched together
    // with the gate, so that paused time and running time stay apart.
    PauseGate& gate = PauseGate::instance();
    if (!gate.isSet()) {
        gate.set();
        progress_.resume();
        frontEnd_.setStartButton(true, "");
    } else {
        gate.reset();
        progress_.pause();
        frontEnd_.setStartButton(false, "");
    }
    frontEnd_.applyEnableRules();
    UpdateStatus(StatusKind::Tick);
    emit changed();
}

// The row is marked before EndBatch, which sets currentRow_ to -1. If the batch is already over,
// the row setters ignore -1 and EndBatch returns at once.
void ConversionEngine::abortBatch(const char* context) {
    traceInfo(context, "aborting");
    setRowStatus(currentRow_, "Conversion aborted");
    setRowState(currentRow_, TaskState::Failed);
    EndBatch(true);
}

void ConversionEngine::onStopButton() {
    if (state_ == EngineState::Idle)
        return;
    if (frontEnd_.askQuestion("Do you want to stop the current conversion?", false) != Answer::Yes)
        return;
    abortBatch("OnConvert");
}

bool ConversionEngine::abortOnClose() {
    if (state_ == EngineState::Idle)
        return true;
    if (frontEnd_.askQuestion("A conversion is currently in progress. Do you want to cancel the "
                              "conversion and exit the program?",
                              false) != Answer::Yes)
        return false;
    abortBatch("OnCancel");
    return true;
}

// ---------------------------------------------------------------------------------------------
// StartConvert

HRESULT ConversionEngine::failStart(HRESULT hr, const std::string& message, bool gateWasReset,
                                    const std::string& rowText) {
    // StopConvert cleans up according to state_: a start that failed before state_ was set for
    // this row deletes no file, a later one gives up its output. StartConvert opened the gate, so
    // StopConvert can't know that the batch was paused; `gateWasReset` carries that here. The
    // error is not counted, that is left to the callers, and `hr` is returned so that they can
    // pass it straight on.
    traceError("StartConvert", message, hr);
    StopConvert(nullptr);
    if (gateWasReset)
        PauseGate::instance().reset();
    if (rowText.empty()) {
        ReportConversionError(hr);
    } else {
        setRowStatus(currentRow_, rowText);
        setRowState(currentRow_, TaskState::Failed);
    }
    return hr;
}

void ConversionEngine::releaseClaim() {
    // The empty file that reserved the name; anything written into it meanwhile stays.
    struct stat st {};
    // lstat doesn't follow a symbolic link, so a link that now has this name is not a regular file
    // and stays. Clearing `claimed` makes a second call do nothing.
    if (output_.claimed && ::lstat(output_.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size == 0)
        ::unlink(output_.path.c_str());
    output_.claimed = false;
}

HRESULT ConversionEngine::StartConvert(StartMode mode, const AnalysisResult& analysis) {
    // The gate stays open during the start, because the wait for the running state below has no
    // time limit and a closed gate could hold up the streaming threads. A paused batch is paused
    // again once the graph runs.
    PauseGate& gate = PauseGate::instance();
    bool gateWasReset = !gate.isSet();
    gate.set();

    ConversionTask* task = tasks_.task(currentRow_);
    if (!task)
        return E_UNEXPECTED;
    const TaskRecord& r = task->record();
    {
        TraceLog::Scope lock(log_);
        if (log_.IsOpen()) {
            log_.WriteElement("Trace",
                              "context=\"StartConvert\" mode=\"%u\" file=\"%s\" duration=\"%s\" "
                              "dimensions=\"%s\" size=\"%s\" bitrate=\"%s\"",
                              uint32_t(mode), TraceLog::Escape(task->inputPath()).c_str(),
                              TraceLog::Escape(fieldText(r.durationText)).c_str(),
                              TraceLog::Escape(fieldText(r.inputDimensionsText)).c_str(),
                              TraceLog::Escape(fieldText(r.inputSizeText)).c_str(),
                              TraceLog::Escape(fieldText(r.inputBitrateText)).c_str());
            log_.WriteElement(
                "Trace",
                "context=\"StartConvert\" outputformat=\"%u\" outputresolution=\"%u\" "
                "enablepreview=\"%u\" overwrite=\"%u\" autoshutdown=\"%u\" "
                "outputfolder=\"%s\"",
                settings_.outputFormat, settings_.outputResolution, uint32_t(settings_.preview),
                uint32_t(settings_.overwrite), uint32_t(settings_.autoShutdown),
                TraceLog::Escape(settings_.outputFolder).c_str());
            log_.Flush();
        }
    }

    auto format = OutputFormat(settings_.outputFormat);
    // Video that is passed through is not analysed: the row goes straight to a single Convert
    // graph. Changing `mode` here, before the tests below, still gives it the steps of a first
    // graph, such as choosing the output name.
    bool videoPassthrough = (format == OutputFormat::Avi || format == OutputFormat::Mkv) &&
                            videoItem_.kind == EncoderItemKind::Passthrough;
    if (mode == StartMode::Analyse && videoPassthrough)
        mode = StartMode::Convert;

    // The second graph of the same row: output_ still holds the name claimed for the analysis pass
    // and must not be planned again.
    if (mode == StartMode::ConvertAnalysed) {
        state_ = EngineState::Converting;
    } else {
        for (int i = 0; i < tasks_.count(); ++i)
            tasks_.setSelected(i, i == currentRow_);
        emit tasks_.rowNeedsVisibility(currentRow_);
        output_ = OutputName();
        // A FIFO would hold the graph forever and a device never ends: refuse them at once.
        if (HRESULT kind = checkInputFile(task->inputPath()); failed(kind)) {
            // Decides only which text the row shows. An input that exists but is no regular file,
            // such as a directory, gets its own message; a missing one gets the general text for
            // the error code.
            struct stat st {};
            bool exists = ::stat(task->inputPath().c_str(), &st) == 0;
            return failStart(
                kind, "the input is not a regular file", gateWasReset,
                exists ? notARegularFileText(std::string(inputFileName(task->inputPath())))
                       : std::string());
        }
        // The chosen name is created at once, so that a conversion running beside this one
        // cannot choose it too.
        OutputNameResult named = planOutputName(r, settings_, NameClaim::Claim);
        // named.message goes to the trace only; the row shows the text of the code chosen here, so
        // each case is mapped to a code that describes it.
        if (!named.ok()) {
            // Every candidate name is taken, the name is too long, or the format is unknown:
            // nothing may be written.
            HRESULT hr = named.status == OutputNameStatus::NoFreeName
                             ? HresultFromWin32(kErrorFileExists)
                         : named.status == OutputNameStatus::TooLong
                             ? HresultFromWin32(kErrorFilenameTooLong)
                             : E_INVALIDARG;
            return failStart(hr, named.message, gateWasReset);
        }
        output_ = named.name;
        {
            TraceLog::Scope lock(log_);
            if (log_.IsOpen()) {
                log_.WriteElement("Trace", "context=\"StartConvert\" outputpath=\"%s\"",
                                  TraceLog::Escape(output_.path).c_str());
                log_.Flush();
            }
        }
        // Set only after the name is claimed. From here on a failure makes StopConvert give the
        // name back or delete the file.
        state_ = mode == StartMode::Analyse ? EngineState::Analysing : EngineState::Converting;
    }
    mode_ = mode;

    BuildRequest request;
    request.mode = mode;
    request.task = task;
    request.settings = &settings_;
    request.output = &output_;
    request.analysis = mode == StartMode::ConvertAnalysed ? analysis : AnalysisResult();
    request.videoItem = &videoItem_;
    request.audioItem = &audioItem_;
    request.host = &host_;
    request.previewWindow =
        (frontEnd_.isMinimized() || !settings_.preview) ? nullptr : frontEnd_.previewWindow();
    request.videoPassthrough = videoPassthrough;
    // Whatever was placed in slots_ before a failure is dismantled by failStart. The row gets a
    // text of its own only if the builder supplied a detail.
    BuildResult built = buildGraph(request, slots_);
    if (!built.ok())
        return failStart(
            built.hr, built.failedStep, gateWasReset,
            built.detail.empty() ? std::string{} : conversionErrorText(built.hr, built.detail));
    return startSequence(mode, gateWasReset);
}

HRESULT ConversionEngine::startSequence(StartMode mode, bool gateWasReset) {
    slots_.mediaFilter = query<IMediaFilter>(slots_.graph);
    if (!slots_.mediaFilter)
        return failStart(E_NOINTERFACE, "can't get IMediaFilter", gateWasReset);
    // Without a reference clock the graph doesn't wait for presentation times and runs as fast as
    // the data can be processed.
    slots_.mediaFilter->SetSyncSource(nullptr);
    slots_.mediaControl = query<IMediaControl>(slots_.graph);
    if (!slots_.mediaControl)
        return failStart(E_NOINTERFACE, "can't get IMediaControl", gateWasReset);

    // Picks one source for position and duration: the video processor, else the multiplexer, else
    // the graph's own IMediaPosition. If the preferred filter exists but lacks the interface, the
    // start fails; the next source is not tried.
    if (slots_.videoProcessor) {
        slots_.seeking = query<IMediaSeeking>(slots_.videoProcessor);
        if (!slots_.seeking)
            return failStart(E_NOINTERFACE, "can't get IMediaSeeking from video processor",
                             gateWasReset);
        traceInfo("StartConvert", "using IMediaSeeking from video processor");
    } else if (slots_.multiplexer) {
        slots_.seeking = query<IMediaSeeking>(slots_.multiplexer);
        if (!slots_.seeking)
            return failStart(E_NOINTERFACE, "can't get IMediaSeeking from mux", gateWasReset);
        traceInfo("StartConvert", "using IMediaSeeking from mux");
    } else {
        slots_.position = query<IMediaPosition>(slots_.graph);
        if (!slots_.position)
            return failStart(E_NOINTERFACE, "can't get IMediaPosition", gateWasReset);
        traceInfo("StartConvert", "using IMediaPosition");
    }

    HRESULT hr = E_FAIL;
    double duration = 0;
    if (slots_.position) {
        hr = slots_.position->get_Duration(&duration);
    } else {
        int64_t units = 0;
        hr = slots_.seeking->GetDuration(&units);
        // IMediaSeeking counts in units of 100 ns by default: 250,000,000 units become 25 seconds,
        // the unit get_Duration already uses.
        duration = double(units) * 1e-7;
    }
    // Stays empty unless the call returns exactly S_OK; other success codes count as no duration
    // too. The length from the task list is then used if it is above zero, otherwise the progress
    // starts without one.
    std::optional<double> convertDuration;
    if (hr == S_OK)
        convertDuration = duration;
    if (convertDuration) {
        TraceLog::Scope lock(log_);
        if (log_.IsOpen()) {
            log_.WriteElement("Trace", "context=\"StartConvert\" convertduration=\"%g\"", duration);
            log_.Flush();
        }
    } else {
        traceError("StartConvert", "can't get duration", hr);
        double taskDuration = tasks_.task(currentRow_)->record().duration;
        if (taskDuration > 0) {
            convertDuration = taskDuration;
            traceInfo("StartConvert", "using task list duration");
        }
    }

    progress_.startGraph(convertDuration);

    slots_.mediaEvent = query<IMediaEventEx>(slots_.graph);
    if (!slots_.mediaEvent)
        return failStart(E_NOINTERFACE, "can't get IMediaEventEx", gateWasReset);
    // The callback holds the relay, not the engine, because it may be called from a streaming
    // thread. It is installed before Run, so that even a very short graph reports its end.
    std::shared_ptr<NotifyRelay> relay = relay_;
    hr = slots_.mediaEvent->SetNotifyCallback([relay] { relay->notify(relay); });
    if (failed(hr))
        return failStart(hr, "can't set notify window", gateWasReset);

    {
        TraceLog::Scope lock(log_);
        if (log_.IsOpen()) {
            DumpFilterGraph(log_, slots_.graph.get());
            log_.Flush();
        }
    }

    hr = slots_.mediaControl->Run();
    if (failed(hr))
        return failStart(hr, "can't run graph", gateWasReset);
    traceInfo("StartConvert", "running");
    // Run may return before the filters have changed state; this wait makes sure they have before
    // the output file is looked up.
    FilterState graphState;
    slots_.mediaControl->GetState(kInfinite, &graphState);
    // The multiplexer has its file open now: remember which file that is.
    outputIdentity_ = mode == StartMode::Analyse ? std::nullopt : identityOf(output_.path);

    if (slots_.hasPositionSource())
        timer_.start();
    // Once per row: the conversion graph after an analysis continues the same file, while
    // startGraph above runs for each graph.
    if (mode != StartMode::ConvertAnalysed)
        progress_.startFile();

    ConversionTask* task = tasks_.task(currentRow_);
    std::string status = mode == StartMode::Analyse
                             ? "Analyzing \"" + std::string(inputFileName(task->inputPath())) + "\""
                             : "Writing \"" + output_.fileName + "\"";
    setRowStatus(currentRow_, status);
    if (log_.IsOpen())
        progress_.traceNextPosition();
    if (gateWasReset)
        PauseGate::instance().reset();
    UpdateStatus(StatusKind::Start);
    emit changed();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// StopConvert

HRESULT ConversionEngine::StopConvert(AnalysisResult* analysis) {
    // Stop waits for the streaming threads, and one held at a closed gate would never finish, so
    // the gate is opened first.
    PauseGate& gate = PauseGate::instance();
    bool gateWasReset = !gate.isSet();
    gate.set();

    if (slots_.hasPositionSource())
        timer_.stop();
    slots_.position = nullptr;
    slots_.seeking = nullptr;

    if (slots_.mediaEvent) {
        // Notifications end before the graph is stopped. A call that is already queued finds no
        // mediaEvent in OnConvertNotify and returns.
        slots_.mediaEvent->SetNotifyCallback({});
        slots_.mediaEvent = nullptr;
    }

    HRESULT result = S_OK;
    if (slots_.mediaControl) {
        traceInfo("StopConvert", "stopped");
        result = slots_.mediaControl->Stop();
        FilterState graphState;
        slots_.mediaControl->GetState(kInfinite, &graphState);
        slots_.mediaControl = nullptr;
    }

    slots_.mediaFilter = nullptr;
    slots_.source = nullptr;
    slots_.videoProcessorControl = nullptr;
    slots_.videoProcessor = nullptr;
    slots_.audioPostProcessor = nullptr;
    slots_.videoPostProcessor = nullptr;

    if (slots_.analyzerControl) {
        if (analysis) {
            // The results are read after the stop, when no more samples arrive, and before the
            // analyzer is released. The rectangle goes through a local, so a failed call leaves
            // `analysis->pictureRect` untouched.
            Rect picture;
            if (succeeded(slots_.analyzerControl->GetPictureRect(&picture)))
                analysis->pictureRect = picture;
            slots_.analyzerControl->GetInputAspect(&analysis->inputAspect);
            slots_.analyzerControl->GetInterlacing(&analysis->interlacing);
            slots_.analyzerControl->GetFrameDuration(&analysis->frameDuration);
        }
        slots_.analyzerControl = nullptr;
    }
    slots_.analyzer = nullptr;

    if (slots_.graph) {
        // The user's encoders outlive the graph and join the next one.
        if (slots_.videoEncoder)
            slots_.graph->RemoveFilter(slots_.videoEncoder.get());
        if (slots_.audioEncoder)
            slots_.graph->RemoveFilter(slots_.audioEncoder.get());
        slots_.graph = nullptr;
    }
    slots_.videoEncoder = nullptr;
    slots_.audioEncoder = nullptr;
    slots_.multiplexer = nullptr;
    slots_.builder = nullptr;

    // Converting at this point means an unfinished file, because completeConversion moves to
    // Completed before it calls here. After an analysis whose results are wanted the claimed file
    // stays, since the conversion graph will write under that name.
    if (state_ == EngineState::Converting && !noDeleteFlag() && !output_.path.empty())
        ::unlink(output_.path.c_str());
    // An analysis pass that does not go on to a conversion gives its claimed name back; so does
    // a conversion kept by the no-delete flag that never wrote a byte.
    if ((state_ == EngineState::Analysing && !analysis) ||
        (state_ == EngineState::Converting && noDeleteFlag()))
        releaseClaim();

    // Stopped keeps a second call, such as the one from EndBatch, from deleting the output again.
    // Idle is left alone, so a start that failed early doesn't make the engine look busy.
    if (state_ != EngineState::Idle) {
        state_ = EngineState::Stopped;
        if (gateWasReset)
            gate.reset();
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Batch

ConversionEngine::NextTask ConversionEngine::StartNextTask() {
    // Read once before the loop, because StartConvert changes state_: the button is switched by
    // the first graph of a batch, even if earlier rows failed.
    bool wasIdle = state_ == EngineState::Idle;
    if (currentRow_ >= 0) {
        if (ConversionTask* t = tasks_.task(currentRow_))
            progress_.rowDone(t->record().duration);
    }
    ++currentRow_;
    while (currentRow_ < tasks_.count()) {
        if (succeeded(StartConvert(StartMode::Analyse, AnalysisResult()))) {
            if (wasIdle) {
                frontEnd_.setStartButton(true, "Stop Convert");
                frontEnd_.applyEnableRules();
            }
            return NextTask::Running;
        }
        // A row that can't start is counted and its duration booked as done, so the batch progress
        // still moves on. If row 0 fails and row 1 runs, errorCount_ is 1, currentRow_ is 1 and
        // the result is Running.
        ++errorCount_;
        if (ConversionTask* t = tasks_.task(currentRow_))
            progress_.rowDone(t->record().duration);
        ++currentRow_;
    }
    currentRow_ = -1;
    for (int i = 0; i < tasks_.count(); ++i)
        tasks_.setSelected(i, false);
    EndBatch(false);
    return NextTask::ListDone;
}

void ConversionEngine::EndBatch(bool userStop) {
    // A batch whose every row failed before a graph was built never left Idle; it still ends,
    // with its summary, so that a front end waiting for the end hears of it.
    if (state_ == EngineState::Idle && !batchActive_)
        return;
    batchActive_ = false;
    // Needs the old state_ to know whether a partial file must go, so Idle is set only afterwards.
    StopConvert(nullptr);
    // StopConvert closes the gate again if the batch was paused; opening it here lets the next
    // batch start unpaused.
    PauseGate::instance().set();
    state_ = EngineState::Idle;
    currentRow_ = -1;
    progress_.endBatch();
    frontEnd_.setStartButton(false, "Start Convert");
    frontEnd_.applyEnableRules();
    // Errors take the place of the converted count: 2 files converted and 1 failed reads "1 error
    // occurred".
    if (errorCount_ > 0)
        batchStatusText_ =
            formatText("%u error%s occurred", errorCount_, errorCount_ == 1 ? "" : "s");
    else
        batchStatusText_ =
            formatText("%u file%s converted", convertedCount_, convertedCount_ == 1 ? "" : "s");
    UpdateStatus(StatusKind::Tick);
    tasks_.selectInState(TaskState::Completed);
    // Only a list that ran to its end shuts the system down. state_ is already Idle, so
    // abortOnClose lets the window close without a question.
    if (settings_.autoShutdown && !userStop) {
        ExitCommand shutdown = shutdownCommand();
        SetExitCommand(shutdown.program, shutdown.arguments);
        frontEnd_.requestClose();
    }
    emit changed();
    frontEnd_.batchEnded(userStop);
}

void ConversionEngine::UpdateStatus(StatusKind kind) {
    progress_.update(kind, progressContext());
    // The row is skipped when none is current, as in EndBatch, but the batch text is refreshed
    // either way.
    if (currentRow_ >= 0 && currentRow_ < tasks_.count()) {
        tasks_.refreshRow(currentRow_);
        frontEnd_.refreshRow(currentRow_);
    }
    frontEnd_.refreshBatchStatus();
}

void ConversionEngine::ReportConversionError(HRESULT hr) {
    setRowStatus(currentRow_, conversionErrorText(hr));
    setRowState(currentRow_, TaskState::Failed);
}

}  // namespace tessaly
