#include "filters/MediaTypeAccessors.h"

#include "mediakit/MediaGuids.h"
#include "platform/ByteOrder.h"

namespace tessaly {

namespace {

// Field offsets inside the format blocks (see FormatBlocks.h for the whole layouts).
constexpr size_t kWaveSamplesPerSec = 4;
constexpr size_t kWaveAvgBytesPerSec = 8;
constexpr size_t kVideoBitRate = 32;
constexpr size_t kVideoAvgTimePerFrame = 40;
constexpr size_t kVideo2InterlaceFlags = 48;
constexpr size_t kVideo2PictAspectX = 56;
constexpr size_t kVideo2PictAspectY = 60;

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

uint32_t FormatAudioBitrate(const MediaType* type) {
    return FormatAudioBytesPerSecond(type) * 8u;
}

uint32_t FormatAudioBytesPerSecond(const MediaType* type) {
    return isWave(type) ? field32(*type, kWaveAvgBytesPerSec) : 0;
}

uint32_t FormatAudioSampleRate(const MediaType* type) {
    return isWave(type) ? field32(*type, kWaveSamplesPerSec) : 0;
}

uint32_t FormatVideoBitrate(const MediaType* type) {
    if (!isVideoInfo(type) && !isVideoInfo2(type))
        return 0;
    return field32(*type, kVideoBitRate);
}

ReferenceTime FormatFrameDuration(const MediaType* type) {
    if (!isVideoInfo(type) && !isVideoInfo2(type))
        return 0;
    return ReferenceTime(field64(*type, kVideoAvgTimePerFrame));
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
    if (bytes.size() < offset)
        return std::nullopt;
    return BitmapInfoHeader::read(bytes.subspan(offset));
}

uint32_t FormatIsInterlaced(const MediaType* type) {
    if (!isVideoInfo2(type))
        return 0;
    return field32(*type, kVideo2InterlaceFlags) & AMINTERLACE_IsInterlaced;
}

int32_t FormatPictureAspectX(const MediaType* type) {
    if (isVideoInfo2(type))
        return int32_t(field32(*type, kVideo2PictAspectX));
    if (!isVideoInfo(type))
        return 0;
    auto bmi = FormatBitmapHeader(type);
    return bmi ? bmi->width : 0;
}

int32_t FormatPictureAspectY(const MediaType* type) {
    if (isVideoInfo2(type))
        return int32_t(field32(*type, kVideo2PictAspectY));
    if (!isVideoInfo(type))
        return 0;
    auto bmi = FormatBitmapHeader(type);
    return bmi ? bmi->height : 0;
}

}  // namespace tessaly
