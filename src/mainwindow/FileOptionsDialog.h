// FileOptionsDialog: the three per-file options of one conversion task (input aspect ratio,
// interlacing, picture border), each a drop-down list whose index is what the task stores.
//
// The lists show the task's stored indexes when the dialog is made; an index outside a list's
// items leaves that list without a selection. OK writes the three indexes into the task as they
// are (a list without a selection writes -1, 0xFFFFFFFF in the record); Cancel changes nothing.
// The list row is not refreshed: the options have no column.
//
// Ownership: the dialog refers to the task it was given (the caller keeps it alive, e.g. by the
// list row holding it); GUI thread only.
#pragma once

#include <QDialog>

class QComboBox;

namespace tessaly {

class ConversionTask;

class FileOptionsDialog : public QDialog {
    Q_OBJECT
  public:
    FileOptionsDialog(ConversionTask& task, QWidget* parent = nullptr);

    void accept() override;

  private:
    ConversionTask& task_;
    QComboBox* aspect_ = nullptr;
    QComboBox* interlacing_ = nullptr;
    QComboBox* border_ = nullptr;
};

}  // namespace tessaly
