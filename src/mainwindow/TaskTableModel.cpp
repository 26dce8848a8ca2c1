/*
 * Presents the task list as a Qt table without keeping row data of its own: counts and texts are
 * read from the TaskList at the moment a view asks. The constructor relays the list's change
 * signals, which keeps attached views in step with those live reads. data() takes texts from
 * cellText() and the row icon from an array filled once at construction. The list is held by
 * reference, so it must outlive the model.
 */
#include "mainwindow/TaskTableModel.h"

#include "model/TaskList.h"
#include "resources/ResourceIcons.h"

namespace tessaly {

const std::array<TaskTableModel::Column, TaskTableModel::kColumnCount>& TaskTableModel::columns() {
    // The position in this table is the column number, so its order has to match the cases in
    // cellText(); moving an entry here alone would put a header over another column's text. A
    // width of 26 means 26 * 8 = 208 horizontal dialog units.
    static const std::array<Column, kColumnCount> kColumns = {{
        {"File", 26},
        {"Status", 18},
        {"Progress", 5},
        {"Elapsed Time", 7},
        {"Time Remaining", 8},
        {"Duration", 7},
        {"Input Dimensions", 8},
        {"Input Size", 6},
        {"Input Bitrate", 7},
        {"Input Aspect Ratio", 9},
        {"Interlace Removal", 9},
        {"Input Cropping", 8},
        {"Output Dimensions", 9},
        {"Output Size", 6},
        {"Output Bitrate", 7},
    }};
    return kColumns;
}

TaskTableModel::TaskTableModel(TaskList& tasks, QObject* parent)
    : QAbstractTableModel(parent), tasks_(tasks) {
    // The order matters: data() uses a record's state as the index, so state 0 takes the first
    // icon, 1 the second and 2 the third.
    stateIcons_ = {resourceIcon(icon::kStateNotConverted), resourceIcon(icon::kStateCompleted),
                   resourceIcon(icon::kStateFailed)};
    // Qt wants the begin call before the row count changes and the end call after it. Because
    // rowCount() reads the list directly, each half has to hang on the matching signal of the
    // list.
    connect(&tasks_, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) {
                beginInsertRows(QModelIndex(), first, last);
            });
    connect(&tasks_, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(&tasks_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                beginRemoveRows(QModelIndex(), first, last);
            });
    connect(&tasks_, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(&tasks_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&tasks_, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    connect(&tasks_, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this] { emit layoutAboutToBeChanged(); });
    connect(&tasks_, &QAbstractItemModel::layoutChanged, this, [this] { emit layoutChanged(); });
    connect(&tasks_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                // Widens the change to whole rows, whatever columns the list names: list rows 2 to
                // 4 become cells (2, 0) to (4, 14).
                emit dataChanged(index(from.row(), 0), index(to.row(), kColumnCount - 1));
            });
}

int TaskTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children, hence 0.
    return parent.isValid() ? 0 : tasks_.count();
}

int TaskTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QString TaskTableModel::cellText(int row, int column) const {
    const ConversionTask* task = tasks_.task(row);
    if (!task)
        return {};
    const TaskRecord& r = task->record();
    auto text = [](const auto& field) { return QString::fromStdString(fieldText(field)); };
    switch (column) {
        case 0:
            return text(r.inputPath);
        case 1:
            // The function is optional and asked afresh on each call; the record's own status text
            // stays untouched underneath.
            if (pausedRow_ && pausedRow_() == row)
                return QStringLiteral("Paused");
            return text(r.statusText);
        case 2:
            return text(r.progressText);
        case 3:
            return text(r.elapsedText);
        case 4:
            return text(r.remainingText);
        case 5:
            return text(r.durationText);
        case 6:
            return text(r.inputDimensionsText);
        case 7:
            return text(r.inputSizeText);
        case 8:
            return text(r.inputBitrateText);
        case 9:
            return text(r.inputAspectText);
        case 10:
            return text(r.interlaceText);
        case 11:
            return text(r.croppingText);
        case 12:
            return text(r.outputDimensionsText);
        case 13:
            return text(r.outputSizeText);
        case 14:
            return text(r.outputBitrateText);
        default:
            return {};
    }
}

QVariant TaskTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        // Only the path and status columns have tool tips, with the same text as the cell.
        if (role == Qt::ToolTipRole && index.column() != 0 && index.column() != 1)
            return {};
        return cellText(index.row(), index.column());
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        const ConversionTask* task = tasks_.task(index.row());
        // A row without a task falls back to state 0; a state of 3 or more gets an empty icon
        // instead of reading past the array.
        uint32_t state = task ? task->record().state : 0;
        return state < stateIcons_.size() ? stateIcons_[state] : QIcon();
    }
    return {};
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumnCount)
        return {};
    return QString::fromLatin1(columns()[size_t(section)].header);
}

}  // namespace tessaly
