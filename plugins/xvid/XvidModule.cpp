// The xvid module: registers the "Xvid MPEG-4 Codec" video compressor (XvidEncoder.h).
#include "avcodec/ComponentSupport.h"
#include "xvid/XvidEncoder.h"
#include "common/LibraryLogRouting.h"

namespace {
void registerComponents(tessaly::FilterRegistry& registry, const std::string& modulePath) {
    tessaly::routeFfmpegLog();  // FFmpeg's own lines go where the front end decides
    registry.registerFilter(tessaly::XvidEncoder::registryEntry(modulePath));
}
}  // namespace

TESSALY_CODEC_MODULE(registerComponents)
