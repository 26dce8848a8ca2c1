// Subtitle half of the media type mapping (table in MediaTypeMapping.h).
#include <cstring>
#include <string_view>

#include "common/TypeMappingDetail.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tessaly::mapping {

namespace {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        auto c = uint8_t(text[i]);
        uint32_t cp = 0xFFFD;
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // an impossible lead.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 1) {
            cp = c;
        } else if (len > 1 && i + len <= text.size()) {
            // The mask strips the length bits from the lead byte. E2 82 AC: E2 & 0x0F = 2, then
            // 0x82, then 0x20AC.
            cp = c & (0x7F >> len);
            bool ok = true;
            for (size_t k = 1; k < len; ++k) {
                auto cc = uint8_t(text[i + k]);
                if ((cc >> 6) != 2)
                    ok = false;
                cp = cp << 6 | (cc & 0x3F);
            }
            // Surrogate code points and values above U+10FFFF are refused too. Only one byte is
            // skipped, so decoding resumes at the next: C3 41 gives U+FFFD and then "A".
            if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                cp = 0xFFFD;
                len = 1;
            }
        } else {
            len = 1;
        }
        i += len;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

MediaType subtitleType(const Guid& subtype, const StreamDescription& stream,
                       std::span<const uint8_t> codecPrivate) {
    SubtitleInfo info;
    for (size_t i = 0; i < 3 && i < stream.language.size(); ++i)
        info.isoLang[i] = stream.language[i];
    info.trackName = utf16FromUtf8(stream.title);
    // The limit counts UTF-16 units, so it is applied after the conversion; a character stored as
    // a surrogate pair uses two.
    if (info.trackName.size() > 255)
        info.trackName.resize(255);
    info.trailing.assign(codecPrivate.begin(), codecPrivate.end());
    MediaType mt(MEDIATYPE_Subtitle, subtype, FORMAT_SubtitleInfo);
    mt.format = info.toBytes();
    mt.fixedSizeSamples = false;
    mt.temporalCompression = false;
    mt.sampleSize = 0;
    return mt;
}

// The search is bounded by the span's size, so the bytes need no terminator and an embedded zero
// does not end it.
bool containsText(std::span<const uint8_t> bytes, std::string_view needle) {
    std::string_view hay(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return hay.find(needle) != std::string_view::npos;
}

}  // namespace

std::optional<StreamMediaType> subtitleMediaType(const AVCodecParameters& par,
                                                 const StreamDescription& stream) {
    // A null extradata pointer gives an empty span, whatever extradata_size says.
    std::span<const uint8_t> extradata(par.extradata, par.extradata ? par.extradata_size : 0);
    StreamMediaType out;
    switch (par.codec_id) {
        case AV_CODEC_ID_SUBRIP:
        case AV_CODEC_ID_TEXT:
        case AV_CODEC_ID_WEBVTT:
            out.type = subtitleType(MEDIASUBTYPE_UTF8, stream, {});
            return out;
        case AV_CODEC_ID_ASS:
        case AV_CODEC_ID_SSA: {
            // The script header decides, not the codec id: without the "[V4+ Styles]" section it
            // becomes SSA. An empty header has nothing to tell and counts as ASS.
            bool v4plus = containsText(extradata, "[V4+ Styles]") || extradata.empty();
            out.type =
                subtitleType(v4plus ? MEDIASUBTYPE_ASS : MEDIASUBTYPE_SSA, stream, extradata);
            return out;
        }
        case AV_CODEC_ID_DVD_SUBTITLE:
            out.type = subtitleType(MEDIASUBTYPE_VOBSUB, stream, extradata);
            return out;
        case AV_CODEC_ID_MOV_TEXT:
            // This type has no format block, so the stream's language and title are dropped. The
            // caller must apply the conversion to each packet.
            out.type = MediaType(MEDIATYPE_Text, Guid{}, FORMAT_None);
            out.type.fixedSizeSamples = false;
            out.type.sampleSize = 0;
            out.conversion = PacketConversion::MovTextToUtf8;
            return out;
        default:
            return std::nullopt;
    }
}

// The inverse of subtitleMediaType, though not one to one: plain text and WebVTT come back as
// SubRip. codec_type is written before any check, so `par` is already changed when a type is
// refused.
HRESULT subtitleCodecParameters(const MediaType& type, AVCodecParameters* par) {
    par->codec_type = AVMEDIA_TYPE_SUBTITLE;
    if (type.majorType == MEDIATYPE_Text) {
        // Not MOV_TEXT: packets of this type have already been reduced to bare text by
        // MovTextToUtf8.
        par->codec_id = AV_CODEC_ID_TEXT;
        return S_OK;
    }
    std::vector<uint8_t> codecPrivate;
    // Another format type is not an error; the subtype still picks the codec, only with empty
    // extradata.
    if (type.formatType == FORMAT_SubtitleInfo) {
        auto info = SubtitleInfo::read(type.format);
        if (!info)
            return VFW_E_TYPE_NOT_ACCEPTED;
        codecPrivate = std::move(info->trailing);
    }
    if (type.subType == MEDIASUBTYPE_UTF8) {
        par->codec_id = AV_CODEC_ID_SUBRIP;
        // Bytes trailing a UTF8 format block are not passed on as extradata, matching the empty
        // block subtitleMediaType writes.
        codecPrivate.clear();
    } else if (type.subType == MEDIASUBTYPE_SSA || type.subType == MEDIASUBTYPE_ASS) {
        // Both script versions share this codec id. The header kept in extradata still tells them
        // apart when the parameters are mapped back.
        par->codec_id = AV_CODEC_ID_ASS;
    } else if (type.subType == MEDIASUBTYPE_VOBSUB) {
        par->codec_id = AV_CODEC_ID_DVD_SUBTITLE;
    } else {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (!setExtradata(par, codecPrivate))
        return E_OUTOFMEMORY;
    return S_OK;
}

}  // namespace tessaly::mapping
