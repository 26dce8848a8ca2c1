// The dialogs driven as a user drives them, on a real X server: Preferences (validation of the
// bitrate boxes in their order, nothing stored on a refused OK or on Cancel, everything stored on
// a good OK, lists without a selection), File Options (indexes outside the lists), Make New
// Folder (the proposed name, the path, failures), the folder browser, the Add files dialog, the
// About box, tool tips from the string table, and no text cut off or controls overlapping.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <sstream>

#include "mainwindow/AboutDialog.h"
#include "mainwindow/ControlId.h"
#include "mainwindow/FileDialogEx.h"
#include "mainwindow/FileOptionsDialog.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/MakeNewFolderDialog.h"
#include "mainwindow/PreferencesDialog.h"
#include "mainwindow/ToolTips.h"
#include "model/ConversionTask.h"
#include "model/ConverterSettings.h"
#include "platform/Paths.h"
#include "platform/VersionNote.h"
#include "resources/StringTable.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

// Runs `action`, which may open modal windows, and hands each modal window that comes up to
// `handle` (which must close it). Returns how many were handled. A window left open for ten
// seconds is closed and fails the test, so a wrong expectation cannot hang the run.
int whileModal(const std::function<void()>& action, const std::function<void(QWidget*)>& handle) {
    // Counts windows as they are first seen, before their handler has run.
    int handled = 0;
    // Windows already given to the handler. A QPointer turns null when its window is destroyed, so
    // a later window that happens to get the same address is not taken for the old one.
    std::vector<QPointer<QWidget>> seen;
    // The ten seconds run from the start of the call and are shared by all windows that come up
    // during it, not counted afresh for each one.
    QDeadlineTimer deadline(10000);
    QTimer poll;
    poll.setInterval(10);
    // The timer fires only while an event loop runs. `action` blocks in the nested loop of the
    // modal window it opens, and that loop delivers the ticks. If `action` opens nothing and runs
    // no loop, no tick arrives and the result is 0.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // A modal window that is not visible yet is left for a later tick, so the handler gets a
        // window that is really shown.
        if (!modal || !modal->isVisible())
            return;
        // Checked before the list of seen windows, because the window that hangs is usually one
        // whose handler has already run without closing it. Later ticks close further windows the
        // same way until `action` can return.
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "modal window left open: " << modal->objectName().toStdString();
            modal->close();
            return;
        }
        // The poll ticks every 10 ms and meets the same open window many times. Without this check
        // the handler would be started again on each tick and the count would be wrong.
        if (std::find(seen.begin(), seen.end(), modal) != seen.end())
            return;
        seen.emplace_back(modal);
        ++handled;
        // Handled from a timer of its own, so that a window the handler opens in turn is seen
        // by this poll while the handler waits for it.
        QPointer<QWidget> target(modal);
        // The modal window is the context object of the timer, so the call is dropped if the
        // window is destroyed first. `handle` is captured by reference, which works because
        // whileModal is still inside `action` while the window is open.
        QTimer::singleShot(0, modal, [target, &handle] {
            if (target)
                handle(target);
        });
    });
    poll.start();
    // Returns only when the modal windows it opened are closed, so all that the handlers wrote is
    // there for the caller to read afterwards.
    action();
    poll.stop();
    return handled;
}

// Presses `button` and returns the text of the message box it brings up ("" when none), closing
// the box as the user would.
QString messageAfterClick(QAbstractButton* button) {
    QString text;
    // click() runs the button's slots directly and comes back only after the message box is
    // closed, so `text` is filled in by the time whileModal returns.
    whileModal([button] { button->click(); },
               [&text](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   // A failed ASSERT leaves only this handler, not the test. The unexpected window
                   // then stays open until the deadline in whileModal closes it.
                   ASSERT_NE(box, nullptr) << modal->metaObject()->className();
                   text = box->text();
                   box->button(QMessageBox::Ok)->click();
               });
    return text;
}

// Every option of the settings as text, to compare whole settings.
std::string describe(const ConverterSettings& s) {
    // The passthrough flags are bools and print as one digit, so they can stand side by side.
    // Numbers of varying length need a separator: without it 1 and 23 would read the same as 12
    // and 3. An option added to the settings must be added here too, or the comparisons will not
    // notice a change to it.
    std::ostringstream o;
    o << s.outputFolder << '|' << s.preview << s.overwrite << s.internalPlayer << '|'
      << s.outputResolution << ',' << s.outputFormat << ',' << s.autoShutdown << '|'
      << s.widthConstraint << ',' << s.heightConstraint << '|' << s.playerVolume << ','
      << s.playerMute << '|' << s.aviLegacySize << '|' << s.xvidAacPassthrough
      << s.xvidAc3Passthrough << s.xvidDtsPassthrough << s.xvidMp3Passthrough << ','
      << s.xvidMaxBitrate << ',' << s.xvidLegacySize << ',' << s.xvidForceLegacy << ','
      << s.xvidWidthConstraint << ',' << s.xvidHeightConstraint << '|' << s.x264AacPassthrough
      << s.x264Ac3Passthrough << s.x264DtsPassthrough << s.x264Mp3Passthrough << ','
      << s.x264MaxBitrate << ',' << s.x264WidthConstraint << ',' << s.x264HeightConstraint << '|'
      << s.wmvMaxBitrate << ',' << s.wmvWidthConstraint << ',' << s.wmvHeightConstraint;
    return o.str();
}

// The output folder has no control in the Preferences dialog, so it also serves as a value that
// must come through an OK unchanged.
ConverterSettings storedSettings() {
    ConverterSettings s;
    s.outputFolder = "/tmp/out";
    return s;
}

// The dialogs driven through these helpers give their OK button the id 1 and their Cancel button
// the id 2.
QPushButton* okOf(QWidget* dialog) {
    return findControl<QPushButton>(dialog, 1);
}
QPushButton* cancelOf(QWidget* dialog) {
    return findControl<QPushButton>(dialog, 2);
}
QLineEdit* editOf(QWidget* dialog, int id) {
    return findControl<QLineEdit>(dialog, id);
}
// The tests rely on a null result when the id belongs to a control of another type:
// EveryControlEditsItsOwnSetting tries comboOf, then checkOf, to learn what kind of control it
// has.
QComboBox* comboOf(QWidget* dialog, int id) {
    return findControl<QComboBox>(dialog, id);
}
QCheckBox* checkOf(QWidget* dialog, int id) {
    return findControl<QCheckBox>(dialog, id);
}

// Changes every control of the Preferences dialog to something else than it shows.
void changeEveryControl(QWidget* dialog) {
    // The three lists of ids together name the same 23 controls as the table in
    // EveryControlEditsItsOwnSetting. A control added to the dialog belongs in both, and in the
    // tool tip test.
    for (int id : {1077, 1079, 1095, 1096, 1097, 1098, 1100, 1102, 1103, 1105}) {
        QComboBox* c = comboOf(dialog, id);
        ASSERT_NE(c, nullptr) << id;
        // Index 0 becomes 1 and any other index becomes 0, also -1 for a list without a selection,
        // so the choice changes whatever was shown.
        c->setCurrentIndex(c->currentIndex() == 0 ? 1 : 0);
    }
    for (int id : {1114, 1084, 1069, 1070, 1071, 1072, 1073, 1074, 1075, 1078}) {
        QCheckBox* c = checkOf(dialog, id);
        ASSERT_NE(c, nullptr) << id;
        c->setChecked(!c->isChecked());
    }
    // 1234 lies within the range of all three boxes. If a cancelled dialog did try to store its
    // values, validation would not stop it and the comparison of the settings would show it.
    for (int id : {1055, 1080, 1056})
        editOf(dialog, id)->setText(QStringLiteral("1234"));
}

// Sets four options to chosen values and leaves the others at their defaults, so both a changed
// value and a default are seen in each kind of control. The bitrate of 20000 in box 1055, for
// instance, is the default.
TEST(PreferencesDialog, ShowsTheStoredValues) {
    ConverterSettings s = storedSettings();
    s.xvidMaxBitrate = 777;
    s.x264WidthConstraint = 4;
    s.internalPlayer = false;
    s.xvidForceLegacy = true;
    PreferencesDialog dlg(s);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Preferences"));
    EXPECT_EQ(editOf(&dlg, 1080)->text(), QStringLiteral("777"));
    EXPECT_EQ(editOf(&dlg, 1055)->text(), QStringLiteral("20000"));
    // The stored number is the index in the list: x264WidthConstraint 4 shows the entry "mod-16".
    EXPECT_EQ(comboOf(&dlg, 1100)->currentText(), QStringLiteral("mod-16"));
    EXPECT_EQ(comboOf(&dlg, 1077)->currentText(), QStringLiteral("2 GB (Recommended)"));
    EXPECT_FALSE(checkOf(&dlg, 1114)->isChecked());
    EXPECT_TRUE(checkOf(&dlg, 1084)->isChecked());
    EXPECT_TRUE(checkOf(&dlg, 1073)->isChecked());
    QStringList groups;
    for (QGroupBox* g : dlg.findChildren<QGroupBox*>())
        groups << g->title();
    // A single & in a group box title marks a shortcut letter, so the title has to hold && to show
    // one. The groups are compared in the order findChildren returns them.
    EXPECT_EQ(groups, (QStringList{"General", "DIVX-AVI && XVID-AVI", "X264-MKV", "WMV"}));
}

// Two kinds of refusal are told apart. Text that is empty or holds anything but digits, a sign or
// an inner blank included, gets the "positive integer" message. Digits alone that exceed the limit
// get the range message, also when the number is too large for 32 bits, as 99999999999 is. The
// limit is 20000 for 1055 and 1056 but 10000 for 1080.
TEST(PreferencesDialog, AnInvalidBitrateIsRefusedWithItsMessageAndNothingIsStored) {
    const QString range20000 = QStringLiteral("Please enter an integer between 0 and 20000.");
    const QString range10000 = QStringLiteral("Please enter an integer between 0 and 10000.");
    const QString positive = QStringLiteral("Please enter a positive integer.");
    struct Case {
        int id;
        const char* text;
        QString message;
    } cases[] = {
        {1055, "20001", range20000}, {1055, "abc", positive},     {1055, "99999999999", range20000},
        {1055, "", positive},        {1080, "10001", range10000}, {1080, "12a", positive},
        {1080, "-5", positive},      {1056, "20001", range20000}, {1056, "+3", positive},
        {1056, "1 000", positive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " \"" + c.text + "\"");
        ConverterSettings s = storedSettings();
        // The dialog works on `s` itself and not on a copy, so the state before is kept as text to
        // compare with afterwards.
        const std::string before = describe(s);
        PreferencesDialog dlg(s);
        dlg.show();
        // Valid changes made beside the invalid one are not stored either.
        checkOf(&dlg, 1114)->setChecked(false);
        comboOf(&dlg, 1077)->setCurrentIndex(2);
        QLineEdit* box = editOf(&dlg, c.id);
        box->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(messageAfterClick(okOf(&dlg)), c.message);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(describe(s), before);
        // QWidget::focusWidget gives the child that has the focus within the dialog, whether or
        // not the window itself is active, so the check does not depend on a window manager. The
        // whole text is selected so that typing replaces the refused value.
        EXPECT_EQ(dlg.focusWidget(), box);
        EXPECT_EQ(box->selectedText(), box->text());
    }
}

// The order is 1055, 1080, 1056. Each row has a bad value in the box expected to be reported, and
// the first three have another bad one after it. In the second row "0" passes, "x" stops the check
// at 1080, and the 30000 in 1056 is not mentioned.
TEST(PreferencesDialog, TheBoxesAreCheckedInTheirOrderAndTheFirstBadOneIsReported) {
    struct Case {
        const char* x264;  // 1055
        const char* xvid;  // 1080
        const char* wmv;   // 1056
        int focused;
        const char* message;
    } cases[] = {
        {"20001", "x", "x", 1055, "Please enter an integer between 0 and 20000."},
        {"0", "x", "30000", 1080, "Please enter a positive integer."},
        {"5", "10001", "x", 1080, "Please enter an integer between 0 and 10000."},
        {"5", "5", "20001", 1056, "Please enter an integer between 0 and 20000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focused);
        ConverterSettings s = storedSettings();
        PreferencesDialog dlg(s);
        dlg.show();
        editOf(&dlg, 1055)->setText(QString::fromUtf8(c.x264));
        editOf(&dlg, 1080)->setText(QString::fromUtf8(c.xvid));
        editOf(&dlg, 1056)->setText(QString::fromUtf8(c.wmv));
        EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString::fromUtf8(c.message));
        EXPECT_EQ(dlg.focusWidget(), editOf(&dlg, c.focused));
    }
}

// Zero is accepted although the refusal message speaks of a positive integer, and each upper bound
// itself is still valid. Blanks and tabs around the digits are ignored, so " 1500\t" gives 1500,
// and leading zeros do not matter, so "007" gives 7.
TEST(PreferencesDialog, OkStoresEveryValueIncludingZeroAndTheBounds) {
    struct Case {
        const char* x264;
        const char* xvid;
        const char* wmv;
        uint32_t x264Kbps, xvidKbps, wmvKbps;
    } cases[] = {
        {"0", "0", "0", 0, 0, 0},
        {"20000", "10000", "20000", 20000, 10000, 20000},
        {" 1500\t", "007", "1", 1500, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x264);
        ConverterSettings s = storedSettings();
        PreferencesDialog dlg(s);
        dlg.show();
        comboOf(&dlg, 1077)->setCurrentIndex(0);
        comboOf(&dlg, 1095)->setCurrentIndex(4);
        comboOf(&dlg, 1098)->setCurrentIndex(1);
        comboOf(&dlg, 1105)->setCurrentIndex(2);
        checkOf(&dlg, 1114)->setChecked(false);
        checkOf(&dlg, 1072)->setChecked(true);
        checkOf(&dlg, 1075)->setChecked(false);
        editOf(&dlg, 1055)->setText(QString::fromUtf8(c.x264));
        editOf(&dlg, 1080)->setText(QString::fromUtf8(c.xvid));
        editOf(&dlg, 1056)->setText(QString::fromUtf8(c.wmv));
        // An empty string means that no message box came up, so the values were accepted without a
        // complaint.
        EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(s.x264MaxBitrate, c.x264Kbps);
        EXPECT_EQ(s.xvidMaxBitrate, c.xvidKbps);
        EXPECT_EQ(s.wmvMaxBitrate, c.wmvKbps);
        // List choices are stored as their index: entry 0 of list 1077 gives aviLegacySize 0, and
        // entry 4 of list 1095 gives widthConstraint 4.
        EXPECT_EQ(s.aviLegacySize, 0u);
        EXPECT_EQ(s.widthConstraint, 4u);
        EXPECT_EQ(s.xvidHeightConstraint, 1u);
        EXPECT_EQ(s.wmvHeightConstraint, 2u);
        EXPECT_FALSE(s.internalPlayer);
        EXPECT_TRUE(s.xvidMp3Passthrough);
        EXPECT_FALSE(s.x264DtsPassthrough);
        EXPECT_EQ(s.outputFolder, "/tmp/out");  // not the dialog's
    }
}

// Catches controls wired to the wrong option, which a test that changes many at once can miss.
// Each row fills either `number` or `flag` and leaves the other null, and it has to match the kind
// of control: lists and bitrate boxes set a number, check boxes a flag.
TEST(PreferencesDialog, EveryControlEditsItsOwnSetting) {
    // One control changed at a time: exactly its setting changes.
    struct Case {
        int id;
        uint32_t ConverterSettings::*number;
        bool ConverterSettings::*flag;
    } cases[] = {
        {1077, &ConverterSettings::aviLegacySize, nullptr},
        {1095, &ConverterSettings::widthConstraint, nullptr},
        {1096, &ConverterSettings::heightConstraint, nullptr},
        {1114, nullptr, &ConverterSettings::internalPlayer},
        {1079, &ConverterSettings::xvidLegacySize, nullptr},
        {1084, nullptr, &ConverterSettings::xvidForceLegacy},
        {1080, &ConverterSettings::xvidMaxBitrate, nullptr},
        {1069, nullptr, &ConverterSettings::xvidAacPassthrough},
        {1070, nullptr, &ConverterSettings::xvidAc3Passthrough},
        {1071, nullptr, &ConverterSettings::xvidDtsPassthrough},
        {1072, nullptr, &ConverterSettings::xvidMp3Passthrough},
        {1097, &ConverterSettings::xvidWidthConstraint, nullptr},
        {1098, &ConverterSettings::xvidHeightConstraint, nullptr},
        {1055, &ConverterSettings::x264MaxBitrate, nullptr},
        {1073, nullptr, &ConverterSettings::x264AacPassthrough},
        {1074, nullptr, &ConverterSettings::x264Ac3Passthrough},
        {1075, nullptr, &ConverterSettings::x264DtsPassthrough},
        {1078, nullptr, &ConverterSettings::x264Mp3Passthrough},
        {1100, &ConverterSettings::x264WidthConstraint, nullptr},
        {1102, &ConverterSettings::x264HeightConstraint, nullptr},
        {1056, &ConverterSettings::wmvMaxBitrate, nullptr},
        {1103, &ConverterSettings::wmvWidthConstraint, nullptr},
        {1105, &ConverterSettings::wmvHeightConstraint, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ConverterSettings s = storedSettings();
        // Copied before the dialog exists, then given the one expected change by hand, so it is
        // independent of what the dialog writes to `s`.
        ConverterSettings expected = s;
        PreferencesDialog dlg(s);
        dlg.show();
        if (auto* combo = comboOf(&dlg, c.id)) {
            combo->setCurrentIndex(1);
            // The member pointer picks the option named in the row. For id 1095 this sets
            // expected.widthConstraint to 1, the index just chosen in the list.
            expected.*c.number = 1;
        } else if (auto* check = checkOf(&dlg, c.id)) {
            check->setChecked(!check->isChecked());
            expected.*c.flag = !(expected.*c.flag);
        } else {
            ASSERT_NE(editOf(&dlg, c.id), nullptr);
            // 4321 is valid in all three bitrate boxes, so one value serves for each of them.
            editOf(&dlg, c.id)->setText(QStringLiteral("4321"));
            expected.*c.number = 4321;
        }
        EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString());
        // Compares all options and not just the changed one, so a control that writes to a second
        // option as well fails here.
        EXPECT_EQ(describe(s), describe(expected));
    }
}

TEST(PreferencesDialog, CancelKeepsEverythingAfterEveryControlChanged) {
    struct Case {
        const char* how;
    } cases[] = {{"Cancel button"}, {"Escape key"}, {"close box"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ConverterSettings s = storedSettings();
        // Changed from its stored default so that not all the options start from their default
        // values.
        s.xvidAc3Passthrough = true;
        const std::string before = describe(s);
        PreferencesDialog dlg(s);
        dlg.show();
        changeEveryControl(&dlg);
        if (std::string(c.how) == "Cancel button") {
            cancelOf(&dlg)->click();
        } else if (std::string(c.how) == "Escape key") {
            // The key event goes straight to the dialog, whose QDialog handling of Escape rejects
            // it. That way the test does not depend on which control has the keyboard focus.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&dlg, &esc);
        } else {
            dlg.close();
        }
        EXPECT_FALSE(dlg.isVisible());
        // Rejected is also the result a QDialog starts with, so only together with the check that
        // the window is gone does this show that the dialog was really cancelled.
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(describe(s), before);
    }
}

// An index past the end of its list shows as no selection, and OK writes back what is shown. The 3
// in aviLegacySize therefore becomes -1, stored in the unsigned field as 0xFFFFFFFF, although the
// user touched nothing. An index within its list, such as the 3 in widthConstraint, comes back
// unchanged.
TEST(PreferencesDialog, AStoredIndexOutsideAListShowsNoSelectionAndIsStoredAsMinusOne) {
    ConverterSettings s = storedSettings();
    s.aviLegacySize = 3;
    s.x264HeightConstraint = 5;
    s.wmvWidthConstraint = 0xFFFFFFFF;
    PreferencesDialog dlg(s);
    dlg.show();
    EXPECT_EQ(comboOf(&dlg, 1077)->currentIndex(), -1);
    EXPECT_EQ(comboOf(&dlg, 1102)->currentIndex(), -1);
    EXPECT_EQ(comboOf(&dlg, 1103)->currentIndex(), -1);
    EXPECT_EQ(comboOf(&dlg, 1095)->currentIndex(), 3);
    EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString());
    EXPECT_EQ(s.aviLegacySize, 0xFFFFFFFFu);
    EXPECT_EQ(s.x264HeightConstraint, 0xFFFFFFFFu);
    EXPECT_EQ(s.wmvWidthConstraint, 0xFFFFFFFFu);
    EXPECT_EQ(s.widthConstraint, 3u);
}

// The rows mark the ends of the lists: the last valid index is 3 for the aspect, 2 for the
// interlace and 6 for the border. One more than that shows no selection, and the other two lists
// are not affected by it.
TEST(FileOptionsDialog, OkStoresTheThreeIndexesAndMinusOneForAnEmptyList) {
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
        // Clicked directly, without whileModal, since this dialog is not expected to answer with a
        // message box.
        okOf(&dlg)->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // The cast turns a shown index of -1 into 0xFFFFFFFF. The row {4, 1, 2} thus ends with
        // 0xFFFFFFFF, 1 and 2 in the record.
        EXPECT_EQ(task->record().aspectOption, uint32_t(c.shownAspect));
        EXPECT_EQ(task->record().interlaceOption, uint32_t(c.shownInterlace));
        EXPECT_EQ(task->record().borderOption, uint32_t(c.shownBorder));
    }
}

// Makes the same three choices twice on one task, first with Cancel and then with OK, so the
// button alone accounts for the difference. The inner blocks destroy the first dialog before the
// second one reads the task.
TEST(FileOptionsDialog, ChoicesAreStoredOnOkAndForgottenOnCancel) {
    auto task = ConversionTask::create("/videos/a.mpg");
    {
        FileOptionsDialog dlg(*task);
        dlg.show();
        comboOf(&dlg, 1022)->setCurrentIndex(2);
        comboOf(&dlg, 1034)->setCurrentIndex(1);
        comboOf(&dlg, 1035)->setCurrentIndex(5);
        EXPECT_EQ(comboOf(&dlg, 1035)->currentText(), QStringLiteral("2.35:1"));
        cancelOf(&dlg)->click();
    }
    EXPECT_EQ(task->record().aspectOption, 0u);
    EXPECT_EQ(task->record().interlaceOption, 0u);
    EXPECT_EQ(task->record().borderOption, 0u);
    {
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
    // The dialog changes the three options only; the path of the task stays as it was.
    EXPECT_EQ(task->inputPath(), "/videos/a.mpg");
}

// Nothing is put between the two parts, so `name` has to bring its own slash, as in "/Videos".
// Both parts are read as UTF-8, which the file names with accents need.
QString qpath(const test::TempDir& dir, const char* name = "") {
    return QString::fromStdString(dir.path().string()) + QString::fromUtf8(name);
}

// The series is "New Folder", "New Folder (2)", "New Folder (3)" and so on, with no (1). The first
// gap is taken, not the number after the highest: with "New Folder" and "New Folder (3)" present
// the proposal is "New Folder (2)". The last row expects a file system that tells upper from lower
// case.
TEST(MakeNewFolderDialog, ProposesTheFirstNameOfTheSeriesThatIsFree) {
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
        // A fresh folder for each row, so that names made for one row do not count in the next.
        test::TempDir dir;
        for (const char* f : c.folders)
            QDir(qpath(dir)).mkdir(QString::fromUtf8(f));
        for (const char* f : c.files)
            test::writeFile(dir.file(f), "x");
        MakeNewFolderDialog dlg(qpath(dir));
        dlg.show();
        EXPECT_EQ(editOf(&dlg, 1026)->text(), QString::fromUtf8(c.proposed));
        // The static function and the edit box of the dialog have to agree on the proposal.
        EXPECT_EQ(MakeNewFolderDialog::proposedName(qpath(dir)), QString::fromUtf8(c.proposed));
    }
}

// The parent is given once without and once with a slash at its end, and both must lead to the
// same path. Two names of the series are already taken, so the proposed third one is what OK
// creates.
TEST(MakeNewFolderDialog, OkMakesTheFolderWithOneSlashBetweenParentAndName) {
    struct Case {
        const char* parentSuffix;
    } cases[] = {{""}, {"/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parentSuffix);
        test::TempDir dir;
        QDir(qpath(dir)).mkdir(QStringLiteral("New Folder"));
        QDir(qpath(dir)).mkdir(QStringLiteral("New Folder (2)"));
        MakeNewFolderDialog dlg(qpath(dir, c.parentSuffix));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Make New Folder"));
        dlg.show();
        // Stays empty until a folder has really been made, so a caller can tell from it whether
        // there is one.
        EXPECT_EQ(dlg.createdFolder(), QString());
        EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.createdFolder(), qpath(dir, "/New Folder (3)"));
        EXPECT_TRUE(QFileInfo(qpath(dir, "/New Folder (3)")).isDir());
    }
    EXPECT_EQ(MakeNewFolderDialog::joinPath("/", "x"), QStringLiteral("/x"));
    // Only "/" counts as a separator. A backslash is an ordinary character of a name here, so a
    // parent ending in one still gets its slash.
    EXPECT_EQ(MakeNewFolderDialog::joinPath("/a\\", "x"), QStringLiteral("/a\\/x"));
}

TEST(MakeNewFolderDialog, OkIsEnabledOnlyWithAName) {
    test::TempDir dir;
    MakeNewFolderDialog dlg(qpath(dir));
    dlg.show();
    QLineEdit* name = editOf(&dlg, 1026);
    EXPECT_TRUE(okOf(&dlg)->isEnabled());
    name->clear();
    EXPECT_FALSE(okOf(&dlg)->isEnabled());
    name->setText(QStringLiteral("x"));
    EXPECT_TRUE(okOf(&dlg)->isEnabled());
}

// One dialog is used throughout, to show that a refusal leaves it usable: after two failed names
// the third one is created. "Taken" exists already, and "missing/inner" fails because OK makes a
// single folder and not the parents on the way to it.
TEST(MakeNewFolderDialog, AFailedCreationShowsTheErrorAndStaysOpenForAnotherName) {
    test::TempDir dir;
    QDir(qpath(dir)).mkdir(QStringLiteral("Taken"));
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"Taken", "Error 183: File exists"},
        {"missing/inner", "Error 3: No such file or directory"},
    };
    MakeNewFolderDialog dlg(qpath(dir));
    dlg.show();
    QLineEdit* name = editOf(&dlg, 1026);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        name->setText(QString::fromUtf8(c.name));
        EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString::fromUtf8(c.message));
        EXPECT_TRUE(dlg.isVisible());
        // A failed attempt must not leave a path behind, since the caller would take it for a new
        // folder.
        EXPECT_EQ(dlg.createdFolder(), QString());
        EXPECT_EQ(dlg.focusWidget(), name);
    }
    name->setText(QStringLiteral("Fresh"));
    EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString());
    EXPECT_EQ(dlg.createdFolder(), qpath(dir, "/Fresh"));
}

// "New Folder" and "New Folder (2)" exist inside Videos but not beside it. A proposal of "New
// Folder (3)" therefore proves that the selected folder was used as the parent; the scratch folder
// itself would have given plain "New Folder".
TEST(FolderBrowser, StartsAtTheFolderAndMakesANewFolderInsideTheSelectedOne) {
    test::TempDir dir;
    QDir(qpath(dir)).mkpath(QStringLiteral("Videos/New Folder"));
    QDir(qpath(dir)).mkpath(QStringLiteral("Videos/New Folder (2)"));
    const QString videos = qpath(dir, "/Videos");
    QString proposed;
    QString result;
    int modals = whileModal(
        [&] { result = BrowseForFolder(nullptr, QStringLiteral("Select output folder"), videos); },
        [&](QWidget* modal) {
            if (auto* browser = qobject_cast<FolderBrowserDialog*>(modal)) {
                EXPECT_EQ(browser->windowTitle(), QStringLiteral("Select output folder"));
                EXPECT_EQ(browser->selectedFolder(), videos);
                // This click opens Make New Folder and waits for it. The poll in whileModal goes
                // on meanwhile and calls this same handler for the second window, which is handled
                // in the branch below before click() returns.
                browser->findChild<QPushButton*>(QStringLiteral("MakeNewFolderButton"))->click();
                // Back from Make New Folder: the new folder is selected; OK returns it.
                EXPECT_EQ(browser->selectedFolder(), videos + QStringLiteral("/New Folder (3)"));
                browser->accept();
            } else if (auto* make = qobject_cast<MakeNewFolderDialog*>(modal)) {
                proposed = editOf(make, 1026)->text();
                okOf(make)->click();
            } else {
                ADD_FAILURE() << modal->metaObject()->className();
                modal->close();
            }
        });
    // The browser and Make New Folder, so no message box came up in between.
    EXPECT_EQ(modals, 2);
    EXPECT_EQ(proposed, QStringLiteral("New Folder (3)"));
    EXPECT_EQ(result, videos + QStringLiteral("/New Folder (3)"));
    EXPECT_TRUE(QFileInfo(result).isDir());
}

// A relative name is looked up in the folder the browser shows, so "Converted" becomes
// Videos/Converted. An absolute path is cleaned before it is returned: the slash at the end goes
// away, and Videos/Converted/../../Other becomes Other.
TEST(FolderBrowser, ATypedFolderIsTakenWhenItExistsAndRefusedOtherwise) {
    test::TempDir dir;
    QDir(qpath(dir)).mkpath(QStringLiteral("Videos/Converted"));
    QDir(qpath(dir)).mkpath(QStringLiteral("Other"));
    const QString videos = qpath(dir, "/Videos");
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
        box->selectAll();
        // Sent as single key presses because setText does not emit textEdited as typing does. The
        // text was selected before, so the first character replaces the path shown there.
        for (QChar ch : c.typed) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(box, &press);
        }
        EXPECT_EQ(box->text(), c.typed);
        QString message;
        // The browser is shown without exec(), so accept() either hides it or opens the message
        // box, which is the only modal window to expect here.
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
    test::TempDir dir;
    // Starts with some text so that the empty result at the end must have come from
    // BrowseForFolder.
    QString result = QStringLiteral("unchanged");
    whileModal(
        [&] {
            result = BrowseForFolder(nullptr, QStringLiteral("Select output folder"), qpath(dir));
        },
        [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_EQ(result, QString());
}

// "a.mpg" lies in the folder but is not picked, so it must not turn up in the result. The other
// names cover a blank, a name without an extension and letters outside ASCII.
TEST(FileDialogEx, AddsSeveralExistingFilesAsFullPathsInTheDialogsOrder) {
    test::TempDir dir;
    for (const char* f : {"b clip.avi", "a.mpg", "noext", "été.mkv"})
        test::writeFile(dir.file(f), "x");
    QWidget owner;
    owner.show();
    // The same object is used for both rounds below, because it has to remember the folder of the
    // first one.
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
                   dialog->setDirectory(qpath(dir));
                   // "fileNameEdit" is the object name in Qt's own file dialog; a native dialog of
                   // the desktop would have no such child.
                   auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                   ASSERT_NE(name, nullptr);
                   // Qt's file dialog takes several names when each stands in quotes, which also
                   // keeps the blank in "b clip.avi" from splitting it.
                   name->setText(QStringLiteral("\"noext\" \"b clip.avi\" \"été.mkv\""));
                   // QFileDialog declares accept() protected while it is public in QDialog. The
                   // call through the base class is still virtual, so it runs the file dialog's
                   // own version, which checks the names.
                   static_cast<QDialog*>(dialog)->accept();
               });
    ASSERT_TRUE(ok);
    QStringList files = add.files();
    // Sorted so that the comparison does not depend on the order in which the dialog returns the
    // files.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (QStringList{qpath(dir, "/b clip.avi"), qpath(dir, "/noext"),
                                  qpath(dir, "/été.mkv")}));

    // The next time it opens where the files came from; Cancel adds nothing.
    QString openedIn;
    whileModal([&] { ok = add.exec(); },
               [&](QWidget* modal) {
                   openedIn = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
                   qobject_cast<QDialog*>(modal)->reject();
               });
    EXPECT_FALSE(ok);
    // A cancelled round empties the list; the three files of the first round must not be handed
    // out a second time.
    EXPECT_TRUE(add.files().isEmpty());
    EXPECT_EQ(openedIn, qpath(dir));
}

TEST(AboutDialog, ShowsTheNameTheProgramsVersionAndTheFormatNotices) {
    auto note = readVersionNote(executablePath());
    // Has to stop the test when there is no note, because the note is dereferenced below.
    ASSERT_TRUE(note);  // every program we build carries one
    AboutDialog about;
    about.show();
    auto text = [&](const char* name) {
        return about.findChild<QLabel*>(QString::fromUtf8(name))->text();
    };
    EXPECT_EQ(text("AboutName"), QStringLiteral("Tessaly"));
    EXPECT_EQ(text("AboutVersion"),
              QStringLiteral("Version ") + QString::fromStdString(*note->string("FileVersion")));
    EXPECT_TRUE(text("AboutNotices").contains(QStringLiteral("DivX is a trademark")));
    EXPECT_TRUE(text("AboutNotices").contains(QStringLiteral("Windows Media is a trademark")));

    VersionInfo words;
    // Each word holds two parts of the version, the first in its upper 16 bits. (3 << 16) | 7
    // gives 3.7 and (1 << 16) | 2 gives 1.2, together 3.7.1.2.
    words.fileVersionMs = (3u << 16) | 7u;
    words.fileVersionLs = (1u << 16) | 2u;
    EXPECT_EQ(AboutDialog::versionText(words), QStringLiteral("Version 3.7.1.2"));
    EXPECT_EQ(AboutDialog::versionText(std::nullopt),
              QStringLiteral("Version information unavailable"));
}

// The text of a control is found in the string table under the control's own id, so a new control
// needs a string with the same number. The OK and Cancel buttons and the labels have no tip.
TEST(DialogToolTips, EveryControlOfTheDialogsExplainsItselfFromTheStringTable) {
    ConverterSettings s = storedSettings();
    PreferencesDialog preferences(s);
    auto task = ConversionTask::create("/videos/a.mpg");
    FileOptionsDialog fileOptions(*task);
    struct Case {
        QWidget* dialog;
        std::vector<int> ids;
    } cases[] = {
        {&preferences, {1077, 1095, 1096, 1114, 1079, 1084, 1080, 1069, 1071, 1070, 1072, 1097,
                        1098, 1055, 1073, 1075, 1074, 1078, 1100, 1102, 1056, 1103, 1105}},
        {&fileOptions, {1022, 1034, 1035}},
    };
    for (const Case& c : cases) {
        ToolTips* tips = ToolTips::of(c.dialog);
        ASSERT_NE(tips, nullptr);
        for (int id : c.ids) {
            SCOPED_TRACE(id);
            QWidget* control = findControl(c.dialog, id);
            ASSERT_NE(control, nullptr);
            // Needed beside the next check: a control without a tip gives an empty string, and two
            // empty strings would compare as equal.
            EXPECT_FALSE(loadString(id).isEmpty());
            EXPECT_EQ(tips->tipFor(control), loadString(id));
        }
        EXPECT_EQ(tips->tipFor(okOf(c.dialog)), QString());
        EXPECT_EQ(tips->tipFor(cancelOf(c.dialog)), QString());
        for (QLabel* label : c.dialog->findChildren<QLabel*>())
            EXPECT_EQ(tips->tipFor(label), QString());
    }
    // Two texts are compared literally as well, since the loop only shows that the tip and the
    // string table agree, not what they say.
    EXPECT_EQ(ToolTips::of(&preferences)->tipFor(findControl(&preferences, 1080)),
              QStringLiteral("Maximum allowed XVID-AVI file bitrate"));
    EXPECT_EQ(ToolTips::of(&fileOptions)->tipFor(findControl(&fileOptions, 1035)),
              QStringLiteral("Input file picture border"));
}

// Every text fits its control and no two controls of one parent overlap.
void expectTidy(QWidget* dialog) {
    dialog->show();
    // Sizes are final only after the dialog is shown and its layout events have been processed.
    QApplication::processEvents();
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        // Asks whether the widget would be seen with the dialog open, so a hidden control is left
        // out, as is a child of a hidden one.
        if (!w->isVisibleTo(dialog))
            continue;
        const bool text = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                          qobject_cast<QComboBox*>(w);
        if (!text)
            continue;
        SCOPED_TRACE(w->objectName().toStdString() + " " + w->metaObject()->className());
        // A label that wraps its words may be narrower than its size hint, so the checks below do
        // not apply to it.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap())
            continue;
        // The width must reach the full size hint, or text would be cut off, while for the height
        // the minimum hint is enough.
        EXPECT_GE(w->width(), w->sizeHint().width());
        EXPECT_GE(w->height(), w->minimumSizeHint().height());
        // A control inside a group box has its position relative to that box, so its corner is
        // translated to the dialog's coordinates first.
        EXPECT_TRUE(dialog->rect().contains(QRect(w->mapTo(dialog, QPoint(0, 0)), w->size())));
    }
    QList<QWidget*> parents = dialog->findChildren<QWidget*>();
    // findChildren does not include the dialog itself, whose direct children must be compared too.
    parents << dialog;
    for (QWidget* parent : parents) {
        // Positions are relative to the parent, so only children of the same parent can be
        // compared with each other.
        QList<QWidget*> kids = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Starting at i + 1 compares each pair once: three children give the pairs 0-1, 0-2 and
        // 1-2.
        for (int i = 0; i < kids.size(); ++i)
            for (int j = i + 1; j < kids.size(); ++j) {
                if (!kids[i]->isVisibleTo(dialog) || !kids[j]->isVisibleTo(dialog))
                    continue;
                // A child that is a window of its own, such as a popup, has its position on the
                // screen and not within the parent, and it may well cover other controls.
                if (kids[i]->isWindow() || kids[j]->isWindow())
                    continue;
                // Controls that merely touch pass: one from x = 0 with a width of 10 ends at pixel
                // 9 and does not intersect its neighbour starting at 10.
                EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                    << kids[i]->objectName().toStdString() << " / "
                    << kids[j]->objectName().toStdString();
            }
    }
}

// Each dialog has a block of its own, so it is destroyed before the next one is shown and its
// trace appears only in its own failures.
TEST(DialogLayout, TextsFitAndControlsDoNotOverlap) {
    ConverterSettings s = storedSettings();
    {
        PreferencesDialog d(s);
        SCOPED_TRACE("Preferences");
        expectTidy(&d);
    }
    {
        auto task = ConversionTask::create("/videos/a.mpg");
        FileOptionsDialog d(*task);
        SCOPED_TRACE("File Options");
        expectTidy(&d);
    }
    {
        test::TempDir dir;
        MakeNewFolderDialog d(qpath(dir));
        SCOPED_TRACE("Make New Folder");
        expectTidy(&d);
    }
    {
        AboutDialog d;
        SCOPED_TRACE("About");
        expectTidy(&d);
    }
}

}  // namespace
}  // namespace tessaly

// The tests need their own main because a QApplication must exist before the first widget and
// outlive the last. It takes the Qt options out of argc and argv, and Google Test then reads what
// is left.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
