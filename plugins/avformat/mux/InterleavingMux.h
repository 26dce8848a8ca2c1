// InterleavingMux: a multiplexer that writes its streams itself in time order (AVI, Matroska).
// Every sample is copied into the interleaver (MuxInterleaver.h) and the input returns; the
// packets due are then handed to the writer one by one. At the end of the output every packet
// still queued is written before the file is finished.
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

    MuxInterleaver interleaver_;
};

}  // namespace tessaly
