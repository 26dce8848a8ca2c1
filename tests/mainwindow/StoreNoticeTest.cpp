// A settings file that does not read: the desktop program keeps it aside, runs on the defaults and
// says so in a warning box over its window (the window itself and the real program, under a real
// X server).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/StoreRecoveryNotice.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/WindowTestSupport.h"
#include "platform/UserRegistry.h"

namespace tessaly::wtest {
namespace {

namespace fs = std::filesystem;

const std::string kDamaged = "{\"format\": \"tessaly-registry-1\", \"keys\": [{\"path\": \"Soft";

std::string binary(const char* name) {
    const char* build = std::getenv("TESSALY_BINARY_DIR");
    return std::string(build ? build : ".") + "/bin/" + name;
}

void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names beside `store` that keep an unreadable copy of it.
std::vector<std::string> keptAside(const std::string& store) {
    std::vector<std::string> names;
    const std::string prefix = fs::path(store).filename().string() + ".unreadable-";
    for (const auto& entry : fs::directory_iterator(fs::path(store).parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

QMessageBox* openBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

// What a box showed. The box runs its own event loop, so it is looked at (and closed with its OK
// button) from a timer while it is open.
struct SeenBox {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
};

class BoxWatcher {
  public:
    BoxWatcher() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QMessageBox* box = openBox();
            if (!box || box->property("seen").toBool())
                return;
            box->setProperty("seen", true);
            if (seen_.empty()) {
                // A picture of the first, for looking at.
                const char* build = std::getenv("TESSALY_BINARY_DIR");
                const QString folder = QString::fromLocal8Bit(build ? build : ".") + "/screenshots";
                QDir().mkpath(folder);
                saved_ = box->grab().save(folder + "/store-recovery-notice.png");
            }
            seen_.push_back({box->parentWidget(), box->icon(), box->windowTitle(), box->text()});
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(50);
    }
    const std::vector<SeenBox>& seen() const { return seen_; }
    bool saved() const { return saved_; }

  private:
    QTimer timer_;
    std::vector<SeenBox> seen_;
    bool saved_ = false;
};

TEST(StoreNotice, AWarningOverTheWindowSaysWhereTheOldFileIs) {
    StoreRecoveryNotice notice;
    test::TempDir scratch;
    const std::string path = scratch.file("registry.json");
    writeFile(path, kDamaged);
    UserRegistry damaged(path);
    ASSERT_TRUE(damaged.recovery().has_value());
    const std::vector<std::string> kept = keptAside(path);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::readFile(kept[0]), kDamaged);
    EXPECT_FALSE(fs::exists(path));
    // Nothing is shown before there is a window to show it over.
    BoxWatcher watcher;
    ASSERT_EQ(notice.pending().size(), 1);
    settle(200);
    EXPECT_TRUE(watcher.seen().empty());

    WindowHarness h;
    h.open();
    MainWindow& w = h.window();
    notice.showOver(&w);
    ASSERT_TRUE(waitFor([&] { return watcher.seen().size() == 1 && !openBox(); }, 10000));
    const SeenBox& box = watcher.seen()[0];
    EXPECT_EQ(box.parent, &w);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.title, QStringLiteral("Tessaly"));
    EXPECT_TRUE(box.text.contains(QString::fromStdString("\"" + path + "\"")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QString::fromStdString("\"" + kept[0] + "\"")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("default settings"))) << box.text.toStdString();
    EXPECT_TRUE(watcher.saved());
    EXPECT_TRUE(notice.pending().isEmpty());

    // A store that opens damaged later is told as it comes, over the same window.
    const std::string later = scratch.file("later/registry.json");
    writeFile(later, "");
    UserRegistry second(later);
    ASSERT_TRUE(waitFor([&] { return watcher.seen().size() == 2 && !openBox(); }, 10000));
    EXPECT_EQ(watcher.seen()[1].parent, &w);
    EXPECT_TRUE(watcher.seen()[1].text.contains(QString::fromStdString(later)));
}

// The X windows of process `pid` that are on screen, by their type ("_NET_WM_WINDOW_TYPE_DIALOG").
std::vector<std::string> viewableWindowTypes(qint64 pid) {
    std::vector<std::string> types;
    test::CommandResult tree = test::runCommand({"xwininfo", "-root", "-children", "-int"});
    static const QRegularExpression idLine(QStringLiteral("^\\s+(\\d+) "));
    for (const QString& line : QString::fromStdString(tree.output).split('\n')) {
        QRegularExpressionMatch m = idLine.match(line);
        if (!m.hasMatch())
            continue;
        const std::string id = m.captured(1).toStdString();
        test::CommandResult props =
            test::runCommand({"xprop", "-id", id, "_NET_WM_PID", "_NET_WM_WINDOW_TYPE"});
        if (props.output.find("_NET_WM_PID(CARDINAL) = " + std::to_string(pid) + "\n") ==
            std::string::npos)
            continue;
        test::CommandResult info = test::runCommand({"xwininfo", "-id", id});
        if (info.output.find("Map State: IsViewable") == std::string::npos)
            continue;
        size_t type = props.output.find("_NET_WM_WINDOW_TYPE_");
        types.push_back(
            type == std::string::npos
                ? std::string()
                : props.output.substr(type, props.output.find_first_of(",\n", type) - type));
    }
    return types;
}

TEST(StoreNotice, TheDesktopProgramKeepsTheFileAsideAndShowsTheWarning) {
    test::TempDir config;
    const std::string store = (config.path() / "tessaly" / "registry.json").string();
    writeFile(store, kDamaged);

    // The store is all defaults now, so the update check the window makes asks the default
    // server, a name under the reserved ".example" domain that never resolves: nothing is fetched.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.path().string()));
    program.setProcessEnvironment(env);
    program.setProgram(QString::fromStdString(binary("tessaly")));
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    std::vector<std::string> types;
    const bool shown = waitFor(
        [&] {
            types = viewableWindowTypes(program.processId());
            return std::count(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DIALOG") == 1 &&
                   std::count(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_NORMAL") == 1;
        },
        30000);
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(5000);
    EXPECT_TRUE(running) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(shown) << "windows on screen: " << types.size();

    const std::vector<std::string> kept = keptAside(store);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::readFile(kept[0]), kDamaged);
    if (fs::exists(store)) {
        EXPECT_NE(test::readFile(store), kDamaged);
    }
}

}  // namespace
}  // namespace tessaly::wtest
