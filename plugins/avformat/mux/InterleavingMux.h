// InterleavingMux: a multiplexer that writes its streams itself in time order (AVI, Matroska).
// Every sample is copied into the interleaver (MuxInterleaver.h) and the input returns; the
// packets due are then handed to the writer one by one. At the end of the output every packet
// still queued is written before the file is finished.
//
// Nothing in these files can start before 0: when a stream's first packet starts earlier (an
// audio encoder's priming, a source's audio that leads its picture), every packet of every
// stream is moved later by the same amount, so the streams keep their relative timing. The
// amount is fixed when the first packet is written, from the first packets of the streams
// (all of them are queued by then, the interleaver waits for each stream's first).
//
// Threads: as MuxFilter (the write lock is held around every hook).
#pragma once

#include <vector>

#include "avformat/mux/MuxFilter.h"
#include "avformat/mux/MuxInterleaver.h"

namespace tessaly {

class InterleavingMux : public MuxFilter {
  protected:
    explicit InterleavingMux(const Guid& clsid);
    ~InterleavingMux() override;

    // For startWriting: the streams' roles and the interleaving settings of this run.
    void startInterleaving(std::vector<MuxStreamRole> roles, int32_t mode, ReferenceTime interleave,
                           ReferenceTime preroll);
    MuxInterleaver& interleaver() { return interleaver_; }

    // Hooks of the file writer.
    virtual HRESULT writePacket(const MuxPacket& packet) = 0;
    // Everything is written: close the file (its first error).
    virtual HRESULT finishFile() = 0;
    virtual void abandonFile() = 0;

  private:
    HRESULT writeSample(int stream, MediaSample* sample) final;
    HRESULT endStream(int stream) final;
    HRESULT finishWriting() final;
    void abandonWriting() final;
    HRESULT writeReady(bool drain);
    // Fixes shift_ before `first` (the packet about to be written first) is written.
    void fixShift(const MuxPacket& first);

    MuxInterleaver interleaver_;
    bool shiftKnown_ = false;
    ReferenceTime shift_ = 0;  // added to every packet's times
};

}  // namespace tessaly
