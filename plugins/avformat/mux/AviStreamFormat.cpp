/*
 * Translates a connection's media type into what the AVI file stores for that stream: header
 * codes, format chunk, chunk suffix and the way audio chunks count time. describeAviStream
 * dispatches on the major type, and an empty result means the type is refused, which makes it both
 * the acceptance test and the source of the writer's settings. The format chunk is padded last,
 * after its contents are final.
 */
#include "avformat/mux/AviStreamFormat.h"

#include "avformat/mux/MuxMediaTypes.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "platform/ByteOrder.h"
#include "platform/Guid.h"

#include <algorithm>

namespace tessaly {

namespace {

// The writer emits the format chunk with no pad byte of its own, and RIFF chunks must start at
// even offsets, so the data itself is made even.
void padEven(std::vector<uint8_t>& bytes) {
    if (bytes.size() % 2)
        bytes.push_back(0);
}

std::optional<AviStreamFormat> describeVideo(const MediaType& type) {
    bool rgb = type.subType == MEDIASUBTYPE_RGB24 || type.subType == MEDIASUBTYPE_RGB32;
    if (!rgb && !type.subType.isFourCc())
        return std::nullopt;
    if (type.formatType != FORMAT_VideoInfo && type.formatType != FORMAT_VideoInfo2)
        return std::nullopt;
    auto bitmap = readVideoBitmap(type);
    if (!bitmap || bitmap->bmi.width <= 0 || bitmap->bmi.height == 0)
        return std::nullopt;
    AviStreamFormat f;
    f.kind = AviStreamKind::Video;
    f.fccType = makeFourCc("vids");
    bool uncompressed = bitmap->bmi.compression == 0;
    if (rgb && !uncompressed)
        return std::nullopt;
    f.fccHandler = uncompressed ? 0 : bitmap->bmi.compression;
    f.suffix[0] = 'd';
    f.suffix[1] = uncompressed ? 'b' : 'c';
    f.frameDuration = bitmap->avgTimePerFrame > 0 ? bitmap->avgTimePerFrame : 0;
    f.width = bitmap->bmi.width;
    // A negative height marks a top-down bitmap. The stream header gets the absolute value, while
    // the format chunk keeps the sign.
    f.height = bitmap->bmi.height < 0 ? -bitmap->bmi.height : bitmap->bmi.height;
    f.strf.resize(BitmapInfoHeader::kSize);
    BitmapInfoHeader bmi = bitmap->bmi;
    // The size field covers the header and the bytes that follow it, but not the pad byte padEven
    // may add.
    bmi.size = uint32_t(BitmapInfoHeader::kSize + bitmap->trailing.size());
    if (uncompressed && bmi.sizeImage == 0)
        bmi.sizeImage = dibImageBytes(bmi.width, bmi.height, bmi.bitCount);
    bmi.write(f.strf.data());
    f.strf.insert(f.strf.end(), bitmap->trailing.begin(), bitmap->trailing.end());
    padEven(f.strf);
    return f;
}

std::optional<AviStreamFormat> describeAudio(const MediaType& type) {
    auto wfx = readWaveFormat(type);
    if (!wfx || wfx->formatTag == 0 || wfx->channels == 0 || wfx->samplesPerSec == 0)
        return std::nullopt;
    AviStreamFormat f;
    f.kind = AviStreamKind::Audio;
    f.fccType = makeFourCc("auds");
    f.suffix[0] = 'w';
    f.suffix[1] = 'b';
    f.formatTag = wfx->formatTag;
    // A block alignment of 0 becomes 1 because the writer uses it as time scale and divisor. The
    // format chunk keeps the value as connected.
    f.blockAlign = wfx->blockAlign ? wfx->blockAlign : 1;
    f.avgBytesPerSec = wfx->avgBytesPerSec;
    f.samplesPerSec = wfx->samplesPerSec;
    f.strf = wfx->toBytes();
    AudioFamily family = audioFamily(type, *wfx);
    if (family == AudioFamily::MpegLayer3 || family == AudioFamily::MpegAudio) {
        f.timing = AviAudioTiming::Frames;
        f.frameKind = AudioFrameKind::Mpeg;
    } else if (family == AudioFamily::Ac3) {
        f.timing = AviAudioTiming::Frames;
        f.frameKind = AudioFrameKind::Ac3;
    } else if (family == AudioFamily::Dts) {
        f.timing = AviAudioTiming::Frames;
        f.frameKind = AudioFrameKind::Dts;
    } else if (family == AudioFamily::Aac) {
        f.timing = AviAudioTiming::Packets;
        // Offset 12 is nBlockAlign in WAVEFORMATEX. Stereo gives 1536; from 86 channels on the
        // product would exceed 16 bits and is capped at 65535.
        storeLe16(f.strf.data() + 12, uint16_t(std::min(768u * wfx->channels, 65535u)));
    } else {
        // Constant-rate audio counts time in bytes: it needs the byte rate.
        if (wfx->avgBytesPerSec == 0)
            return std::nullopt;
        f.timing = AviAudioTiming::Bytes;
    }
    padEven(f.strf);
    return f;
}

}  // namespace

std::optional<AviStreamFormat> describeAviStream(const MediaType& type) {
    if (type.majorType == MEDIATYPE_Video)
        return describeVideo(type);
    if (type.majorType == MEDIATYPE_Audio)
        return describeAudio(type);
    if (type.majorType == MEDIATYPE_Text ||
        (type.majorType == MEDIATYPE_Subtitle && type.subType == MEDIASUBTYPE_UTF8)) {
        // Text has no format data, so its strf chunk is written with length 0.
        AviStreamFormat f;
        f.kind = AviStreamKind::Text;
        f.fccType = makeFourCc("txts");
        f.suffix[0] = 't';
        f.suffix[1] = 'x';
        return f;
    }
    return std::nullopt;
}

}  // namespace tessaly
