/*
 * Gives encoder filters their settings and target bitrate through the interfaces they expose. The
 * video functions differ only in preset and transport: the shared routine patches the bitrate into
 * a copy of the preset state, hands it over, then stamps the output type. The LAME function sets
 * properties one at a time and applies them at the end. A failed call in either sequence ends it
 * and its code is returned.
 */
#include "engine/EncoderConfig.h"

#include <vector>

#include "engine/AudioRules.h"
#include "engine/EncoderPresets.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "platform/ByteOrder.h"

namespace tessaly {

namespace {

// The header's bitrate and the bitmap header of the two video-info layouts.
constexpr size_t kHeaderBitrateOffset = 32;
// Size, width and height take 4 bytes each, planes and bit count 2 each, so the compression code
// starts at 16.
constexpr size_t kCompressionInBitmap = 16;

// Stamps the four-character code and the bitrate into the output type of the first pin that
// answers IAMStreamConfig.
void stampOutputType(IBaseFilter* encoder, uint32_t fourCc, uint32_t kbps) {
    for (const RefPtr<IPin>& pin : encoder->EnumPins()) {
        RefPtr<IAMStreamConfig> config = query<IAMStreamConfig>(pin);
        if (!config)
            continue;
        MediaType type;
        if (failed(config->GetFormat(&type)))
            return;
        // Stays 0 for any other format type; the block is then left as it is and just the subtype
        // changes.
        size_t bitmap = 0;
        if (type.formatType == FORMAT_VideoInfo)
            bitmap = VideoInfoHeader::kBitmapOffset;
        else if (type.formatType == FORMAT_VideoInfo2)
            bitmap = VideoInfoHeader2::kBitmapOffset;
        // The bitrate field lies before the bitmap header in both layouts, so this one length
        // check covers both stores.
        if (bitmap != 0 && type.format.size() >= bitmap + BitmapInfoHeader::kSize) {
            storeLe32(type.format.data() + kHeaderBitrateOffset, kbps * 1000u);
            storeLe32(type.format.data() + bitmap + kCompressionInBitmap, fourCc);
        }
        // The code names the subtype: {code-0000-0010-8000-00AA00389B71}.
        type.subType = Guid::fromFourCc(fourCc);
        config->SetFormat(type);
        return;
    }
}

enum class StateTransport { SetState, DriverMessage };

HRESULT configureVideoEncoder(IBaseFilter* encoder, uint32_t bitrateBps,
                              const EncoderPreset& preset, StateTransport transport) {
    if (!encoder)
        return E_POINTER;
    uint32_t kbps = bitrateKbpsRoundedUp(bitrateBps);
    {
        // The inner block releases this interface before the output type is touched.
        RefPtr<IAMVfwCompressDialogs> dialogs = query<IAMVfwCompressDialogs>(encoder);
        if (!dialogs)
            return E_NOINTERFACE;
        int32_t size = 0;
        // A null buffer asks for the size of the state without copying it.
        HRESULT hr = dialogs->GetState(nullptr, &size);
        if (failed(hr))
            return hr;
        // The bitrate is patched at a fixed offset, so a codec whose state has another length is
        // refused before anything is sent. The sign is tested first because a negative size would
        // become huge in the cast.
        if (size < 0 || size_t(size) != preset.bytes.size())
            return E_FAIL;
        std::vector<uint8_t> state = preset.bytes;
        storeLe32(state.data() + preset.bitrateOffset, kbps);
        if (transport == StateTransport::SetState)
            hr = dialogs->SetState(state.data(), size);
        else
            hr = dialogs->SendDriverMessage(ICM_SETSTATE, reinterpret_cast<intptr_t>(state.data()),
                                            intptr_t(size));
        if (failed(hr))
            return hr;
    }
    // Stamping yields no result, so S_OK speaks for the state transfer alone.
    stampOutputType(encoder, preset.fourCc, kbps);
    return S_OK;
}

}  // namespace

uint32_t bitrateKbpsRoundedUp(uint32_t bitsPerSecond) {
    // Widened to 64 bits so that adding 999 cannot wrap. 1000 gives 1, 1001 gives 2 and 0 stays 0.
    return uint32_t((uint64_t(bitsPerSecond) + 999u) / 1000u);
}

HRESULT ConfigureXvidEncoder(IBaseFilter* encoder, uint32_t videoBitrateBps) {
    return configureVideoEncoder(encoder, videoBitrateBps, xvidPreset(), StateTransport::SetState);
}

HRESULT ConfigureDivxEncoder(IBaseFilter* encoder, uint32_t videoBitrateBps) {
    return configureVideoEncoder(encoder, videoBitrateBps, divxPreset(), StateTransport::SetState);
}

HRESULT ConfigureX264Encoder(IBaseFilter* encoder, uint32_t videoBitrateBps) {
    return configureVideoEncoder(encoder, videoBitrateBps, x264Preset(),
                                 StateTransport::DriverMessage);
}

HRESULT ConfigureLameEncoder(IBaseFilter* encoder, uint32_t audioBitrateBps) {
    if (!encoder)
        return E_POINTER;
    RefPtr<IAudioEncoderProperties> lame = query<IAudioEncoderProperties>(encoder);
    if (!lame)
        return E_NOINTERFACE;
    // Must come before the setters, or the defaults would replace their values.
    HRESULT hr = lame->DefaultAudioEncoderProperties();
    if (failed(hr))
        return hr;
    uint32_t sampleRate = 0;
    hr = lame->get_SampleRate(&sampleRate);
    if (failed(hr))
        return hr;
    hr = lame->set_SampleOverlap(0);
    if (failed(hr))
        return hr;
    // The chosen rate is in bits per second and the property takes kilobits: 128000 becomes 128.
    hr = lame->set_Bitrate(ChooseLameBitrate(sampleRate, audioBitrateBps) / 1000u);
    if (failed(hr))
        return hr;
    hr = lame->ApplyChanges();
    // Other success codes are folded into S_OK.
    return failed(hr) ? hr : S_OK;
}

}  // namespace tessaly
