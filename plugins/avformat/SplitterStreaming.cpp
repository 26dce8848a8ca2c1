// The splitter's reading thread: start and stop, the read-and-route loop, and its side of a seek.
#include "avformat/SplitterFilter.h"
#include "mediakit/EventCodes.h"
#include "mediakit/MediaGuids.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace tessaly {

// Routes are built first and the thread is started last, so readLoop() finds the table, the
// command state and the flags already set. The previous reader must have been joined, since
// assigning over a joinable std::thread ends the process.
void SplitterFilter::startStreaming() {
    routes_.assign(0, nullptr);
    int highest = -1;
    for (const auto& s : demux_.streams())
        highest = std::max(highest, s.index);
    // One slot for each index up to the highest: streams 0 and 2 give three slots, slot 1 staying
    // null. Without streams, highest stays -1 and the table is empty.
    routes_.assign(size_t(highest + 1), nullptr);
    for (const auto& s : demux_.streams())
        demux_.setWanted(s.index, false);
    for (auto& pin : outputs_) {
        if (!pin->isConnected())
            continue;
        // A subtitle pin has all its streams routed and read, enabled or not; deliverPacket()
        // drops those not enabled.
        for (const auto& s : pin->streams()) {
            routes_[size_t(s.index)] = pin.get();
            demux_.setWanted(s.index, true);
        }
    }
    {
        std::lock_guard lock(control_);
        command_ = Command::None;
        parked_ = false;
    }
    stopping_ = false;
    errorReported_ = false;
    demux_.clearAbort();
    reader_ = std::thread([this] { readLoop(); });
}

void SplitterFilter::stopStreaming() {
    if (!reader_.joinable())
        return;
    // Set before the abort is requested, so a reader whose read returns Aborted sees it and leaves
    // instead of clearing the abort and reading on.
    stopping_ = true;
    {
        std::lock_guard lock(control_);
        command_ = Command::Stop;
    }
    commandChanged_.notify_all();
    demux_.requestAbort();
    // Wake a reading thread waiting for a buffer or for room in a queue.
    for (auto& pin : outputs_)
        if (pin->isConnected())
            pin->Inactive();
    reader_.join();
    demux_.clearAbort();
    {
        std::lock_guard lock(control_);
        command_ = Command::None;
        parked_ = false;
    }
}

// A stop of INT64_MAX means no stop was set, and the file's duration is announced instead. The
// values are copied under the lock and delivered after it is released.
void SplitterFilter::beginSegment() {
    ReferenceTime start, stop;
    {
        std::lock_guard lock(control_);
        start = segmentStart_;
        stop = stop_ == INT64_MAX ? demux_.duration() : stop_;
    }
    for (auto& pin : outputs_)
        if (pin->isConnected())
            pin->deliverNewSegment(start, stop, 1.0);
}

void SplitterFilter::endOfStreamAll() {
    for (auto& pin : outputs_)
        if (pin->isConnected())
            pin->deliverEndOfStream();
}

bool SplitterFilter::allPinsDone() const {
    for (const auto& pin : outputs_)
        if (pin->isConnected() && !pin->isDone())
            return false;
    return true;
}

// Returns true once every connected pin other than a subtitle pin has passed the stop position,
// which tells readLoop() to stop reading.
bool SplitterFilter::routePacket(AVPacket* packet) {
    int index = packet->stream_index;
    SplitterOutputPin* pin =
        index >= 0 && size_t(index) < routes_.size() ? routes_[size_t(index)] : nullptr;
    if (!pin || pin->reachedStop())
        return false;

    PacketTimes times{demux_.startTime(*packet), demux_.decodeTime(*packet),
                      demux_.duration(*packet)};
    ReferenceTime segmentStart, stop;
    {
        std::lock_guard lock(control_);
        segmentStart = segmentStart_;
        stop = stop_;
    }
    // With a stop of 50000000, a packet starting exactly there is still delivered and one at
    // 50400000 ends its stream. Sparse subtitles neither end this way nor hold up the others;
    // endOfStreamAll() ends them.
    if (times.start && *times.start > stop && !pin->isSubtitlePin()) {
        // This stream has passed the stop position; the segment ends once every stream has.
        pin->setReachedStop();
        pin->deliverEndOfStream();
        for (auto& other : outputs_)
            if (other->isConnected() && !other->isSubtitlePin() && !other->reachedStop())
                return false;
        endOfStreamAll();
        return true;
    }
    HRESULT hr = pin->deliverPacket(*packet, times, segmentStart);
    if (hr == S_OK && times.start && pin == masterPin())
        current_ = *times.start;
    return false;
}

void SplitterFilter::readLoop() {
    bool ended = false;  // nothing more to read until a seek
    auto seekTo = [this](ReferenceTime position) {
        if (readSinceOpen_ || position != 0) {
            HRESULT hr = demux_.seek(position);
            (void)hr;  // a container that cannot seek goes on from where it is
        }
        readSinceOpen_ = true;
    };
    {
        ReferenceTime start;
        {
            std::lock_guard lock(control_);
            start = segmentStart_;
        }
        seekTo(start);
        beginSegment();
    }

    for (;;) {
        {
            std::unique_lock lock(control_);
            // After the end the thread sleeps here rather than returning, so a later seek can
            // start a new segment on it.
            if (ended) {
                commandChanged_.wait(lock, [this] { return command_ != Command::None; });
            }
            if (command_ == Command::Stop)
                return;
            if (command_ == Command::Seek) {
                // Setting parked_ announces that the reader is touching neither the demuxer nor
                // the pins. It stays here until command_ is no longer Seek, then takes the new
                // target or leaves on Stop.
                parked_ = true;
                commandChanged_.notify_all();
                commandChanged_.wait(lock, [this] { return command_ != Command::Seek; });
                parked_ = false;
                if (command_ == Command::Stop)
                    return;
                segmentStart_ = seekTarget_;
                ReferenceTime target = seekTarget_;
                // beginSegment() locks control_ itself, so the lock must be given up first.
                lock.unlock();
                seekTo(target);
                beginSegment();
                ended = false;
                continue;
            }
        }

        switch (demux_.readPacket(packet_)) {
            case ReadResult::Packet:
                if (routePacket(packet_))
                    ended = true;  // every stream passed the stop position
                if (allPinsDone())
                    ended = true;  // nobody downstream wants more
                break;
            case ReadResult::EndOfFile:
                endOfStreamAll();
                ended = true;
                break;
            case ReadResult::Error:
                reportError(demux_.ioError());
                ended = true;
                break;
            case ReadResult::Aborted:
                // An abort without a stop only interrupts the read; the next turn looks at
                // command_ again.
                if (stopping_.load())
                    return;
                demux_.clearAbort();
                break;
        }
        av_packet_unref(packet_);
    }
}

}  // namespace tessaly
