/*
 * Builds push buttons that carry their text as accessible name and tooltip, never as a visible
 * label.
 */
#include "mainwindow/IconButtons.h"

#include <QPushButton>

namespace tessaly {

QPushButton* MakeIconButton(QWidget* parent, const QIcon& icon, const QString& text) {
    auto* button = new QPushButton(parent);
    button->setIcon(icon);
    button->setAccessibleName(text);
    button->setToolTip(text);
    // Tab reaches the button, but a mouse click leaves the focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    button->setAutoDefault(false);
    return button;
}

void SetButtonIcon(QPushButton* button, const QIcon& icon) {
    button->setIcon(icon);
}

}  // namespace tessaly
