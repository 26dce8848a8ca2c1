/*
 * Keeps the tasks, their selection and the attached views in step. Insertions all go through
 * insertTask and removals through removeRows, so each change to rows_ sits between the begin and
 * end notifications Qt requires; appending, taking, moving and bulk removal build on those two.
 * The live selection sits in selection_: a task's selected flag seeds it at insertion, and save
 * copies it back into the flag. The status and state setters change the record first and then
 * announce the row.
 */
#include "model/TaskList.h"

#include <algorithm>

#include "platform/UserRegistry.h"

namespace tessaly {

TaskList::TaskList(QObject* parent)
    : QAbstractListModel(parent), selection_(new QItemSelectionModel(this, this)) {}

TaskList::~TaskList() = default;

int TaskList::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant TaskList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 ||
        !validRow(index.row()))
        return {};
    const ConversionTask& t = *rows_[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(t.inputPath());
        case StateRole:
            return int(t.record().state);
        case StatusRole:
            return QString::fromStdString(t.statusText());
        default:
            return {};
    }
}

QHash<int, QByteArray> TaskList::roleNames() const {
    auto names = QAbstractListModel::roleNames();
    names.insert(StateRole, "state");
    names.insert(StatusRole, "status");
    return names;
}

bool TaskList::removeRows(int row, int n, const QModelIndex& parent) {
    // The bound is written as count() - n because row + n could overflow for a huge n. With 5 rows
    // and n = 2, row 3 is the last one accepted.
    if (parent.isValid() || row < 0 || n <= 0 || row > count() - n)
        return false;
    // Declared ahead of the begin/end pair so that it outlives it. Erasing the pointers directly
    // could destroy a task in the middle of the removal, while views still count its row.
    std::vector<RefPtr<ConversionTask>> released;
    beginRemoveRows(QModelIndex(), row, row + n - 1);
    auto first = rows_.begin() + row;
    released.assign(std::make_move_iterator(first), std::make_move_iterator(first + n));
    rows_.erase(first, first + n);
    endRemoveRows();
    // The references go only now, once no view can reach the rows any more.
    return true;
}

ConversionTask* TaskList::task(int row) const {
    return validRow(row) ? rows_[size_t(row)].get() : nullptr;
}

int TaskList::insertTask(int index, RefPtr<ConversionTask> task) {
    if (!task || index < 0)
        return -1;
    int row = std::min(index, count());
    // Read now, because the std::move(task) below leaves the pointer empty.
    const bool selected = task->record().selected != 0;
    beginInsertRows(QModelIndex(), row, row);
    rows_.insert(rows_.begin() + row, std::move(task));
    endInsertRows();
    // Must follow endInsertRows(): index(row) is checked against rowCount(), and the selection
    // model has to have processed the insertion before it is given the new row.
    setSelected(row, selected);
    refreshRow(row);
    emit rowNeedsVisibility(row);
    return row;
}

bool TaskList::removeTask(int row) {
    return removeRows(row, 1);
}

void TaskList::clear() {
    if (count() > 0)
        removeRows(0, count());
}

RefPtr<ConversionTask> TaskList::takeTask(int row) {
    if (!validRow(row))
        return nullptr;
    RefPtr<ConversionTask> task = rows_[size_t(row)];  // retained before the row goes
    removeTask(row);
    return task;
}

// `to` is applied after the removal, so later rows have already moved up by one. With rows A, B,
// C, moveTask(0, 1) first leaves B, C and then inserts A at 1, giving B, A, C. The flag is set
// because insertTask selects the row from it.
int TaskList::moveTask(int from, int to) {
    RefPtr<ConversionTask> task = takeTask(from);
    if (!task)
        return -1;
    task->record().selected = 1;
    return insertTask(to, std::move(task));
}

void TaskList::refreshRow(int row) {
    if (!validRow(row))
        return;
    QModelIndex i = index(row);
    emit dataChanged(i, i);
}

void TaskList::setRowStatus(int row, std::string_view text) {
    if (!validRow(row))
        return;
    rows_[size_t(row)]->setStatusText(text);
    refreshRow(row);
}

void TaskList::setRowState(int row, TaskState state) {
    if (!validRow(row))
        return;
    rows_[size_t(row)]->setState(state);
    refreshRow(row);
}

bool TaskList::isSelected(int row) const {
    return validRow(row) && selection_->isSelected(index(row));
}

void TaskList::setSelected(int row, bool selected) {
    if (!validRow(row))
        return;
    // Select and Deselect touch this row alone; the selection of other rows stays as it was.
    selection_->select(index(row),
                       selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

int TaskList::selectedCount() const {
    return int(selection_->selectedRows().size());
}

int TaskList::singleSelectedRow() const {
    const QModelIndexList rows = selection_->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
}

int TaskList::countInState(TaskState state) const {
    return int(std::count_if(rows_.begin(), rows_.end(),
                             [&](const auto& t) { return t->state() == state; }));
}

int TaskList::removeInState(TaskState state) {
    int removed = 0;
    // Runs from the bottom up: a removal shifts only the rows below it, which have been visited
    // already. Going upwards in index would skip the row that slides into the freed place.
    for (int row = count() - 1; row >= 0; --row) {
        if (rows_[size_t(row)]->state() == state) {
            removeTask(row);
            ++removed;
        }
    }
    return removed;
}

int TaskList::selectInState(TaskState state) {
    int selected = 0;
    for (int row = 0; row < count(); ++row) {
        bool match = rows_[size_t(row)]->state() == state;
        // Called for rows that do not match as well, so that no earlier selection survives.
        setSelected(row, match);
        if (match) {
            ++selected;
            emit rowNeedsVisibility(row);
        }
    }
    return selected;
}

double TaskList::totalDuration() const {
    double total = 0;
    for (const auto& t : rows_)
        total += t->record().duration;
    return total;
}

void TaskList::resetForNewBatch() {
    for (auto& t : rows_)
        t->resetForNewBatch();
    // One signal covers the whole range. An empty list has no first or last index to report.
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1));
}

int TaskList::load(const ConverterSettings::Loaded& loaded, const ProfileSection& store) {
    if (!loaded.versionAccepted || loaded.taskCount == 0)
        return 0;
    // Collects numbers from the names present instead of counting up to taskCount. With a count of
    // 3 and the values Task_7, Task_2 and Task_0, it keeps 2 and 0, and the sort restores the list
    // order 0, 2; the gap at 1 simply closes up.
    std::vector<uint32_t> numbers;
    for (const auto& name : store.registry().valueNames(store.keyPath())) {
        auto n = taskValueNumber(name);
        if (n && *n < loaded.taskCount)
            numbers.push_back(*n);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    int added = 0;
    for (uint32_t n : numbers) {
        auto bytes = store.getBinary(taskValueName(n));
        if (!bytes)
            continue;
        // Null unless exactly one record long; every text field gets its terminator.
        auto task = ConversionTask::fromRecordBytes(*bytes);
        if (task && appendTask(std::move(task)) >= 0)
            ++added;
    }
    return added;
}

void TaskList::save(const ConverterSettings& settings, ProfileSection& store,
                    const std::string& audioEncoder, const std::string& videoEncoder) {
    std::vector<const ConversionTask*> tasks;
    tasks.reserve(rows_.size());
    for (int row = 0; row < count(); ++row) {
        ConversionTask* t = rows_[size_t(row)].get();
        // The flag may be out of date, since selecting a row changes only selection_. The pointers
        // collected here are borrowed; rows_ keeps the tasks alive during the save.
        t->record().selected = isSelected(row) ? 1 : 0;
        tasks.push_back(t);
    }
    settings.save(store, tasks, audioEncoder, videoEncoder);
}

}  // namespace tessaly
