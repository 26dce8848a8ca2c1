/*
 * Wraps a modal QFileDialog and remembers, for the life of the process, the folder of the last
 * confirmed choice. exec() replaces the file list on each call, so files() is empty after a
 * cancel.
 */
#include "mainwindow/FileDialogEx.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace tessaly {

namespace {

// The folder of the last files added in this run.
QString& lastFolder() {
    static QString folder;
    return folder;
}

QString startFolder() {
    // The remembered folder may have been deleted or unmounted since, so it is checked again
    // before use.
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir())
        return lastFolder();
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir())
        return videos;
    return QDir::homePath();
}

}  // namespace

bool CFileDialogEx::exec() {
    files_.clear();
    // The guarded pointer turns null if the widget is destroyed while the dialog's event loop
    // runs.
    QPointer<QWidget> hadFocus = QApplication::focusWidget();
    QFileDialog dialog(owner_, title(), startFolder());
    dialog.setObjectName(QStringLiteral("addFilesDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(filter());
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (hadFocus)
        hadFocus->setFocus(Qt::OtherFocusReason);
    if (!ok)
        return false;
    for (const QString& f : dialog.selectedFiles())
        files_ << QFileInfo(f).absoluteFilePath();
    if (files_.isEmpty())
        return false;
    // The first file's folder stands for the whole selection; a cancelled dialog leaves the
    // remembered folder as it was.
    lastFolder() = QFileInfo(files_.front()).absolutePath();
    return true;
}

QStringList CFileDialogEx::getOpenFileNames(QWidget* owner) {
    CFileDialogEx dialog(owner);
    return dialog.exec() ? dialog.files() : QStringList();
}

}  // namespace tessaly
