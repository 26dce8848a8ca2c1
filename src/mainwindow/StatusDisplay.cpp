/*
 * Copies the state of the engine and of one task into the status labels, progress bars and window
 * title. refresh() reads the values anew on each call and ends with the title, which
 * refreshTitle() can also update alone. Until setEngine() has supplied an engine, refresh()
 * changes nothing and titleText() gives the plain name.
 */
#include "mainwindow/StatusDisplay.h"

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include "engine/ConversionEngine.h"
#include "mainwindow/MainWindowControls.h"
#include "model/TaskList.h"

namespace tessaly {

namespace {

void setText(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

StatusDisplay::StatusDisplay(QWidget* window, const MainWindowControls& controls, TaskList& tasks)
    : window_(window), c_(controls), tasks_(tasks) {}

void StatusDisplay::refresh(int row) {
    if (!engine_)
        return;
    const bool running = !engine_->isIdle();
    // A negative row and a null result from the list both mean no task, and take the clearing
    // branch even while a batch runs.
    const ConversionTask* task = row >= 0 ? tasks_.task(row) : nullptr;
    if (task && running) {
        const TaskRecord& r = task->record();
        setText(c_.statusText,
                engine_->isPaused() ? QStringLiteral("Paused") : qs(task->statusText()));
        // Capped while still unsigned: 40000 becomes 32767, and a position beyond the int range
        // cannot turn negative in the cast.
        c_.fileProgress->setValue(int(std::min<uint32_t>(r.progressPosition, 32767)));
        setText(c_.fileProgressText, qs(fieldText(r.progressText)));
        setText(c_.fileElapsed, qs(fieldText(r.elapsedText)));
        setText(c_.fileRemaining, qs(fieldText(r.remainingText)));
    } else {
        setText(c_.statusText, qs(engine_->batchStatusText()));
        c_.fileProgress->setValue(0);
        setText(c_.fileProgressText, QString());
        setText(c_.fileElapsed, QString());
        setText(c_.fileRemaining, QString());
    }
    const ProgressTracker& p = engine_->progress();
    c_.overallProgress->setValue(int(std::min<uint32_t>(p.overallPosition(), 32767)));
    setText(c_.overallProgressText, qs(p.overallPercentText()));
    setText(c_.overallElapsed, qs(p.overallElapsedText()));
    setText(c_.overallRemaining, qs(p.overallRemainingText()));
    refreshTitle();
}

QString StatusDisplay::titleText() const {
    QString title = QStringLiteral("Tessaly");
    if (!window_->isMinimized() || !engine_)
        return title;
    // The idle test keeps a pause state reported by an idle engine out of the title.
    if (!engine_->isIdle() && engine_->isPaused())
        return title + QStringLiteral(": Paused");
    const std::string& percent = engine_->progress().overallPercentText();
    if (!percent.empty())
        return title + QStringLiteral(": ") + qs(percent);
    return title;
}

void StatusDisplay::refreshTitle() {
    QString title = titleText();
    if (window_->windowTitle() != title)
        window_->setWindowTitle(title);
}

}  // namespace tessaly
