/*
 * Writes an OpenDML AVI file: a header list, then RIFF forms whose movi lists hold the chunks and
 * their standard indexes. open writes a provisional header, writePacket routes each packet by
 * stream kind and timing into writeChunk, and finish flushes what is left and writes the header
 * again with the final counts. The header must keep its size between those two points, which is
 * why the super index tables are written at full capacity from the start. Audio that needs framing
 * is gathered in a carry buffer first, where cutFrames finds whole frames.
 */
#include "avformat/mux/AviWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/ByteOrder.h"
#include "platform/Guid.h"

namespace tessaly {

namespace {

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAvifTrustChunkType = 0x800;
constexpr uint32_t kLegacyKeyFrame = 0x10;
// Shares a 32-bit word with the chunk size in a standard index entry, which leaves 31 bits for the
// size.
constexpr uint32_t kNotKeyFrame = 0x80000000u;
constexpr uint32_t kDmlhBytes = 248;
constexpr uint32_t kMaxMissingFrames = 1000;  // empty chunks inserted for one gap at most
// Room kept in a RIFF form for the indexes still to be written into it.
constexpr uint64_t kRiffMargin = 64 * 1024;
// Compressed audio without a frame in this many bytes is stored as it comes.
constexpr size_t kMaxUnframedBytes = 512 * 1024;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    storeLe32(b, v);
    out.insert(out.end(), b, b + 4);
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    uint8_t b[2];
    storeLe16(b, v);
    out.insert(out.end(), b, b + 2);
}
void putCode(std::vector<uint8_t>& out, const char* code) {
    out.insert(out.end(), code, code + 4);
}

// Header fields are 32 bits wide; a count that outgrows them stays at the maximum instead of
// wrapping to a small number.
uint32_t saturate32(uint64_t v) {
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
}

// Reads the code in little-endian order, so writing it back with writeLe32 reproduces the same
// four characters.
uint32_t codeValue(const char* c) {
    return loadLe32(reinterpret_cast<const uint8_t*>(c));
}

// Ticks of scale/rate units at `time` (100 ns), rounded.
uint32_t ticksAt(ReferenceTime time, uint32_t scale, uint32_t rate) {
    // A start of 1 s with scale 1152 and rate 48000 gives 41.67 ticks, stored as 42. Times at or
    // before zero give 0.
    if (time <= 0 || scale == 0)
        return 0;
    double ticks = double(time) * double(rate) / (double(scale) * 1e7);
    return saturate32(uint64_t(std::llround(ticks)));
}

}  // namespace

AviWriter::AviWriter() = default;
AviWriter::~AviWriter() {
    abandon();
}

HRESULT AviWriter::open(const std::string& path, std::vector<AviStreamFormat> streams,
                        Options options) {
    options_ = options;
    streams_.clear();
    streams_.resize(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        Stream& s = streams_[i];
        s.format = std::move(streams[i]);
        // Stream 7 with suffix "wb" gets the chunk code "07wb" and the index code "ix07". Two
        // digits can tell apart 100 streams at most.
        char digits[3] = {char('0' + (i / 10) % 10), char('0' + i % 10), 0};
        s.chunkId[0] = digits[0];
        s.chunkId[1] = digits[1];
        s.chunkId[2] = s.format.suffix[0];
        s.chunkId[3] = s.format.suffix[1];
        std::memcpy(s.indexId, "ix", 2);
        s.indexId[2] = digits[0];
        s.indexId[3] = digits[1];
        s.entries.reserve(kStandardIndexEntries);
        s.super.reserve(kSuperIndexEntries);
        const AviStreamFormat& f = s.format;
        switch (f.kind) {
            case AviStreamKind::Video: {
                // Without a frame duration 40 ms is assumed for now; the format keeps its 0, so
                // writeVideo can still take the duration from the first sample. Dividing by the
                // common divisor turns 400000 into scale 1 and rate 25.
                ReferenceTime d = f.frameDuration > 0 ? f.frameDuration : 400000;
                uint64_t g = std::gcd(uint64_t(d), uint64_t(10000000));
                s.scale = uint32_t(uint64_t(d) / g);
                s.rate = uint32_t(10000000 / g);
                break;
            }
            case AviStreamKind::Audio:
                if (f.timing == AviAudioTiming::Bytes) {
                    s.scale = f.blockAlign;
                    s.rate = f.avgBytesPerSec;
                    s.sampleSize = f.blockAlign;
                } else if (f.timing == AviAudioTiming::Frames) {
                    // Until the first frame tells.
                    s.scale = f.frameKind == AudioFrameKind::Mpeg ? 1152 : 1536;
                    s.rate = f.samplesPerSec;
                } else {
                    s.scale = 1024;
                    s.rate = f.samplesPerSec;
                }
                break;
            case AviStreamKind::Text:
                s.scale = 1;
                s.rate = 1;
                break;
        }
    }
    riffIndex_ = 0;
    legacy_.clear();
    dataBytes_ = 0;
    lastStop_ = 0;

    HRESULT hr = file_.open(path);
    if (failed(hr))
        return hr;
    open_ = true;
    // This first header reserves the space that finish overwrites, so its size is remembered for
    // the check there.
    std::vector<uint8_t> header;
    buildHeaderList(header);
    headerListSize_ = uint32_t(header.size());
    riffPosition_ = 0;
    file_.writeFourCc("RIFF");
    file_.writeLe32(0);
    file_.writeFourCc("AVI ");
    file_.write(header.data(), header.size());
    moviPosition_ = file_.position();
    file_.writeFourCc("LIST");
    file_.writeLe32(0);
    return file_.writeFourCc("movi");
}

void AviWriter::buildHeaderList(std::vector<uint8_t>& out) const {
    const Stream* video = nullptr;
    ReferenceTime duration = 0;
    uint32_t maxChunk = 0;
    for (const Stream& s : streams_) {
        if (!video && s.format.kind == AviStreamKind::Video)
            video = &s;
        maxChunk = std::max(maxChunk, s.maxChunk);
    }
    if (video)
        duration = ReferenceTime(video->frames) * video->format.frameDuration;
    // The end of the last packet counts too, for files without video or with other streams that
    // run longer.
    duration = std::max(duration, lastStop_);

    out.clear();
    putCode(out, "LIST");
    size_t hdrlSize = out.size();
    put32(out, 0);
    putCode(out, "hdrl");

    uint32_t flags = kAvifTrustChunkType;
    if (options_.interleaved)
        flags |= kAvifIsInterleaved;
    if (options_.compatibilityIndex)
        flags |= kAvifHasIndex;
    putCode(out, "avih");
    put32(out, 56);
    ReferenceTime frameDuration =
        video ? ReferenceTime(uint64_t(video->scale) * 10000000 / std::max(video->rate, 1u)) : 0;
    put32(out, uint32_t(frameDuration / 10));  // microseconds per frame
    put32(out,
          duration > 0 ? saturate32(uint64_t(double(dataBytes_) * 1e7 / double(duration))) : 0);
    put32(out, 0);  // padding granularity
    put32(out, flags);
    // The main header counts only the frames of the first RIFF form; the total over all forms goes
    // into dmlh below.
    put32(out, video ? saturate32(video->framesInFirstRiff) : 0);
    put32(out, 0);  // initial frames
    put32(out, uint32_t(streams_.size()));
    put32(out, maxChunk + 8);
    put32(out, video ? uint32_t(video->format.width) : 0);
    put32(out, video ? uint32_t(video->format.height) : 0);
    for (int i = 0; i < 4; ++i)
        put32(out, 0);

    for (const Stream& s : streams_) {
        const AviStreamFormat& f = s.format;
        putCode(out, "LIST");
        size_t strlSize = out.size();
        put32(out, 0);
        putCode(out, "strl");

        putCode(out, "strh");
        put32(out, 56);
        put32(out, f.fccType);
        put32(out, f.fccHandler);
        put32(out, 0);  // flags
        put16(out, 0);  // priority
        put16(out, 0);  // language
        put32(out, 0);  // initial frames
        put32(out, s.scale);
        put32(out, s.rate);
        put32(out, s.start);
        put32(out, saturate32(s.length));
        put32(out, s.maxChunk);
        put32(out, 0xFFFFFFFFu);  // quality: default
        put32(out, s.sampleSize);
        put16(out, 0);
        put16(out, 0);
        put16(out, uint16_t(f.kind == AviStreamKind::Video ? f.width : 0));
        put16(out, uint16_t(f.kind == AviStreamKind::Video ? f.height : 0));

        putCode(out, "strf");
        put32(out, uint32_t(f.strf.size()));
        out.insert(out.end(), f.strf.begin(), f.strf.end());

        putCode(out, "indx");
        // The table has its full number of slots however many are used, and unused ones are zero.
        // This keeps the header the same size when finish rewrites it.
        put32(out, 24 + 16 * kSuperIndexEntries);
        put16(out, 4);     // longs per entry
        out.push_back(0);  // sub type
        out.push_back(0);  // index of indexes
        put32(out, uint32_t(s.super.size()));
        putCode(out, s.chunkId);
        put32(out, 0);
        put32(out, 0);
        put32(out, 0);
        for (uint32_t i = 0; i < kSuperIndexEntries; ++i) {
            SuperEntry e = i < s.super.size() ? s.super[i] : SuperEntry{0, 0, 0};
            put32(out, uint32_t(e.offset));
            put32(out, uint32_t(e.offset >> 32));
            put32(out, e.size);
            put32(out, e.duration);
        }
        // The size field was written as 0 and is filled in now that the list is complete; it does
        // not count its own four bytes.
        storeLe32(out.data() + strlSize, uint32_t(out.size() - strlSize - 4));
    }

    putCode(out, "LIST");
    put32(out, 4 + 8 + kDmlhBytes);
    putCode(out, "odml");
    putCode(out, "dmlh");
    put32(out, kDmlhBytes);
    put32(out, video ? saturate32(video->frames) : 0);
    out.resize(out.size() + kDmlhBytes - 4, 0);

    storeLe32(out.data() + hdrlSize, uint32_t(out.size() - hdrlSize - 4));
}

// Bytes the indexes of the current RIFF form would take if it were closed after one more chunk. A
// stream with 3 entries needs 32 bytes of headers and 4 entries of 8 bytes, 64 in all; idx1 adds
// 16 bytes per chunk, in the first form only.
uint64_t AviWriter::pendingIndexBytes() const {
    uint64_t bytes = 0;
    for (const Stream& s : streams_)
        bytes += 32 + 8 * uint64_t(s.entries.size() + 1);
    if (options_.compatibilityIndex && riffIndex_ == 0)
        bytes += 8 + 16 * uint64_t(legacy_.size() + 1);
    return bytes;
}

// Every chunk of stream data goes through here, so the RIFF limit, both kinds of index and the
// stream's counters are kept in this one place. ticks is the chunk's length in the stream's
// scale/rate units.
HRESULT AviWriter::writeChunk(Stream& s, const uint8_t* data, uint32_t size, bool key,
                              uint64_t ticks) {
    uint64_t total = 8 + uint64_t(size) + (size & 1);
    // The indexes must still fit in the form, so their size counts towards the limit before the
    // chunk is written. The second condition holds once something follows the 12-byte movi list
    // header, so an empty form is not closed for a chunk that is too large for any form.
    if (file_.position() + total + pendingIndexBytes() + kRiffMargin - riffPosition_ > kRiffLimit &&
        file_.position() > moviPosition_ + 12) {
        HRESULT hr = closeRiff();
        if (succeeded(hr))
            hr = openAvix();
        if (failed(hr))
            return hr;
    }
    uint64_t chunkPosition = file_.position();
    file_.write(s.chunkId, 4);
    file_.writeLe32(size);
    if (size > 0)
        file_.write(data, size);
    if (size & 1)
        file_.writeZeros(1);
    if (failed(file_.status()))
        return file_.status();

    // An index's offsets are relative to its first chunk. closeRiff flushes every stream's index,
    // so the offsets of one index stay within one RIFF form.
    if (s.entries.empty()) {
        s.entriesBase = chunkPosition;
        s.entriesTicks = 0;
    }
    // The high half is the offset of the chunk's data, past its 8-byte header, and the low half
    // the size with the key frame bit. With a first chunk of 100 bytes, the entries start with
    // offsets 8 and 116 if the same stream's next chunk follows directly.
    s.entries.push_back((chunkPosition + 8 - s.entriesBase) << 32 | (key ? 0 : kNotKeyFrame) |
                        size);
    s.entriesTicks += ticks;
    if (options_.compatibilityIndex && riffIndex_ == 0) {
        // These offsets count from the "movi" code, so the first chunk of the list has offset 4.
        legacy_.push_back({codeValue(s.chunkId), key ? kLegacyKeyFrame : 0,
                           uint32_t(chunkPosition - (moviPosition_ + 8)), size});
    }
    s.maxChunk = std::max(s.maxChunk, size);
    s.length += ticks;
    dataBytes_ += size;
    if (s.entries.size() >= kStandardIndexEntries)
        return flushStandardIndex(s);
    return S_OK;
}

// Writes the collected entries as an index chunk inside the current movi list and notes it in the
// stream's super index. Runs when a stream's entries are full and for all streams when a RIFF form
// closes.
HRESULT AviWriter::flushStandardIndex(Stream& s) {
    if (s.entries.empty())
        return S_OK;
    uint64_t position = file_.position();
    uint32_t size = 24 + 8 * uint32_t(s.entries.size());
    file_.write(s.indexId, 4);
    file_.writeLe32(size);
    file_.writeLe16(2);         // longs per entry
    uint8_t types[2] = {0, 1};  // sub type, index of chunks
    file_.write(types, 2);
    file_.writeLe32(uint32_t(s.entries.size()));
    file_.write(s.chunkId, 4);
    file_.writeLe64(s.entriesBase);
    file_.writeLe32(0);
    for (uint64_t e : s.entries) {
        file_.writeLe32(uint32_t(e >> 32));
        file_.writeLe32(uint32_t(e));
    }
    if (failed(file_.status()))
        return file_.status();
    // A stream with more standard indexes than its super index has room for keeps its data;
    // only the indexes beyond the room are not listed.
    if (s.super.size() < kSuperIndexEntries)
        s.super.push_back({position, size + 8, saturate32(s.entriesTicks)});
    s.entries.clear();
    s.entriesTicks = 0;
    return S_OK;
}

HRESULT AviWriter::closeRiff() {
    for (Stream& s : streams_) {
        HRESULT hr = flushStandardIndex(s);
        if (failed(hr))
            return hr;
    }
    // The standard indexes belong to the movi list and idx1 does not, so the list's size is set
    // after the former and before the latter.
    file_.patchLe32(moviPosition_ + 4, uint32_t(file_.position() - moviPosition_ - 8));
    if (options_.compatibilityIndex && riffIndex_ == 0) {
        file_.writeFourCc("idx1");
        file_.writeLe32(uint32_t(16 * legacy_.size()));
        for (const LegacyEntry& e : legacy_) {
            file_.writeLe32(e.id);
            file_.writeLe32(e.flags);
            file_.writeLe32(e.offset);
            file_.writeLe32(e.size);
        }
        legacy_.clear();
        legacy_.shrink_to_fit();
    }
    return file_.patchLe32(riffPosition_ + 4, uint32_t(file_.position() - riffPosition_ - 8));
}

HRESULT AviWriter::openAvix() {
    // From here on no idx1 entries are collected and framesInFirstRiff stands still, since both
    // concern form 0 only.
    ++riffIndex_;
    riffPosition_ = file_.position();
    file_.writeFourCc("RIFF");
    file_.writeLe32(0);
    file_.writeFourCc("AVIX");
    moviPosition_ = file_.position();
    file_.writeFourCc("LIST");
    file_.writeLe32(0);
    return file_.writeFourCc("movi");
}

// Records the start once. For audio, scale and rate must already be final, because the start is
// stored in those units; video shows a late start through empty chunks instead.
void AviWriter::noteStart(Stream& s, ReferenceTime time) {
    if (s.started)
        return;
    s.started = true;
    if (s.format.kind == AviStreamKind::Audio)
        s.start = ticksAt(time, s.scale, s.rate);
}

HRESULT AviWriter::writePacket(const MuxPacket& packet) {
    if (!open_)
        return E_UNEXPECTED;
    if (packet.stream < 0 || packet.stream >= int(streams_.size()))
        return E_INVALIDARG;
    Stream& s = streams_[size_t(packet.stream)];
    lastStop_ = std::max(lastStop_, packet.stop);
    const uint8_t* data = packet.data.data();
    uint32_t size = uint32_t(packet.data.size());
    switch (s.format.kind) {
        case AviStreamKind::Video:
            return writeVideo(s, packet);
        case AviStreamKind::Text:
            return writeChunk(s, data, size, true, 1);
        case AviStreamKind::Audio:
            break;
    }
    switch (s.format.timing) {
        case AviAudioTiming::Frames:
            return writeFramedAudio(s, packet);
        case AviAudioTiming::Packets:
            noteStart(s, packet.start);
            return writeChunk(s, data, size, true, 1);
        case AviAudioTiming::Bytes:
            break;
    }
    noteStart(s, packet.start);
    // 1920 bytes with a block alignment of 4 count as 480 ticks. The scale is the block alignment
    // and the rate the bytes per second, so one tick is one block.
    return writeChunk(s, data, size, true, size / std::max(s.format.blockAlign, 1u));
}

HRESULT AviWriter::writeVideo(Stream& s, const MuxPacket& packet) {
    if (!s.started) {
        s.started = true;
        // A type without a frame rate: the first sample's duration gives it.
        if (s.format.frameDuration <= 0 && packet.timed && packet.stop > packet.start) {
            s.format.frameDuration = packet.stop - packet.start;
            uint64_t g = std::gcd(uint64_t(s.format.frameDuration), uint64_t(10000000));
            s.scale = uint32_t(uint64_t(s.format.frameDuration) / g);
            s.rate = uint32_t(10000000 / g);
        }
    }
    ReferenceTime duration = ReferenceTime(uint64_t(s.scale) * 10000000 / s.rate);
    if (packet.timed && duration > 0) {
        // Frames the samples skipped become empty chunks, so later frames keep their time.
        int64_t due = std::llround(double(packet.start) / double(duration));
        uint32_t missing = 0;
        // With 40 ms frames, a sample at 200 ms is due as frame 5; if 3 frames are written, two
        // empty chunks fill places 3 and 4. A frame that comes early or on time is simply
        // appended.
        while (due > int64_t(s.frames) && missing < kMaxMissingFrames) {
            HRESULT hr = writeChunk(s, nullptr, 0, false, 1);
            if (failed(hr))
                return hr;
            ++s.frames;
            if (riffIndex_ == 0)
                ++s.framesInFirstRiff;
            ++missing;
        }
    }
    HRESULT hr =
        writeChunk(s, packet.data.data(), uint32_t(packet.data.size()), packet.syncPoint, 1);
    if (failed(hr))
        return hr;
    ++s.frames;
    // Checked after writeChunk, which may have moved on to a new RIFF form to place this very
    // frame.
    if (riffIndex_ == 0)
        ++s.framesInFirstRiff;
    return S_OK;
}

HRESULT AviWriter::writeFramedAudio(Stream& s, const MuxPacket& packet) {
    size_t before = s.carry.size();
    if (before == 0)
        s.carryStart = packet.start;
    s.carry.insert(s.carry.end(), packet.data.begin(), packet.data.end());
    // Until the first frame is found, each packet's place in the carry buffer and its times are
    // kept, so cutFrames can work out when that frame starts. The oldest span is dropped when the
    // array is full. The offsets stay valid because nothing is removed from the buffer before
    // then.
    if (!s.haveHeader) {
        if (s.spanCount == s.spans.size()) {
            std::move(s.spans.begin() + 1, s.spans.end(), s.spans.begin());
            --s.spanCount;
        }
        s.spans[s.spanCount++] = {before, packet.data.size(), packet.start, packet.stop};
    }
    HRESULT hr = cutFrames(s, false);
    if (failed(hr))
        return hr;
    if (!s.haveHeader && s.carry.size() > kMaxUnframedBytes)
        return storeUnframed(s);
    return S_OK;
}

HRESULT AviWriter::storeUnframed(Stream& s) {
    // No frame found: keep the bytes, counted by the byte rate.
    AviStreamFormat& f = s.format;
    // The changed timing sends later packets down the plain byte path in writePacket and makes
    // endStream pass the stream by.
    f.timing = AviAudioTiming::Bytes;
    s.scale = f.blockAlign;
    s.rate = std::max(f.avgBytesPerSec, 1u);
    s.sampleSize = f.blockAlign;
    // Comes after the new scale and rate, which the start is converted with.
    noteStart(s, s.carryStart);
    std::vector<uint8_t> bytes;
    bytes.swap(s.carry);
    return writeChunk(s, bytes.data(), uint32_t(bytes.size()), true,
                      bytes.size() / std::max(f.blockAlign, 1u));
}

// Moves through the carry buffer byte by byte until a header fits, then frame by frame, writing
// one chunk for each. Bytes that belong to no frame are skipped, and the scan resumes the same way
// after damaged data. With final set no more data will come, so a frame cut short is passed over
// instead of waited for.
HRESULT AviWriter::cutFrames(Stream& s, bool final) {
    const AudioFrameKind kind = s.format.frameKind;
    // Until the first frame is found nothing is dropped: the bytes may turn out to be a stream
    // that has no frames to find, and are then stored as they came.
    size_t at = s.haveHeader ? 0 : s.scanFrom;
    const size_t size = s.carry.size();
    const uint8_t* p = s.carry.data();
    // A header may need up to kAudioFrameHeaderBytes, so the scan waits for that many. At the end
    // of the stream it goes on with as few as 4, and each parser checks its own minimum.
    while (at + kAudioFrameHeaderBytes <= size || (final && at + 4 <= size)) {
        auto h = parseAudioFrameHeader(kind, p + at, size - at);
        if (!h || (s.haveHeader && !sameAudioStream(*h, s.header))) {
            ++at;
            continue;
        }
        if (at + h->frameBytes > size) {
            if (!final)
                break;
            ++at;
            continue;
        }
        // A frame counts once the next one follows it, unless the stream is already known.
        size_t next = at + h->frameBytes;
        if (next + kAudioFrameHeaderBytes <= size) {
            auto following = parseAudioFrameHeader(kind, p + next, size - next);
            if ((!following || !sameAudioStream(*h, *following)) && !s.haveHeader) {
                ++at;
                continue;
            }
        } else if (!s.haveHeader && !final) {
            // Waits for the bytes that can confirm this first candidate; scanFrom keeps its
            // position for the next call. At the end of the stream the frame is accepted without
            // confirmation.
            break;
        }
        if (!s.haveHeader) {
            s.haveHeader = true;
            s.header = *h;
            s.scale = h->samplesPerFrame;
            s.rate = h->sampleRate;
            // Bytes 12 and 13 of the format chunk hold nBlockAlign. Overwriting them in place
            // keeps the header's size, and finish writes the new value to the file.
            if (s.format.strf.size() >= 14)
                storeLe16(s.format.strf.data() + 12, aviFrameBlockAlign(*h));
            // The frame's time: where its first byte lies in the packet that brought it.
            ReferenceTime t = s.carryStart;
            for (size_t i = 0; i < s.spanCount; ++i) {
                const Stream::Span& span = s.spans[i];
                if (at >= span.offset && at < span.offset + span.length) {
                    // A frame that begins at byte 250 of a 500-byte packet lasting 20 ms starts 10
                    // ms after the packet does.
                    t = span.start + ReferenceTime(double(at - span.offset) / double(span.length) *
                                                   double(span.stop - span.start));
                }
            }
            noteStart(s, t);
        }
        HRESULT hr = writeChunk(s, p + at, h->frameBytes, true, 1);
        if (failed(hr))
            return hr;
        at = next;
    }
    if (!s.haveHeader) {
        s.scanFrom = at;
        return S_OK;
    }
    // Removes the written frames and the bytes skipped between them; an incomplete frame stays at
    // the front for the next packet to continue. At the end of the stream the rest is dropped too.
    s.scanFrom = 0;
    if (final)
        at = size;
    s.carry.erase(s.carry.begin(), s.carry.begin() + ptrdiff_t(at));
    return S_OK;
}

// Writes what the carry buffer still holds. Success leaves the buffer empty, so when finish calls
// this again for a stream that has already ended, nothing more is written.
HRESULT AviWriter::endStream(int stream) {
    if (!open_ || stream < 0 || stream >= int(streams_.size()))
        return S_OK;
    Stream& s = streams_[size_t(stream)];
    if (s.format.kind != AviStreamKind::Audio || s.format.timing != AviAudioTiming::Frames ||
        s.carry.empty())
        return S_OK;
    if (!s.haveHeader) {
        HRESULT hr = cutFrames(s, true);
        if (failed(hr) || s.haveHeader)
            return hr;
        return storeUnframed(s);
    }
    return cutFrames(s, true);
}

HRESULT AviWriter::finish() {
    if (!open_)
        return file_.status();
    // The remaining audio must be written before closeRiff, so that its chunks still get into the
    // indexes and the list sizes.
    for (size_t i = 0; i < streams_.size(); ++i)
        endStream(int(i));
    HRESULT hr = closeRiff();
    if (succeeded(hr)) {
        std::vector<uint8_t> header;
        buildHeaderList(header);
        // The header list starts at byte 12, after the RIFF code, size and form type. A different
        // size would overwrite the movi list or leave a gap before it, so it is reported as an
        // error instead.
        if (header.size() == headerListSize_)
            hr = file_.patch(12, header.data(), header.size());
        else
            hr = E_UNEXPECTED;
    }
    open_ = false;
    HRESULT closed = file_.close();
    // The file is closed even when an earlier step failed, and that earlier failure is the one
    // returned.
    return failed(hr) ? hr : closed;
}

void AviWriter::abandon() {
    // Makes any later writePacket return E_UNEXPECTED until the next open.
    open_ = false;
    file_.abandon();
}

}  // namespace tessaly
