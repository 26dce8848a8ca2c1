/*
 * Queues copied packets per stream and picks the next one by comparing only the front of each
 * queue. push() computes the ordering key and updates the newest key and byte count; next()
 * selects a candidate and asks mayWrite() whether it may leave yet. all_ owns every packet, while
 * the rings and free_ hold plain pointers, so a packet is either queued, free or in the caller's
 * hands until release().
 */
#include "avformat/mux/MuxInterleaver.h"

#include <cstring>

#include "mediakit/ComponentInterfaces.h"
#include "mediakit/MediaSample.h"

namespace tessaly {

MuxInterleaver::MuxInterleaver() = default;
MuxInterleaver::~MuxInterleaver() = default;

void MuxInterleaver::reset(std::vector<MuxStreamRole> roles, int32_t mode, ReferenceTime interleave,
                           ReferenceTime preroll, size_t maxBufferedBytes) {
    // Queued packets go back to the pool before the streams are cleared; otherwise they would stay
    // in all_ without ever being reused.
    for (Stream& s : streams_) {
        while (s.count > 0)
            release(dequeue(s));
    }
    streams_.clear();
    streams_.resize(roles.size());
    for (size_t i = 0; i < roles.size(); ++i) {
        streams_[i].role = roles[i];
        // The size must not be zero: the ring positions are taken modulo it and growth doubles it.
        streams_[i].ring.resize(16);
    }
    mode_ = mode;
    interleave_ = interleave < 0 ? 0 : interleave;
    preroll_ = preroll < 0 ? 0 : preroll;
    maxBufferedBytes_ = maxBufferedBytes;
    bufferedBytes_ = 0;
    anyPushed_ = false;
    newestKey_ = 0;
    sequence_ = 0;
}

MuxPacket* MuxInterleaver::acquire(size_t size) {
    MuxPacket* p;
    if (!free_.empty()) {
        p = free_.back();
        free_.pop_back();
    } else {
        all_.push_back(std::make_unique<MuxPacket>());
        p = all_.back().get();
        // Reserving room for every existing packet means release() need not allocate, as long as
        // each packet is given back once.
        free_.reserve(all_.size());
    }
    p->data.resize(size);
    return p;
}

void MuxInterleaver::release(MuxPacket* packet) {
    if (!packet)
        return;
    free_.push_back(packet);
}

void MuxInterleaver::enqueue(Stream& s, MuxPacket* p) {
    if (s.count == s.ring.size()) {
        // Grow the ring, keeping the order (rare: only while a stream runs far ahead).
        std::vector<MuxPacket*> bigger(s.ring.size() * 2);
        // Unrolls the ring to start at slot 0: with 16 slots and head 14, slots 14, 15, 0 to 13
        // become 0 to 15.
        for (size_t i = 0; i < s.count; ++i)
            bigger[i] = s.ring[(s.head + i) % s.ring.size()];
        s.ring.swap(bigger);
        s.head = 0;
    }
    s.ring[(s.head + s.count) % s.ring.size()] = p;
    ++s.count;
}

MuxPacket* MuxInterleaver::dequeue(Stream& s) {
    if (s.count == 0)
        return nullptr;
    MuxPacket* p = s.ring[s.head];
    s.head = (s.head + 1) % s.ring.size();
    --s.count;
    return p;
}

void MuxInterleaver::push(int stream, const uint8_t* data, size_t size, bool timed,
                          ReferenceTime start, ReferenceTime stop, bool syncPoint,
                          bool discontinuity) {
    if (stream < 0 || stream >= int(streams_.size()))
        return;
    Stream& s = streams_[size_t(stream)];
    MuxPacket* p = acquire(size);
    if (size > 0)
        std::memcpy(p->data.data(), data, size);
    // lastStop starts at 0, so an untimed first packet is placed at time 0.
    if (!timed)
        start = stop = s.lastStop;
    if (stop < start)
        stop = start;
    p->stream = stream;
    p->start = start;
    p->stop = stop;
    p->timed = timed;
    p->syncPoint = syncPoint;
    p->discontinuity = discontinuity;
    // The key can be negative: a leading packet starting at 0 with a preroll of 5000000 gets
    // -5000000.
    p->key = s.role == MuxStreamRole::Leading ? start - preroll_ : start;
    p->sequence = sequence_++;
    s.lastKey = p->key;
    s.lastStop = stop;
    s.delivered = true;
    if (s.role != MuxStreamRole::Sparse) {
        // The first key is taken whatever its value, because a negative one would never exceed the
        // initial 0.
        if (!anyPushed_ || p->key > newestKey_)
            newestKey_ = p->key;
        anyPushed_ = true;
    }
    bufferedBytes_ += size;
    enqueue(s, p);
}

void MuxInterleaver::pushSample(int stream, MediaSample* sample) {
    ReferenceTime start = 0, stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    bool timed = hr == S_OK || hr == VFW_S_NO_STOP_TIME;
    if (hr == VFW_S_NO_STOP_TIME)
        stop = start;
    int32_t length = sample->GetActualDataLength();
    push(stream, sample->GetPointer(), size_t(length > 0 ? length : 0), timed, start, stop,
         sample->IsSyncPoint() == S_OK, sample->IsDiscontinuity() == S_OK);
}

// This can unblock a packet that was held back for this stream, so next() is worth calling again
// afterwards.
void MuxInterleaver::endOfStream(int stream) {
    if (stream < 0 || stream >= int(streams_.size()))
        return;
    streams_[size_t(stream)].ended = true;
}

bool MuxInterleaver::mayWrite(const MuxPacket& candidate, bool drain) const {
    if (drain || mode_ != INTERLEAVE_FULL)
        return true;
    bool blocked = false;
    for (const Stream& s : streams_) {
        // A stream with packets queued cannot block, since the candidate was already compared with
        // its front.
        if (s.role == MuxStreamRole::Sparse || s.ended || s.count > 0)
            continue;
        // Its next packet comes no earlier than its last one.
        if (!s.delivered || s.lastKey < candidate.key) {
            blocked = true;
            break;
        }
    }
    if (!blocked)
        return true;
    if (bufferedBytes_ > maxBufferedBytes_)
        return true;
    // With a period of 1000, a candidate at 5000 is held while the newest key is 6000 and leaves
    // at 6001.
    return anyPushed_ && newestKey_ - candidate.key > interleave_;
}

MuxPacket* MuxInterleaver::next(bool drain) {
    Stream* best = nullptr;
    for (Stream& s : streams_) {
        if (s.count == 0)
            continue;
        const MuxPacket* front = s.ring[s.head];
        if (!best) {
            best = &s;
            continue;
        }
        const MuxPacket* other = best->ring[best->head];
        // Equal keys fall back to arrival order, which keeps the result independent of stream
        // numbering.
        bool earlier = mode_ == INTERLEAVE_FULL
                           ? (front->key < other->key ||
                              (front->key == other->key && front->sequence < other->sequence))
                           : front->sequence < other->sequence;
        if (earlier)
            best = &s;
    }
    if (!best)
        return nullptr;
    if (!mayWrite(*best->ring[best->head], drain))
        return nullptr;
    MuxPacket* p = dequeue(*best);
    // Bytes stop counting when the packet is handed out, not when it is released.
    bufferedBytes_ -= p->data.size();
    return p;
}

const MuxPacket* MuxInterleaver::peek(int stream) const {
    if (stream < 0 || stream >= int(streams_.size()))
        return nullptr;
    const Stream& s = streams_[size_t(stream)];
    return s.count > 0 ? s.ring[s.head] : nullptr;
}

}  // namespace tessaly
