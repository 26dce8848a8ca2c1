// StoreRecoveryNotice: the desktop program's word on a settings store that could not be used as it
// was (UserRegistry kept the file aside, or left it alone and saves nothing into it): a warning box
// over the main window for each such store, once the window is on screen, so the user knows why
// the options and the list are back to the defaults and where the old file is.
//
// Thread safety: the store may open on any thread; the boxes are shown on the application's thread.
#pragma once

#include <QStringList>

#include <memory>

class QWidget;

namespace tessaly {

class StoreRecoveryNotice {
  public:
    // Installs the store's recovery handler. Create it after the application object and before
    // the first store opens, so that even the first use of the settings is reported.
    StoreRecoveryNotice();
    // Removes the handler; messages not shown by then are dropped.
    ~StoreRecoveryNotice();
    StoreRecoveryNotice(const StoreRecoveryNotice&) = delete;
    StoreRecoveryNotice& operator=(const StoreRecoveryNotice&) = delete;

    // From now on the messages are shown over `window`: those so far at the next turn of the event
    // loop, later ones as they come.
    void showOver(QWidget* window);
    // The messages not shown yet.
    QStringList pending() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tessaly
