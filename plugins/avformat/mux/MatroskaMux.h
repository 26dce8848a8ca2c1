// "Matroska Muxer" (class CLSID_MatroskaMuxer): the Matroska multiplexer and file writer. One
// input pin per stream (a spare pin always waits for the next one, up to 126 tracks); the
// tracks are described in MatroskaTrackFormat.h and written as MatroskaWriter.h says. Inputs
// are interleaved by time (full interleaving, a 5 s period, no preroll; see MuxInterleaver.h),
// subtitles as sparse streams that are never waited for.
//
// Threads: see MuxFilter.h.
#pragma once

#include "avformat/mux/InterleavingMux.h"
#include "avformat/mux/MatroskaWriter.h"

namespace tessaly {

class MatroskaMux : public InterleavingMux {
  public:
    static HRESULT Create(RefPtr<IBaseFilter>* filter);

  protected:
    MatroskaMux();
    ~MatroskaMux() override;

    HRESULT CheckInputType(int pinIndex, const MediaType& type) override;
    HRESULT startWriting(const std::string& path, const std::vector<MediaType>& types) override;
    HRESULT writePacket(const MuxPacket& packet) override;
    HRESULT finishFile() override;
    void abandonFile() override;

  private:
    MatroskaWriter writer_;
    std::vector<const MuxPacket*> firstPackets_;
};

}  // namespace tessaly
