#include "app/AppHooks.h"


namespace tessaly {

WindowHooks MakeWindowHooks() {
    WindowHooks hooks;
    // The internal player (playFile), the component check (checkFormatComponents), the update
    // check (checkForUpdate), Preferences, File Options, the folder browser and the About box are
    // set here by the subsystems that provide them.
    return hooks;
}

}  // namespace tessaly
