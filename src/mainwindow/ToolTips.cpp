/*
 * Answers a dialog's tool tip requests from one event filter on the dialog, so the controls need
 * no tip text of their own. A request is resolved in steps: the widget under the cursor, the
 * control it belongs to, that control's string number, then the string. The object is found again
 * by its name among the dialog's direct children, so no separate registry is kept.
 */
#include "mainwindow/ToolTips.h"

#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QWidget>

#include "mainwindow/ControlId.h"
#include "resources/StringTable.h"

namespace tessaly {

ToolTips::ToolTips(QWidget* dialog) : QObject(dialog), dialog_(dialog) {
    // of() searches for exactly this name; if the two differed, enable() would add a second filter
    // on each call.
    setObjectName(QStringLiteral("tessalyToolTips"));
    dialog_->installEventFilter(this);
}

ToolTips* ToolTips::enable(QWidget* dialog) {
    if (!dialog)
        return nullptr;
    if (ToolTips* existing = of(dialog))
        return existing;
    return new ToolTips(dialog);
}

ToolTips* ToolTips::of(const QWidget* dialog) {
    if (!dialog)
        return nullptr;
    return dialog->findChild<ToolTips*>(QStringLiteral("tessalyToolTips"),
                                        Qt::FindDirectChildrenOnly);
}

void ToolTips::setSource(Source source) {
    source_ = std::move(source);
}

const QWidget* ToolTips::controlOf(const QWidget* widget) const {
    for (const QWidget* w = widget; w && w != dialog_; w = w->parentWidget()) {
        // The walk stops at a label or group box, so a part without an id inside a group box does
        // not inherit anything from beyond it. A control with its own id inside the box is found
        // before the box is reached.
        if (qobject_cast<const QLabel*>(w) || qobject_cast<const QGroupBox*>(w))
            return nullptr;
        if (controlId(w) != 0)
            return w;
    }
    return nullptr;
}

QString ToolTips::tipFor(const QWidget* widget) const {
    const QWidget* control = controlOf(widget);
    if (!control)
        return {};
    const int id = controlId(control);
    const uint32_t number = source_ ? source_(control, id) : uint32_t(id);
    return number == 0 ? QString() : loadString(number);
}

bool ToolTips::eventFilter(QObject* watched, QEvent* event) {
    // A tip request that no control answered travels up to the dialog, with the position in the
    // dialog's coordinates.
    if (watched != dialog_ || event->type() != QEvent::ToolTip)
        return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const QWidget* under = dialog_->childAt(help->pos());
    const QString text = tipFor(under);
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Not null here: a non-empty text means tipFor() found a control for the same widget. Its
    // rectangle, in dialog coordinates, makes Qt hide the tip once the cursor leaves the control.
    const QWidget* control = controlOf(under);
    QRect area(control->mapTo(dialog_, QPoint(0, 0)), control->size());
    QToolTip::showText(help->globalPos(), text, dialog_, area);
    return true;
}

}  // namespace tessaly
