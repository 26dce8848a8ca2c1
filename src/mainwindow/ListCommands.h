// ListCommands: the user's commands on the conversion list: adding files (file dialog, drops,
// the command line), removing, selecting and moving rows, playing a row's input or output,
// the per-file options, the output folder and the help file, and the list's context menu.
//
// While a batch runs none of them changes the list: the window disables their buttons, and the
// handlers themselves refuse as well (the engine addresses its task by row).
//
// Adding probes one file at a time on the GUI thread with the wait cursor showing; between two
// files the event loop runs (without user input), so the window keeps painting and never stands
// still for longer than the probing of one file. Refused files are reported once per add.
//
// Thread: the GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QMenu;
class QPoint;
class QWidget;

namespace tessaly {

class ConversionEngine;
class TaskList;
class TaskListView;
struct ConverterSettings;
struct MainWindowControls;
struct WindowHooks;

class ListCommands : public QObject {
    Q_OBJECT

  public:
    ListCommands(QWidget* window, const MainWindowControls& controls, TaskList& tasks,
                 ConverterSettings& settings, const WindowHooks& hooks);
    void setEngine(const ConversionEngine* engine) { engine_ = engine; }
    // Called after the commands that change the list or the selection.
    void setEnableRules(std::function<void()> apply) { applyEnableRules_ = std::move(apply); }

    bool running() const;
    // True while an add is probing files (the window refuses to close then).
    bool adding() const { return adding_; }

    // Add (1026): asks about completed rows, shows the file dialog, adds what was chosen.
    void addFiles();
    // Drops and "Open with": adds the paths, keeping the current selection.
    void addDropped(const QStringList& paths);
    // The common part: probes each path, appends the accepted ones selected and reports the
    // refused ones. Returns how many rows were added.
    int addPaths(const QStringList& paths);

    void removeSelected();
    void removeAll();
    void removeCompleted();
    void selectAll();
    void selectNone();
    void selectCompleted();
    void moveToTop();
    void moveUp();
    void moveDown();
    void moveToBottom();

    // Play (1047 and double-click): the single selected row's output when it has one, else its
    // input.
    void play();
    void playInput();
    void playOutput();
    void playFile(const QString& path);
    void fileOptions();
    void selectOutputFolder();
    void openOutputFolder();
    void help();

    // The context menu (143) for a click at `viewportPos` of the list, its items enabled as the
    // click and the list give; the caller shows it. Null while a batch runs.
    QMenu* buildContextMenu(const QPoint& viewportPos);
    // Shows it at the cursor and runs the chosen command.
    void contextMenu(const QPoint& viewportPos);

  signals:
    // Rows were added (for the window: the enable rules and the title).
    void rowsAdded(int count);

  private:
    // The refusal message of one add for `refused` of `attempted` paths ("" when none failed).
    static QString refusalMessage(const QStringList& refused, int attempted);
    void enableRules();
    int singleSelectedRow() const;

    QWidget* window_;
    const MainWindowControls& c_;
    TaskList& tasks_;
    ConverterSettings& settings_;
    const WindowHooks& hooks_;
    const ConversionEngine* engine_ = nullptr;
    std::function<void()> applyEnableRules_;
    bool adding_ = false;
};

}  // namespace tessaly
