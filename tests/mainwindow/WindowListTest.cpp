// The conversion list in the real window: the stored list coming back, adding through the file
// dialog and by dropping files, the refusal messages, the moves, removing, the context menu, the
// Delete key and what play, help and the output folder open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>

#include "mainwindow/ControlIds.h"
#include "mainwindow/ListCommands.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/TaskListView.h"
#include "mainwindow/TaskTableModel.h"
#include "mainwindow/WindowTestSupport.h"
#include "model/TaskList.h"

namespace tessaly::wtest {
namespace {

// Receives the URLs the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls << url; }
};

// Drops `paths` on the window as a file manager does (text/uri-list).
void dropFiles(MainWindow& w, const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    QPoint at(w.width() / 2, w.height() - 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    ASSERT_TRUE(drop.isAccepted());
}

std::string stem(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

struct ListFixture : ::testing::Test {
    test::TempDir files;
    // Five accepted clips with names a file manager would hand over (spaces, non-ASCII).
    std::vector<std::string> clips() {
        std::vector<std::string> out;
        const char* names[] = {"clip zero.mkv", "clip one.mkv", "Ünïcödé 日本 two.mkv",
                               "clip three.mkv", "clip four.mkv"};
        for (const char* n : names)
            out.push_back(copyAs(clip(2), files, n, /*link=*/true));
        return out;
    }
    std::string unreadable(const std::string& name) {
        std::string path = files.file(name);
        test::writeFile(path, "this is not a video\n");
        return path;
    }
};

TEST_F(ListFixture, StoredListComesBackWithTextsStatesAndSelection) {
    WindowHarness h;
    auto c = clips();
    h.storeList(
        {{c[0], 1, "Created \"clip zero-hd.avi\"", false, h.outputFolder + "/clip zero-hd.avi"},
         {c[1], 0, "", false, ""},
         {c[2], 2, "Conversion aborted", true, ""},
         {c[3], 0, "", true, ""}});
    h.open();
    MainWindow& w = h.window();
    TaskTableModel& model = w.tableModel();
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(rowPaths(h.tasks()), (std::vector<std::string>{c[0], c[1], c[2], c[3]}));
    EXPECT_EQ(selectedRows(h.tasks()), (std::vector<int>{2, 3}));
    // The view shows the same selection as the list.
    QModelIndexList viewRows = w.controls().list->selectionModel()->selectedRows();
    ASSERT_EQ(viewRows.size(), 2);
    EXPECT_EQ(model.cellText(0, 1), QStringLiteral("Created \"clip zero-hd.avi\""));
    EXPECT_EQ(model.cellText(2, 1), QStringLiteral("Conversion aborted"));
    EXPECT_EQ(model.cellText(0, 5), QStringLiteral("00:00:02"));
    EXPECT_EQ(model.cellText(0, 6), QStringLiteral("320x240"));
    EXPECT_FALSE(model.cellText(0, 7).isEmpty());
    // The state is the row's icon: three different pictures.
    QIcon done = model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>();
    QIcon fresh = model.data(model.index(1, 0), Qt::DecorationRole).value<QIcon>();
    QIcon failed = model.data(model.index(2, 0), Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(done.isNull());
    EXPECT_NE(done.pixmap(16).toImage(), fresh.pixmap(16).toImage());
    EXPECT_NE(done.pixmap(16).toImage(), failed.pixmap(16).toImage());
    // The completed row keeps its output path, so it can be played after a restart.
    EXPECT_EQ(fieldText(h.tasks().task(0)->record().outputPath),
              h.outputFolder + "/clip zero-hd.avi");
}

TEST_F(ListFixture, PlayHelpAndFolderOpenWithTheDesktop) {
    WindowHarness h;
    auto c = clips();
    h.storeList({{c[0], 1, "Created", true, h.outputFolder + "/clip zero-hd.avi"},
                 {c[1], 0, "", false, ""}});
    h.open();
    MainWindow& w = h.window();
    w.settings().internalPlayer = false;
    UrlCatcher opened;
    // Play on a completed row plays its output; on a new row its input.
    w.controls().play->click();
    h.tasks().selectionModel()->clearSelection();
    h.tasks().setSelected(1, true);
    QPoint cell = w.controls().list->visualRect(w.tableModel().index(1, 2)).center();
    // A double-click, as the pointer gives it: a click, then the second click.
    QTest::mouseClick(w.controls().list->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(w.controls().list->viewport(), Qt::LeftButton, {}, cell);
    w.controls().openFolder->click();
    w.controls().help->click();
    ASSERT_EQ(opened.urls.size(), 4);
    EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), h.outputFolder + "/clip zero-hd.avi");
    EXPECT_EQ(opened.urls[1].toLocalFile().toStdString(), c[1]);
    EXPECT_EQ(opened.urls[2].toLocalFile().toStdString(), h.outputFolder);
    EXPECT_TRUE(opened.urls[3].toLocalFile().endsWith(QStringLiteral(".html")));
}

TEST_F(ListFixture, AddThroughTheFileDialogReportsRefusedFilesOnce) {
    auto c = clips();
    std::string bad = unreadable("notes.txt");
    struct Case {
        const char* what;
        std::vector<std::string> names;
        int added;
        QString message;
    };
    std::vector<Case> cases = {
        {"one refused names it",
         {stem(c[0]), "notes.txt", stem(c[1])},
         2,
         QStringLiteral("\"%1\" cannot be read by this application and was not added to the list.")
             .arg(QString::fromStdString(bad))},
        {"some refused",
         {stem(c[0]), "notes.txt", "missing.mkv"},
         1,
         QStringLiteral("Some of the files cannot be read by this application and were not added "
                        "to the list.")},
        {"all refused",
         {"notes.txt", "missing.mkv"},
         0,
         QStringLiteral("All of the files cannot be read by this application and were not added "
                        "to the list.")},
        {"none refused", {stem(c[2])}, 1, QString()},
    };
    test::writeFile(files.file("missing.mkv"), "");  // exists (the dialog wants existing files)
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WindowHarness h;
        h.open();
        MainWindow& w = h.window();
        QStringList names;
        for (const auto& n : k.names)
            names << QString::fromStdString(n);
        FileDialogAnswerer dialog(QString::fromStdString(files.path().string()), names);
        MessageBoxAnswerer ok(QMessageBox::Ok);
        w.controls().add->click();
        ASSERT_TRUE(dialog.answered());
        EXPECT_EQ(h.tasks().count(), k.added);
        ASSERT_EQ(ok.texts().size(), k.message.isEmpty() ? 0 : 1);
        if (!k.message.isEmpty()) {
            EXPECT_EQ(ok.texts().front(), k.message);
        }
        // The rows added are selected.
        EXPECT_EQ(int(selectedRows(h.tasks()).size()), k.added);
    }
}

TEST_F(ListFixture, AddAsksAboutCompletedRowsFirst) {
    auto c = clips();
    for (auto [button, rowsAfter] :
         {std::pair{QMessageBox::Cancel, 2}, {QMessageBox::Yes, 1}, {QMessageBox::No, 2}}) {
        WindowHarness h;
        h.storeList({{c[0], 1, "Created", false, ""}, {c[1], 0, "", false, ""}});
        h.open();
        MessageBoxAnswerer answer(button);
        FileDialogAnswerer cancel(QString::fromStdString(files.path().string()), {});
        h.window().controls().add->click();
        EXPECT_EQ(answer.texts().size(), 1);
        // Cancel ends before the dialog; Yes removes the completed rows even when the dialog is
        // then cancelled.
        EXPECT_EQ(cancel.answered(), button != QMessageBox::Cancel);
        EXPECT_EQ(h.tasks().count(), rowsAfter);
    }
}

TEST_F(ListFixture, DroppedFilesAreAddedSelectedBesideTheOldSelection) {
    auto c = clips();
    WindowHarness h;
    h.storeList({{c[0], 0, "", true, ""}});
    h.open();
    MainWindow& w = h.window();
    std::string bad = unreadable("readme.txt");
    MessageBoxAnswerer ok(QMessageBox::Ok);
    dropFiles(w, {QString::fromStdString(c[2]), QString::fromStdString(bad),
                  QString::fromStdString(c[3])});
    ASSERT_TRUE(waitFor([&] { return h.tasks().count() == 3 && !ok.texts().isEmpty(); }));
    EXPECT_EQ(rowPaths(h.tasks()), (std::vector<std::string>{c[0], c[2], c[3]}));
    EXPECT_EQ(selectedRows(h.tasks()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(
        ok.texts(),
        QStringList{QString::fromStdString("\"" + bad +
                                           "\" cannot be read by this application and was not "
                                           "added to the list.")});
    EXPECT_EQ(w.tableModel().cellText(1, 0), QString::fromStdString(c[2]));
}

TEST_F(ListFixture, MoveUpOfRowsOneTwoAndFour) {
    auto c = clips();
    WindowHarness h;
    h.storeList({{c[0]}, {c[1], 0, "", true}, {c[2], 0, "", true}, {c[3]}, {c[4], 0, "", true}});
    h.open();
    MainWindow& w = h.window();
    settle();
    ASSERT_TRUE(w.controls().moveUp->isEnabled());
    w.controls().moveUp->click();
    EXPECT_EQ(rowPaths(h.tasks()), (std::vector<std::string>{c[1], c[2], c[0], c[4], c[3]}));
    EXPECT_EQ(selectedRows(h.tasks()), (std::vector<int>{0, 1, 3}));
    // The moved tasks are the same objects with the same records.
    EXPECT_EQ(w.tableModel().cellText(2, 0), QString::fromStdString(c[0]));

    // Move To Bottom, then Move To Top restore the selected block's order at each end.
    w.controls().moveToBottom->click();
    EXPECT_EQ(rowPaths(h.tasks()), (std::vector<std::string>{c[0], c[3], c[1], c[2], c[4]}));
    EXPECT_EQ(selectedRows(h.tasks()), (std::vector<int>{2, 3, 4}));
    settle();
    EXPECT_FALSE(w.controls().moveDown->isEnabled());
    w.controls().moveToTop->click();
    EXPECT_EQ(rowPaths(h.tasks()), (std::vector<std::string>{c[1], c[2], c[4], c[0], c[3]}));
    settle();
    EXPECT_FALSE(w.controls().moveUp->isEnabled());
    // A selected first row stays where it is.
    std::vector<std::string> before = rowPaths(h.tasks());
    w.commands().moveUp();
    EXPECT_EQ(rowPaths(h.tasks()), before);
    w.controls().moveDown->click();
    EXPECT_EQ(rowPaths(h.tasks()), (std::vector<std::string>{c[0], c[1], c[2], c[4], c[3]}));
}

TEST_F(ListFixture, RemovingTheLastAndAMiddleSelectedRow) {
    auto c = clips();
    WindowHarness h;
    h.storeList({{c[0]}, {c[1]}, {c[2]}, {c[3], 0, "", true}});
    h.open();
    MainWindow& w = h.window();
    // The selected last row: the new last row is selected.
    w.controls().remove->click();
    EXPECT_EQ(rowPaths(h.tasks()), (std::vector<std::string>{c[0], c[1], c[2]}));
    EXPECT_EQ(selectedRows(h.tasks()), std::vector<int>{2});
    // A selected middle row, by the Delete key: the row that moved into its place is selected.
    h.tasks().selectionModel()->clearSelection();
    h.tasks().setSelected(1, true);
    w.controls().list->setFocus();
    QTest::keyClick(w.controls().list, Qt::Key_Delete);
    EXPECT_EQ(rowPaths(h.tasks()), (std::vector<std::string>{c[0], c[2]}));
    EXPECT_EQ(selectedRows(h.tasks()), std::vector<int>{1});
    settle();
    EXPECT_TRUE(w.controls().remove->isEnabled());
    w.commands().removeAll();
    EXPECT_EQ(h.tasks().count(), 0);
    settle();
    EXPECT_FALSE(w.controls().remove->isEnabled());
    EXPECT_FALSE(w.controls().start->isEnabled());
}

TEST_F(ListFixture, ManyAddedRowsKeepOneSelectionInBothModels) {
    WindowHarness h;
    h.open();
    MainWindow& w = h.window();
    std::string source = clip(2);
    QStringList paths;
    for (int i = 0; i < 130; ++i)
        paths << QString::fromStdString(
            copyAs(source, files, "many " + std::to_string(i) + ".mkv", true));
    ASSERT_EQ(w.commands().addPaths(paths), 130);
    // All added rows are selected, in the list and in the view, held as few ranges.
    EXPECT_EQ(selectedRows(h.tasks()).size(), 130u);
    EXPECT_EQ(w.controls().list->selectionModel()->selectedRows().size(), 130);
    EXPECT_LT(h.tasks().selectionModel()->selection().size(), 70);
    // Every other row deselected in the view: the list follows, and back.
    for (int row = 0; row < 130; row += 2)
        w.controls().list->selectionModel()->select(
            w.tableModel().index(row, 0),
            QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    std::vector<int> odd;
    for (int row = 1; row < 130; row += 2)
        odd.push_back(row);
    EXPECT_EQ(selectedRows(h.tasks()), odd);
    w.commands().selectAll();
    EXPECT_EQ(w.controls().list->selectionModel()->selectedRows().size(), 130);
    w.commands().selectNone();
    EXPECT_TRUE(w.controls().list->selectionModel()->selectedRows().isEmpty());
}

// The enabled items of the context menu when right-clicking row `row` (-1: below the rows).
std::map<QString, bool> contextMenuAt(MainWindow& w, int row) {
    TaskListView* list = w.controls().list;
    QPoint at = row >= 0 ? list->visualRect(w.tableModel().index(row, 1)).center()
                         : QPoint(20, list->viewport()->height() - 5);
    std::map<QString, bool> items;
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                items[a->text()] = a->isEnabled();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    waitFor([&] { return !items.empty(); }, 3000);
    return items;
}

TEST_F(ListFixture, ContextMenuEnablesItsItemsByTheClickAndTheList) {
    auto c = clips();
    WindowHarness h;
    h.storeList(
        {{c[0], 1, "Created", false, h.outputFolder + "/x-hd.avi"}, {c[1], 0, "", true}, {c[2]}});
    h.open();
    MainWindow& w = h.window();
    auto onSelected = contextMenuAt(w, 1);
    ASSERT_EQ(onSelected.size(), 14u);
    EXPECT_TRUE(onSelected["Add..."]);
    EXPECT_TRUE(onSelected["Remove All"]);
    EXPECT_TRUE(onSelected["Remove Selected"]);
    EXPECT_TRUE(onSelected["Remove Completed"]);
    EXPECT_TRUE(onSelected["Select All"]);
    EXPECT_TRUE(onSelected["Select Completed"]);
    EXPECT_TRUE(onSelected["Select None"]);
    EXPECT_TRUE(onSelected["Move Up"]);
    EXPECT_TRUE(onSelected["Move Down"]);
    EXPECT_TRUE(onSelected["Play Input..."]);
    EXPECT_FALSE(onSelected["Play Output..."]);  // never converted
    EXPECT_TRUE(onSelected["File Options..."]);

    auto below = contextMenuAt(w, -1);
    EXPECT_FALSE(below["Remove Selected"]);
    EXPECT_FALSE(below["Play Input..."]);
    EXPECT_FALSE(below["File Options..."]);

    // The completed row, single selected: its output can be played; the selection is exactly
    // the completed rows, so Select Completed is off.
    w.commands().selectCompleted();
    auto onCompleted = contextMenuAt(w, 0);
    EXPECT_TRUE(onCompleted["Play Output..."]);
    EXPECT_FALSE(onCompleted["Select Completed"]);
    EXPECT_FALSE(onCompleted["Move Up"]);
    EXPECT_TRUE(onCompleted["Move Down"]);
    w.commands().selectAll();
    auto all = contextMenuAt(w, 2);
    EXPECT_FALSE(all["Select All"]);
    EXPECT_FALSE(all["Play Input..."]);  // not the single selected row
}

}  // namespace
}  // namespace tessaly::wtest

#include "WindowListTest.moc"
