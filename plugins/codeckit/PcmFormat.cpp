/*
 * Reads and builds 16-bit PCM types by way of AVCodecParameters, leaving the format block details
 * to the shared mapping. Reading gives nullopt for whatever fails a check, and building gives a
 * default MediaType when a step fails.
 */
#include "codeckit/PcmFormat.h"

#include <memory>

#include "common/MediaTypeMapping.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tessaly {

namespace {
struct ParametersDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersDeleter>;
}  // namespace

std::optional<PcmInput> readPcm16Input(const MediaType& type) {
    ParametersPtr par(avcodec_parameters_alloc());
    if (!par || codecParametersForMediaType(type, par.get()) != S_OK)
        return std::nullopt;
    const int channels = par->ch_layout.nb_channels;
    if (par->codec_id != AV_CODEC_ID_PCM_S16LE || channels < 1 || channels > 8)
        return std::nullopt;
    if (par->sample_rate < 1000 || par->sample_rate > 384000)
        return std::nullopt;
    // Samples must be tightly packed: 6 channels need exactly 12 bytes a block.
    if (par->block_align != channels * 2)
        return std::nullopt;
    PcmInput in;
    in.sampleRate = uint32_t(par->sample_rate);
    in.channels = channels;
    in.blockAlign = par->block_align;
    // u.mask holds speaker bits only in native order; in other orders channelMask keeps its 0.
    if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        in.channelMask = uint32_t(par->ch_layout.u.mask);
    return in;
}

MediaType makePcm16Type(int sampleRate, const AVChannelLayout& layout) {
    ParametersPtr par(avcodec_parameters_alloc());
    if (!par)
        return MediaType();
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_S16LE;
    par->sample_rate = sampleRate;
    par->bits_per_coded_sample = 16;
    // A deep copy, so par owns its layout and frees it with itself; the caller keeps its own.
    if (av_channel_layout_copy(&par->ch_layout, &layout) < 0)
        return MediaType();
    std::optional<StreamMediaType> t = mediaTypeForCodec(*par, StreamDescription{});
    return t ? t->type : MediaType();
}

}  // namespace tessaly
