/*
 * Reads the decoders' and mixer's per-user settings afresh on each call, with an absent value
 * meaning the default.
 */
#include "avcodec/DecoderSettings.h"

#include "platform/UserRegistry.h"

namespace tessaly {

bool decoderFormatEnabled(DecoderKind kind, const char* valueName) {
    if (!valueName)
        return false;
    const char* key = kind == DecoderKind::Video ? kVideoDecoderKey : kAudioDecoderKey;
    std::optional<uint32_t> code = UserRegistry::instance().readDword(key, valueName);
    // A format is enabled unless its value exists and is 0.
    return !code || *code != 0;
}

void ensureDecoderSettingsKeys() {
    UserRegistry& store = UserRegistry::instance();
    // Existing keys are left untouched, so stored choices survive registration.
    for (const char* key : {kVideoDecoderKey, kAudioDecoderKey, kAudioMixerKey})
        if (!store.keyExists(key))
            store.createKey(key);
}

MixerOutput audioMixerOutput() {
    std::optional<uint32_t> v = UserRegistry::instance().readDword(kAudioMixerKey, kMixerOutValue);
    if (!v)
        return MixerOutput::KeepLayout;
    if (*v == 0)
        return MixerOutput::Mono;
    if (*v == 1)
        return MixerOutput::Stereo;
    // Numbers above 1 count like a missing value.
    return MixerOutput::KeepLayout;
}

}  // namespace tessaly
