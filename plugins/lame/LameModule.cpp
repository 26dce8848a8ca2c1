// The lame module: registers the "LAME Audio Encoder" filter (LameEncoder.h). Its version note
// carries the project's version, which is above the minimum the program's component check asks
// of a LAME encoder module.
#include <string>

#include "common/LibraryLogRouting.h"
#include "lame/LameEncoder.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"

namespace {
void registerComponents(tessaly::FilterRegistry& registry, const std::string& modulePath) {
    tessaly::routeFfmpegLog();  // FFmpeg's own lines go where the front end decides
    registry.registerFilter(tessaly::LameEncoder::registryEntry(modulePath));
}
}  // namespace

TESSALY_PLUGIN_MODULE(registerComponents)
