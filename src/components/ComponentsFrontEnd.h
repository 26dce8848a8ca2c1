// ComponentsFrontEnd: what the component check, the installer runner, the download dialog and
// the update check ask of the window that drives them: message boxes, the parent of the
// download dialog, and the close request that ends the program once an installation is
// arranged. The main window implements it (or uses QtComponentsFrontEnd); tests answer the
// boxes themselves. Every call comes on the user-interface thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Hresult.h"
#include "tracelog/LogSession.h"  // errorBoxText, the text of the error box

class QWidget;

namespace tessaly {

class ComponentsFrontEnd {
  public:
    virtual ~ComponentsFrontEnd() = default;

    // A question box with Yes and No buttons; true only for Yes.
    virtual bool askYesNo(const std::string& text) = 0;
    // A message box with an OK button; returns once it was closed.
    virtual void showNotice(const std::string& text) = 0;
    // The error box: errorBoxText(hr, text) with the error icon and an OK button; returns once
    // it was closed.
    virtual void showErrorBox(HRESULT hr, const std::optional<std::string>& text) = 0;
    // Asks the main window to close along its normal closing path, after the current call has
    // returned (a posted request, not a close from inside this call). The application then
    // starts the exit command.
    virtual void requestClose() = 0;
    // The window dialogs are centred on and modal to; may be null.
    virtual QWidget* dialogParent() = 0;
};

}  // namespace tessaly
