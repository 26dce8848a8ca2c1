#include "avcodec/VideoDecoder.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "avcodec/DecoderSettings.h"
#include "common/MediaTypeMapping.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"

namespace tessaly {

namespace {

constexpr ReferenceTime kDefaultFrameDuration = 400'000;

struct ParametersDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersDeleter>;

// Codec parameters of a type the decoder may take (compressed video, or raw YUV), else null.
ParametersPtr decodableParameters(const MediaType& type, MediaTypeTiming* timing) {
    if (type.majorType != MEDIATYPE_Video)
        return nullptr;
    ParametersPtr par(avcodec_parameters_alloc());
    if (!par || codecParametersForMediaType(type, par.get(), timing) != S_OK)
        return nullptr;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO)
        return nullptr;
    if (par->codec_id == AV_CODEC_ID_RAWVIDEO) {
        // RGB pictures need no decoder; raw YUV is converted like any decoded picture.
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(par->format));
        if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB))
            return nullptr;
    }
    return par;
}

struct OutputKind {
    PictureLayout layout;
    Guid subtype;
    uint16_t bitCount;
    uint32_t compression;
};
const OutputKind kRgb24{PictureLayout::Rgb24, MEDIASUBTYPE_RGB24, 24, 0};
const OutputKind kRgb32{PictureLayout::Rgb32, MEDIASUBTYPE_RGB32, 32, 0};
const OutputKind kYv12{PictureLayout::Yv12, MEDIASUBTYPE_YV12, 12, makeFourCc("YV12")};

const OutputKind* outputKindOf(const Guid& subtype) {
    for (const OutputKind* k : {&kRgb24, &kRgb32, &kYv12})
        if (k->subtype == subtype)
            return k;
    return nullptr;
}

}  // namespace

VideoDecoder::VideoDecoder() : TransformFilter(CLSID_FfdshowVideo, "In", "Out") {}

RefPtr<IBaseFilter> VideoDecoder::create() {
    return RefPtr<IBaseFilter>::adopt(new VideoDecoder());
}

std::optional<VideoDecoder::InputFacts> VideoDecoder::inputFacts(const MediaType& type) {
    std::optional<VideoFacts> v = readVideoFacts(type);
    if (!v || v->bmi.width <= 0 || v->bmi.height == 0)
        return std::nullopt;
    InputFacts f;
    f.width = v->bmi.width;
    f.height = std::abs(v->bmi.height);
    f.frameDuration = v->avgTimePerFrame;
    f.interlaceFlags = v->interlaceFlags;
    f.aspectX = v->pictAspectRatioX;
    f.aspectY = v->pictAspectRatioY;
    bool anamorphic =
        f.aspectX && f.aspectY &&
        uint64_t(f.aspectX) * uint64_t(f.height) != uint64_t(f.aspectY) * uint64_t(f.width);
    f.useVih2 = anamorphic || (f.interlaceFlags & AMINTERLACE_IsInterlaced);
    return f;
}

HRESULT VideoDecoder::CheckInputType(const MediaType& type) {
    ParametersPtr par = decodableParameters(type, nullptr);
    if (!par || !inputFacts(type))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const char* name = decoderValueName(DecoderKind::Video, type, par->codec_id);
    if (!name || !decoderFormatEnabled(DecoderKind::Video, name))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (!avcodec_find_decoder(par->codec_id))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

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
    make(kRgb24, f->useVih2);
    if (f->useVih2)
        make(kRgb24, false);
    make(kRgb32, f->useVih2);
    if (f->width % 2 == 0 && f->height % 2 == 0)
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
    if (!o || o->bmi.width != f->width || o->bmi.height != f->height ||
        o->bmi.bitCount != kind->bitCount)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (kind->layout == PictureLayout::Yv12 && (f->width % 2 || f->height % 2))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT VideoDecoder::SetMediaType(PinDirection direction, const MediaType& type) {
    if (direction == PinDirection::Output) {
        const OutputKind* kind = outputKindOf(type.subType);
        std::optional<VideoFacts> o = readVideoFacts(type);
        if (!kind || !o)
            return VFW_E_TYPE_NOT_ACCEPTED;
        picture_ = PictureFormat{kind->layout, o->bmi.width, std::abs(o->bmi.height)};
    }
    return S_OK;
}

HRESULT VideoDecoder::DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) {
    int32_t size = int32_t(pictureBytes(picture_));
    if (size <= 0)
        return E_UNEXPECTED;
    request->cBuffers = std::max(request->cBuffers, 3);
    request->cbBuffer = std::max(request->cbBuffer, size);
    AllocatorProperties actual;
    HRESULT hr = allocator->SetProperties(*request, &actual);
    if (failed(hr))
        return hr;
    return actual.cbBuffer >= size ? S_OK : E_FAIL;
}

HRESULT VideoDecoder::StartStreaming() {
    const MediaType& in = GetPin(0)->currentMediaType();
    MediaTypeTiming timing;
    ParametersPtr par = decodableParameters(in, &timing);
    std::optional<InputFacts> f = inputFacts(in);
    const AVCodec* codec = par ? avcodec_find_decoder(par->codec_id) : nullptr;
    if (!codec || !f)
        return VFW_E_TYPE_NOT_ACCEPTED;
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par.get()) < 0)
        return E_OUTOFMEMORY;
    ctx->pkt_timebase = kReferenceTimeBase;
    ctx->thread_count = 0;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_)
        return E_OUTOFMEMORY;
    decoder_ = std::move(ctx);
    frameDuration_ = f->frameDuration > 0       ? f->frameDuration
                     : timing.frameDuration > 0 ? timing.frameDuration
                                                : kDefaultFrameDuration;
    nextStart_ = 0;
    discontinuity_ = true;
    counts_ = DecodeCounts{};
    times_.reset();
    return S_OK;
}

HRESULT VideoDecoder::StopStreaming() {
    decoder_.reset();
    frame_.reset();
    packet_.reset();
    packets_.clear();
    converter_.reset();
    return S_OK;
}

HRESULT VideoDecoder::Receive(MediaSample* sample) {
    if (!decoder_)
        return VFW_E_WRONG_STATE;
    HRESULT hr = packets_.fill(sample, packet_.get());
    if (hr == S_FALSE)
        return S_OK;
    if (failed(hr))
        return hr;
    hr = decode(packet_.get());
    av_packet_unref(packet_.get());
    return hr;
}

HRESULT VideoDecoder::decode(const AVPacket* packet) {
    int64_t time = packet && packet->pts != AV_NOPTS_VALUE ? packet->pts : PresentationTimes::kNone;
    if (packet)
        times_.packetIn(time);
    HRESULT hr = decodePacket(decoder_.get(), packet, frame_.get(), &counts_,
                              [this](const AVFrame& frame) { return deliverPicture(frame); });
    if (counts_.lastPacketRefused && time != PresentationTimes::kNone)
        times_.packetRefused(time);
    return hr;
}

HRESULT VideoDecoder::deliverPicture(const AVFrame& frame) {
    int64_t t =
        times_.pictureOut(frame.pts != AV_NOPTS_VALUE ? frame.pts : PresentationTimes::kNone);
    ReferenceTime start = t != PresentationTimes::kNone ? t : nextStart_;
    ReferenceTime stop = start + (frame.pkt_duration > 0 ? frame.pkt_duration : frameDuration_);
    nextStart_ = stop;

    RefPtr<MediaSample> out;
    HRESULT hr = output_->GetDeliveryBuffer(&out, &start, &stop, 0);
    if (failed(hr))
        return hr;
    int32_t bytes = int32_t(pictureBytes(picture_));
    if (out->GetSize() < bytes)
        return VFW_E_BUFFER_OVERFLOW;
    if (!converter_.toPicture(frame, picture_, out->GetPointer()))
        return VFW_E_UNSUPPORTED_VIDEO;
    out->SetActualDataLength(bytes);
    out->SetTime(&start, &stop);
    out->SetMediaTime(&start, &stop);
    out->SetSyncPoint(true);
    out->SetDiscontinuity(discontinuity_);
    discontinuity_ = false;
    return output_->Deliver(out.get());
}

HRESULT VideoDecoder::EndOfStream() {
    HRESULT drainHr = S_OK;
    if (decoder_)
        drainHr = decode(nullptr);
    HRESULT hr = TransformFilter::EndOfStream();
    return failed(drainHr) && drainHr != VFW_E_NOT_COMMITTED && drainHr != VFW_E_WRONG_STATE
               ? drainHr
               : hr;
}

HRESULT VideoDecoder::EndFlush() {
    {
        std::lock_guard receive(receiveLock_);
        if (decoder_)
            avcodec_flush_buffers(decoder_.get());
        nextStart_ = 0;
        discontinuity_ = true;
    }
    return TransformFilter::EndFlush();
}

}  // namespace tessaly
