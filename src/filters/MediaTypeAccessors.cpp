/*
 * Reads single fields out of a media type's format block. Each accessor first tests the format
 * type, then reads at a fixed offset through field32() or field64(), which check the block's
 * length; the bitmap header goes through its own bounds check and BitmapInfoHeader::read().
 */
#include "filters/MediaTypeAccessors.h"

#include "mediakit/MediaGuids.h"
#include "platform/ByteOrder.h"

namespace tessaly {

namespace {

bool isWave(const MediaType* type) {
    return type && type->formatType == FORMAT_WaveFormatEx;
}
bool isVideoInfo(const MediaType* type) {
    return type && type->formatType == FORMAT_VideoInfo;
}
bool isVideoInfo2(const MediaType* type) {
    return type && type->formatType == FORMAT_VideoInfo2;
}

// The 32-bit little-endian field at `offset`, or 0 when the block ends before it.
uint32_t field32(const MediaType& type, size_t offset) {
    // A field at offset 48 needs a block of at least 52 bytes.
    if (type.format.size() < offset + 4)
        return 0;
    return loadLe32(type.format.data() + offset);
}

uint64_t field64(const MediaType& type, size_t offset) {
    if (type.format.size() < offset + 8)
        return 0;
    return loadLe64(type.format.data() + offset);
}

}  // namespace

// The product wraps modulo 2^32: 600,000,000 bytes per second would come out as 505,032,704.
uint32_t FormatAudioBitrate(const MediaType* type) {
    return FormatAudioBytesPerSecond(type) * 8u;
}

uint32_t FormatAudioBytesPerSecond(const MediaType* type) {
    return isWave(type) ? field32(*type, WaveFormatEx::kAvgBytesPerSecOffset) : 0;
}

uint32_t FormatAudioSampleRate(const MediaType* type) {
    return isWave(type) ? field32(*type, WaveFormatEx::kSamplesPerSecOffset) : 0;
}

uint32_t FormatVideoBitrate(const MediaType* type) {
    if (!isVideoInfo(type) && !isVideoInfo2(type))
        return 0;
    // Both video header layouts begin with the same fields, so one offset serves either type. The
    // same holds for the frame duration.
    return field32(*type, VideoInfoHeader::kBitRateOffset);
}

ReferenceTime FormatFrameDuration(const MediaType* type) {
    if (!isVideoInfo(type) && !isVideoInfo2(type))
        return 0;
    return ReferenceTime(field64(*type, VideoInfoHeader::kAvgTimePerFrameOffset));
}

std::optional<BitmapInfoHeader> FormatBitmapHeader(const MediaType* type) {
    size_t offset = 0;
    if (isVideoInfo(type)) {
        offset = VideoInfoHeader::kBitmapOffset;
    } else if (isVideoInfo2(type)) {
        offset = VideoInfoHeader2::kBitmapOffset;
    } else {
        return std::nullopt;
    }
    auto bytes = type->formatBytes();
    // subspan() requires an offset no greater than the size. A block that ends exactly at the
    // offset yields an empty span, which read() has to judge.
    if (bytes.size() < offset)
        return std::nullopt;
    return BitmapInfoHeader::read(bytes.subspan(offset));
}

uint32_t FormatIsInterlaced(const MediaType* type) {
    if (!isVideoInfo2(type))
        return 0;
    return field32(*type, VideoInfoHeader2::kInterlaceFlagsOffset) & AMINTERLACE_IsInterlaced;
}

// The older video header has no aspect fields, so the bitmap's width and height are given as the
// ratio instead.
int32_t FormatPictureAspectX(const MediaType* type) {
    if (isVideoInfo2(type))
        return int32_t(field32(*type, VideoInfoHeader2::kPictAspectRatioXOffset));
    if (!isVideoInfo(type))
        return 0;
    auto bmi = FormatBitmapHeader(type);
    return bmi ? bmi->width : 0;
}

int32_t FormatPictureAspectY(const MediaType* type) {
    if (isVideoInfo2(type))
        return int32_t(field32(*type, VideoInfoHeader2::kPictAspectRatioYOffset));
    if (!isVideoInfo(type))
        return 0;
    auto bmi = FormatBitmapHeader(type);
    // The height keeps the sign it has in the header, where a negative value marks a top-down
    // bitmap.
    return bmi ? bmi->height : 0;
}

}  // namespace tessaly
