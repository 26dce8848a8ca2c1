// Paths: the folders the program's platform services name (the user's documents folder, the
// temporary folder, the per-user configuration and data folders) and the running program's own
// file.
//
// Thread safety: every function may be called from any thread. None of them creates a folder.
#pragma once

#include <string>

namespace tessaly {

// The user's documents folder (the XDG "DOCUMENTS" directory) when it exists, else the home
// folder; without a trailing "/".
std::string documentsFolder();

// The temporary folder with a trailing "/" ("/tmp/"), as the program's path formats expect.
std::string tempFolder();

// Tessaly's per-user configuration folder: $XDG_CONFIG_HOME/tessaly, else ~/.config/tessaly,
// without a trailing "/".
std::string configFolder();

// Tessaly's per-user data folder: $XDG_DATA_HOME/tessaly, else ~/.local/share/tessaly, without a
// trailing "/".
std::string userDataFolder();

// The per-user plugin folder, userDataFolder() + "/plugins": where components fetched later are
// installed, so that installing one never needs administrator rights.
std::string userPluginFolder();

// Full path of the running program's file (/proc/self/exe), or "" when it cannot be read.
std::string executablePath();

}  // namespace tessaly
