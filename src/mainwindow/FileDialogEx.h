// CFileDialogEx: the open-file dialog that adds files to the list. Title "Add files", every
// file shown (the filter "All Files (*)": names without an extension are common here), several
// files may be chosen, each must exist. It opens in the folder files were last added from during
// this run (first: the Videos folder, else the home folder); the owner is blocked while it is up
// and the focus returns to the control that had it.
//
// Ownership: the dialog lives inside exec(); GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tessaly {

class CFileDialogEx {
  public:
    explicit CFileDialogEx(QWidget* owner) : owner_(owner) {}

    // Shows the dialog; true when the user confirmed. A cancelled or failed dialog is false.
    bool exec();
    // After OK: the chosen files as full paths, in the dialog's order.
    const QStringList& files() const { return files_; }

    // exec() and files() in one: the chosen files, or none on cancel.
    static QStringList getOpenFileNames(QWidget* owner);

    static QString title() { return QStringLiteral("Add files"); }
    static QString filter() { return QStringLiteral("All Files (*)"); }

  private:
    QWidget* owner_;
    QStringList files_;
};

}  // namespace tessaly
