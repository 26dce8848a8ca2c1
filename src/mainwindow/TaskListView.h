// TaskListView: the conversion list control (1025): a report-style table with grid lines,
// full-row extended selection that stays visible without the focus, headers that do not sort,
// and the fifteen columns of TaskTableModel sized in dialog units.
//
// Selection: the TaskList owns the selection (the engine and the commands read and set it); the
// view keeps its own selection model in step with it both ways, row for row.
// Qt's selection models compare their ranges pairwise on every change, so rows selected one by
// one (a thousand files added, a stored list restored) would make each later change cost the
// square of their number; whenever the ranges pile up, adjacent selected rows are merged into one
// range in both models.
// Scrolling: every rowNeedsVisibility of the list is honoured once per turn of the event loop
// for the last row asked for, so a thousand insertions cost one scroll.
//
// Signals for the window: the Delete key, a context menu request at a point of the viewport,
// and a double-click on a row. Thread: the event loop's thread.
#pragma once

#include <QTableView>

namespace tessaly {

class TaskList;
class TaskTableModel;
class DialogUnits;

class TaskListView : public QTableView {
    Q_OBJECT

  public:
    TaskListView(TaskList& tasks, TaskTableModel& model, const DialogUnits& units, QWidget* parent);

    // Column widths in multiples of eight horizontal dialog units of `units`.
    void setColumnWidths(const DialogUnits& units);
    // The row under a point of the viewport, or -1.
    int rowAt(const QPoint& viewportPos) const;
    // Scrolls `row` into view now (a pending deferred scroll is dropped).
    void scrollToRow(int row);

  signals:
    void deletePressed();
    void contextMenuAt(const QPoint& viewportPos);
    void rowDoubleClicked(int row);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void mirrorFromList(const QItemSelection& selected, const QItemSelection& deselected);
    void mirrorToList(const QItemSelection& selected, const QItemSelection& deselected);
    void requestScroll(int row);
    void compactWhenPiledUp();

  public:
    // Merges adjacent selected rows into single ranges in both selection models (the selection
    // itself stays the same). Returns the number of ranges left in the list's model.
    int compactSelections();

  private:
    TaskList& tasks_;
    TaskTableModel& model_;
    bool mirroring_ = false;
    int pendingScrollRow_ = -1;
    bool scrollQueued_ = false;
    int compactAbove_ = kCompactThreshold;
    static constexpr int kCompactThreshold = 64;
};

}  // namespace tessaly
