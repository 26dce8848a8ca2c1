/*
 * Compresses RGB24 pictures with a libavcodec encoder and passes the packets downstream. The
 * output type depends on an opened encoder, so buildOutputType opens one and keeps it in primed_
 * under configMutex_; StartStreaming takes it over if settings and size still match. While
 * streaming, submitInput turns a sample into a pooled frame, numbers it from the first picture and
 * queues it for the encoding thread, where encode and drain deliver the packets. finish empties
 * the encoder once the queue is idle, and flush replaces it.
 */
#include "codeckit/VideoEncoderFilter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>

#include "codeckit/ComponentSupport.h"
#include "codeckit/PacketDelivery.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"

namespace tessaly {

namespace {

constexpr ReferenceTime kDefaultFrameDuration = 400'000;  // 25 frames a second
// Pictures waiting for the encoding thread. The frame pool has room for them, the one being
// filled, the one being encoded, one the codec keeps between calls and one per codec thread (a
// frame-threaded encoder holds a picture on each), so that filling a picture never copies one.
constexpr size_t kQueuedFrames = 2;
// With 8 codec threads this gives 2 + 3 + 8 = 13 frames. A thread count of 0 is raised to 1, so
// the pool has at least 6.
int poolFrames(const AVCodecContext& encoder) {
    return int(kQueuedFrames) + 3 + std::max(encoder.thread_count, 1);
}

// The output pin answers IAMStreamConfig for its filter.
class EncoderOutputPin : public TransformOutputPin, public IAMStreamConfig {
  public:
    EncoderOutputPin(VideoEncoderFilter* filter, std::string name)
        : TransformOutputPin(filter, std::move(name)), encoder_(filter) {}
    HRESULT SetFormat(const MediaType& type) override { return encoder_->SetOutputFormat(type); }
    HRESULT GetFormat(MediaType* type) override { return encoder_->GetOutputFormat(type); }

  private:
    VideoEncoderFilter* encoder_;
};

}  // namespace

VideoEncoderFilter::VideoEncoderFilter(const Guid& clsid, uint32_t fourCc)
    : StreamTransformFilter(clsid, "Input", "Output"), fourCc_(fourCc) {}

// Reads request_ without locking, so callers hold configMutex_. Without a requested compression
// code the subtype serves for both, whether it was requested or is the default.
void VideoEncoderFilter::outputCodes(uint32_t* subtype, uint32_t* compression) const {
    *subtype = request_.subtypeFourCc ? request_.subtypeFourCc : defaultFourCc();
    *compression = request_.compression ? request_.compression : *subtype;
}

VideoEncoderFilter::~VideoEncoderFilter() = default;

std::unique_ptr<TransformOutputPin> VideoEncoderFilter::createOutputPin(const std::string& name) {
    return std::make_unique<EncoderOutputPin>(this, name);
}

// Input types are judged here for connection, transform checks and type changes on a sample alike.
// The height comes out positive, with its sign moved to topDown: -1080 becomes 1080 and true. Rows
// are padded to 4 bytes, so 1366 pixels take 4100 bytes rather than 4098.
std::optional<VideoEncoderFilter::InputFacts> VideoEncoderFilter::inputFacts(
    const MediaType& type) {
    if (type.majorType != MEDIATYPE_Video || type.subType != MEDIASUBTYPE_RGB24)
        return std::nullopt;
    if (type.formatType != FORMAT_VideoInfo && type.formatType != FORMAT_VideoInfo2)
        return std::nullopt;
    std::optional<VideoFacts> v = readVideoFacts(type);
    if (!v || v->bmi.bitCount != 24 || v->bmi.compression != 0)
        return std::nullopt;
    // The upper bounds also keep the size arithmetic in range: the largest picture is 16384 x 3 x
    // 16384 = 805,306,368 bytes, and even twice that fits a signed 32-bit buffer size.
    if (v->bmi.width <= 0 || v->bmi.height == 0 || v->bmi.width > 16384 ||
        std::abs(v->bmi.height) > 16384)
        return std::nullopt;
    InputFacts f;
    f.width = v->bmi.width;
    f.height = std::abs(v->bmi.height);
    f.topDown = v->bmi.height < 0;
    f.frameDuration = v->avgTimePerFrame > 0 ? v->avgTimePerFrame : kDefaultFrameDuration;
    f.rowBytes = dibRowBytes(f.width, 24);
    return f;
}

HRESULT VideoEncoderFilter::CheckInputType(const MediaType& type) {
    std::optional<InputFacts> f = inputFacts(type);
    if (!f)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (needsEvenSize() && (f->width % 2 || f->height % 2))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

void VideoEncoderFilter::describeColour(AVCodecContext* ctx) {
    // Limited-range YUV gets the matrix a player expects for the picture's size, and says so;
    // the full-range JPEG formats and RGB keep their own conventions.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(ctx->pix_fmt);
    bool jpeg = ctx->pix_fmt == AV_PIX_FMT_YUVJ420P || ctx->pix_fmt == AV_PIX_FMT_YUVJ422P ||
                ctx->pix_fmt == AV_PIX_FMT_YUVJ444P;
    if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB) || d->nb_components < 3 || jpeg)
        return;
    // The matrix set here is also the one submitInput passes to the converter, so the pixels agree
    // with the tag. An encoder that tags a different matrix in configure() changes both together.
    ColourDescription colour = colourForSize(ctx->width, ctx->height);
    ctx->colorspace = AVColorSpace(colour.colorspace);
    ctx->color_primaries = AVColorPrimaries(colour.primaries);
    ctx->color_trc = AVColorTransferCharacteristic(colour.transfer);
    ctx->color_range = AVCOL_RANGE_MPEG;
}

HRESULT VideoEncoderFilter::openEncoder(const InputFacts& in, CodecContextPtr* encoder) {
    return openEncoderContext(
        codec(),
        [&](AVCodecContext* ctx, AVDictionary** options) {
            ctx->width = in.width;
            ctx->height = in.height;
            ctx->pix_fmt = pixelFormat();
            // The default duration of 400,000 units gives 10,000,000 / 400,000 = 25/1 and so a
            // time base of 1/25, one tick a picture. 65535 bounds the numerator and denominator of
            // the fraction.
            ctx->framerate = av_d2q(double(kUnitsPerSecond) / double(in.frameDuration), 65535);
            ctx->time_base = av_inv_q(ctx->framerate);
            ctx->sample_aspect_ratio = AVRational{1, 1};
            // Zero leaves the number of threads to libavcodec. configure() runs after all these
            // defaults, so a derived encoder can override them.
            ctx->thread_count = 0;
            describeColour(ctx);
            return configure(ctx, options);
        },
        encoder);
}

HRESULT VideoEncoderFilter::buildOutputType(MediaType* type) {
    BasePin* in = GetPin(0);
    if (!in->isConnected())
        return VFW_E_NOT_CONNECTED;
    std::optional<InputFacts> facts = inputFacts(in->currentMediaType());
    if (!facts)
        return E_UNEXPECTED;

    std::lock_guard lock(configMutex_);
    // Read before the encoder is opened: if the settings change during the open, primedGeneration_
    // stays behind and the next comparison opens a new one. Reading it afterwards would mark an
    // outdated encoder as current.
    uint64_t generation = settingsGeneration_.load();
    // The frame rate is compared after the same av_d2q rounding that openEncoder uses. Comparing
    // the unrounded duration could reopen the encoder on every call.
    if (!primed_ || primedGeneration_ != generation || primed_->width != facts->width ||
        primed_->height != facts->height ||
        av_cmp_q(primed_->framerate,
                 av_d2q(double(kUnitsPerSecond) / double(facts->frameDuration), 65535)) != 0) {
        primed_.reset();
        HRESULT hr = openEncoder(*facts, &primed_);
        if (failed(hr))
            return hr;
        primedGeneration_ = generation;
    }

    VideoInfoHeader vih;
    vih.bitRate = request_.bitRate ? request_.bitRate : nominalBitRate();
    vih.avgTimePerFrame = facts->frameDuration;
    vih.bmi.width = facts->width;
    vih.bmi.height = facts->height;
    // Some decoders read the coding mode from the bit count (HuffYUV), so the encoder's own
    // value is announced when it has one.
    vih.bmi.bitCount =
        uint16_t(primed_->bits_per_coded_sample > 0 ? primed_->bits_per_coded_sample : 24);
    uint32_t subtype = 0;
    outputCodes(&subtype, &vih.bmi.compression);
    // The image size is announced as that of the uncompressed 24-bit picture. The encoder's
    // extradata, if it has some, follows the header as trailing bytes, where a decoder finds its
    // setup data.
    vih.bmi.sizeImage = dibImageBytes(facts->width, facts->height, 24);
    if (primed_->extradata_size > 0)
        vih.trailing.assign(primed_->extradata, primed_->extradata + primed_->extradata_size);
    *type = makeVideoInfoType(Guid::fromFourCc(subtype), vih);
    // Only a codec known to be intra-only is announced without temporal compression; one that has
    // no descriptor counts as temporal.
    const AVCodecDescriptor* d = avcodec_descriptor_get(primed_->codec_id);
    type->temporalCompression = !(d && (d->props & AV_CODEC_PROP_INTRA_ONLY));
    return S_OK;
}

HRESULT VideoEncoderFilter::GetMediaType(int position, MediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    HRESULT hr = buildOutputType(type);
    return hr == VFW_E_NOT_CONNECTED ? E_UNEXPECTED : hr;
}

HRESULT VideoEncoderFilter::CheckTransform(const MediaType& in, const MediaType& out) {
    std::optional<InputFacts> facts = inputFacts(in);
    if (!facts)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Only FORMAT_VideoInfo passes, the form buildOutputType makes. SetOutputFormat also takes
    // FORMAT_VideoInfo2, because it uses just the codes and the bitrate from the requested type.
    if (out.majorType != MEDIATYPE_Video || out.formatType != FORMAT_VideoInfo)
        return VFW_E_TYPE_NOT_ACCEPTED;
    std::optional<VideoFacts> o = readVideoFacts(out);
    if (!o || o->bmi.width != facts->width || std::abs(o->bmi.height) != facts->height)
        return VFW_E_TYPE_NOT_ACCEPTED;
    std::lock_guard lock(configMutex_);
    uint32_t subtype = 0, compression = 0;
    outputCodes(&subtype, &compression);
    if (out.subType != Guid::fromFourCc(subtype) || o->bmi.compression != compression)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT VideoEncoderFilter::SetOutputFormat(const MediaType& type) {
    // The stream goes on with the type it started with; nothing is changed behind it.
    if (isActive())
        return VFW_E_NOT_STOPPED;
    if (type.majorType != MEDIATYPE_Video || !(type.subType.isFourCc() && type.subType.data1 != 0))
        return VFW_E_INVALIDMEDIATYPE;
    std::optional<VideoFacts> facts = readVideoFacts(type);
    if (!facts || (type.formatType != FORMAT_VideoInfo && type.formatType != FORMAT_VideoInfo2))
        return VFW_E_INVALIDMEDIATYPE;
    {
        std::lock_guard lock(configMutex_);
        request_.subtypeFourCc = type.subType.data1;
        request_.compression = facts->bmi.compression ? facts->bmi.compression : type.subType.data1;
        // Only a new, nonzero bitrate advances the generation and so makes the primed encoder
        // outdated. A change of the codes alone alters the announced type and keeps the encoder.
        // The block ends before buildOutputType is called, as that locks configMutex_ itself.
        if (facts->bitRate && facts->bitRate != request_.bitRate) {
            request_.bitRate = facts->bitRate;
            requestedBitRate_ = facts->bitRate;
            settingsGeneration_.fetch_add(1);  // encoders that follow the bitrate start anew
        }
    }
    BasePin* out = GetPin(1);
    if (!out->isConnected())
        return S_OK;
    MediaType next;
    HRESULT hr = buildOutputType(&next);
    if (failed(hr))
        return hr;
    return reconnectOutput(this, out, next);
}

// Returns the atomic copy instead of request_.bitRate because buildOutputType holds configMutex_
// while configure() runs; taking that lock here would deadlock a configure() that asks for the
// bitrate.
uint32_t VideoEncoderFilter::requestedBitRate() {
    return requestedBitRate_.load();
}

HRESULT VideoEncoderFilter::GetOutputFormat(MediaType* type) {
    if (!type)
        return E_POINTER;
    return buildOutputType(type);
}

HRESULT VideoEncoderFilter::DecideBufferSize(MemAllocator* allocator,
                                             AllocatorProperties* request) {
    std::optional<InputFacts> facts = inputFacts(GetPin(0)->currentMediaType());
    if (!facts)
        return E_UNEXPECTED;
    uint32_t raw = dibImageBytes(facts->width, facts->height, 24);
    // The extra 65536 bytes leave room for headers and for small pictures that hardly compress. At
    // 1920 x 1080 the raw picture is 6,220,800 bytes, so the request is 6,286,336 bytes, or
    // 12,507,136 for a lossless encoder, whose output may exceed its input.
    uint64_t size = (lossless() ? 2ull * raw : raw) + 65536;
    return requestBuffers(allocator, request, 3, int32_t(std::min<uint64_t>(size, INT32_MAX)));
}

HRESULT VideoEncoderFilter::StartStreaming() {
    std::optional<InputFacts> facts = inputFacts(GetPin(0)->currentMediaType());
    if (!facts)
        return E_UNEXPECTED;
    {
        std::lock_guard lock(configMutex_);
        // Moving the encoder leaves primed_ empty, so a later buildOutputType opens another and
        // never touches the one that is streaming.
        if (primed_ && primedGeneration_ == settingsGeneration_.load() &&
            primed_->width == facts->width && primed_->height == facts->height) {
            encoder_ = std::move(primed_);
        }
    }
    if (!encoder_) {
        HRESULT hr = openEncoder(*facts, &encoder_);
        if (failed(hr))
            return hr;
    }
    packet_.reset(av_packet_alloc());
    if (!packet_ || !frames_.initVideo(encoder_->pix_fmt, encoder_->width, encoder_->height,
                                       poolFrames(*encoder_)))
        return E_OUTOFMEMORY;
    input_ = *facts;
    // Read back from the opened encoder, since configure() may have replaced the time base set in
    // openEncoder.
    timeBase_ = encoder_->time_base;
    originSet_ = false;
    lastPts_ = AV_NOPTS_VALUE;
    nextStart_ = 0;
    discontinuity_ = true;
    drained_ = false;
    setTiming(0, input_.frameDuration);
    // Started last, because the encoding thread works with the encoder, packet and timing prepared
    // above.
    return worker_.start(kQueuedFrames) ? S_OK : E_OUTOFMEMORY;
}

// The three values are replaced together under the lock, so drain() cannot pair a new origin with
// an old duration.
void VideoEncoderFilter::setTiming(ReferenceTime origin, ReferenceTime frameDuration) {
    std::lock_guard lock(timingMutex_);
    timing_ = PacketTiming{timeBase_, origin, frameDuration};
}

HRESULT VideoEncoderFilter::StopStreaming() {
    // The worker stops before anything is released, as encode() and drain() use encoder_ and
    // packet_ on its thread.
    worker_.stop();
    encoder_.reset();
    packet_.reset();
    frames_.clear();
    converter_.reset();
    return S_OK;
}

HRESULT VideoEncoderFilter::submitInput(MediaSample* sample) {
    if (!encoder_ || drained_)
        return S_FALSE;
    // A type attached to the sample applies from this picture on, including the length check
    // below. One that inputFacts refuses is ignored and the previous facts stay in force.
    if (const MediaType* changed = sample->GetMediaType()) {
        if (std::optional<InputFacts> f = inputFacts(*changed)) {
            input_ = *f;
            setTiming(origin_, input_.frameDuration);
        }
    }
    int32_t length = sample->GetActualDataLength();
    if (length < 0 || uint64_t(length) < uint64_t(input_.rowBytes) * uint64_t(input_.height))
        return VFW_E_BUFFER_UNDERFLOW;

    ReferenceTime start = 0, stop = 0;
    // A sample without times starts where the previous one stopped; one with only a start, or with
    // a stop not after its start, lasts one frame duration. At 25 frames a second an untimed
    // picture after a stop of 800,000 runs from 800,000 to 1,200,000.
    HRESULT timeHr = sample->GetTime(&start, &stop);
    if (failed(timeHr)) {
        start = nextStart_;
        stop = start + input_.frameDuration;
    } else if (timeHr != S_OK || stop <= start) {
        stop = start + input_.frameDuration;
    }
    // The first picture after a start or flush becomes pts 0. Its start goes into the timing
    // record before the picture is queued, so that its packets are delivered with the right
    // origin.
    if (!originSet_) {
        origin_ = start;
        originSet_ = true;
        setTiming(origin_, input_.frameDuration);
    }
    // Encoders expect strictly rising pts, but rounding to the time base can make two equal. With
    // a time base of 1/25, starts 1,200,000 and 1,390,000 after the origin both give 3, so the
    // second becomes 4.
    int64_t pts = av_rescale_q(start - origin_, kReferenceTimeBase, timeBase_);
    if (lastPts_ != AV_NOPTS_VALUE && pts <= lastPts_)
        pts = lastPts_ + 1;
    lastPts_ = pts;
    nextStart_ = stop;

    AVFrame* frame = frames_.next();
    if (!frame)
        return E_OUTOFMEMORY;
    if (!converter_.fromRgb24(sample->GetPointer(), input_.width, input_.height, input_.topDown,
                              frame, encoder_->colorspace))
        return E_FAIL;
    frame->pts = pts;
    // Frames are reused from the pool; NONE leaves the choice of picture type to the encoder.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    return worker_.submit(frame);
}

// avcodec_send_frame answers EAGAIN while output waits to be read, and that would count as a
// failure here. Draining after each frame keeps room for the next.
HRESULT VideoEncoderFilter::encode(AVFrame* frame) {
    if (avcodec_send_frame(encoder_.get(), frame) < 0)
        return E_FAIL;
    return drain(false);
}

HRESULT VideoEncoderFilter::drain(bool final) {
    PacketTiming timing;
    {
        // Copied once so that the lock is not held during delivery, which may block downstream
        // while submitInput needs setTiming.
        std::lock_guard lock(timingMutex_);
        timing = timing_;
    }
    for (;;) {
        int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
        // EAGAIN means the encoder wants more input and EOF that it has been emptied after the
        // null frame; both are normal ends of the loop.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return S_OK;
        if (rc < 0)
            return E_FAIL;
        HRESULT hr = deliverPacket(output_.get(), *packet_, timing, discontinuity_);
        // The packet is reused for the next receive, so its data is released whether or not
        // delivery succeeded.
        av_packet_unref(packet_.get());
        discontinuity_ = false;
        // While draining at the end every packet is offered even if downstream refuses one.
        if (hr != S_OK && !final)
            return hr;
        if (failed(hr) && final)
            return hr;
    }
}

HRESULT VideoEncoderFilter::finish() {
    if (!encoder_ || drained_)
        return S_OK;
    // Set first, so a repeated call does nothing and later samples get S_FALSE. The encoder may be
    // touched here only after waitIdle, since the encoding thread uses the same context; the null
    // frame then tells it to give out what it still holds.
    drained_ = true;
    HRESULT hr = worker_.waitIdle();
    if (hr == S_OK && avcodec_send_frame(encoder_.get(), nullptr) >= 0)
        hr = drain(true);
    return hr;
}

void VideoEncoderFilter::interrupt(HRESULT why) {
    // A streaming thread waiting for room in the encoding queue lets go of the receive lock.
    worker_.refuse(why);
}

void VideoEncoderFilter::settle() {
    // The packets of pictures already taken belong to the segment before.
    worker_.waitIdle();
}

void VideoEncoderFilter::flush() {
    worker_.resume();
    if (encoder_) {
        // An encoder cannot forget what it holds: start a fresh one.
        encoder_.reset();
        if (failed(openEncoder(input_, &encoder_)))
            encoder_.reset();
        // The next picture sets a new origin and counts from 0 again, matching the fresh encoder.
        // Clearing drained_ lets input in again after an end of stream.
        originSet_ = false;
        lastPts_ = AV_NOPTS_VALUE;
        discontinuity_ = true;
        drained_ = false;
    }
}

}  // namespace tessaly
