// The x264 module: registers the "x264vfw H.264 Codec" video compressor (X264Encoder.h).
#include <string>

#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"
#include "x264/X264Encoder.h"

extern "C" __attribute__((visibility("default"))) int tessaly_plugin_abi() {
    return tessaly::kPluginAbi;
}

extern "C" __attribute__((visibility("default"))) int tessaly_plugin_register(
    tessaly::FilterRegistry* registry, const char* modulePath) {
    if (!registry)
        return -1;
    registry->registerFilter(tessaly::X264Encoder::registryEntry(modulePath ? modulePath : ""));
    return 0;
}
