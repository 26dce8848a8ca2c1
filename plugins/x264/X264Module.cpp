// The x264 module: registers the "x264vfw H.264 Codec" video compressor (X264Encoder.h).
#include <string>

#include "common/LibraryLogRouting.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"
#include "x264/X264Encoder.h"

namespace {
void registerComponents(tessaly::FilterRegistry& registry, const std::string& modulePath) {
    tessaly::routeFfmpegLog();  // FFmpeg's own lines go where the front end decides
    registry.registerFilter(tessaly::X264Encoder::registryEntry(modulePath));
}
}  // namespace

TESSALY_PLUGIN_MODULE(registerComponents)
