/*
 * Builds a fixed dialog of three drop-down lists from template units, fills them from the task's
 * record and writes them back on OK. The item positions are the stored values, so the order of the
 * items is part of the data format: inserting or reordering one changes the meaning of existing
 * records.
 */
#include "mainwindow/FileOptionsDialog.h"

#include <QComboBox>

#include "mainwindow/DialogTemplate.h"
#include "mainwindow/ToolTips.h"
#include "model/ConversionTask.h"

namespace tessaly {

namespace {

// First in each list, so a stored 0 selects it.
const QString kAuto = QStringLiteral("Auto Detect (Recommended)");

}  // namespace

FileOptionsDialog::FileOptionsDialog(ConversionTask& task, QWidget* parent)
    : QDialog(parent), task_(task) {
    setObjectName(QStringLiteral("FileOptionsDialog"));
    DialogTemplate t(this, QStringLiteral("File Options"), 269, 78);
    t.label(this, QStringLiteral("Input Aspect Ratio"), {7, 9, 78, 14});
    aspect_ = t.dropDown(this, 1022,
                         {kAuto, QStringLiteral("1:1 Pixel"), QStringLiteral("4:3 Picture"),
                          QStringLiteral("16:9 Picture")},
                         {88, 9, 118, 14});
    t.label(this, QStringLiteral("Input Interlacing"), {7, 32, 78, 14});
    interlacing_ = t.dropDown(this, 1034, {kAuto, QStringLiteral("No"), QStringLiteral("Yes")},
                              {88, 32, 118, 14});
    t.label(this, QStringLiteral("Input Picture Border"), {7, 55, 78, 14});
    border_ =
        t.dropDown(this, 1035,
                   {kAuto, QStringLiteral("None"), QStringLiteral("4:3"), QStringLiteral("16:9"),
                    QStringLiteral("1.85:1"), QStringLiteral("2.35:1"), QStringLiteral("2.39:1")},
                   {88, 55, 118, 14});
    t.okButton({212, 7, 50, 14});
    t.cancelButton({212, 25, 50, 14});

    const TaskRecord& r = task_.record();
    // With the four aspect items, a stored 2 shows "4:3 Picture" and a stored 9 shows no
    // selection.
    selectStoredIndex(aspect_, r.aspectOption);
    selectStoredIndex(interlacing_, r.interlaceOption);
    selectStoredIndex(border_, r.borderOption);
    ToolTips::enable(this);
}

// The OK button is connected to QDialog::accept, which is virtual, so the click arrives here. The
// record is written before the base call closes the dialog.
void FileOptionsDialog::accept() {
    TaskRecord& r = task_.record();
    r.aspectOption = storedIndex(aspect_);
    r.interlaceOption = storedIndex(interlacing_);
    r.borderOption = storedIndex(border_);
    QDialog::accept();
}

}  // namespace tessaly
