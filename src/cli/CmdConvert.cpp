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
#include <optional>
#include <string>
#include <vector>

#include "model/AppOptions.h"
#include "model/ConverterSettings.h"
#include "cli/CliFrontEnd.h"
#include "cli/Subcommand.h"
#include "engine/ConversionEngine.h"
#include "engine/EngineSession.h"
#include "engine/InputProbe.h"
#include "model/TaskList.h"

namespace tessaly::cli {
namespace {

int interruptPipe[2] = {-1, -1};

void onInterrupt(int) {
    char c = 'i';
    [[maybe_unused]] ssize_t n = ::write(interruptPipe[1], &c, 1);
    // A second interrupt ends the program the default way.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
}

struct ConvertOptions {
    std::optional<uint32_t> format;
    std::optional<uint32_t> resolution;
    std::optional<std::string> outputFolder;
    bool overwrite = false;
    std::optional<std::string> videoEncoder;
    std::optional<std::string> audioEncoder;
    std::optional<uint32_t> aspect, border, interlacing;
    std::optional<std::string> logPath;
    uint32_t logMask = 0;
    bool noDelete = false;
    bool saveSettings = false;
    std::vector<std::string> files;
};

std::optional<uint32_t> parseFormat(const std::string& text) {
    for (uint32_t i = 0; i < kOutputFormatCount; ++i)
        if (strcasecmp(text.c_str(), outputFormatText(i)) == 0)
            return i;
    return std::nullopt;
}

std::optional<uint32_t> parseResolution(const std::string& text) {
    unsigned long long n = 0;
    if (parseUnsigned(text, n))
        return n < kOutputResolutionCount ? std::optional<uint32_t>(uint32_t(n)) : std::nullopt;
    if (strcasecmp(text.c_str(), "auto") == 0)
        return 0;
    for (uint32_t i = 0; i < kOutputResolutionCount; ++i)
        if (strcasecmp(text.c_str(), outputResolutionText(i)) == 0)
            return i;
    return std::nullopt;
}

std::optional<uint32_t> parseBounded(const std::string& text, uint32_t max) {
    unsigned long long n = 0;
    if (!parseUnsigned(text, n) || n > max)
        return std::nullopt;
    return uint32_t(n);
}

// Parses the arguments; returns an error message, or nothing when they are fine.
std::optional<std::string> parseOptions(const std::vector<std::string>& args, ConvertOptions& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        auto need = [&](const char* what) -> std::optional<std::string> {
            if (!takeValue(args, i, v))
                return std::string(a) + " needs " + what;
            return std::nullopt;
        };
        if (a == "--format") {
            if (auto e = need("a format name"))
                return e;
            if (!(o.format = parseFormat(v)))
                return "unknown format '" + v + "' (AVI, DIVX-AVI, MKV, WMV, X264-MKV, XVID-AVI)";
        } else if (a == "--resolution") {
            if (auto e = need("a resolution"))
                return e;
            if (!(o.resolution = parseResolution(v)))
                return "unknown resolution '" + v + "' (Auto, 480p, 576p, 720p, 1080p or 0-4)";
        } else if (a == "--output-folder" || a == "-o") {
            if (auto e = need("a folder"))
                return e;
            o.outputFolder = v;
        } else if (a == "--overwrite") {
            o.overwrite = true;
        } else if (a == "--video-encoder") {
            if (auto e = need("an encoder name"))
                return e;
            o.videoEncoder = v;
        } else if (a == "--audio-encoder") {
            if (auto e = need("an encoder name"))
                return e;
            o.audioEncoder = v;
        } else if (a == "--aspect" || a == "--border" || a == "--interlacing") {
            if (auto e = need("a number"))
                return e;
            uint32_t max = a == "--aspect" ? 3 : a == "--border" ? 6 : 2;
            auto n = parseBounded(v, max);
            if (!n)
                return a + " takes a number from 0 to " + std::to_string(max);
            (a == "--aspect" ? o.aspect : a == "--border" ? o.border : o.interlacing) = n;
        } else if (a == "--log") {
            if (auto e = need("a file"))
                return e;
            o.logPath = v;
        } else if (a == "--log-mask") {
            if (auto e = need("a number"))
                return e;
            o.logMask = parseLevelMask(v);
        } else if (a == "--no-delete") {
            o.noDelete = true;
        } else if (a == "--save-settings") {
            o.saveSettings = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return "unknown option '" + a + "'";
        } else {
            o.files.push_back(a);
        }
    }
    if (o.files.empty())
        return std::string("no input files given");
    return std::nullopt;
}

// The refusal report of the add command, for the files that could not be read.
std::string refusalSummary(const std::vector<std::string>& refused, size_t attempted) {
    if (refused.size() == 1)
        return RefusedInputMessage(refused.front());
    std::string which = refused.size() == attempted ? "All" : "Some";
    return which +
           " of the files cannot be read by this application and were not added to the list.";
}

int runConvert(const std::vector<std::string>& args) {
    ConvertOptions o;
    if (auto error = parseOptions(args, o))
        return usageError(*error);

    int argc = 1;
    char name[] = "tessaly-cli";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    EngineSession session;
    session.start();
    ConverterSettings& settings = session.settings();
    settings.ensureOutputFolderExists();
    if (o.format)
        settings.outputFormat = *o.format;
    if (o.resolution)
        settings.outputResolution = *o.resolution;
    if (o.outputFolder)
        settings.outputFolder = *o.outputFolder;
    if (o.overwrite)
        settings.overwrite = true;
    // A command-line tool does not power the machine off.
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
        std::fprintf(stderr, "warning: cannot open the log file '%s'\n", o.logPath->c_str());
    // The same inventory the desktop program writes: the components are loaded by now.
    session.writeComponentInventory();

    session.fillEncoderLists(o.audioEncoder, o.videoEncoder);
    EncoderLists& encoders = session.encoders();
    if (o.videoEncoder &&
        strcasecmp(encoders.videoCombo().selectedText().c_str(), o.videoEncoder->c_str()) != 0)
        return failure("no video encoder named '" + *o.videoEncoder + "'");
    if (o.audioEncoder &&
        strcasecmp(encoders.audioCombo().selectedText().c_str(), o.audioEncoder->c_str()) != 0)
        return failure("no audio encoder named '" + *o.audioEncoder + "'");

    TaskList tasks;
    std::vector<std::string> refused;
    for (const std::string& file : o.files) {
        RefPtr<ConversionTask> task;
        HRESULT hr = ProbeNewTask(file, &task);
        if (failed(hr) || !task) {
            std::fprintf(stderr, "error=0x%.8X %s\n", uint32_t(hr),
                         RefusedInputMessage(file).c_str());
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
        std::fprintf(stderr, "%s\n", refusalSummary(refused, o.files.size()).c_str());

    int exitCode = 1;
    if (tasks.count() > 0) {
        bool live = ::isatty(2);
        CliFrontEnd frontEnd(tasks, settings, stderr, live);
        ConversionEngine engine(tasks, settings, frontEnd);
        frontEnd.setEngine(&engine);
        engine.setUserEncoders(encoders.videoItem(), encoders.audioItem());

        // Ctrl-C stops the conversion cleanly; p and Enter on a terminal toggles pause.
        if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            ::signal(SIGINT, onInterrupt);
            ::signal(SIGTERM, onInterrupt);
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
            app.exec();
        frontEnd.endLiveLine();

        bool allConverted = refused.empty();
        for (int i = 0; i < tasks.count(); ++i) {
            ConversionTask* t = tasks.task(i);
            const TaskRecord& r = t->record();
            std::printf("file=%s\n", t->inputPath().c_str());
            std::printf("status=%s\n", t->statusText().c_str());
            if (t->state() == TaskState::Completed)
                std::printf("output=%s\n", fieldText(r.outputPath).c_str());
            else
                allConverted = false;
            std::printf("input_aspect=%s\n", fieldText(r.inputAspectText).c_str());
            std::printf("interlace_removal=%s\n", fieldText(r.interlaceText).c_str());
            std::printf("input_cropping=%s\n", fieldText(r.croppingText).c_str());
            std::printf("output_dimensions=%s\n", fieldText(r.outputDimensionsText).c_str());
            std::printf("output_size=%s\n", fieldText(r.outputSizeText).c_str());
            std::printf("output_bitrate=%s\n", fieldText(r.outputBitrateText).c_str());
            std::printf("elapsed=%s\n", fieldText(r.elapsedText).c_str());
        }
        std::printf("summary=%s\n", engine.batchStatusText().c_str());
        std::printf("converted=%u\n", engine.convertedCount());
        std::printf("errors=%u\n", engine.errorCount() + uint32_t(refused.size()));
        exitCode = allConverted ? 0 : 1;
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
    } else {
        std::printf("summary=no files to convert\n");
    }

    if (o.saveSettings) {
        // The stored conversion list belongs to the desktop program: it is written back as it was.
        TaskList stored;
        stored.load(session.loaded(), session.section());
        session.save(stored);
    }
    session.closeLog();
    std::fflush(stdout);
    return exitCode;
}

SubcommandRegistration convertCommand({
    "convert",
    "convert [options] FILE...",
    "  Converts the files with the stored settings, or those given:\n"
    "    --format NAME          AVI, DIVX-AVI, MKV, WMV, X264-MKV or XVID-AVI\n"
    "    --resolution R         Auto, 480p, 576p, 720p, 1080p, or 0-4\n"
    "    --output-folder DIR    where the outputs go (also -o DIR)\n"
    "    --overwrite            replace existing outputs instead of numbering new names\n"
    "    --video-encoder NAME   AVI/MKV: the video encoder, Uncompressed or Passthrough\n"
    "    --audio-encoder NAME   AVI/MKV: the audio encoder, Uncompressed or Passthrough\n"
    "    --aspect N             0 auto, 1 \"1:1 Pixel\", 2 \"4:3 Picture\", 3 \"16:9 Picture\"\n"
    "    --border N             0 auto, 1 none, 2 4:3, 3 16:9, 4 1.85:1, 5 2.35:1, 6 2.39:1\n"
    "    --interlacing N        0 auto, 1 no, 2 yes\n"
    "    --log FILE             write the XML trace log; --log-mask N adds sample records\n"
    "    --no-delete            keep the partial output of an interrupted conversion\n"
    "    --save-settings        store the options given as the new settings\n"
    "  Progress goes to stderr (a live line on a terminal); on a terminal p and Enter pauses\n"
    "  and resumes, Ctrl-C stops. Per file it prints file=, status=, output= (converted\n"
    "  files), input_aspect=, interlace_removal=, input_cropping=, output_dimensions=,\n"
    "  output_size=, output_bitrate= and elapsed=, then summary=, converted= and errors=.\n"
    "  Exit code 0 only when every file was converted.\n",
    runConvert,
});

}  // namespace
}  // namespace tessaly::cli
