/*
 * Feeds libavformat from an upstream reader and turns what it finds into streams, packets and 100
 * ns times. open() ties the read, seek and interrupt callbacks to this object, probes the
 * container, then settles the stream list, the time zero and the duration; reading packets and
 * converting their times need a successful open() first. The callbacks share one byte position and
 * leave a reader failure in ioError_, since libavformat itself is told just EIO. open(),
 * readPacket() and seek() look there before they judge libavformat's own result.
 */
#include "avformat/DemuxInput.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace tessaly {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
// Unreadable stretches tolerated before the rest of the file is given up as damaged.
constexpr int kMaxFailedReads = 1000;
constexpr AVRational kReferenceTimeBase{1, 10'000'000};

}  // namespace

DemuxInput::DemuxInput() = default;

DemuxInput::~DemuxInput() {
    close();
}

int DemuxInput::readCallback(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<DemuxInput*>(opaque);
    if (self->abort_)
        return AVERROR_EXIT;
    if (self->position_ >= self->length_)
        return AVERROR_EOF;
    // Clipped to the bytes left, so the reader is not asked to go past the end: with 10 bytes
    // left, a 64 KiB request becomes 10.
    int64_t want = std::min<int64_t>(size, self->length_ - self->position_);
    HRESULT hr = self->reader_->SyncRead(self->position_, int32_t(want), buffer);
    if (hr == S_OK) {
        self->position_ += want;
        return int(want);
    }
    if (hr == S_FALSE)
        return AVERROR_EOF;  // the file ended earlier than it said
    // Kept because AVERROR(EIO) loses the reader's own code. It stays set until the next open()
    // resets it.
    self->ioError_ = hr;
    return AVERROR(EIO);
}

int64_t DemuxInput::seekCallback(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<DemuxInput*>(opaque);
    // AVSEEK_FORCE is a flag mixed into whence; left in, it would make the comparisons below miss.
    whence &= ~AVSEEK_FORCE;
    // A size query, not a seek: position_ must stay where it is.
    if (whence == AVSEEK_SIZE)
        return self->length_;
    int64_t target = offset;
    if (whence == SEEK_CUR)
        target = self->position_ + offset;
    else if (whence == SEEK_END)
        target = self->length_ + offset;
    else if (whence != SEEK_SET)
        return AVERROR(EINVAL);
    if (target < 0)
        return AVERROR(EINVAL);
    // No read happens here, and a target past the end is accepted; the next readCallback() then
    // answers end of file.
    self->position_ = target;
    return target;
}

int DemuxInput::interruptCallback(void* opaque) {
    return static_cast<DemuxInput*>(opaque)->abort_ ? 1 : 0;
}

HRESULT DemuxInput::open(IAsyncReader* reader) {
    if (!reader)
        return E_POINTER;
    close();
    reader_ = RefPtr<IAsyncReader>(reader);
    int64_t available = 0;
    HRESULT hr = reader->Length(&length_, &available);
    if (failed(hr))
        return hr;
    if (length_ <= 0)
        return VFW_E_FILE_TOO_SHORT;
    position_ = 0;
    ioError_ = S_OK;

    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return E_OUTOFMEMORY;
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, &readCallback, nullptr, &seekCallback);
    input_ = avformat_alloc_context();
    // Until io_ exists the buffer belongs to this function; afterwards close() frees it through
    // io_. Freeing it here in both cases would free it twice.
    if (!io_ || !input_) {
        if (!io_)
            av_free(buffer);
        close();
        return E_OUTOFMEMORY;
    }
    // Set before avformat_open_input(), which then treats the I/O context as the caller's and
    // leaves it for close() to free.
    input_->pb = io_;
    input_->interrupt_callback = {&interruptCallback, this};
    int ret = avformat_open_input(&input_, "", nullptr, nullptr);  // frees input_ on failure
    if (ret < 0) {
        // The reader's own failure comes first: a probe starved of data by a failed read would
        // otherwise be reported as an unknown file type.
        HRESULT openError = failed(ioError_)             ? ioError_
                            : ret == AVERROR_INVALIDDATA ? VFW_E_UNKNOWN_FILE_TYPE
                                                         : hresultFromAverror(ret);
        close();
        return openError;
    }
    ret = avformat_find_stream_info(input_, nullptr);
    if (failed(ioError_)) {
        HRESULT readError = ioError_;
        close();
        return readError;
    }
    (void)ret;  // a stream whose parameters stayed unknown is left out below

    family_ = containerFamilyFromFormatName(input_->iformat ? input_->iformat->name : nullptr);
    hasTimes_ = family_ != ContainerFamily::RawElementary &&
                !(input_->iformat && (input_->iformat->flags & AVFMT_NOTIMESTAMPS));
    // Sized once, by the streams known now. A stream that libavformat adds later has an index
    // beyond the end, and readPacket() drops its packets.
    known_.assign(input_->nb_streams, false);
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        AVStream* st = input_->streams[i];
        auto media = mediaTypeForStream(*input_, *st);
        if (!media) {
            st->discard = AVDISCARD_ALL;
            continue;
        }
        DemuxStream s;
        s.index = int(i);
        s.media = std::move(*media);
        s.isDefault = (st->disposition & (AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED)) != 0;
        if (auto* e = av_dict_get(st->metadata, "language", nullptr, 0))
            s.language = e->value;
        if (auto* e = av_dict_get(st->metadata, "title", nullptr, 0))
            s.title = e->value;
        streams_.push_back(std::move(s));
        known_[i] = true;
    }
    if (streams_.empty()) {
        close();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    // A video stream whose pictures the probe never saw (no pixel format: an empty track, or
    // one that does not decode) goes behind the video streams that have pictures, so that
    // whoever takes "the first video stream" takes one with frames.
    auto withoutPictures = [this](const DemuxStream& s) {
        const AVCodecParameters* p = input_->streams[s.index]->codecpar;
        return p->codec_type == AVMEDIA_TYPE_VIDEO && p->format < 0;
    };
    // Stable, so the container's order holds within both groups; streams other than video count as
    // having pictures. With an empty video 0, audio 1 and video 2 the order becomes 1, 2, 0.
    // known_ goes by AVStream index and is not affected.
    std::stable_partition(streams_.begin(), streams_.end(),
                          [&](const DemuxStream& s) { return !withoutPictures(s); });

    zero_ = 0;
    if (input_->start_time != AV_NOPTS_VALUE) {
        zero_ = input_->start_time;
    } else {
        bool any = false;
        for (const auto& s : streams_) {
            AVStream* st = input_->streams[s.index];
            if (st->start_time == AV_NOPTS_VALUE)
                continue;
            int64_t t = av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
            // The flag lets the first start time replace the initial 0 even when it is later than
            // 0; without it, streams starting at 2 s and 3 s would give a zero of 0 instead of 2
            // s.
            if (!any || t < zero_)
                zero_ = t;
            any = true;
        }
    }
    duration_ = 0;
    if (input_->duration != AV_NOPTS_VALUE && input_->duration > 0) {
        duration_ = av_rescale_q(input_->duration, AV_TIME_BASE_Q, kReferenceTimeBase);
    } else {
        for (const auto& s : streams_) {
            AVStream* st = input_->streams[s.index];
            if (st->duration == AV_NOPTS_VALUE || st->duration <= 0)
                continue;
            // The longest stream stands for the file when the container gives no duration of its
            // own.
            duration_ =
                std::max(duration_, av_rescale_q(st->duration, st->time_base, kReferenceTimeBase));
        }
    }
    return S_OK;
}

void DemuxInput::close() {
    // The input goes first, as it still refers to io_ through pb. After a failed
    // avformat_open_input() it is already null.
    if (input_)
        avformat_close_input(&input_);
    if (io_) {
        // Freed through io_ and not through the pointer from open(), because libavformat may have
        // replaced the buffer meanwhile.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    streams_.clear();
    known_.clear();
    reader_ = nullptr;
    duration_ = 0;
    zero_ = 0;
}

ReadResult DemuxInput::readPacket(AVPacket* packet) {
    // Counts the failures within one call; skipped packets do not reset it. The 1001st failure
    // ends the file.
    int failedReads = 0;
    for (;;) {
        // Also releases a packet that the checks below rejected before the next one is read.
        av_packet_unref(packet);
        int ret = av_read_frame(input_, packet);
        if (ret >= 0) {
            int index = packet->stream_index;
            if (index < 0 || size_t(index) >= known_.size() || !known_[size_t(index)])
                continue;
            if (packet->size <= 0 || (packet->flags & AV_PKT_FLAG_CORRUPT))
                continue;
            return ReadResult::Packet;
        }
        // The order matters: an abort or a reader failure can surface from libavformat as an
        // ordinary error or an end of file, and must not be reported as the end of the data.
        if (abort_ || ret == AVERROR_EXIT)
            return ReadResult::Aborted;
        if (failed(ioError_))
            return ReadResult::Error;
        if (ret == AVERROR_EOF || avio_feof(io_))
            return ReadResult::EndOfFile;
        if (++failedReads > kMaxFailedReads)
            return ReadResult::EndOfFile;
    }
}

ReferenceTime DemuxInput::toReferenceTime(int64_t value, int streamIndex) const {
    // Both terms are brought to 100 ns before subtracting, as the stream and zero_ have different
    // time bases. With a 1/90000 base and zero_ at 1,400,000 (1.4 s), a value of 135000 gives
    // 15,000,000 - 14,000,000 = 1,000,000, or 0.1 s. A value before the zero comes out negative.
    AVRational tb = input_->streams[streamIndex]->time_base;
    return av_rescale_q(value, tb, kReferenceTimeBase) -
           av_rescale_q(zero_, AV_TIME_BASE_Q, kReferenceTimeBase);
}

std::optional<ReferenceTime> DemuxInput::startTime(const AVPacket& packet) const {
    // AVI knows only the order of its frames, so its decode times stand for the presentation
    // (decoders sort reordered pictures out). Elsewhere a packet without a presentation time is
    // untimed: its decode time is the time of an earlier picture.
    int64_t ts = packet.pts != AV_NOPTS_VALUE      ? packet.pts
                 : family_ == ContainerFamily::Avi ? packet.dts
                                                   : AV_NOPTS_VALUE;
    if (ts == AV_NOPTS_VALUE)
        return std::nullopt;
    return toReferenceTime(ts, packet.stream_index);
}

std::optional<ReferenceTime> DemuxInput::decodeTime(const AVPacket& packet) const {
    if (packet.dts == AV_NOPTS_VALUE)
        return std::nullopt;
    return toReferenceTime(packet.dts, packet.stream_index);
}

ReferenceTime DemuxInput::duration(const AVPacket& packet) const {
    if (packet.duration <= 0)
        return 0;
    return av_rescale_q(packet.duration, input_->streams[packet.stream_index]->time_base,
                        kReferenceTimeBase);
}

HRESULT DemuxInput::seek(ReferenceTime position) {
    if (!input_)
        return E_UNEXPECTED;
    // The reverse of toReferenceTime(): position 20,000,000 (2 s) with zero_ at 1,400,000 gives
    // 3,400,000 microseconds.
    int64_t target = av_rescale_q(position, kReferenceTimeBase, AV_TIME_BASE_Q) + zero_;
    // Each attempt runs only if the one before failed, and each asks for less: first a key frame
    // at or before the target, then any point up to it, then the nearest point on either side.
    int ret = av_seek_frame(input_, -1, target, AVSEEK_FLAG_BACKWARD);
    if (ret < 0)
        ret = avformat_seek_file(input_, -1, INT64_MIN, target, target, 0);
    if (ret < 0)
        ret = avformat_seek_file(input_, -1, INT64_MIN, target, INT64_MAX, 0);
    if (ret < 0 && position <= 0) {
        // Containers without an index can still go back to their first byte.
        ret = avformat_seek_file(input_, -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE);
    }
    if (failed(ioError_))
        return ioError_;
    return hresultFromAverror(ret);
}

void DemuxInput::setWanted(int streamIndex, bool wanted) {
    if (!input_ || streamIndex < 0 || unsigned(streamIndex) >= input_->nb_streams)
        return;
    // This affects demuxing alone: a stream that open() left out of streams_ is still dropped by
    // readPacket() when it is wanted here.
    input_->streams[streamIndex]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

}  // namespace tessaly
