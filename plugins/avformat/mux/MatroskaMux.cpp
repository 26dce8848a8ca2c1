#include "avformat/mux/MatroskaMux.h"

#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

constexpr int kMaxTracks = 126;  // track numbers stay one byte in every block
constexpr ReferenceTime kInterleave = 50000000;

}  // namespace

HRESULT MatroskaMux::Create(RefPtr<IBaseFilter>* filter) {
    if (!filter)
        return E_POINTER;
    *filter = RefPtr<IBaseFilter>::adopt(new MatroskaMux());
    return S_OK;
}

MatroskaMux::MatroskaMux() : MuxFilter(CLSID_MatroskaMuxer, true) {}
MatroskaMux::~MatroskaMux() = default;

HRESULT MatroskaMux::CheckInputType(int pinIndex, const MediaType& type) {
    if (pinIndex >= kMaxTracks)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return describeMatroskaTrack(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MatroskaMux::startWriting(const std::string& path, const std::vector<MediaType>& types) {
    std::vector<MatroskaTrackFormat> tracks;
    std::vector<MuxStreamRole> roles;
    for (const MediaType& type : types) {
        auto track = describeMatroskaTrack(type);
        if (!track)
            return VFW_E_TYPE_NOT_ACCEPTED;
        roles.push_back(track->type == MatroskaTrackType::Video   ? MuxStreamRole::Timing
                        : track->type == MatroskaTrackType::Audio ? MuxStreamRole::Leading
                                                                  : MuxStreamRole::Sparse);
        tracks.push_back(std::move(*track));
    }
    interleaver_.reset(std::move(roles), INTERLEAVE_FULL, kInterleave, 0, kMuxMaxBufferedBytes);
    firstPackets_.assign(types.size(), nullptr);
    return writer_.open(path, std::move(tracks), types);
}

HRESULT MatroskaMux::writeReady(bool drain) {
    while (MuxPacket* packet = interleaver_.next(drain)) {
        HRESULT hr = S_OK;
        if (!writer_.headerWritten()) {
            // Nothing is written yet, so every stream's first packet is still queued (or is
            // this one).
            for (int i = 0; i < interleaver_.streamCount(); ++i)
                firstPackets_[size_t(i)] = interleaver_.peek(i);
            firstPackets_[size_t(packet->stream)] = packet;
            hr = writer_.writeHeader(firstPackets_);
        }
        if (succeeded(hr))
            hr = writer_.writePacket(*packet);
        interleaver_.release(packet);
        if (failed(hr))
            return hr;
    }
    return S_OK;
}

HRESULT MatroskaMux::writeSample(int stream, MediaSample* sample) {
    interleaver_.pushSample(stream, sample);
    return writeReady(false);
}

HRESULT MatroskaMux::endStream(int stream) {
    interleaver_.endOfStream(stream);
    return writeReady(false);
}

HRESULT MatroskaMux::finishWriting() {
    HRESULT hr = writeReady(true);
    if (failed(hr)) {
        writer_.abandon();
        return hr;
    }
    return writer_.finish();
}

void MatroskaMux::abandonWriting() {
    writer_.abandon();
}

}  // namespace tessaly
