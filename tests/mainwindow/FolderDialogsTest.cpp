// The smaller dialogs driven as a user drives them, on a real X server: File Options (indexes
// outside the lists), Make New Folder (the proposed name, the path, failures), the folder
// browser, the Add files dialog and the About box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>

#include "DialogTestSupport.h"
#include "mainwindow/AboutDialog.h"
#include "mainwindow/FileDialogEx.h"
#include "mainwindow/FileOptionsDialog.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/MakeNewFolderDialog.h"
#include "model/ConversionTask.h"
#include "platform/Paths.h"
#include "platform/VersionNote.h"

namespace tessaly {
namespace {

using namespace test;

TEST(FileOptionsDialog, OkStoresTheThreeIndexesAndMinusOneForAnEmptyList) {
    // The values sit on both sides of the end of each list: aspect 3, interlace 2 and border 6 are
    // still shown, while 4, 3 and 7 are outside and leave the combo box at -1. One bad index does
    // not affect the other two lists.
    struct Case {
        uint32_t aspect, interlace, border;  // stored
        int shownAspect, shownInterlace, shownBorder;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {3, 2, 6, 3, 2, 6},
        {4, 1, 2, -1, 1, 2},
        {1, 3, 7, 1, -1, -1},
        {0xFFFFFFFF, 9, 100, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.aspect) + "," + std::to_string(c.interlace) + "," +
                     std::to_string(c.border));
        // OK writes to the record, so each case needs a task of its own.
        auto task = ConversionTask::create("/videos/a.mpg");
        task->record().aspectOption = c.aspect;
        task->record().interlaceOption = c.interlace;
        task->record().borderOption = c.border;
        FileOptionsDialog dlg(*task);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("File Options"));
        EXPECT_EQ(comboOf(&dlg, 1022)->currentIndex(), c.shownAspect);
        EXPECT_EQ(comboOf(&dlg, 1034)->currentIndex(), c.shownInterlace);
        EXPECT_EQ(comboOf(&dlg, 1035)->currentIndex(), c.shownBorder);
        okOf(&dlg)->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // The index goes back as unsigned, so -1 becomes 0xFFFFFFFF. A stored 4 is thus not
        // preserved: it shows as -1 and an OK without any choice replaces it.
        EXPECT_EQ(task->record().aspectOption, uint32_t(c.shownAspect));
        EXPECT_EQ(task->record().interlaceOption, uint32_t(c.shownInterlace));
        EXPECT_EQ(task->record().borderOption, uint32_t(c.shownBorder));
    }
}

TEST(FileOptionsDialog, ChoicesAreStoredOnOkAndForgottenOnCancel) {
    auto task = ConversionTask::create("/videos/a.mpg");
    {
        FileOptionsDialog dlg(*task);
        dlg.show();
        comboOf(&dlg, 1022)->setCurrentIndex(2);
        comboOf(&dlg, 1034)->setCurrentIndex(1);
        comboOf(&dlg, 1035)->setCurrentIndex(5);
        // Ties the number to its meaning: index 5, stored further down, is the entry with this
        // text.
        EXPECT_EQ(comboOf(&dlg, 1035)->currentText(), QStringLiteral("2.35:1"));
        cancelOf(&dlg)->click();
    }
    // The zeros are what a new task starts with, so the cancelled choices 2, 1 and 5 left no
    // trace.
    EXPECT_EQ(task->record().aspectOption, 0u);
    EXPECT_EQ(task->record().interlaceOption, 0u);
    EXPECT_EQ(task->record().borderOption, 0u);
    {
        // A second dialog on the same task starts again from the record, not from the choices
        // dropped above.
        FileOptionsDialog dlg(*task);
        dlg.show();
        comboOf(&dlg, 1022)->setCurrentIndex(2);
        comboOf(&dlg, 1034)->setCurrentIndex(1);
        comboOf(&dlg, 1035)->setCurrentIndex(5);
        okOf(&dlg)->click();
    }
    EXPECT_EQ(task->record().aspectOption, 2u);
    EXPECT_EQ(task->record().interlaceOption, 1u);
    EXPECT_EQ(task->record().borderOption, 5u);
    EXPECT_EQ(task->inputPath(), "/videos/a.mpg");
}

TEST(MakeNewFolderDialog, ProposesTheFirstNameOfTheSeriesThatIsFree) {
    // The number is the lowest free one, counting from 2, and not one more than the highest: with
    // "New Folder" and "New Folder (3)" present, the gap at 2 is filled. If the plain name is free
    // it wins, whatever numbered folders exist.
    struct Case {
        std::vector<const char*> folders;
        std::vector<const char*> files;
        const char* proposed;
    } cases[] = {
        {{}, {}, "New Folder"},
        {{"New Folder"}, {}, "New Folder (2)"},
        {{"New Folder", "New Folder (2)"}, {}, "New Folder (3)"},
        {{"New Folder", "New Folder (3)"}, {}, "New Folder (2)"},
        {{"New Folder (2)"}, {}, "New Folder"},
        {{}, {"New Folder"}, "New Folder (2)"},  // a file takes the name as well
        {{"new folder"}, {}, "New Folder"},      // names differ by case here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        // A new directory for each case, since folders left from an earlier one would shift the
        // numbers.
        TempDir dir;
        for (const char* f : c.folders)
            QDir(qpath(dir)).mkdir(QString::fromUtf8(f));
        for (const char* f : c.files)
            writeFile(dir.file(f), "x");
        MakeNewFolderDialog dlg(qpath(dir));
        dlg.show();
        EXPECT_EQ(editOf(&dlg, 1026)->text(), QString::fromUtf8(c.proposed));
        // Asked again while the dialog is open, the same name is still free, so opening the dialog
        // has not created anything yet.
        EXPECT_EQ(MakeNewFolderDialog::proposedName(qpath(dir)), QString::fromUtf8(c.proposed));
    }
}

TEST(MakeNewFolderDialog, OkMakesTheFolderWithOneSlashBetweenParentAndName) {
    struct Case {
        const char* parentSuffix;
    } cases[] = {{""}, {"/"}};
    // The parent is given without and with a trailing slash, and both must lead to the same path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parentSuffix);
        TempDir dir;
        QDir(qpath(dir)).mkdir(QStringLiteral("New Folder"));
        QDir(qpath(dir)).mkdir(QStringLiteral("New Folder (2)"));
        MakeNewFolderDialog dlg(qpath(dir, c.parentSuffix));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Make New Folder"));
        dlg.show();
        // Stays empty until a folder has really been made, so a caller can tell whether there is
        // one.
        EXPECT_EQ(dlg.createdFolder(), QString());
        EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.createdFolder(), qpath(dir, "/New Folder (3)"));
        EXPECT_TRUE(QFileInfo(qpath(dir, "/New Folder (3)")).isDir());
    }
    // The root already ends in a slash and gets no second one.
    EXPECT_EQ(MakeNewFolderDialog::joinPath("/", "x"), QStringLiteral("/x"));
    // Only '/' counts as a separator. A backslash is an ordinary character of a name here, so a
    // slash is still added after it.
    EXPECT_EQ(MakeNewFolderDialog::joinPath("/a\\", "x"), QStringLiteral("/a\\/x"));
}

TEST(MakeNewFolderDialog, OkIsEnabledOnlyWithAName) {
    TempDir dir;
    MakeNewFolderDialog dlg(qpath(dir));
    dlg.show();
    QLineEdit* name = editOf(&dlg, 1026);
    // Enabled from the start because the box opens with a proposed name in it.
    EXPECT_TRUE(okOf(&dlg)->isEnabled());
    name->clear();
    EXPECT_FALSE(okOf(&dlg)->isEnabled());
    name->setText(QStringLiteral("x"));
    EXPECT_TRUE(okOf(&dlg)->isEnabled());
}

TEST(MakeNewFolderDialog, AFailedCreationShowsTheErrorAndStaysOpenForAnotherName) {
    TempDir dir;
    QDir(qpath(dir)).mkdir(QStringLiteral("Taken"));
    // The first name fails because the folder exists, the second because its parent does not: OK
    // makes one level and no missing parents.
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"Taken", "Error 183: File exists"},
        {"missing/inner", "Error 3: No such file or directory"},
    };
    // One dialog serves all the cases and the success after them, so a refused OK must leave it
    // fully usable.
    MakeNewFolderDialog dlg(qpath(dir));
    dlg.show();
    QLineEdit* name = editOf(&dlg, 1026);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        name->setText(QString::fromUtf8(c.name));
        EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString::fromUtf8(c.message));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.createdFolder(), QString());
        // The focus returns to the name box, so the user can type another name at once.
        EXPECT_EQ(dlg.focusWidget(), name);
    }
    // After two failures a good name still goes through, and createdFolder changes from empty to
    // the new path.
    name->setText(QStringLiteral("Fresh"));
    EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString());
    EXPECT_EQ(dlg.createdFolder(), qpath(dir, "/Fresh"));
}

TEST(FolderBrowser, StartsAtTheFolderAndMakesANewFolderInsideTheSelectedOne) {
    TempDir dir;
    QDir(qpath(dir)).mkpath(QStringLiteral("Videos/New Folder"));
    QDir(qpath(dir)).mkpath(QStringLiteral("Videos/New Folder (2)"));
    const QString videos = qpath(dir, "/Videos");
    QString proposed;
    QString result;
    // The handler runs for each modal dialog that opens, and here it is entered twice, one call
    // inside the other: the click in the browser opens Make New Folder, which is handled before
    // that click returns. Both calls write to the same captured variables.
    int modals = whileModal(
        [&] { result = BrowseForFolder(nullptr, QStringLiteral("Select output folder"), videos); },
        [&](QWidget* modal) {
            if (auto* browser = qobject_cast<FolderBrowserDialog*>(modal)) {
                EXPECT_EQ(browser->windowTitle(), QStringLiteral("Select output folder"));
                EXPECT_EQ(browser->selectedFolder(), videos);
                // click() returns only after the inner dialog has closed, which is why the
                // selection can be checked right after it.
                browser->findChild<QPushButton*>(QStringLiteral("MakeNewFolderButton"))->click();
                // Back from Make New Folder: the new folder is selected; OK returns it.
                EXPECT_EQ(browser->selectedFolder(), videos + QStringLiteral("/New Folder (3)"));
                browser->accept();
            } else if (auto* make = qobject_cast<MakeNewFolderDialog*>(modal)) {
                proposed = editOf(make, 1026)->text();
                okOf(make)->click();
            } else {
                // An unexpected dialog is reported and closed, as leaving it open would keep the
                // test waiting in its event loop.
                ADD_FAILURE() << modal->metaObject()->className();
                modal->close();
            }
        });
    EXPECT_EQ(modals, 2);
    // The number shows where the name was looked up: Videos already holds the first two names,
    // whereas its parent holds neither and would have given "New Folder".
    EXPECT_EQ(proposed, QStringLiteral("New Folder (3)"));
    EXPECT_EQ(result, videos + QStringLiteral("/New Folder (3)"));
    EXPECT_TRUE(QFileInfo(result).isDir());
}

TEST(FolderBrowser, ATypedFolderIsTakenWhenItExistsAndRefusedOtherwise) {
    TempDir dir;
    QDir(qpath(dir)).mkpath(QStringLiteral("Videos/Converted"));
    QDir(qpath(dir)).mkpath(QStringLiteral("Other"));
    const QString videos = qpath(dir, "/Videos");
    // A relative name is taken from the folder the browser shows, here Videos. A trailing slash is
    // dropped, and ".." steps are resolved: from Videos/Converted two steps up lead to the parent,
    // and then to Other.
    struct Case {
        QString typed;
        QString result;  // "" = refused, the browser stays open
    } cases[] = {
        {QStringLiteral("Converted"), videos + QStringLiteral("/Converted")},
        {qpath(dir, "/Other/"), qpath(dir, "/Other")},
        {QStringLiteral("Missing"), QString()},
        {qpath(dir, "/Videos/Converted/../../Other"), qpath(dir, "/Other")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        FolderBrowserDialog browser(QStringLiteral("Select output folder"), videos);
        browser.show();
        auto* box = browser.findChild<QLineEdit*>(QStringLiteral("FolderPath"));
        EXPECT_EQ(box->text(), videos);
        box->setFocus();
        // With the old path selected, the first typed character replaces it; otherwise the text
        // would be added to it.
        box->selectAll();
        for (QChar ch : c.typed) {
            // The line edit inserts the event's text, so key code 0 is enough for any character.
            // Typing this way also emits textEdited, which setText does not do.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(box, &press);
        }
        EXPECT_EQ(box->text(), c.typed);
        QString message;
        // The browser is accepted directly, without exec(). Refusing opens a message box that
        // blocks inside accept(), so the handler has to read and close it; when the folder is
        // taken no box appears and `message` stays empty.
        whileModal([&] { browser.accept(); },
                   [&](QWidget* modal) {
                       message = qobject_cast<QMessageBox*>(modal)->text();
                       modal->close();
                   });
        if (c.result.isEmpty()) {
            EXPECT_TRUE(browser.isVisible());
            EXPECT_TRUE(message.contains(QStringLiteral("is not an existing folder")))
                << message.toStdString();
        } else {
            EXPECT_EQ(message, QString());
            EXPECT_EQ(browser.chosenFolder(), c.result);
        }
    }
}

TEST(FolderBrowser, CancelReturnsNothing) {
    TempDir dir;
    // Starts as something other than the expected value, so the empty string at the end must have
    // come from the call.
    QString result = QStringLiteral("unchanged");
    whileModal(
        [&] {
            result = BrowseForFolder(nullptr, QStringLiteral("Select output folder"), qpath(dir));
        },
        [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_EQ(result, QString());
}

TEST(FileDialogEx, AddsSeveralExistingFilesAsFullPathsInTheDialogsOrder) {
    TempDir dir;
    // The names cover a space, a missing extension and letters outside ASCII. "a.mpg" is never
    // entered below and must not be among the results.
    for (const char* f : {"b clip.avi", "a.mpg", "noext", "été.mkv"})
        writeFile(dir.file(f), "x");
    QWidget owner;
    owner.show();
    CFileDialogEx add(&owner);
    bool ok = false;
    whileModal([&] { ok = add.exec(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(modal);
                   ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
                   EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Add files"));
                   EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
                   EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("All Files (*)")});
                   EXPECT_EQ(dialog->parentWidget(), &owner);
                   // The names typed below have no path and are resolved against this directory.
                   dialog->setDirectory(qpath(dir));
                   // This object name belongs to the file dialog that Qt draws itself; a native
                   // dialog of the desktop has no such child.
                   auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                   ASSERT_NE(name, nullptr);
                   // Quotes separate the names, so the space in "b clip.avi" does not split it in
                   // two.
                   name->setText(QStringLiteral("\"noext\" \"b clip.avi\" \"été.mkv\""));
                   // accept() is protected in QFileDialog but public in QDialog. It is virtual, so
                   // the call through the base still runs the file dialog's own version.
                   static_cast<QDialog*>(dialog)->accept();
               });
    ASSERT_TRUE(ok);
    QStringList files = add.files();
    // Sorting makes the comparison independent of the order in which the dialog returns the files.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (QStringList{qpath(dir, "/b clip.avi"), qpath(dir, "/noext"),
                                  qpath(dir, "/été.mkv")}));

    // The next time it opens where the files came from; Cancel adds nothing.
    QString openedIn;
    // The same object is run again, since it is the one that has to remember the folder.
    whileModal([&] { ok = add.exec(); },
               [&](QWidget* modal) {
                   openedIn = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
                   qobject_cast<QDialog*>(modal)->reject();
               });
    EXPECT_FALSE(ok);
    // The three files of the first run must be gone, or a caller that reads files() after Cancel
    // would add them twice.
    EXPECT_TRUE(add.files().isEmpty());
    EXPECT_EQ(openedIn, qpath(dir));
}

TEST(AboutDialog, ShowsTheNameTheProgramsVersionAndTheFormatNotices) {
    // Reads the note of the running test program itself, so the expected version follows the build
    // and is not written into the test.
    auto note = readVersionNote(executablePath());
    ASSERT_TRUE(note);  // every program we build carries one
    AboutDialog about;
    about.show();
    // The label is dereferenced without a check, so each name passed in must be the object name of
    // a QLabel in the dialog.
    auto text = [&](const char* name) {
        return about.findChild<QLabel*>(QString::fromUtf8(name))->text();
    };
    EXPECT_EQ(text("AboutName"), QStringLiteral("Tessaly"));
    EXPECT_EQ(text("AboutVersion"),
              QStringLiteral("Version ") + QString::fromStdString(*note->string("FileVersion")));
    EXPECT_TRUE(text("AboutNotices").contains(QStringLiteral("DivX is a trademark")));
    EXPECT_TRUE(text("AboutNotices").contains(QStringLiteral("Windows Media is a trademark")));

    VersionInfo words;
    // Each word packs two parts of the version, the first in the upper 16 bits: 3 and 7 give
    // 0x00030007, and 1 and 2 give 0x00010002. Unpacked in order they read 3.7.1.2.
    words.fileVersionMs = (3u << 16) | 7u;
    words.fileVersionLs = (1u << 16) | 2u;
    EXPECT_EQ(AboutDialog::versionText(words), QStringLiteral("Version 3.7.1.2"));
    // Without version information a sentence takes the place of the number, so the label is never
    // blank.
    EXPECT_EQ(AboutDialog::versionText(std::nullopt),
              QStringLiteral("Version information unavailable"));
}

}  // namespace
}  // namespace tessaly
