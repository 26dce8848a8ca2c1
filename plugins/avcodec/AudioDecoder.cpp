#include "avcodec/AudioDecoder.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "avcodec/DecoderSettings.h"
#include "codeckit/ComponentSupport.h"
#include "codeckit/PcmFormat.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"

namespace tessaly {

namespace {

constexpr int kBufferSamples = 8192;
constexpr ReferenceTime kResyncThreshold = 200'000;  // 20 ms
constexpr int kMaxChannels = 8;

}  // namespace

AudioDecoder::AudioDecoder() : DecoderFilter(CLSID_FfdshowAudio) {}

AudioDecoder::~AudioDecoder() {
    av_channel_layout_uninit(&swrInLayout_);
    av_channel_layout_uninit(&outLayout_);
}

RefPtr<IBaseFilter> AudioDecoder::create() {
    return RefPtr<IBaseFilter>::adopt(new AudioDecoder());
}

ParametersPtr AudioDecoder::decodableParameters(const MediaType& type,
                                                MediaTypeTiming* timing) const {
    if (type.majorType != MEDIATYPE_Audio)
        return nullptr;
    ParametersPtr par = parametersOf(type, AVMEDIA_TYPE_AUDIO, timing);
    if (!par || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)
        return nullptr;
    const char* name = decoderValueName(DecoderKind::Audio, type, par->codec_id);
    if (!name || !decoderFormatEnabled(DecoderKind::Audio, name) ||
        !avcodec_find_decoder(par->codec_id))
        return nullptr;
    return par;
}

HRESULT AudioDecoder::CheckInputType(const MediaType& type) {
    return decodableParameters(type, nullptr) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool AudioDecoder::outputFormat(const MediaType& input, int* rate, AVChannelLayout* layout) const {
    ParametersPtr par = decodableParameters(input, nullptr);
    if (!par)
        return false;
    *rate = par->sample_rate;
    av_channel_layout_uninit(layout);
    switch (audioMixerOutput()) {
        case MixerOutput::Mono:
            av_channel_layout_default(layout, 1);
            break;
        case MixerOutput::Stereo:
            av_channel_layout_default(layout, 2);
            break;
        case MixerOutput::KeepLayout:
            if (par->ch_layout.nb_channels > kMaxChannels)
                av_channel_layout_default(layout, 2);
            else if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
                av_channel_layout_copy(layout, &par->ch_layout);
            else
                av_channel_layout_default(layout, par->ch_layout.nb_channels);
            break;
    }
    return true;
}

HRESULT AudioDecoder::GetMediaType(int position, MediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    int rate = 0;
    AVChannelLayout layout{};
    bool ok = outputFormat(GetPin(0)->currentMediaType(), &rate, &layout);
    if (ok)
        *type = makePcm16Type(rate, layout);
    av_channel_layout_uninit(&layout);
    return ok && type->majorType == MEDIATYPE_Audio ? S_OK : E_UNEXPECTED;
}

HRESULT AudioDecoder::CheckTransform(const MediaType& in, const MediaType& out) {
    int rate = 0;
    AVChannelLayout layout{};
    bool ok = outputFormat(in, &rate, &layout);
    std::optional<PcmInput> pcm = readPcm16Input(out);
    ok = ok && pcm && int(pcm->sampleRate) == rate && pcm->channels == layout.nb_channels;
    av_channel_layout_uninit(&layout);
    return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AudioDecoder::DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) {
    std::optional<PcmInput> out = readPcm16Input(GetPin(1)->currentMediaType());
    if (!out)
        return E_UNEXPECTED;
    return requestBuffers(allocator, request, 4, kBufferSamples * out->blockAlign);
}

HRESULT AudioDecoder::startOutput(const MediaTypeTiming&) {
    std::optional<PcmInput> out = readPcm16Input(GetPin(1)->currentMediaType());
    if (!out)
        return VFW_E_TYPE_NOT_ACCEPTED;
    outRate_ = int(out->sampleRate);
    av_channel_layout_uninit(&outLayout_);
    if (out->channelMask == 0 || av_channel_layout_from_mask(&outLayout_, out->channelMask) < 0)
        av_channel_layout_default(&outLayout_, out->channels);
    AllocatorProperties props;
    outCapacity_ = 0;
    if (output_->allocator() && succeeded(output_->allocator()->GetProperties(&props)))
        outCapacity_ = props.cbBuffer / out->blockAlign;
    if (outCapacity_ <= 0)
        return E_UNEXPECTED;
    flushOutput();
    return S_OK;
}

void AudioDecoder::flushOutput() {
    swr_.reset();
    anchored_ = false;
    discontinuity_ = true;
}

HRESULT AudioDecoder::StopStreaming() {
    swr_.reset();
    return DecoderFilter::StopStreaming();
}

bool AudioDecoder::prepareResampler(const AVFrame& frame) {
    if (swr_ && frame.sample_rate == swrInRate_ && frame.format == swrInFormat_ &&
        av_channel_layout_compare(&frame.ch_layout, &swrInLayout_) == 0)
        return true;
    AVChannelLayout in{};
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels <= 0)
        av_channel_layout_default(
            &in, frame.ch_layout.nb_channels > 0 ? frame.ch_layout.nb_channels : 2);
    else
        av_channel_layout_copy(&in, &frame.ch_layout);
    SwrContext* swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &outLayout_, AV_SAMPLE_FMT_S16, outRate_, &in,
                                 AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    swr_.reset(swr);
    if (rc < 0 || swr_init(swr_.get()) < 0) {
        swr_.reset();
        return false;
    }
    av_channel_layout_uninit(&swrInLayout_);
    av_channel_layout_copy(&swrInLayout_, &frame.ch_layout);
    swrInRate_ = frame.sample_rate;
    swrInFormat_ = frame.format;
    return true;
}

HRESULT AudioDecoder::deliverFrame(const AVFrame& frame) {
    return convert(&frame);
}

HRESULT AudioDecoder::drainTail() {
    return convert(nullptr);
}

HRESULT AudioDecoder::convert(const AVFrame* frame) {
    if (frame) {
        if (!prepareResampler(*frame))
            return VFW_E_UNSUPPORTED_AUDIO;
        int64_t ts = frame->best_effort_timestamp;
        ReferenceTime expected =
            anchorTime_ + av_rescale(anchorSamples_, kUnitsPerSecond, outRate_);
        if (ts != AV_NOPTS_VALUE && (!anchored_ || std::abs(ts - expected) > kResyncThreshold)) {
            anchorTime_ = ts;
            anchorSamples_ = 0;
        }
        anchored_ = true;
    } else if (!swr_) {
        return S_OK;
    }
    const int channels = frame ? frame->ch_layout.nb_channels : 0;
    const bool planar = frame && av_sample_fmt_is_planar(AVSampleFormat(frame->format));
    const int bytesPerSample = frame ? av_get_bytes_per_sample(AVSampleFormat(frame->format)) : 0;
    const int total = frame ? frame->nb_samples : 0;
    // Input taken per call so that the converted samples fit one output buffer.
    const int chunk =
        frame && frame->sample_rate != outRate_
            ? std::max(1, int(int64_t(outCapacity_ - 64) * frame->sample_rate / outRate_) - 64)
            : outCapacity_;
    int done = 0;
    for (;;) {
        int n = frame ? std::min(chunk, total - done) : 0;
        if (frame && n <= 0)
            return S_OK;
        const uint8_t* in[AV_NUM_DATA_POINTERS] = {};
        if (frame) {
            int planes = planar ? channels : 1;
            size_t offset = size_t(done) * size_t(bytesPerSample) * size_t(planar ? 1 : channels);
            for (int p = 0; p < planes && p < AV_NUM_DATA_POINTERS; ++p)
                in[p] = frame->extended_data[p] + offset;
        }
        RefPtr<MediaSample> out;
        HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (failed(hr))
            return hr;
        uint8_t* dst[1] = {out->GetPointer()};
        int got = swr_convert(swr_.get(), dst, outCapacity_, frame ? in : nullptr, n);
        if (got < 0)
            return E_FAIL;
        done += n;
        if (got == 0) {
            if (!frame)
                return S_OK;  // the resampler is empty
            continue;
        }
        ReferenceTime start = anchorTime_ + av_rescale(anchorSamples_, kUnitsPerSecond, outRate_);
        anchorSamples_ += got;
        ReferenceTime stop = anchorTime_ + av_rescale(anchorSamples_, kUnitsPerSecond, outRate_);
        out->SetActualDataLength(got * 2 * outLayout_.nb_channels);
        out->SetTime(&start, &stop);
        out->SetSyncPoint(true);
        out->SetDiscontinuity(discontinuity_);
        discontinuity_ = false;
        hr = output_->Deliver(out.get());
        if (hr != S_OK)
            return hr;
    }
}

}  // namespace tessaly
