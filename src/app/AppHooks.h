// The services of other subsystems that the main window calls, as this build provides them.
#pragma once

#include "mainwindow/WindowHooks.h"

namespace tessaly {

WindowHooks makeWindowHooks();

}  // namespace tessaly
