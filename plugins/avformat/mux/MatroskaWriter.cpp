/*
 * Streams the file front to back and patches the fields known only later: cluster sizes, the
 * segment size, the seek head and the duration. The order of calls is open, writeHeader,
 * writePacket for each packet, then finish; open_ and headerWritten_ guard it. writePacket decides
 * whether the current cluster can take the packet, has rewrite turn it into stored form, and
 * writes block head and payload separately. The positions remembered along the way are absolute
 * file offsets, while those stored in cues and seek entries count from segmentData_.
 */
#include "avformat/mux/MatroskaWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "avformat/mux/CodecConfig.h"
#include "avformat/mux/EbmlBuffer.h"

namespace tessaly {

namespace {

// Element ids.
constexpr uint32_t kEbml = 0x1A45DFA3, kEbmlVersion = 0x4286, kEbmlReadVersion = 0x42F7,
                   kEbmlMaxIdLength = 0x42F2, kEbmlMaxSizeLength = 0x42F3, kDocType = 0x4282,
                   kDocTypeVersion = 0x4287, kDocTypeReadVersion = 0x4285;
constexpr uint32_t kSegment = 0x18538067, kSeekHead = 0x114D9B74, kSeek = 0x4DBB, kSeekId = 0x53AB,
                   kSeekPosition = 0x53AC, kVoid = 0xEC;
constexpr uint32_t kInfo = 0x1549A966, kTimecodeScale = 0x2AD7B1, kDuration = 0x4489,
                   kMuxingApp = 0x4D80, kWritingApp = 0x5741, kSegmentUid = 0x73A4;
constexpr uint32_t kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7,
                   kTrackUid = 0x73C5, kTrackType = 0x83, kFlagLacing = 0x9C, kLanguage = 0x22B59C,
                   kName = 0x536E, kCodecId = 0x86, kCodecPrivate = 0x63A2,
                   kDefaultDuration = 0x23E383, kCodecDelay = 0x56AA, kSeekPreRoll = 0x56BB,
                   kVideo = 0xE0, kPixelWidth = 0xB0, kPixelHeight = 0xBA, kAudio = 0xE1,
                   kSamplingFrequency = 0xB5, kChannels = 0x9F, kBitDepth = 0x6264;
constexpr uint32_t kCluster = 0x1F43B675, kTimecode = 0xE7, kSimpleBlock = 0xA3, kBlockGroup = 0xA0,
                   kBlock = 0xA1, kBlockDuration = 0x9B;
constexpr uint32_t kCues = 0x1C53BB6B, kCuePoint = 0xBB, kCueTime = 0xB3, kCueTrackPositions = 0xB7,
                   kCueTrack = 0xF7, kCueClusterPosition = 0xF1;

// The largest room a Void with a one-byte size can cover: one id byte, one size byte and 126 bytes
// of content. A size byte of 0xFF would mean an unknown size.
constexpr size_t kSeekRoom = 128;
constexpr int64_t kClusterMaxMs = 5000;
// A key frame closer than this to the cluster's start stays in the cluster, so streams with very
// frequent key frames don't produce tiny clusters.
constexpr int64_t kClusterKeyFrameMs = 1000;
constexpr uint64_t kClusterMaxBytes = 5u << 20;
constexpr const char* kApp = "Tessaly";

// Turns 100 ns units into milliseconds, rounding halves away from zero on both sides: 14999 gives
// 1, 15000 gives 2, -4999 gives 0 and -5000 gives -1.
int64_t toMs(ReferenceTime t) {
    return t >= 0 ? (t + 5000) / 10000 : -((-t + 5000) / 10000);
}

// Writes the id's bytes highest first and moves p past them. The length marker is already part of
// each constant, so 0x4DBB goes out as 4D BB and 0xA0 as a single byte.
void putId(uint8_t*& p, uint32_t id) {
    size_t n = ebmlIdLength(id);
    for (size_t i = 0; i < n; ++i)
        *p++ = uint8_t(id >> (8 * (n - 1 - i)));
}

void putSize(uint8_t*& p, uint64_t value, size_t length) {
    ebmlWriteSize(p, value, length);
    p += length;
}

}  // namespace

MatroskaWriter::MatroskaWriter() = default;
MatroskaWriter::~MatroskaWriter() {
    abandon();
}

HRESULT MatroskaWriter::open(const std::string& path, std::vector<MatroskaTrackFormat> tracks,
                             std::vector<MediaType> types) {
    tracks_ = std::move(tracks);
    types_ = std::move(types);
    // rewrite indexes this by track, so it needs one buffer for each track before the first
    // packet.
    scratch_.assign(tracks_.size(), {});
    headerWritten_ = false;
    clusterOpen_ = false;
    cues_.clear();
    endMs_ = 0;
    videoTrack_ = -1;
    // The first video track alone drives cues and key frame clusters; further video tracks are
    // stored without either.
    for (size_t i = 0; i < tracks_.size(); ++i) {
        if (tracks_[i].type == MatroskaTrackType::Video) {
            videoTrack_ = int(i);
            break;
        }
    }

    HRESULT hr = file_.open(path);
    if (failed(hr))
        return hr;
    open_ = true;

    EbmlBuffer head;
    size_t ebml = head.open(kEbml);
    head.uint(kEbmlVersion, 1);
    head.uint(kEbmlReadVersion, 1);
    head.uint(kEbmlMaxIdLength, 4);
    head.uint(kEbmlMaxSizeLength, 8);
    head.string(kDocType, "matroska");
    head.uint(kDocTypeVersion, 4);
    head.uint(kDocTypeReadVersion, 2);
    head.close(ebml);
    head.id(kSegment);
    file_.write(head.bytes().data(), head.length());
    // The segment's size, 8 bytes wide so that it can be filled in whatever it becomes.
    segmentSizePosition_ = file_.position();
    // The EBML code for an unknown size in its 8-byte form. It stands until finish patches in the
    // real size, so the segment stays open-ended while it is being written.
    uint8_t unknown[8] = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    file_.write(unknown, 8);
    segmentData_ = file_.position();
    seekRoom_ = segmentData_;
    uint8_t room[kSeekRoom] = {};
    // Until finish replaces it, the room is a valid Void element that readers skip. Its size byte
    // is 0x80 | 126 = 0xFE.
    room[0] = uint8_t(kVoid);
    room[1] = uint8_t(0x80 | (kSeekRoom - 2));
    return file_.write(room, kSeekRoom);
}

// Runs once, before any cluster. A null entry, or a list shorter than the tracks, hands
// completeMatroskaTrack an empty span for that track, which is how finish writes the header of a
// file without packets.
HRESULT MatroskaWriter::writeHeader(const std::vector<const MuxPacket*>& firstPackets) {
    if (!open_)
        return E_UNEXPECTED;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const MuxPacket* first = i < firstPackets.size() ? firstPackets[i] : nullptr;
        std::span<const uint8_t> data;
        if (first)
            data = std::span<const uint8_t>(first->data.data(), first->data.size());
        completeMatroskaTrack(tracks_[i], data, types_[i]);
    }

    std::mt19937_64 random{std::random_device{}()};
    EbmlBuffer info;
    size_t infoMark = info.open(kInfo);
    info.uint(kTimecodeScale, 1000000);
    uint8_t uid[16];
    for (int i = 0; i < 16; i += 8) {
        uint64_t r = random();
        std::memcpy(uid + i, &r, 8);
    }
    info.binary(kSegmentUid, uid, 16);
    info.string(kMuxingApp, kApp);
    info.string(kWritingApp, kApp);
    info.floating(kDuration, 0.0);  // filled in at the end: its 8 bytes close the element
    info.close(infoMark);
    infoPosition_ = file_.position();
    // Holds only while Duration is the last child of Info. An element added after it would make
    // finish overwrite that element's bytes instead.
    durationPosition_ = infoPosition_ + info.length() - 8;
    file_.write(info.bytes().data(), info.length());

    EbmlBuffer tracks;
    size_t tracksMark = tracks.open(kTracks);
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const MatroskaTrackFormat& t = tracks_[i];
        size_t entry = tracks.open(kTrackEntry);
        // Matroska track numbers start at 1. Block heads and cues use the same index plus one, so
        // the three must change together.
        tracks.uint(kTrackNumber, i + 1);
        // The low bit is forced on because a track UID must not be zero; the shift keeps the value
        // within 63 bits.
        tracks.uint(kTrackUid, (random() >> 1) | 1);
        tracks.uint(kTrackType, uint8_t(t.type));
        tracks.uint(kFlagLacing, 0);
        if (!t.language.empty())
            tracks.string(kLanguage, t.language);
        if (!t.name.empty())
            tracks.string(kName, t.name);
        // From 100 ns units to nanoseconds: 25 frames per second is 400000 here and 40000000 in
        // the file.
        if (t.frameDuration > 0)
            tracks.uint(kDefaultDuration, uint64_t(t.frameDuration) * 100);
        if (t.codecDelayNs)
            tracks.uint(kCodecDelay, t.codecDelayNs);
        if (t.seekPreRollNs)
            tracks.uint(kSeekPreRoll, t.seekPreRollNs);
        if (t.type == MatroskaTrackType::Video) {
            size_t video = tracks.open(kVideo);
            tracks.uint(kPixelWidth, t.width);
            tracks.uint(kPixelHeight, t.height);
            tracks.close(video);
        } else if (t.type == MatroskaTrackType::Audio) {
            size_t audio = tracks.open(kAudio);
            tracks.floating(kSamplingFrequency, t.samplingFrequency);
            tracks.uint(kChannels, t.channels);
            if (t.bitDepth)
                tracks.uint(kBitDepth, t.bitDepth);
            tracks.close(audio);
        }
        // The codec id comes last and the private data right after it: a relabelling of MP3
        // tracks later looks for exactly this sequence.
        tracks.string(kCodecId, t.codecId);
        if (!t.codecPrivate.empty())
            tracks.binary(kCodecPrivate, t.codecPrivate);
        tracks.close(entry);
    }
    tracks.close(tracksMark);
    tracksPosition_ = file_.position();
    HRESULT hr = file_.write(tracks.bytes().data(), tracks.length());
    if (succeeded(hr))
        headerWritten_ = true;
    return hr;
}

HRESULT MatroskaWriter::openCluster(int64_t timeMs) {
    // The previous cluster has to be closed first, since its size is measured up to the current
    // end of the file.
    HRESULT hr = closeCluster();
    if (failed(hr))
        return hr;
    clusterPosition_ = file_.position();
    clusterTimeMs_ = timeMs;
    uint8_t head[16];
    uint8_t* p = head;
    putId(p, kCluster);
    putSize(p, 0, 8);  // filled in when the cluster closes
    file_.write(head, size_t(p - head));
    EbmlBuffer timecode;
    timecode.uint(kTimecode, uint64_t(std::max<int64_t>(timeMs, 0)));
    clusterOpen_ = true;
    return file_.write(timecode.bytes().data(), timecode.length());
}

HRESULT MatroskaWriter::closeCluster() {
    if (!clusterOpen_)
        return S_OK;
    clusterOpen_ = false;
    // Skips the 4-byte cluster id and the fixed 8-byte size that openCluster wrote; the size
    // counts only what follows them.
    uint64_t dataStart = clusterPosition_ + 4 + 8;
    uint8_t size[8];
    ebmlWriteSize(size, file_.position() - dataStart, 8);
    return file_.patch(clusterPosition_ + 4, size, 8);
}

// Returns the bytes to store and sets their size. The pointer leads either into the packet itself
// or into this track's scratch buffer, so it holds only while the packet lives and until the next
// rewrite for the same track.
const uint8_t* MatroskaWriter::rewrite(size_t track, const MuxPacket& packet, size_t* size) {
    const MatroskaTrackFormat& t = tracks_[track];
    std::span<const uint8_t> data(packet.data.data(), packet.data.size());
    std::vector<uint8_t>& out = scratch_[track];
    switch (t.rewrite) {
        case MatroskaPacketRewrite::AnnexBToLengthPrefixed:
            // A packet that doesn't begin with a start code is stored unchanged.
            if (startsWithStartCode(data)) {
                annexBToLengthPrefixed(data, out);
                *size = out.size();
                return out.data();
            }
            break;
        case MatroskaPacketRewrite::StripAdts: {
            size_t header = adtsHeaderLength(data);
            *size = data.size() - header;
            return data.data() + header;
        }
        case MatroskaPacketRewrite::FlipRows:
            // Copies the rows in reverse order: with three rows, output row 0 comes from input row
            // 2. Data that isn't a whole number of rows is passed through as it is.
            if (t.rowBytes > 0 && data.size() % t.rowBytes == 0) {
                out.resize(data.size());
                size_t rows = data.size() / t.rowBytes;
                for (size_t r = 0; r < rows; ++r)
                    std::memcpy(out.data() + r * t.rowBytes,
                                data.data() + (rows - 1 - r) * t.rowBytes, t.rowBytes);
                *size = out.size();
                return out.data();
            }
            break;
        case MatroskaPacketRewrite::None:
            break;
    }
    *size = data.size();
    return data.data();
}

HRESULT MatroskaWriter::writePacket(const MuxPacket& packet) {
    if (!open_ || !headerWritten_)
        return E_UNEXPECTED;
    if (packet.stream < 0 || packet.stream >= int(tracks_.size()))
        return E_INVALIDARG;
    size_t track = size_t(packet.stream);
    const MatroskaTrackFormat& t = tracks_[track];
    // Block times cannot be negative (the multiplexer moves a file whose streams start before 0).
    int64_t ms = std::max<int64_t>(toMs(packet.start), 0);
    // A stop before the start is raised to the start, so the subtitle duration below can't go
    // negative.
    int64_t stopMs = std::max(toMs(packet.stop), ms);
    endMs_ = std::max(endMs_, stopMs);
    // Audio and subtitle packets count as key frames whatever their syncPoint says.
    bool key = t.type != MatroskaTrackType::Video || packet.syncPoint;
    bool cueHere = videoTrack_ >= 0 ? (int(track) == videoTrack_ && key) : false;

    bool newCluster = !clusterOpen_;
    if (clusterOpen_) {
        int64_t offset = ms - clusterTimeMs_;
        uint64_t bytes = file_.position() - clusterPosition_;
        // With a cluster begun at 10000 ms, a video key frame at 10960 stays in it and one at
        // 11000 starts a new one; other packets stay up to 14999. A packet slightly earlier than
        // the cluster is kept with a negative offset. The byte count is taken before this packet
        // is written, so the last packet can carry a cluster past the limit.
        newCluster = offset < -32768 || offset > 32767 || offset >= kClusterMaxMs ||
                     bytes >= kClusterMaxBytes || (cueHere && offset >= kClusterKeyFrameMs);
    }
    if (newCluster) {
        HRESULT hr = openCluster(ms);
        if (failed(hr))
            return hr;
        // Without video, a cluster gets a cue only when an audio packet opens it; one opened by a
        // subtitle has none.
        if (videoTrack_ < 0 && t.type == MatroskaTrackType::Audio)
            cues_.push_back({ms, uint32_t(track + 1), clusterPosition_ - segmentData_});
    }
    // Must follow openCluster, so that clusterPosition_ is the cluster that really receives this
    // frame. Key frames that stay in a running cluster get their own cue time with the same
    // position.
    if (cueHere)
        cues_.push_back({ms, uint32_t(track + 1), clusterPosition_ - segmentData_});

    size_t size = 0;
    const uint8_t* data = rewrite(track, packet, &size);
    // Fits in 16 bits because of the offset test above. It is stored as a signed big-endian
    // number: -40 becomes FF D8.
    int16_t relative = int16_t(ms - clusterTimeMs_);
    uint8_t blockHead[4] = {uint8_t(0x80 | (track + 1)), uint8_t(uint16_t(relative) >> 8),
                            uint8_t(relative), uint8_t(key ? 0x80 : 0)};
    // The longest head is a block group's: two one-byte ids, two sizes of up to 8 bytes and the
    // 4-byte block head, 22 bytes in all.
    uint8_t head[32];
    uint8_t* p = head;
    if (t.type == MatroskaTrackType::Subtitle) {
        EbmlBuffer duration;
        duration.uint(kBlockDuration, uint64_t(stopMs - ms));
        // Sizes precede content, so the group's size is worked out before anything is written. For
        // 20 bytes of text the block holds 24 bytes and takes 26 with its id and size; the
        // duration element's length is added to that.
        uint64_t blockSize = 4 + size;
        uint64_t groupSize =
            ebmlIdLength(kBlock) + ebmlSizeLength(blockSize) + blockSize + duration.length();
        putId(p, kBlockGroup);
        putSize(p, groupSize, ebmlSizeLength(groupSize));
        putId(p, kBlock);
        putSize(p, blockSize, ebmlSizeLength(blockSize));
        // The key frame bit exists only in a SimpleBlock; in a plain Block it is reserved.
        blockHead[3] = 0;
        std::memcpy(p, blockHead, 4);
        p += 4;
        file_.write(head, size_t(p - head));
        file_.write(data, size);
        return file_.write(duration.bytes().data(), duration.length());
    }
    uint64_t blockSize = 4 + size;
    putId(p, kSimpleBlock);
    putSize(p, blockSize, ebmlSizeLength(blockSize));
    std::memcpy(p, blockHead, 4);
    p += 4;
    file_.write(head, size_t(p - head));
    return file_.write(data, size);
}

HRESULT MatroskaWriter::finish() {
    if (!open_)
        return file_.status();
    HRESULT hr = S_OK;
    if (!headerWritten_)
        hr = writeHeader({});
    if (succeeded(hr))
        hr = closeCluster();

    // Zero means no cues were written; a real position can't be zero because the headers come
    // first.
    uint64_t cuesPosition = 0;
    if (succeeded(hr) && !cues_.empty()) {
        EbmlBuffer cues;
        size_t mark = cues.open(kCues);
        for (const Cue& c : cues_) {
            size_t point = cues.open(kCuePoint);
            cues.uint(kCueTime, uint64_t(std::max<int64_t>(c.timeMs, 0)));
            size_t positions = cues.open(kCueTrackPositions);
            cues.uint(kCueTrack, c.track);
            cues.uint(kCueClusterPosition, c.clusterPosition);
            cues.close(positions);
            cues.close(point);
        }
        cues.close(mark);
        cuesPosition = file_.position();
        hr = file_.write(cues.bytes().data(), cues.length());
    }

    if (succeeded(hr)) {
        uint8_t size[8];
        // Measured after the cues are written, so that they lie inside the segment.
        ebmlWriteSize(size, file_.position() - segmentData_, 8);
        file_.patch(segmentSizePosition_, size, 8);

        EbmlBuffer seek;
        size_t head = seek.open(kSeekHead);
        auto entry = [&](uint32_t id, uint64_t position) {
            size_t s = seek.open(kSeek);
            uint8_t idBytes[4];
            size_t n = ebmlIdLength(id);
            for (size_t i = 0; i < n; ++i)
                idBytes[i] = uint8_t(id >> (8 * (n - 1 - i)));
            seek.binary(kSeekId, idBytes, n);
            seek.uint(kSeekPosition, position - segmentData_);
            seek.close(s);
        };
        entry(kInfo, infoPosition_);
        entry(kTracks, tracksPosition_);
        if (cuesPosition)
            entry(kCues, cuesPosition);
        seek.close(head);
        std::vector<uint8_t> room(kSeekRoom, 0);
        std::memcpy(room.data(), seek.bytes().data(), seek.length());
        // The seek head must leave at least two bytes for the Void that fills the rest. If it
        // takes 70 bytes, 58 remain and the Void's size byte is 0x80 | 56 = 0xB8.
        size_t rest = kSeekRoom - seek.length();
        room[seek.length()] = uint8_t(kVoid);
        room[seek.length() + 1] = uint8_t(0x80 | (rest - 2));
        file_.patch(seekRoom_, room.data(), room.size());

        // The timecode scale makes one unit a millisecond, so endMs_ is stored unscaled, as a
        // big-endian double over the 0.0 that writeHeader left.
        double duration = double(endMs_);
        uint64_t bits;
        std::memcpy(&bits, &duration, 8);
        uint8_t be[8];
        for (int i = 0; i < 8; ++i)
            be[i] = uint8_t(bits >> (8 * (7 - i)));
        hr = file_.patch(durationPosition_, be, 8);
    }
    // Reached after a failure too, so the file is closed in either case; the earlier error takes
    // precedence over the result of closing.
    open_ = false;
    HRESULT closed = file_.close();
    return failed(hr) ? hr : closed;
}

// The destructor calls this even after finish, so file_.abandon() has to accept a file that is
// already closed.
void MatroskaWriter::abandon() {
    open_ = false;
    file_.abandon();
}

}  // namespace tessaly
