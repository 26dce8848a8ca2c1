#include "avformat/mux/InterleavingMux.h"

namespace tessaly {

InterleavingMux::InterleavingMux(const Guid& clsid) : MuxFilter(clsid, true) {}
InterleavingMux::~InterleavingMux() = default;

void InterleavingMux::startInterleaving(std::vector<MuxStreamRole> roles, int32_t mode,
                                        ReferenceTime interleave, ReferenceTime preroll) {
    interleaver_.reset(std::move(roles), mode, interleave, preroll, kMuxMaxBufferedBytes);
}

HRESULT InterleavingMux::writeReady(bool drain) {
    while (MuxPacket* packet = interleaver_.next(drain)) {
        HRESULT hr = writePacket(*packet);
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
