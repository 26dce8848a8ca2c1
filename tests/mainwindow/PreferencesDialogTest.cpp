// The Preferences dialog driven as a user drives it, on a real X server: the stored values
// shown, the bitrate boxes checked in their order with their messages, nothing stored on a refused
// OK or on Cancel, everything stored on a good OK, lists without a selection; and, for every
// dialog, tool tips from the string table and no text cut off or controls overlapping.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>

#include "DialogTestSupport.h"
#include "mainwindow/AboutDialog.h"
#include "mainwindow/FileOptionsDialog.h"
#include "mainwindow/MakeNewFolderDialog.h"
#include "mainwindow/PreferencesDialog.h"
#include "mainwindow/ToolTips.h"
#include "model/ConversionTask.h"
#include "resources/StringTable.h"

namespace tessaly {
namespace {

using namespace test;

// Changes every control of the Preferences dialog to something else than it shows.
void changeEveryControl(QWidget* dialog) {
    for (int id : {1077, 1079, 1095, 1096, 1097, 1098, 1100, 1102, 1103, 1105}) {
        QComboBox* c = comboOf(dialog, id);
        // ASSERT leaves only this helper, not the test that called it; the failure is still
        // recorded there.
        ASSERT_NE(c, nullptr) << id;
        // Index 0 becomes 1, and any other, even -1 for no selection, becomes 0. The result always
        // differs from what was shown, provided that the list has at least two entries.
        c->setCurrentIndex(c->currentIndex() == 0 ? 1 : 0);
    }
    for (int id : {1114, 1084, 1069, 1070, 1071, 1072, 1073, 1074, 1075, 1078}) {
        QCheckBox* c = checkOf(dialog, id);
        ASSERT_NE(c, nullptr) << id;
        c->setChecked(!c->isChecked());
    }
    // 1234 is within the limits of all three boxes, so no range check would stop it from being
    // stored.
    for (int id : {1055, 1080, 1056})
        editOf(dialog, id)->setText(QStringLiteral("1234"));
}

TEST(PreferencesDialog, ShowsTheStoredValues) {
    // Four values are changed from the common set, so a dialog showing fixed defaults would fail.
    // The checks on 20000, on "2 GB (Recommended)" and on 1073 rely on values that
    // storedSettings() supplies.
    ConverterSettings s = storedSettings();
    s.xvidMaxBitrate = 777;
    s.x264WidthConstraint = 4;
    s.internalPlayer = false;
    s.xvidForceLegacy = true;
    PreferencesDialog dlg(s);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Preferences"));
    EXPECT_EQ(editOf(&dlg, 1080)->text(), QStringLiteral("777"));
    EXPECT_EQ(editOf(&dlg, 1055)->text(), QStringLiteral("20000"));
    EXPECT_EQ(comboOf(&dlg, 1100)->currentText(), QStringLiteral("mod-16"));
    EXPECT_EQ(comboOf(&dlg, 1077)->currentText(), QStringLiteral("2 GB (Recommended)"));
    EXPECT_FALSE(checkOf(&dlg, 1114)->isChecked());
    EXPECT_TRUE(checkOf(&dlg, 1084)->isChecked());
    EXPECT_TRUE(checkOf(&dlg, 1073)->isChecked());
    QStringList groups;
    for (QGroupBox* g : dlg.findChildren<QGroupBox*>())
        groups << g->title();
    // A doubled ampersand is how Qt writes a literal one in a title, and title() returns it
    // unconverted. The list is compared in order, so the sequence of the groups is checked too.
    EXPECT_EQ(groups, (QStringList{"General", "DIVX-AVI && XVID-AVI", "X264-MKV", "WMV"}));
}

TEST(PreferencesDialog, AnInvalidBitrateIsRefusedWithItsMessageAndNothingIsStored) {
    const QString range20000 = QStringLiteral("Please enter an integer between 0 and 20000.");
    const QString range10000 = QStringLiteral("Please enter an integer between 0 and 10000.");
    const QString positive = QStringLiteral("Please enter a positive integer.");
    // The message depends on the kind of mistake. Text that is not a plain row of digits,
    // including an empty box, a sign or a space inside, asks for a positive integer; digits above
    // the limit get the range. 99999999999 does not fit in 32 bits and must still count as too
    // large, not wrap around to some valid value. The limit is 10000 for 1080 and 20000 for the
    // other two.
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
        // The dialog works on `s` itself, so a text copy made beforehand is needed to show that
        // nothing was written.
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
        // A dialog that has not been closed has no outcome yet, so the check only rules out
        // Accepted.
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(describe(s), before);
        EXPECT_EQ(dlg.focusWidget(), box);
        // The whole entry is selected, so the next key typed replaces it. For the empty box both
        // sides are empty.
        EXPECT_EQ(box->selectedText(), box->text());
    }
}

TEST(PreferencesDialog, TheBoxesAreCheckedInTheirOrderAndTheFirstBadOneIsReported) {
    // The boxes are checked in the order 1055, 1080, 1056. In the second case "0" passes, so "x"
    // in 1080 is reported, and the 30000 in 1056 is not mentioned although it is too large as
    // well. Only the last case, with two good values first, gets as far as 1056.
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

TEST(PreferencesDialog, OkStoresEveryValueIncludingZeroAndTheBounds) {
    // Both ends of the range are accepted, and so is 0, although the message speaks of a positive
    // integer. Blanks around the number and leading zeros are ignored: " 1500\t" is stored as 1500
    // and "007" as 7.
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
        // These choices are the same in every case; they show that one OK stores lists and check
        // boxes together with the bitrates. The indexes 0, 4, 1 and 2 come back below in four
        // different settings, so two swapped lists would be noticed.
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
        EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(s.x264MaxBitrate, c.x264Kbps);
        EXPECT_EQ(s.xvidMaxBitrate, c.xvidKbps);
        EXPECT_EQ(s.wmvMaxBitrate, c.wmvKbps);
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

TEST(PreferencesDialog, EveryControlEditsItsOwnSetting) {
    // One control changed at a time: exactly its setting changes.
    struct Case {
        int id;
        // Each row fills exactly one of the two member pointers and leaves the other null. It has
        // to match the control: `flag` for a check box, `number` for a list or a bitrate box,
        // because the loop picks the pointer by the kind of control it finds.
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
        // A copy that receives the same single change by hand, to be compared with what the dialog
        // stored.
        ConverterSettings expected = s;
        PreferencesDialog dlg(s);
        dlg.show();
        // The kind of control is found by trying each lookup in turn, which relies on a lookup
        // giving null when the id belongs to another kind.
        if (auto* combo = comboOf(&dlg, c.id)) {
            combo->setCurrentIndex(1);
            expected.*c.number = 1;
        } else if (auto* check = checkOf(&dlg, c.id)) {
            check->setChecked(!check->isChecked());
            expected.*c.flag = !(expected.*c.flag);
        } else {
            ASSERT_NE(editOf(&dlg, c.id), nullptr);
            // 4321 is within the limits of all three bitrate boxes, so OK is not refused.
            editOf(&dlg, c.id)->setText(QStringLiteral("4321"));
            expected.*c.number = 4321;
        }
        EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString());
        // All described settings are compared, not just the one in the row, so a control that
        // writes to a second setting or to the wrong one fails.
        EXPECT_EQ(describe(s), describe(expected));
    }
}

TEST(PreferencesDialog, CancelKeepsEverythingAfterEveryControlChanged) {
    // The three ways to leave take different paths in Qt: a button click, the key handling of
    // QDialog and its close event. All must end in a rejection.
    struct Case {
        const char* how;
    } cases[] = {{"Cancel button"}, {"Escape key"}, {"close box"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ConverterSettings s = storedSettings();
        // Set to true so that changeEveryControl unchecks this box, which gives Cancel a cleared
        // flag to throw away.
        s.xvidAc3Passthrough = true;
        const std::string before = describe(s);
        PreferencesDialog dlg(s);
        dlg.show();
        changeEveryControl(&dlg);
        if (std::string(c.how) == "Cancel button") {
            cancelOf(&dlg)->click();
        } else if (std::string(c.how) == "Escape key") {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // sendEvent handles the key before it returns, so the dialog is already closed at the
            // checks below.
            QApplication::sendEvent(&dlg, &esc);
        } else {
            dlg.close();
        }
        // This is the check that proves the dialog closed, as Rejected is also the result of a
        // dialog that is still open.
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(describe(s), before);
    }
}

TEST(PreferencesDialog, AStoredIndexOutsideAListShowsNoSelectionAndIsStoredAsMinusOne) {
    ConverterSettings s = storedSettings();
    // 3 and 5 are just numbers beyond their lists, while 0xFFFFFFFF is what an OK without a
    // selection stores. Reading that back gives -1 again, so repeated OKs do not change it
    // further.
    s.aviLegacySize = 3;
    s.x264HeightConstraint = 5;
    s.wmvWidthConstraint = 0xFFFFFFFF;
    PreferencesDialog dlg(s);
    dlg.show();
    EXPECT_EQ(comboOf(&dlg, 1077)->currentIndex(), -1);
    EXPECT_EQ(comboOf(&dlg, 1102)->currentIndex(), -1);
    EXPECT_EQ(comboOf(&dlg, 1103)->currentIndex(), -1);
    EXPECT_EQ(comboOf(&dlg, 1095)->currentIndex(), 3);
    // A list without a selection does not hold up OK; only the bitrate boxes can refuse it.
    EXPECT_EQ(messageAfterClick(okOf(&dlg)), QString());
    EXPECT_EQ(s.aviLegacySize, 0xFFFFFFFFu);
    EXPECT_EQ(s.x264HeightConstraint, 0xFFFFFFFFu);
    EXPECT_EQ(s.wmvWidthConstraint, 0xFFFFFFFFu);
    // The neighbouring list had a valid index and keeps it.
    EXPECT_EQ(s.widthConstraint, 3u);
}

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
        // The tool tips are looked up through the dialog, so each dialog must have its own
        // ToolTips object by the time its constructor is done.
        ToolTips* tips = ToolTips::of(c.dialog);
        ASSERT_NE(tips, nullptr);
        for (int id : c.ids) {
            SCOPED_TRACE(id);
            QWidget* control = findControl(c.dialog, id);
            ASSERT_NE(control, nullptr);
            // Checked before the comparison, because a missing string and a missing tip would both
            // be empty and count as equal.
            EXPECT_FALSE(loadString(id).isEmpty());
            // The control's id is also the id of its string, so a control that is renumbered needs
            // its string moved along.
            EXPECT_EQ(tips->tipFor(control), loadString(id));
        }
        // OK, Cancel and the labels must have no tip.
        EXPECT_EQ(tips->tipFor(okOf(c.dialog)), QString());
        EXPECT_EQ(tips->tipFor(cancelOf(c.dialog)), QString());
        for (QLabel* label : c.dialog->findChildren<QLabel*>())
            EXPECT_EQ(tips->tipFor(label), QString());
    }
    // The loop takes both sides from the string table and would not notice wrong texts in it.
    // These two literals pin the wording for one control of each dialog.
    EXPECT_EQ(ToolTips::of(&preferences)->tipFor(findControl(&preferences, 1080)),
              QStringLiteral("Maximum allowed XVID-AVI file bitrate"));
    EXPECT_EQ(ToolTips::of(&fileOptions)->tipFor(findControl(&fileOptions, 1035)),
              QStringLiteral("Input file picture border"));
}

// Every text fits its control and no two controls of one parent overlap.
void expectTidy(QWidget* dialog) {
    dialog->show();
    // Lets the pending layout and show events run first; the sizes read below could otherwise be
    // those from before the layout.
    QApplication::processEvents();
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(dialog))
            continue;
        // Only labels, buttons of any kind (check boxes included) and combo boxes are measured.
        // Line edits scroll their text, so they have no width that must fit.
        const bool text = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                          qobject_cast<QComboBox*>(w);
        if (!text)
            continue;
        SCOPED_TRACE(w->objectName().toStdString() + " " + w->metaObject()->className());
        // A wrapping label trades width for height, so its size hint is not a width it has to
        // reach.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap())
            continue;
        // The full hint is required for the width, where text would be cut off. For the height the
        // minimum is enough.
        EXPECT_GE(w->width(), w->sizeHint().width());
        EXPECT_GE(w->height(), w->minimumSizeHint().height());
        // geometry() is relative to the direct parent, so the corner of a control inside a group
        // box is first mapped to the dialog.
        EXPECT_TRUE(dialog->rect().contains(QRect(w->mapTo(dialog, QPoint(0, 0)), w->size())));
    }
    QList<QWidget*> parents = dialog->findChildren<QWidget*>();
    // findChildren returns the descendants but not the dialog itself, whose direct children must
    // be compared too.
    parents << dialog;
    for (QWidget* parent : parents) {
        // Direct children share one coordinate system, so their rectangles can be compared as they
        // are. A group box is not compared with its own contents, which lie inside it on purpose.
        QList<QWidget*> kids = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (int i = 0; i < kids.size(); ++i)
            for (int j = i + 1; j < kids.size(); ++j) {
                if (!kids[i]->isVisibleTo(dialog) || !kids[j]->isVisibleTo(dialog))
                    continue;
                // A child that is a window of its own, such as a popup, is placed in screen
                // coordinates, and comparing it with its siblings would mean nothing.
                if (kids[i]->isWindow() || kids[j]->isWindow())
                    continue;
                // Controls may touch: one that ends at pixel 99 and a neighbour that starts at 100
                // share no pixel and do not intersect.
                EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                    << kids[i]->objectName().toStdString() << " / "
                    << kids[j]->objectName().toStdString();
            }
    }
}

TEST(DialogLayout, TextsFitAndControlsDoNotOverlap) {
    ConverterSettings s = storedSettings();
    {
        // Each dialog lives in its own block, so it is destroyed before the next one is shown, and
        // its trace text ends with it.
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
        // Declared before the dialog, so the directory outlives it; the dialog takes its proposed
        // name from what the directory contains.
        TempDir dir;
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
