/*
 * Turns an audio media type into a frame layout, or into nothing as soon as one check fails. The
 * type's own GUIDs are tested first; then the wave format is parsed, and the sub-format it implies
 * must match the subtype before sample size, channels, rate and block alignment are judged.
 */
#include "render/PcmLayout.h"

#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

// WAVEFORMATEXTENSIBLE after the 18 bytes: valid bits 0, channel mask 2, sub-format GUID 6.
constexpr size_t kExtensibleExtra = 22;
constexpr size_t kSubFormatOffset = 6;

}  // namespace

std::optional<PcmLayout> readPcmLayout(const MediaType& type) {
    if (type.majorType != MEDIATYPE_Audio || type.formatType != FORMAT_WaveFormatEx)
        return std::nullopt;
    bool isFloat = type.subType == MEDIASUBTYPE_IEEE_FLOAT;
    if (!isFloat && type.subType != MEDIASUBTYPE_PCM)
        return std::nullopt;
    std::optional<WaveFormatEx> wfx = WaveFormatEx::read(type.formatBytes());
    if (!wfx)
        return std::nullopt;

    // A format tag other than the three below leaves this unset, and the comparison after them
    // then rejects the type.
    Guid subFormat;
    if (wfx->formatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (wfx->extra.size() < kExtensibleExtra)
            return std::nullopt;
        subFormat = Guid::fromBytes(wfx->extra.data() + kSubFormatOffset);
    } else if (wfx->formatTag == WAVE_FORMAT_PCM) {
        subFormat = MEDIASUBTYPE_PCM;
    } else if (wfx->formatTag == WAVE_FORMAT_IEEE_FLOAT) {
        subFormat = MEDIASUBTYPE_IEEE_FLOAT;
    }
    if (subFormat != type.subType)
        return std::nullopt;

    PcmLayout layout;
    switch (wfx->bitsPerSample) {
        case 8:
            layout.sample = PcmSample::UInt8;
            break;
        case 16:
            layout.sample = PcmSample::Int16;
            break;
        case 32:
            // 32 bits is the one size both subtypes may have, so the subtype decides.
            layout.sample = isFloat ? PcmSample::Float32 : PcmSample::Int32;
            break;
        default:
            return std::nullopt;
    }
    if (isFloat && layout.sample != PcmSample::Float32)
        return std::nullopt;
    if (wfx->channels < 1 || wfx->channels > 8 || wfx->samplesPerSec < 1000 ||
        wfx->samplesPerSec > 384000 || wfx->blockAlign != wfx->channels * wfx->bitsPerSample / 8)
        return std::nullopt;
    layout.sampleRate = wfx->samplesPerSec;
    layout.channels = wfx->channels;
    layout.blockAlign = wfx->blockAlign;
    // The limits above cap this at 384000 * 32 = 12288000, well inside 32 bits.
    layout.bytesPerSecond = wfx->samplesPerSec * wfx->blockAlign;
    return layout;
}

}  // namespace tessaly
