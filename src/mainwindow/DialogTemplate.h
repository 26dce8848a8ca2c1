// DialogTemplate: builds a fixed-size dialog the way a dialog template describes it, with every
// control placed by a rectangle in dialog units (DialogUnits.h) measured from the dialog's own
// font, and given its control id. Controls may sit inside a group box: their rectangles stay in
// the dialog's coordinates, as templates write them.
//
// Ownership: every control is created as a child of the given parent (the dialog or a group box
// of it); GUI thread only.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include "mainwindow/DialogUnits.h"

#include <cstdint>

class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tessaly {

// A rectangle in dialog units.
struct DluRect {
    int x, y, w, h;
};

class DialogTemplate {
  public:
    // Measures `dialog`'s font, gives it its caption and a fixed client size of w x h units.
    DialogTemplate(QDialog* dialog, const QString& caption, int w, int h);

    const DialogUnits& units() const { return units_; }
    QDialog* dialog() const { return dialog_; }

    QGroupBox* group(const QString& title, DluRect r);
    QLabel* label(QWidget* parent, const QString& text, DluRect r);
    // A drop-down list (not editable, unsorted): its closed height is the style's, centred on
    // the rectangle's height.
    QComboBox* dropDown(QWidget* parent, int id, const QStringList& items, DluRect r);
    QCheckBox* check(QWidget* parent, int id, const QString& text, DluRect r);
    QLineEdit* edit(QWidget* parent, int id, DluRect r);
    QPushButton* button(int id, const QString& text, DluRect r);
    // OK (id 1, the default button, accepts) and Cancel (id 2, rejects).
    QPushButton* okButton(DluRect r);
    QPushButton* cancelButton(DluRect r);

    // Pixel rectangle of `r` in the coordinates of `parent` (a child of the dialog, or the
    // dialog itself).
    QRect place(QWidget* parent, DluRect r) const;

  private:
    QDialog* dialog_;
    DialogUnits units_;
};

// A drop-down list shows a stored index: the item with that index, or no selection when the
// index lies outside its items.
void selectStoredIndex(QComboBox* combo, uint32_t index);
// And reads it back: the selected index, or 0xFFFFFFFF (-1) without a selection.
uint32_t storedIndex(const QComboBox* combo);

}  // namespace tessaly
