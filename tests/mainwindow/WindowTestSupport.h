// Helpers of the main window's tests: a private environment (settings store, runtime folder,
// output folder), the window opened on its own store, generated clips, waiting for events with a
// deadline, and answering the message boxes and the file dialog the window opens, as a user
// would, by clicking their buttons.
#pragma once

#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/WindowHooks.h"
#include "support/TestSupport.h"

namespace tessaly {
class EngineSession;
class MainWindow;
class TaskList;
class UserRegistry;
class ProfileSection;
}  // namespace tessaly

namespace tessaly::wtest {

// Points XDG_CONFIG_HOME, XDG_RUNTIME_DIR and HOME's documents at fresh folders for the whole
// program (call first in main, before the application object exists).
void prepareEnvironment();
// A main() for GUI test programs: prepareEnvironment, a QApplication, then every test.
int runTests(int argc, char** argv);

// Processes events until `done` holds or `timeoutMs` passed; returns done().
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);
// Processes events for a while (lets queued calls run; never followed by exact counts).
void settle(int ms = 50);

// Generated clips (cached in the fixture folder): testsrc2 pictures and a tone, H.264 + AAC in
// Matroska, `seconds` long, 320x240 (or 640x360 when `large`).
std::string clip(int seconds, bool large = false);
// A copy of `source` named `name` in `dir` (a symbolic link when `link`).
std::string copyAs(const std::string& source, const test::TempDir& dir, const std::string& name,
                   bool link = false);

// The window on a store of its own. Set `hooks` and stored values before open().
class WindowHarness {
  public:
    WindowHarness();
    ~WindowHarness();

    // The store's settings section (write "Version" 6 and values before open()).
    ProfileSection& section();
    UserRegistry& store() { return *store_; }
    // Stores a list: one task per path, probed, with the given states, texts and selection.
    struct StoredRow {
        std::string path;
        uint32_t state = 0;
        std::string status;
        bool selected = false;
        std::string outputPath;
    };
    void storeList(const std::vector<StoredRow>& rows);

    // Initialises and shows the window and waits for the deferred checks; with `staysOpen` false,
    // also for the window to close itself (an installation started at start-up).
    void open(bool staysOpen = true);
    MainWindow& window() { return *window_; }
    TaskList& tasks();
    // Closes the window (running the close sequence); true when it closed.
    bool close();

    WindowHooks hooks;
    test::TempDir dir;         // scratch: store, outputs
    std::string outputFolder;  // dir/out, stored as "Output Folder"

  private:
    std::unique_ptr<UserRegistry> store_;
    std::unique_ptr<ProfileSection> section_;
    std::unique_ptr<EngineSession> session_;
    std::unique_ptr<MainWindow> window_;
};

// While alive, clicks `button` on every message box that opens and records its text.
class MessageBoxAnswerer {
  public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton button);
    ~MessageBoxAnswerer();
    QStringList texts() const;
    void setButton(QMessageBox::StandardButton button);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// While alive, answers the next file dialog: goes to `folder`, types the names (quoted, as the
// dialog takes several) into its name box and presses its Open button; or Cancel when `names`
// is empty.
class FileDialogAnswerer {
  public:
    FileDialogAnswerer(QString folder, QStringList names);
    ~FileDialogAnswerer();
    bool answered() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// While alive, runs `act` once on the first modal dialog named `objectName` that opens.
class DialogAnswerer {
  public:
    DialogAnswerer(QString objectName, std::function<void(QDialog*)> act);
    ~DialogAnswerer();
    bool answered() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// Share of the pixels of `image` with a clear colour (the test picture's bars): the idle preview
// picture and a black frame have next to none.
double colourfulShare(const QImage& image);

// Where a picture named `name` ("main-idle.png") goes: the build tree's screenshots folder
// (TESSALY_BINARY_DIR/screenshots), made when missing.
QString screenshotPath(const QString& name);

// The rows' input paths in order.
std::vector<std::string> rowPaths(TaskList& tasks);
// The selected rows, ascending.
std::vector<int> selectedRows(TaskList& tasks);

}  // namespace tessaly::wtest
