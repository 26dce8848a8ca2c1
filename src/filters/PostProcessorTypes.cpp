/*
 * Decides which media types may enter a post processor and derives the type that leaves it. The
 * input check splits the kind into stream and multiplexer and hands the type to a video or an
 * audio rule; a kind that is neither takes everything. The output type follows from the kind and
 * the input type alone, and the transform check derives it again and compares. A conversion is
 * therefore defined in one place, and no state is kept between calls.
 */
#include "filters/PostProcessorTypes.h"

#include "filters/MediaTypeAccessors.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "platform/ByteOrder.h"

namespace tessaly {

namespace {

// Two 16-bit and two 32-bit fields come before it: 2 + 2 + 4 + 4 = 12.
constexpr size_t kBlockAlignAt = 12;  // nBlockAlign in a WAVEFORMATEX

bool isMediaStreamKind(PostProcessorKind kind, StreamKind stream) {
    return streamKindOf(kind) == stream;
}

HRESULT checkVideo(MuxKind mux, const MediaType& type) {
    if (type.majorType != MEDIATYPE_Video)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // H.264 from MP4, Matroska or FLV (with its decoder configuration in an MPEG2VIDEOINFO):
    // Matroska carries it unchanged.
    if (mux == MuxKind::Matroska && type.formatType == FORMAT_MPEG2Video &&
        (type.subType == MEDIASUBTYPE_AVC1 || type.subType == MEDIASUBTYPE_H264))
        return S_OK;
    // H.264 described by an MPEG2VIDEOINFO also ends here when the multiplexer is AVI or WMV.
    if (type.formatType != FORMAT_VideoInfo)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // RGB24 has a GUID outside the four-character-code pattern, so it needs this test of its own;
    // for WMV it is the only subtype that passes.
    if (type.subType == MEDIASUBTYPE_RGB24)
        return S_OK;
    if (mux != MuxKind::Wmv && type.subType.isFourCc())
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT checkAudio(MuxKind mux, const MediaType& type) {
    if (type.majorType != MEDIATYPE_Audio || type.formatType != FORMAT_WaveFormatEx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (mux == MuxKind::Wmv)
        return type.subType == MEDIASUBTYPE_PCM ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (!type.subType.isFourCc())
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The AVI multiplexer needs the byte rate for its stream header.
    if (mux != MuxKind::Matroska && FormatAudioBytesPerSecond(&type) == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

}  // namespace

HRESULT postProcessorCheckInputType(PostProcessorKind kind, const MediaType& type) {
    if (isMediaStreamKind(kind, StreamKind::Video))
        return checkVideo(muxKindOf(kind), type);
    if (isMediaStreamKind(kind, StreamKind::Audio))
        return checkAudio(muxKindOf(kind), type);
    return S_OK;
}

MediaType postProcessorOutputType(PostProcessorKind kind, const MediaType& input) {
    MediaType out = input;
    if (isMediaStreamKind(kind, StreamKind::Audio)) {
        // Fourteen bytes cover both the tag read at 0 and the write to bytes 12 and 13; a shorter
        // format block is passed on unchanged.
        if (out.format.size() >= kBlockAlignAt + 2) {
            uint16_t tag = loadLe16(out.format.data());
            if (tag == WAVE_FORMAT_MPEGLAYER3 || tag == WAVE_FORMAT_MPEG)
                storeLe16(out.format.data() + kBlockAlignAt, 1);
        }
        return out;
    }
    if (isMediaStreamKind(kind, StreamKind::Video))
        return out;
    MuxKind mux = muxKindOf(kind);
    // A UTF-8 subtitle stream for Matroska and plain text for AVI match neither branch and leave
    // as they came.
    if (out.majorType == MEDIATYPE_Text && mux == MuxKind::Matroska) {
        out.fixedSizeSamples = false;
        out.majorType = MEDIATYPE_Subtitle;
        out.subType = MEDIASUBTYPE_UTF8;
        out.formatType = FORMAT_SubtitleInfo;
        SubtitleInfo info;
        info.offset = SubtitleInfo::kSize;
        info.isoLang[0] = 'e';
        info.isoLang[1] = 'n';
        info.isoLang[2] = 'g';
        out.format = info.toBytes();
    } else if (out.majorType == MEDIATYPE_Subtitle && out.subType == MEDIASUBTYPE_UTF8 &&
               mux == MuxKind::Avi) {
        out.format.clear();
        out.fixedSizeSamples = false;
        out.majorType = MEDIATYPE_Text;
    }
    return out;
}

HRESULT postProcessorCheckTransform(PostProcessorKind kind, const MediaType& in,
                                    const MediaType& out) {
    MediaType expected = postProcessorOutputType(kind, in);
    // The format bytes are compared after the conversion: an MP3 input with nBlockAlign 1152
    // matches only an output type that says 1. The fixed-size flag is not compared, so a type
    // differing only there is accepted.
    if (out.majorType == expected.majorType && out.subType == expected.subType &&
        out.formatType == expected.formatType && out.format == expected.format) {
        return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace tessaly
