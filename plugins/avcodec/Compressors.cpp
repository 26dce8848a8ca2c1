/*
 * Builds the registry entries and filter objects of the encoders from two constant tables, one row
 * per format. A row carries the identity, the libavcodec encoder name and a configure function;
 * the two filter classes answer their base class's questions from it. Rows are held by reference,
 * in the entries' factories as well as in the filters, which works because the tables have static
 * storage. Registration and lookup by short name both walk the tables, so a new row is enough to
 * appear in both.
 */
#include "avcodec/Compressors.h"

#include <cstring>

#include "codeckit/AudioEncoderFilter.h"
#include "codeckit/ComponentSupport.h"
#include "codeckit/VideoEncoderFilter.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

// ---------------------------------------------------------------------------------------------
// Video

struct VideoKind {
    const char* friendlyName;
    // Compared exactly by createCompressor, case included. Video rows are searched before audio
    // rows, so a name used in both tables would find the video one.
    const char* shortName;
    Guid clsid;
    const char* encoder;
    // Serves twice: the constructor passes it to the base class, and registration turns it into
    // the output pin's subtype.
    uint32_t fourCc;
    AVPixelFormat format;
    bool lossless;
    // True for the two 4:2:0 rows, whose chroma planes have half the width and half the height of
    // the picture; the RGB rows have no subsampled planes.
    bool evenSize;
    // A `requestedBps` of 0 means that no rate was asked for. The MPEG-4 row is the one that reads
    // it.
    void (*configure)(AVCodecContext* c, AVDictionary** options, uint32_t requestedBps);
};

// Switches an encoder from a target bit rate to constant quality. libavcodec expects the quantiser
// in lambda units, hence the factor: quality 3 becomes 118 * 3 = 354. Lower numbers quantise more
// finely and give larger output.
void fixedQuality(AVCodecContext* c, int quality) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * quality;
}

// clang-format off
const VideoKind kVideoKinds[] = {
    {"MJPEG Compressor", "mjpg", "{0E2B53DB-71EA-4670-AF81-09F029CAE2EB}"_guid, "mjpeg",
     makeFourCc("MJPG"), AV_PIX_FMT_YUVJ420P, false, true,
     [](AVCodecContext* c, AVDictionary**, uint32_t) { fixedQuality(c, 3); }},
    {"HuffYUV", "hfyu", "{F22C4C44-1A5B-46D7-AE4A-E3BAD4E18318}"_guid, "huffyuv",
     makeFourCc("HFYU"), AV_PIX_FMT_RGB24, true, false,
     [](AVCodecContext*, AVDictionary**, uint32_t) {}},
    {"FFV1", "ffv1", "{973F1B2F-BA72-4718-889A-6A07CCB88D1D}"_guid, "ffv1",
     makeFourCc("FFV1"), AV_PIX_FMT_0RGB32, true, false,
     [](AVCodecContext*, AVDictionary** o, uint32_t) {
         // Version 3 keeps its configuration in the codec data and encodes slices in parallel.
         av_dict_set(o, "level", "3", 0);
         // Adds a checksum to each slice, so that a decoder can notice damage slice by slice.
         av_dict_set(o, "slicecrc", "1", 0);
     }},
    {"MPEG-4 Part 2", "fmp4", "{E472AB1A-255C-4C55-8523-B894909E8443}"_guid, "mpeg4",
     makeFourCc("FMP4"), AV_PIX_FMT_YUV420P, false, true,
     [](AVCodecContext* c, AVDictionary**, uint32_t bps) {
         c->gop_size = 300;
         // Without B-frames the packets leave the encoder in display order.
         c->max_b_frames = 0;
         // Rate control and fixed quality are alternatives: a request of 1500000 sets that bit
         // rate and leaves the quality flag alone, while 0 selects quality 3.
         if (bps)
             c->bit_rate = bps;
         else
             fixedQuality(c, 3);
     }},
};
// clang-format on

class AvVideoCompressor final : public VideoEncoderFilter {
  public:
    explicit AvVideoCompressor(const VideoKind& kind)
        : VideoEncoderFilter(kind.clsid, kind.fourCc), kind_(kind) {}

  protected:
    // The lookup is by encoder name, not codec id, and gives null when the linked FFmpeg was built
    // without that encoder.
    const AVCodec* codec() const override { return avcodec_find_encoder_by_name(kind_.encoder); }
    AVPixelFormat pixelFormat() const override { return kind_.format; }
    bool lossless() const override { return kind_.lossless; }
    bool needsEvenSize() const override { return kind_.evenSize; }
    HRESULT configure(AVCodecContext* c, AVDictionary** options) override {
        kind_.configure(c, options, requestedBitRate());
        return S_OK;
    }
    uint32_t nominalBitRate() const override { return 0; }

  private:
    // Refers to a table row, so the constructor must not be given a temporary.
    const VideoKind& kind_;
};

// ---------------------------------------------------------------------------------------------
// Audio

struct AudioKind {
    const char* friendlyName;
    const char* shortName;
    Guid clsid;
    const char* encoder;
    uint16_t tag;
    int maxChannels;
    void (*configure)(AVCodecContext* c, AVDictionary** options);
};

// clang-format off
const AudioKind kAudioKinds[] = {
    {"PCM", "pcm", "{28BCC2E9-B9C3-4640-AE41-81BD5C864E11}"_guid, "pcm_s16le", WAVE_FORMAT_PCM, 8,
     [](AVCodecContext*, AVDictionary**) {}},
    {"AC-3", "ac3", "{2BF2DB45-32BB-48A1-94BA-799053BCA79F}"_guid, "ac3", WAVE_FORMAT_AC3, 6,
     [](AVCodecContext* c, AVDictionary**) {
         // Reads the channel count, so the layout has to be in the context before configure runs.
         // Two channels give 192000, six give 448000.
         c->bit_rate = c->ch_layout.nb_channels <= 2 ? 192000 : 448000;
     }},
    {"AAC", "aac", "{D2394B3A-0A75-4064-90C8-682717B241D6}"_guid, "aac", 0x00FF, 8,
     [](AVCodecContext* c, AVDictionary**) {
         // Grows with the channel count: stereo gets 128000, the table's maximum of eight channels
         // 512000.
         c->bit_rate = 64000 * c->ch_layout.nb_channels;
         c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // AudioSpecificConfig for the format block
     }},
    {"FLAC", "flac", "{B6E3DCD7-EB99-4DCB-848C-4A2FD5C3B085}"_guid, "flac", 0xF1AC, 8,
     [](AVCodecContext*, AVDictionary**) {}},
};
// clang-format on

class AvAudioCompressor final : public AudioEncoderFilter {
  public:
    explicit AvAudioCompressor(const AudioKind& kind)
        : AudioEncoderFilter(kind.clsid, kind.tag), kind_(kind) {}

  protected:
    const AVCodec* codec() const override { return avcodec_find_encoder_by_name(kind_.encoder); }
    int maxChannels() const override { return kind_.maxChannels; }
    HRESULT configure(AVCodecContext* c, AVDictionary** options) override {
        kind_.configure(c, options);
        return S_OK;
    }

  private:
    const AudioKind& kind_;
};

// `Filter` is named by the caller and `Kind` deduced from the row. The returned factory keeps a
// reference to the row and makes a new filter on each call.
template <class Filter, class Kind>
FilterFactory factoryFor(const Kind& kind) {
    return [&kind](RefPtr<IBaseFilter>* filter) -> HRESULT {
        if (!filter)
            return E_POINTER;
        *filter = RefPtr<IBaseFilter>::adopt(new Filter(kind));
        return S_OK;
    };
}

}  // namespace

// MERIT_DO_NOT_USE keeps intelligent connection from inserting a compressor by itself; it has to
// be chosen explicitly. Entries come in table order.
std::vector<FilterEntry> videoCompressorEntries(const std::string& modulePath) {
    std::vector<FilterEntry> entries;
    for (const VideoKind& k : kVideoKinds)
        entries.push_back(componentEntry(
            {CLSID_VideoCompressorCategory, k.clsid, k.friendlyName, k.shortName, MERIT_DO_NOT_USE},
            registrationPin(false, MEDIATYPE_Video, {MEDIASUBTYPE_RGB24}),
            registrationPin(true, MEDIATYPE_Video, {Guid::fromFourCc(k.fourCc)}), modulePath,
            factoryFor<AvVideoCompressor>(k)));
    return entries;
}

// The output subtype is the wave format tag in four-character-code form, so AC-3 registers the
// GUID made from WAVE_FORMAT_AC3.
std::vector<FilterEntry> audioCompressorEntries(const std::string& modulePath) {
    std::vector<FilterEntry> entries;
    for (const AudioKind& k : kAudioKinds)
        entries.push_back(componentEntry(
            {CLSID_AudioCompressorCategory, k.clsid, k.friendlyName, k.shortName, MERIT_DO_NOT_USE},
            registrationPin(false, MEDIATYPE_Audio, {MEDIASUBTYPE_PCM}),
            registrationPin(true, MEDIATYPE_Audio, {Guid::fromFourCc(k.tag)}), modulePath,
            factoryFor<AvAudioCompressor>(k)));
    return entries;
}

RefPtr<IBaseFilter> createCompressor(const std::string& shortName) {
    for (const VideoKind& k : kVideoKinds)
        if (shortName == k.shortName)
            return RefPtr<IBaseFilter>::adopt(new AvVideoCompressor(k));
    for (const AudioKind& k : kAudioKinds)
        if (shortName == k.shortName)
            return RefPtr<IBaseFilter>::adopt(new AvAudioCompressor(k));
    return {};
}

}  // namespace tessaly
