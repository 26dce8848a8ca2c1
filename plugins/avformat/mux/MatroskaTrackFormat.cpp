/*
 * Turns DirectShow media types into Matroska track descriptions: codec id, codec private data,
 * picture or sound properties and the rewrite each packet needs. describeMatroskaTrack chooses the
 * video, audio or subtitle branch by major type, and an empty result means that the type cannot be
 * stored. Where the type lacks the codec data, the track comes back with privateFromFirstPacket
 * set, and completeMatroskaTrack must then see the stream's first packet before the track's
 * private data is used.
 */
#include "avformat/mux/MatroskaTrackFormat.h"

#include <cstring>

#include "avformat/mux/CodecConfig.h"
#include "avformat/mux/MuxMediaTypes.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "platform/ByteOrder.h"

namespace tessaly {

namespace {

constexpr size_t kMp3WaveFormatBytes = 30;  // MPEGLAYER3WAVEFORMAT
constexpr uint16_t kMp3IdMpeg = 1;
constexpr uint32_t kMp3FlagPaddingOff = 2;
constexpr uint16_t kMp3CodecDelay = 1393;
constexpr uint64_t kOpusSeekPreRollNs = 80000000;

// The comparison is exact, so upper and lower case spellings are listed separately and a mixed one
// such as "Avc1" does not match.
bool isH264Code(uint32_t code) {
    static const uint32_t kCodes[] = {makeFourCc("H264"), makeFourCc("h264"), makeFourCc("X264"),
                                      makeFourCc("x264"), makeFourCc("AVC1"), makeFourCc("avc1"),
                                      makeFourCc("DAVC"), makeFourCc("VSSH")};
    for (uint32_t c : kCodes) {
        if (c == code)
            return true;
    }
    return false;
}

std::string utf8FromUtf16(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A surrogate pair is joined into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
        // = 0x1F600, written as F0 9F 98 80. A surrogate without its partner becomes U+FFFD, so
        // the output stays valid UTF-8.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | c >> 12));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | c >> 18));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::vector<uint8_t> bitmapPrivate(const VideoBitmap& bitmap) {
    std::vector<uint8_t> out(BitmapInfoHeader::kSize);
    BitmapInfoHeader bmi = bitmap.bmi;
    // The stored size counts the bytes that follow the header too, since they are appended below.
    bmi.size = uint32_t(BitmapInfoHeader::kSize + bitmap.trailing.size());
    // Compressed formats keep their height sign and image size as given.
    if (bmi.compression == 0) {
        // Pictures are stored top-down (the rows are turned over on the way in).
        if (bmi.height > 0)
            bmi.height = -bmi.height;
        // Uncompressed bitmaps may leave the image size at 0, so it is worked out here.
        if (bmi.sizeImage == 0)
            bmi.sizeImage = dibImageBytes(bmi.width, bmi.height, bmi.bitCount);
    }
    bmi.write(out.data());
    out.insert(out.end(), bitmap.trailing.begin(), bitmap.trailing.end());
    return out;
}

// The 30-byte MPEGLAYER3WAVEFORMAT for an MP3 wave format (its own extra bytes when it has
// them, else the usual values for constant-bitrate MPEG-1 layer 3).
std::vector<uint8_t> mp3WaveFormat(const WaveFormatEx& wfx) {
    WaveFormatEx out = wfx;
    out.formatTag = WAVE_FORMAT_MPEGLAYER3;
    // Twelve extra bytes after the 18 of the basic wave format make up the 30. Longer extra data
    // is cut, shorter data is replaced as a whole.
    if (out.extra.size() >= 12) {
        out.extra.resize(12);
    } else {
        out.extra.assign(12, 0);
        // Bytes in a frame of 1152 samples, rounded down: 16000 bytes per second at 44100 Hz gives
        // 417. The product is taken in 64 bits so that it cannot overflow, and a zero rate gives 0
        // instead of a division by zero.
        uint32_t frameBytes =
            wfx.samplesPerSec ? uint32_t(uint64_t(wfx.avgBytesPerSec) * 1152 / wfx.samplesPerSec)
                              : 0;
        storeLe16(out.extra.data(), kMp3IdMpeg);
        storeLe32(out.extra.data() + 2, kMp3FlagPaddingOff);
        storeLe16(out.extra.data() + 6, uint16_t(frameBytes));
        // One frame per block.
        storeLe16(out.extra.data() + 8, 1);
        storeLe16(out.extra.data() + 10, kMp3CodecDelay);
    }
    std::vector<uint8_t> bytes = out.toBytes();
    bytes.resize(kMp3WaveFormatBytes);
    return bytes;
}

// Vorbis headers in Xiph lacing: FFmpeg keeps them either laced already or as three blocks
// with 16-bit big-endian lengths.
std::optional<std::vector<uint8_t>> vorbisPrivate(const std::vector<uint8_t>& extra) {
    // Laced data starts with the number of headers minus one, which is 2. In the other form the
    // first byte is the high byte of the first header's length, which is 0 for the 30-byte Vorbis
    // identification header.
    if (!extra.empty() && extra[0] == 2)
        return extra;
    std::vector<std::span<const uint8_t>> headers;
    size_t i = 0;
    while (headers.size() < 3 && i + 2 <= extra.size()) {
        size_t len = size_t(extra[i]) << 8 | extra[i + 1];
        i += 2;
        if (i + len > extra.size())
            return std::nullopt;
        headers.emplace_back(extra.data() + i, len);
        i += len;
    }
    if (headers.size() != 3)
        return std::nullopt;
    // Only the first two lengths are written; the third header takes whatever remains.
    std::vector<uint8_t> out{2};
    for (int h = 0; h < 2; ++h) {
        size_t len = headers[size_t(h)].size();
        // A length is a run of 255s closed by a smaller byte, so 300 becomes FF 2D and exactly 255
        // becomes FF 00. The closing byte is needed even when it is 0.
        while (len >= 255) {
            out.push_back(255);
            len -= 255;
        }
        out.push_back(uint8_t(len));
    }
    for (auto h : headers)
        out.insert(out.end(), h.begin(), h.end());
    return out;
}

std::optional<std::vector<uint8_t>> flacPrivate(const std::vector<uint8_t>& extra) {
    if (extra.size() >= 4 && std::memcmp(extra.data(), "fLaC", 4) == 0)
        return extra;
    // 34 bytes is a bare STREAMINFO block. It gets the stream marker and a block header in front:
    // 0x80 for "last block, type 0", then the length in 24 bits.
    if (extra.size() != 34)
        return std::nullopt;
    std::vector<uint8_t> out{'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

std::optional<MatroskaTrackFormat> describeVideo(const MediaType& type) {
    auto bitmap = readVideoBitmap(type);
    // A negative height is valid and means top-down rows, so only 0 is refused; the sign is
    // removed for the track's height below.
    if (!bitmap || bitmap->bmi.width <= 0 || bitmap->bmi.height == 0)
        return std::nullopt;
    MatroskaTrackFormat t;
    t.type = MatroskaTrackType::Video;
    t.width = uint32_t(bitmap->bmi.width);
    t.height = uint32_t(bitmap->bmi.height < 0 ? -bitmap->bmi.height : bitmap->bmi.height);
    t.frameDuration = bitmap->avgTimePerFrame > 0 ? bitmap->avgTimePerFrame : 0;
    const Guid& sub = type.subType;

    // The packets' form follows from where the parameter sets are: in an MPEG2VIDEOINFO or an avcC
    // record after the bitmap header they are length-prefixed, otherwise they are taken as Annex B
    // and rewritten.
    if (isH264Code(sub.data1) && sub.isFourCc()) {
        t.codecId = "V_MPEG4/ISO/AVC";
        if (type.formatType == FORMAT_MPEG2Video) {
            // From MP4 or Matroska: length-prefixed packets, parameter sets in the type.
            auto info = Mpeg2VideoInfo::read(type.formatBytes());
            if (!info || info->sequenceHeader.empty())
                return std::nullopt;
            const auto& seq = info->sequenceHeader;
            // An avcC record starts with version 1 and has at least 7 bytes. A list of
            // length-prefixed sets starts with the high byte of a length, which is 0 for a set
            // shorter than 256 bytes.
            if (seq[0] == 1 && seq.size() >= 7) {
                t.codecPrivate = seq;
            } else {
                uint32_t f = info->flags;
                int lengthSize = f == 1 || f == 2 ? 2 : 4;
                t.codecPrivate = avcConfigFromLengthPrefixedSets(seq, lengthSize);
            }
            if (t.codecPrivate.empty())
                return std::nullopt;
            return t;
        }
        // Annex B data starts with a zero byte, so a 1 here tells the two apart.
        if (!bitmap->trailing.empty() && bitmap->trailing[0] == 1) {
            // An avcC record: the packets are length-prefixed already.
            t.codecPrivate = bitmap->trailing;
            return t;
        }
        // Annex B, as encoders and AVI files have it.
        t.rewrite = MatroskaPacketRewrite::AnnexBToLengthPrefixed;
        if (startsWithStartCode(bitmap->trailing))
            t.codecPrivate = avcConfigFromAnnexB(bitmap->trailing);
        // Also the case when the trailing bytes had a start code but no usable SPS; the first
        // packet must then supply the sets.
        t.privateFromFirstPacket = t.codecPrivate.empty();
        return t;
    }
    if (sub == MEDIASUBTYPE_MPEG1Video || sub == MEDIASUBTYPE_MPEG1Payload) {
        auto info = Mpeg1VideoInfo::read(type.formatBytes());
        t.codecId = "V_MPEG1";
        // Without a readable format block the track is still accepted, just with no private data.
        if (info)
            t.codecPrivate = info->sequenceHeader;
        return t;
    }
    if (sub == MEDIASUBTYPE_MPEG2_VIDEO) {
        auto info = Mpeg2VideoInfo::read(type.formatBytes());
        t.codecId = "V_MPEG2";
        if (info)
            t.codecPrivate = info->sequenceHeader;
        return t;
    }
    // The formats below are described by a bitmap header, so only the two format blocks that carry
    // one in the usual way are accepted.
    if (type.formatType != FORMAT_VideoInfo && type.formatType != FORMAT_VideoInfo2)
        return std::nullopt;
    if (sub == MEDIASUBTYPE_VP80) {
        t.codecId = "V_VP8";
        return t;
    }
    // The RGB subtypes are not built from a FourCC, so they are let through by name.
    bool rgb = sub == MEDIASUBTYPE_RGB24 || sub == MEDIASUBTYPE_RGB32;
    if (!rgb && !sub.isFourCc())
        return std::nullopt;
    if (rgb && bitmap->bmi.compression != 0)
        return std::nullopt;
    t.codecId = "V_MS/VFW/FOURCC";
    t.codecPrivate = bitmapPrivate(*bitmap);
    // Must agree with bitmapPrivate: it makes a positive height negative for the same pictures
    // whose rows are turned over here. A picture that is top-down already has a negative height
    // and needs no rewrite.
    if (bitmap->bmi.compression == 0 && bitmap->bmi.height > 0) {
        t.rewrite = MatroskaPacketRewrite::FlipRows;
        t.rowBytes = dibRowBytes(bitmap->bmi.width, bitmap->bmi.bitCount);
    }
    return t;
}

std::optional<MatroskaTrackFormat> describeAudio(const MediaType& type) {
    auto wfx = readWaveFormat(type);
    if (!wfx || wfx->channels == 0 || wfx->samplesPerSec == 0)
        return std::nullopt;
    MatroskaTrackFormat t;
    t.type = MatroskaTrackType::Audio;
    t.samplingFrequency = wfx->samplesPerSec;
    t.channels = wfx->channels;
    switch (audioFamily(type, *wfx)) {
        case AudioFamily::MpegLayer3:
            // The track a later relabelling looks for: the 9-byte id with its zero, followed at
            // once by the 30-byte wave format that starts with tag 0x0055.
            t.codecId = std::string("A_MS/ACM\0", 9);
            t.codecPrivate = mp3WaveFormat(*wfx);
            return t;
        case AudioFamily::MpegAudio: {
            // The layer field at the start of the extra bytes holds flags, not a number: 1, 2 and
            // 4 stand for layers I, II and III. Without it layer II is assumed.
            uint16_t layer = wfx->extra.size() >= 2 ? loadLe16(wfx->extra.data()) : 2;
            t.codecId = layer == 1 ? "A_MPEG/L1" : layer == 4 ? "A_MPEG/L3" : "A_MPEG/L2";
            return t;
        }
        case AudioFamily::Ac3:
            t.codecId = "A_AC3";
            return t;
        case AudioFamily::Dts:
            t.codecId = "A_DTS";
            return t;
        case AudioFamily::Aac:
            t.codecId = "A_AAC";
            t.rewrite = MatroskaPacketRewrite::StripAdts;
            // An AudioSpecificConfig takes at least two bytes; with less, completeMatroskaTrack
            // derives one from the first packet.
            if (wfx->extra.size() >= 2) {
                t.codecPrivate = wfx->extra;
            } else {
                t.privateFromFirstPacket = true;
            }
            return t;
        case AudioFamily::Pcm:
            t.codecId = "A_PCM/INT/LIT";
            t.bitDepth = wfx->bitsPerSample;
            return t;
        case AudioFamily::Float:
            t.codecId = "A_PCM/FLOAT/IEEE";
            t.bitDepth = wfx->bitsPerSample;
            return t;
        case AudioFamily::Vorbis: {
            auto priv = vorbisPrivate(wfx->extra);
            if (!priv)
                return std::nullopt;
            t.codecId = "A_VORBIS";
            t.codecPrivate = std::move(*priv);
            return t;
        }
        case AudioFamily::Opus:
            // The shortest Opus identification header is 19 bytes, and the pre-skip read below
            // lies inside it.
            if (wfx->extra.size() < 19)
                return std::nullopt;
            t.codecId = "A_OPUS";
            t.codecPrivate = wfx->extra;
            // The pre-skip counts samples at 48 kHz whatever the input rate is: 312 samples give
            // 6500000 ns.
            t.codecDelayNs = uint64_t(loadLe16(wfx->extra.data() + 10)) * 1000000000 / 48000;
            t.seekPreRollNs = kOpusSeekPreRollNs;
            return t;
        case AudioFamily::Flac: {
            auto priv = flacPrivate(wfx->extra);
            if (!priv)
                return std::nullopt;
            t.codecId = "A_FLAC";
            t.codecPrivate = std::move(*priv);
            return t;
        }
        case AudioFamily::Other:
            // A tag of 0 names no codec, and the stored wave format would be all a player has to
            // go by.
            if (wfx->formatTag == 0)
                return std::nullopt;
            // The explicit length keeps the zero in the id; built from the literal alone, the
            // string would end before it.
            t.codecId = std::string("A_MS/ACM\0", 9);
            t.codecPrivate = wfx->toBytes();
            return t;
    }
    return std::nullopt;
}

std::optional<MatroskaTrackFormat> describeSubtitle(const MediaType& type) {
    MatroskaTrackFormat t;
    t.type = MatroskaTrackType::Subtitle;
    // Plain text returns before the format block is looked at, so it carries no language or name.
    if (type.majorType == MEDIATYPE_Text) {
        t.codecId = "S_TEXT/UTF8";
        return t;
    }
    const Guid& sub = type.subType;
    if (sub == MEDIASUBTYPE_UTF8) {
        t.codecId = "S_TEXT/UTF8";
    } else if (sub == MEDIASUBTYPE_SSA) {
        t.codecId = "S_TEXT/SSA";
    } else if (sub == MEDIASUBTYPE_ASS) {
        t.codecId = "S_TEXT/ASS";
    } else if (sub == MEDIASUBTYPE_VOBSUB) {
        t.codecId = "S_VOBSUB";
    } else {
        return std::nullopt;
    }
    if (type.formatType == FORMAT_SubtitleInfo) {
        auto info = SubtitleInfo::read(type.formatBytes());
        if (info) {
            // The code may fill the whole array without a terminator, so the loop ends at a zero
            // or at the array's end.
            for (char c : info->isoLang) {
                if (c == 0)
                    break;
                t.language.push_back(c);
            }
            t.name = utf8FromUtf16(info->trackName);
            auto bytes = type.formatBytes();
            // The codec's own header starts at this offset within the format block and runs to its
            // end. Plain UTF-8 has none, and an offset at or past the end leaves the private data
            // empty.
            if (sub != MEDIASUBTYPE_UTF8 && info->offset < bytes.size())
                t.codecPrivate.assign(bytes.begin() + info->offset, bytes.end());
        }
    }
    return t;
}

}  // namespace

std::optional<MatroskaTrackFormat> describeMatroskaTrack(const MediaType& type) {
    if (type.majorType == MEDIATYPE_Video)
        return describeVideo(type);
    if (type.majorType == MEDIATYPE_Audio)
        return describeAudio(type);
    if (type.majorType == MEDIATYPE_Subtitle || type.majorType == MEDIATYPE_Text)
        return describeSubtitle(type);
    return std::nullopt;
}

void completeMatroskaTrack(MatroskaTrackFormat& track, std::span<const uint8_t> firstPacket,
                           const MediaType& type) {
    if (!track.privateFromFirstPacket)
        return;
    // Cleared first, so a second call leaves the finished track alone.
    track.privateFromFirstPacket = false;
    if (track.type == MatroskaTrackType::Audio) {
        track.codecPrivate = aacConfigFromAdts(firstPacket);
        // The first packet had no ADTS header, so the configuration is made from the wave format's
        // rate and channels, as AAC-LC.
        if (track.codecPrivate.empty())
            track.codecPrivate = aacConfigFor(uint32_t(track.samplingFrequency), track.channels);
        return;
    }
    // A packet without a start code is not searched and goes to the fallback below, as does one
    // without an SPS.
    track.codecPrivate = startsWithStartCode(firstPacket) ? avcConfigFromAnnexB(firstPacket)
                                                          : std::vector<uint8_t>{};
    if (track.codecPrivate.empty()) {
        // No parameter sets to describe the stream with: keep it as the encoder wrote it.
        auto bitmap = readVideoBitmap(type);
        track.codecId = "V_MS/VFW/FOURCC";
        // Length prefixes need an avcC record to declare their size, so the rewrite is dropped
        // together with the H.264 codec id.
        track.rewrite = MatroskaPacketRewrite::None;
        if (bitmap)
            track.codecPrivate = bitmapPrivate(*bitmap);
    }
}

}  // namespace tessaly
