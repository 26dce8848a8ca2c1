/*
 * Sets up libavcodec's MP3 encoder for the base filter and keeps its settings in two copies under
 * one mutex. The property setters check a value and write it to the pending copy, which the
 * getters answer from. ApplyChanges copies pending to active while the filter is not active and
 * then renegotiates a connected output. The base class hooks outputRate and configure read only
 * the active copy, so a change made during streaming cannot reach the running encoder.
 */
#include "lame/LameEncoder.h"

#include <algorithm>

#include "codeckit/ComponentSupport.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

// Bitrates must match one of these exactly; 100, for example, is refused, not rounded.
constexpr uint32_t kBitrates[] = {8,  16,  24,  32,  40,  48,  56,  64,  80,
                                  96, 112, 128, 144, 160, 192, 224, 256, 320};

// The rate list of libavcodec ends with a 0. Without an encoder or a list no rate is accepted.
bool isLameRate(const AVCodec* codec, uint32_t hz) {
    if (!codec || !codec->supported_samplerates)
        return false;
    for (const int* r = codec->supported_samplerates; *r; ++r)
        if (uint32_t(*r) == hz)
            return true;
    return false;
}

}  // namespace

LameEncoder::LameEncoder() : AudioEncoderFilter(CLSID_LameEncoder, WAVE_FORMAT_MPEGLAYER3) {}

RefPtr<IBaseFilter> LameEncoder::create() {
    return RefPtr<IBaseFilter>::adopt(new LameEncoder());
}

// Null when libavcodec was built without libmp3lame.
const AVCodec* LameEncoder::codec() const {
    return avcodec_find_encoder_by_name("libmp3lame");
}

int LameEncoder::outputRate(int inputRate) const {
    uint32_t chosen;
    {
        // The lock covers only the copy and is released before the base class is called.
        std::lock_guard lock(settingsMutex_);
        chosen = active_.sampleRate;
    }
    return chosen ? int(chosen) : AudioEncoderFilter::outputRate(inputRate);
}

HRESULT LameEncoder::configure(AVCodecContext* c, AVDictionary**) {
    Settings s;
    {
        std::lock_guard lock(settingsMutex_);
        s = active_;
    }
    // Kilobits to bits: 128 becomes 128000. It is set for variable bitrate too.
    c->bit_rate = int64_t(s.bitrateKbps) * 1000;
    if (s.variable) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // global_quality is in lambda units, hence the factor: the encoder divides it out again
        // and gets quality 4.
        c->global_quality = FF_QP2LAMBDA * 4;
    }
    return S_OK;
}

HRESULT LameEncoder::getPending(uint32_t Settings::*field, uint32_t* value) const {
    if (!value)
        return E_POINTER;
    std::lock_guard lock(settingsMutex_);
    *value = pending_.*field;
    return S_OK;
}

// Stores what it is given; checking the range is the task of the setters.
HRESULT LameEncoder::setPending(uint32_t Settings::*field, uint32_t value) {
    std::lock_guard lock(settingsMutex_);
    pending_.*field = value;
    return S_OK;
}

HRESULT LameEncoder::get_Bitrate(uint32_t* kbps) {
    return getPending(&Settings::bitrateKbps, kbps);
}

HRESULT LameEncoder::set_Bitrate(uint32_t kbps) {
    if (std::find(std::begin(kBitrates), std::end(kBitrates), kbps) == std::end(kBitrates))
        return E_INVALIDARG;
    return setPending(&Settings::bitrateKbps, kbps);
}

HRESULT LameEncoder::get_Variable(uint32_t* on) {
    return getPending(&Settings::variable, on);
}

HRESULT LameEncoder::set_Variable(uint32_t on) {
    return on > 1 ? E_INVALIDARG : setPending(&Settings::variable, on);
}

HRESULT LameEncoder::get_SampleRate(uint32_t* hz) {
    if (!hz)
        return E_POINTER;
    uint32_t chosen;
    {
        std::lock_guard lock(settingsMutex_);
        chosen = pending_.sampleRate;
    }
    if (chosen) {
        *hz = chosen;
        return S_OK;
    }
    // Asks the base class directly: the override would answer the active rate, which can still
    // differ from the pending 0.
    std::optional<PcmInput> in = connectedInput();
    if (!in)
        return VFW_E_NOT_CONNECTED;
    *hz = uint32_t(AudioEncoderFilter::outputRate(int(in->sampleRate)));
    return S_OK;
}

HRESULT LameEncoder::set_SampleRate(uint32_t hz) {
    // 0 means "follow the input" and skips the check against the encoder's list.
    if (hz != 0 && !isLameRate(codec(), hz))
        return E_INVALIDARG;
    return setPending(&Settings::sampleRate, hz);
}

HRESULT LameEncoder::get_SampleOverlap(uint32_t* on) {
    return getPending(&Settings::overlap, on);
}

HRESULT LameEncoder::set_SampleOverlap(uint32_t on) {
    return on > 1 ? E_INVALIDARG : setPending(&Settings::overlap, on);
}

HRESULT LameEncoder::DefaultAudioEncoderProperties() {
    std::lock_guard lock(settingsMutex_);
    // Resets the pending copy only; ApplyChanges is still needed for the defaults to take effect.
    pending_ = Settings{};
    return S_OK;
}

HRESULT LameEncoder::ApplyChanges() {
    // A flush restarts the encoder with the active settings: they stay those of the stream.
    if (isActive())
        return VFW_E_NOT_STOPPED;
    {
        // Released before the calls below: outputRate and configure lock this mutex themselves,
        // and std::mutex is not recursive.
        std::lock_guard lock(settingsMutex_);
        active_ = pending_;
    }
    settingsChanged();
    BasePin* out = GetPin(1);
    if (!out->isConnected())
        return S_OK;
    // The new first output type already reflects the active settings. If it cannot be had, the
    // error is returned but the settings stay applied.
    MediaType next;
    HRESULT hr = GetMediaType(0, &next);
    if (failed(hr))
        return hr;
    return reconnectOutput(this, out, next);
}

FilterEntry LameEncoder::registryEntry(const std::string& modulePath) {
    return componentEntry({CLSID_LegacyAmFilterCategory, CLSID_LameEncoder, "LAME Audio Encoder",
                           "", MERIT_DO_NOT_USE},
                          registrationPin(false, MEDIATYPE_Audio, {MEDIASUBTYPE_PCM}),
                          registrationPin(true, MEDIATYPE_Audio, {MEDIASUBTYPE_MP3}), modulePath,
                          factoryOf(&LameEncoder::create));
}

}  // namespace tessaly
