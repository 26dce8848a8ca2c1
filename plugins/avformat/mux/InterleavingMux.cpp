/*
 * Queues incoming samples and writes whichever packets the interleaver says are due. Samples,
 * stream ends and the final drain all go through writeReady, which settles the common time shift
 * before the first write and adds it to each packet it hands to the writer.
 */
#include "avformat/mux/InterleavingMux.h"

#include <algorithm>

namespace tessaly {

InterleavingMux::InterleavingMux(const Guid& clsid) : MuxFilter(clsid, true) {}
InterleavingMux::~InterleavingMux() = default;

void InterleavingMux::startInterleaving(std::vector<MuxStreamRole> roles, int32_t mode,
                                        ReferenceTime interleave, ReferenceTime preroll) {
    interleaver_.reset(std::move(roles), mode, interleave, preroll, kMuxMaxBufferedBytes);
    shiftKnown_ = false;
    shift_ = 0;
}

void InterleavingMux::fixShift(const MuxPacket& first) {
    shiftKnown_ = true;
    // An untimed packet counts as starting at 0. If audio starts at -200000 and video at 0, the
    // shift is 200000, so audio is written at 0 and video at 200000.
    ReferenceTime earliest = first.timed ? first.start : 0;
    for (int i = 0; i < interleaver_.streamCount(); ++i) {
        const MuxPacket* queued = interleaver_.peek(i);
        if (queued && queued->timed && interleaver_.role(i) != MuxStreamRole::Sparse)
            earliest = std::min(earliest, queued->start);
    }
    shift_ = earliest < 0 ? -earliest : 0;
}

HRESULT InterleavingMux::writeReady(bool drain) {
    while (MuxPacket* packet = interleaver_.next(drain)) {
        if (!shiftKnown_)
            fixShift(*packet);
        packet->start += shift_;
        packet->stop += shift_;
        HRESULT hr = writePacket(*packet);
        // Released before the result is checked, so a failed write does not keep the packet.
        interleaver_.release(packet);
        if (failed(hr))
            return hr;
    }
    return S_OK;
}

HRESULT InterleavingMux::writeSample(int stream, MediaSample* sample) {
    interleaver_.pushSample(stream, sample);
    return writeReady(false);
}

HRESULT InterleavingMux::endStream(int stream) {
    interleaver_.endOfStream(stream);
    return writeReady(false);
}

HRESULT InterleavingMux::finishWriting() {
    HRESULT hr = writeReady(true);
    // After a failed drain the file is abandoned instead of finished, and the write error is
    // returned.
    if (failed(hr)) {
        abandonFile();
        return hr;
    }
    return finishFile();
}

void InterleavingMux::abandonWriting() {
    abandonFile();
}

}  // namespace tessaly
