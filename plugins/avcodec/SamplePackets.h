// SamplePackets: turns input media samples into FFmpeg packets for a decoder. The bytes are copied
// into reference-counted buffers from a pool (with the zeroed padding FFmpeg's parsers need), so
// feeding a decoder allocates nothing once the pool holds enough buffers; a decoder that keeps
// packets (frame threads) simply holds more buffers of the pool.
//
// Packet fields: pts = dts = the sample's start time (100 ns; the decoder's pkt_timebase must be
// 1/10^7), duration = stop - start when the sample has both, the key flag from the sync point.
// libavcodec then carries each packet's time to the picture decoded from it (reordered pictures
// keep their own), and its best-effort time stamp picks the consistent series.
//
// One instance per decoder and streaming thread; not thread-safe.
#pragma once

#include "codeckit/FfmpegHandles.h"
#include "platform/Hresult.h"

namespace tessaly {

class MediaSample;

class SamplePackets {
  public:
    // Fills `packet` (unreferenced by the caller before) from `sample`. E_OUTOFMEMORY when no
    // buffer can be had; S_FALSE for an empty sample (nothing to decode).
    HRESULT fill(MediaSample* sample, AVPacket* packet);
    void clear();

  private:
    BufferPoolPtr pool_;
    size_t bufferSize_ = 0;
};

}  // namespace tessaly
