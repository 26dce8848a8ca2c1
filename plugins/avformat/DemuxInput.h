// DemuxInput: libavformat opened over an upstream IAsyncReader, through a custom AVIOContext that
// reads with SyncRead and seeks by position. It knows the streams that have a media type here
// (attachments, cover pictures, data streams and codecs without a mapping are left out), the
// common time zero of the file, the duration, and reads and seeks.
//
// Time: every time it gives is in 100 ns relative to the file's start (the container's start
// time, else the earliest stream start), the same zero for every stream, so a stream that starts
// late keeps its delay.
//
// Threads: one thread at a time (the splitter opens it on the graph thread while stopped and
// reads and seeks on its reading thread while streaming). requestAbort() may be called from any
// thread: reads in progress fail with AVERROR_EXIT until clearAbort().
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/MediaTypeMapping.h"
#include "mediakit/ComponentInterfaces.h"
#include "platform/Hresult.h"
#include "platform/RefPtr.h"
#include "platform/ReferenceTime.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace tessaly {

struct DemuxStream {
    int index = -1;  // the AVStream index
    StreamMediaType media;
    bool isDefault = false;  // marked default or forced by the container
    std::string language;    // ISO 639-2 code, may be empty
    std::string title;       // UTF-8, may be empty
};

// What readPacket found.
enum class ReadResult {
    Packet,     // the packet holds a stream's data
    EndOfFile,  // the end of the data (or of what could be made sense of)
    Error,      // a read error of the upstream reader: ioError() has its code
    Aborted,    // requestAbort() interrupted the read
};

class DemuxInput {
  public:
    DemuxInput();
    ~DemuxInput();
    DemuxInput(const DemuxInput&) = delete;
    DemuxInput& operator=(const DemuxInput&) = delete;

    // Opens the container behind `reader` and reads its stream facts. S_OK; VFW_E_UNKNOWN_FILE_TYPE
    // when no container is recognised; VFW_E_INVALID_FILE_FORMAT when it cannot be read or has no
    // usable stream; the reader's error code; E_OUTOFMEMORY.
    HRESULT open(IAsyncReader* reader);
    void close();
    bool isOpen() const { return input_ != nullptr; }

    const std::vector<DemuxStream>& streams() const { return streams_; }
    ContainerFamily family() const { return family_; }
    // False for containers that carry no times (elementary streams).
    bool hasTimes() const { return hasTimes_; }
    // Duration in 100 ns, 0 when the container does not say.
    ReferenceTime duration() const { return duration_; }

    // Reads the next packet into `packet` (unreferenced first). Packets of streams not in
    // streams() and packets flagged corrupt are skipped here; invalid data is skipped for a while
    // and then taken as the end of the file.
    ReadResult readPacket(AVPacket* packet);
    // Packet times in 100 ns from the file's zero; nothing when the packet has none. The start is
    // the presentation time (in AVI, which stores no presentation times, the decode time).
    std::optional<ReferenceTime> startTime(const AVPacket& packet) const;
    std::optional<ReferenceTime> decodeTime(const AVPacket& packet) const;
    ReferenceTime duration(const AVPacket& packet) const;

    // Seeks so that reading resumes at the key frame at or before `position` (100 ns from the
    // file's zero). Failure code when the container cannot seek; the read position is then
    // unchanged.
    HRESULT seek(ReferenceTime position);
    // Streams not wanted are not demuxed (AVDISCARD_ALL); by AVStream index.
    void setWanted(int streamIndex, bool wanted);

    void requestAbort() { abort_ = true; }
    void clearAbort() { abort_ = false; }
    HRESULT ioError() const { return ioError_; }

  private:
    static int readCallback(void* opaque, uint8_t* buffer, int size);
    static int64_t seekCallback(void* opaque, int64_t offset, int whence);
    static int interruptCallback(void* opaque);
    ReferenceTime toReferenceTime(int64_t value, int streamIndex) const;

    RefPtr<IAsyncReader> reader_;
    int64_t length_ = 0;
    int64_t position_ = 0;
    HRESULT ioError_ = S_OK;
    std::atomic<bool> abort_{false};
    AVIOContext* io_ = nullptr;
    AVFormatContext* input_ = nullptr;
    std::vector<DemuxStream> streams_;
    std::vector<bool> known_;  // by AVStream index: the stream is in streams_
    ContainerFamily family_ = ContainerFamily::Other;
    bool hasTimes_ = true;
    ReferenceTime duration_ = 0;
    int64_t zero_ = 0;  // file start in AV_TIME_BASE units
};

}  // namespace tessaly
