#include "cli/CliFrontEnd.h"

#include <QCoreApplication>

#include <sys/ioctl.h>

#include <chrono>

#include "cli/Subcommand.h"
#include "engine/ConversionEngine.h"
#include "model/ConverterSettings.h"
#include "model/TaskList.h"

namespace tessaly::cli {

namespace {
long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The width of the terminal behind `out`, or 0 when it is none (or says nothing).
size_t terminalColumns(std::FILE* out) {
    struct winsize size {};
    if (::ioctl(::fileno(out), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

// Cuts `line` to fewer than `columns` characters (the last column stays free, so the terminal
// never wraps), at a character boundary of its UTF-8 text.
void fitToColumns(std::string& line, size_t columns) {
    if (columns == 0)
        return;
    size_t shown = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80)
            continue;  // a continuation byte belongs to the character before it
        if (++shown == columns) {
            line.resize(i);
            return;
        }
    }
}
}  // namespace

CliFrontEnd::CliFrontEnd(TaskList& tasks, ConverterSettings& settings, std::FILE* progressOut,
                         bool live)
    : tasks_(tasks), settings_(settings), out_(progressOut), live_(live) {}

Answer CliFrontEnd::askQuestion(const std::string&, bool) {
    // The command line is the user's whole answer: the list holds only the files given, and a
    // stop question follows the user's own interrupt.
    return Answer::Yes;
}

std::string CliFrontEnd::outputFolderText() {
    return settings_.outputFolder;
}

void CliFrontEnd::endLiveLine() {
    if (live_ && lineOpen_) {
        std::fputs("\n", out_);
        lineOpen_ = false;
    }
}

void CliFrontEnd::say(const std::string& line) {
    endLiveLine();
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

void CliFrontEnd::refreshRow(int row) {
    ConversionTask* task = tasks_.task(row);
    if (!task)
        return;
    std::string status = task->statusText();
    // Every change of a row's status gets a line of its own ("Analyzing", "Writing", errors).
    if (row != lastRow_ || status != lastStatus_) {
        lastRow_ = row;
        lastStatus_ = status;
        if (!status.empty())
            say("[" + std::to_string(row + 1) + "/" + std::to_string(tasks_.count()) + "] " +
                escapeValue(status));
    }
}

void CliFrontEnd::refreshBatchStatus() {
    printProgress(false);
}

void CliFrontEnd::printProgress(bool force) {
    if (!engine_ || engine_->isIdle())
        return;
    long long now = nowMs();
    if (!force && now - lastPrintMs_ < (live_ ? 200 : 1000))
        return;
    lastPrintMs_ = now;
    int row = engine_->currentRow();
    ConversionTask* task = tasks_.task(row);
    std::string line;
    if (task) {
        const TaskRecord& r = task->record();
        line = "[" + std::to_string(row + 1) + "/" + std::to_string(tasks_.count()) + "] ";
        line += engine_->isPaused()                 ? "Paused"
                : fieldText(r.progressText).empty() ? "--"
                                                    : fieldText(r.progressText);
        line += "  elapsed " + fieldText(r.elapsedText);
        std::string remaining = fieldText(r.remainingText);
        if (!remaining.empty())
            line += "  remaining " + remaining;
        std::string size = fieldText(r.outputSizeText);
        if (!size.empty())
            line += "  " + size;
        std::string bitrate = fieldText(r.outputBitrateText);
        if (!bitrate.empty())
            line += "  " + bitrate;
    }
    const ProgressTracker& p = engine_->progress();
    line += "  | overall " + p.overallPercentText() + "  elapsed " + p.overallElapsedText();
    if (!p.overallRemainingText().empty())
        line += "  remaining " + p.overallRemainingText();
    if (live_) {
        fitToColumns(line, terminalColumns(out_));
        std::fprintf(out_, "\r\033[K%s", line.c_str());
        lineOpen_ = true;
    } else {
        std::fprintf(out_, "%s\n", line.c_str());
    }
    std::fflush(out_);
}

void CliFrontEnd::batchEnded(bool) {
    endLiveLine();
    ended_ = true;
    QCoreApplication::exit(0);
}

}  // namespace tessaly::cli
