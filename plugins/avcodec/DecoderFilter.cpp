/*
 * Runs a libavcodec decoder between an input and an output pin. Starting builds the context from
 * the connected type; after that each sample becomes a packet, and decode() passes the resulting
 * frames to the derived class, which returns its samples through deliver(). A non-null decoder_ is
 * the sign that streaming is on, and input, end of stream and flush all test it. With a picture
 * queue, interrupting, flushing and finishing must also steer the queue, as its deliveries run on
 * another thread.
 */
#include "avcodec/DecoderFilter.h"

#include "mediakit/EventCodes.h"
#include "mediakit/MediaSample.h"

namespace tessaly {

DecoderFilter::DecoderFilter(const Guid& clsid, size_t queuedPictures)
    : StreamTransformFilter(clsid, "In", "Out"), queuedPictures_(queuedPictures) {}

DecoderFilter::~DecoderFilter() = default;

// The kind is checked after the mapping because a type may map successfully and still describe the
// other kind of stream.
ParametersPtr DecoderFilter::parametersOf(const MediaType& type, AVMediaType kind,
                                          MediaTypeTiming* timing) {
    ParametersPtr par(avcodec_parameters_alloc());
    if (!par || codecParametersForMediaType(type, par.get(), timing) != S_OK ||
        par->codec_type != kind)
        return nullptr;
    return par;
}

HRESULT DecoderFilter::StartStreaming() {
    MediaTypeTiming timing;
    ParametersPtr par = decodableParameters(GetPin(0)->currentMediaType(), &timing);
    const AVCodec* codec = par ? avcodec_find_decoder(par->codec_id) : nullptr;
    if (!codec)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Kept in a local until it is open and the frame and packet exist, so that a failure before
    // then does not leave decoder_ pointing at a half-prepared context.
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par.get()) < 0)
        return E_OUTOFMEMORY;
    // Tells libavcodec the unit of the packets' time stamps.
    ctx->pkt_timebase = kReferenceTimeBase;
    // Has to come before avcodec_open2, which is where settings such as the thread count take
    // effect.
    prepareDecoder(ctx.get());
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_)
        return E_OUTOFMEMORY;
    decoder_ = std::move(ctx);
    counts_ = DecodeCounts{};
    if (queuedPictures_ > 0 && !queue_.start(output_.get(), queuedPictures_))
        return E_OUTOFMEMORY;
    return startOutput(timing);
}

HRESULT DecoderFilter::StopStreaming() {
    queue_.stop();
    decoder_.reset();
    frame_.reset();
    packet_.reset();
    packets_.clear();
    return S_OK;
}

HRESULT DecoderFilter::submitInput(MediaSample* sample) {
    if (!decoder_)
        return VFW_E_WRONG_STATE;
    // S_FALSE means the sample gave no packet to decode; upstream is told S_OK and carries on.
    HRESULT hr = packets_.fill(sample, packet_.get());
    if (hr == S_FALSE)
        return S_OK;
    if (failed(hr))
        return hr;
    hr = decode(packet_.get());
    // The one packet object is reused for every sample, so its data is released here whether or
    // not decoding succeeded.
    av_packet_unref(packet_.get());
    return hr;
}

HRESULT DecoderFilter::decode(const AVPacket* packet) {
    // Called before the packet is sent, since frames may reach deliverFrame before decodePacket
    // returns. A drain passes null and skips both packet hooks.
    if (packet)
        packetIn(*packet);
    HRESULT hr = decodePacket(decoder_.get(), packet, frame_.get(), &counts_,
                              [this](const AVFrame& frame) { return deliverFrame(frame); });
    if (packet && counts_.lastPacketRefused)
        packetRefused(*packet);
    return hr;
}

HRESULT DecoderFilter::deliver(MediaSample* sample) {
    return queuedPictures_ > 0 ? queue_.push(sample) : output_->Deliver(sample);
}

HRESULT DecoderFilter::finish() {
    if (!decoder_)
        return S_OK;
    HRESULT hr = decode(nullptr);
    // The tail is skipped when decoding failed or downstream wanted no more (S_FALSE).
    if (hr == S_OK)
        hr = drainTail();
    if (queuedPictures_ > 0) {
        // Waits even if the drain ended early, as earlier pictures may still be queued. A failed
        // delivery takes precedence over the drain's own result.
        HRESULT delivered = queue_.waitIdle();
        if (failed(delivered) && delivered != VFW_E_WRONG_STATE) {
            // The upstream filter has sent its last sample and hears of nothing more.
            NotifyEvent(EC_ERRORABORT, delivered, 0);
        }
        if (failed(delivered))
            return delivered;
    }
    return hr;
}

void DecoderFilter::interrupt(HRESULT why) {
    if (queuedPictures_ == 0)
        return;
    // S_FALSE announces a flush, which flush() later ends with endFlush; any other reason closes
    // the queue.
    if (why == S_FALSE)
        queue_.beginFlush();
    else
        queue_.close();  // a streaming thread waiting for room lets go of the receive lock
}

void DecoderFilter::flush() {
    if (decoder_) {
        // Also needed after a drain: a decoder that has reached its end accepts no packets until
        // its buffers are flushed.
        avcodec_flush_buffers(decoder_.get());
        flushOutput();
    }
    // Outside the decoder test, so that a flush begun in interrupt() is ended even when no decoder
    // is open.
    if (queuedPictures_ > 0)
        queue_.endFlush();
}

void DecoderFilter::settle() {
    // The pictures already decoded belong to the segment before.
    if (queuedPictures_ > 0 && decoder_)
        queue_.waitIdle();
}

}  // namespace tessaly
