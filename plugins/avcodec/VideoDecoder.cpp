/*
 * Decodes compressed or raw video into RGB24, RGB32 or YV12 samples. While pins connect, the input
 * type is checked for a usable, enabled decoder and reduced to InputFacts, from which the output
 * types are built and checked. SetMediaType() then fixes picture_, which sizes the buffers and
 * steers the conversion. While streaming, packetIn() records each packet's time and deliverFrame()
 * turns each decoded frame into a timed sample. startOutput() sets the timing up and flushOutput()
 * clears it again at a break in the stream.
 */
#include "avcodec/VideoDecoder.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "avcodec/DecoderSettings.h"
#include "codeckit/ComponentSupport.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"

namespace tessaly {

namespace {

// In units of 100 ns: 40 ms, or 25 pictures a second. Used when neither the media type nor the
// stream's timing gives a duration.
constexpr ReferenceTime kDefaultFrameDuration = 400'000;
// Pictures waiting for the delivery thread. The allocator has room for them, the one being
// converted and the one downstream is working on.
constexpr size_t kQueuedPictures = 1;

// Ties a picture layout to the subtype, bit depth and compression that describe it in a media
// type, so offering, checking and converting use the same values.
struct OutputKind {
    PictureLayout layout;
    Guid subtype;
    uint16_t bitCount;
    uint32_t compression;
};
const OutputKind kRgb24{PictureLayout::Rgb24, MEDIASUBTYPE_RGB24, 24, 0};
const OutputKind kRgb32{PictureLayout::Rgb32, MEDIASUBTYPE_RGB32, 32, 0};
const OutputKind kYv12{PictureLayout::Yv12, MEDIASUBTYPE_YV12, 12, makeFourCc("YV12")};

// The result points to a constant of this file and stays valid; null means the subtype is not one
// the decoder can produce.
const OutputKind* outputKindOf(const Guid& subtype) {
    for (const OutputKind* k : {&kRgb24, &kRgb32, &kYv12})
        if (k->subtype == subtype)
            return k;
    return nullptr;
}

}  // namespace

VideoDecoder::VideoDecoder() : DecoderFilter(CLSID_FfdshowVideo, kQueuedPictures) {}

RefPtr<IBaseFilter> VideoDecoder::create() {
    return RefPtr<IBaseFilter>::adopt(new VideoDecoder());
}

// Null means the input is refused. Otherwise the codec is known, its format is not disabled in the
// settings, and libavcodec has a decoder for it.
ParametersPtr VideoDecoder::decodableParameters(const MediaType& type,
                                                MediaTypeTiming* timing) const {
    if (type.majorType != MEDIATYPE_Video)
        return nullptr;
    ParametersPtr par = parametersOf(type, AVMEDIA_TYPE_VIDEO, timing);
    if (!par)
        return nullptr;
    if (par->codec_id == AV_CODEC_ID_RAWVIDEO) {
        // Bottom-up 24-bit RGB is what the program's filters take: it needs no decoder. Every
        // other raw picture (YUV, top-down or another RGB layout) is converted like a decoded
        // one.
        std::optional<VideoFacts> v = readVideoFacts(type);
        if (type.subType == MEDIASUBTYPE_RGB24 && v && v->bmi.height > 0)
            return nullptr;
    }
    // A codec without a value name is refused too, even if libavcodec could decode it.
    const char* name = decoderValueName(DecoderKind::Video, type, par->codec_id);
    if (!name || !decoderFormatEnabled(DecoderKind::Video, name) ||
        !avcodec_find_decoder(par->codec_id))
        return nullptr;
    return par;
}

// Yields nothing for a type without a readable video format, a width that is not positive or a
// height of zero. A negative height, meaning top-down rows, is accepted and used as its absolute
// value.
std::optional<VideoDecoder::InputFacts> VideoDecoder::inputFacts(const MediaType& type) {
    std::optional<VideoFacts> v = readVideoFacts(type);
    if (!v || v->bmi.width <= 0 || v->bmi.height == 0)
        return std::nullopt;
    InputFacts f;
    f.rotation = int(v->rotation);
    bool sideways = f.rotation == 90 || f.rotation == 270;
    // Pictures leave as they are shown: a quarter turn exchanges width and height.
    f.width = sideways ? std::abs(v->bmi.height) : v->bmi.width;
    f.height = sideways ? v->bmi.width : std::abs(v->bmi.height);
    f.frameDuration = v->avgTimePerFrame;
    f.interlaceFlags = v->interlaceFlags;
    f.aspectX = sideways ? v->pictAspectRatioY : v->pictAspectRatioX;
    f.aspectY = sideways ? v->pictAspectRatioX : v->pictAspectRatioY;
    // Compares the display ratio with the pixel ratio by cross-multiplying, in 64 bits so the
    // products cannot overflow. 16:9 at 1280 x 720 gives 11520 on both sides and is not
    // anamorphic; at 720 x 576 it gives 9216 against 6480 and is.
    bool anamorphic =
        f.aspectX && f.aspectY &&
        uint64_t(f.aspectX) * uint64_t(f.height) != uint64_t(f.aspectY) * uint64_t(f.width);
    // The older VideoInfoHeader has no fields for aspect ratio or interlacing, so such pictures
    // are offered with VideoInfoHeader2.
    f.useVih2 = anamorphic || (f.interlaceFlags & AMINTERLACE_IsInterlaced);
    return f;
}

HRESULT VideoDecoder::CheckInputType(const MediaType& type) {
    return decodableParameters(type, nullptr) && inputFacts(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Builds the list anew from the connected input type, in order of preference. It is empty when
// that type gives no usable facts, which GetMediaType() reports as E_UNEXPECTED.
std::vector<MediaType> VideoDecoder::outputTypes() {
    std::vector<MediaType> types;
    std::optional<InputFacts> f = inputFacts(GetPin(0)->currentMediaType());
    if (!f)
        return types;
    auto make = [&](const OutputKind& kind, bool vih2) {
        BitmapInfoHeader bmi;
        bmi.width = f->width;
        bmi.height = f->height;
        bmi.bitCount = kind.bitCount;
        bmi.compression = kind.compression;
        bmi.sizeImage = pictureBytes(PictureFormat{kind.layout, f->width, f->height});
        MediaType mt;
        if (vih2) {
            VideoInfoHeader2 v;
            v.avgTimePerFrame = f->frameDuration;
            v.interlaceFlags = f->interlaceFlags;
            // Without an aspect ratio in the input, the picture size stands in, which means square
            // pixels.
            v.pictAspectRatioX = f->aspectX ? f->aspectX : uint32_t(f->width);
            v.pictAspectRatioY = f->aspectY ? f->aspectY : uint32_t(f->height);
            v.bmi = bmi;
            mt = makeVideoInfo2Type(kind.subtype, v);
        } else {
            VideoInfoHeader v;
            v.avgTimePerFrame = f->frameDuration;
            v.bmi = bmi;
            mt = makeVideoInfoType(kind.subtype, v);
        }
        mt.fixedSizeSamples = true;
        mt.temporalCompression = false;
        mt.sampleSize = bmi.sizeImage;
        types.push_back(std::move(mt));
    };
    // An interlaced, unrotated 720 x 576 input gives four types: RGB24 with the newer header,
    // RGB24 with the older one for filters that know only that, then RGB32 and YV12 with the
    // newer.
    make(kRgb24, f->useVih2);
    if (f->useVih2)
        make(kRgb24, false);
    make(kRgb32, f->useVih2);
    // YV12 needs even sizes because each chroma sample covers 2 x 2 pixels. CheckTransform()
    // repeats this condition, so the two must change together.
    if (f->width % 2 == 0 && f->height % 2 == 0 && f->rotation == 0)
        make(kYv12, f->useVih2);
    return types;
}

HRESULT VideoDecoder::GetMediaType(int position, MediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    std::vector<MediaType> types = outputTypes();
    if (types.empty())
        return E_UNEXPECTED;
    if (size_t(position) >= types.size())
        return VFW_S_NO_MORE_ITEMS;
    *type = std::move(types[size_t(position)]);
    return S_OK;
}

HRESULT VideoDecoder::CheckTransform(const MediaType& in, const MediaType& out) {
    std::optional<InputFacts> f = inputFacts(in);
    const OutputKind* kind = outputKindOf(out.subType);
    if (!f || !kind || out.majorType != MEDIATYPE_Video ||
        (out.formatType != FORMAT_VideoInfo && out.formatType != FORMAT_VideoInfo2))
        return VFW_E_TYPE_NOT_ACCEPTED;
    std::optional<VideoFacts> o = readVideoFacts(out);
    // The height is compared with its sign: f->height is positive, so a top-down output type is
    // refused.
    if (!o || o->bmi.width != f->width || o->bmi.height != f->height ||
        o->bmi.bitCount != kind->bitCount)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (kind->layout == PictureLayout::Yv12 && (f->width % 2 || f->height % 2 || f->rotation))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT VideoDecoder::SetMediaType(PinDirection direction, const MediaType& type) {
    if (direction == PinDirection::Output) {
        const OutputKind* kind = outputKindOf(type.subType);
        std::optional<VideoFacts> o = readVideoFacts(type);
        if (!kind || !o)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // DecideBufferSize() and deliverFrame() rely on this format, so it has to be set before
        // buffers are requested.
        picture_ = PictureFormat{kind->layout, o->bmi.width, std::abs(o->bmi.height)};
    }
    return S_OK;
}

HRESULT VideoDecoder::DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) {
    // libswscale writes whole groups of pixels, so a row whose width is no multiple of the group
    // is written a little past its end; bottom-up, the top row is the last in memory. The slack
    // keeps those bytes inside the buffer.
    int32_t slack = int32_t(dibRowBytes(picture_.width, 32)) + 256;
    return requestBuffers(allocator, request, int32_t(kQueuedPictures) + 2,
                          int32_t(pictureBytes(picture_)) + slack);
}

void VideoDecoder::prepareDecoder(AVCodecContext* decoder) {
    // Zero lets libavcodec choose the number of threads from the processors. Both fields have to
    // be set before the codec is opened. With frame threads, pictures come out several packets
    // late.
    decoder->thread_count = 0;
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
}

HRESULT VideoDecoder::startOutput(const MediaTypeTiming& timing) {
    std::optional<InputFacts> f = inputFacts(GetPin(0)->currentMediaType());
    if (!f)
        return VFW_E_TYPE_NOT_ACCEPTED;
    rotation_ = f->rotation;
    // The media type's own duration wins, then the one found with the codec parameters, then the
    // default.
    frameDuration_ = f->frameDuration > 0       ? f->frameDuration
                     : timing.frameDuration > 0 ? timing.frameDuration
                                                : kDefaultFrameDuration;
    flushOutput();
    return S_OK;
}

void VideoDecoder::flushOutput() {
    times_.reset();
    nextStart_ = 0;
    // The next delivered sample is marked as a break, so downstream does not join it to what came
    // before.
    discontinuity_ = true;
}

HRESULT VideoDecoder::StopStreaming() {
    converter_.reset();
    return DecoderFilter::StopStreaming();
}

void VideoDecoder::packetIn(const AVPacket& packet) {
    times_.packetIn(packet.pts != AV_NOPTS_VALUE ? packet.pts : PresentationTimes::kNone);
}

void VideoDecoder::packetRefused(const AVPacket& packet) {
    // Untimed packets added nothing to the pending times, so there is nothing to take back.
    if (packet.pts != AV_NOPTS_VALUE)
        times_.packetRefused(packet.pts);
}

HRESULT VideoDecoder::deliverFrame(const AVFrame& frame) {
    int64_t t =
        times_.pictureOut(frame.pts != AV_NOPTS_VALUE ? frame.pts : PresentationTimes::kNone);
    bool timed = t != PresentationTimes::kNone;
    // An untimed picture continues where the one before ended: after a start of 800000 with a
    // duration of 400000 it starts at 1200000.
    ReferenceTime start = timed ? t : nextStart_;
    ReferenceTime stop = start + (frame.pkt_duration > 0 ? frame.pkt_duration : frameDuration_);
    // Moved on before a buffer is requested, so a picture lost to a failure below still takes up
    // its time.
    nextStart_ = stop;

    RefPtr<MediaSample> out;
    HRESULT hr = output_->GetDeliveryBuffer(&out, &start, &stop, 0);
    if (failed(hr))
        return hr;
    int32_t bytes = int32_t(pictureBytes(picture_));
    // The allocator may have been settled with other sizes, so the buffer is checked before the
    // converter writes to it.
    if (out->GetSize() < bytes)
        return VFW_E_BUFFER_OVERFLOW;
    if (!converter_.toPicture(frame, picture_, out->GetPointer(), rotation_))
        return VFW_E_UNSUPPORTED_VIDEO;
    out->SetActualDataLength(bytes);
    // A picture whose packet had no time keeps the start it is expected at, without a stop:
    // players show it in turn, while a measurement of the frame rate does not count it.
    out->SetTime(&start, timed ? &stop : nullptr);
    out->SetMediaTime(&start, &stop);
    // A decoded picture depends on no other, so each one is a sync point.
    out->SetSyncPoint(true);
    out->SetDiscontinuity(discontinuity_);
    // Cleared only once a sample carries the mark; a picture that failed earlier leaves it for the
    // next.
    discontinuity_ = false;
    return deliver(out.get());
}

}  // namespace tessaly
