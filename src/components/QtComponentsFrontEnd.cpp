/*
 * Shows the component check's questions, notices and errors as modal message boxes and passes on
 * its wish to close the program. Each box holds up its caller in a nested event loop until it is
 * answered. The window is held by a QPointer, so once it is destroyed the boxes simply have no
 * parent and the posted close is skipped.
 */
#include "components/QtComponentsFrontEnd.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>

namespace tessaly {

namespace {

QString title() {
    QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Tessaly") : name;
}

}  // namespace

QtComponentsFrontEnd::QtComponentsFrontEnd(QWidget* window, std::function<void()> requestClose)
    : window_(window), requestClose_(std::move(requestClose)) {}

// Yes is the default button; any result other than Yes counts as a refusal.
bool QtComponentsFrontEnd::askYesNo(const std::string& text) {
    return QMessageBox::question(window_, title(), QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

void QtComponentsFrontEnd::showNotice(const std::string& text) {
    QMessageBox::information(window_, title(), QString::fromStdString(text), QMessageBox::Ok);
}

void QtComponentsFrontEnd::showErrorBox(HRESULT hr, const std::optional<std::string>& text) {
    QMessageBox::critical(window_, title(), QString::fromStdString(errorBoxText(hr, text)),
                          QMessageBox::Ok);
}

void QtComponentsFrontEnd::requestClose() {
    if (requestClose_) {
        requestClose_();
        return;
    }
    // Queued, so the window closes only after control is back in an event loop and not in the
    // middle of the caller's work.
    if (window_)
        QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
}

}  // namespace tessaly
