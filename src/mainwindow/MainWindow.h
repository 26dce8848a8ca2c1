// MainWindow: Tessaly's only top-level window (template 102): the conversion list, its buttons,
// the output options, the encoder choice, the status area, the preview picture and the Start and
// Stop buttons. It owns the conversion list and the ConversionEngine and is the engine's front
// end; the work is split over controllers: ListCommands (the list commands), OutputOptions (the
// output controls and the format change), StatusDisplay (status area and title), WindowLayout
// (resize rules), EnableRules (enabling and visibility) and BatchDesktopServices (sleep
// inhibitor and notification).
//
// Life: construct on an EngineSession, then initialise() (settings, encoder lists, stored list,
// controls), then show(). Once the event loop runs, the deferred start-up checks run (update
// check, component check of the current format, enable rules). Closing runs the close sequence:
// during a batch it asks first and aborts it; then the options and the list are saved.
//
// The Enter key does nothing; Escape closes like the close box. A right-click on the window
// outside the list (and the Menu key) opens the window menu with "About Tessaly..." and "Reset
// options to default values...".
//
// Thread: the GUI thread.
#pragma once

#include <QWidget>

#include <memory>

#include "mainwindow/MainWindowControls.h"
#include "mainwindow/WindowHooks.h"
#include "mainwindow/WindowLayout.h"

class QMenu;

namespace tessaly {

class BatchDesktopServices;
class ConversionEngine;
class DialogUnits;
class EngineSession;
class ListCommands;
class OutputOptions;
class StatusDisplay;
class TaskList;
class TaskTableModel;
struct ConverterSettings;

class MainWindow : public QWidget {
    Q_OBJECT

  public:
    MainWindow(EngineSession& session, WindowHooks hooks, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's initialisation: the engine session's start (pause gate, decoder settings,
    // options), the encoder lists, the output folder test, the stored list, the controls from the
    // settings and the enable rules; the deferred checks are queued. Call once, before show().
    void initialise();

    // Closes the window soon (a queued close); the deferred checks skip the component check while
    // such a close is pending.
    void requestClose();
    // Restores a minimised window and brings it to the front (another copy was started).
    void raiseToFront();

    // The enable and visibility rules, now.
    void applyEnableRules();

    // Hands the preview to the running filters again (or withdraws it when minimised or when
    // "Preview" is off); `withdraw` takes it away from them.
    void handOverPreview(bool withdraw = false);

    // The window menu's commands.
    void showAbout();
    void resetOptions();
    QMenu* buildWindowMenu();

    const MainWindowControls& controls() const { return c_; }
    TaskList& tasks() { return *tasks_; }
    ConversionEngine& engine() { return *engine_; }
    ConverterSettings& settings();
    ListCommands& commands() { return *commands_; }
    OutputOptions& outputOptions() { return *outputOptions_; }
    BatchDesktopServices& desktopServices() { return *desktopServices_; }
    const DialogUnits& units() const { return *units_; }
    TaskTableModel& tableModel() { return *model_; }

  signals:
    // The deferred start-up checks have run.
    void deferredChecksDone();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The engine's front end (EngineFrontEnd) on this window.
    class FrontEnd;
    friend class FrontEnd;

    void connectControls();
    void scheduleEnableRules();
    void deferredChecks();
    void showIdlePreview();

    EngineSession& session_;
    WindowHooks hooks_;
    std::unique_ptr<DialogUnits> units_;
    std::unique_ptr<FrontEnd> frontEnd_;
    std::unique_ptr<TaskList> tasks_;
    TaskTableModel* model_;
    MainWindowControls c_;
    std::unique_ptr<ConversionEngine> engine_;
    std::unique_ptr<StatusDisplay> status_;
    ListCommands* commands_;
    OutputOptions* outputOptions_;
    BatchDesktopServices* desktopServices_;
    WindowLayout layout_;
    bool enableRulesQueued_ = false;
    bool closePending_ = false;
    bool acceptDrops_ = false;
    bool resetEnabled_ = false;
    bool initialised_ = false;
};

}  // namespace tessaly
