/*
 * Shows the task list as a table and keeps two selection models equal, the view's own and the one
 * of the TaskList. A change in either arrives as a selectionChanged signal, and one of the mirror
 * methods applies just the changed rows to the other model. The mirroring_ flag is shared by these
 * methods and compactSelections(); it stops a copied change from being sent back. Scroll requests
 * are gathered and served later by a timer, whereas scrollToRow() acts at once.
 */
#include "mainwindow/TaskListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "mainwindow/DialogUnits.h"
#include "mainwindow/TaskTableModel.h"
#include "model/TaskList.h"

namespace tessaly {

namespace {

// The same rows of another model, every column.
QItemSelection rowsOf(const QItemSelection& selection, const QAbstractItemModel& target) {
    // A range that reaches past the target's rows is left out whole, not shortened: with five rows
    // in the target, a range of rows 3 to 6 adds nothing.
    QItemSelection out;
    int lastColumn = target.columnCount() - 1;
    for (const QItemSelectionRange& range : selection) {
        if (range.top() < 0 || range.bottom() >= target.rowCount())
            continue;
        out.select(target.index(range.top(), 0), target.index(range.bottom(), lastColumn));
    }
    return out;
}

// The selected rows of `selection` as few ranges as possible: adjacent and overlapping rows
// merged, every column of `target`.
QItemSelection mergedRows(const QItemSelection& selection, const QAbstractItemModel& target) {
    // Sorting by first row lets one pass find all neighbours: (5,6), (0,2), (3,3) become 0 to 3
    // and 5 to 6.
    std::vector<std::pair<int, int>> spans;
    spans.reserve(size_t(selection.size()));
    for (const QItemSelectionRange& range : selection)
        spans.emplace_back(range.top(), range.bottom());
    std::sort(spans.begin(), spans.end());
    QItemSelection out;
    int lastColumn = target.columnCount() - 1;
    for (size_t i = 0; i < spans.size();) {
        int top = spans[i].first, bottom = spans[i].second;
        // The + 1 joins ranges that touch without overlapping. The maximum matters for nested
        // ranges: (2,3) after (0,9) must not pull the end back to 3. This inner loop also advances
        // i for the outer one.
        for (++i; i < spans.size() && spans[i].first <= bottom + 1; ++i)
            bottom = std::max(bottom, spans[i].second);
        if (top >= 0 && bottom < target.rowCount())
            out.append(QItemSelectionRange(target.index(top, 0), target.index(bottom, lastColumn)));
    }
    return out;
}

}  // namespace

TaskListView::TaskListView(TaskList& tasks, TaskTableModel& model, const DialogUnits& units,
                           QWidget* parent)
    : QTableView(parent), tasks_(tasks), model_(model) {
    // Has to come first: setModel() gives the view a new selection model, which is connected
    // below, and the header has no columns to size before it.
    setModel(&model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSortingEnabled(false);
    setAcceptDrops(false);  // drops go to the window
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().height() + 4, 18));
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setIconSize(QSize(16, 16));
    setColumnWidths(units);

    // The selection stays as visible without the focus as with it.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);

    // Both directions are connected, so each mirrored change raises the opposite signal, which the
    // mirroring_ flag swallows.
    connect(tasks_.selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TaskListView::mirrorFromList);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TaskListView::mirrorToList);
    connect(&tasks_, &TaskList::rowNeedsVisibility, this, &TaskListView::requestScroll);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit rowDoubleClicked(index.row()); });
}

void TaskListView::setColumnWidths(const DialogUnits& units) {
    // Converted to pixels once and then multiplied, so the widths are whole multiples of the same
    // step: at 12 pixels, a column of 10 units gets 120.
    const int u = units.x(8);
    for (int c = 0; c < TaskTableModel::kColumnCount; ++c)
        setColumnWidth(c, TaskTableModel::columns()[size_t(c)].widthUnits * u);
}

void TaskListView::mirrorFromList(const QItemSelection& selected,
                                  const QItemSelection& deselected) {
    if (mirroring_)
        return;
    // Set around both calls because select() emits selectionChanged before it returns, which runs
    // mirrorToList() inside this method.
    mirroring_ = true;
    if (!deselected.isEmpty())
        selectionModel()->select(rowsOf(deselected, model_), QItemSelectionModel::Deselect);
    if (!selected.isEmpty())
        selectionModel()->select(rowsOf(selected, model_), QItemSelectionModel::Select);
    mirroring_ = false;
    compactWhenPiledUp();
}

void TaskListView::mirrorToList(const QItemSelection& selected, const QItemSelection& deselected) {
    if (mirroring_)
        return;
    mirroring_ = true;
    QItemSelectionModel* list = tasks_.selectionModel();
    if (!deselected.isEmpty())
        list->select(rowsOf(deselected, tasks_), QItemSelectionModel::Deselect);
    if (!selected.isEmpty())
        list->select(rowsOf(selected, tasks_), QItemSelectionModel::Select);
    mirroring_ = false;
    compactWhenPiledUp();
}

void TaskListView::compactWhenPiledUp() {
    // Only the list's model is counted. The limit starts at 64, so the 65th range triggers a
    // merge; if 65 separate ranges remain, the limit rises to 130, and once they merge well it
    // falls back to 64.
    if (tasks_.selectionModel()->selection().size() > compactAbove_) {
        int left = compactSelections();
        // Ranges that do not merge (every other row selected) are not tried again until twice
        // as many have piled up.
        compactAbove_ = std::max(kCompactThreshold, 2 * left);
    }
}

int TaskListView::compactSelections() {
    // The earlier value is put back at the end, so a call made while mirroring is under way does
    // not clear the flag too soon.
    bool wasMirroring = mirroring_;
    mirroring_ = true;
    int left = 0;
    for (auto [selection, model] : {std::pair<QItemSelectionModel*, const QAbstractItemModel*>{
                                        tasks_.selectionModel(), &tasks_},
                                    {selectionModel(), &model_}}) {
        QItemSelection current = selection->selection();
        QItemSelection merged = mergedRows(current, *model);
        // Replaces the selection only when merging saves ranges, which avoids a pointless reselect
        // in a model that is already compact.
        if (merged.size() < current.size())
            selection->select(merged, QItemSelectionModel::ClearAndSelect);
        if (model == &tasks_)
            left = int(std::min(merged.size(), current.size()));
    }
    mirroring_ = wasMirroring;
    return left;
}

// Only the latest row is kept: requests for rows 3, 7 and 9 before the timer fires lead to one
// scroll, to row 9.
void TaskListView::requestScroll(int row) {
    pendingScrollRow_ = row;
    if (scrollQueued_)
        return;
    scrollQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before scrolling, so a request raised from here on queues a new timer.
        scrollQueued_ = false;
        int row = pendingScrollRow_;
        pendingScrollRow_ = -1;
        // Checked now and not when requested, since rows may have been removed in between; -1
        // means the request was dropped.
        if (row >= 0 && row < model_.rowCount())
            scrollTo(model_.index(row, 0));
    });
}

void TaskListView::scrollToRow(int row) {
    // A timer already queued still fires, but finds -1 and does nothing.
    pendingScrollRow_ = -1;
    if (row >= 0 && row < model_.rowCount())
        scrollTo(model_.index(row, 0));
}

int TaskListView::rowAt(const QPoint& viewportPos) const {
    QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

void TaskListView::keyPressEvent(QKeyEvent* event) {
    // Delete together with a modifier such as Shift goes to the table's own key handling.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit deletePressed();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TaskListView::contextMenuEvent(QContextMenuEvent* event) {
    // Events of the viewport come with viewport positions (QAbstractScrollArea passes them on).
    emit contextMenuAt(event->pos());
    // Accepting the event keeps it from passing on to the parent widget.
    event->accept();
}

}  // namespace tessaly
