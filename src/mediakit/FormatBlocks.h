// The format block layouts the program reads and writes, as little-endian byte layouts:
//
//   BITMAPINFOHEADER   40 bytes: size 0, width 4, height 8, planes 12, bitCount 14,
//                      compression 16, sizeImage 20, xPelsPerMeter 24, yPelsPerMeter 28,
//                      clrUsed 32, clrImportant 36
//   VIDEOINFOHEADER    88 bytes: rcSource 0, rcTarget 16, bitRate 32, bitErrorRate 36,
//                      avgTimePerFrame 40 (int64), bmiHeader 48
//   VIDEOINFOHEADER2  112 bytes: as above to 40, interlaceFlags 48, copyProtectFlags 52,
//                      pictAspectRatioX 56, pictAspectRatioY 60, controlFlags 64, reserved2 68,
//                      bmiHeader 72. Our splitters put the picture's display rotation into
//                      reserved2 (kDisplayRotationTag | degrees clockwise: 90, 180 or 270) for the
//                      decoder; any other value means none.
//   MPEG1VIDEOINFO     VIDEOINFOHEADER, startTimeCode 88, cbSequenceHeader 92, sequence header 96
//   MPEG2VIDEOINFO     VIDEOINFOHEADER2, startTimeCode 112, cbSequenceHeader 116, profile 120,
//                      level 124, flags 128, sequence header 132 (at least 136 bytes in all)
//   WAVEFORMATEX       18 bytes: formatTag 0, channels 2, samplesPerSec 4, avgBytesPerSec 8,
//                      blockAlign 12, bitsPerSample 14, cbSize 16, then cbSize extra bytes
//   SUBTITLEINFO      520 bytes: offset 0, isoLang 4 (char[4]), trackName 8 (UTF-16, 256 units)
//
// Every reader takes a byte span and returns nothing when the span is shorter than the layout
// (or than the extra bytes it announces); nothing is ever read past the end of the span.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mediakit/MediaType.h"
#include "platform/ByteOrder.h"
#include "platform/Rect.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

struct BitmapInfoHeader {
    static constexpr size_t kSize = 40;
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // 0 (BI_RGB) for uncompressed RGB, else a four-character code
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;

    static std::optional<BitmapInfoHeader> read(std::span<const uint8_t> bytes);
    void write(uint8_t* out40) const;
    friend bool operator==(const BitmapInfoHeader&, const BitmapInfoHeader&) = default;
};

// Bytes of one bottom-up RGB row of `width` pixels at `bitCount` bits, padded to 4 bytes.
constexpr uint32_t dibRowBytes(int32_t width, int bitCount) {
    return ((uint32_t(width < 0 ? -width : width) * uint32_t(bitCount) + 31u) & ~31u) / 8u;
}
// Bytes of a whole RGB image (height may be negative for a top-down picture).
constexpr uint32_t dibImageBytes(int32_t width, int32_t height, int bitCount) {
    return dibRowBytes(width, bitCount) * uint32_t(height < 0 ? -height : height);
}

struct VideoInfoHeader {
    static constexpr size_t kSize = 88;
    static constexpr size_t kBitRateOffset = 32;
    static constexpr size_t kAvgTimePerFrameOffset = 40;  // the same in VIDEOINFOHEADER2
    static constexpr size_t kBitmapOffset = 48;
    Rect source;
    Rect target;
    uint32_t bitRate = 0;
    uint32_t bitErrorRate = 0;
    ReferenceTime avgTimePerFrame = 0;
    BitmapInfoHeader bmi;
    std::vector<uint8_t> trailing;  // bytes after the bitmap header (palette, codec data)

    static std::optional<VideoInfoHeader> read(std::span<const uint8_t> bytes);
    std::vector<uint8_t> toBytes() const;
};

// Interlace flags of VIDEOINFOHEADER2.
inline constexpr uint32_t AMINTERLACE_IsInterlaced = 0x00000001;
inline constexpr uint32_t AMINTERLACE_1FieldPerSample = 0x00000002;
inline constexpr uint32_t AMINTERLACE_Field1First = 0x00000004;
inline constexpr uint32_t AMINTERLACE_FieldPatternMask = 0x00000030;
inline constexpr uint32_t AMINTERLACE_DisplayModeMask = 0x000000C0;

struct VideoInfoHeader2 {
    static constexpr size_t kSize = 112;
    static constexpr size_t kInterlaceFlagsOffset = 48;
    static constexpr size_t kPictAspectRatioXOffset = 56;
    static constexpr size_t kPictAspectRatioYOffset = 60;
    static constexpr size_t kBitmapOffset = 72;
    Rect source;
    Rect target;
    uint32_t bitRate = 0;
    uint32_t bitErrorRate = 0;
    ReferenceTime avgTimePerFrame = 0;
    uint32_t interlaceFlags = 0;
    uint32_t copyProtectFlags = 0;
    uint32_t pictAspectRatioX = 0;
    uint32_t pictAspectRatioY = 0;
    uint32_t controlFlags = 0;
    uint32_t reserved2 = 0;
    BitmapInfoHeader bmi;
    std::vector<uint8_t> trailing;

    static std::optional<VideoInfoHeader2> read(std::span<const uint8_t> bytes);
    std::vector<uint8_t> toBytes() const;
};

struct Mpeg1VideoInfo {
    static constexpr size_t kMinSize = 100;
    VideoInfoHeader hdr;  // hdr.trailing is unused here
    uint32_t startTimeCode = 0;
    std::vector<uint8_t> sequenceHeader;

    static std::optional<Mpeg1VideoInfo> read(std::span<const uint8_t> bytes);
    std::vector<uint8_t> toBytes() const;
};

struct Mpeg2VideoInfo {
    static constexpr size_t kMinSize = 136;
    VideoInfoHeader2 hdr;  // hdr.trailing is unused here
    uint32_t startTimeCode = 0;
    uint32_t profile = 0;
    uint32_t level = 0;
    uint32_t flags = 0;  // for AVC1: NAL length size - 1 in the low bits
    std::vector<uint8_t> sequenceHeader;

    static std::optional<Mpeg2VideoInfo> read(std::span<const uint8_t> bytes);
    std::vector<uint8_t> toBytes() const;
};

// Wave format tags.
inline constexpr uint16_t WAVE_FORMAT_PCM = 0x0001;
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr uint16_t WAVE_FORMAT_MPEG = 0x0050;
inline constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x0055;
inline constexpr uint16_t WAVE_FORMAT_WMAUDIO2 = 0x0161;
inline constexpr uint16_t WAVE_FORMAT_DOLBY_AC3_SPDIF = 0x0092;
inline constexpr uint16_t WAVE_FORMAT_AC3 = 0x2000;
inline constexpr uint16_t WAVE_FORMAT_DTS = 0x2001;
inline constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

struct WaveFormatEx {
    static constexpr size_t kSize = 18;
    static constexpr size_t kPcmSize = 16;  // a PCMWAVEFORMAT: all but cbSize
    static constexpr size_t kSamplesPerSecOffset = 4;
    static constexpr size_t kAvgBytesPerSecOffset = 8;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> extra;  // cbSize bytes

    static std::optional<WaveFormatEx> read(std::span<const uint8_t> bytes);
    // cbSize of the block at the start of `bytes` (kSize bytes at least), whether or not the
    // block holds that many extra bytes.
    static uint16_t extraSize(std::span<const uint8_t> bytes) {
        return loadLe16(bytes.data() + kPcmSize);
    }
    std::vector<uint8_t> toBytes() const;
};

struct SubtitleInfo {
    static constexpr size_t kSize = 520;
    uint32_t offset = kSize;  // where the codec's private data starts in the block
    char isoLang[4] = {0, 0, 0, 0};
    std::u16string trackName;  // at most 255 units are stored, NUL-terminated
    std::vector<uint8_t> trailing;

    static std::optional<SubtitleInfo> read(std::span<const uint8_t> bytes);
    std::vector<uint8_t> toBytes() const;
};

// Facts common to the two video-info layouts (and the MPEG ones, which begin with them).
struct VideoFacts {
    Rect source;
    Rect target;
    uint32_t bitRate = 0;
    ReferenceTime avgTimePerFrame = 0;
    BitmapInfoHeader bmi;
    uint32_t interlaceFlags = 0;    // 0 for VIDEOINFOHEADER
    uint32_t pictAspectRatioX = 0;  // 0 for VIDEOINFOHEADER
    uint32_t pictAspectRatioY = 0;
    uint32_t rotation = 0;  // degrees clockwise the picture is turned for display (0 for VIH)
};

// reserved2 of a VIDEOINFOHEADER2 that carries a display rotation: the tag in the high 16 bits,
// the degrees in the low 16.
inline constexpr uint32_t kDisplayRotationTag = 0x524F0000u;  // "RO"
inline uint32_t displayRotationField(uint32_t degrees) {
    return degrees == 90 || degrees == 180 || degrees == 270 ? kDisplayRotationTag | degrees : 0;
}
inline uint32_t displayRotationOf(uint32_t reserved2) {
    uint32_t degrees = reserved2 & 0xFFFFu;
    bool tagged = (reserved2 & 0xFFFF0000u) == kDisplayRotationTag;
    return tagged && (degrees == 90 || degrees == 180 || degrees == 270) ? degrees : 0;
}

// Reads the facts of a video type with format VideoInfo, VideoInfo2, MPEGVideo or MPEG2Video;
// nothing for any other format type or a short block.
std::optional<VideoFacts> readVideoFacts(const MediaType& type);

// Builds a video type around a VIDEOINFOHEADER / VIDEOINFOHEADER2 (sample size and flags set for
// uncompressed RGB when compression is 0).
MediaType makeVideoInfoType(const Guid& subType, const VideoInfoHeader& vih);
MediaType makeVideoInfo2Type(const Guid& subType, const VideoInfoHeader2& vih2);
// Builds an audio type around a WAVEFORMATEX; sample size = block align.
MediaType makeWaveFormatType(const Guid& subType, const WaveFormatEx& wfx);

}  // namespace tessaly
