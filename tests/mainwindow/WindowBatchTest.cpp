// Batches in the real window: two clips converted with the live preview, pause with the title
// while minimised, the enable table while running and paused, Stop, and closing during a
// conversion (No keeps it running; Yes aborts the row and saves the list).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <filesystem>

#include "engine/ConversionEngine.h"
#include "mainwindow/ControlId.h"
#include "mainwindow/ControlIds.h"
#include "mainwindow/ListCommands.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/TaskTableModel.h"
#include "mainwindow/WindowTestSupport.h"
#include "model/ConverterSettings.h"
#include "model/ExitCommand.h"
#include "model/TaskList.h"
#include "platform/UserRegistry.h"

namespace tessaly::wtest {
namespace {

namespace fs = std::filesystem;

// While a batch runs (or is paused) only these stay enabled.
void expectRunningTable(MainWindow& w) {
    for (int id : {ids::kStart, ids::kStop, ids::kPreview, ids::kAutoShutdown, ids::kOpenFolder,
                   ids::kHelp, ids::kList})
        EXPECT_TRUE(findControl(&w, id)->isEnabled()) << id;
    for (int id :
         {ids::kAdd, ids::kRemove, ids::kSelectCompleted, ids::kMoveToTop, ids::kMoveUp,
          ids::kMoveDown, ids::kMoveToBottom, ids::kPlay, ids::kPreferences, ids::kSelectFolder,
          ids::kOutputFolder, ids::kOutputFormat, ids::kResolution, ids::kOverwrite})
        EXPECT_FALSE(findControl(&w, id)->isEnabled()) << id;
}

bool rowWriting(TaskList& tasks, int row) {
    return tasks.task(row) && tasks.task(row)->statusText().rfind("Writing", 0) == 0;
}

struct BatchFixture : ::testing::Test {
    test::TempDir files;
    WindowHarness h;
    std::string add(const std::string& source, const std::string& name) {
        std::string path = copyAs(source, files, name, true);
        EXPECT_EQ(h.window().commands().addPaths({QString::fromStdString(path)}), 1);
        return path;
    }
};

TEST_F(BatchFixture, TwoClipsConvertWithPreviewPauseAndTitle) {
    h.open();
    MainWindow& w = h.window();
    add(clip(6, true), "first clip.mkv");
    add(clip(3), "second clip.mkv");
    QLabel* preview = w.controls().previewPicture;
    EXPECT_LT(colourfulShare(preview->grab().toImage()), 0.05);

    w.controls().start->click();
    ASSERT_FALSE(w.engine().isIdle());
    expectRunningTable(w);
    // The live picture shows in the preview box while the first file is written.
    ASSERT_TRUE(waitFor(
        [&] { return rowWriting(h.tasks(), 0) && colourfulShare(preview->grab().toImage()) > 0.2; },
        60000));

    // Pause: the row and the status read "Paused", the table stays the running one, and the
    // minimised window's title says so.
    w.controls().start->click();
    ASSERT_TRUE(w.engine().isPaused());
    expectRunningTable(w);
    EXPECT_EQ(w.tableModel().cellText(0, 1), QStringLiteral("Paused"));
    EXPECT_EQ(w.controls().statusText->text(), QStringLiteral("Paused"));
    w.showMinimized();
    ASSERT_TRUE(waitFor([&] { return w.isMinimized(); }, 5000));
    EXPECT_TRUE(
        waitFor([&] { return w.windowTitle() == QStringLiteral("Tessaly: Paused"); }, 3000));
    w.showNormal();
    ASSERT_TRUE(waitFor([&] { return !w.isMinimized(); }, 5000));
    EXPECT_TRUE(waitFor([&] { return w.windowTitle() == QStringLiteral("Tessaly"); }, 3000));

    // Resume; both files are converted.
    w.controls().start->click();
    ASSERT_FALSE(w.engine().isPaused());
    ASSERT_TRUE(waitFor([&] { return w.engine().isIdle(); }, 120000));
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        ConversionTask* t = h.tasks().task(row);
        EXPECT_EQ(t->state(), TaskState::Completed);
        std::string output = fieldText(t->record().outputPath);
        EXPECT_EQ(t->statusText(), "Created \"" + fs::path(output).filename().string() + "\"");
        EXPECT_TRUE(fs::exists(output)) << output;
        EXPECT_EQ(w.tableModel().cellText(row, 2), QStringLiteral("100%"));
    }
    EXPECT_EQ(w.controls().statusText->text(), QStringLiteral("2 files converted"));
    EXPECT_EQ(w.controls().overallProgressText->text(), QStringLiteral("100%"));
    // The completed rows are selected at the end; the idle table is back.
    EXPECT_EQ(selectedRows(h.tasks()), (std::vector<int>{0, 1}));
    EXPECT_TRUE(w.controls().add->isEnabled());
    EXPECT_FALSE(w.controls().stop->isEnabled());
}

TEST_F(BatchFixture, StopAsksThenAbortsTheRow) {
    h.open();
    MainWindow& w = h.window();
    add(clip(30, true), "long clip.mkv");
    w.controls().start->click();
    ASSERT_TRUE(waitFor([&] { return rowWriting(h.tasks(), 0); }, 60000));
    std::string output = h.window().engine().currentOutput().path;
    {
        MessageBoxAnswerer no(QMessageBox::No);
        w.controls().stop->click();
        ASSERT_EQ(no.texts(),
                  QStringList{QStringLiteral("Do you want to stop the current conversion?")});
    }
    EXPECT_FALSE(w.engine().isIdle());
    MessageBoxAnswerer yes(QMessageBox::Yes);
    w.controls().stop->click();
    EXPECT_TRUE(w.engine().isIdle());
    EXPECT_EQ(h.tasks().task(0)->statusText(), "Conversion aborted");
    EXPECT_EQ(h.tasks().task(0)->state(), TaskState::Failed);
    EXPECT_FALSE(fs::exists(output)) << "the partial output is deleted";
    EXPECT_EQ(w.controls().statusText->text(), QStringLiteral("0 files converted"));
}

TEST_F(BatchFixture, ClosingDuringAConversionAsksAndAbortsOnYes) {
    h.open();
    MainWindow& w = h.window();
    add(clip(30, true), "long clip.mkv");
    w.controls().start->click();
    ASSERT_TRUE(waitFor([&] { return rowWriting(h.tasks(), 0); }, 60000));
    {
        MessageBoxAnswerer no(QMessageBox::No);
        EXPECT_FALSE(h.close());
        ASSERT_EQ(no.texts(), QStringList{QStringLiteral(
                                  "A conversion is currently in progress. Do you want to cancel "
                                  "the conversion and exit the program?")});
    }
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.engine().isIdle());
    EXPECT_EQ(h.tasks().task(0)->state(), TaskState::NotConverted);

    MessageBoxAnswerer yes(QMessageBox::Yes);
    EXPECT_TRUE(h.close());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.engine().isIdle());
    EXPECT_EQ(h.tasks().task(0)->statusText(), "Conversion aborted");
    EXPECT_EQ(h.tasks().task(0)->state(), TaskState::Failed);
    // The list was saved with the aborted row: the next run shows it failed.
    ASSERT_EQ(h.section().getInt("Task Count", 0), 1u);
    auto record = h.section().getBinary("Task_0");
    ASSERT_TRUE(record.has_value());
    auto stored = ConversionTask::fromRecordBytes(*record);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->state(), TaskState::Failed);
    EXPECT_EQ(stored->statusText(), "Conversion aborted");
}

TEST_F(BatchFixture, AutoShutdownClosesTheWindowWithTheShutdownAsExitCommand) {
    h.open();
    MainWindow& w = h.window();
    add(clip(2), "last one.mkv");
    w.controls().autoShutdown->click();
    ASSERT_TRUE(w.settings().autoShutdown);
    w.controls().start->click();
    // The list done, the window closes by itself (saving as a close does) and leaves the shutdown
    // for the program's exit.
    ASSERT_TRUE(waitFor([&] { return !w.isVisible(); }, 60000));
    EXPECT_EQ(h.tasks().task(0)->state(), TaskState::Completed);
    ExitCommand command = exitCommand();
    EXPECT_EQ(command.program, "systemctl");
    EXPECT_EQ(command.arguments, std::vector<std::string>{"poweroff"});
    EXPECT_EQ(h.section().getInt("Auto Shutdown", 0), 1u);
    EXPECT_EQ(h.section().getInt("Task Count", 0), 1u);
    SetExitCommand("", {});  // nothing for this test program to start
}

}  // namespace
}  // namespace tessaly::wtest
