// Loading the media component modules. Every module in the plugin folder is opened and its
// registration entry point is called with the registry:
//
//   extern "C" int tessaly_plugin_abi();                       // returns kPluginAbi
//   extern "C" int tessaly_plugin_register(tessaly::FilterRegistry* registry,
//                                          const char* modulePath);  // 0 on success
//
// The program's plugin folder is TESSALY_PLUGIN_PATH when set (several folders separated by ':'),
// else "../lib/tessaly/plugins" relative to the running executable's folder. The per-user plugin
// folder ($XDG_DATA_HOME/tessaly/plugins), where components fetched later are installed, comes
// last, so that a component installed there replaces the program's own of the same name.
#pragma once

#include <string>
#include <vector>

namespace tessaly {

class FilterRegistry;

inline constexpr int kPluginAbi = 1;

struct PluginLoadReport {
    std::vector<std::string> loaded;    // module paths
    std::vector<std::string> failures;  // "path: reason"
};

// The folders searched, in order: the program's, then the per-user folder.
std::vector<std::string> pluginFolders();

// Loads every "*.so" of the folders into `registry`. A module that fails to open, lacks the
// entry points, has another ABI or reports failure is skipped and listed in the report.
PluginLoadReport loadPlugins(FilterRegistry& registry, const std::vector<std::string>& folders);

// Loads the modules of the folders that the process has not loaded yet (a component installed
// while the program runs) into `registry`, the registry that loaded the others; modules already
// loaded are left as they are, so an entry that a later folder's module replaced stays replaced.
// The report lists only what this call tried.
PluginLoadReport loadNewPlugins(FilterRegistry& registry, const std::vector<std::string>& folders);

}  // namespace tessaly

// The declarations a plugin module defines (with C linkage and default visibility).
extern "C" {
int tessaly_plugin_abi();
int tessaly_plugin_register(tessaly::FilterRegistry* registry, const char* modulePath);
}

// Defines a module's two entry points above, exported from a module built with hidden symbols.
// `registerComponents` is called as registerComponents(tessaly::FilterRegistry&, const
// std::string& modulePath) on the loading thread; a null registry answers -1 without calling it.
// Every plugin module ends with exactly one use of it.
#define TESSALY_PLUGIN_MODULE(registerComponents)                                  \
    extern "C" __attribute__((visibility("default"))) int tessaly_plugin_abi() {   \
        return tessaly::kPluginAbi;                                                \
    }                                                                              \
    extern "C" __attribute__((visibility("default"))) int tessaly_plugin_register( \
        tessaly::FilterRegistry* registry, const char* modulePath) {               \
        if (!registry)                                                             \
            return -1;                                                             \
        registerComponents(*registry, std::string(modulePath ? modulePath : ""));  \
        return 0;                                                                  \
    }
