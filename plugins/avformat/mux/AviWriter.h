// AviWriter: writes an OpenDML (AVI 2.0) file.
//
// Layout:
//   RIFF "AVI "
//     LIST "hdrl": "avih"; per stream LIST "strl" with "strh", "strf" and an "indx" super index
//       (room for kSuperIndexEntries entries); LIST "odml" with "dmlh" (total frames)
//     LIST "movi": data chunks "NNdc"/"NNdb" (video), "NNwb" (audio), "NNtx" (text), and the
//       standard index chunks "ixNN" (index of chunks, one base offset each) between them
//     "idx1" (only with the compatibility index: the chunks of this first form)
//   RIFF "AVIX" (every further GiB)
//     LIST "movi": data and standard index chunks
// Every chunk outside the "movi" lists has an even size, so a reader that walks the headers by
// their stored sizes stays aligned. Each standard index covers chunks of one RIFF form only and
// is written inside that form's "movi" list before the form closes; the super indexes, the
// stream headers and every size are filled in when the file is finished. Video frames missing
// between two samples (a sample that starts later than the frame count says) are stored as
// empty chunks so that the picture stays in time.
//
// Threads: one at a time (the multiplexer's write lock).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "avformat/mux/AudioFrameHeader.h"
#include "avformat/mux/AviStreamFormat.h"
#include "avformat/mux/MuxInterleaver.h"
#include "avformat/mux/MuxOutputFile.h"
#include "platform/Hresult.h"

namespace tessaly {

class AviWriter {
  public:
    static constexpr uint64_t kRiffLimit = 1ull << 30;  // bytes of one RIFF form
    static constexpr uint32_t kSuperIndexEntries = 256;
    static constexpr uint32_t kStandardIndexEntries = 8192;

    struct Options {
        bool compatibilityIndex = false;  // also write an "idx1" for the first RIFF form
        bool interleaved = true;          // the main header's "interleaved" flag
    };

    AviWriter();
    ~AviWriter();

    // Creates the file and writes the headers (filled in later). Fails with the open or write
    // error.
    HRESULT open(const std::string& path, std::vector<AviStreamFormat> streams, Options options);
    // Stores one packet of its stream.
    HRESULT writePacket(const MuxPacket& packet);
    // The stream delivers nothing more: what it still holds (an audio frame tail) is written.
    HRESULT endStream(int stream);
    // Writes the pending indexes, fills in every header and size, and closes the file.
    HRESULT finish();
    // Closes without writing more.
    void abandon();

  private:
    struct SuperEntry {
        uint64_t offset;
        uint32_t size;
        uint32_t duration;
    };
    struct Stream {
        AviStreamFormat format;
        char chunkId[4];
        char indexId[4];
        uint32_t scale = 1;
        uint32_t rate = 1;
        uint32_t sampleSize = 0;
        uint64_t length = 0;  // in scale/rate units
        uint32_t start = 0;   // in scale/rate units
        bool started = false;
        uint32_t maxChunk = 0;
        uint64_t frames = 0;             // video: frames stored, empty ones included
        uint64_t framesInFirstRiff = 0;  // video
        // Standard index being collected: (offset from base, size with bit 31 = not a key frame).
        std::vector<uint64_t> entries;
        uint64_t entriesBase = 0;
        uint64_t entriesTicks = 0;
        std::vector<SuperEntry> super;
        uint64_t indxPosition = 0;
        // Compressed audio being cut into frames.
        std::vector<uint8_t> carry;
        bool haveHeader = false;
        size_t scanFrom = 0;  // searched so far for the first frame
        AudioFrameHeader header;
        // The last packets that went into carry before the first frame was found, to time it.
        struct Span {
            size_t offset = 0;
            size_t length = 0;
            ReferenceTime start = 0;
            ReferenceTime stop = 0;
        };
        std::array<Span, 8> spans;
        size_t spanCount = 0;
        ReferenceTime carryStart = 0;  // time of carry's first byte
    };
    struct LegacyEntry {
        uint32_t id;
        uint32_t flags;
        uint32_t offset;
        uint32_t size;
    };

    void buildHeaderList(std::vector<uint8_t>& out) const;
    HRESULT writeChunk(Stream& s, const uint8_t* data, uint32_t size, bool key, uint64_t ticks);
    HRESULT writeVideo(Stream& s, const MuxPacket& packet);
    HRESULT writeFramedAudio(Stream& s, const MuxPacket& packet);
    HRESULT cutFrames(Stream& s, bool final);
    HRESULT storeUnframed(Stream& s);
    HRESULT flushStandardIndex(Stream& s);
    HRESULT closeRiff();
    HRESULT openAvix();
    uint64_t pendingIndexBytes() const;
    void noteStart(Stream& s, ReferenceTime time);

    MuxOutputFile file_;
    Options options_;
    std::vector<Stream> streams_;
    uint32_t headerListSize_ = 0;
    int riffIndex_ = 0;
    uint64_t riffPosition_ = 0;
    uint64_t moviPosition_ = 0;  // the "LIST" header of the current movi list
    std::vector<LegacyEntry> legacy_;
    uint64_t dataBytes_ = 0;
    ReferenceTime lastStop_ = 0;
    bool open_ = false;
};

}  // namespace tessaly
