// The avcodec module: registers the two "ffdshow" decoders (legacy filter category, preferred
// merit, an input pin registered for every format of DecoderFormats.h) and the general-purpose
// compressors of Compressors.h.
#include <string>

#include "avcodec/AudioDecoder.h"
#include "avcodec/Compressors.h"
#include "avcodec/DecoderFormats.h"
#include "avcodec/DecoderSettings.h"
#include "avcodec/VideoDecoder.h"
#include "codeckit/ComponentSupport.h"
#include "common/LibraryLogRouting.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/PluginLoader.h"

namespace tessaly {

namespace {

// Above every decoder of normal merit, so intelligent connection tries these first.
constexpr uint32_t kDecoderMerit = MERIT_PREFERRED + 3;

FilterEntry decoderEntry(DecoderKind kind, const std::string& modulePath) {
    const bool video = kind == DecoderKind::Video;
    const Guid major = video ? MEDIATYPE_Video : MEDIATYPE_Audio;
    RegPin in = registrationPin(false, major, {});
    for (const Guid& sub : decoderInputSubtypes(kind))
        in.types.push_back(RegPinType{major, sub});
    RegPin out = video
                     ? registrationPin(true, major,
                                       {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_YV12})
                     : registrationPin(true, major, {MEDIASUBTYPE_PCM});
    return componentEntry(
        {CLSID_LegacyAmFilterCategory, video ? CLSID_FfdshowVideo : CLSID_FfdshowAudio,
         video ? "ffdshow Video Decoder" : "ffdshow Audio Decoder", "", kDecoderMerit},
        std::move(in), std::move(out), modulePath,
        factoryOf(video ? &VideoDecoder::create : &AudioDecoder::create));
}

void registerComponents(FilterRegistry& registry, const std::string& modulePath) {
    tessaly::routeFfmpegLog();  // FFmpeg's own lines go where the front end decides
    // The decoders' settings keys exist from their installation on, as the program expects to
    // find them when it adjusts the decoders at start-up; empty keys mean every default.
    ensureDecoderSettingsKeys();
    registry.registerFilter(decoderEntry(DecoderKind::Video, modulePath));
    registry.registerFilter(decoderEntry(DecoderKind::Audio, modulePath));
    for (FilterEntry& e : videoCompressorEntries(modulePath))
        registry.registerFilter(std::move(e));
    for (FilterEntry& e : audioCompressorEntries(modulePath))
        registry.registerFilter(std::move(e));
}

}  // namespace

}  // namespace tessaly

TESSALY_PLUGIN_MODULE(tessaly::registerComponents)
