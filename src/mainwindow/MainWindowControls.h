// The controls of the main window (template 102): created at their template positions, dialog
// units converted with the window font (DialogUnits), each carrying its identifier in the
// dynamic property "controlId" and a descriptive object name.
//
// Ownership: every control is a child of the window given to build(); this struct only points
// at them. Thread: the GUI thread.
#pragma once

#include <QRect>

#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace tessaly {

class DialogUnits;
class TaskListView;

struct MainWindowControls {
    TaskListView* list = nullptr;
    QPushButton* add = nullptr;
    QPushButton* remove = nullptr;
    QPushButton* selectCompleted = nullptr;
    QPushButton* moveToTop = nullptr;
    QPushButton* moveUp = nullptr;
    QPushButton* moveDown = nullptr;
    QPushButton* moveToBottom = nullptr;
    QPushButton* play = nullptr;
    QPushButton* preferences = nullptr;
    QPushButton* help = nullptr;
    QLabel* outputFolderLabel = nullptr;
    QLineEdit* outputFolder = nullptr;
    QPushButton* selectFolder = nullptr;
    QPushButton* openFolder = nullptr;
    QComboBox* outputFormat = nullptr;
    QCheckBox* overwrite = nullptr;
    QComboBox* resolution = nullptr;
    QCheckBox* autoShutdown = nullptr;
    QLabel* videoEncoderLabel = nullptr;
    QComboBox* videoEncoder = nullptr;
    QPushButton* videoProperties = nullptr;
    QLabel* audioEncoderLabel = nullptr;
    QComboBox* audioEncoder = nullptr;
    QPushButton* audioProperties = nullptr;
    QLabel* statusText = nullptr;
    QProgressBar* fileProgress = nullptr;
    QLabel* fileProgressText = nullptr;
    QLabel* fileElapsed = nullptr;
    QLabel* fileRemaining = nullptr;
    QProgressBar* overallProgress = nullptr;
    QLabel* overallProgressText = nullptr;
    QLabel* overallElapsed = nullptr;
    QLabel* overallRemaining = nullptr;
    QCheckBox* preview = nullptr;
    QLabel* previewPicture = nullptr;
    QPushButton* start = nullptr;
    QPushButton* stop = nullptr;

    // Every control with an identifier, by identifier.
    std::map<int, QWidget*> byId;
    QWidget* control(int id) const;

    // The window's client size from the template (525 x 328 units).
    QSize clientSize;
};

// Creates the controls on `window` (the list view on `list`, made by the caller). Returns the
// pointers; the controls are placed and shown.
//
// When a fixed text of the template (a caption, a check box, a drop-down item) does not fit its
// control with the window font, `units` is widened (its horizontal base grows by the factor the
// tightest text needs) and every control placed again, so the window keeps the template's
// proportions and no text is cut off.
MainWindowControls buildMainWindowControls(QWidget* window, TaskListView* list, DialogUnits& units);

}  // namespace tessaly
