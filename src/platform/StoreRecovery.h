// StoreRecovery: what opening the settings store did about a file it could not use as it was
// (UserRegistry.h), the text a front end shows for it, and the file operations that keep such a
// file: moved or copied aside under a name that says so, never over another file.
//
// Thread safety: plain values and functions of the file system, safe on any thread.
#pragma once

#include <string>

#include <QByteArray>

namespace tessaly {

// What opening a store found wrong with its file, and what was done about it.
struct StoreRecovery {
    enum class Action {
        MovedAside,   // unreadable; moved to keptAs, the store starts empty
        CopiedAside,  // partly readable; the readable values are used, the original copied to
                      // keptAs
        LeftAlone,    // unreadable and could not be moved: nothing is written to the file
    };
    Action action = Action::MovedAside;
    std::string storePath;  // the store's file
    std::string keptAs;     // where the original now is (empty for LeftAlone)
    std::string reason;     // what is wrong: "not valid JSON: unterminated object at byte 120"
};

// The text a front end shows for a recovery (stderr for tessaly-cli, a message box in the
// desktop program): what was wrong, where the old file is, and that the defaults are in use.
std::string storeRecoveryMessage(const StoreRecovery& recovery);

// Moves the file (or folder) at `path` to "<path>.<what>-<YYYYMMDD-HHMMSS>" (numbered "-1",
// "-2" ... when taken; an existing name is never replaced). Returns the new name, or "" when
// the move failed.
std::string moveAside(const std::string& path, const char* what);
// Writes `bytes` to a fresh "<path>.<what>-<YYYYMMDD-HHMMSS>" (numbered likewise) and syncs it.
// Returns its name, or "" when it could not be written (nothing is left behind then).
std::string copyAside(const std::string& path, const QByteArray& bytes, const char* what);

}  // namespace tessaly
