// LameEncoder: the "LAME Audio Encoder" filter (CLSID_LameEncoder, legacy filter category, merit
// MERIT_DO_NOT_USE so that intelligent connection never inserts it). It takes 16-bit PCM (more
// than two channels are mixed down to stereo) and delivers MPEG audio layer 3 from libavcodec's
// libmp3lame encoder: wave tag 0x55 with MPEGLAYER3WAVEFORMAT (30 bytes: 18 + 12 extra), average
// bytes per second = bitrate / 8, one MP3 frame per sample with its times (AudioEncoderFilter.h).
//
// IAudioEncoderProperties (graph thread). The setters change pending settings, also while
// streaming; ApplyChanges makes them the ones the next output type and stream use and reconnects
// a connected output; it answers VFW_E_NOT_STOPPED (nothing applied) unless the filter is
// stopped. Getters answer the pending settings.
//   DefaultAudioEncoderProperties  128 kbit/s, constant bitrate, the input's sample rate, overlap 1
//   get/set_Bitrate     kbit/s, one of the MPEG layer 3 rates 8..320 (E_INVALIDARG otherwise); a
//                       rate the output sample rate does not allow is brought to the nearest one
//                       by LAME (MPEG-2 rates up to 160, MPEG-2.5 up to 64)
//   get/set_Variable    1: variable bitrate at LAME quality 4 (the bitrate then only sets the
//                       announced average), 0: constant bitrate
//   get/set_SampleRate  set: 0 follows the input, else one of LAME's rates (8000..48000) to
//                       resample to (E_INVALIDARG otherwise). get: the output rate the encoder will
//                       use: the set rate, else once connected the input's rate, or the LAME rate
//                       it resamples to when LAME cannot take the input's (VFW_E_NOT_CONNECTED
//                       before that)
//   get/set_SampleOverlap  kept for callers that set it (0 or 1); samples never overlap here
#pragma once

#include <mutex>

#include "codeckit/AudioEncoderFilter.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FilterRegistry.h"

namespace tessaly {

class LameEncoder final : public AudioEncoderFilter, public IAudioEncoderProperties {
  public:
    static RefPtr<IBaseFilter> create();
    static FilterEntry registryEntry(const std::string& modulePath);

    HRESULT get_Bitrate(uint32_t* kbps) override;
    HRESULT set_Bitrate(uint32_t kbps) override;
    HRESULT get_Variable(uint32_t* on) override;
    HRESULT set_Variable(uint32_t on) override;
    HRESULT get_SampleRate(uint32_t* hz) override;
    HRESULT set_SampleRate(uint32_t hz) override;
    HRESULT get_SampleOverlap(uint32_t* on) override;
    HRESULT set_SampleOverlap(uint32_t on) override;
    HRESULT DefaultAudioEncoderProperties() override;
    HRESULT ApplyChanges() override;

  protected:
    const AVCodec* codec() const override;
    int maxChannels() const override { return 2; }
    int outputRate(int inputRate) const override;
    HRESULT configure(AVCodecContext* context, AVDictionary** options) override;

  private:
    LameEncoder();

    struct Settings {
        uint32_t bitrateKbps = 128;
        uint32_t variable = 0;
        uint32_t sampleRate = 0;
        uint32_t overlap = 1;
    };
    HRESULT getPending(uint32_t Settings::*field, uint32_t* value) const;
    HRESULT setPending(uint32_t Settings::*field, uint32_t value);

    mutable std::mutex settingsMutex_;
    Settings pending_;
    Settings active_;
};

}  // namespace tessaly
