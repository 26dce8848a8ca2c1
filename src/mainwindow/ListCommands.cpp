/*
 * Carries out the list commands by acting on the task list and its selection model, which are
 * shared with the window. Buttons, list signals and the context menu all end in the same methods,
 * so each method that changes the list tests running() itself. Both ways of adding meet in
 * addPaths, which sets adding_ while its nested event loop runs, so that a second add cannot start
 * inside the first. Enabling of controls is left to the callback given to setEnableRules, and
 * playing goes either to the hook or to the desktop.
 */
#include "mainwindow/ListCommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

#include "engine/ConversionEngine.h"
#include "engine/InputProbe.h"
#include "mainwindow/ControlIds.h"
#include "mainwindow/EnableRules.h"
#include "mainwindow/FileDialogEx.h"
#include "mainwindow/FileOptionsDialog.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/HelpPage.h"
#include "mainwindow/MainWindowControls.h"
#include "mainwindow/TaskListView.h"
#include "mainwindow/WindowHooks.h"
#include "model/TaskList.h"
#include "resources/StringTable.h"

namespace tessaly {

namespace {

// Restores the cursor however the add ends.
struct WaitCursor {
    // Override cursors form a stack in Qt, so this push needs exactly one matching pop; the
    // destructor supplies it on every way out of the scope.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// The controls, tasks, settings and hooks are kept as references, so they must outlive this
// object. The engine and the enable-rules callback come later through their setters.
ListCommands::ListCommands(QWidget* window, const MainWindowControls& controls, TaskList& tasks,
                           ConverterSettings& settings, const WindowHooks& hooks)
    : QObject(window),
      window_(window),
      c_(controls),
      tasks_(tasks),
      settings_(settings),
      hooks_(hooks) {}

// Without an engine the commands behave as if idle.
bool ListCommands::running() const {
    return engine_ && !engine_->isIdle();
}

void ListCommands::enableRules() {
    if (applyEnableRules_)
        applyEnableRules_();
}

int ListCommands::singleSelectedRow() const {
    return tasks_.singleSelectedRow();
}

// ---- adding ----------------------------------------------------------------------------------

void ListCommands::addFiles() {
    if (running() || adding_)
        return;
    // Completed rows are removed before the file dialog opens, so cancelling that dialog
    // afterwards does not bring them back.
    if (tasks_.countInState(TaskState::Completed) > 0) {
        auto answer = QMessageBox::question(
            window_, loadString(sid::kApplicationTitle), loadString(sid::kRemoveCompletedFirst),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel || answer == QMessageBox::Escape ||
            answer == QMessageBox::NoButton)
            return;
        if (answer == QMessageBox::Yes)
            tasks_.removeInState(TaskState::Completed);
    }
    QStringList files = CFileDialogEx::getOpenFileNames(window_);
    if (files.isEmpty())
        return;
    // addPaths appends its rows selected; clearing first leaves just the new rows selected.
    // addDropped omits this step on purpose of keeping the selection.
    tasks_.selectionModel()->clearSelection();
    addPaths(files);
}

void ListCommands::addDropped(const QStringList& paths) {
    if (running() || adding_ || paths.isEmpty())
        return;
    // A drop usually comes from another application that still has the focus; activating the
    // window puts a possible refusal message in front of the user.
    window_->activateWindow();
    addPaths(paths);
}

// Precondition: no batch is running, which addFiles and addDropped test before calling. A call
// made while another add is in progress returns 0 and adds nothing.
int ListCommands::addPaths(const QStringList& paths) {
    if (adding_)
        return 0;
    // Must be set before the loop: the processEvents call between files delivers timers and queued
    // calls, and one of them may be a postponed drop.
    adding_ = true;
    QStringList refused;
    int added = 0;
    {
        WaitCursor wait;
        for (int i = 0; i < paths.size(); ++i) {
            const QString& path = paths[i];
            RefPtr<ConversionTask> task;
            HRESULT hr = probeNewTask(path.toStdString(), &task);
            // A success code without a task is treated as a refusal too, so the code below can
            // rely on a task being there.
            if (failed(hr) || !task) {
                refused << path;
            } else {
                // The mark has to be set before appendTask, because the task is moved away by that
                // call.
                task->record().selected = 1;
                if (tasks_.appendTask(std::move(task)) >= 0)
                    ++added;
            }
            // The window keeps painting between two files; input waits until the add is done.
            if (i + 1 < paths.size())
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    // Cleared before the signal and the message box. The box runs its own event loop, and by then
    // the add is over and the wait cursor is already gone.
    adding_ = false;
    if (added > 0)
        emit rowsAdded(added);
    enableRules();
    QString message = refusalMessage(refused, int(paths.size()));
    if (!message.isEmpty())
        QMessageBox::critical(window_, loadString(sid::kApplicationTitle), message);
    return added;
}

QString ListCommands::refusalMessage(const QStringList& refused, int attempted) {
    if (refused.isEmpty())
        return {};
    // A single refused file gets its own message, even if it was the only one attempted. For
    // several, the count decides the wording: 3 refused of 3 gives "All", 2 of 5 gives "Some".
    if (refused.size() == 1)
        return QString::fromStdString(refusedInputMessage(refused.front().toStdString()));
    return QStringLiteral(
               "%1 of the files cannot be read by this application and were not added "
               "to the list.")
        .arg(refused.size() == attempted ? QStringLiteral("All") : QStringLiteral("Some"));
}

// ---- removing and selecting ------------------------------------------------------------------

void ListCommands::removeSelected() {
    if (running())
        return;
    int last = -1;
    while (true) {
        // The selection is read afresh in each round, because a removal shifts the rows below it
        // and makes earlier row numbers stale.
        QModelIndexList selected = tasks_.selectionModel()->selectedRows();
        if (selected.isEmpty())
            break;
        // selectedRows() promises no order, so the smallest row is searched for. With rows 2 and 4
        // of 6 selected, row 2 goes first, the other has then become row 3, and last ends as 3.
        int first = selected.front().row();
        for (const QModelIndex& index : selected)
            first = std::min(first, index.row());
        tasks_.removeTask(first);
        last = first;
    }
    // Selects the row that moved into the place of the last removed one, so that repeated deletes
    // work down the list. If the tail was removed, the new last row is taken: last 5 with 5 rows
    // left gives row 4.
    if (last >= 0 && tasks_.count() > 0) {
        int row = std::min(last, tasks_.count() - 1);
        tasks_.setSelected(row, true);
        c_.list->scrollToRow(row);
    }
    enableRules();
}

void ListCommands::removeAll() {
    if (running())
        return;
    tasks_.clear();
    enableRules();
}

void ListCommands::removeCompleted() {
    if (running())
        return;
    tasks_.removeInState(TaskState::Completed);
}

void ListCommands::selectAll() {
    int n = tasks_.count();
    // An empty list has no first and last index to span a range.
    if (n == 0)
        return;
    // One range selection instead of a call per row keeps this to a single selection change.
    tasks_.selectionModel()->select(QItemSelection(tasks_.index(0), tasks_.index(n - 1)),
                                    QItemSelectionModel::Select);
    c_.list->scrollToRow(n - 1);
}

void ListCommands::selectNone() {
    tasks_.selectionModel()->clearSelection();
}

void ListCommands::selectCompleted() {
    tasks_.selectInState(TaskState::Completed);
}

// ---- moving ------------------------------------------------------------------------------------

void ListCommands::moveToTop() {
    if (running())
        return;
    // target is the next free place at the top. With B and D selected in A B C D, B moves to 0 and
    // D to 1, giving B D A C. Scanning downwards keeps their relative order, and a move only
    // shifts rows already visited.
    int target = 0;
    for (int row = 0; row < tasks_.count(); ++row) {
        if (!tasks_.isSelected(row))
            continue;
        if (row != target)
            tasks_.moveTask(row, target);
        ++target;
    }
}

void ListCommands::moveToBottom() {
    if (running())
        return;
    // The mirror of moveToTop, scanning upwards: with A and C selected in A B C D, C moves to 3
    // and then A to 2, giving B D A C.
    int target = tasks_.count() - 1;
    for (int row = tasks_.count() - 1; row >= 0; --row) {
        if (!tasks_.isSelected(row))
            continue;
        if (row != target)
            tasks_.moveTask(row, target);
        --target;
    }
}

void ListCommands::moveUp() {
    if (running())
        return;
    // A selected row moves only into an unselected place above. With rows 2 and 3 selected, 2
    // moves to 1 and 3 follows into 2, so the block stays together. A block already at the top
    // stays put, since row 0 is never moved and the next row has a selected neighbour.
    for (int row = 1; row < tasks_.count(); ++row)
        if (tasks_.isSelected(row) && !tasks_.isSelected(row - 1))
            tasks_.moveTask(row, row - 1);
}

void ListCommands::moveDown() {
    if (running())
        return;
    // Runs from the bottom so that a task is moved one place at most; scanning downwards would
    // meet the moved task again and carry it to the end.
    for (int row = tasks_.count() - 2; row >= 0; --row)
        if (tasks_.isSelected(row) && !tasks_.isSelected(row + 1))
            tasks_.moveTask(row, row + 1);
}

// ---- playing and the per-file options --------------------------------------------------------

void ListCommands::play() {
    if (running())
        return;
    int row = singleSelectedRow();
    // With no single selected row this relies on task() giving null, as the other play commands
    // do.
    ConversionTask* task = tasks_.task(row);
    if (!task)
        return;
    std::string output = fieldText(task->record().outputPath);
    playFile(QString::fromStdString(output.empty() ? task->inputPath() : output));
}

void ListCommands::playInput() {
    if (ConversionTask* task = tasks_.task(singleSelectedRow()))
        playFile(QString::fromStdString(task->inputPath()));
}

void ListCommands::playOutput() {
    ConversionTask* task = tasks_.task(singleSelectedRow());
    if (!task)
        return;
    std::string output = fieldText(task->record().outputPath);
    if (!output.empty())
        playFile(QString::fromStdString(output));
}

void ListCommands::playFile(const QString& path) {
    // The internal player is used first only if the setting asks for it and a hook exists; with
    // the setting on but no hook, the file still goes to the desktop.
    if (settings_.internalPlayer && hooks_.playFile) {
        hooks_.playFile(window_, path, settings_);
        return;
    }
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;
    // No application opened it: the internal player is the last resort.
    if (hooks_.playFile)
        hooks_.playFile(window_, path, settings_);
}

void ListCommands::fileOptions() {
    if (running())
        return;
    if (ConversionTask* task = tasks_.task(singleSelectedRow())) {
        FileOptionsDialog dialog(*task, window_);
        dialog.exec();
    }
}

// ---- output folder and help --------------------------------------------------------------------

void ListCommands::selectOutputFolder() {
    // The field may hold a typed path that the settings do not have yet. Copying it first lets the
    // browser start there, and the copy remains if the user cancels.
    settings_.outputFolder = c_.outputFolder->text().toStdString();
    const QString title = QStringLiteral("Select output folder");
    const QString start = QString::fromStdString(settings_.outputFolder);
    QString folder = BrowseForFolder(window_, title, start);
    if (folder.isEmpty())
        return;
    settings_.outputFolder = folder.toStdString();
    c_.outputFolder->setText(folder);
}

void ListCommands::openOutputFolder() {
    // Takes the field's current text, so a folder just typed is the one opened.
    settings_.outputFolder = c_.outputFolder->text().toStdString();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(settings_.outputFolder)));
}

void ListCommands::help() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(helpPagePath()));
}

// ---- context menu ------------------------------------------------------------------------------

QMenu* ListCommands::buildContextMenu(const QPoint& viewportPos) {
    if (running())
        return nullptr;
    const int hit = c_.list->rowAt(viewportPos);
    const SelectionFacts facts = computeSelectionFacts(tasks_);
    const int single = singleSelectedRow();
    // The test for hit >= 0 matters: a click below the rows while no single row is selected could
    // otherwise compare two negative values as equal.
    const bool hitSingle = hit >= 0 && hit == single;
    bool hasOutput = false;
    // Looked up only for a valid hit, because the task is dereferenced without a null check.
    if (hitSingle)
        hasOutput = !fieldText(tasks_.task(hit)->record().outputPath).empty();

    // The window is the parent, so a menu the caller does not delete lives as long as the window.
    auto* menu = new QMenu(window_);
    menu->setObjectName(QStringLiteral("listContextMenu"));
    auto item = [menu](int id, const char* text, bool enabled) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        // The command id travels in the action's data; contextMenu reads it back to choose the
        // handler.
        action->setData(id);
        action->setEnabled(enabled);
    };
    item(ids::kAdd, "Add...", true);
    item(ids::kRemoveAll, "Remove All", facts.rows > 0);
    item(ids::kRemove, "Remove Selected", hit >= 0);
    item(ids::kRemoveCompleted, "Remove Completed", tasks_.countInState(TaskState::Completed) > 0);
    menu->addSeparator();
    item(ids::kSelectAll, "Select All", facts.selected < facts.rows);
    item(ids::kSelectCompleted, "Select Completed", facts.completedDiffers);
    item(ids::kSelectNone, "Select None", facts.selected > 0);
    menu->addSeparator();
    item(ids::kMoveToTop, "Move To Top", facts.up);
    item(ids::kMoveUp, "Move Up", facts.up);
    item(ids::kMoveDown, "Move Down", facts.down);
    item(ids::kMoveToBottom, "Move To Bottom", facts.down);
    menu->addSeparator();
    item(ids::kPlayInput, "Play Input...", hitSingle);
    item(ids::kPlayOutput, "Play Output...", hitSingle && hasOutput);
    menu->addSeparator();
    item(ids::kFileOptions, "File Options...", hitSingle);
    return menu;
}

// The handlers that change the list test running() again, which covers a batch that starts while
// the menu is open.
void ListCommands::contextMenu(const QPoint& viewportPos) {
    QMenu* menu = buildContextMenu(viewportPos);
    if (!menu)
        return;
    // The command runs once the menu is gone, whichever way its item was chosen.
    int id = 0;
    // The lambda writes to a local variable, which is valid because exec() does not return before
    // the menu closes. A dismissed menu leaves id at 0, which ends in the default branch.
    connect(menu, &QMenu::triggered, menu, [&id](QAction* action) { id = action->data().toInt(); });
    menu->exec(c_.list->viewport()->mapToGlobal(viewportPos));
    // A new menu is built for each click; without this they would pile up as children of the
    // window.
    menu->deleteLater();
    switch (id) {
        case ids::kAdd:
            addFiles();
            break;
        case ids::kRemoveAll:
            removeAll();
            break;
        case ids::kRemove:
            removeSelected();
            break;
        case ids::kRemoveCompleted:
            removeCompleted();
            break;
        case ids::kSelectAll:
            selectAll();
            break;
        case ids::kSelectCompleted:
            selectCompleted();
            break;
        case ids::kSelectNone:
            selectNone();
            break;
        case ids::kMoveToTop:
            moveToTop();
            break;
        case ids::kMoveUp:
            moveUp();
            break;
        case ids::kMoveDown:
            moveDown();
            break;
        case ids::kMoveToBottom:
            moveToBottom();
            break;
        case ids::kPlayInput:
            playInput();
            break;
        case ids::kPlayOutput:
            playOutput();
            break;
        case ids::kFileOptions:
            fileOptions();
            break;
        default:
            break;
    }
}

}  // namespace tessaly
