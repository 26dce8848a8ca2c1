// StatusDisplay: the status area of the main window (status text, file and overall progress
// bars with their texts, elapsed and remaining times) and the window title, refreshed from the
// converting row's task and the engine's batch values.
//
//   refresh(row): with a row while a batch runs, the status text ("Paused" while paused), the
//   file progress and the file texts come from that row; otherwise the status text is the
//   engine's batch text (the summary after a batch) and the file values are cleared. The overall
//   values always come from the engine. Then the title.
//
//   Title: "Tessaly", except while the window is minimised: "Tessaly: Paused" when a batch is
//   paused, else "Tessaly: " and the overall progress text when there is one. It is set only when
//   it differs from the current title.
//
// Thread: the GUI thread.
#pragma once

#include <QString>

class QWidget;

namespace tessaly {

class ConversionEngine;
class TaskList;
struct MainWindowControls;

class StatusDisplay {
  public:
    StatusDisplay(QWidget* window, const MainWindowControls& controls, TaskList& tasks);
    void setEngine(const ConversionEngine* engine) { engine_ = engine; }

    void refresh(int row);
    void refreshTitle();

    // The title the rules give for the current state.
    QString titleText() const;

  private:
    QWidget* window_;
    const MainWindowControls& c_;
    TaskList& tasks_;
    const ConversionEngine* engine_ = nullptr;
};

}  // namespace tessaly
