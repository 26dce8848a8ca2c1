// MakeNewFolderDialog: asks for the name of a folder to make inside a parent folder and makes
// it. The name box starts with the first of "New Folder", "New Folder (2)", "New Folder (3)", ...
// that does not exist yet; OK is enabled only while the box is not empty. When the folder cannot
// be made, "Error %d: %s" names the system's error and the dialog stays open for another name.
//
// Ownership: a QDialog owned by its parent; GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace tessaly {

class MakeNewFolderDialog : public QDialog {
    Q_OBJECT
  public:
    MakeNewFolderDialog(const QString& parentFolder, QWidget* parent = nullptr);

    // The first name of the series that names nothing in `parentFolder` yet.
    static QString proposedName(const QString& parentFolder);
    // `name` inside `parentFolder`: a "/" between them unless the parent ends with one.
    static QString joinPath(const QString& parentFolder, const QString& name);

    // The full path of the folder made, "" until one was made.
    const QString& createdFolder() const { return created_; }

    void accept() override;

  private:
    QString parentFolder_;
    QString created_;
    QLineEdit* name_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace tessaly
