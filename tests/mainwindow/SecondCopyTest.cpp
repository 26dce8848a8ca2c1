// One copy per user: a second tessaly started while the first shows its (minimised) window has
// the first one restore and raise it, hands over the file it was given, and ends with exit code
// 0 before making a window of its own (its log stops after the start records).
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>

#include <cstdlib>
#include <filesystem>

#include "app/SingleInstance.h"
#include "app/TessalyApp.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/WindowTestSupport.h"
#include "model/TaskList.h"

namespace tessaly::wtest {
namespace {

std::string programPath() {
    const char* build = std::getenv("TESSALY_BINARY_DIR");
    return std::string(build ? build : ".") + "/bin/tessaly";
}

TEST(SecondCopy, RaisesTheFirstAndEndsWithoutAWindow) {
    SingleInstance instance;
    ASSERT_EQ(instance.claim({}), SingleInstance::Outcome::First);
    WindowHarness h;
    h.open();
    MainWindow& w = h.window();
    ASSERT_TRUE(AnswerLaterCopies(instance, w));
    w.showMinimized();
    ASSERT_TRUE(waitFor([&] { return w.isMinimized(); }, 5000));

    test::TempDir scratch;
    std::string file = copyAs(clip(2), scratch, "opened with.mkv", true);
    std::string log = scratch.file("second.xml");
    QProcess second;
    second.setProgram(QString::fromStdString(programPath()));
    second.setArguments({QStringLiteral("-L"), QStringLiteral("-F"), QString::fromStdString(log),
                         QString::fromStdString(file)});
    second.start();
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    // The first copy is restored, in front, and lists the file.
    EXPECT_TRUE(waitFor([&] { return !w.isMinimized() && w.isVisible(); }, 5000));
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &w; }, 5000));
    ASSERT_TRUE(waitFor([&] { return h.tasks().count() == 1; }, 10000));
    EXPECT_EQ(h.tasks().task(0)->inputPath(), file);

    // The second copy wrote its start records only: no component inventory, which follows the
    // window's creation.
    std::string text = test::readFile(log);
    EXPECT_NE(text.find("<SystemInfo>"), std::string::npos);
    EXPECT_EQ(text.find("<Drivers32>"), std::string::npos);
    EXPECT_NE(text.find("</Log>"), std::string::npos);
}

TEST(SecondCopy, StartsAnywayWhenTheHolderDoesNotAnswer) {
    // The lock is held (by this process) but nobody listens: a later copy is told to start.
    SingleInstance first;
    ASSERT_EQ(first.claim({}), SingleInstance::Outcome::First);
    SingleInstance later;
    EXPECT_EQ(later.claim({}, 500), SingleInstance::Outcome::NoAnswer);
    EXPECT_FALSE(later.holdsLock());
    // Once the holder gives the lock back, the next copy is the first.
    first.release();
    SingleInstance next;
    EXPECT_EQ(next.claim({}), SingleInstance::Outcome::First);
}

}  // namespace
}  // namespace tessaly::wtest
