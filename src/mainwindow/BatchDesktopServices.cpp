/*
 * Ties a conversion batch to the desktop: it asks for sleep to be held off while the engine works
 * and sends a notice when a batch ends. The engine's changed signal drives sync(), which derives
 * the wish afresh from the engine's state, so repeated calls do no harm. batchEnded() syncs once
 * more and then decides whether a notice is due.
 */
#include "mainwindow/BatchDesktopServices.h"

#include <QFileInfo>
#include <QWidget>

#include "engine/ConversionEngine.h"
#include "model/TaskList.h"
#include "platform/DesktopNotifier.h"
#include "platform/SleepInhibitor.h"

namespace tessaly {

namespace {
constexpr int kNamesListed = 5;
}

// `window` is the parent and is used later without a null check, so it must not be null. The two
// helpers are children of this object and go with it.
BatchDesktopServices::BatchDesktopServices(QWidget* window, ConversionEngine& engine,
                                           TaskList& tasks)
    : QObject(window),
      window_(window),
      engine_(engine),
      tasks_(tasks),
      inhibitor_(
          new SleepInhibitor(QStringLiteral("Tessaly"), QStringLiteral("Converting videos"), this)),
      notifier_(new DesktopNotifier(QStringLiteral("Tessaly"), QStringLiteral("tessaly"), this)) {
    connect(&engine_, &ConversionEngine::changed, this, &BatchDesktopServices::sync);
}

void BatchDesktopServices::sync() {
    // A paused batch does not keep the machine awake.
    inhibitor_->setWanted(!engine_.isIdle() && !engine_.isPaused());
}

void BatchDesktopServices::batchEnded(bool userStop) {
    // This comes before the early return, so the sleep request is updated even when no notice is
    // sent.
    sync();
    if (userStop || window_->isActiveWindow())
        return;
    notifier_->notify(noticeSummary(), noticeBody());
}

QString BatchDesktopServices::noticeSummary() const {
    return QStringLiteral("Tessaly: ") + QString::fromStdString(engine_.batchStatusText());
}

QString BatchDesktopServices::noticeBody() const {
    QStringList converted;
    for (int row = 0; row < tasks_.count(); ++row) {
        const ConversionTask* task = tasks_.task(row);
        if (task->state() == TaskState::Completed)
            converted << QFileInfo(QString::fromStdString(fieldText(task->record().outputPath)))
                             .fileName();
    }
    uint32_t done = engine_.convertedCount();
    QString body =
        QStringLiteral("%1 converted, %2 failed.")
            .arg(done == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(done))
            .arg(engine_.errorCount());
    if (!converted.isEmpty()) {
        QStringList shown = converted.mid(0, kNamesListed);
        body += QLatin1Char('\n') + shown.join(QStringLiteral(", "));
        // With eight names, five are listed, followed by " and 3 more".
        if (converted.size() > kNamesListed)
            body += QStringLiteral(" and %1 more").arg(converted.size() - kNamesListed);
    }
    return body;
}

}  // namespace tessaly
