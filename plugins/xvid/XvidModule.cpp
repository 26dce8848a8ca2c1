// The xvid module: registers the "Xvid MPEG-4 Codec" video compressor (XvidEncoder.h).
#include <string>

#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"
#include "xvid/XvidEncoder.h"

extern "C" __attribute__((visibility("default"))) int tessaly_plugin_abi() {
    return tessaly::kPluginAbi;
}

extern "C" __attribute__((visibility("default"))) int tessaly_plugin_register(
    tessaly::FilterRegistry* registry, const char* modulePath) {
    if (!registry)
        return -1;
    registry->registerFilter(tessaly::XvidEncoder::registryEntry(modulePath ? modulePath : ""));
    return 0;
}
