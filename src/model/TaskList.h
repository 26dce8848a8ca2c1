// TaskList: the conversion list. One row per ConversionTask, in row order; the list owns one
// reference to each row's task and owns the selection (a QItemSelectionModel that a list view
// shares through selectionModel()). The engine, the list commands, the main window and
// tessaly-cli all work on this one model.
//
// Model: a flat list, one column. Qt::DisplayRole is the input path (the row's "File" text),
// StateRole the TaskState as an int, StatusRole the status text; views that show more columns
// read the record through task(). Every change of a task's record made through this class emits
// dataChanged for its row; code that writes a record directly calls refreshRow() afterwards.
//
// Threading: the event loop's thread only (the tasks are not thread-safe either). While a batch
// runs the engine addresses tasks by row, so the front end must not reorder or remove rows then.
#pragma once

#include <QAbstractListModel>
#include <QItemSelectionModel>

#include <string>
#include <string_view>
#include <vector>

#include "model/ConversionTask.h"
#include "model/ConverterSettings.h"
#include "platform/RefPtr.h"

namespace tessaly {

class ProfileSection;

class TaskList : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role { StateRole = Qt::UserRole + 1, StatusRole };

    explicit TaskList(QObject* parent = nullptr);
    ~TaskList() override;

    // ---- QAbstractItemModel ----
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Removes rows and releases their tasks.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // The selection of the rows; owned by the list, valid for its lifetime.
    QItemSelectionModel* selectionModel() const { return selection_; }

    int count() const { return int(rows_.size()); }
    // The task of a row, borrowed (the row keeps its reference); null when out of range.
    ConversionTask* task(int row) const;

    // Inserts `task` as a row at `index` (an index past the end appends) and takes over the
    // reference. The row is selected when the task's selected flag is non-zero, deselected
    // otherwise; rowNeedsVisibility is emitted for it. Returns the row, or -1 (for a null task or
    // a negative index) in which case `task` is released when the caller's pointer goes.
    int insertTask(int index, RefPtr<ConversionTask> task);
    int appendTask(RefPtr<ConversionTask> task) { return insertTask(count(), std::move(task)); }
    // Removes a row; the list's reference to its task is released. False when out of range.
    bool removeTask(int row);
    void clear();
    // Removes a row and hands its task to the caller, who then holds the list's reference (the
    // task is retained before the row goes, so it survives). Null when out of range.
    RefPtr<ConversionTask> takeTask(int row);
    // A move of the list commands: retain the task, set its selected flag to 1, delete the row,
    // insert the task at `to` (an index of the list without the row). Returns the new row or -1.
    int moveTask(int from, int to);

    // Announces that row's record changed (dataChanged for the row).
    void refreshRow(int row);
    // Copies the status text into the row's task (cut at a character boundary), then refreshes.
    void setRowStatus(int row, std::string_view text);
    // Stores the state (also the row's icon index), then refreshes.
    void setRowState(int row, TaskState state);

    bool isSelected(int row) const;
    void setSelected(int row, bool selected);
    int selectedCount() const;
    // The single selected row, or -1 when none or more than one is selected.
    int singleSelectedRow() const;

    int countInState(TaskState state) const;
    // Removes every row in `state`; returns how many went.
    int removeInState(TaskState state);
    // Selects exactly the rows in `state` (each gets rowNeedsVisibility) and deselects the
    // others; returns how many are selected.
    int selectInState(TaskState state);

    // Sum of the tasks' durations in seconds.
    double totalDuration() const;

    // Every task reset for a new batch (ConversionTask::resetForNewBatch), then every row
    // refreshed.
    void resetForNewBatch();

    // Appends the stored tasks: for n below `loaded.taskCount`, value "Task_n" when it exists
    // and is exactly one record long; anything else is skipped. Nothing when the store's
    // version was not accepted. Returns the number of rows added. Only the values that exist are
    // visited, so a damaged, huge "Task Count" costs nothing.
    int load(const ConverterSettings::Loaded& loaded, const ProfileSection& store);
    // Sets each task's selected flag from the current selection, then saves the settings with
    // the list (ConverterSettings::save).
    void save(const ConverterSettings& settings, ProfileSection& store,
              const std::string& audioEncoder, const std::string& videoEncoder);

  signals:
    // A view should scroll this row into view (after an insertion or a by-state selection).
    void rowNeedsVisibility(int row);

  private:
    bool validRow(int row) const { return row >= 0 && row < count(); }

    std::vector<RefPtr<ConversionTask>> rows_;
    QItemSelectionModel* selection_;  // child of this
};

}  // namespace tessaly
