/*
 * Converts media format blocks between little-endian bytes and structs, field by field at fixed
 * offsets, so struct padding plays no part. Readers check the length before they load; the video
 * readers build on the bitmap header reader, and the MPEG ones on the video readers. Bytes after a
 * fixed video or subtitle layout are kept in trailing, so toBytes can put them back.
 * readVideoFacts gives one view of both video layouts, and the make functions wrap a serialized
 * block in a MediaType with its sample flags.
 */
#include <algorithm>

#include "mediakit/FormatBlocks.h"

#include "mediakit/MediaGuids.h"
#include "platform/ByteOrder.h"

namespace tessaly {

namespace {

// Takes 16 bytes, whose presence the caller has checked. The casts keep the bit pattern, so
// 0xFFFFFFFF becomes -1 and writeRect stores it back unchanged.
Rect readRect(const uint8_t* p) {
    return Rect{int32_t(loadLe32(p)), int32_t(loadLe32(p + 4)), int32_t(loadLe32(p + 8)),
                int32_t(loadLe32(p + 12))};
}

void writeRect(uint8_t* p, const Rect& r) {
    storeLe32(p, uint32_t(r.left));
    storeLe32(p + 4, uint32_t(r.top));
    storeLe32(p + 8, uint32_t(r.right));
    storeLe32(p + 12, uint32_t(r.bottom));
}

}  // namespace

// Bytes past the first 40 are ignored, and the size field is taken as found, not checked against
// 40. Height keeps its sign: 0xFFFFFE20 reads as -480, a top-down picture.
std::optional<BitmapInfoHeader> BitmapInfoHeader::read(std::span<const uint8_t> b) {
    if (b.size() < kSize)
        return std::nullopt;
    const uint8_t* p = b.data();
    BitmapInfoHeader h;
    h.size = loadLe32(p);
    h.width = int32_t(loadLe32(p + 4));
    h.height = int32_t(loadLe32(p + 8));
    h.planes = loadLe16(p + 12);
    h.bitCount = loadLe16(p + 14);
    h.compression = loadLe32(p + 16);
    h.sizeImage = loadLe32(p + 20);
    h.xPelsPerMeter = int32_t(loadLe32(p + 24));
    h.yPelsPerMeter = int32_t(loadLe32(p + 28));
    h.clrUsed = loadLe32(p + 32);
    h.clrImportant = loadLe32(p + 36);
    return h;
}

// Writes exactly 40 bytes and cannot check the room; the toBytes callers allocate it beforehand.
// The size and sizeImage fields go out as held, not recomputed.
void BitmapInfoHeader::write(uint8_t* p) const {
    storeLe32(p, size);
    storeLe32(p + 4, uint32_t(width));
    storeLe32(p + 8, uint32_t(height));
    storeLe16(p + 12, planes);
    storeLe16(p + 14, bitCount);
    storeLe32(p + 16, compression);
    storeLe32(p + 20, sizeImage);
    storeLe32(p + 24, uint32_t(xPelsPerMeter));
    storeLe32(p + 28, uint32_t(yPelsPerMeter));
    storeLe32(p + 32, clrUsed);
    storeLe32(p + 36, clrImportant);
}

std::optional<VideoInfoHeader> VideoInfoHeader::read(std::span<const uint8_t> b) {
    if (b.size() < kSize)
        return std::nullopt;
    const uint8_t* p = b.data();
    VideoInfoHeader v;
    v.source = readRect(p);
    v.target = readRect(p + 16);
    v.bitRate = loadLe32(p + 32);
    v.bitErrorRate = loadLe32(p + 36);
    v.avgTimePerFrame = int64_t(loadLe64(p + 40));
    // The dereference cannot hit an empty optional: the check above leaves at least 88 - 48 = 40
    // bytes, just what the bitmap header needs.
    v.bmi = *BitmapInfoHeader::read(b.subspan(kBitmapOffset));
    v.trailing.assign(b.begin() + kSize, b.end());
    return v;
}

std::vector<uint8_t> VideoInfoHeader::toBytes() const {
    // Sized in full up front, since the writes below go through a raw pointer.
    std::vector<uint8_t> out(kSize + trailing.size());
    uint8_t* p = out.data();
    writeRect(p, source);
    writeRect(p + 16, target);
    storeLe32(p + 32, bitRate);
    storeLe32(p + 36, bitErrorRate);
    storeLe64(p + 40, uint64_t(avgTimePerFrame));
    bmi.write(p + kBitmapOffset);
    std::copy(trailing.begin(), trailing.end(), out.begin() + kSize);
    return out;
}

std::optional<VideoInfoHeader2> VideoInfoHeader2::read(std::span<const uint8_t> b) {
    if (b.size() < kSize)
        return std::nullopt;
    const uint8_t* p = b.data();
    VideoInfoHeader2 v;
    v.source = readRect(p);
    v.target = readRect(p + 16);
    v.bitRate = loadLe32(p + 32);
    v.bitErrorRate = loadLe32(p + 36);
    v.avgTimePerFrame = int64_t(loadLe64(p + 40));
    // Up to here the layout equals VideoInfoHeader; these six 32-bit fields fill bytes 48 to 71
    // and push the bitmap header to 72, which again leaves 112 - 72 = 40 bytes for it.
    v.interlaceFlags = loadLe32(p + 48);
    v.copyProtectFlags = loadLe32(p + 52);
    v.pictAspectRatioX = loadLe32(p + 56);
    v.pictAspectRatioY = loadLe32(p + 60);
    v.controlFlags = loadLe32(p + 64);
    v.reserved2 = loadLe32(p + 68);
    v.bmi = *BitmapInfoHeader::read(b.subspan(kBitmapOffset));
    v.trailing.assign(b.begin() + kSize, b.end());
    return v;
}

std::vector<uint8_t> VideoInfoHeader2::toBytes() const {
    std::vector<uint8_t> out(kSize + trailing.size());
    uint8_t* p = out.data();
    writeRect(p, source);
    writeRect(p + 16, target);
    storeLe32(p + 32, bitRate);
    storeLe32(p + 36, bitErrorRate);
    storeLe64(p + 40, uint64_t(avgTimePerFrame));
    storeLe32(p + 48, interlaceFlags);
    storeLe32(p + 52, copyProtectFlags);
    storeLe32(p + 56, pictAspectRatioX);
    storeLe32(p + 60, pictAspectRatioY);
    storeLe32(p + 64, controlFlags);
    storeLe32(p + 68, reserved2);
    bmi.write(p + kBitmapOffset);
    std::copy(trailing.begin(), trailing.end(), out.begin() + kSize);
    return out;
}

std::optional<Mpeg1VideoInfo> Mpeg1VideoInfo::read(std::span<const uint8_t> b) {
    if (b.size() < 96)
        return std::nullopt;
    // Passing only the first 88 bytes keeps the MPEG fields and the sequence header out of
    // hdr.trailing.
    auto hdr = VideoInfoHeader::read(b.first(VideoInfoHeader::kSize));
    Mpeg1VideoInfo m;
    m.hdr = *hdr;
    m.startTimeCode = loadLe32(b.data() + 88);
    uint32_t n = loadLe32(b.data() + 92);
    // The subtraction cannot wrap because the size is at least 96 here. A 100-byte block
    // announcing 8 bytes has only 4 and is refused; bytes beyond the announced count are dropped.
    if (n > b.size() - 96)
        return std::nullopt;
    m.sequenceHeader.assign(b.begin() + 96, b.begin() + 96 + n);
    return m;
}

std::vector<uint8_t> Mpeg1VideoInfo::toBytes() const {
    VideoInfoHeader h = hdr;
    // Cleared on a copy, so the header serializes to exactly 88 bytes and stray trailing data
    // cannot end up in the zero padding after a short sequence header.
    h.trailing.clear();
    std::vector<uint8_t> out = h.toBytes();
    // The body takes at least 4 bytes, which gives the 100 of kMinSize, but the stored count stays
    // the real one. A 3-byte sequence header yields 100 bytes, count 3 and one zero byte at the
    // end.
    size_t body = std::max<size_t>(sequenceHeader.size(), 4);
    out.resize(96 + body, 0);
    storeLe32(out.data() + 88, startTimeCode);
    storeLe32(out.data() + 92, uint32_t(sequenceHeader.size()));
    std::copy(sequenceHeader.begin(), sequenceHeader.end(), out.begin() + 96);
    return out;
}

std::optional<Mpeg2VideoInfo> Mpeg2VideoInfo::read(std::span<const uint8_t> b) {
    if (b.size() < 132)
        return std::nullopt;
    auto hdr = VideoInfoHeader2::read(b.first(VideoInfoHeader2::kSize));
    Mpeg2VideoInfo m;
    m.hdr = *hdr;
    const uint8_t* p = b.data();
    m.startTimeCode = loadLe32(p + 112);
    uint32_t n = loadLe32(p + 116);
    m.profile = loadLe32(p + 120);
    m.level = loadLe32(p + 124);
    m.flags = loadLe32(p + 128);
    // Checked before any sequence bytes are copied; with 132 bytes exactly, only a count of 0
    // passes.
    if (n > b.size() - 132)
        return std::nullopt;
    m.sequenceHeader.assign(b.begin() + 132, b.begin() + 132 + n);
    return m;
}

std::vector<uint8_t> Mpeg2VideoInfo::toBytes() const {
    VideoInfoHeader2 h = hdr;
    h.trailing.clear();
    std::vector<uint8_t> out = h.toBytes();
    size_t body = std::max<size_t>(sequenceHeader.size(), 4);
    out.resize(132 + body, 0);
    // Taken after the resize, which may move the buffer; the fields from 112 on do not exist
    // before it. A 10-byte sequence header makes a block of 142 bytes.
    uint8_t* p = out.data();
    storeLe32(p + 112, startTimeCode);
    storeLe32(p + 116, uint32_t(sequenceHeader.size()));
    storeLe32(p + 120, profile);
    storeLe32(p + 124, level);
    storeLe32(p + 128, flags);
    std::copy(sequenceHeader.begin(), sequenceHeader.end(), out.begin() + 132);
    return out;
}

std::optional<WaveFormatEx> WaveFormatEx::read(std::span<const uint8_t> b) {
    // A bare 16-byte PCMWAVEFORMAT (no cbSize) is accepted as having no extra bytes.
    if (b.size() < 16)
        return std::nullopt;
    const uint8_t* p = b.data();
    WaveFormatEx w;
    w.formatTag = loadLe16(p);
    w.channels = loadLe16(p + 2);
    w.samplesPerSec = loadLe32(p + 4);
    w.avgBytesPerSec = loadLe32(p + 8);
    w.blockAlign = loadLe16(p + 12);
    w.bitsPerSample = loadLe16(p + 14);
    // A block of 16 or 17 bytes has no complete cbSize, so extra stays empty. From 18 bytes on the
    // announced bytes must be there: a cbSize of 22 needs 40 bytes, and 39 are refused.
    if (b.size() >= kSize) {
        size_t n = loadLe16(p + 16);
        if (n > b.size() - kSize)
            return std::nullopt;
        w.extra.assign(b.begin() + kSize, b.begin() + kSize + n);
    }
    return w;
}

// Writes the 18-byte form in every case, so a format read from a bare 16-byte block comes back two
// bytes longer, with cbSize 0.
std::vector<uint8_t> WaveFormatEx::toBytes() const {
    std::vector<uint8_t> out(kSize + extra.size());
    uint8_t* p = out.data();
    storeLe16(p, formatTag);
    storeLe16(p + 2, channels);
    storeLe32(p + 4, samplesPerSec);
    storeLe32(p + 8, avgBytesPerSec);
    storeLe16(p + 12, blockAlign);
    storeLe16(p + 14, bitsPerSample);
    storeLe16(p + 16, uint16_t(extra.size()));
    std::copy(extra.begin(), extra.end(), out.begin() + kSize);
    return out;
}

std::optional<SubtitleInfo> SubtitleInfo::read(std::span<const uint8_t> b) {
    if (b.size() < kSize)
        return std::nullopt;
    const uint8_t* p = b.data();
    SubtitleInfo s;
    s.offset = loadLe32(p);
    for (int i = 0; i < 4; ++i)
        s.isoLang[i] = char(p[4 + i]);
    // The name field has a fixed 512 bytes and ends at the first zero unit; without one, all 256
    // units are taken.
    for (size_t i = 0; i < 256; ++i) {
        char16_t c = char16_t(loadLe16(p + 8 + 2 * i));
        if (c == 0)
            break;
        s.trackName.push_back(c);
    }
    s.trailing.assign(b.begin() + kSize, b.end());
    return s;
}

std::vector<uint8_t> SubtitleInfo::toBytes() const {
    std::vector<uint8_t> out(kSize + trailing.size(), 0);
    uint8_t* p = out.data();
    storeLe32(p, offset);
    for (int i = 0; i < 4; ++i)
        p[4 + i] = uint8_t(isoLang[i]);
    // Stopping at 255 leaves the last unit at the zero the buffer was filled with, so even a cut
    // name ends in NUL.
    for (size_t i = 0; i < trackName.size() && i < 255; ++i)
        storeLe16(p + 8 + 2 * i, uint16_t(trackName[i]));
    std::copy(trailing.begin(), trailing.end(), out.begin() + kSize);
    return out;
}

std::optional<VideoFacts> readVideoFacts(const MediaType& type) {
    VideoFacts f;
    auto bytes = type.formatBytes();
    // An MPEG block starts with the plain video header, so that reader serves both. The MPEG
    // fields fall into its trailing bytes and are not looked at, so a bad sequence header length
    // does not matter here.
    if (type.formatType == FORMAT_VideoInfo || type.formatType == FORMAT_MPEGVideo) {
        auto v = VideoInfoHeader::read(bytes);
        if (!v)
            return std::nullopt;
        f.source = v->source;
        f.target = v->target;
        f.bitRate = v->bitRate;
        f.avgTimePerFrame = v->avgTimePerFrame;
        f.bmi = v->bmi;
        return f;
    }
    if (type.formatType == FORMAT_VideoInfo2 || type.formatType == FORMAT_MPEG2Video) {
        auto v = VideoInfoHeader2::read(bytes);
        if (!v)
            return std::nullopt;
        f.source = v->source;
        f.target = v->target;
        f.bitRate = v->bitRate;
        f.avgTimePerFrame = v->avgTimePerFrame;
        f.bmi = v->bmi;
        f.interlaceFlags = v->interlaceFlags;
        f.pictAspectRatioX = v->pictAspectRatioX;
        f.pictAspectRatioY = v->pictAspectRatioY;
        // Gives 0 unless the tag and a known angle are both present: 0x524F005A yields 90.
        f.rotation = displayRotationOf(v->reserved2);
        return f;
    }
    return std::nullopt;
}

namespace {
// The size comes from the dimensions, not from sizeImage. A 10 x 10 picture at 24 bits has 30-byte
// rows padded to 32, so 320 bytes, and a height of -10 gives the same. With a nonzero compression
// samples vary in length, so the size is 0.
void setVideoSampleFlags(MediaType& mt, const BitmapInfoHeader& bmi) {
    bool uncompressed = bmi.compression == 0;
    mt.fixedSizeSamples = uncompressed;
    mt.temporalCompression = !uncompressed;
    mt.sampleSize = uncompressed ? dibImageBytes(bmi.width, bmi.height, bmi.bitCount) : 0;
}
}  // namespace

// Does not check that the subtype agrees with the header; the flags follow the header's
// compression alone. Trailing bytes, such as a palette, go into the format block.
MediaType makeVideoInfoType(const Guid& subType, const VideoInfoHeader& vih) {
    MediaType mt(MEDIATYPE_Video, subType, FORMAT_VideoInfo);
    mt.format = vih.toBytes();
    setVideoSampleFlags(mt, vih.bmi);
    return mt;
}

MediaType makeVideoInfo2Type(const Guid& subType, const VideoInfoHeader2& vih2) {
    MediaType mt(MEDIATYPE_Video, subType, FORMAT_VideoInfo2);
    mt.format = vih2.toBytes();
    setVideoSampleFlags(mt, vih2.bmi);
    return mt;
}

// Compressed formats are marked fixed-size too, since the format tag is not consulted. For 16-bit
// stereo PCM with a block align of 4, the sample size is 4, one frame.
MediaType makeWaveFormatType(const Guid& subType, const WaveFormatEx& wfx) {
    MediaType mt(MEDIATYPE_Audio, subType, FORMAT_WaveFormatEx);
    mt.format = wfx.toBytes();
    mt.fixedSizeSamples = true;
    mt.temporalCompression = false;
    mt.sampleSize = wfx.blockAlign;
    return mt;
}

}  // namespace tessaly
