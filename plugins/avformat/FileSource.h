// FileSource: "File Source (Async.)" (CLSID_AsyncReader). Reads a local file for the splitter
// connected to it; it is not a splitter itself.
//
// Load opens the file, probes its first bytes for the container (by content, never by name) and
// creates the one output pin, "Output", whose only media type is MEDIATYPE_Stream with the
// container's subtype (Avi, Matroska, Mp4Container, MPEG2_PROGRAM, MPEG2_TRANSPORT, FlvContainer,
// Asf, OggContainer, DvContainer, RawElementary, else GenericContainer) and no format block.
// The pin offers IAsyncReader: Length, SyncRead (positioned reads, safe from any thread), and the
// Request/WaitForNext pair, whose reads are done by the thread that collects them.
//
// Failures of Load: E_INVALIDARG for an empty path, the open error as
// 0x8007xxxx from errno (0x80070002 file not found, 0x80070003 path not found, 0x80070005 access
// denied, a folder as access denied), VFW_E_FILE_TOO_SHORT for an empty file, E_UNEXPECTED when a
// file is already loaded.
//
// Threads: Load and GetCurFile on the graph's thread while stopped; the reader from any thread.
// The file stays open until the filter is destroyed.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"
#include "mediakit/ComponentInterfaces.h"

namespace tessaly {

class FileSourceFilter;

class FileSourcePin : public BasePin, public IAsyncReader {
  public:
    FileSourcePin(FileSourceFilter* filter, std::recursive_mutex* lock, int fd, int64_t length,
                  MediaType type);
    ~FileSourcePin() override;

    // BasePin
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT NewSegment(ReferenceTime, ReferenceTime, double) override { return E_UNEXPECTED; }

    // IAsyncReader (BeginFlush/EndFlush serve both interfaces: an output pin gets no IPin flush).
    HRESULT Length(int64_t* total, int64_t* available) override;
    HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer) override;
    HRESULT Request(MediaSample* sample, uintptr_t user) override;
    HRESULT WaitForNext(uint32_t timeoutMs, RefPtr<MediaSample>* sample, uintptr_t* user) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

  private:
    struct Pending {
        RefPtr<MediaSample> sample;
        uintptr_t user;
    };
    HRESULT readInto(MediaSample* sample);

    int fd_;
    int64_t length_;
    MediaType type_;
    std::mutex requestMutex_;
    std::condition_variable requestsChanged_;
    std::deque<Pending> requests_;
    bool flushing_ = false;
};

class FileSourceFilter : public BaseFilter, public IFileSourceFilter {
  public:
    static HRESULT create(RefPtr<IBaseFilter>* filter);

    // IFileSourceFilter. `type` may name the container subtype to use instead of probing.
    HRESULT Load(const std::string& path, const MediaType* type) override;
    HRESULT GetCurFile(std::string* path, MediaType* type) override;

    // BaseFilter
    int GetPinCount() override;
    BasePin* GetPin(int index) override;

  protected:
    FileSourceFilter();
    ~FileSourceFilter() override;

  private:
    std::string path_;
    int fd_ = -1;
    std::unique_ptr<FileSourcePin> pin_;
};

// The MEDIATYPE_Stream subtype for a file beginning with `head` (at most the first megabyte).
Guid probeContainerSubtype(const uint8_t* head, size_t size);

}  // namespace tessaly
