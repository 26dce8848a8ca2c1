// The xvid module: registers the "Xvid MPEG-4 Codec" video compressor (XvidEncoder.h).
#include <string>

#include "common/LibraryLogRouting.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"
#include "xvid/XvidEncoder.h"

namespace {
void registerComponents(tessaly::FilterRegistry& registry, const std::string& modulePath) {
    tessaly::routeFfmpegLog();  // FFmpeg's own lines go where the front end decides
    registry.registerFilter(tessaly::XvidEncoder::registryEntry(modulePath));
}
}  // namespace

TESSALY_PLUGIN_MODULE(registerComponents)
