/*
 * Opens encoders and turns their packets into media samples. Opening builds the context locally
 * and hands it over only once it is ready; delivery takes a buffer from the pin, copies the
 * packet, converts its time stamps and sets the flags before the sample goes downstream.
 */
#include "codeckit/PacketDelivery.h"

#include <cstring>

#include "mediakit/MediaSample.h"

namespace tessaly {

HRESULT openEncoderContext(const AVCodec* codec, const EncoderSetup& setup,
                           CodecContextPtr* encoder) {
    if (!codec)
        return VFW_E_NO_DECOMPRESSOR;
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        return E_OUTOFMEMORY;
    AVDictionary* options = nullptr;
    HRESULT hr = setup(ctx.get(), &options);
    if (succeeded(hr) && avcodec_open2(ctx.get(), codec, &options) < 0)
        hr = E_FAIL;
    // Freed on success and failure alike: avcodec_open2 leaves the options it did not recognise in
    // the dictionary.
    av_dict_free(&options);
    if (failed(hr))
        return hr;
    *encoder = std::move(ctx);
    return S_OK;
}

HRESULT deliverPacket(BaseOutputPin* pin, const AVPacket& packet, const PacketTiming& timing,
                      bool discontinuity) {
    // Packets carrying only side data (FLAC's final STREAMINFO update) have nothing to deliver.
    if (packet.size <= 0 || !packet.data)
        return S_OK;
    RefPtr<MediaSample> sample;
    HRESULT hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (failed(hr))
        return hr;
    // Checked before the copy, which would otherwise write past the end of the sample's buffer.
    if (packet.size > sample->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    std::memcpy(sample->GetPointer(), packet.data, size_t(packet.size));
    sample->SetActualDataLength(packet.size);

    ReferenceTime duration = packet.duration > 0 ? toReferenceTime(packet.duration, timing.timeBase)
                                                 : timing.fallbackDuration;
    // Without a presentation stamp the decode stamp stands in; with neither, the sample is given
    // no time here.
    int64_t pts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    // The stop time is converted from the time stamp where the next packet starts, so that
    // consecutive packets meet exactly despite rounding.
    auto span = [&](int64_t ts, ReferenceTime* start, ReferenceTime* stop) {
        *start = timing.origin + toReferenceTime(ts, timing.timeBase);
        *stop = packet.duration > 0
                    ? timing.origin + toReferenceTime(ts + packet.duration, timing.timeBase)
                    : *start + duration;
    };
    if (pts != AV_NOPTS_VALUE) {
        ReferenceTime start, stop;
        // At time base 1/30 and origin 0, a packet at 1 lasting 1 spans 333333 to 666667, where
        // the next one starts; adding a rounded duration would end it at 666666.
        span(pts, &start, &stop);
        sample->SetTime(&start, &stop);
    }
    if (packet.dts != AV_NOPTS_VALUE) {
        ReferenceTime start, stop;
        span(packet.dts, &start, &stop);
        sample->SetMediaTime(&start, &stop);
    }
    sample->SetSyncPoint((packet.flags & AV_PKT_FLAG_KEY) != 0);
    sample->SetDiscontinuity(discontinuity);
    return pin->Deliver(sample.get());
}

}  // namespace tessaly
