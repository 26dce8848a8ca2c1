// MatroskaWriter: writes a Matroska file to a seekable output.
//
// Layout: the EBML header (DocType "matroska"); one Segment holding room for the SeekHead
// (filled in at the end), Info (TimecodeScale 1,000,000, so block times are milliseconds;
// Duration filled in at the end; MuxingApp and WritingApp "Tessaly"), Tracks, Clusters of
// SimpleBlocks (key frames flagged; subtitles as BlockGroups with a BlockDuration, so that a
// subtitle's display interval is its sample's start and stop), and Cues for the video key frames
// (the cluster starts when there is no video). A cluster starts at a video key frame once the
// current one spans a second, and whenever it would span more than five seconds or 5 MiB or a
// block time would not fit its 16-bit offset. Every size is fixed up when the file is finished.
//
// The header is written just before the first block, so that tracks which describe themselves
// by their first packet (H.264 from an Annex B encoder, AAC with ADTS headers) can do so.
//
// Threads: one at a time (the multiplexer's write lock).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avformat/mux/MatroskaTrackFormat.h"
#include "avformat/mux/MuxInterleaver.h"
#include "avformat/mux/MuxOutputFile.h"
#include "mediakit/MediaType.h"
#include "platform/Hresult.h"

namespace tessaly {

class MatroskaWriter {
  public:
    MatroskaWriter();
    ~MatroskaWriter();

    // Creates the file and writes the EBML header and the start of the segment.
    HRESULT open(const std::string& path, std::vector<MatroskaTrackFormat> tracks,
                 std::vector<MediaType> types);
    // Writes Info and Tracks; `firstPackets[i]` is the first packet of track i, or null.
    HRESULT writeHeader(const std::vector<const MuxPacket*>& firstPackets);
    bool headerWritten() const { return headerWritten_; }
    HRESULT writePacket(const MuxPacket& packet);
    // Closes the last cluster, writes the cues, the seek head and the duration, and closes.
    HRESULT finish();
    void abandon();

  private:
    struct Cue {
        int64_t timeMs;
        uint32_t track;
        uint64_t clusterPosition;  // relative to the segment's data
    };
    HRESULT openCluster(int64_t timeMs);
    HRESULT closeCluster();
    const uint8_t* rewrite(size_t track, const MuxPacket& packet, size_t* size);

    MuxOutputFile file_;
    std::vector<MatroskaTrackFormat> tracks_;
    std::vector<MediaType> types_;
    std::vector<std::vector<uint8_t>> scratch_;  // per track, for rewritten packets
    bool headerWritten_ = false;
    bool open_ = false;
    uint64_t segmentSizePosition_ = 0;
    uint64_t segmentData_ = 0;
    uint64_t seekRoom_ = 0;  // position of the room kept for the seek head
    uint64_t infoPosition_ = 0;
    uint64_t tracksPosition_ = 0;
    uint64_t durationPosition_ = 0;
    int videoTrack_ = -1;  // index of the track whose key frames get cues
    bool clusterOpen_ = false;
    uint64_t clusterPosition_ = 0;
    int64_t clusterTimeMs_ = 0;
    std::vector<Cue> cues_;
    int64_t endMs_ = 0;
};

}  // namespace tessaly
