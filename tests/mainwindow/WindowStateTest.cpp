// The window's state rules on the real window: enabling and visibility by format and list, the
// output format change with its component check, the window menu's reset, the keys, and how the
// controls follow a resize.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "mainwindow/ControlId.h"
#include "mainwindow/ControlIds.h"
#include "mainwindow/ListCommands.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/TaskListView.h"
#include "mainwindow/WindowTestSupport.h"
#include "model/ConverterSettings.h"
#include "model/TaskList.h"
#include "platform/UserRegistry.h"

namespace tessaly::wtest {
namespace {

using Ids = std::vector<int>;

// Checks every control of `ids`: enabled (or not) and visible (or not).
void expectControls(MainWindow& w, const Ids& list, bool enabled, bool visible = true) {
    for (int id : list) {
        QWidget* c = findControl(&w, id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(c->isEnabled(), enabled) << "control " << id;
        EXPECT_EQ(c->isVisible(), visible) << "control " << id;
    }
}

const Ids kEncoderControls = {ids::kVideoEncoder,      ids::kAudioEncoder,
                              ids::kVideoEncoderLabel, ids::kAudioEncoderLabel,
                              ids::kVideoProperties,   ids::kAudioProperties};

struct StateFixture : ::testing::Test {
    test::TempDir files;
    std::vector<std::string> clips(int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(copyAs(clip(2), files, "c" + std::to_string(i) + ".mkv", true));
        return out;
    }
};

TEST_F(StateFixture, EnableTableOfAnIdleWindowByListAndFormat) {
    auto c = clips(3);
    WindowHarness h;
    h.open();
    MainWindow& w = h.window();
    // Empty list.
    expectControls(w,
                   {ids::kStart, ids::kRemove, ids::kPlay, ids::kMoveToTop, ids::kMoveUp,
                    ids::kMoveDown, ids::kMoveToBottom, ids::kSelectCompleted, ids::kStop},
                   false);
    expectControls(w,
                   {ids::kAdd, ids::kPreferences, ids::kOutputFormat, ids::kResolution,
                    ids::kOverwrite, ids::kAutoShutdown, ids::kPreview, ids::kSelectFolder,
                    ids::kOpenFolder, ids::kHelp, ids::kOutputFolder, ids::kList},
                   true);
    // XVID-AVI (the default) fixes its encoders: the encoder controls are hidden.
    for (int id : kEncoderControls)
        EXPECT_FALSE(findControl(&w, id)->isVisible()) << id;

    // Three rows, the middle one selected.
    w.commands().addPaths(
        {QString::fromStdString(c[0]), QString::fromStdString(c[1]), QString::fromStdString(c[2])});
    h.tasks().selectionModel()->clearSelection();
    h.tasks().setSelected(1, true);
    settle();
    expectControls(w,
                   {ids::kStart, ids::kRemove, ids::kPlay, ids::kMoveToTop, ids::kMoveUp,
                    ids::kMoveDown, ids::kMoveToBottom},
                   true);
    expectControls(w, {ids::kSelectCompleted, ids::kStop}, false);
    // The first row: no way up.
    h.tasks().selectionModel()->clearSelection();
    h.tasks().setSelected(0, true);
    settle();
    expectControls(w, {ids::kMoveToTop, ids::kMoveUp}, false);
    expectControls(w, {ids::kMoveDown, ids::kMoveToBottom, ids::kPlay}, true);
    // Two rows: no Play.
    h.tasks().setSelected(2, true);
    settle();
    expectControls(w, {ids::kPlay}, false);
    // All completed and all selected: Select Completed is off; deselect one and it is on.
    for (int row = 0; row < 3; ++row)
        h.tasks().setRowState(row, TaskState::Completed);
    w.commands().selectAll();
    settle();
    expectControls(w, {ids::kSelectCompleted}, false);
    h.tasks().setSelected(1, false);
    settle();
    expectControls(w, {ids::kSelectCompleted}, true);

    // By format: AVI and MKV show the encoder choice, the others hide it, and the overwrite box
    // names the extension.
    struct Case {
        int format;
        bool encoders;
        const char* overwrite;
    };
    for (Case k :
         {Case{0, true, "Overwrite *-hd.avi files"}, Case{1, false, "Overwrite *-hd.avi files"},
          Case{2, true, "Overwrite *-hd.mkv files"}, Case{3, false, "Overwrite *-hd.wmv files"},
          Case{4, false, "Overwrite *-hd.mkv files"}, Case{5, false, "Overwrite *-hd.avi files"}}) {
        SCOPED_TRACE(k.format);
        w.controls().outputFormat->setCurrentIndex(k.format);
        EXPECT_EQ(w.settings().outputFormat, uint32_t(k.format));
        EXPECT_EQ(w.controls().overwrite->text(), QString::fromLatin1(k.overwrite));
        for (int id : kEncoderControls)
            EXPECT_EQ(findControl(&w, id)->isVisible(), k.encoders) << id;
        if (k.encoders) {
            expectControls(w, {ids::kVideoEncoder, ids::kAudioEncoder}, true);
            EXPECT_GT(w.controls().videoEncoder->count(), 2);
            EXPECT_GT(w.controls().audioEncoder->count(), 1);
        }
    }
}

TEST_F(StateFixture, DeclinedComponentsSendTheFormatBack) {
    WindowHarness h;
    std::vector<uint32_t> asked;
    // The user declines the components of XVID-AVI (the stored format) and of X264-MKV.
    h.hooks.checkFormatComponents = [&](QWidget*, uint32_t format) {
        asked.push_back(format);
        return format != 5 && format != 4;
    };
    h.open();
    MainWindow& w = h.window();
    // At start-up: the stored XVID-AVI is declined, so AVI becomes the format (AVI checked too).
    EXPECT_EQ(asked, (std::vector<uint32_t>{5, 0}));
    EXPECT_EQ(w.settings().outputFormat, 0u);
    EXPECT_EQ(w.controls().outputFormat->currentIndex(), 0);
    // MKV is accepted; then X264-MKV is declined and the combo goes back to MKV.
    asked.clear();
    w.controls().outputFormat->setCurrentIndex(2);
    w.controls().outputFormat->setCurrentIndex(4);
    EXPECT_EQ(asked, (std::vector<uint32_t>{2, 4, 2}));
    EXPECT_EQ(w.settings().outputFormat, 2u);
    EXPECT_EQ(w.controls().outputFormat->currentIndex(), 2);
    EXPECT_EQ(w.controls().overwrite->text(), QStringLiteral("Overwrite *-hd.mkv files"));
}

TEST_F(StateFixture, TheFormatCheckWaitsForTheUpdateCheck) {
    struct Case {
        bool updateCloses;
        std::vector<std::string> order;
    };
    // The update check answers later; the stored format is checked only once it has finished,
    // and not at all when the update check closes the window to run an installation.
    for (const Case& k :
         {Case{false, {"update", "finished", "format 5"}}, Case{true, {"update", "finished"}}}) {
        WindowHarness h;
        std::vector<std::string> order;
        h.hooks.checkFormatComponents = [&](QWidget*, uint32_t format) {
            order.push_back("format " + std::to_string(format));
            return true;
        };
        h.hooks.checkForUpdate = [&](QWidget*, std::function<void()> requestClose,
                                     std::function<void()> finished) {
            order.push_back("update");
            QTimer::singleShot(50, [&order, k, requestClose, finished] {
                if (k.updateCloses)
                    requestClose();
                order.push_back("finished");
                finished();
            });
        };
        h.open(!k.updateCloses);
        EXPECT_EQ(order, k.order) << k.updateCloses;
    }
}

TEST_F(StateFixture, ResetFromTheWindowMenuRestoresTheDefaults) {
    WindowHarness h;
    h.section().writeInt("Output Format", 2);
    h.section().writeInt("Preview", 0);
    h.section().writeInt("Overwrite", 1);
    h.section().writeInt("Output Resolution", 3);
    h.section().writeInt("xvid Max Bitrate", 1234);
    h.open();
    MainWindow& w = h.window();
    ASSERT_EQ(w.controls().outputFormat->currentIndex(), 2);
    ASSERT_FALSE(w.controls().preview->isChecked());
    // Right-click on the window outside the list: the window menu.
    bool triggered = false;
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("&Reset options to default values...") &&
                a->isEnabled()) {
                triggered = true;
                a->trigger();
            }
        menu->close();
    });
    MessageBoxAnswerer yes(QMessageBox::Yes);
    QPoint at = w.controls().statusText->geometry().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.mapToGlobal(at));
    QApplication::sendEvent(&w, &event);
    ASSERT_TRUE(waitFor([&] { return triggered && !yes.texts().isEmpty(); }, 5000));
    EXPECT_EQ(yes.texts().front(),
              QStringLiteral("Are you sure you want to reset all application options back to "
                             "their default values?"));
    EXPECT_EQ(w.controls().outputFormat->currentIndex(), 5);
    EXPECT_TRUE(w.controls().preview->isChecked());
    EXPECT_FALSE(w.controls().overwrite->isChecked());
    EXPECT_EQ(w.controls().resolution->currentIndex(), 0);
    EXPECT_EQ(w.settings().xvidMaxBitrate, 10000u);
    EXPECT_EQ(w.controls().overwrite->text(), QStringLiteral("Overwrite *-hd.avi files"));
}

TEST_F(StateFixture, EnterDoesNothingAndEscapeCloses) {
    WindowHarness h;
    h.open();
    MainWindow& w = h.window();
    w.activateWindow();
    w.setFocus();
    QTest::keyClick(&w, Qt::Key_Return);
    QTest::keyClick(&w, Qt::Key_Enter);
    settle();
    EXPECT_TRUE(w.isVisible());
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !w.isVisible(); }, 3000));
    // The close saved the settings.
    EXPECT_EQ(h.section().getInt("Version", 0), 6u);
}

TEST_F(StateFixture, ResizingWidensTheListAndCentresTheLowerBlock) {
    WindowHarness h;
    h.open();
    MainWindow& w = h.window();
    const MainWindowControls& c = w.controls();
    QRect list = c.list->geometry();
    QRect start = c.start->geometry();
    QRect preview = c.previewPicture->geometry();
    QRect add = c.add->geometry();
    QRect folder = c.outputFolder->geometry();
    QSize size = w.size();

    w.resize(size.width() + 200, size.height());
    ASSERT_TRUE(waitFor([&] { return c.list->width() == list.width() + 200; }, 3000));
    EXPECT_EQ(c.list->height(), list.height());
    EXPECT_EQ(c.start->geometry(), start.translated(100, 0));
    EXPECT_EQ(c.previewPicture->geometry(), preview.translated(100, 0));
    EXPECT_EQ(c.add->geometry(), add.translated(100, 0));
    EXPECT_EQ(c.outputFolder->geometry(), folder.translated(100, 0));

    w.resize(size.width() + 200, size.height() + 100);
    ASSERT_TRUE(waitFor([&] { return c.list->height() == list.height() + 100; }, 3000));
    EXPECT_EQ(c.start->geometry(), start.translated(100, 100));
    EXPECT_EQ(c.add->geometry(), add.translated(100, 100));

    // Smaller than at first: the list keeps its first size, the block its first place.
    w.resize(size.width() - 100, size.height() - 50);
    ASSERT_TRUE(waitFor([&] { return c.start->geometry() == start; }, 3000));
    EXPECT_EQ(c.list->size(), list.size());
}

}  // namespace
}  // namespace tessaly::wtest
