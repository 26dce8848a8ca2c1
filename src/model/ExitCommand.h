// ExitCommand: the one command the application starts after it has shut down (the system
// shutdown after a batch with "Auto Shutdown", or the installer script that installs downloaded
// components and restarts the program). It is a program and an argument vector, started
// directly, never through a shell, so no text in it is ever interpreted as shell syntax.
//
// The command is process-wide; the last SetExitCommand before exit wins, and nothing clears it
// (once it is set the program is on its way out). Thread safety: may be called from any thread.
#pragma once

#include <string>
#include <vector>

namespace tessaly {

struct ExitCommand {
    std::string program;                 // a path, or a name looked up in PATH
    std::vector<std::string> arguments;  // passed as they are, one argv entry each
    bool empty() const { return program.empty(); }
};

// Stores the command to start at exit, replacing any earlier one.
void SetExitCommand(std::string program, std::vector<std::string> arguments);

// The stored command (empty when none was set).
ExitCommand exitCommand();

// Starts the stored command, when there is one, as a detached process that outlives this one,
// in the current folder, without waiting for it. Returns true when a process was started. Called
// by the front end as the last step of its exit.
bool runExitCommand();

// The auto-shutdown command: "systemctl" with the argument "poweroff".
ExitCommand shutdownCommand();

}  // namespace tessaly
