/*
 * Turns the demuxer's packets into timed media samples for one downstream pin, and answers stream
 * selection and seeking on that same pin. Active starts the queue and resets the state of the run;
 * then come deliverNewSegment, deliverPacket and deliverEndOfStream, whose output goes through
 * queue_, and its errors return to the splitter. A selection made while packets flow passes
 * through the atomics enabled_ and switched_ and takes effect with a following packet. Positions
 * are not kept here: the seeking methods, in 100 ns units or in seconds, ask the splitter.
 */
#include "avformat/SplitterOutputPin.h"

#include <cstring>
#include <optional>

#include "avformat/SplitterFilter.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace tessaly {

namespace {

// Bytes per buffer. The video and audio values are starting points that planFor raises from the
// format; the subtitle value is used as it stands.
constexpr int32_t kMinVideoBuffer = 512 * 1024;
constexpr int32_t kMinAudioBuffer = 256 * 1024;
constexpr int32_t kSubtitleBuffer = 128 * 1024;
// These counts set both the number of sample buffers requested and the capacity of the pin's
// queue.
constexpr int32_t kVideoBuffers = 8;
constexpr int32_t kAudioBuffers = 32;
constexpr int32_t kSubtitleBuffers = 8;

struct BufferPlan {
    int32_t count;
    int32_t size;
};

BufferPlan planFor(const MediaType& type) {
    if (type.majorType == MEDIATYPE_Video) {
        int64_t size = kMinVideoBuffer;
        // A fixed sample size is taken as it is, even below the usual minimum.
        if (type.fixedSizeSamples && type.sampleSize > 0) {
            size = type.sampleSize;
        } else if (auto facts = readVideoFacts(type)) {
            // The height can be negative in a bitmap header, where the sign only gives the row
            // order. The 64-bit values keep the product from overflowing.
            int64_t w = facts->bmi.width, h = std::abs(facts->bmi.height);
            // Room for one uncompressed 4:2:0 frame plus 64 KiB: 1920x1080 gives 3110400 + 65536 =
            // 3175936 bytes, while 320x240 gives 180736 and stays at the 524288 minimum.
            size = std::max<int64_t>(size, w * h * 3 / 2 + 65536);
        }
        // The 64 MiB limit also guarantees that the size fits into 32 bits.
        return {kVideoBuffers, int32_t(std::min<int64_t>(size, 64 << 20))};
    }
    if (type.majorType == MEDIATYPE_Audio) {
        int64_t size = kMinAudioBuffer;
        // Two seconds of audio: 192000 bytes per second gives 384000, while 16000 gives 32000 and
        // stays at the 262144 minimum.
        if (auto wfx = WaveFormatEx::read(type.format))
            size = std::max<int64_t>(size, int64_t(wfx->avgBytesPerSec) * 2);
        return {kAudioBuffers, int32_t(std::min<int64_t>(size, 16 << 20))};
    }
    return {kSubtitleBuffers, kSubtitleBuffer};
}

}  // namespace

SplitterOutputPin::SplitterOutputPin(SplitterFilter* filter, std::recursive_mutex* lock,
                                     std::string name, std::vector<DemuxStream> streams,
                                     int enabled)
    : BaseOutputPin(filter, lock, name, name),
      splitter_(filter),
      streams_(std::move(streams)),
      enabled_(enabled) {
    // With nothing enabled, the first stream's type is offered so that the pin can still be
    // connected. The list must not be empty.
    offered_ = streams_[size_t(enabled >= 0 ? enabled : 0)].media.type;
    size_t capacity = size_t(planFor(offered_).count);
    queue_ = std::make_unique<OutputQueue>(this, capacity,
                                           [filter](HRESULT hr) { filter->reportError(hr); });
}

SplitterOutputPin::~SplitterOutputPin() {
    // The queue holds a pointer to this pin, so it is stopped while the pin's members still exist.
    queue_->stop();
}

Unknown* SplitterOutputPin::getInterface(const std::type_info& iid) {
    // Stream selection is offered on the subtitle pin alone, the one pin that gathers several
    // streams.
    if (iid == typeid(IAMStreamSelect) && !isSubtitlePin())
        return nullptr;
    return this;
}

bool SplitterOutputPin::isSubtitlePin() const {
    // Looking at the first stream is enough, because the splitter never mixes subtitles with other
    // streams on a pin.
    const Guid& major = streams_.front().media.type.majorType;
    return major == MEDIATYPE_Subtitle || major == MEDIATYPE_Text;
}

// Takes the container's stream index, not a position in streams_, and also answers true for
// streams that are not enabled.
bool SplitterOutputPin::carries(int streamIndex) const {
    for (const auto& s : streams_)
        if (s.index == streamIndex)
            return true;
    return false;
}

namespace {

// AC-3 and DTS are also offered under their wave-format-tag subtypes, which is how AVI files
// and the multiplexers that take only four-character-code subtypes know them; the samples are
// the same either way.
std::optional<MediaType> alternativeType(const MediaType& type) {
    Guid alternative;
    if (type.subType == MEDIASUBTYPE_DOLBY_AC3)
        alternative = MEDIASUBTYPE_WAVE_AC3;
    else if (type.subType == MEDIASUBTYPE_DTS)
        alternative = MEDIASUBTYPE_WAVE_DTS;
    else
        return std::nullopt;
    MediaType other = type;
    other.subType = alternative;
    return other;
}

}  // namespace

// Accepts the type of any stream on the pin, enabled or not, since a later Enable may switch to
// it. Format blocks are not compared.
HRESULT SplitterOutputPin::CheckMediaType(const MediaType& type) {
    for (const auto& s : streams_) {
        const MediaType& mine = s.media.type;
        std::optional<MediaType> other = alternativeType(mine);
        const MediaType* candidates[] = {&mine, other ? &*other : nullptr};
        for (const MediaType* candidate : candidates) {
            if (candidate && type.majorType == candidate->majorType &&
                type.subType == candidate->subType && type.formatType == candidate->formatType)
                return S_OK;
        }
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SplitterOutputPin::GetMediaType(int position, MediaType* type) {
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position == 0) {
        *type = offered_;
        return S_OK;
    }
    if (position == 1) {
        if (std::optional<MediaType> other = alternativeType(offered_)) {
            *type = *other;
            return S_OK;
        }
    }
    // This is a success code, so callers must compare with S_OK to know whether a type was filled
    // in.
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT SplitterOutputPin::DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) {
    BufferPlan plan = planFor(offered_);
    // Enable can switch streams without a new connection, so the buffers must suit the largest
    // stream on the pin, not just the offered one.
    for (const auto& s : streams_) {
        BufferPlan other = planFor(s.media.type);
        plan.size = std::max(plan.size, other.size);
    }
    AllocatorProperties want = *request;
    want.cBuffers = std::max(want.cBuffers, plan.count);
    want.cbBuffer = std::max(want.cbBuffer, plan.size);
    want.cbAlign = std::max(want.cbAlign, 1);
    AllocatorProperties actual;
    HRESULT hr = allocator->SetProperties(want, &actual);
    if (failed(hr))
        return hr;
    // Fewer buffers than requested are tolerated, down to one; smaller ones are not, as packets
    // would no longer fit.
    if (actual.cbBuffer < want.cbBuffer || actual.cBuffers < 1)
        return E_FAIL;
    return S_OK;
}

HRESULT SplitterOutputPin::Active() {
    HRESULT hr = BaseOutputPin::Active();
    if (failed(hr))
        return hr;
    // Reset before the queue starts: the first sample is marked as a discontinuity, and -1 makes
    // the first packet compare its type with the connected one.
    discontinuity_ = true;
    reachedStop_ = false;
    endOfStreamSent_ = false;
    deliveredStream_ = -1;
    queue_->start();
    return S_OK;
}

HRESULT SplitterOutputPin::Inactive() {
    // The base class goes first so that a thread blocked on a buffer is released before the queue
    // is stopped.
    HRESULT hr = BaseOutputPin::Inactive();  // wakes a reading thread waiting for a buffer
    queue_->stop();
    return hr;
}

// Copies one packet into a sample, stamps it and queues it. S_OK means carry on, also for packets
// dropped here; S_FALSE means the pin takes no more; a failure code comes from the buffer request
// or from a stop.
HRESULT SplitterOutputPin::deliverPacket(const AVPacket& packet, const PacketTimes& times,
                                         ReferenceTime segmentStart) {
    // Read once, so that an Enable during this call cannot mix two streams in one sample.
    int enabled = enabled_.load();
    if (enabled < 0 || streams_[size_t(enabled)].index != packet.stream_index)
        return S_OK;
    if (isDone())
        return S_FALSE;
    const DemuxStream& stream = streams_[size_t(enabled)];

    RefPtr<MediaSample> sample;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (failed(hr))
        return hr;
    if (packet.size > sample->GetSize()) {
        discontinuity_ = true;  // cannot be carried whole: skipped as damage
        return S_OK;
    }
    std::memcpy(sample->GetPointer(), packet.data, size_t(packet.size));
    // The conversion may change the length, so its result is set on the sample rather than
    // packet.size.
    size_t length =
        convertPacketInPlace(stream.media.conversion, sample->GetPointer(), size_t(packet.size));
    sample->SetActualDataLength(int32_t(length));
    // Elementary video streams carry no times: count frames on from the last known time.
    std::optional<ReferenceTime> absolute = times.start;
    if (!absolute && frameDuration_ > 0)
        absolute = nextFrameTime_;
    if (absolute) {
        // Sample times count from the segment's start: a packet at 5 s in a segment from 4 s gets
        // 10,000,000. A packet before the segment's start gets a negative time.
        ReferenceTime start = *absolute - segmentStart;
        ReferenceTime duration = times.duration > 0 ? times.duration : frameDuration_;
        if (duration > 0) {
            ReferenceTime stop = start + duration;
            sample->SetTime(&start, &stop);
        } else {
            sample->SetTime(&start, nullptr);
        }
        // Kept as a file position, not relative to the segment. At 25 frames per second, with a
        // duration of 400,000, untimed frames from the start get 0, 400,000, 800,000.
        if (frameDuration_ > 0)
            nextFrameTime_ = *absolute + duration;
    }
    // The decode time travels as the media time; a length of at least 1 keeps its end after its
    // start.
    if (times.decode) {
        int64_t decodeStart = *times.decode - segmentStart;
        int64_t decodeStop = decodeStart + std::max<ReferenceTime>(times.duration, 1);
        sample->SetMediaTime(&decodeStart, &decodeStop);
    }
    // Each subtitle stands alone, so it counts as a sync point whatever the packet's flag says.
    sample->SetSyncPoint((packet.flags & AV_PKT_FLAG_KEY) != 0 || isSubtitlePin());
    // The exchange stands first so that the switch mark is cleared on each pass. Turning the same
    // stream off and on again gives a discontinuity but no new type.
    if (switched_.exchange(false) || deliveredStream_ != enabled) {
        discontinuity_ = true;
        const MediaType& before = deliveredStream_ >= 0
                                      ? streams_[size_t(deliveredStream_)].media.type
                                      : currentMediaType();
        // A stream connected under its alternative subtype keeps it.
        std::optional<MediaType> alternative = alternativeType(stream.media.type);
        // A type is attached only when it differs from what downstream last had. A DOLBY_AC3
        // stream connected as WAVE_AC3 therefore gets none.
        if (!(stream.media.type == before) && !(alternative && *alternative == before))
            sample->SetMediaType(&stream.media.type);
        deliveredStream_ = enabled;
    }
    sample->SetDiscontinuity(discontinuity_);
    // Cleared only once a sample carries it, so the mark left by a skipped packet reaches the next
    // one.
    discontinuity_ = false;
    hr = queue_->Receive(sample.get());
    if (hr == VFW_E_WRONG_STATE)
        return hr;  // stopping
    // Errors other than a stop reach the splitter through the queue's callback, so here they only
    // end this pin's share.
    return hr == S_OK ? S_OK : S_FALSE;
}

// openInput calls this when the container has no times. From then on a video pin advances by the
// nominal frame duration; other pins are left as they are.
void SplitterOutputPin::countFramesWithoutTimes() {
    if (offered_.majorType != MEDIATYPE_Video)
        return;
    if (auto facts = readVideoFacts(offered_))
        frameDuration_ = facts->avgTimePerFrame;
}

// Starts the pin afresh for a new segment. After a seek to 10 s in a stream without times, samples
// go out untimed, because the frame reached there is not known.
void SplitterOutputPin::deliverNewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    // Only the file's start is a known time for a stream without times of its own.
    nextFrameTime_ = start == 0 ? std::optional<ReferenceTime>(0) : std::nullopt;
    discontinuity_ = true;
    reachedStop_ = false;
    endOfStreamSent_ = false;
    queue_->NewSegment(start, stop, rate);
}

void SplitterOutputPin::deliverEndOfStream() {
    // Sent at most once per segment; deliverNewSegment and Active allow it again.
    if (endOfStreamSent_)
        return;
    endOfStreamSent_ = true;
    queue_->EndOfStream();
}

void SplitterOutputPin::beginFlush() {
    queue_->BeginFlush();
}

void SplitterOutputPin::endFlush() {
    queue_->EndFlush();
}

// Any result but S_OK counts, so a plain S_FALSE from downstream ends delivery as an error does.
bool SplitterOutputPin::isDone() const {
    return queue_->result() != S_OK;
}

// ---------------------------------------------------------------------------------------------
// IAMStreamSelect

HRESULT SplitterOutputPin::Count(uint32_t* streams) {
    if (!streams)
        return E_POINTER;
    *streams = uint32_t(streams_.size());
    return S_OK;
}

// Each output pointer may be null if the caller does not want that value.
HRESULT SplitterOutputPin::Info(uint32_t index, MediaType* type, uint32_t* flags,
                                uint32_t* language, uint32_t* group, std::string* name) {
    if (index >= streams_.size())
        return E_INVALIDARG;
    const DemuxStream& s = streams_[index];
    if (type)
        *type = s.media.type;
    if (flags)
        *flags = int(index) == enabled_.load() ? AMSTREAMSELECTINFO_ENABLED : 0;
    if (language)
        *language = 0;  // no locale identifiers here; the name carries the language
    if (group)
        *group = 0;
    // Without a title the name is made from the position counted from 1: index 2 with language
    // "ger" gives "Subtitle 3 [ger]".
    if (name) {
        *name = !s.title.empty() ? s.title : "Subtitle " + std::to_string(index + 1);
        if (!s.language.empty())
            *name += " [" + s.language + "]";
    }
    return S_OK;
}

HRESULT SplitterOutputPin::Enable(uint32_t index, uint32_t flags) {
    if (index >= streams_.size())
        return E_INVALIDARG;
    if (flags & AMSTREAMSELECTENABLE_ENABLEALL)
        return E_NOTIMPL;  // one stream at a time
    // Without the enable flag the call turns the stream off, but only if it is the enabled one;
    // for another index nothing changes.
    int wanted = (flags & AMSTREAMSELECTENABLE_ENABLE) ? int(index) : -1;
    if (wanted < 0 && enabled_.load() != int(index))
        return S_OK;
    // Selecting the stream that is already enabled sets no mark, so playback shows no
    // discontinuity.
    if (enabled_.exchange(wanted) != wanted)
        switched_ = true;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IMediaSeeking, answered by the splitter

HRESULT SplitterOutputPin::GetCapabilities(uint32_t* caps) {
    if (!caps)
        return E_POINTER;
    *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
            AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
}

// Strips the capabilities the pin lacks: S_OK when none were lost, S_FALSE when some remain,
// E_FAIL when none do. An empty request counts as met.
HRESULT SplitterOutputPin::CheckCapabilities(uint32_t* caps) {
    if (!caps)
        return E_POINTER;
    uint32_t mine = 0;
    GetCapabilities(&mine);
    uint32_t asked = *caps;
    *caps &= mine;
    if (*caps == asked)
        return S_OK;
    return *caps ? S_FALSE : E_FAIL;
}

// A format that is not supported is an answer, not a failure, hence S_FALSE; SetTimeFormat does
// fail for it.
HRESULT SplitterOutputPin::IsFormatSupported(const Guid& format) {
    return format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT SplitterOutputPin::QueryPreferredFormat(Guid* format) {
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT SplitterOutputPin::GetTimeFormat(Guid* format) {
    return QueryPreferredFormat(format);
}

HRESULT SplitterOutputPin::IsUsingTimeFormat(const Guid& format) {
    return format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT SplitterOutputPin::SetTimeFormat(const Guid& format) {
    return format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT SplitterOutputPin::GetDuration(int64_t* duration) {
    if (!duration)
        return E_POINTER;
    *duration = splitter_->duration();
    return S_OK;
}

HRESULT SplitterOutputPin::GetStopPosition(int64_t* stop) {
    if (!stop)
        return E_POINTER;
    *stop = splitter_->stopPosition();
    return S_OK;
}

HRESULT SplitterOutputPin::GetCurrentPosition(int64_t* current) {
    if (!current)
        return E_POINTER;
    *current = splitter_->currentPosition();
    return S_OK;
}

HRESULT SplitterOutputPin::ConvertTimeFormat(int64_t* target, const Guid* targetFormat,
                                             int64_t source, const Guid* sourceFormat) {
    if (!target)
        return E_POINTER;
    // A null pointer or null GUID stands for the current format, which is always media time here,
    // so the conversion is a plain copy.
    auto isMediaTime = [](const Guid* f) {
        return !f || f->isNull() || *f == TIME_FORMAT_MEDIA_TIME;
    };
    if (!isMediaTime(targetFormat) || !isMediaTime(sourceFormat))
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT SplitterOutputPin::SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop,
                                        uint32_t stopFlags) {
    // The pin passes itself along so that the splitter can tell the leading pin from others
    // repeating the same seek.
    return splitter_->setPositions(this, current, currentFlags, stop, stopFlags);
}

HRESULT SplitterOutputPin::GetPositions(int64_t* current, int64_t* stop) {
    if (current)
        *current = splitter_->currentPosition();
    if (stop)
        *stop = splitter_->stopPosition();
    return S_OK;
}

HRESULT SplitterOutputPin::GetAvailable(int64_t* earliest, int64_t* latest) {
    if (earliest)
        *earliest = 0;
    if (latest)
        *latest = splitter_->duration();
    return S_OK;
}

HRESULT SplitterOutputPin::SetRate(double rate) {
    return rate == 1.0 ? S_OK : E_INVALIDARG;
}

HRESULT SplitterOutputPin::GetRate(double* rate) {
    if (!rate)
        return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

HRESULT SplitterOutputPin::GetPreroll(int64_t* preroll) {
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IMediaPosition, in seconds over the same positions

HRESULT SplitterOutputPin::get_Duration(double* seconds) {
    if (!seconds)
        return E_POINTER;
    *seconds = toSeconds(splitter_->duration());
    return S_OK;
}

// Converts to 100 ns units, 12.5 s being 125,000,000, and leaves the stop position alone.
HRESULT SplitterOutputPin::put_CurrentPosition(double seconds) {
    int64_t position = fromSeconds(seconds);
    return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                        AM_SEEKING_NoPositioning);
}

HRESULT SplitterOutputPin::get_CurrentPosition(double* seconds) {
    if (!seconds)
        return E_POINTER;
    *seconds = toSeconds(splitter_->currentPosition());
    return S_OK;
}

HRESULT SplitterOutputPin::get_StopTime(double* seconds) {
    if (!seconds)
        return E_POINTER;
    *seconds = toSeconds(splitter_->stopPosition());
    return S_OK;
}

// Changes the stop position alone; setPositions then returns without flushing or moving the file.
HRESULT SplitterOutputPin::put_StopTime(double seconds) {
    int64_t position = fromSeconds(seconds);
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &position,
                        AM_SEEKING_AbsolutePositioning);
}

HRESULT SplitterOutputPin::get_PrerollTime(double* seconds) {
    if (!seconds)
        return E_POINTER;
    *seconds = 0;
    return S_OK;
}

// Accepted and ignored; get_PrerollTime goes on reporting 0.
HRESULT SplitterOutputPin::put_PrerollTime(double) {
    return S_OK;
}

HRESULT SplitterOutputPin::put_Rate(double rate) {
    return SetRate(rate);
}

HRESULT SplitterOutputPin::get_Rate(double* rate) {
    return GetRate(rate);
}

// Automation's true is -1, all bits set, rather than 1.
HRESULT SplitterOutputPin::CanSeekForward(long* yes) {
    if (!yes)
        return E_POINTER;
    *yes = -1;  // OATRUE
    return S_OK;
}

HRESULT SplitterOutputPin::CanSeekBackward(long* yes) {
    return CanSeekForward(yes);
}

}  // namespace tessaly
