// The lame module: registers the "LAME Audio Encoder" filter (LameEncoder.h). Its version note
// carries the project's version, which is above the minimum the program's component check asks
// of a LAME encoder module.
#include <string>

#include "lame/LameEncoder.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"

extern "C" __attribute__((visibility("default"))) int tessaly_plugin_abi() {
    return tessaly::kPluginAbi;
}

extern "C" __attribute__((visibility("default"))) int tessaly_plugin_register(
    tessaly::FilterRegistry* registry, const char* modulePath) {
    if (!registry)
        return -1;
    registry->registerFilter(tessaly::LameEncoder::registryEntry(modulePath ? modulePath : ""));
    return 0;
}
