/*
 * Reduces the differing format blocks of media types to what a multiplexer needs: one bitmap
 * description for video, the wave format for audio, and a codec family. The video and wave readers
 * choose by format type and return nothing for one they do not handle. audioFamily() expects the
 * wave format already read from the same type.
 */
#include "avformat/mux/MuxMediaTypes.h"

#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

// Works for any layout whose read() result has bmi, trailing and avgTimePerFrame, which lets both
// video info versions share it.
template <class Layout>
std::optional<VideoBitmap> bitmapOf(const MediaType& type) {
    auto v = Layout::read(type.formatBytes());
    if (!v)
        return std::nullopt;
    return VideoBitmap{v->bmi, v->trailing, v->avgTimePerFrame};
}

}  // namespace

std::optional<VideoBitmap> readVideoBitmap(const MediaType& type) {
    if (type.formatType == FORMAT_VideoInfo)
        return bitmapOf<VideoInfoHeader>(type);
    if (type.formatType == FORMAT_VideoInfo2)
        return bitmapOf<VideoInfoHeader2>(type);
    VideoBitmap out;
    if (type.formatType == FORMAT_MPEGVideo || type.formatType == FORMAT_MPEG2Video) {
        auto facts = readVideoFacts(type);
        if (!facts)
            return std::nullopt;
        // trailing keeps its default here; only the two video info formats fill it.
        out.bmi = facts->bmi;
        out.avgTimePerFrame = facts->avgTimePerFrame;
        return out;
    }
    return std::nullopt;
}

std::optional<WaveFormatEx> readWaveFormat(const MediaType& type) {
    if (type.formatType != FORMAT_WaveFormatEx)
        return std::nullopt;
    return WaveFormatEx::read(type.formatBytes());
}

// Subtype or tag alone can decide, and the first match wins: an MPEG-1 audio subtype with the MP3
// tag is MpegLayer3.
AudioFamily audioFamily(const MediaType& type, const WaveFormatEx& wfx) {
    const Guid& sub = type.subType;
    uint16_t tag = wfx.formatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE && wfx.extra.size() >= 22) {
        // The sub format GUID of WAVEFORMATEXTENSIBLE names the real tag in its first field.
        tag = uint16_t(wfx.extra[6] | wfx.extra[7] << 8);
    }
    if (sub == MEDIASUBTYPE_MP3 || tag == WAVE_FORMAT_MPEGLAYER3)
        return AudioFamily::MpegLayer3;
    if (sub == MEDIASUBTYPE_MPEG1Audio || sub == MEDIASUBTYPE_MPEG2_AUDIO ||
        sub == MEDIASUBTYPE_MPEG_AUDIO || tag == WAVE_FORMAT_MPEG)
        return AudioFamily::MpegAudio;
    if (sub == MEDIASUBTYPE_DOLBY_AC3 || sub == MEDIASUBTYPE_WAVE_AC3 || tag == WAVE_FORMAT_AC3)
        return AudioFamily::Ac3;
    if (sub == MEDIASUBTYPE_DTS || sub == MEDIASUBTYPE_WAVE_DTS || tag == WAVE_FORMAT_DTS)
        return AudioFamily::Dts;
    if (sub == MEDIASUBTYPE_MP4A || sub == MEDIASUBTYPE_AAC_FF || sub == MEDIASUBTYPE_AAC_1FF ||
        sub == MEDIASUBTYPE_AAC_278 || sub == MEDIASUBTYPE_AAC_A106 || tag == 0x00FF ||
        tag == 0x01FF || tag == 0x0278 || tag == 0xA106 || tag == 0x1600 || tag == 0x1601)
        return AudioFamily::Aac;
    if (sub == MEDIASUBTYPE_VORBIS)
        return AudioFamily::Vorbis;
    if (sub == MEDIASUBTYPE_OPUS)
        return AudioFamily::Opus;
    if (sub == MEDIASUBTYPE_FLAC || tag == 0xF1AC)
        return AudioFamily::Flac;
    // Comes after the compressed subtypes, so a Vorbis type carrying a PCM tag is not mistaken for
    // PCM. With any other subtype the tag alone is not enough and the result is Other.
    if (tag == WAVE_FORMAT_PCM && (sub == MEDIASUBTYPE_PCM || sub.isFourCc()))
        return AudioFamily::Pcm;
    if (tag == WAVE_FORMAT_IEEE_FLOAT)
        return AudioFamily::Float;
    return AudioFamily::Other;
}

}  // namespace tessaly
