// The main window's icon buttons: a button that shows only its icon (its text is kept as the
// accessible name, never drawn).
#pragma once

#include <QIcon>
#include <QString>

class QPushButton;
class QWidget;

namespace tessaly {

// A child of `parent` showing `icon`; `text` is the template's text of the button.
QPushButton* MakeIconButton(QWidget* parent, const QIcon& icon, const QString& text);
// Sets the button's icon (the Start button swaps its icon while running).
void SetButtonIcon(QPushButton* button, const QIcon& icon);

}  // namespace tessaly
