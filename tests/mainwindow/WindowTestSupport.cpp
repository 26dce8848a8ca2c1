/*
 * Gives the GUI tests a private environment and acts as the user for them. runTests sets the
 * environment up before QApplication exists; a WindowHarness then fills its own store, and open()
 * builds the session and the window on top of it. The helpers run on the GUI thread, so queued
 * events reach the window only while something like waitFor or settle pumps them. A modal dialog
 * holds its caller in a nested event loop; the answerers get at it through timers that fire inside
 * that loop.
 */
#include "mainwindow/WindowTestSupport.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/EngineSession.h"
#include "engine/InputProbe.h"
#include "mainwindow/MainWindow.h"
#include "model/ConverterSettings.h"
#include "model/TaskList.h"
#include "platform/UserRegistry.h"

namespace tessaly::wtest {

namespace fs = std::filesystem;

namespace {

// Set once: a second prepareEnvironment() finds it and changes nothing. It lives until the program
// ends because the XDG variables point into its folder.
std::unique_ptr<test::TempDir> gEnvironment;

}  // namespace

void prepareEnvironment() {
    if (gEnvironment)
        return;
    gEnvironment = std::make_unique<test::TempDir>();
    const fs::path& root = gEnvironment->path();
    fs::create_directories(root / "config");
    fs::create_directories(root / "data");
    fs::create_directories(root / "Documents");
    // A runtime folder must be open to its owner alone, hence mode 0700 whatever the umask left.
    fs::create_directories(root / "runtime");
    ::chmod((root / "runtime").c_str(), 0700);
    // QStandardPaths finds the documents folder through this file in XDG_CONFIG_HOME. The
    // temporary stream closes at the end of the statement, so the file is complete before Qt reads
    // it.
    std::ofstream((root / "config" / "user-dirs.dirs"))
        << "XDG_DOCUMENTS_DIR=\"" << (root / "Documents").string() << "\"\n";
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    // No desktop bus unless a test starts its own: nothing reaches the user's real desktop.
    std::string noBus = "unix:path=" + (root / "no-bus").string();
    // Nothing here creates the no-bus path, so connecting to it fails. With TESSALY_TEST_KEEP_BUS
    // set, to whatever value, the inherited addresses stay.
    if (!std::getenv("TESSALY_TEST_KEEP_BUS")) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", noBus.c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", noBus.c_str(), 1);
    }
}

int runTests(int argc, char** argv) {
    prepareEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    return result;
}

// Asks done() before pumping, so a condition that already holds returns without processing an
// event. Past the deadline it asks once more, as the last round may have fulfilled it. The clock
// is read only between rounds: a handler stuck in a dialog's loop delays the timeout.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return done();
        // Returns early when the queue is empty; the short sleep then keeps the loop from spinning
        // at full load.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Keeps going for the whole time even when no event is pending, so timers that fall due meanwhile
// get their turn. settle(0) processes nothing.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Length and size are part of the file name, so clips that differ in either don't share a cached
// file: clip(12, true) is window_clip_12s_640x360_v1.mkv.
std::string clip(int seconds, bool large) {
    std::string size = large ? "640x360" : "320x240";
    std::string s = std::to_string(seconds);
    return test::ensureFixture(
        "window_clip_" + s + "s_" + size + "_v1.mkv",
        {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + s, "-f", "lavfi",
         "-i", "sine=frequency=440:sample_rate=44100:duration=" + s, "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

std::string copyAs(const std::string& source, const test::TempDir& dir, const std::string& name,
                   bool link) {
    std::string path = dir.file(name);
    // Both branches below throw when the target exists, so an earlier file goes first. Removing a
    // missing file is no error, and removing a link leaves its target alone.
    fs::remove(path);
    if (link)
        fs::create_symlink(source, path);
    else
        fs::copy_file(source, path);
    return path;
}

// ---- WindowHarness -----------------------------------------------------------------------------

WindowHarness::WindowHarness() {
    store_ = std::make_unique<UserRegistry>(dir.file("registry.json"));
    section_ = std::make_unique<ProfileSection>(ProfileSection::tessalySettings(*store_));
    outputFolder = dir.file("out");
    fs::create_directories(outputFolder);
    // Written first, so that storeList() and open() already find them; a test can still overwrite
    // them through section().
    section_->writeInt("Version", 6);
    section_->writeString("Output Folder", outputFolder);
}

// Reverse order of construction: the window was built on the session, and the session on the
// store.
WindowHarness::~WindowHarness() {
    window_.reset();
    session_.reset();
}

ProfileSection& WindowHarness::section() {
    return *section_;
}

// Valid only after open(); until then there is no window to ask.
TaskList& WindowHarness::tasks() {
    return window_->tasks();
}

// Builds a real TaskList and lets it save itself, so the stored form is the one TaskList writes.
// Each path must be a file the probe accepts: a failed ASSERT leaves this function before the
// save, and the calling test runs on.
void WindowHarness::storeList(const std::vector<StoredRow>& rows) {
    ConverterSettings settings;
    settings.load(*section_);
    TaskList list;
    for (const StoredRow& row : rows) {
        RefPtr<ConversionTask> task;
        ASSERT_TRUE(succeeded(probeNewTask(row.path, &task))) << row.path;
        task->setState(TaskState(row.state));
        task->setStatusText(row.status);
        setFieldText(task->record().outputPath, row.outputPath);
        task->record().selected = row.selected ? 1 : 0;
        list.appendTask(std::move(task));
    }
    list.save(settings, *section_, "", "");
}

void WindowHarness::open(bool staysOpen) {
    session_ = std::make_unique<EngineSession>(store_.get());
    window_ = std::make_unique<MainWindow>(*session_, hooks);
    bool done = false;
    // Connected before initialise(), so the signal isn't missed however early it comes.
    QObject::connect(window_.get(), &MainWindow::deferredChecksDone, [&done] { done = true; });
    window_->initialise();
    window_->show();
    // Both parts are needed: right after show() the window is visible although the checks are
    // still to come. With staysOpen false, a window that never closes fails here after waitFor's
    // default 20 seconds.
    ASSERT_TRUE(waitFor([&] { return done && window_->isVisible() == staysOpen; }));
}

bool WindowHarness::close() {
    return window_->close();
}

// ---- MessageBoxAnswerer ----------------------------------------------------------------------

struct MessageBoxAnswerer::State {
    QMessageBox::StandardButton button;
    QStringList texts;
    // Dies with the state, which ends the polling; the timer's lambda therefore never sees a
    // dangling state pointer.
    QTimer timer;
};

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton button)
    : state_(std::make_shared<State>()) {
    state_->button = button;
    // The lambda takes a plain pointer: a shared_ptr kept inside the timer's own connection would
    // keep the state alive for good.
    State* s = state_.get();
    QObject::connect(&s->timer, &QTimer::timeout, [s] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        // The mark sits on the box, not in the state: one box is answered and recorded once, while
        // the next box is answered again.
        box->setProperty("answered", true);
        s->texts << box->text();
        // A box without the wanted button is rejected, so its caller isn't left waiting.
        if (QAbstractButton* b = box->button(s->button))
            b->click();
        else
            box->reject();
    });
    s->timer.start(20);
}

MessageBoxAnswerer::~MessageBoxAnswerer() = default;

QStringList MessageBoxAnswerer::texts() const {
    return state_->texts;
}

// Takes effect at the next box, since the timer reads the button at the moment it answers.
void MessageBoxAnswerer::setButton(QMessageBox::StandardButton button) {
    state_->button = button;
}

// ---- FileDialogAnswerer ------------------------------------------------------------------------

struct FileDialogAnswerer::State {
    QString folder;
    QStringList names;
    bool answered = false;
    QTimer timer;
};

FileDialogAnswerer::FileDialogAnswerer(QString folder, QStringList names)
    : state_(std::make_shared<State>()) {
    state_->folder = std::move(folder);
    state_->names = std::move(names);
    State* s = state_.get();
    QObject::connect(&s->timer, &QTimer::timeout, [s] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || s->answered)
            return;
        // One answer per object: later file dialogs are left to the test.
        s->answered = true;
        // These object names belong to Qt's own file dialog, so a native dialog can't be answered
        // this way.
        auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (s->names.isEmpty()) {
            box->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        // The folder comes first, because the typed names are relative to it.
        dialog->setDirectory(s->folder);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QString text;
        // A single name goes in bare, spaces and all. Several need quotes to be told apart: a.mkv
        // and b.mkv become "a.mkv" "b.mkv".
        if (s->names.size() == 1) {
            text = s->names.front();
        } else {
            QStringList quoted;
            for (const QString& n : s->names)
                quoted << QLatin1Char('"') + n + QLatin1Char('"');
            text = quoted.join(QLatin1Char(' '));
        }
        edit->setText(text);
        box->button(QDialogButtonBox::Open)->click();
    });
    s->timer.start(20);
}

FileDialogAnswerer::~FileDialogAnswerer() = default;

bool FileDialogAnswerer::answered() const {
    return state_->answered;
}

// ---- DialogAnswerer ----------------------------------------------------------------------------

struct DialogAnswerer::State {
    QString name;
    std::function<void(QDialog*)> act;
    bool answered = false;
    QTimer timer;
};

DialogAnswerer::DialogAnswerer(QString objectName, std::function<void(QDialog*)> act)
    : state_(std::make_shared<State>()) {
    state_->name = std::move(objectName);
    state_->act = std::move(act);
    State* s = state_.get();
    QObject::connect(&s->timer, &QTimer::timeout, [s] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || s->answered || dialog->objectName() != s->name)
            return;
        // Set before act runs, so answered() is already true inside it. There is no second try:
        // act itself has to close the dialog.
        s->answered = true;
        s->act(dialog);
    });
    s->timer.start(20);
}

DialogAnswerer::~DialogAnswerer() = default;

bool DialogAnswerer::answered() const {
    return state_->answered;
}

QString screenshotPath(const QString& name) {
    // Without the variable the pictures go to "screenshots" under the current folder.
    const char* build = std::getenv("TESSALY_BINARY_DIR");
    QString folder = QString::fromLocal8Bit(build ? build : ".") + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Looks at every second pixel of every second row: 320x240 gives 160 x 120 = 19200 samples, and
// 4800 colourful ones make 0.25. Greys fail on saturation and dark pixels on value. An empty image
// gives 0 instead of a division by zero.
double colourfulShare(const QImage& image) {
    int colourful = 0, total = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            QColor c = image.pixelColor(x, y);
            ++total;
            if (c.hsvSaturation() > 100 && c.value() > 80)
                ++colourful;
        }
    return total ? double(colourful) / total : 0.0;
}

std::vector<std::string> rowPaths(TaskList& tasks) {
    std::vector<std::string> paths;
    for (int row = 0; row < tasks.count(); ++row)
        paths.push_back(tasks.task(row)->inputPath());
    return paths;
}

// Walks the rows from the top, so the order in which they were selected doesn't matter.
std::vector<int> selectedRows(TaskList& tasks) {
    std::vector<int> rows;
    for (int row = 0; row < tasks.count(); ++row)
        if (tasks.isSelected(row))
            rows.push_back(row);
    return rows;
}

}  // namespace tessaly::wtest
