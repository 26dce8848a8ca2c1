#include "app/AppHooks.h"

namespace tessaly {

WindowHooks MakeWindowHooks() {
    WindowHooks hooks;
    // The internal player (playFile), the component check (checkFormatComponents) and the update
    // check (checkForUpdate) are set here by the subsystems that provide them.
    return hooks;
}

}  // namespace tessaly
