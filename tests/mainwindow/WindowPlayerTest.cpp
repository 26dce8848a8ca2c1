// The internal player opened from the real window with the program's own hooks: Play, a
// double-click on a row, Play Input and Play Output open it modally on the right file, with the
// stored volume and mute, and what the player ends with is stored when the window closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "app/AppHooks.h"
#include "mainwindow/ControlId.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowControls.h"
#include "mainwindow/TaskListView.h"
#include "mainwindow/TaskTableModel.h"
#include "mainwindow/WindowTestSupport.h"
#include "model/ConverterSettings.h"
#include "model/TaskList.h"
#include "platform/UserRegistry.h"
#include "player/PlayerDialog.h"

namespace tessaly::wtest {
namespace {

// What one opening of the player saw.
struct Opening {
    QString title;
    long graphVolume = 1;
    bool playing = false;
};

// While alive, answers the next player that opens: waits until it plays, records what it saw,
// runs `act` on it (a user changing the volume, say) and closes it with Escape.
class PlayerAnswerer {
  public:
    explicit PlayerAnswerer(std::function<void(PlayerDialog*)> act = {})
        : answerer_(QStringLiteral("PlayerDialog"), [this, act](QDialog* dialog) {
              auto* player = static_cast<PlayerDialog*>(dialog);
              opening_.playing =
                  waitFor([&] { return player->session().state() == FilterState::Running; }, 20000);
              opening_.title = player->windowTitle();
              if (IBasicAudio* audio = player->session().basicAudio())
                  audio->get_Volume(&opening_.graphVolume);
              if (act)
                  act(player);
              QTest::keyClick(player, Qt::Key_Escape);
              closed_ = true;
          }) {}

    // Waits until the player has been answered and closed.
    bool done() {
        return waitFor([&] { return closed_; }, 30000);
    }
    const Opening& opening() const { return opening_; }

  private:
    Opening opening_;
    bool closed_ = false;
    DialogAnswerer answerer_;
};

// Chooses `text` in the list's context menu opened on `row`, clicking it as a user does.
void chooseFromContextMenu(MainWindow& w, int row, const QString& text) {
    TaskListView* list = w.controls().list;
    const QPoint at = list->visualRect(w.tableModel().index(row, 1)).center();
    bool clicked = false;
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (a->text() == text && a->isEnabled()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                clicked = true;
                return;
            }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    EXPECT_TRUE(clicked) << text.toStdString();
}

TEST(WindowPlayer, PlayDoubleClickPlayInputAndPlayOutputOpenTheInternalPlayer) {
    WindowHarness h;
    test::TempDir files;
    const std::string input0 = copyAs(clip(3), files, "holiday.mkv", /*link=*/true);
    const std::string input1 = copyAs(clip(3), files, "birthday.mkv", /*link=*/true);
    const std::string output0 = h.outputFolder + "/holiday-hd.mkv";
    std::filesystem::copy_file(clip(3), output0);
    h.storeList({{input0, 1, "Created \"holiday-hd.mkv\"", true, output0}, {input1, 0, "", false}});
    h.section().writeInt("Player Volume", uint32_t(-2970));
    h.section().writeInt("Player Mute", 0);
    h.hooks.playFile = makeWindowHooks().playFile;
    h.open();
    MainWindow& w = h.window();
    w.settings().internalPlayer = true;

    // Play on the completed row: its output, at the stored volume. The user turns the sound
    // down to half and mutes it; a picture of the player over the window is kept.
    {
        PlayerAnswerer answer([&](PlayerDialog* player) {
            findControl<QSlider>(player, int(PlayerControl::Volume))->setValue(50);
            QTest::keyClick(player, Qt::Key_M);
            QTest::qWait(300);
            const QImage screen = player->screen()->grabWindow(0).toImage();
            EXPECT_TRUE(screen.save(screenshotPath(QStringLiteral("player-from-window.png"))));
        });
        QTest::mouseClick(w.controls().play, Qt::LeftButton);
        ASSERT_TRUE(answer.done());
        EXPECT_TRUE(answer.opening().playing);
        EXPECT_EQ(answer.opening().title.toStdString(), output0);
        EXPECT_EQ(answer.opening().graphVolume, -2970);
    }
    EXPECT_EQ(w.settings().playerVolume, -1500);
    EXPECT_TRUE(w.settings().playerMute);

    // A double-click on the new row plays its input, muted as left; the user unmutes.
    {
        PlayerAnswerer answer([](PlayerDialog* player) { QTest::keyClick(player, Qt::Key_M); });
        h.tasks().selectionModel()->clearSelection();
        h.tasks().setSelected(1, true);
        TaskListView* list = w.controls().list;
        const QPoint cell = list->visualRect(w.tableModel().index(1, 2)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell);
        ASSERT_TRUE(answer.done());
        EXPECT_TRUE(answer.opening().playing);
        EXPECT_EQ(answer.opening().title.toStdString(), input1);
        EXPECT_EQ(answer.opening().graphVolume, -10000);
    }
    EXPECT_FALSE(w.settings().playerMute);

    // The context menu of the completed row: its input, then its output.
    h.tasks().selectionModel()->clearSelection();
    h.tasks().setSelected(0, true);
    struct Case {
        const char* item;
        std::string path;
    };
    for (const Case& c : {Case{"Play Input...", input0}, Case{"Play Output...", output0}}) {
        SCOPED_TRACE(c.item);
        PlayerAnswerer answer;
        chooseFromContextMenu(w, 0, QString::fromUtf8(c.item));
        ASSERT_TRUE(answer.done());
        EXPECT_TRUE(answer.opening().playing);
        EXPECT_EQ(answer.opening().title.toStdString(), c.path);
        EXPECT_EQ(answer.opening().graphVolume, -1500);
    }

    // Closing the window stores what the player ended with.
    ASSERT_TRUE(h.close());
    EXPECT_EQ(int32_t(h.section().getInt("Player Volume", 0)), -1500);
    EXPECT_EQ(h.section().getInt("Player Mute", 1), 0u);
}

}  // namespace
}  // namespace tessaly::wtest
