// ComponentProbes: whether an outside media component is installed in a usable version. Each
// probe answers true or false and keeps no state: it creates and releases what it examines, so
// a component installed since the last check is found at the next one.
//
// On our platform a component is a filter registered by a plugin module (PluginLoader.h). The
// module that registered a class id stands for the module the platform's registry names for
// it, and the module's version note (platform/VersionNote.h) for its version resource: a
// module missing from the plugin folders, a module without a version note and a module whose
// note is older than the minimum all count as missing.
//
// Probes run on the thread that builds graphs (the user-interface thread); they create filters
// through the registry, which is thread-safe.
#pragma once

#include <optional>
#include <string>

#include "components/ComponentTable.h"
#include "platform/Guid.h"

namespace tessaly {

class FilterRegistry;

// The Xvid library the Xvid probe loads: the system's libxvidcore.
inline constexpr char kXvidLibrary[] = "libxvidcore.so.4";

// Where probes look.
struct ProbeEnvironment {
    // The registry filters are created from and modules are found in; null for the process-wide
    // registry.
    FilterRegistry* registry = nullptr;
    // The Xvid library (a name the dynamic loader searches for, or a path).
    std::string xvidLibrary = kXvidLibrary;
};

// Creation probe: the filter named by `displayName` can be created (and is released again).
bool probeCreation(const ProbeEnvironment& env, const char* displayName);

// Filter probe: the filter named by `displayName` can be created, and the module that
// registered class id `versionClsid` has a version note whose file version is at least
// `minimum`.
bool probeFilter(const ProbeEnvironment& env, const char* displayName, const Guid& versionClsid,
                 FileVersion minimum);

// Codec probe: the video compressor named by `displayName` can be created, offers the
// compressor configuration interface, and its configuration state, asked for its size with no
// buffer, is exactly `stateSize` bytes.
bool probeCodec(const ProbeEnvironment& env, const char* displayName, int32_t stateSize);

// The Xvid library check: the library loads, has "xvid_global", and the global information it
// fills in for a caller built for version 1.2.2 reports a version of at least 1.2.2. The library
// is unloaded again.
bool xvidLibraryCheck(const std::string& library);

// The file version of the module that registered `clsid`, or nothing when no entry has that
// class id, the entry names no module, or the module has no (readable) version note.
std::optional<FileVersion> registeredModuleVersion(const ProbeEnvironment& env, const Guid& clsid);

// The probe of one component, as its table row says.
bool probeComponent(Component component, const ProbeEnvironment& env);

}  // namespace tessaly
