// ComponentsContext: everything the component check, the installer runner and the update check
// take from their surroundings, gathered so that the program passes its defaults and tests
// pass a loopback server, scratch folders, a key of their own and short time limits.
#pragma once

#include <chrono>
#include <string>

#include "components/ComponentProbes.h"
#include "components/InstallerSignature.h"

class QNetworkAccessManager;

namespace tessaly {

class ComponentsFrontEnd;

// The maker's server when the setting below is absent.
inline constexpr char kDefaultComponentServer[] = "https://updates.quillmar.example";
// The setting: string value "Server" of this key in the per-user store (UserRegistry).
inline constexpr char kComponentSettingsKey[] = "Software\\Quillmar Systems\\Tessaly\\Components";
inline constexpr char kComponentServerValue[] = "Server";

// A download that receives nothing for this long fails.
inline constexpr std::chrono::milliseconds kDefaultStallTimeout{30000};

struct ComponentsContext {
    // Message boxes, the dialogs' parent and the close request; required.
    ComponentsFrontEnd* frontEnd = nullptr;
    // The maker's server: scheme, host and optional port ("https://updates.quillmar.example");
    // installer and version file paths are appended to it.
    std::string serverAddress;
    // The folder the work folder and the script are made in, with a trailing "/".
    std::string tempFolder;
    // The running program's file: its version note is the running version, and the script
    // starts it again when asked to.
    std::string programPath;
    // The key installers must be signed with.
    InstallerPublicKey publicKey{};
    // No progress for this long fails a download.
    std::chrono::milliseconds stallTimeout = kDefaultStallTimeout;
    // Where the probes look; a null registry means the process-wide one, which is first brought
    // up to date with modules added to the plugin folders since it was loaded.
    ProbeEnvironment probes;
    // The network access used for downloads; null: each download makes its own.
    QNetworkAccessManager* network = nullptr;
};

// The program's context: the server from the setting (or the default), the system's temporary
// folder, the running program's own file, the maker's public key and the process-wide registry.
ComponentsContext programComponentsContext(ComponentsFrontEnd& frontEnd);

// The server setting, or kDefaultComponentServer when it is absent or empty.
std::string componentServerAddress();

// `server` followed by `path`, with one "/" between them whatever `server` ends with.
std::string componentUrl(const std::string& server, const std::string& path);

}  // namespace tessaly
