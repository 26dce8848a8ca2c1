// Loading the media component modules. Every module in the plugin folder is opened and its
// registration entry point is called with the registry:
//
//   extern "C" int tessaly_plugin_abi();                       // returns kPluginAbi
//   extern "C" int tessaly_plugin_register(tessaly::FilterRegistry* registry,
//                                          const char* modulePath);  // 0 on success
//
// The plugin folder is TESSALY_PLUGIN_PATH when set (several folders separated by ':'), else
// "../lib/tessaly/plugins" relative to the running executable's folder.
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

// The folders searched, in order.
std::vector<std::string> pluginFolders();

// Loads every "*.so" of the folders into `registry`. A module that fails to open, lacks the
// entry points, has another ABI or reports failure is skipped and listed in the report.
PluginLoadReport loadPlugins(FilterRegistry& registry, const std::vector<std::string>& folders);

}  // namespace tessaly

// The declarations a plugin module defines (with C linkage and default visibility).
extern "C" {
int tessaly_plugin_abi();
int tessaly_plugin_register(tessaly::FilterRegistry* registry, const char* modulePath);
}
