/*
 * Serves a local file as a byte stream through a single output pin. Load() opens the file, guesses
 * its container from the first bytes and creates the pin, which borrows the filter's descriptor.
 * Readers then either call SyncRead() directly or queue samples with Request() and collect them
 * with WaitForNext(), which does the reading on the caller's thread. In queued requests the sample
 * times carry byte positions multiplied by kUnitsPerSecond. The queue and the flush flag share
 * requestMutex_, while the filter's state is under the filter lock.
 */
#include "avformat/FileSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "common/MediaTypeMapping.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace tessaly {

namespace {

constexpr size_t kProbeBytes = 1 << 20;

// Reads up to `length` bytes at `position`; the count read, or -errno.
int64_t readFully(int fd, int64_t position, uint8_t* buffer, int64_t length) {
    int64_t done = 0;
    while (done < length) {
        // pread() takes its own offset and leaves the descriptor's alone, so SyncRead() and
        // WaitForNext() can read from different threads without moving each other.
        ssize_t n = ::pread(fd, buffer + done, size_t(length - done), off_t(position + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        // End of file: the caller gets a count below length, not an error.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

}  // namespace

Guid probeContainerSubtype(const uint8_t* head, size_t size) {
    // As libavformat opens a file: the first 2 KiB, doubled until a format is sure of itself
    // (several probes scan their whole buffer, so the full megabyte costs a lot on every open);
    // the last try, over everything read, takes the best answer however weak.
    const AVInputFormat* format = nullptr;
    // With 3000 bytes the tries are 2048 and then 3000; with 2048 or fewer the first try is also
    // the last.
    for (size_t tried = std::min<size_t>(size, 2048);; tried = std::min(size, tried * 2)) {
        bool last = tried == size;
        // libavformat's probes may read past buf_size, so the copy ends in AVPROBE_PADDING_SIZE
        // zero bytes.
        std::vector<uint8_t> padded(tried + AVPROBE_PADDING_SIZE, 0);
        std::copy(head, head + tried, padded.begin());
        AVProbeData probe{};
        probe.filename = "";  // by content only: no extension matching
        probe.buf = padded.data();
        probe.buf_size = int(tried);
        // On input this is the score a format has to beat. The early tries demand more than
        // AVPROBE_SCORE_RETRY, the last one anything above 0.
        int score = last ? 0 : AVPROBE_SCORE_RETRY;
        format = av_probe_input_format2(&probe, 1, &score);
        if (format || last)
            break;
    }
    return containerSubtype(containerFamilyFromFormatName(format ? format->name : nullptr));
}

// ---------------------------------------------------------------------------------------------
// FileSourcePin

FileSourcePin::FileSourcePin(FileSourceFilter* filter, std::recursive_mutex* lock, int fd,
                             int64_t length, MediaType type)
    : BasePin(filter, lock, PinDirection::Output, "Output", "Output"),
      fd_(fd),
      length_(length),
      type_(std::move(type)) {}

FileSourcePin::~FileSourcePin() = default;

HRESULT FileSourcePin::CheckMediaType(const MediaType& type) {
    if (type.majorType != MEDIATYPE_Stream)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A null subtype in the proposal matches whatever the file turned out to be.
    if (!type.subType.isNull() && type.subType != type_.subType)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT FileSourcePin::GetMediaType(int position, MediaType* type) {
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
}

HRESULT FileSourcePin::Length(int64_t* total, int64_t* available) {
    if (!total || !available)
        return E_POINTER;
    *total = *available = length_;
    return S_OK;
}

HRESULT FileSourcePin::SyncRead(int64_t position, int32_t length, uint8_t* buffer) {
    if (!buffer)
        return E_POINTER;
    if (position < 0 || length < 0)
        return E_INVALIDARG;
    int64_t n = readFully(fd_, position, buffer, length);
    if (n < 0)
        return HresultFromErrno(int(-n));
    // S_FALSE means the file ended inside the range; DemuxInput's readCallback() takes it as the
    // end of the file.
    return n == length ? S_OK : S_FALSE;
}

HRESULT FileSourcePin::Request(MediaSample* sample, uintptr_t user) {
    if (!sample)
        return E_POINTER;
    ReferenceTime start = 0, stop = 0;
    // Anything but S_OK is refused, including a sample with a start and no stop time, since both
    // ends of the byte range are needed.
    if (sample->GetTime(&start, &stop) != S_OK)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    // The range must fit the sample's buffer, because readInto() reads that many bytes without
    // checking again. Bytes 4096 to 8192 need a buffer of at least 4096.
    if (start < 0 || stop < start || (stop - start) / kUnitsPerSecond > sample->GetSize())
        return E_INVALIDARG;
    std::lock_guard lock(requestMutex_);
    if (flushing_)
        return VFW_E_WRONG_STATE;
    requests_.push_back({RefPtr<MediaSample>(sample), user});
    requestsChanged_.notify_all();
    return S_OK;
}

HRESULT FileSourcePin::readInto(MediaSample* sample) {
    ReferenceTime start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    int64_t position = start / kUnitsPerSecond;
    int64_t length = (stop - start) / kUnitsPerSecond;
    int64_t n = readFully(fd_, position, sample->GetPointer(), length);
    if (n < 0)
        return HresultFromErrno(int(-n));
    sample->SetActualDataLength(int32_t(n));
    // The stop time is pulled back to the bytes really read. A request for 4096 bytes at 10000 in
    // a file of 12000 reads 2000, so the stop becomes 12000 * kUnitsPerSecond.
    if (n < length) {
        ReferenceTime end = (position + n) * kUnitsPerSecond;
        sample->SetTime(&start, &end);
        return S_FALSE;
    }
    return S_OK;
}

HRESULT FileSourcePin::WaitForNext(uint32_t timeoutMs, RefPtr<MediaSample>* sample,
                                   uintptr_t* user) {
    if (!sample || !user)
        return E_POINTER;
    *sample = nullptr;
    *user = 0;
    Pending next;
    bool flushing = false;
    {
        std::unique_lock lock(requestMutex_);
        // A flush also ends the wait, so a caller with an empty queue does not sleep through it.
        auto ready = [this] { return !requests_.empty() || flushing_; };
        if (timeoutMs == kInfinite)
            requestsChanged_.wait(lock, ready);
        else if (!requestsChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
            return VFW_E_TIMEOUT;
        if (requests_.empty())
            return VFW_E_WRONG_STATE;  // flushing, nothing left to hand back
        next = std::move(requests_.front());
        requests_.pop_front();
        // Copied under the lock, as the read below runs without it; holding the mutex during disk
        // access would block Request() and BeginFlush().
        flushing = flushing_;
    }
    *user = next.user;
    // During a flush the sample is handed back unread with VFW_E_WRONG_STATE, one per call, so the
    // caller recovers its queued samples by calling until none comes back.
    HRESULT hr = flushing ? VFW_E_WRONG_STATE : readInto(next.sample.get());
    *sample = std::move(next.sample);
    return hr;
}

HRESULT FileSourcePin::BeginFlush() {
    std::lock_guard lock(requestMutex_);
    flushing_ = true;
    requestsChanged_.notify_all();
    return S_OK;
}

HRESULT FileSourcePin::EndFlush() {
    std::lock_guard lock(requestMutex_);
    // Requests still queued at this point are read as usual by later WaitForNext() calls.
    flushing_ = false;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// FileSourceFilter

FileSourceFilter::FileSourceFilter() : BaseFilter(CLSID_AsyncReader) {}

FileSourceFilter::~FileSourceFilter() {
    // The pin reads through fd_ without owning it, so it goes before the descriptor is closed.
    pin_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

HRESULT FileSourceFilter::create(RefPtr<IBaseFilter>* filter) {
    if (!filter)
        return E_POINTER;
    *filter = RefPtr<IBaseFilter>::adopt(new FileSourceFilter());
    return S_OK;
}

HRESULT FileSourceFilter::Load(const std::string& path, const MediaType* type) {
    if (path.empty())
        return E_INVALIDARG;
    std::lock_guard lock(filterLock());
    // One file per filter. fd_ and pin_ are set only after every check has passed, so a failed
    // Load() leaves the filter empty and can be tried again.
    if (pin_)
        return E_UNEXPECTED;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return HresultFromErrno(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, since close() may overwrite errno.
        int err = errno;
        ::close(fd);
        return HresultFromErrno(err, path);
    }
    // Opening a directory read-only succeeds, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return HresultFromErrno(EACCES, path);
    }
    if (st.st_size <= 0) {
        ::close(fd);
        return VFW_E_FILE_TOO_SHORT;
    }
    std::vector<uint8_t> head(size_t(std::min<int64_t>(st.st_size, kProbeBytes)));
    int64_t n = readFully(fd, 0, head.data(), int64_t(head.size()));
    // Zero bytes are possible despite the size check above, if the file was cut short in between.
    if (n <= 0) {
        ::close(fd);
        return n < 0 ? HresultFromErrno(int(-n), path) : VFW_E_FILE_TOO_SHORT;
    }
    MediaType streamType(MEDIATYPE_Stream, probeContainerSubtype(head.data(), size_t(n)),
                         FORMAT_None);
    // A subtype named by the caller wins over the probed one.
    if (type && type->majorType == MEDIATYPE_Stream && !type->subType.isNull())
        streamType.subType = type->subType;
    streamType.fixedSizeSamples = true;
    streamType.temporalCompression = false;
    // Samples of one byte: a read may start and end at any position.
    streamType.sampleSize = 1;
    fd_ = fd;
    path_ = path;
    // The length is the one seen now; Length() does not follow a file that grows later.
    pin_ =
        std::make_unique<FileSourcePin>(this, &filterLock(), fd, int64_t(st.st_size), streamType);
    return S_OK;
}

HRESULT FileSourceFilter::GetCurFile(std::string* path, MediaType* type) {
    if (!path)
        return E_POINTER;
    std::lock_guard lock(filterLock());
    if (!pin_)
        return E_FAIL;
    *path = path_;
    if (type)
        pin_->GetMediaType(0, type);
    return S_OK;
}

int FileSourceFilter::GetPinCount() {
    std::lock_guard lock(filterLock());
    return pin_ ? 1 : 0;
}

BasePin* FileSourceFilter::GetPin(int index) {
    std::lock_guard lock(filterLock());
    return index == 0 ? pin_.get() : nullptr;
}

}  // namespace tessaly
