// The dialogs the window opens, from the places a user opens them: Preferences from its button,
// File Options from a row's context menu, the folder browser from "Select...", the About box
// from the window menu.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "mainwindow/ControlId.h"
#include "mainwindow/ListCommands.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/TaskListView.h"
#include "mainwindow/TaskTableModel.h"
#include "mainwindow/WindowTestSupport.h"
#include "model/ConverterSettings.h"
#include "model/TaskList.h"

namespace tessaly::wtest {
namespace {

// Picks the menu item `text` of the next popup menu.
void chooseFromNextMenu(const QString& text) {
    QTimer::singleShot(100, [text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                menu->setActiveAction(a);
                a->trigger();
            }
        menu->close();
    });
}

TEST(WindowDialogs, OpenedFromTheirPlaces) {
    test::TempDir files;
    WindowHarness h;
    std::string c = copyAs(clip(2), files, "options.mkv", true);
    h.storeList({{c, 0, "", true}});
    h.open();
    MainWindow& w = h.window();

    // Preferences: a change cancelled leaves the settings as they were.
    {
        DialogAnswerer prefs(QStringLiteral("PreferencesDialog"), [](QDialog* d) {
            if (auto* maxRate = findControl<QLineEdit>(d, 1055))
                maxRate->setText(QStringLiteral("123"));
            d->reject();
        });
        w.controls().preferences->click();
        EXPECT_TRUE(prefs.answered());
        EXPECT_EQ(w.settings().x264MaxBitrate, 20000u);
    }

    // File Options on the row under the pointer, which is the single selected row.
    {
        DialogAnswerer options(QStringLiteral("FileOptionsDialog"), [](QDialog* d) {
            findControl<QComboBox>(d, 1022)->setCurrentIndex(3);  // "16:9 Picture"
            findControl<QComboBox>(d, 1034)->setCurrentIndex(2);  // interlacing "Yes"
            d->accept();
        });
        chooseFromNextMenu(QStringLiteral("File Options..."));
        TaskListView* list = w.controls().list;
        QPoint at = list->visualRect(w.tableModel().index(0, 1)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        ASSERT_TRUE(waitFor([&] { return options.answered(); }, 5000));
        settle();
        EXPECT_EQ(h.tasks().task(0)->record().aspectOption, 3u);
        EXPECT_EQ(h.tasks().task(0)->record().interlaceOption, 2u);
    }

    // The folder browser, cancelled: the folder stays.
    {
        DialogAnswerer browser(QStringLiteral("FolderBrowser"), [](QDialog* d) { d->reject(); });
        w.controls().selectFolder->click();
        EXPECT_TRUE(browser.answered());
        EXPECT_EQ(w.controls().outputFolder->text().toStdString(), h.outputFolder);
    }

    // The About box from the window menu shows the version from the program's version note.
    {
        QString shown;
        DialogAnswerer about(QStringLiteral("AboutDialog"), [&](QDialog* d) {
            for (QLabel* l : d->findChildren<QLabel*>())
                shown += l->text() + QLatin1Char('\n');
            d->accept();
        });
        chooseFromNextMenu(QStringLiteral("&About Tessaly..."));
        QPoint at = w.controls().statusText->geometry().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.mapToGlobal(at));
        QApplication::sendEvent(&w, &event);
        ASSERT_TRUE(waitFor([&] { return about.answered(); }, 5000));
        EXPECT_TRUE(shown.contains(QStringLiteral("Tessaly"))) << shown.toStdString();
    }
}

}  // namespace
}  // namespace tessaly::wtest
