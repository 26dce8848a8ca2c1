/*
 * Finds plugin modules in a list of folders, opens them with the dynamic linker and lets them add
 * their components to a FilterRegistry. loadPlugins() and loadNewPlugins() share loadModules() and
 * differ only in whether modules already in the process are passed over. Folders are taken in the
 * order given and modules by sorted path within each, so a later module registers after an earlier
 * one. A module that cannot be used adds a line to the report and the loop goes on.
 */
#include "mediakit/PluginLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "mediakit/FilterRegistry.h"
#include "platform/Paths.h"

namespace tessaly {

namespace {

namespace fs = std::filesystem;

using AbiFunction = int (*)();
using RegisterFunction = int (*)(FilterRegistry*, const char*);

std::string executableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path().string();
}

// The "*.so" files of a folder, sorted so that the load order does not depend on the file system.
std::vector<fs::path> modulesIn(const std::string& folder) {
    std::vector<fs::path> modules;
    std::error_code ec;
    // A missing or unreadable folder sets ec and gives an empty result; if stepping fails midway,
    // the modules found so far are kept.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code typeError;
        if (path.extension() == ".so" && it->is_regular_file(typeError))
            modules.push_back(path);
    }
    std::sort(modules.begin(), modules.end());
    return modules;
}

std::string dlReason() {
    // dlerror() clears the stored message as it returns it, so it is called once and the result
    // kept.
    const char* text = dlerror();
    return text ? text : "unknown error";
}

void loadModule(FilterRegistry& registry, const std::string& path, PluginLoadReport& report) {
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported. RTLD_LOCAL keeps
    // the entry points, which have the same names in each module, out of the global scope.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        report.failures.push_back(path + ": " + dlReason());
        return;
    }
    auto abi = reinterpret_cast<AbiFunction>(dlsym(handle, "tessaly_plugin_abi"));
    auto registerModule =
        reinterpret_cast<RegisterFunction>(dlsym(handle, "tessaly_plugin_register"));
    if (!abi || !registerModule) {
        report.failures.push_back(path + ": no registration entry point");
        dlclose(handle);
        return;
    }
    int version = abi();
    // Checked before the registry is handed over, as a module built for another interface could
    // misread that C++ object. Nothing has been registered yet, so the module can be closed.
    if (version != kPluginAbi) {
        report.failures.push_back(path + ": plugin interface version " + std::to_string(version) +
                                  ", expected " + std::to_string(kPluginAbi));
        dlclose(handle);
        return;
    }
    // The module stays loaded from here on, even when it reports failure: it may have
    // registered factories that point into it before failing.
    int result = registerModule(&registry, path.c_str());
    if (result != 0) {
        report.failures.push_back(path + ": registration failed with code " +
                                  std::to_string(result));
        return;
    }
    report.loaded.push_back(path);
}

std::string canonicalPath(const fs::path& module) {
    std::error_code ec;
    // Resolves symbolic links, so one file reached through two folders gives one string for the
    // duplicate check.
    fs::path canonical = fs::weakly_canonical(module, ec);
    return ec ? module.string() : canonical.string();
}

// Whether the process has already loaded the module (by this path).
bool alreadyLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);  // drops the reference RTLD_NOLOAD added
    return true;
}

enum class Modules { All, NotYetLoaded };

PluginLoadReport loadModules(FilterRegistry& registry, const std::vector<std::string>& folders,
                             Modules which) {
    PluginLoadReport report;
    std::set<std::string> seen;
    for (const std::string& folder : folders) {
        for (const fs::path& module : modulesIn(folder)) {
            std::string path = canonicalPath(module);
            // Whole paths are compared: modules of the same name in two folders both load, the
            // later folder's last.
            if (!seen.insert(path).second)
                continue;
            if (which == Modules::NotYetLoaded && alreadyLoaded(path))
                continue;
            loadModule(registry, path, report);
        }
    }
    return report;
}

// The program's own folders: TESSALY_PLUGIN_PATH, or the folder beside the executable.
std::vector<std::string> programPluginFolders() {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("TESSALY_PLUGIN_PATH"); path && *path) {
        std::string list(path);
        size_t begin = 0;
        // Empty parts are skipped: in "/a::/b" (size 6) the parts end at 2, 3 and 6, begin moves
        // to 3, 4 and 7, and the result is "/a" and "/b".
        while (begin <= list.size()) {
            size_t end = list.find(':', begin);
            if (end == std::string::npos)
                end = list.size();
            if (end > begin)
                folders.push_back(list.substr(begin, end - begin));
            begin = end + 1;
        }
        return folders;
    }
    std::string exe = executableFolder();
    if (!exe.empty())
        folders.push_back((fs::path(exe) / ".." / "lib" / "tessaly" / "plugins").string());
    return folders;
}

}  // namespace

std::vector<std::string> pluginFolders() {
    std::vector<std::string> folders = programPluginFolders();
    std::string user = userPluginFolder();
    // A user folder already named in TESSALY_PLUGIN_PATH keeps its place there instead of moving
    // to the end.
    if (std::find(folders.begin(), folders.end(), user) == folders.end())
        folders.push_back(user);
    return folders;
}

PluginLoadReport loadPlugins(FilterRegistry& registry, const std::vector<std::string>& folders) {
    return loadModules(registry, folders, Modules::All);
}

// A module whose registration failed stays loaded, so it is passed over here and not tried again.
PluginLoadReport loadNewPlugins(FilterRegistry& registry, const std::vector<std::string>& folders) {
    return loadModules(registry, folders, Modules::NotYetLoaded);
}

}  // namespace tessaly
