// TaskTableModel: the fifteen columns of the conversion list over the one TaskList. Column 0
// ("File") shows the input path with the row's state icon; columns 1 to 14 show the texts of
// the row's task record. Column 1 shows "Paused" instead of the status text for the row that
// the pausedRow function names (the converting row while the batch is paused).
//
// The model follows the TaskList: every insertion, removal, reset and data change of the list is
// passed on at once, rows mapping one to one, so a row number means the same task in both.
//
// Thread: the event loop's thread only.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <functional>

namespace tessaly {

class TaskList;
class ConversionTask;

class TaskTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    static constexpr int kColumnCount = 15;

    struct Column {
        const char* header;
        int widthUnits;  // in multiples of eight horizontal dialog units
    };
    static const std::array<Column, kColumnCount>& columns();

    explicit TaskTableModel(TaskList& tasks, QObject* parent = nullptr);

    // The row whose status column reads "Paused" (-1 for none); asked at every repaint.
    void setPausedRow(std::function<int()> pausedRow) { pausedRow_ = std::move(pausedRow); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The text of a cell as the list shows it.
    QString cellText(int row, int column) const;

  private:
    TaskList& tasks_;
    std::function<int()> pausedRow_;
    std::array<QIcon, 3> stateIcons_;
};

}  // namespace tessaly
