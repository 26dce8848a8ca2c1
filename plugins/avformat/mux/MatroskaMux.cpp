/*
 * Connects the interleaver to the Matroska file writer. The media types become track descriptions
 * when writing starts, but the header waits for the first packet, because some tracks take their
 * codec data from it. After that, packets go straight to the writer in the order the interleaver
 * gives them.
 */
#include "avformat/mux/MatroskaMux.h"

#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

constexpr int kMaxTracks = 126;  // track numbers stay one byte in every block
// In units of 100 ns, so 5 seconds.
constexpr ReferenceTime kInterleave = 50000000;

}  // namespace

HRESULT MatroskaMux::Create(RefPtr<IBaseFilter>* filter) {
    if (!filter)
        return E_POINTER;
    *filter = RefPtr<IBaseFilter>::adopt(new MatroskaMux());
    return S_OK;
}

MatroskaMux::MatroskaMux() : InterleavingMux(CLSID_MatroskaMuxer) {}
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
        // The types are described again here, and one that cannot be stored fails the whole start.
        if (!track)
            return VFW_E_TYPE_NOT_ACCEPTED;
        roles.push_back(track->type == MatroskaTrackType::Video   ? MuxStreamRole::Timing
                        : track->type == MatroskaTrackType::Audio ? MuxStreamRole::Leading
                                                                  : MuxStreamRole::Sparse);
        tracks.push_back(std::move(*track));
    }
    startInterleaving(std::move(roles), INTERLEAVE_FULL, kInterleave, 0);
    // One entry per input; a stream with nothing queued when the header is written leaves its
    // entry null.
    firstPackets_.assign(types.size(), nullptr);
    return writer_.open(path, std::move(tracks), types);
}

HRESULT MatroskaMux::writePacket(const MuxPacket& packet) {
    if (!writer_.headerWritten()) {
        // Nothing is written yet, so every stream's first packet is still queued (or is this
        // one).
        MuxInterleaver& queued = interleaver();
        for (int i = 0; i < queued.streamCount(); ++i)
            firstPackets_[size_t(i)] = queued.peek(i);
        // The interleaver has already handed this packet out, so its entry is set after the loop
        // and replaces whatever peek() returned for that stream.
        firstPackets_[size_t(packet.stream)] = &packet;
        HRESULT hr = writer_.writeHeader(firstPackets_);
        if (failed(hr))
            return hr;
    }
    return writer_.writePacket(packet);
}

HRESULT MatroskaMux::finishFile() {
    return writer_.finish();
}

void MatroskaMux::abandonFile() {
    writer_.abandon();
}

}  // namespace tessaly
