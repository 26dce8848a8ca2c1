// EngineFrontEnd: everything the conversion engine asks of the window or program that drives it
// (the main window, or tessaly-cli). The engine runs on the front end's event loop thread and
// calls these there; none of them may call back into the engine synchronously.
#pragma once

#include <string>

#include "filters/FilterControls.h"

namespace tessaly {

enum class Answer { Yes, No, Cancel };

class EngineFrontEnd {
  public:
    virtual ~EngineFrontEnd() = default;

    // A question in a message box with Yes and No (and Cancel when `withCancel`), question icon.
    virtual Answer askQuestion(const std::string& text, bool withCancel) = 0;
    // The row's texts changed (the task list has already announced it; a front end with more
    // columns or a status area may refresh them).
    virtual void refreshRow(int row) = 0;
    // The batch values (overall progress, texts, title) changed.
    virtual void refreshBatchStatus() = 0;
    // Enable or disable the controls for the engine's current state.
    virtual void applyEnableRules() = 0;
    // The Start button: running (stop/pause icon and "Stop Convert") or idle/paused ("Start
    // Convert" icon). `text` changes only when not empty.
    virtual void setStartButton(bool runningIcon, const std::string& text) = 0;
    // The output folder as the user typed it (the folder box); the settings' folder when the
    // front end has no such box.
    virtual std::string outputFolderText() = 0;
    // Whether the window is minimised (no preview then).
    virtual bool isMinimized() = 0;
    // The widget the preview is shown in, or null for none.
    virtual PreviewWindowHandle previewWindow() = 0;
    // The batch asks the front end to close (auto shutdown after the list is done); the front
    // end closes normally, which starts the exit command.
    virtual void requestClose() = 0;
    // The batch has ended (after EndBatch); `userStop` when the user stopped it.
    virtual void batchEnded(bool userStop) = 0;
};

}  // namespace tessaly
