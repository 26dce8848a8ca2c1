// The xvid module: registers the "Xvid MPEG-4 Codec" video compressor (XvidEncoder.h).
#include "avcodec/ComponentSupport.h"
#include "xvid/XvidEncoder.h"

namespace {
void registerComponents(tessaly::FilterRegistry& registry, const std::string& modulePath) {
    registry.registerFilter(tessaly::XvidEncoder::registryEntry(modulePath));
}
}  // namespace

TESSALY_CODEC_MODULE(registerComponents)
