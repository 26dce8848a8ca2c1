/*
 * Lets the user pick an existing folder from a tree, a list of places or a typed path. The tree's
 * current item is the central state: places, the start folder and newly made folders go through
 * selectFolder(), and the resulting change of current item refreshes the path box and the
 * new-folder button. typed_ records whether the box or the tree was used last, and accept()
 * resolves the result by it. Because the model reads folders in the background, a timer repeats
 * the scrolling until the selection has settled in view.
 */
#include "mainwindow/FolderBrowser.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "mainwindow/DialogUnits.h"
#include "mainwindow/MakeNewFolderDialog.h"
#include "resources/ResourceIcons.h"
#include "resources/StringTable.h"

namespace tessaly {

namespace {

// `path` or its nearest parent that is an existing folder; "" when `path` is empty.
QString nearestExistingFolder(const QString& path) {
    if (path.isEmpty())
        return {};
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // For /data/in/new where only /data exists, this climbs through /data/in to /data. The root is
    // its own parent, so the loop must stop there or it could run forever.
    while (!QFileInfo(p).isDir() && p != QStringLiteral("/"))
        p = QFileInfo(p).absolutePath();
    return p;
}

}  // namespace

FolderBrowserDialog::FolderBrowserDialog(const QString& title, const QString& startFolder,
                                         QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FolderBrowser"));
    setWindowTitle(title);
    DialogUnits du(font());

    auto* caption = new QLabel(title, this);
    caption->setWordWrap(true);

    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setReadOnly(true);
    // The model reads nothing until it has a root path; folders are then read in a background
    // thread, which is why directoryLoaded is handled below.
    model_->setRootPath(QStringLiteral("/"));

    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("FolderTree"));
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    // Column 0 holds the name; the size, type and date columns are hidden.
    for (int c = 1; c < model_->columnCount(); ++c)
        tree_->hideColumn(c);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setAnimated(false);

    // The usual starting points, one click away.
    places_ = new QListWidget(this);
    places_->setObjectName(QStringLiteral("FolderPlaces"));
    const QIcon folderIcon = resourceIcon(icon::kSelectFolder);
    auto addPlace = [&](const QString& name, const QString& path) {
        // A place that is unknown or does not exist on this machine gets no entry, so each entry
        // led to a folder when the dialog was built.
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        auto* item = new QListWidgetItem(folderIcon, name, places_);
        item->setData(Qt::UserRole, path);
        item->setToolTip(path);
    };
    addPlace(QStringLiteral("Home"), QDir::homePath());
    addPlace(QStringLiteral("Desktop"),
             QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    addPlace(QStringLiteral("Documents"),
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    addPlace(QStringLiteral("Videos"),
             QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    addPlace(QStringLiteral("File System"), QStringLiteral("/"));
    places_->setFixedWidth(du.x(70));
    connect(places_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { selectFolder(item->data(Qt::UserRole).toString()); });

    auto* folderLabel = new QLabel(QStringLiteral("Folder:"), this);
    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("FolderPath"));
    folderLabel->setBuddy(path_);

    makeFolder_ = new QPushButton(QStringLiteral("&Make New Folder"), this);
    makeFolder_->setObjectName(QStringLiteral("MakeNewFolderButton"));
    // Keeps OK as the button that Enter presses, even when this one has the focus.
    makeFolder_->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(folderLabel);
    pathRow->addWidget(path_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(makeFolder_);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.x(7), du.y(7), du.x(7), du.y(7));
    layout->addWidget(caption);
    auto* browse = new QHBoxLayout;
    browse->addWidget(places_);
    browse->addWidget(tree_, 1);
    layout->addLayout(browse, 1);
    layout->addLayout(pathRow);
    layout->addLayout(buttons);
    resize(du.size(300, 250));

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(makeFolder_, &QPushButton::clicked, this, &FolderBrowserDialog::makeNewFolder);
    // textEdited is emitted for user edits only, not for setText(), so filling the box from the
    // tree does not count as typing.
    connect(path_, &QLineEdit::textEdited, this, [this] { typed_ = true; });
    // This must follow setModel(), which gives the view a new selection model, and precede the
    // first selectFolder() below, so that the start folder reaches the box. A new selection
    // discards typed text.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        const QString folder = selectedFolder();
        path_->setText(folder);
        typed_ = false;
        makeFolder_->setEnabled(!folder.isEmpty());
    });
    // The tree fills in as folders are read: until the selected folder's parent has been read,
    // every folder read opens the way to the selection again and brings it into view.
    reveal_ = new QTimer(this);
    // Each start() restarts the 30 ms wait, so a burst of folders read in quick succession leads
    // to one scroll instead of many.
    reveal_->setSingleShot(true);
    reveal_->setInterval(30);
    connect(reveal_, &QTimer::timeout, this, [this] {
        const QModelIndex current = tree_->currentIndex();
        if (!current.isValid())
            return;
        // An item is visible only when all its ancestors are expanded, so the whole chain up to
        // the root is opened before scrolling.
        for (QModelIndex p = current.parent(); p.isValid(); p = p.parent())
            tree_->expand(p);
        tree_->scrollTo(current, QAbstractItemView::PositionAtCenter);
    });
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this](const QString& folder) {
        if (revealAfter_.isEmpty())
            return;
        // Clearing ends the series, yet the timer is still started once more below, because this
        // last read can itself shift the rows around the selection.
        if (folder == revealAfter_)
            revealAfter_.clear();
        reveal_->start();
    });
    // Once the user presses on an item, later folder reads no longer start the timer, so the view
    // does not jump back while they browse.
    connect(tree_, &QTreeView::pressed, this, [this] { revealAfter_.clear(); });

    // Has to come before the first selection, which enables the button again. With an empty start
    // folder nothing is selected and it stays disabled.
    makeFolder_->setEnabled(false);
    const QString start = nearestExistingFolder(startFolder);
    if (!start.isEmpty())
        selectFolder(start);
    path_->setFocus();
}

QString FolderBrowserDialog::selectedFolder() const {
    const QModelIndex current = tree_->currentIndex();
    return current.isValid() ? model_->filePath(current) : QString();
}

void FolderBrowserDialog::selectFolder(const QString& path) {
    // The index is invalid for a path the model cannot find, and the current selection is then
    // kept.
    const QModelIndex index = model_->index(path);
    if (!index.isValid())
        return;
    tree_->setCurrentIndex(index);
    tree_->expand(index);
    tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // The parent is awaited, not the folder itself, because reading the parent is what adds the
    // siblings that move the row. For /data/in this is /data.
    revealAfter_ = QFileInfo(model_->filePath(index)).absolutePath();
    reveal_->start();
}

void FolderBrowserDialog::makeNewFolder() {
    const QString parent = selectedFolder();
    if (parent.isEmpty())
        return;
    MakeNewFolderDialog dialog(parent, this);
    // Selecting the new folder also puts its path in the box through the tree's change signal, so
    // OK directly afterwards returns it.
    if (dialog.exec() == QDialog::Accepted)
        selectFolder(dialog.createdFolder());
}

void FolderBrowserDialog::accept() {
    QString text = path_->text().trimmed();
    QString candidate = selectedFolder();
    // An edited box wins over the tree, but one cleared or left with only spaces falls back to the
    // selected folder.
    if (typed_ && !text.isEmpty()) {
        // "~" becomes the home folder and "~/in" the folder "in" inside it. "~name" is not
        // expanded and is treated as a relative name below.
        if (text == u'~' || text.startsWith(QStringLiteral("~/")))
            text = QDir::homePath() + text.mid(1);
        candidate = QDir::isAbsolutePath(text)
                        ? text
                        : MakeNewFolderDialog::joinPath(selectedFolder(), text);
    }
    // Nothing typed and nothing selected: OK does nothing and the dialog stays open.
    if (candidate.isEmpty())
        return;
    if (!QFileInfo(candidate).isDir()) {
        QMessageBox::warning(this, loadString(sid::kApplicationTitle),
                             QStringLiteral("\"%1\" is not an existing folder.").arg(candidate));
        // The rejected text is selected so that typing replaces it; typed_ is unchanged, so a
        // second OK checks the box again.
        path_->setFocus();
        path_->selectAll();
        return;
    }
    // Normalises the result: "/data/in/../out/" is returned as "/data/out".
    chosen_ = QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    QDialog::accept();
}

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder) {
    FolderBrowserDialog dialog(title, startFolder, owner);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Returned by value, as the string belongs to a dialog that is destroyed on leaving this
    // function.
    return dialog.chosenFolder();
}

}  // namespace tessaly
