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
#include "platform/UserRegistry.h"

namespace tessaly::wtest {
namespace {

std::string programPath() {
    const char* build = std::getenv("TESSALY_BINARY_DIR");
    // The real program checks for updates once its window shows: it is pointed at a closed port
    // on this machine, so nothing leaves it.
    UserRegistry::instance().writeString("Software\\Quillmar Systems\\Tessaly\\Components",
                                         "Server", "http://127.0.0.1:9");
    return std::string(build ? build : ".") + "/bin/tessaly";
}

TEST(SecondCopy, RaisesTheFirstAndEndsWithoutAWindow) {
    SingleInstance instance;
    ASSERT_EQ(instance.claim({}), SingleInstance::Outcome::First);
    WindowHarness h;
    h.open();
    MainWindow& w = h.window();
    ASSERT_TRUE(answerLaterCopies(instance, w));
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

TEST(SecondCopy, TheDesktopProgramWritesItsStartRecordsInOrder) {
    test::TempDir scratch;
    std::string log = scratch.file("first.xml");
    QProcess first;
    first.setProgram(QString::fromStdString(programPath()));
    first.setArguments({QStringLiteral("-L"), QStringLiteral("-F"), QString::fromStdString(log)});
    first.start();
    ASSERT_TRUE(first.waitForStarted(10000));
    // The component inventory follows the window's creation; then the program waits for the user.
    bool written = waitFor(
        [&] { return test::readFile(log).find("</RegFilterCategories>") != std::string::npos; },
        30000);
    first.kill();
    first.waitForFinished(5000);
    ASSERT_TRUE(written);
    std::string text = test::readFile(log);
    size_t declaration = text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    size_t root = text.find("<Log application=\"Tessaly\" timestamp=\"");
    size_t system = text.find("\r\n   <SystemInfo>\r\n");
    size_t self = text.find("\r\n   <FileInfo path=\"" + programPath());
    size_t drivers = text.find("\r\n   <Drivers32>\r\n");
    size_t codecs = text.find("<Driver32 name=\"avcodec\">");
    size_t library = text.find("<Driver32 name=\"libavcodec.so");
    size_t filters = text.find("\r\n   <RegFilterCategories>\r\n");
    size_t decoder = text.find("<RegFilter name=\"ffdshow Video Decoder\"");
    EXPECT_EQ(declaration, 0u);
    EXPECT_LT(declaration, root);
    EXPECT_LT(root, system);
    EXPECT_LT(system, self);
    EXPECT_LT(self, drivers);
    EXPECT_LT(drivers, codecs);
    EXPECT_LT(codecs, library);
    EXPECT_LT(library, filters);
    EXPECT_LT(filters, decoder);
    EXPECT_NE(decoder, std::string::npos);
}

}  // namespace
}  // namespace tessaly::wtest
