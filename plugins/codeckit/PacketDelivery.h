// What the encoders share around libavcodec: opening a configured encoder, and delivering its
// packets.
//
// Delivering encoded packets: copies one FFmpeg packet into a buffer of an output pin's allocator
// and pushes it downstream, with the sample properties every encoder of ours gives its packets:
//   times        presentation time stamp .. + duration, in 100 ns (origin added)
//   media times  decode time stamp .. + duration, in 100 ns (origin added)
//   sync point   the packet is a key frame (audio packets always are)
//   discontinuity the first packet after streaming started or after a flush
#pragma once

#include <functional>

#include "codeckit/FfmpegHandles.h"
#include "mediakit/BasePin.h"
#include "platform/Hresult.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

struct PacketTiming {
    AVRational timeBase{1, 1};           // of the packet's pts, dts and duration
    ReferenceTime origin = 0;            // media time of time stamp 0
    ReferenceTime fallbackDuration = 0;  // used when the packet has no duration
};

// Called on the streaming thread. Blocks while the allocator has no free buffer. Returns the
// downstream Receive result, the allocator's failure (VFW_E_NOT_COMMITTED once stopping), or
// VFW_E_BUFFER_OVERFLOW when the packet does not fit a buffer. An empty packet (side data only) is
// not delivered (S_OK).
HRESULT deliverPacket(BaseOutputPin* pin, const AVPacket& packet, const PacketTiming& timing,
                      bool discontinuity);

// Creates a context for `codec`, lets `setup` set the stream properties and the component's
// settings (and private options), and opens it into *encoder. VFW_E_NO_DECOMPRESSOR without a
// codec, E_OUTOFMEMORY, setup's failure, or E_FAIL when libavcodec refuses to open. Graph thread
// or streaming start.
using EncoderSetup = std::function<HRESULT(AVCodecContext* context, AVDictionary** options)>;
HRESULT openEncoderContext(const AVCodec* codec, const EncoderSetup& setup,
                           CodecContextPtr* encoder);

// 100-ns media time of a time stamp in `timeBase` (rounded to nearest).
inline ReferenceTime toReferenceTime(int64_t ts, AVRational timeBase) {
    return av_rescale_q(ts, timeBase, kReferenceTimeBase);
}

}  // namespace tessaly
