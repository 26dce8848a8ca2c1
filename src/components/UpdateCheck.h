// UpdateCheck: once per run, after the main window has come up, fetch the version file from the
// maker's server ("/Tessaly/Tessaly_VI1.txt"), compare the version it announces with the running
// program's version note, and offer a newer version through InstallComponents (prompt 1127,
// restart off, no notice). Silent on every failure: no network, an error answer, a server that
// stops answering (no data for the stall time), a file that is not a version file, a program
// without a version note.
//
// The version file is an initialisation file with one section:
//
//   [Tessaly_VI1]
//   FileVersionMS=0x00020005
//   FileVersionLS=0x00010000
//   Path=https://updates.quillmar.example/Tessaly/tessaly-2.5.1-installer.sh
//
// FileVersionMS is major * 65536 + minor and FileVersionLS build * 65536 + revision, each
// decimal, "0x" hexadecimal or leading-"0" octal; Path is the installer's full address (signed
// like every installer, InstallerSignature.h).
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tessaly {

struct ComponentsContext;

inline constexpr char kVersionFilePath[] = "/Tessaly/Tessaly_VI1.txt";
inline constexpr char kVersionFileSection[] = "Tessaly_VI1";

struct AnnouncedVersion {
    uint32_t ms = 0;   // FileVersionMS, 0 when absent or no number
    uint32_t ls = 0;   // FileVersionLS, likewise
    std::string path;  // Path, "" when absent
};

// Reads the version file's keys the way an initialisation-file reader does: section and key
// names compared without regard to case, the first occurrence wins, blanks around names and
// values and one pair of enclosing quotes dropped, values cut at 1024 characters, lines ending
// LF or CR LF. Numbers are read as unsigned numbers in C notation; text that is no number gives 0,
// and a number beyond 32 bits gives 0xFFFFFFFF.
AnnouncedVersion parseVersionFile(const std::string& text);

// One key of one section of an initialisation file's text, or nothing.
std::optional<std::string> iniValue(const std::string& text, const std::string& section,
                                    const std::string& key);

// C-notation unsigned number as above.
uint32_t unsignedFromText(const std::string& text);

// Starts the check and returns at once. `finished` runs on this thread when the check has ended
// (silently, after a declined offer, or after InstallComponents returned); the caller's
// deferred start-up work (the component check, unless a close is pending) belongs there.
// `context` is copied; its front end must stay alive until `finished` has run.
void CheckForUpdate(const ComponentsContext& context, std::function<void()> finished);

}  // namespace tessaly
