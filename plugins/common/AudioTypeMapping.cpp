// Audio half of the media type mapping (table in MediaTypeMapping.h).
#include <vector>

#include "common/TypeMappingDetail.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "platform/ByteOrder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace tessaly::mapping {

namespace {

constexpr uint16_t kWaveFormatWmaVoice = 0x000A;
constexpr uint16_t kWaveFormatWma1 = 0x0160;
constexpr uint16_t kWaveFormatWma2 = 0x0161;
constexpr uint16_t kWaveFormatWmaPro = 0x0162;
constexpr uint16_t kWaveFormatWmaLossless = 0x0163;
constexpr uint16_t kWaveFormatRawAac = 0x00FF;
constexpr uint16_t kWaveFormatVorbis = 0x566F;
constexpr uint16_t kWaveFormatOpus = 0x704F;
constexpr uint16_t kWaveFormatFlac = 0xF1AC;
constexpr uint16_t kWaveFormatEac3 = 0x2000;

// Dolby Digital Plus has no wave tag of its own.
constexpr Guid kSubtypeDolbyDigitalPlus = "{A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}"_guid;

// An AVI stream whose codec tag is in this list keeps that tag, both as wave tag and as subtype.
// AAC from elsewhere, or with another tag, is labelled 0x00FF with the MP4A subtype.
constexpr uint16_t kAacTags[] = {0x00FF, 0x01FF, 0x0278, 0xA106};

// MPEGLAYER3WAVEFORMAT and MPEG1WAVEFORMAT extras.
constexpr size_t kMp3ExtraSize = 12;
// Counts only the bytes behind the wave header. mpeg1Extra fills the first 14, and the remaining 8
// (the time stamp fields) stay zero.
constexpr size_t kMpeg1ExtraSize = 22;
// These are flag bits, not layer numbers: Layer III is 4, not 3.
constexpr uint16_t kMpeg1Layer1 = 1, kMpeg1Layer2 = 2, kMpeg1Layer3 = 4;

// One row ties an FFmpeg PCM codec to its wave description. `conversion` is what has to be done to
// each packet so that its bytes match that description, and `sampleFormat` is what the samples
// decode to; 24-bit samples have no format of their own and widen to 32 bits.
struct PcmCodec {
    AVCodecID id;
    uint16_t bits;
    bool isFloat;
    PacketConversion conversion;
    AVSampleFormat sampleFormat;
};
// Read in both directions. audioMediaType looks rows up by codec, while audioCodecParameters takes
// the sample format from a row without conversion, so each codec pcmCodec can return needs such a
// row here.
constexpr PcmCodec kPcmCodecs[] = {
    {AV_CODEC_ID_PCM_U8, 8, false, PacketConversion::None, AV_SAMPLE_FMT_U8},
    {AV_CODEC_ID_PCM_S8, 8, false, PacketConversion::SignedToUnsigned8, AV_SAMPLE_FMT_U8},
    {AV_CODEC_ID_PCM_S16LE, 16, false, PacketConversion::None, AV_SAMPLE_FMT_S16},
    {AV_CODEC_ID_PCM_S16BE, 16, false, PacketConversion::SwapBytes16, AV_SAMPLE_FMT_S16},
    {AV_CODEC_ID_PCM_S24LE, 24, false, PacketConversion::None, AV_SAMPLE_FMT_S32},
    {AV_CODEC_ID_PCM_S24BE, 24, false, PacketConversion::SwapBytes24, AV_SAMPLE_FMT_S32},
    {AV_CODEC_ID_PCM_S32LE, 32, false, PacketConversion::None, AV_SAMPLE_FMT_S32},
    {AV_CODEC_ID_PCM_S32BE, 32, false, PacketConversion::SwapBytes32, AV_SAMPLE_FMT_S32},
    {AV_CODEC_ID_PCM_F32LE, 32, true, PacketConversion::None, AV_SAMPLE_FMT_FLT},
    {AV_CODEC_ID_PCM_F32BE, 32, true, PacketConversion::SwapBytes32, AV_SAMPLE_FMT_FLT},
    {AV_CODEC_ID_PCM_F64LE, 64, true, PacketConversion::None, AV_SAMPLE_FMT_DBL},
};

// audioMediaType searches these rows by codec id and audioCodecParameters by subtype. A new row
// therefore serves both directions, unless an earlier branch there already takes the codec or
// subtype.
struct TagCodec {
    uint16_t tag;
    Guid subtype;
    AVCodecID id;
};
// Codecs with a fixed subtype and wave tag (AC-3 and AAC depend on the container: see below).
const TagCodec kTagCodecs[] = {
    {WAVE_FORMAT_MPEGLAYER3, MEDIASUBTYPE_MP3, AV_CODEC_ID_MP3},
    {WAVE_FORMAT_MPEG, MEDIASUBTYPE_MPEG_AUDIO, AV_CODEC_ID_MP2},
    {WAVE_FORMAT_MPEG, MEDIASUBTYPE_MPEG_AUDIO, AV_CODEC_ID_MP1},
    {WAVE_FORMAT_DTS, MEDIASUBTYPE_DTS, AV_CODEC_ID_DTS},
    {kWaveFormatEac3, kSubtypeDolbyDigitalPlus, AV_CODEC_ID_EAC3},
    {kWaveFormatWma1, MEDIASUBTYPE_WMA1, AV_CODEC_ID_WMAV1},
    {kWaveFormatWma2, MEDIASUBTYPE_WMA2, AV_CODEC_ID_WMAV2},
    {kWaveFormatWmaPro, Guid::fromFourCc(kWaveFormatWmaPro), AV_CODEC_ID_WMAPRO},
    {kWaveFormatWmaLossless, Guid::fromFourCc(kWaveFormatWmaLossless), AV_CODEC_ID_WMALOSSLESS},
    {kWaveFormatWmaVoice, Guid::fromFourCc(kWaveFormatWmaVoice), AV_CODEC_ID_WMAVOICE},
    {kWaveFormatVorbis, MEDIASUBTYPE_VORBIS, AV_CODEC_ID_VORBIS},
    {kWaveFormatOpus, MEDIASUBTYPE_OPUS, AV_CODEC_ID_OPUS},
    {kWaveFormatFlac, MEDIASUBTYPE_FLAC, AV_CODEC_ID_FLAC},
};

// Gives the speaker mask for WAVEFORMATEXTENSIBLE. The 18 lowest bits of FFmpeg's native order are
// the same speakers in the same order as in the wave mask; higher bits have no wave counterpart
// and are cut. A layout without native order is replaced by FFmpeg's default for its channel
// count, so two unordered channels give 3 (front left and right). The result is 0 when there is no
// such default.
uint32_t channelMask(const AVChannelLayout& layout) {
    if (layout.order == AV_CHANNEL_ORDER_NATIVE)
        return uint32_t(layout.u.mask & 0x3FFFF);
    AVChannelLayout fallback;
    av_channel_layout_default(&fallback, layout.nb_channels);
    uint32_t mask =
        fallback.order == AV_CHANNEL_ORDER_NATIVE ? uint32_t(fallback.u.mask & 0x3FFFF) : 0;
    av_channel_layout_uninit(&fallback);
    return mask;
}

std::vector<uint8_t> mp3Extra(const AVCodecParameters& par) {
    std::vector<uint8_t> extra(kMp3ExtraSize);
    int samplesPerFrame = par.frame_size > 0 ? par.frame_size : 1152;
    // Bytes in one frame, rounded down. 128000 bit/s at 44100 Hz with 1152 samples gives 128000 *
    // 1152 / 8 / 44100 = 417. The product is computed in 64 bits because bit_rate is, and an
    // unknown bitrate gives 0.
    uint32_t blockSize =
        par.sample_rate > 0 ? uint32_t(par.bit_rate * samplesPerFrame / 8 / par.sample_rate) : 0;
    storeLe16(extra.data() + 0, 1);  // wID: MPEGLAYER3_ID_MPEG
    storeLe32(extra.data() + 2, 2);  // fdwFlags: padding off
    storeLe16(extra.data() + 6, uint16_t(blockSize));
    storeLe16(extra.data() + 8, 1);      // frames per block
    storeLe16(extra.data() + 10, 1393);  // codec delay in samples
    return extra;
}

// Builds the fields of MPEG1WAVEFORMAT at their packed offsets. The layer written first is what
// audioCodecParameters later reads to tell MP1 from MP2, as both share one tag and one subtype.
std::vector<uint8_t> mpeg1Extra(const AVCodecParameters& par) {
    std::vector<uint8_t> extra(kMpeg1ExtraSize);
    int channels = par.ch_layout.nb_channels;
    storeLe16(extra.data() + 0, par.codec_id == AV_CODEC_ID_MP1 ? kMpeg1Layer1 : kMpeg1Layer2);
    storeLe32(extra.data() + 2, clampU32(par.bit_rate));
    storeLe16(extra.data() + 6, channels == 1 ? 8 : 1);  // single channel, else stereo
    storeLe16(extra.data() + 8, 0);
    storeLe16(extra.data() + 10, 1);                                    // no emphasis
    // MPEG-1 audio starts at 32000 Hz; the lower rates belong to MPEG-2. So 48000 sets the flag
    // and 24000 leaves it clear.
    storeLe16(extra.data() + 12, par.sample_rate >= 32000 ? 0x10 : 0);  // MPEG-1 id
    return extra;
}

}  // namespace

// Tries the most specific description first: the PCM table, then codecs that need their own header
// or depend on the container, then the fixed tag table, and last FFmpeg's RIFF tags. The first hit
// returns, so a codec handled early never reaches the later steps. No result means that the stream
// has no channels, no sample rate or no usable 16-bit tag.
std::optional<StreamMediaType> audioMediaType(const AVCodecParameters& par,
                                              const StreamDescription& stream) {
    int channels = par.ch_layout.nb_channels;
    if (channels <= 0 || par.sample_rate <= 0)
        return std::nullopt;
    std::span<const uint8_t> extradata(par.extradata, par.extradata ? par.extradata_size : 0);

    WaveFormatEx wfx;
    wfx.channels = uint16_t(channels);
    wfx.samplesPerSec = uint32_t(par.sample_rate);
    wfx.avgBytesPerSec = clampU32(par.bit_rate / 8);
    // Compressed streams often have no block size; 1 stands for a plain byte stream. The PCM
    // branch below replaces this value, the byte rate and the sample width with its own.
    wfx.blockAlign = par.block_align > 0 ? uint16_t(par.block_align) : 1;
    wfx.bitsPerSample = uint16_t(par.bits_per_coded_sample > 0 ? par.bits_per_coded_sample : 0);
    StreamMediaType out;

    for (const auto& pcm : kPcmCodecs) {
        if (pcm.id != par.codec_id)
            continue;
        Guid subtype = pcm.isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
        wfx.formatTag = pcm.isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
        wfx.bitsPerSample = pcm.bits;
        // PCM sizes are worked out from the table, not taken from the stream. Six channels of 24
        // bits give 6 * 24 / 8 = 18 bytes per block, and at 48000 Hz 864000 bytes per second.
        wfx.blockAlign = uint16_t(channels * pcm.bits / 8);
        wfx.avgBytesPerSec = wfx.blockAlign * wfx.samplesPerSec;
        // A plain wave header cannot say which speaker each channel belongs to, so more than two
        // channels need the extensible form. Its 22 extra bytes are the valid bits (2), the
        // speaker mask (4) and the sub-format (16), which is the same GUID as the media subtype.
        if (channels > 2) {
            wfx.formatTag = WAVE_FORMAT_EXTENSIBLE;
            wfx.extra.resize(22);
            storeLe16(wfx.extra.data(), pcm.bits);
            storeLe32(wfx.extra.data() + 2, channelMask(par.ch_layout));
            subtype.toBytes(wfx.extra.data() + 6);
        }
        out.type = makeWaveFormatType(subtype, wfx);
        // The type above describes little-endian, unsigned 8-bit or float data whatever the source
        // was. Packets of a big-endian or signed 8-bit stream match it only after this conversion
        // has been applied to them.
        out.conversion = pcm.conversion;
        return out;
    }

    Guid subtype;
    switch (par.codec_id) {
        case AV_CODEC_ID_MP3:
            wfx.formatTag = WAVE_FORMAT_MPEGLAYER3;
            wfx.blockAlign = 1;
            wfx.bitsPerSample = 0;
            // The extra bytes are made up from the stream's parameters; the stream's own extradata
            // is not passed on for MP3.
            wfx.extra = mp3Extra(par);
            out.type = makeWaveFormatType(MEDIASUBTYPE_MP3, wfx);
            return out;
        case AV_CODEC_ID_MP1:
        case AV_CODEC_ID_MP2:
            wfx.formatTag = WAVE_FORMAT_MPEG;
            wfx.bitsPerSample = 0;
            wfx.extra = mpeg1Extra(par);
            out.type = makeWaveFormatType(MEDIASUBTYPE_MPEG_AUDIO, wfx);
            return out;
        case AV_CODEC_ID_AC3:
            wfx.formatTag = WAVE_FORMAT_AC3;
            // Only the subtype depends on the container; the wave tag is the same in both cases.
            subtype = stream.family == ContainerFamily::Avi ? MEDIASUBTYPE_WAVE_AC3
                                                            : MEDIASUBTYPE_DOLBY_AC3;
            out.type = makeWaveFormatType(subtype, wfx);
            return out;
        case AV_CODEC_ID_AAC: {
            wfx.formatTag = kWaveFormatRawAac;
            subtype = MEDIASUBTYPE_MP4A;
            if (stream.family == ContainerFamily::Avi) {
                for (uint16_t tag : kAacTags) {
                    // The tag must match exactly. An AVI stream with tag 0x01FF gets that tag and
                    // the subtype made from it, while an unlisted tag leaves the raw AAC defaults
                    // set above.
                    if (par.codec_tag != tag)
                        continue;
                    wfx.formatTag = tag;
                    subtype = Guid::fromFourCc(tag);
                }
            }
            // AAC decoders need the codec configuration held in the extradata, so it travels
            // behind the wave header. audioCodecParameters hands the same bytes back.
            wfx.extra.assign(extradata.begin(), extradata.end());
            out.type = makeWaveFormatType(subtype, wfx);
            return out;
        }
        default:
            break;
    }
    for (const auto& known : kTagCodecs) {
        if (known.id != par.codec_id)
            continue;
        wfx.formatTag = known.tag;
        wfx.extra.assign(extradata.begin(), extradata.end());
        out.type = makeWaveFormatType(known.subtype, wfx);
        return out;
    }
    // Any other codec with a wave tag: the stream's own in AVI, FFmpeg's elsewhere.
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    uint32_t tag = 0;
    // The stream's own tag is taken only if FFmpeg's table maps it to the codec that was actually
    // found. Otherwise the type would announce one codec and carry another.
    if (stream.family == ContainerFamily::Avi && par.codec_tag && par.codec_tag <= 0xFFFF &&
        av_codec_get_id(tables, par.codec_tag) == par.codec_id)
        tag = par.codec_tag;
    else
        tag = av_codec_get_tag(tables, par.codec_id);
    // Zero means that the table knows no tag for this codec, and a larger value would be cut off
    // in the 16-bit formatTag field.
    if (!tag || tag > 0xFFFF)
        return std::nullopt;
    wfx.formatTag = uint16_t(tag);
    wfx.extra.assign(extradata.begin(), extradata.end());
    out.type = makeWaveFormatType(Guid::fromFourCc(tag), wfx);
    return out;
}

namespace {

// Expects the container width of a sample, not its valid bits. Any float width other than 64
// counts as 32, while an unusual integer width such as 12 gives no codec, which makes the caller
// refuse the type.
AVCodecID pcmCodec(uint16_t bits, bool isFloat) {
    if (isFloat)
        return bits == 64 ? AV_CODEC_ID_PCM_F64LE : AV_CODEC_ID_PCM_F32LE;
    switch (bits) {
        case 8:
            return AV_CODEC_ID_PCM_U8;
        case 16:
            return AV_CODEC_ID_PCM_S16LE;
        case 24:
            return AV_CODEC_ID_PCM_S24LE;
        case 32:
            return AV_CODEC_ID_PCM_S32LE;
        default:
            return AV_CODEC_ID_NONE;
    }
}

}  // namespace

// The way back from a media type to codec parameters. The subtype decides the codec; the wave tag
// matters mainly for the MPEG layer and for unwrapping the extensible form. Nothing is written to
// `par` until a codec has been found.
HRESULT audioCodecParameters(const MediaType& type, AVCodecParameters* par) {
    if (type.formatType != FORMAT_WaveFormatEx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    auto wfx = WaveFormatEx::read(type.format);
    if (!wfx || wfx->channels == 0 || wfx->samplesPerSec == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;

    Guid subtype = type.subType;
    uint16_t tag = wfx->formatTag;
    uint32_t mask = 0;
    uint16_t bits = wfx->bitsPerSample;
    std::span<const uint8_t> extradata = wfx->extra;
    // The extensible form hides the real format in its extra bytes, so it is unwrapped before the
    // codec is chosen. A valid-bits value of 0 says nothing and keeps the container width.
    if (tag == WAVE_FORMAT_EXTENSIBLE && wfx->extra.size() >= 22) {
        uint16_t validBits = loadLe16(wfx->extra.data());
        if (validBits)
            bits = validBits;
        mask = loadLe32(wfx->extra.data() + 2);
        Guid sub = Guid::fromBytes(wfx->extra.data() + 6);
        if (sub.isFourCc())
            tag = uint16_t(sub.data1);
        // A missing or plain PCM subtype gives way to the more exact sub-format, which may be
        // float or compressed. A more specific outer subtype stands.
        if (subtype == Guid{} || subtype == MEDIASUBTYPE_PCM || subtype == MEDIASUBTYPE_IEEE_FLOAT)
            subtype = sub;
        // These bytes belong to the wave header. Left in place, they would reach the decoder as
        // codec configuration.
        extradata = {};
    }

    AVCodecID id = AV_CODEC_ID_NONE;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    if (subtype == MEDIASUBTYPE_PCM || subtype == MEDIASUBTYPE_IEEE_FLOAT) {
        // Takes the container width, because that is how the bytes are laid out: 20 valid bits in
        // 24-bit samples still need the 24-bit codec.
        id = pcmCodec(wfx->bitsPerSample, subtype == MEDIASUBTYPE_IEEE_FLOAT);
        for (const auto& pcm : kPcmCodecs)
            if (pcm.id == id && pcm.conversion == PacketConversion::None)
                sampleFormat = pcm.sampleFormat;
        extradata = {};
    } else if (subtype == MEDIASUBTYPE_DOLBY_AC3 || subtype == MEDIASUBTYPE_WAVE_AC3) {
        id = AV_CODEC_ID_AC3;
        tag = WAVE_FORMAT_AC3;
    } else if (subtype == MEDIASUBTYPE_DTS || subtype == MEDIASUBTYPE_WAVE_DTS) {
        id = AV_CODEC_ID_DTS;
        tag = WAVE_FORMAT_DTS;
    } else if (subtype == MEDIASUBTYPE_MP4A || subtype == MEDIASUBTYPE_AAC_FF ||
               subtype == MEDIASUBTYPE_AAC_1FF || subtype == MEDIASUBTYPE_AAC_278 ||
               subtype == MEDIASUBTYPE_AAC_A106) {
        id = AV_CODEC_ID_AAC;
    } else if (subtype == MEDIASUBTYPE_MP3) {
        id = AV_CODEC_ID_MP3;
        // What follows an MP3 wave header describes its frames and is not decoder configuration,
        // so it is dropped.
        extradata = {};
    } else if (subtype == MEDIASUBTYPE_MPEG_AUDIO || subtype == MEDIASUBTYPE_MPEG1Audio ||
               subtype == MEDIASUBTYPE_MPEG1Payload || subtype == MEDIASUBTYPE_MPEG2_AUDIO) {
        id = AV_CODEC_ID_MP2;
        // One subtype covers all layers, so Layer II is assumed unless the header's layer flag
        // says otherwise: 1 selects MP1 and 4 selects MP3. The size check covers the two bytes
        // read.
        if (wfx->formatTag == WAVE_FORMAT_MPEG && wfx->extra.size() >= 2) {
            uint16_t layer = loadLe16(wfx->extra.data());
            if (layer == kMpeg1Layer1)
                id = AV_CODEC_ID_MP1;
            if (layer == kMpeg1Layer3)
                id = AV_CODEC_ID_MP3;
        }
        tag = WAVE_FORMAT_MPEG;
        extradata = {};
    } else if (subtype == kSubtypeDolbyDigitalPlus) {
        id = AV_CODEC_ID_EAC3;
    } else {
        for (const auto& known : kTagCodecs)
            if (known.subtype == subtype)
                id = known.id;
        // Mirrors the last step of audioMediaType, where the subtype is built from a RIFF tag.
        // Values above 0xFFFF are real four-character codes and cannot be wave tags.
        if (id == AV_CODEC_ID_NONE && subtype.isFourCc() && subtype.data1 <= 0xFFFF) {
            const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
            id = av_codec_get_id(tables, subtype.data1);
            if (id != AV_CODEC_ID_NONE)
                tag = uint16_t(subtype.data1);
        }
        if (id == AV_CODEC_ID_NONE && (subtype == Guid{} || subtype == MEDIASUBTYPE_PCM)) {
            id = pcmCodec(bits, false);
        }
    }
    if (id == AV_CODEC_ID_NONE)
        return VFW_E_TYPE_NOT_ACCEPTED;

    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = id;
    par->codec_tag = tag;
    par->sample_rate = int(wfx->samplesPerSec);
    av_channel_layout_uninit(&par->ch_layout);
    // A mask is believed only if it names exactly one speaker per channel. 0x3F has six bits and
    // fits six channels; 0x3 with six channels is ignored and FFmpeg's default layout is used.
    if (mask && uint32_t(__builtin_popcount(mask)) == wfx->channels)
        av_channel_layout_from_mask(&par->ch_layout, mask);
    else
        av_channel_layout_default(&par->ch_layout, wfx->channels);
    par->format = sampleFormat;
    par->bits_per_coded_sample = bits;
    par->block_align = wfx->blockAlign;
    // Widened before the multiplication, since a large 32-bit byte rate times 8 would overflow.
    par->bit_rate = int64_t(wfx->avgBytesPerSec) * 8;
    // `extradata` points into the local wave header, which is gone after the return, so the bytes
    // have to be copied here.
    if (!setExtradata(par, extradata))
        return E_OUTOFMEMORY;
    return S_OK;
}

}  // namespace tessaly::mapping
