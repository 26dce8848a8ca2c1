// The avformat module's entry points (PluginLoader.h): registers the file
// source, the splitters and the multiplexers of this module.
#include "avformat/DemuxRegistration.h"
#include "avformat/mux/MuxRegistration.h"
#include "common/LibraryLogRouting.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"

extern "C" __attribute__((visibility("default"))) int tessaly_plugin_abi() {
    return tessaly::kPluginAbi;
}

extern "C" __attribute__((visibility("default"))) int tessaly_plugin_register(
    tessaly::FilterRegistry* registry, const char* modulePath) {
    if (!registry)
        return -1;
    std::string path = modulePath ? modulePath : "";
    tessaly::routeFfmpegLog();
    tessaly::registerDemuxComponents(*registry, path);
    tessaly::registerMultiplexers(*registry, path);
    return 0;
}
