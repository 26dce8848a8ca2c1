/*
 * Drives modal dialogs from tests on a single thread. A modal window blocks the code that opened
 * it, so a polling timer, which keeps firing in the window's own event loop, finds the window and
 * passes it to the test's handler. The message box helper is built on that poll. The rest gives
 * the dialog tests settings to start from, a text form for comparing them, and a main that creates
 * the application before any test runs.
 */
#include "DialogTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <sstream>
#include <vector>

namespace tessaly::test {

// Returns how many windows were passed on, so a test can tell that none or too many appeared. The
// action runs directly in this call, and the handler must close its window or the action stays
// blocked until the deadline.
int whileModal(const std::function<void()>& action, const std::function<void(QWidget*)>& handle) {
    int handled = 0;
    // QPointer turns null when its widget is destroyed, so a later window that gets the same
    // address still counts as new.
    std::vector<QPointer<QWidget>> seen;
    QDeadlineTimer deadline(10000);
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // The ten seconds cover the whole call, not each window. Closing the window lets the
        // action return, so a forgotten dialog fails the test instead of hanging it.
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "modal window left open: " << modal->objectName().toStdString();
            modal->close();
            return;
        }
        if (std::find(seen.begin(), seen.end(), modal) != seen.end())
            return;
        seen.emplace_back(modal);
        ++handled;
        // Handled from a timer of its own, so that a window the handler opens in turn is seen
        // by this poll while the handler waits for it.
        QPointer<QWidget> target(modal);
        // With the window as context, the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, modal, [target, &handle] {
            if (target)
                handle(target);
        });
    });
    poll.start();
    action();
    poll.stop();
    return handled;
}

QString messageAfterClick(QAbstractButton* button) {
    QString text;
    whileModal([button] { button->click(); },
               [&text](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   // A failed assertion only leaves this handler; the unexpected window stays open
                   // until the poll's deadline closes it.
                   ASSERT_NE(box, nullptr) << modal->metaObject()->className();
                   text = box->text();
                   box->button(QMessageBox::Ok)->click();
               });
    return text;
}

// Flags are written without separators, so preview 1, overwrite 0 and internalPlayer 1 read "101".
// A setting missing here would go unnoticed in a comparison.
std::string describe(const ConverterSettings& s) {
    std::ostringstream o;
    o << s.outputFolder << '|' << s.preview << s.overwrite << s.internalPlayer << '|'
      << s.outputResolution << ',' << s.outputFormat << ',' << s.autoShutdown << '|'
      << s.widthConstraint << ',' << s.heightConstraint << '|' << s.playerVolume << ','
      << s.playerMute << '|' << s.aviLegacySize << '|' << s.xvidAacPassthrough
      << s.xvidAc3Passthrough << s.xvidDtsPassthrough << s.xvidMp3Passthrough << ','
      << s.xvidMaxBitrate << ',' << s.xvidLegacySize << ',' << s.xvidForceLegacy << ','
      << s.xvidWidthConstraint << ',' << s.xvidHeightConstraint << '|' << s.x264AacPassthrough
      << s.x264Ac3Passthrough << s.x264DtsPassthrough << s.x264Mp3Passthrough << ','
      << s.x264MaxBitrate << ',' << s.x264WidthConstraint << ',' << s.x264HeightConstraint << '|'
      << s.wmvMaxBitrate << ',' << s.wmvWidthConstraint << ',' << s.wmvHeightConstraint;
    return o.str();
}

ConverterSettings storedSettings() {
    ConverterSettings s;
    s.outputFolder = "/tmp/out";
    return s;
}

// The parts are joined as they are, so the name has to bring its own leading slash.
QString qpath(const TempDir& dir, const char* name) {
    return QString::fromStdString(dir.path().string()) + QString::fromUtf8(name);
}

}  // namespace tessaly::test

int main(int argc, char** argv) {
    // Widgets can't be created without a QApplication, so it has to exist before the tests run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
