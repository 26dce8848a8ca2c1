// tessaly-cli convert: converts files with the same engine, settings and components as the
// desktop program. The options default to the stored settings and are not saved back unless
// --save-settings is given.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliFrontEnd.h"
#include "cli/ConvertOptions.h"
#include "cli/EncoderNames.h"
#include "cli/Subcommand.h"
#include "engine/ConversionEngine.h"
#include "engine/EngineSession.h"
#include "engine/InputProbe.h"
#include "model/AppOptions.h"
#include "model/ConverterSettings.h"
#include "model/TaskList.h"
#include "tracelog/LogSession.h"

namespace tessaly::cli {
namespace {

// Every signal that means "the user (or the session) wants this to end": Ctrl-C, kill, the
// terminal or SSH connection closing, Ctrl-\. Each stops the conversion cleanly.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int interruptPipe[2] = {-1, -1};

void onInterrupt(int) {
    char c = 'i';
    [[maybe_unused]] ssize_t n = ::write(interruptPipe[1], &c, 1);
    // A second signal ends the program the default way.
    for (int s : kStopSignals)
        ::signal(s, SIG_DFL);
}

void restoreSignals() {
    for (int s : kStopSignals)
        ::signal(s, SIG_DFL);
}

// The refusal report of the add command, for the files that could not be read.
std::string refusalSummary(const std::vector<std::string>& refused, size_t attempted) {
    if (refused.size() == 1)
        return refusedInputMessage(refused.front());
    std::string which = refused.size() == attempted ? "All" : "Some";
    return which +
           " of the files cannot be read by this application and were not added to the list.";
}

// The folder as an absolute path without a trailing "/", so that what is stored means the same
// folder from wherever the next run starts.
std::string absoluteFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(folder, error);
    if (error)
        return folder;
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string countText(uint32_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// The settings options given on this command line, over `settings`.
void applyGivenOptions(ConverterSettings& settings, const ConvertOptions& o,
                       const std::optional<std::string>& outputFolder) {
    if (o.format)
        settings.outputFormat = *o.format;
    if (o.resolution)
        settings.outputResolution = *o.resolution;
    if (outputFolder)
        settings.outputFolder = *outputFolder;
    if (o.overwrite)
        settings.overwrite = *o.overwrite;
}

// Stores the options given on this command line over the stored settings, and nothing else:
// the forced switches of this run (no preview, no automatic shutdown) stay out, and the stored
// conversion list is written back as it was.
void saveGivenOptions(EngineSession& session, const ConvertOptions& o,
                      const std::optional<std::string>& outputFolder) {
    ConverterSettings stored;
    ConverterSettings::Loaded loaded = stored.load(session.section());
    applyGivenOptions(stored, o, outputFolder);
    TaskList list;
    list.load(loaded, session.section());
    std::vector<const ConversionTask*> tasks;
    for (int i = 0; i < list.count(); ++i)
        tasks.push_back(list.task(i));
    const EncoderLists& encoders = session.encoders();
    std::string audio = o.audioEncoder ? encoders.audioCombo().selectedText() : loaded.audioEncoder;
    std::string video = o.videoEncoder ? encoders.videoCombo().selectedText() : loaded.videoEncoder;
    stored.save(session.section(), tasks, audio, video);
}

int runConvert(const std::vector<std::string>& args) {
    ConvertOptions o;
    if (auto error = parseConvertOptions(args, o))
        return usageError(*error);

    CliApplication app;
    EngineSession session;
    session.start();
    routeLibraryMessages(o.verbose);
    ConverterSettings& settings = session.settings();
    settings.ensureOutputFolderExists();
    std::optional<std::string> outputFolder;
    if (o.outputFolder)
        outputFolder = absoluteFolder(*o.outputFolder);
    applyGivenOptions(settings, o, outputFolder);
    // A command-line tool does not power the machine off and has no window to preview in.
    settings.autoShutdown = false;
    settings.preview = false;
    if (settings.outputFormat >= kOutputFormatCount)
        return failure("the stored output format is not valid; give --format");
    struct stat st {};
    if (::stat(settings.outputFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return failure("output folder '" + settings.outputFolder + "' does not exist");

    setNoDeleteFlag(o.noDelete);
    if (o.logPath && failed(session.openLog(*o.logPath, o.logMask, LogOpenMode::Overwrite,
                                            "Tessaly", std::time(nullptr))))
        printValue(stderr, "warning", "cannot open the log file '" + *o.logPath + "'");
    // The same inventory the desktop program writes: the components are loaded by now.
    session.writeComponentInventory();

    session.fillEncoderLists(o.audioEncoder, o.videoEncoder);
    EncoderLists& encoders = session.encoders();
    if (o.videoEncoder &&
        strcasecmp(encoders.videoCombo().selectedText().c_str(), o.videoEncoder->c_str()) != 0)
        return failure("no video encoder named '" + *o.videoEncoder +
                       "'; the video encoders are: " + joinedNames(encoders.videoCombo()));
    if (o.audioEncoder &&
        strcasecmp(encoders.audioCombo().selectedText().c_str(), o.audioEncoder->c_str()) != 0)
        return failure("no audio encoder named '" + *o.audioEncoder +
                       "'; the audio encoders are: " + joinedNames(encoders.audioCombo()));

    TaskList tasks;
    std::vector<std::string> refused;
    for (const std::string& file : o.files) {
        RefPtr<ConversionTask> task;
        HRESULT hr = probeNewTask(file, &task);
        if (failed(hr) || !task) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%.8X", uint32_t(hr));
            printValue(stderr, "error", std::string(code) + " " + refusedInputMessage(file));
            refused.push_back(file);
            continue;
        }
        TaskRecord& r = task->record();
        if (o.aspect)
            r.aspectOption = *o.aspect;
        if (o.border)
            r.borderOption = *o.border;
        if (o.interlacing)
            r.interlaceOption = *o.interlacing;
        tasks.appendTask(std::move(task));
    }
    if (!refused.empty())
        std::fprintf(stderr, "%s\n", escapeValue(refusalSummary(refused, o.files.size())).c_str());

    uint32_t converted = 0;
    uint32_t errors = uint32_t(refused.size());
    bool allConverted = refused.empty();
    if (tasks.count() > 0) {
        bool live = ::isatty(2);
        CliFrontEnd frontEnd(tasks, settings, stderr, live);
        ConversionEngine engine(tasks, settings, frontEnd);
        frontEnd.setEngine(&engine);
        engine.setUserEncoders(encoders.videoItem(), encoders.audioItem());

        // A stop signal ends the conversion cleanly; p and Enter on a terminal toggles pause.
        // Without a terminal (after a hang-up) writing progress must fail quietly, not kill us.
        ::signal(SIGPIPE, SIG_IGN);
        if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            for (int s : kStopSignals)
                ::signal(s, onInterrupt);
        }
        QSocketNotifier interrupts(interruptPipe[0], QSocketNotifier::Read);
        QObject::connect(&interrupts, &QSocketNotifier::activated, [&] {
            char c;
            while (::read(interruptPipe[0], &c, 1) > 0) {
            }
            if (!engine.isIdle()) {
                frontEnd.say("Stopping...");
                engine.onStopButton();
            }
        });
        std::optional<QSocketNotifier> keys;
        if (::isatty(0)) {
            keys.emplace(0, QSocketNotifier::Read);
            QObject::connect(&*keys, &QSocketNotifier::activated, [&] {
                char buf[256];
                ssize_t n = ::read(0, buf, sizeof buf);
                if (n <= 0) {
                    keys->setEnabled(false);
                    return;
                }
                for (ssize_t i = 0; i < n; ++i) {
                    if ((buf[i] == 'p' || buf[i] == 'P') && !engine.isIdle()) {
                        engine.togglePause();
                        frontEnd.say(engine.isPaused() ? "Paused (p and Enter to resume)"
                                                       : "Resumed");
                    }
                }
            });
            frontEnd.say("Converting; type p and Enter to pause or resume, Ctrl-C to stop.");
        }

        engine.onStartButton();
        if (!frontEnd.ended())
            QCoreApplication::exec();
        frontEnd.endLiveLine();

        for (int i = 0; i < tasks.count(); ++i) {
            ConversionTask* t = tasks.task(i);
            const TaskRecord& r = t->record();
            printValue("file", t->inputPath());
            printValue("status", t->statusText());
            if (t->state() == TaskState::Completed)
                printValue("output", fieldText(r.outputPath));
            else
                allConverted = false;
            printValue("input_aspect", fieldText(r.inputAspectText));
            printValue("interlace_removal", fieldText(r.interlaceText));
            printValue("input_cropping", fieldText(r.croppingText));
            printValue("output_dimensions", fieldText(r.outputDimensionsText));
            printValue("output_size", fieldText(r.outputSizeText));
            printValue("output_bitrate", fieldText(r.outputBitrateText));
            printValue("elapsed", fieldText(r.elapsedText));
        }
        converted = engine.convertedCount();
        errors += engine.errorCount();
        restoreSignals();
    }
    // Refused files count like the rows that failed, in the summary as in errors=.
    std::string summary = errors > 0 ? countText(errors, "error") + " occurred"
                                     : countText(converted, "file") + " converted";
    printValue("summary", summary);
    std::printf("converted=%u\n", converted);
    std::printf("errors=%u\n", errors);

    if (o.saveSettings)
        saveGivenOptions(session, o, outputFolder);
    session.closeLog();
    std::fflush(stdout);
    return allConverted && tasks.count() > 0 ? 0 : 1;
}

SubcommandRegistration convertCommand({
    "convert",
    "convert [options] [--] FILE...",
    "  Converts the files with the stored settings, or those given:\n"
    "    --format NAME          AVI, DIVX-AVI, MKV, WMV, X264-MKV or XVID-AVI\n"
    "    --resolution R         Auto, 480p, 576p, 720p, 1080p, or 0-4\n"
    "    --output-folder DIR    where the outputs go (also -o DIR)\n"
    "    --overwrite            replace existing outputs instead of numbering new names\n"
    "    --video-encoder NAME   AVI/MKV: the video encoder, Uncompressed or Passthrough\n"
    "    --audio-encoder NAME   AVI/MKV: the audio encoder, Uncompressed or Passthrough\n"
    "                           (tessaly-cli encoders lists the names)\n"
    "    --aspect N             0 auto, 1 \"1:1 Pixel\", 2 \"4:3 Picture\", 3 \"16:9 Picture\"\n"
    "    --border N             0 auto, 1 none, 2 4:3, 3 16:9, 4 1.85:1, 5 2.35:1, 6 2.39:1\n"
    "    --interlacing N        0 auto, 1 no, 2 yes\n"
    "    --log FILE             write the XML trace log; --log-mask N adds sample records\n"
    "    --no-delete            keep the partial output of an interrupted conversion\n"
    "    --save-settings        store the options given here (and only those) as the settings\n"
    "    --verbose, -v          also show the media libraries' own messages on stderr\n"
    "    --                     ends the options: every argument after it is a file\n"
    "  Without -o the stored output folder is used; when it is gone, the documents folder,\n"
    "  else the home folder. Progress goes to stderr (a live line on a terminal); on a terminal\n"
    "  p and Enter pauses and resumes; Ctrl-C, SIGTERM, SIGHUP and SIGQUIT stop (the partial\n"
    "  output is deleted unless --no-delete). Per file it prints file=, status=, output=\n"
    "  (converted files), input_aspect=, interlace_removal=, input_cropping=,\n"
    "  output_dimensions=, output_size=, output_bitrate= and elapsed=, then summary=,\n"
    "  converted= and errors= (files that could not be read count as errors).\n"
    "  Exit code 0 only when every file was converted.\n",
    runConvert,
    convertValueOptions(),
});

}  // namespace
}  // namespace tessaly::cli
