// Pictures of the main window in its states, for looking at: written as PNG files into the build
// tree's "screenshots" folder (scripts/screenshots runs this program). Each picture is also
// checked for what would make it useless: a preview without a picture while converting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "engine/ConversionEngine.h"
#include "mainwindow/ListCommands.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/TaskListView.h"
#include "mainwindow/TaskTableModel.h"
#include "mainwindow/WindowTestSupport.h"
#include "model/TaskList.h"

namespace tessaly::wtest {
namespace {

void save(QWidget* widget, const QString& name) {
    QImage image = widget->grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(screenshotPath(name)));
}

TEST(WindowScreenshots, IdleConvertingPausedAndMenus) {
    WindowHarness h;
    test::TempDir clips;
    std::string a = copyAs(clip(3), clips, "Holiday at the lake.mkv");
    std::string b = copyAs(clip(3), clips, "Birthday 2024.mkv");
    std::string c = copyAs(clip(3), clips, "Concert (front row).mkv");
    h.storeList({{a, 1, "Created \"Holiday at the lake-hd.avi\"", false,
                  h.outputFolder + "/Holiday at the lake-hd.avi"},
                 {b, 2, "Conversion error 0x80004005 occurred. Unspecified error", false, ""},
                 {c, 0, "", true, ""}});
    h.open();
    MainWindow& w = h.window();
    settle(200);
    save(&w, QStringLiteral("main-idle.png"));

    // The list's context menu on the selected row.
    QMenu* menu = w.commands().buildContextMenu(
        w.controls().list->visualRect(w.tableModel().index(2, 0)).center());
    ASSERT_NE(menu, nullptr);
    menu->popup(w.controls().list->viewport()->mapToGlobal(QPoint(40, 40)));
    settle(200);
    save(menu, QStringLiteral("list-context-menu.png"));
    menu->close();
    delete menu;

    // WMV: the encoder controls go.
    w.controls().outputFormat->setCurrentIndex(3);
    settle(100);
    save(&w, QStringLiteral("main-wmv.png"));
    w.controls().outputFormat->setCurrentIndex(5);

    // Converting, with the preview.
    w.commands().removeAll();
    test::TempDir more;
    std::string big = copyAs(clip(12, true), more, "Street parade.mkv");
    w.commands().addPaths({QString::fromStdString(big)});
    QLabel* preview = w.controls().previewPicture;
    w.controls().start->click();
    ASSERT_TRUE(waitFor(
        [&] {
            return w.engine().state() == EngineState::Converting &&
                   colourfulShare(preview->grab().toImage()) > 0.2;
        },
        60000));
    save(&w, QStringLiteral("main-converting.png"));
    save(preview, QStringLiteral("preview-converting.png"));

    w.controls().start->click();  // pause
    ASSERT_TRUE(w.engine().isPaused());
    settle(300);
    save(&w, QStringLiteral("main-paused.png"));

    MessageBoxAnswerer yes(QMessageBox::Yes);
    w.controls().stop->click();
    ASSERT_TRUE(waitFor([&] { return w.engine().isIdle(); }));
    settle(100);
    save(&w, QStringLiteral("main-stopped.png"));
}

}  // namespace
}  // namespace tessaly::wtest

int main(int argc, char** argv) {
    return tessaly::wtest::runTests(argc, argv);
}
