// InstallerScript: the work folder the installers are downloaded into, and the /bin/sh script
// that runs them after the program has closed. Both live in the temporary folder:
//
//   work folder  "%sTSLY%.4X"     the first number 0000 ... FFFF whose folder could be made
//   script       "%sTSLY%.4X.sh"  the first number 0000 ... FFFF free of any file or folder;
//                                 searched on its own, independently of the folder's number
//
// The script, run as "/bin/sh SCRIPT PID", first waits (up to a minute) for process PID, the
// program that wrote it, to have ended, then runs every installer in turn and waits for each,
// deletes them, starts the program again without waiting when asked to, removes the work folder
// and deletes itself. Every path in it is quoted for the shell, so no name can run anything.
//
// Thread safety: free functions without shared state.
#pragma once

#include <string>
#include <vector>

#include "platform/Hresult.h"

namespace tessaly {

inline constexpr unsigned kLastNameNumber = 0xFFFF;

// `text` as one single-quoted shell word: 'it'\''s' for it's.
std::string shellQuote(const std::string& text);

// The script's lines, without line ends, in order: "#!/bin/sh"; the wait for the process named
// by the first argument; one line per installer (its quoted path); one "rm -f" line per
// installer; when `restart`, the program's quoted path followed by " &"; "rmdir" with the work
// folder; "rm -f" with the script itself.
std::vector<std::string> installerScriptLines(const std::vector<std::string>& installers,
                                              bool restart, const std::string& programPath,
                                              const std::string& workFolder,
                                              const std::string& scriptPath);

// "%sTSLY%.4X" and "%sTSLY%.4X.sh" for `number` in `tempFolder` (which ends in "/").
std::string workFolderName(const std::string& tempFolder, unsigned number);
std::string scriptName(const std::string& tempFolder, unsigned number);

struct CreatedWorkFolder {
    HRESULT hr = S_OK;  // failure: the reason for the first name that failed other than by
                        // existing, or HresultFromWin32(183) when every name exists
    std::string path;   // the folder made (owner-only access), when hr succeeded
};
// Makes the work folder: the first name of the search that can be created.
CreatedWorkFolder createWorkFolder(const std::string& tempFolder);

struct CreatedScript {
    HRESULT hr = S_OK;  // failure: the error of the first name that failed other than by
                        // existing, or HresultFromWin32(183) when every name exists
    std::string path;   // the file made, when hr succeeded
    int fd = -1;        // open for writing, when hr succeeded; the caller closes it
};
// Creates the script file, new and empty (never an existing file or a link followed), under the
// first free name of the search.
CreatedScript createScriptFile(const std::string& tempFolder);

// Writes `lines`, each ended by "\n", to `fd` and closes it. False when a write or the close
// failed (the descriptor is closed in any case).
bool writeScript(int fd, const std::vector<std::string>& lines);

}  // namespace tessaly
