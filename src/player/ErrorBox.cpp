/*
 * Runs a critical message box on the stack with the wording from errorBoxText; exec() spins its
 * own event loop until it is closed.
 */
#include "player/ErrorBox.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "tracelog/LogSession.h"

namespace tessaly {

void ShowErrorBox(QWidget* parent, HRESULT hr, const std::optional<std::string>& text) {
    QString title = QCoreApplication::applicationName();
    // Keeps the box from having an empty title.
    if (title.isEmpty())
        title = QStringLiteral("Tessaly");
    QMessageBox box(QMessageBox::Critical, title, QString::fromStdString(errorBoxText(hr, text)),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("errorBox"));
    box.exec();
}

}  // namespace tessaly
