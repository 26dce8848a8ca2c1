/*
 * Runs a small dialog that proposes an unused folder name and creates the folder when OK is
 * pressed. The constructor fills the name box from proposedName, and accept() joins the name to
 * the parent folder and makes the directory. The dialog closes with success only after that
 * worked, so an accepted dialog has a path in createdFolder().
 */
#include "mainwindow/MakeNewFolderDialog.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "mainwindow/DialogTemplate.h"
#include "platform/Hresult.h"
#include "resources/StringTable.h"

namespace tessaly {

MakeNewFolderDialog::MakeNewFolderDialog(const QString& parentFolder, QWidget* parent)
    : QDialog(parent), parentFolder_(parentFolder) {
    setObjectName(QStringLiteral("MakeNewFolderDialog"));
    DialogTemplate t(this, QStringLiteral("Make New Folder"), 197, 77);
    t.label(this, QStringLiteral("Folder Name"), {7, 7, 183, 10});
    name_ = t.edit(this, 1026, {7, 20, 183, 14});
    ok_ = t.okButton({86, 56, 50, 14});
    t.cancelButton({140, 56, 50, 14});
    // Connected before the first setText, so the proposed name already sets the OK button's state;
    // ok_ must exist by then.
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& text) { ok_->setEnabled(!text.isEmpty()); });
    name_->setText(proposedName(parentFolder_));
    name_->selectAll();
    name_->setFocus();
}

QString MakeNewFolderDialog::proposedName(const QString& parentFolder) {
    QString name = QStringLiteral("New Folder");
    // If "New Folder" and "New Folder (2)" exist, n runs through 2 and 3 and the result is "New
    // Folder (3)".
    for (int n = 2; QFileInfo::exists(joinPath(parentFolder, name)); ++n)
        name = QStringLiteral("New Folder (%1)").arg(n);
    return name;
}

QString MakeNewFolderDialog::joinPath(const QString& parentFolder, const QString& name) {
    if (parentFolder.endsWith(u'/'))
        return parentFolder + name;
    return parentFolder + u'/' + name;
}

void MakeNewFolderDialog::accept() {
    const QString path = joinPath(parentFolder_, name_->text());
    // Makes one level only, so the parent must exist; the process umask narrows the 0777 mode.
    if (::mkdir(path.toUtf8().constData(), 0777) != 0) {
        // Saved at once, since later calls may overwrite errno.
        const int err = errno;
        // The error number in the program's numbering (EEXIST is 183), the system's own text.
        const int number = int(uint32_t(HresultFromErrno(err, path.toStdString())) & 0xFFFF);
        name_->setFocus();
        QMessageBox::warning(this, loadString(sid::kApplicationTitle),
                             QStringLiteral("Error %1: %2")
                                 .arg(number)
                                 .arg(QString::fromLocal8Bit(std::strerror(err))));
        return;
    }
    created_ = path;
    QDialog::accept();
}

}  // namespace tessaly
