// The desktop program's start-up and exit, in this order:
//   1. the default log path (the documents folder and "Tessaly-Log.xml");
//   2. the command line: the log switches (-L, -A, -O, -V n, -F path) open the log and write
//      its first records (the machine's inventory and the program's own fingerprint); -ND sets
//      the no-delete flag; plain arguments are files to add to the list;
//   3. one copy per user (SingleInstance): a later copy has the first one raise its window (and
//      add the files), then ends with exit code 0 and no window;
//   4. the settings location (the per-user store, by company and application name);
//   5. the main window, initialised and shown; the components' inventory goes to the log; a
//      settings file that could not be read (kept aside, the defaults in use) is told in a
//      warning box over the window (StoreRecoveryNotice);
//   6. the event loop, until the window closes (which saves the options and the list);
//   7. exit: the log's end, the lock given back, then the exit command (the shutdown after a
//      batch, or an installer), started detached with its argument list.
#pragma once

namespace tessaly {

class MainWindow;
class SingleInstance;

// Runs the program; returns the process's exit code.
int runTessaly(int argc, char** argv);

// Lets `instance` answer later copies: each request restores and raises `window` and adds the
// files it names, as a drop does. False when the socket cannot be made.
bool answerLaterCopies(SingleInstance& instance, MainWindow& window);

}  // namespace tessaly
