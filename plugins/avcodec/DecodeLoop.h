// The send/receive loop both decoders run for each packet: pushes one packet (null: drain at the
// end of the stream) into an open libavcodec decoder and hands every frame it gives back to
// `deliver` (a callable taking const AVFrame& and returning HRESULT), unreferencing the frame
// after each call.
//
// Errors: a packet or frame the decoder reports as undecodable is counted in `counts` and passed
// over (the stream goes on); running out of memory gives E_OUTOFMEMORY; a result of `deliver`
// other than S_OK ends the loop and is returned (S_FALSE when downstream wants no more).
#pragma once

#include "codeckit/FfmpegHandles.h"
#include "platform/Hresult.h"

namespace tessaly {

struct DecodeCounts {
    int refusedPackets = 0;  // packets the decoder would not take
    int failedFrames = 0;    // frames it could not decode
    bool lastPacketRefused = false;
};

template <class Deliver>
HRESULT receiveDecodedFrames(AVCodecContext* decoder, AVFrame* frame, DecodeCounts* counts,
                             Deliver&& deliver) {
    constexpr int kMaxErrorsInARow = 64;
    for (int errors = 0; errors < kMaxErrorsInARow;) {
        int rc = avcodec_receive_frame(decoder, frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return S_OK;
        if (rc == AVERROR(ENOMEM))
            return E_OUTOFMEMORY;
        if (rc < 0) {
            ++counts->failedFrames;
            ++errors;
            continue;
        }
        errors = 0;
        HRESULT hr = deliver(static_cast<const AVFrame&>(*frame));
        av_frame_unref(frame);
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

template <class Deliver>
HRESULT decodePacket(AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame,
                     DecodeCounts* counts, Deliver&& deliver) {
    counts->lastPacketRefused = false;
    for (;;) {
        int rc = avcodec_send_packet(decoder, packet);
        if (rc == AVERROR(EAGAIN)) {
            // The decoder holds frames it wants to hand out first.
            HRESULT hr = receiveDecodedFrames(decoder, frame, counts, deliver);
            if (hr != S_OK)
                return hr;
            continue;
        }
        if (rc == AVERROR(ENOMEM))
            return E_OUTOFMEMORY;
        if (rc < 0 && rc != AVERROR_EOF) {
            ++counts->refusedPackets;
            counts->lastPacketRefused = true;
        }
        break;
    }
    return receiveDecodedFrames(decoder, frame, counts, deliver);
}

}  // namespace tessaly
