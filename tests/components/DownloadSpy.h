// Watches the download dialogs a test opens (directly or through the installer runner): from the
// moment one is shown it records the progress bar's values and range, the files started and the
// texts shown, and calls the test's step function every few milliseconds while the dialog is up,
// so a test can act during a modal run. A dialog still up after the deadline is cancelled and
// the spy marks itself timed out.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "components/DownloadDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaly::test {

class DownloadSpy : public QObject {
  public:
    explicit DownloadSpy(std::chrono::milliseconds deadline = std::chrono::seconds(20));
    ~DownloadSpy() override;

    // Called every 5 ms while a dialog is up.
    std::function<void(DownloadSpy&)> step;

    int dialogsShown = 0;
    bool timedOut = false;
    std::vector<int> values;                       // progress values, in order, repeats dropped
    int maximum = -1;                              // the progress range's maximum at the last value
    std::vector<std::pair<int, QString>> started;  // (index, address) of each file
    std::vector<QString> texts;                    // the status texts shown at each start
    std::vector<int> progressAtStart;              // the bar's value at each start

    DownloadDialog* dialog() const { return dialog_; }
    int progress() const;
    QString statusText() const;
    void clickCancel();
    // Saves a picture of the dialog into $TESSALY_SCREENSHOT_DIR/NAME.png when that is set.
    void screenshot(const QString& name) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void attach(DownloadDialog* dialog);

    QPointer<DownloadDialog> dialog_;
    QTimer ticker_;
    std::chrono::milliseconds deadline_;
    std::chrono::steady_clock::time_point shownAt_;
};

}  // namespace tessaly::test
