// BatchDesktopServices: what a desktop user expects around a batch beyond the window itself.
// While a batch converts (not while it is paused) the machine is kept from going to sleep
// (SleepInhibitor); when a batch comes to its end by itself while the window is not the active
// one, a desktop notification says what was converted and how many files failed.
//
// Thread: the GUI thread.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace tessaly {

class ConversionEngine;
class DesktopNotifier;
class SleepInhibitor;
class TaskList;

class BatchDesktopServices : public QObject {
    Q_OBJECT

  public:
    BatchDesktopServices(QWidget* window, ConversionEngine& engine, TaskList& tasks);

    // The engine's state changed: the inhibitor follows (wanted while running and not paused).
    void sync();
    // The batch ended; `userStop` when the user stopped it (no notice then).
    void batchEnded(bool userStop);

    // The notice's texts for the batch that just ended.
    QString noticeSummary() const;
    QString noticeBody() const;

    SleepInhibitor& inhibitor() { return *inhibitor_; }

  private:
    QWidget* window_;
    ConversionEngine& engine_;
    TaskList& tasks_;
    SleepInhibitor* inhibitor_;
    DesktopNotifier* notifier_;
};

}  // namespace tessaly
