/*
 * Follows a modal dialog from inside its own event loop. An event filter on the application
 * notices a DownloadDialog being shown and attaches to its progress bar and its fileStarted
 * signal, while a timer enforces the deadline and runs the test's step. The QApplication must
 * exist before a spy is made, and the spy must be made before the dialog is shown.
 */
#include "DownloadSpy.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include <cstdlib>

namespace tessaly::test {

DownloadSpy::DownloadSpy(std::chrono::milliseconds deadline) : deadline_(deadline) {
    qApp->installEventFilter(this);
    ticker_.setInterval(5);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        // dialog_ is a QPointer and turns null when the dialog is destroyed, so ticks between two
        // dialogs do nothing.
        if (!dialog_ || !dialog_->isVisible())
            return;
        // Checked before the step, so a step still waiting for its condition can't keep the dialog
        // open.
        if (std::chrono::steady_clock::now() - shownAt_ > deadline_) {
            timedOut = true;
            clickCancel();
            return;
        }
        if (step)
            step(*this);
    });
    ticker_.start();
}

DownloadSpy::~DownloadSpy() {
    qApp->removeEventFilter(this);
}

// Returning false lets the event go on to the dialog. The comparison with dialog_ keeps a dialog
// shown again from being connected twice.
bool DownloadSpy::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show)
        if (auto* dialog = qobject_cast<DownloadDialog*>(watched); dialog && dialog != dialog_)
            attach(dialog);
    return false;
}

void DownloadSpy::attach(DownloadDialog* dialog) {
    dialog_ = dialog;
    ++dialogsShown;
    shownAt_ = std::chrono::steady_clock::now();
    auto* bar = dialog->findChild<QProgressBar*>();
    connect(bar, &QProgressBar::valueChanged, this, [this, bar](int value) {
        maximum = bar->maximum();
        if (values.empty() || values.back() != value)
            values.push_back(value);
    });
    connect(dialog, &DownloadDialog::fileStarted, this, [this](int index, const QString& url) {
        // Runs inside the signal, so text and progress are those at the very start of the file.
        started.emplace_back(index, url);
        texts.push_back(statusText());
        progressAtStart.push_back(progress());
    });
}

int DownloadSpy::progress() const {
    return dialog_ ? dialog_->findChild<QProgressBar*>()->value() : -1;
}

QString DownloadSpy::statusText() const {
    return dialog_ ? dialog_->findChild<QLabel*>()->text() : QString();
}

void DownloadSpy::clickCancel() {
    if (!dialog_)
        return;
    QPushButton* cancel = dialog_->findChild<QPushButton*>();
    QTest::mouseClick(cancel, Qt::LeftButton);
}

void DownloadSpy::screenshot(const QString& name) const {
    const char* folder = std::getenv("TESSALY_SCREENSHOT_DIR");
    if (!folder || !dialog_)
        return;
    // The whole dialog with its frame when the window system gives one, else its contents.
    dialog_->grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
}

}  // namespace tessaly::test
