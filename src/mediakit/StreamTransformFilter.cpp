/*
 * At end of stream, flush, new segment and stop, runs the derived filter's hooks ahead of
 * TransformFilter's own handling, so held data is drained, dropped or settled before downstream
 * hears of the event.
 */
#include "mediakit/StreamTransformFilter.h"

namespace tessaly {

HRESULT StreamTransformFilter::Receive(MediaSample* sample) {
    admit();
    return submitInput(sample);
}

HRESULT StreamTransformFilter::EndOfStream() {
    admit();
    HRESULT finished = finish();
    HRESULT delivered = TransformFilter::EndOfStream();
    bool stopping = finished == VFW_E_NOT_COMMITTED || finished == VFW_E_WRONG_STATE;
    return failed(finished) && !stopping ? finished : delivered;
}

HRESULT StreamTransformFilter::BeginFlush() {
    admit();
    interrupt(S_FALSE);
    return TransformFilter::BeginFlush();
}

HRESULT StreamTransformFilter::EndFlush() {
    admit();
    {
        // The input pin calls EndFlush without the receive lock, so it is taken here.
        std::lock_guard receive(receiveLock_);
        flush();
    }
    return TransformFilter::EndFlush();
}

HRESULT StreamTransformFilter::NewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    admit();
    settle();
    return TransformFilter::NewSegment(start, stop, rate);
}

HRESULT StreamTransformFilter::Stop() {
    // Must come first: the base Stop waits for the receive lock, which a thread waiting inside the
    // filter holds.
    interrupt(VFW_E_WRONG_STATE);
    return TransformFilter::Stop();
}

}  // namespace tessaly
