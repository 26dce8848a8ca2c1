/*
 * Turns 16-bit PCM samples into encoded packets. submitInput() passes the data to pushSamples(),
 * which resamples it into the stage buffer and on into a FIFO; encodeFifo() cuts full frames from
 * there, and drain() delivers the packets that come out. finish() sends the delayed samples down
 * the same path, and flush() replaces the encoder and starts over. GetMediaType() opens an encoder
 * to describe its output, and StartStreaming() takes that one over when settings and rate still
 * match. primed_ is guarded by configMutex_, the streaming state by the receive lock.
 */
#include "codeckit/AudioEncoderFilter.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "codeckit/ComponentSupport.h"
#include "codeckit/PacketDelivery.h"
#include "common/MediaTypeMapping.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"

namespace tessaly {

namespace {

constexpr int kStageSamples = 8192;
constexpr int kVariableFrameSamples = 4096;
constexpr int kPoolFrames = 4;

// The order of kPreferred decides, not the codec's: one that lists S32 before S16 still gets S16.
// Without a match the codec's first format is taken.
AVSampleFormat chooseSampleFormat(const AVCodec* codec) {
    static constexpr AVSampleFormat kPreferred[] = {AV_SAMPLE_FMT_S16,  AV_SAMPLE_FMT_S16P,
                                                    AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT,
                                                    AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32};
    if (!codec->sample_fmts)
        return AV_SAMPLE_FMT_S16;
    for (AVSampleFormat want : kPreferred)
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == want)
                return want;
    return codec->sample_fmts[0];
}

bool layoutSupported(const AVCodec* codec, const AVChannelLayout& layout) {
    if (!codec->ch_layouts)
        return true;
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
        if (av_channel_layout_compare(l, &layout) == 0)
            return true;
    return false;
}

// A missing or unusable channel mask falls back to FFmpeg's default layout for the channel count.
void layoutOf(const PcmInput& in, AVChannelLayout* layout) {
    if (in.channelMask == 0 || av_channel_layout_from_mask(layout, in.channelMask) < 0)
        av_channel_layout_default(layout, in.channels);
}

}  // namespace

AudioEncoderFilter::AudioEncoderFilter(const Guid& clsid, uint16_t tag)
    : StreamTransformFilter(clsid, "Input", "Output"), tag_(tag) {}

// The samples and the pointer array are two allocations, and the samples must go first because
// they are reached through stage_[0].
AudioEncoderFilter::~AudioEncoderFilter() {
    if (stage_)
        av_freep(&stage_[0]);
    av_freep(&stage_);
}

int AudioEncoderFilter::outputRate(int inputRate) const {
    const AVCodec* c = codec();
    if (!c || !c->supported_samplerates)
        return inputRate;
    int below = 0, lowest = 0;
    // The list ends with a zero. With 48000, 44100 and 32000 supported, 96000 gives 48000, 40000
    // gives 32000, and 22050, below all of them, gives 32000.
    for (const int* r = c->supported_samplerates; *r; ++r) {
        if (*r == inputRate)
            return inputRate;
        if (*r < inputRate)
            below = std::max(below, *r);
        lowest = lowest ? std::min(lowest, *r) : *r;
    }
    return below ? below : lowest;
}

std::optional<PcmInput> AudioEncoderFilter::connectedInput() {
    BasePin* in = GetPin(0);
    if (!in->isConnected())
        return std::nullopt;
    return readPcm16Input(in->currentMediaType());
}

HRESULT AudioEncoderFilter::CheckInputType(const MediaType& type) {
    if (!readPcm16Input(type) || !codec())
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT AudioEncoderFilter::openEncoder(const PcmInput& in, CodecContextPtr* encoder) {
    const AVCodec* c = codec();
    return openEncoderContext(
        c,
        [&](AVCodecContext* ctx, AVDictionary** options) {
            ctx->sample_fmt = chooseSampleFormat(c);
            ctx->sample_rate = outputRate(int(in.sampleRate));
            // Time stamps count samples, which is why encodeFifo() can use samplesSent_ as pts.
            ctx->time_base = AVRational{1, ctx->sample_rate};
            AVChannelLayout layout{};
            if (in.channels <= maxChannels())
                layoutOf(in, &layout);
            // The layout is still empty when the input has more channels than maxChannels(). In
            // that case, or when the codec does not list the layout, a default layout of at most
            // two channels is used; mono stays mono.
            if (!layout.nb_channels || !layoutSupported(c, layout)) {
                av_channel_layout_uninit(&layout);
                av_channel_layout_default(&layout,
                                          std::min(in.channels, std::min(2, maxChannels())));
            }
            av_channel_layout_uninit(&ctx->ch_layout);
            // The plain assignment hands the layout's storage to the context, so the local copy
            // must not be released.
            ctx->ch_layout = layout;
            return configure(ctx, options);
        },
        encoder);
}

MediaType AudioEncoderFilter::describeOutput(const AVCodecContext& encoder) {
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par || avcodec_parameters_from_context(par, &encoder) < 0) {
        avcodec_parameters_free(&par);
        return MediaType();
    }
    par->codec_tag = tag_;
    StreamDescription stream;
    stream.family = ContainerFamily::Avi;
    std::optional<StreamMediaType> t = mediaTypeForCodec(*par, stream);
    avcodec_parameters_free(&par);
    if (!t)
        return MediaType();
    std::optional<WaveFormatEx> w = WaveFormatEx::read(t->type.formatBytes());
    // A 48000 Hz stereo stream gets 192000 bytes per second here.
    if (w && w->avgBytesPerSec == 0) {
        w->avgBytesPerSec = w->samplesPerSec * w->channels * 2;
        t->type.format = w->toBytes();
    }
    return t->type;
}

HRESULT AudioEncoderFilter::GetMediaType(int position, MediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    std::optional<PcmInput> in = connectedInput();
    if (!in)
        return E_UNEXPECTED;
    std::lock_guard lock(configMutex_);
    // Read before the encoder is opened, so that a settings change during the opening leaves an
    // old number behind and the next call opens again.
    uint64_t generation = settingsGeneration_.load();
    if (!primed_ || primedGeneration_ != generation ||
        primed_->sample_rate != outputRate(int(in->sampleRate))) {
        primed_.reset();
        HRESULT hr = openEncoder(*in, &primed_);
        if (failed(hr))
            return hr;
        primedGeneration_ = generation;
    }
    *type = describeOutput(*primed_);
    return type->majorType == MEDIATYPE_Audio ? S_OK : E_FAIL;
}

HRESULT AudioEncoderFilter::CheckTransform(const MediaType& in, const MediaType& out) {
    std::optional<PcmInput> pcm = readPcm16Input(in);
    if (!pcm || out.majorType != MEDIATYPE_Audio || out.formatType != FORMAT_WaveFormatEx ||
        out.subType != Guid::fromFourCc(tag_))
        return VFW_E_TYPE_NOT_ACCEPTED;
    std::optional<WaveFormatEx> w = WaveFormatEx::read(out.formatBytes());
    if (!w || int(w->samplesPerSec) != outputRate(int(pcm->sampleRate)))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT AudioEncoderFilter::DecideBufferSize(MemAllocator* allocator,
                                             AllocatorProperties* request) {
    std::optional<PcmInput> in = connectedInput();
    if (!in)
        return E_UNEXPECTED;
    return requestBuffers(allocator, request, 4, in->channels * 4 * kStageSamples + 8192);
}

// Prepares what depends on the open encoder and input_, so both must be set first. Used at stream
// start and after a flush; clearing drained_ lets input in again.
HRESULT AudioEncoderFilter::resetStream() {
    AVChannelLayout inLayout{};
    layoutOf(input_, &inLayout);
    SwrContext* swr = nullptr;
    int rc =
        swr_alloc_set_opts2(&swr, &encoder_->ch_layout, encoder_->sample_fmt, encoder_->sample_rate,
                            &inLayout, AV_SAMPLE_FMT_S16, int(input_.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    swr_.reset(swr);
    if (rc < 0 || swr_init(swr_.get()) < 0)
        return E_FAIL;
    // A frame_size of zero means the codec sets no fixed length, so one is chosen here.
    frameSamples_ = encoder_->frame_size > 0 ? encoder_->frame_size : kVariableFrameSamples;
    const int channels = encoder_->ch_layout.nb_channels;
    // On a flush the existing FIFO is only emptied; StartStreaming() drops it beforehand, because
    // the next encoder may use another sample format or channel count.
    if (fifo_)
        av_audio_fifo_reset(fifo_.get());
    else
        fifo_.reset(av_audio_fifo_alloc(encoder_->sample_fmt, channels, frameSamples_ * 4));
    if (!fifo_ || !frames_.initAudio(encoder_->sample_fmt, encoder_->ch_layout,
                                     encoder_->sample_rate, frameSamples_, kPoolFrames))
        return E_OUTOFMEMORY;
    samplesSent_ = 0;
    originSet_ = false;
    discontinuity_ = true;
    drained_ = false;
    return S_OK;
}

HRESULT AudioEncoderFilter::StartStreaming() {
    std::optional<PcmInput> in = connectedInput();
    if (!in)
        return E_UNEXPECTED;
    input_ = *in;
    {
        std::lock_guard lock(configMutex_);
        // The prepared encoder is moved out, so it serves one stream only; with changed settings
        // or rate a new one is opened below.
        if (primed_ && primedGeneration_ == settingsGeneration_.load() &&
            primed_->sample_rate == outputRate(int(in->sampleRate)))
            encoder_ = std::move(primed_);
    }
    if (!encoder_) {
        HRESULT hr = openEncoder(input_, &encoder_);
        if (failed(hr))
            return hr;
    }
    packet_.reset(av_packet_alloc());
    if (!packet_)
        return E_OUTOFMEMORY;
    if (!stage_) {
        stageCapacity_ = kStageSamples;
        if (av_samples_alloc_array_and_samples(&stage_, nullptr, 8, stageCapacity_,
                                               AV_SAMPLE_FMT_DBL, 0) < 0)
            return E_OUTOFMEMORY;  // big enough for any channel count and sample format
    }
    fifo_.reset();
    return resetStream();
}

HRESULT AudioEncoderFilter::StopStreaming() {
    encoder_.reset();
    swr_.reset();
    fifo_.reset();
    frames_.clear();
    packet_.reset();
    return S_OK;
}

HRESULT AudioEncoderFilter::pushSamples(const uint8_t* pcm, int frames) {
    // The stage buffer is sized for 8 channels of doubles; lay the encoder's planes over it.
    uint8_t* planes[8];
    int lineSize = 0;
    av_samples_fill_arrays(planes, &lineSize, stage_[0], encoder_->ch_layout.nb_channels,
                           stageCapacity_, encoder_->sample_fmt, 0);
    const bool flushing = pcm == nullptr;
    const int outRate = encoder_->sample_rate;
    // Limits the input so that the converted samples fit the stage. From 96000 to 48000 Hz it is
    // 8128 * 2 - 64 = 16192 input frames, about 8096 after conversion; the margins leave room for
    // samples the resampler held back.
    const int chunk =
        outRate == int(input_.sampleRate)
            ? stageCapacity_
            : std::max(1, int(int64_t(stageCapacity_ - 64) * input_.sampleRate / outRate) - 64);
    int done = 0;
    for (;;) {
        // Flushing feeds no input and repeats until the resampler returns nothing.
        int n = flushing ? 0 : std::min(chunk, frames - done);
        if (!flushing && n <= 0)
            return S_OK;
        const uint8_t* in[1] = {flushing ? nullptr
                                         : pcm + size_t(done) * size_t(input_.blockAlign)};
        int got = swr_convert(swr_.get(), planes, stageCapacity_, flushing ? nullptr : in, n);
        if (got < 0)
            return E_FAIL;
        if (got > 0 &&
            av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes), got) < got)
            return E_OUTOFMEMORY;
        // While flushing, the last partial frame goes out only once the resampler is empty.
        HRESULT hr = encodeFifo(flushing && got == 0);
        if (hr != S_OK || (flushing && got == 0))
            return hr;
        done += n;
    }
}

HRESULT AudioEncoderFilter::encodeFifo(bool final) {
    const bool shortLastFrame = encoder_->codec->capabilities &
                                (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    for (;;) {
        int available = av_audio_fifo_size(fifo_.get());
        // With frames of 1024 samples and 2500 available, two frames go out and 452 samples wait;
        // on the final call they are sent too.
        if (available < frameSamples_ && !(final && available > 0))
            return S_OK;
        int n = std::min(available, frameSamples_);
        AVFrame* frame = frames_.next();
        if (!frame)
            return E_OUTOFMEMORY;
        frame->nb_samples = frameSamples_;
        if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), n) < n)
            return E_FAIL;
        // A codec that takes a short last frame gets the real count; others get a full frame, and
        // the silence then counts in samplesSent_.
        if (n < frameSamples_) {
            if (shortLastFrame)
                frame->nb_samples = n;
            else
                av_samples_set_silence(frame->data, n, frameSamples_ - n,
                                       encoder_->ch_layout.nb_channels, encoder_->sample_fmt);
        }
        frame->pts = samplesSent_;
        samplesSent_ += frame->nb_samples;
        // The encoder has room for this frame because drain() took out the packets of the one
        // before.
        if (avcodec_send_frame(encoder_.get(), frame) < 0)
            return E_FAIL;
        HRESULT hr = drain(final);
        if (hr != S_OK)
            return hr;
    }
}

HRESULT AudioEncoderFilter::drain(bool final) {
    // The last value is the length of a full frame, 24 ms for 1152 samples at 48000 Hz.
    PacketTiming timing{encoder_->time_base, origin_,
                        av_rescale(frameSamples_, kUnitsPerSecond, encoder_->sample_rate)};
    for (;;) {
        int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return S_OK;
        if (rc < 0)
            return E_FAIL;
        packet_->flags |= AV_PKT_FLAG_KEY;
        HRESULT hr = deliverPacket(output_.get(), *packet_, timing, discontinuity_);
        av_packet_unref(packet_.get());
        discontinuity_ = false;
        // During the stream any result other than S_OK stops the delivery; at the end only
        // failures do, so that the remaining packets still go out.
        if (failed(hr) || (hr != S_OK && !final))
            return hr;
    }
}

HRESULT AudioEncoderFilter::submitInput(MediaSample* sample) {
    if (!encoder_ || drained_)
        return S_FALSE;
    if (!originSet_) {
        ReferenceTime start = 0;
        if (failed(sample->GetTime(&start, nullptr)))
            start = 0;
        origin_ = start;
        originSet_ = true;
    }
    // Bytes beyond the last whole sample block are dropped by the division.
    int frames = sample->GetActualDataLength() / input_.blockAlign;
    if (frames <= 0)
        return S_OK;
    return pushSamples(sample->GetPointer(), frames);
}

HRESULT AudioEncoderFilter::finish() {
    if (!encoder_ || drained_)
        return S_OK;
    // Set first, so that a second call does nothing and later input is refused until
    // resetStream().
    drained_ = true;
    HRESULT hr = pushSamples(nullptr, 0);  // the resampler's tail and the last partial frame
    // The null frame puts the encoder in draining mode, after which it takes no more input.
    if (succeeded(hr) && avcodec_send_frame(encoder_.get(), nullptr) >= 0)
        hr = drain(true);
    return hr;
}

// A fresh encoder is opened because the old one may hold samples from before the flush or be
// drained already. If opening fails encoder_ stays empty, and submitInput() then answers S_FALSE.
void AudioEncoderFilter::flush() {
    if (!encoder_)
        return;
    encoder_.reset();
    if (succeeded(openEncoder(input_, &encoder_)))
        resetStream();
    else
        encoder_.reset();
}

}  // namespace tessaly
