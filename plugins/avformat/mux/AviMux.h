// "AVI Mux": the AVI multiplexer and file writer (class CLSID_AviMux). One input pin per
// stream (a spare pin always waits for the next one; up to 100 streams); it writes the OpenDML file
// described in AviWriter.h and takes video in VIDEOINFOHEADER (uncompressed RGB or any
// four-character code), audio in WAVEFORMATEX (PCM, MP3, MPEG audio, AC-3, DTS, AAC, ...) and text.
//
// IConfigAviMux: the compatibility index ("idx1" for the first RIFF form) is off unless set;
// a master stream is not supported (SetMasterStream answers E_NOTIMPL for anything but -1).
// IConfigInterleaving: mode and period/preroll as MuxInterleaver.h describes; by default full
// interleaving with a period of 1 s and no preroll. Settings apply from the next start.
//
// Threads: configuration on the graph thread while stopped; see MuxFilter.h for the rest.
#pragma once

#include <optional>

#include "avformat/mux/AviWriter.h"
#include "avformat/mux/InterleavingMux.h"

namespace tessaly {

class AviMux : public InterleavingMux, public IConfigAviMux, public IConfigInterleaving {
  public:
    static HRESULT Create(RefPtr<IBaseFilter>* filter);

    // IConfigAviMux
    HRESULT SetMasterStream(int32_t stream) override;
    HRESULT GetMasterStream(int32_t* stream) override;
    HRESULT SetOutputCompatibilityIndex(bool oldIndex) override;
    HRESULT GetOutputCompatibilityIndex(bool* oldIndex) override;

    // IConfigInterleaving
    HRESULT put_Mode(int32_t mode) override;
    HRESULT get_Mode(int32_t* mode) override;
    HRESULT put_Interleaving(const ReferenceTime* interleave,
                             const ReferenceTime* preroll) override;
    HRESULT get_Interleaving(ReferenceTime* interleave, ReferenceTime* preroll) override;

  protected:
    AviMux();
    ~AviMux() override;

    HRESULT CheckInputType(int pinIndex, const MediaType& type) override;
    HRESULT startWriting(const std::string& path, const std::vector<MediaType>& types) override;
    HRESULT writePacket(const MuxPacket& packet) override;
    HRESULT finishFile() override;
    void abandonFile() override;

  private:
    // Configuration (graph thread; read when streaming starts).
    bool compatibilityIndex_ = false;
    int32_t mode_ = INTERLEAVE_FULL;
    ReferenceTime interleave_ = 10000000;
    ReferenceTime preroll_ = 0;

    // Streaming (write lock).
    AviWriter writer_;
};

}  // namespace tessaly
