// The avformat module's entry points (PluginLoader.h): registers the file source, the splitters
// and the multiplexers of this module.
#include <string>

#include "avformat/DemuxRegistration.h"
#include "avformat/mux/MuxRegistration.h"
#include "common/LibraryLogRouting.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"

namespace {

void registerComponents(tessaly::FilterRegistry& registry, const std::string& modulePath) {
    tessaly::routeFfmpegLog();  // FFmpeg's own lines go where the front end decides
    tessaly::registerDemuxComponents(registry, modulePath);
    tessaly::registerMultiplexers(registry, modulePath);
}

}  // namespace

TESSALY_PLUGIN_MODULE(registerComponents)
