// The folder browser: a dialog that shows the folder tree with the start folder selected (and,
// beside it, the usual places: home, desktop, documents, videos, the whole file system), a box
// in which a folder may be typed (a full path, or a name inside the selected folder) and a
// "Make New Folder" button (MakeNewFolderDialog) that makes a folder inside the selected one and
// selects it. OK returns the typed folder when the box was edited, else the selected one; a typed
// name that is not an existing folder keeps the browser open.
//
// Ownership: modal, owned by the function's stack; GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QTreeView;

namespace tessaly {

// Shows the browser with `title` over `owner`, starting at `startFolder` (or its nearest
// existing parent; nothing selected when empty). Returns the chosen folder's path, "" on cancel.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder);

class FolderBrowserDialog : public QDialog {
    Q_OBJECT
  public:
    FolderBrowserDialog(const QString& title, const QString& startFolder,
                        QWidget* parent = nullptr);

    // The folder selected in the tree, "" when none.
    QString selectedFolder() const;
    // Selects `path` in the tree and shows it in the box.
    void selectFolder(const QString& path);
    // The result after OK.
    const QString& chosenFolder() const { return chosen_; }

    void accept() override;

  private:
    void makeNewFolder();

    QFileSystemModel* model_ = nullptr;
    QListWidget* places_ = nullptr;
    QTreeView* tree_ = nullptr;
    QLineEdit* path_ = nullptr;
    QPushButton* makeFolder_ = nullptr;
    QTimer* reveal_ = nullptr;
    QString revealAfter_;  // the folder whose reading brings the selection into view
    QString chosen_;
    bool typed_ = false;  // the box was edited since the last selection
};

}  // namespace tessaly
