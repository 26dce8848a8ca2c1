// MuxInterleaver: puts the packets of several inputs of a multiplexer into one write order by
// time, without ever making one input wait for another.
//
// Every input's packets are copied into buffers of the interleaver (pooled, reused once
// written) and the input returns at once. next() hands out the packet to write now:
// - mode INTERLEAVE_FULL: the packet with the earliest key (its start time; for streams of the
//   Leading role, such as audio, the start time minus the preroll, so that they lead the
//   picture in the file by the preroll). It is held back while an input that is still streaming
//   has nothing queued and could still deliver something earlier. Sparse streams (subtitles)
//   are never waited for. A packet is written anyway once the newest key seen runs more than the
//   interleave period ahead of it, or once the buffers hold more than the byte bound: one input
//   racing ahead (or one that stalls) costs memory only up to that bound.
// - the other modes (none, capture, none-buffered): packets leave in the order they arrived.
//
// Packets of one stream leave in the order they were pushed.
//
// Threads: not thread-safe; the multiplexer calls it under its write lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ReferenceTime.h"

namespace tessaly {

class MediaSample;

// What the multiplexers buffer at most before writing without waiting for a lagging input.
inline constexpr size_t kMuxMaxBufferedBytes = 64u << 20;

enum class MuxStreamRole {
    Timing,   // waited for; ordered by its own times (video)
    Leading,  // waited for; leads by the preroll (audio)
    Sparse,   // never waited for (subtitles, text)
};

struct MuxPacket {
    int stream = 0;
    std::vector<uint8_t> data;  // capacity kept when the packet is reused
    ReferenceTime start = 0;
    ReferenceTime stop = 0;
    bool timed = false;  // the sample carried times (start/stop are derived otherwise)
    bool syncPoint = false;
    bool discontinuity = false;
    ReferenceTime key = 0;
    uint64_t sequence = 0;  // arrival order over all streams
};

class MuxInterleaver {
  public:
    MuxInterleaver();
    ~MuxInterleaver();

    // Starts over with `roles.size()` streams, dropping whatever is queued.
    void reset(std::vector<MuxStreamRole> roles, int32_t mode, ReferenceTime interleave,
               ReferenceTime preroll, size_t maxBufferedBytes);

    // Copies one sample of `stream`. Without times (`timed` false) the packet takes the end of
    // the stream's previous packet as its start and stop.
    void push(int stream, const uint8_t* data, size_t size, bool timed, ReferenceTime start,
              ReferenceTime stop, bool syncPoint, bool discontinuity);
    // The same for a media sample (its data, times and flags).
    void pushSample(int stream, MediaSample* sample);
    // The stream delivers nothing more; it is no longer waited for.
    void endOfStream(int stream);

    // The packet to write now, or null. With `drain` every queued packet is handed out (end of
    // the output). The packet stays the interleaver's: give it back with release().
    MuxPacket* next(bool drain);
    void release(MuxPacket* packet);

    // The first queued packet of `stream`, or null (a writer that needs a stream's first data
    // for its header looks at it before anything is written).
    const MuxPacket* peek(int stream) const;
    size_t bufferedBytes() const { return bufferedBytes_; }
    int streamCount() const { return int(streams_.size()); }
    MuxStreamRole role(int stream) const { return streams_[size_t(stream)].role; }

  private:
    struct Stream {
        MuxStreamRole role = MuxStreamRole::Timing;
        std::vector<MuxPacket*> ring;  // queued packets, ring buffer
        size_t head = 0;
        size_t count = 0;
        bool ended = false;
        bool delivered = false;  // at least one packet was pushed
        ReferenceTime lastKey = 0;
        ReferenceTime lastStop = 0;
    };
    MuxPacket* acquire(size_t size);
    void enqueue(Stream& s, MuxPacket* p);
    MuxPacket* dequeue(Stream& s);
    bool mayWrite(const MuxPacket& candidate, bool drain) const;

    std::vector<Stream> streams_;
    std::vector<std::unique_ptr<MuxPacket>> all_;
    std::vector<MuxPacket*> free_;
    uint64_t sequence_ = 0;
    int32_t mode_ = 2;
    ReferenceTime interleave_ = 0;
    ReferenceTime preroll_ = 0;
    size_t maxBufferedBytes_ = 0;
    size_t bufferedBytes_ = 0;
    bool anyPushed_ = false;
    ReferenceTime newestKey_ = 0;  // over the streams that are waited for
};

}  // namespace tessaly
