/*
 * Turns template rectangles into child widgets at fixed pixel positions, without layout managers.
 * The constructor measures the dialog's font and fixes the dialog's size; the factory methods then
 * create each widget, tag it where an id is given, and position it through place(). The font has
 * to be set before construction, since the units are measured once.
 */
#include "mainwindow/DialogTemplate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "mainwindow/ControlId.h"

namespace tessaly {

DialogTemplate::DialogTemplate(QDialog* dialog, const QString& caption, int w, int h)
    : dialog_(dialog), units_(dialog->font()) {
    dialog_->setWindowTitle(caption);
    dialog_->setFixedSize(units_.size(w, h));
}

QRect DialogTemplate::place(QWidget* parent, DluRect r) const {
    QRect pixels = units_.rect(r.x, r.y, r.w, r.h);
    // Child geometry is relative to the parent, so the parent's offset is taken off: x 50 in the
    // dialog becomes x 30 inside a group box at x 20. The group box needs its geometry before its
    // children are placed.
    if (parent != dialog_)
        pixels.translate(-parent->mapTo(dialog_, QPoint(0, 0)));
    return pixels;
}

QGroupBox* DialogTemplate::group(const QString& title, DluRect r) {
    auto* g = new QGroupBox(title, dialog_);
    g->setGeometry(place(dialog_, r));
    return g;
}

QLabel* DialogTemplate::label(QWidget* parent, const QString& text, DluRect r) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QRect at = place(parent, r);
    // Labels sit on the row's middle, as the controls beside them do.
    const int h = l->sizeHint().height();
    // A 14 pixel label in a 20 pixel row moves down by 3; a label as tall as the row or taller
    // keeps the whole rectangle.
    if (h < at.height())
        at = QRect(at.x(), at.y() + (at.height() - h) / 2, at.width(), h);
    l->setGeometry(at);
    return l;
}

QComboBox* DialogTemplate::dropDown(QWidget* parent, int id, const QStringList& items, DluRect r) {
    auto* c = new QComboBox(parent);
    c->addItems(items);
    c->setMaxVisibleItems(12);
    setControlId(c, id);
    QRect at = place(parent, r);
    const int h = c->sizeHint().height();
    // The offset may be negative: a 20 pixel box on a 14 pixel rectangle starts 3 pixels higher
    // and overlaps both edges equally.
    c->setGeometry(at.x(), at.y() + (at.height() - h) / 2, at.width(), h);
    return c;
}

QCheckBox* DialogTemplate::check(QWidget* parent, int id, const QString& text, DluRect r) {
    auto* c = new QCheckBox(text, parent);
    setControlId(c, id);
    QRect at = place(parent, r);
    const int h = c->sizeHint().height();
    c->setGeometry(at.x(), at.y() + (at.height() - h) / 2, at.width(), h);
    return c;
}

QLineEdit* DialogTemplate::edit(QWidget* parent, int id, DluRect r) {
    auto* e = new QLineEdit(parent);
    setControlId(e, id);
    QRect at = place(parent, r);
    // The field fills a tall rectangle but does not shrink below the style's height, which would
    // clip its text.
    const int h = std::max(at.height(), e->sizeHint().height());
    e->setGeometry(at.x(), at.y() + (at.height() - h) / 2, at.width(), h);
    return e;
}

QPushButton* DialogTemplate::button(int id, const QString& text, DluRect r) {
    auto* b = new QPushButton(text, dialog_);
    setControlId(b, id);
    // Buttons in a QDialog are auto-default unless told otherwise, and would take over Enter from
    // the default button on getting the focus.
    b->setAutoDefault(false);
    b->setGeometry(place(dialog_, r));
    return b;
}

QPushButton* DialogTemplate::okButton(DluRect r) {
    QPushButton* b = button(1, QStringLiteral("OK"), r);
    b->setDefault(true);
    QObject::connect(b, &QPushButton::clicked, dialog_, &QDialog::accept);
    return b;
}

QPushButton* DialogTemplate::cancelButton(DluRect r) {
    QPushButton* b = button(2, QStringLiteral("Cancel"), r);
    QObject::connect(b, &QPushButton::clicked, dialog_, &QDialog::reject);
    return b;
}

void selectStoredIndex(QComboBox* combo, uint32_t index) {
    // Compared as unsigned, so 0xFFFFFFFF counts as out of range. With 4 items, index 3 selects
    // the last and index 4 clears the selection.
    combo->setCurrentIndex(index < uint32_t(combo->count()) ? int(index) : -1);
}

uint32_t storedIndex(const QComboBox* combo) {
    return uint32_t(combo->currentIndex());
}

}  // namespace tessaly
