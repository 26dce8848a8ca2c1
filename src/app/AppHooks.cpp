#include "app/AppHooks.h"

#include "app/AboutDialog.h"

namespace tessaly {

WindowHooks MakeWindowHooks() {
    WindowHooks hooks;
    hooks.showAbout = [](QWidget* parent) {
        AboutDialog about(parent);
        about.exec();
    };
    // The internal player (playFile), the component check (checkFormatComponents), the update
    // check (checkForUpdate), Preferences, File Options and the folder browser are set here by
    // the subsystems that provide them.
    return hooks;
}

}  // namespace tessaly
