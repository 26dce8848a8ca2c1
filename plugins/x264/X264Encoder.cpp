#include "x264/X264Encoder.h"

#include <string>

#include "codeckit/ComponentSupport.h"
#include "mediakit/MediaGuids.h"
#include "x264/X264Settings.h"

namespace tessaly {

X264Encoder::X264Encoder()
    : StatefulVideoCompressor(CLSID_X264Compressor, makeFourCc("H264"), X264Settings().toRecord()) {
}

RefPtr<IBaseFilter> X264Encoder::create() {
    return RefPtr<IBaseFilter>::adopt(new X264Encoder());
}

const AVCodec* X264Encoder::codec() const {
    return avcodec_find_encoder_by_name("libx264");
}

HRESULT X264Encoder::validate(const std::vector<uint8_t>& record) const {
    return X264Settings::parse(record) ? S_OK : E_INVALIDARG;
}

uint32_t X264Encoder::defaultFourCc() const {
    std::optional<X264Settings> s = X264Settings::parse(state());
    return s ? s->outputFourCc() : makeFourCc("H264");
}

uint32_t X264Encoder::nominalBitRate() const {
    std::optional<X264Settings> s = X264Settings::parse(state());
    if (!s || s->rateControl != X264Settings::RateControl::AverageBitrate)
        return 0;
    return s->bitrateKbps * 1000;
}

namespace {
constexpr int kMaxQuantizer = 51;
constexpr AVRational kTimeBase{1, 90000};
}  // namespace

HRESULT X264Encoder::configure(AVCodecContext* c, AVDictionary** options) {
    std::optional<X264Settings> s = X264Settings::parse(configState());
    if (!s)
        return E_UNEXPECTED;
    switch (s->rateControl) {
        case X264Settings::RateControl::AverageBitrate:
            c->bit_rate = int64_t(s->bitrateKbps) * 1000;
            break;
        case X264Settings::RateControl::ConstantQuantizer:
            av_dict_set_int(options, "qp", s->quantizer, 0);
            break;
        case X264Settings::RateControl::ConstantQuality: {
            uint32_t rf = s->rateFactorTenths ? s->rateFactorTenths : 230;
            std::string text = std::to_string(rf / 10) + "." + std::to_string(rf % 10);
            av_dict_set(options, "crf", text.c_str(), 0);
            break;
        }
    }
    if (const char* preset = s->presetName())
        av_dict_set(options, "preset", preset, 0);
    if (const char* tune = s->tuneName())
        av_dict_set(options, "tune", tune, 0);
    if (const char* profile = s->profileName())
        av_dict_set(options, "profile", profile, 0);
    if (s->levelTenths) {
        std::string level =
            std::to_string(s->levelTenths / 10) + "." + std::to_string(s->levelTenths % 10);
        av_dict_set(options, "level", level.c_str(), 0);
    }
    av_dict_set(options, "coder", s->cabac ? "cabac" : "cavlc", 0);
    if (s->lookahead)
        av_dict_set_int(options, "rc-lookahead", s->lookahead, 0);
    // Pictures keep the times they come with (90 kHz, as MPEG streams count): a variable frame
    // rate, or a frame rate measured slightly off, is not rounded onto a grid of frame periods.
    c->time_base = kTimeBase;
    c->max_b_frames = int(s->bFrames);
    c->gop_size = s->keyIntervalMax ? int(s->keyIntervalMax) : 250;
    if (s->keyIntervalMin)
        c->keyint_min = int(s->keyIntervalMin);
    if (s->referenceFrames)
        c->refs = int(s->referenceFrames);
    c->thread_count = int(s->threads);
    // Quantisers above H.264's own range (x264 allows up to 69) turn black to grey at the
    // lowest bitrates; the stream had rather grow a little than lose its black.
    c->qmax = kMaxQuantizer;
    c->rc_max_rate = int64_t(s->vbvMaxRateKbps) * 1000;
    c->rc_buffer_size = int(s->vbvBufferKbit * 1000);
    // Parameter sets both as codec private data (for the type) and in band (for robustness and
    // for readers that only look at the stream).
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_dict_set(options, "x264-params", "repeat-headers=1", 0);
    return S_OK;
}

HRESULT X264Encoder::ShowDialog(int32_t dialog, void*) {
    if (dialog == VfwCompressDialog_QueryConfig || dialog == VfwCompressDialog_QueryAbout)
        return S_FALSE;
    return E_NOTIMPL;
}

FilterEntry X264Encoder::registryEntry(const std::string& modulePath) {
    return componentEntry({CLSID_VideoCompressorCategory, CLSID_X264Compressor,
                           "x264vfw H.264 Codec", "x264", MERIT_DO_NOT_USE},
                          registrationPin(false, MEDIATYPE_Video, {MEDIASUBTYPE_RGB24}),
                          registrationPin(true, MEDIATYPE_Video, {MEDIASUBTYPE_H264}), modulePath,
                          factoryOf(&X264Encoder::create));
}

}  // namespace tessaly
