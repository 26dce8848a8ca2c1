/*
 * Walks a filter graph, a media type or a media sample and writes what it finds to the trace log
 * as nested elements. DumpFilterGraph goes from filters to pins, and dumpPin passes the type of a
 * live connection to DumpMediaType, as DumpMediaSample does for a sample that carries a type.
 * DumpMediaType leads to dumpFormat, which picks a decoder by format type and block size. The
 * decoder hands back through `decoded` how many bytes it has covered, and dumpFormat writes what
 * follows them as raw data. Nothing is kept between calls; the open elements of the log are the
 * only shared state.
 */
#include "tracelog/GraphDump.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "tracelog/WriteStatus.h"

namespace tessaly {

namespace {

// The cast to uintptr_t comes first because a pointer cannot be narrowed to 32 bits directly on a
// 64-bit platform. 0x7F0012345678 becomes 0x12345678, and a null pointer becomes 0.
uint32_t identityOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// The longest int64_t in decimal has 19 digits and a sign, so 32 characters hold any value with
// its terminator.
std::string timeText(int64_t t) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, t);
    return text;
}

std::string guidText(const Guid& g) {
    return TraceLog::GuidText(&g);
}

// "BitmapInfo" of the header at the start of `bytes` (at least 40 bytes); its extra bytes are
// those beyond 40 that the header's size claims and the block holds. Returns the bytes decoded.
HRESULT dumpBitmapInfo(TraceLog& log, std::span<const uint8_t> bytes, size_t* decoded) {
    // The result of read is dereferenced without a test, so the 40-byte minimum is a precondition.
    // dumpFormat establishes it by comparing the block size with the bitmap offset plus kSize
    // before it calls a video decoder.
    BitmapInfoHeader h = *BitmapInfoHeader::read(bytes);
    RETURN_IF_FAILED(log.BeginElement(
        "BitmapInfo",
        "size=\"%u\" width=\"%d\" height=\"%d\" planes=\"%d\" bitcount=\"%d\" "
        "compression=\"0x%.8X\" sizeimage=\"%u\" xpelspermeter=\"%u\" ypelspermeter=\"%u\" "
        "colorsused=\"%u\" colorsimportant=\"%u\"",
        h.size, h.width, h.height, int(h.planes), int(h.bitCount), h.compression, h.sizeImage,
        uint32_t(h.xPelsPerMeter), uint32_t(h.yPelsPerMeter), h.clrUsed, h.clrImportant));
    // The size field comes from the block and may be wrong in both directions, so it is raised to
    // 40 and then cut to the bytes present. With 48 bytes at hand, a size of 0 gives 40 decoded
    // bytes and no extra data, while a size of 1064 gives 48 decoded bytes, the last 8 of them
    // written as extra data.
    size_t claimed = std::max<size_t>(h.size, BitmapInfoHeader::kSize);
    *decoded = std::min(claimed, bytes.size());
    if (*decoded > BitmapInfoHeader::kSize)
        RETURN_IF_FAILED(dumpBinaryData(
            log, bytes.subspan(BitmapInfoHeader::kSize, *decoded - BitmapInfoHeader::kSize)));
    return log.EndElement("BitmapInfo");
}

// "VideoInfo" of a VIDEOINFOHEADER block (at least 88 bytes).
HRESULT dumpVideoInfo(TraceLog& log, std::span<const uint8_t> b, size_t* decoded) {
    // As in dumpBitmapInfo, read must succeed here, which rests on the size check made in
    // dumpFormat.
    VideoInfoHeader v = *VideoInfoHeader::read(b);
    const Rect& s = v.source;
    const Rect& t = v.target;
    RETURN_IF_FAILED(
        log.BeginElement("VideoInfo",
                         "source=\"(%d, %d)-(%d, %d)\" target=\"(%d, %d)-(%d, %d)\" bitrate=\"%u\" "
                         "biterrorrate=\"%u\" avgtimeperframe=\"%" PRId64 "\"",
                         s.left, s.top, s.right, s.bottom, t.left, t.top, t.right, t.bottom,
                         v.bitRate, v.bitErrorRate, int64_t(v.avgTimePerFrame)));
    size_t headerBytes = 0;
    // The nested header gets the rest of the block from its own offset on, so the count it returns
    // is relative to that offset. Adding the offset turns it into a count from the start of the
    // block, which is what dumpFormat needs to find the trailing bytes.
    RETURN_IF_FAILED(dumpBitmapInfo(log, b.subspan(VideoInfoHeader::kBitmapOffset), &headerBytes));
    *decoded = VideoInfoHeader::kBitmapOffset + headerBytes;
    return log.EndElement("VideoInfo");
}

// "VideoInfo2" of a VIDEOINFOHEADER2 block (at least 112 bytes).
HRESULT dumpVideoInfo2(TraceLog& log, std::span<const uint8_t> b, size_t* decoded) {
    // Follows the same steps as dumpVideoInfo with the longer structure, whose bitmap header
    // starts at a later offset. The two must stay alike in how they compute `decoded`.
    VideoInfoHeader2 v = *VideoInfoHeader2::read(b);
    const Rect& s = v.source;
    const Rect& t = v.target;
    RETURN_IF_FAILED(log.BeginElement(
        "VideoInfo2",
        "source=\"(%d, %d)-(%d, %d)\" target=\"(%d, %d)-(%d, %d)\" bitrate=\"%u\" "
        "biterrorrate=\"%u\" avgtimeperframe=\"%" PRId64
        "\" copyprotect=\"0x%.8X\" "
        "interlace=\"0x%.8X\" aspectratiox=\"%u\" aspectratioy=\"%u\" "
        "reserved1=\"0x%.8X\" reserved2=\"0x%.8X\"",
        s.left, s.top, s.right, s.bottom, t.left, t.top, t.right, t.bottom, v.bitRate,
        v.bitErrorRate, int64_t(v.avgTimePerFrame), v.copyProtectFlags, v.interlaceFlags,
        v.pictAspectRatioX, v.pictAspectRatioY, v.controlFlags, v.reserved2));
    size_t headerBytes = 0;
    // A block of 120 bytes whose bitmap header claims 40 leaves `decoded` at 112, and dumpFormat
    // then writes the last 8 bytes itself.
    RETURN_IF_FAILED(dumpBitmapInfo(log, b.subspan(VideoInfoHeader2::kBitmapOffset), &headerBytes));
    *decoded = VideoInfoHeader2::kBitmapOffset + headerBytes;
    return log.EndElement("VideoInfo2");
}

// "WaveFormatEx" of a WAVEFORMATEX block (at least 18 bytes); the extra bytes are those cbSize
// announces and the block holds.
HRESULT dumpWaveFormat(TraceLog& log, std::span<const uint8_t> b, size_t* decoded) {
    // The fixed part alone, so that a cbSize beyond the block still shows what is there.
    WaveFormatEx w = *WaveFormatEx::read(b.first(WaveFormatEx::kPcmSize));
    RETURN_IF_FAILED(log.BeginElement(
        "WaveFormatEx",
        "formattag=\"0x%.4X\" channels=\"%u\" samplespersec=\"%u\" avgbytespersec=\"%u\" "
        "blockalign=\"%u\" bitspersample=\"%u\"",
        unsigned(w.formatTag), unsigned(w.channels), w.samplesPerSec, w.avgBytesPerSec,
        unsigned(w.blockAlign), unsigned(w.bitsPerSample)));
    // The subtraction is unsigned and would wrap for a block shorter than kSize; dumpFormat calls
    // this only for blocks of at least that size. With 20 bytes and an announced extra size of 22,
    // the minimum gives 2 extra bytes and `decoded` becomes 20.
    size_t extra = std::min<size_t>(WaveFormatEx::extraSize(b), b.size() - WaveFormatEx::kSize);
    if (extra > 0)
        RETURN_IF_FAILED(dumpBinaryData(log, b.subspan(WaveFormatEx::kSize, extra)));
    *decoded = WaveFormatEx::kSize + extra;
    return log.EndElement("WaveFormatEx");
}

// Writes the format block in decoded form as far as its type is known, then the remainder as raw
// bytes. The size tests belong to the choice of the decoder: a block that is too short for its
// type matches no branch and is treated like one of unknown type.
HRESULT dumpFormat(TraceLog& log, const MediaType& type) {
    std::span<const uint8_t> b = type.formatBytes();
    RETURN_IF_FAILED(log.BeginElement("Format", "formattype=\"%s\" size=\"%u\"",
                                      guidText(type.formatType).c_str(), type.formatSize()));
    // Stays 0 when no decoder runs, so that the remainder below is then the whole block.
    size_t decoded = 0;
    if (type.formatType == FORMAT_VideoInfo &&
        b.size() >= VideoInfoHeader::kBitmapOffset + BitmapInfoHeader::kSize) {
        RETURN_IF_FAILED(dumpVideoInfo(log, b, &decoded));
    } else if (type.formatType == FORMAT_VideoInfo2 &&
               b.size() >= VideoInfoHeader2::kBitmapOffset + BitmapInfoHeader::kSize) {
        RETURN_IF_FAILED(dumpVideoInfo2(log, b, &decoded));
    } else if (type.formatType == FORMAT_WaveFormatEx && b.size() >= WaveFormatEx::kSize) {
        RETURN_IF_FAILED(dumpWaveFormat(log, b, &decoded));
    }
    // A VIDEOINFOHEADER block of 100 bytes with a bitmap size of 40 has 88 bytes decoded and 12
    // left for this element. An empty block, or one decoded to its end, gets no raw element here.
    if (decoded < b.size())
        RETURN_IF_FAILED(dumpBinaryData(log, b.subspan(decoded)));
    return log.EndElement("Format");
}

// Writes one pin, with the peer's address and the connection's media type only when it is
// connected. A failed query for the media type is not an error of the dump: the pin is still
// written, just without that child.
HRESULT dumpPin(TraceLog& log, IPin* pin) {
    PinInfo info;
    pin->QueryPinInfo(&info);
    const char* direction = info.direction == PinDirection::Input ? "input" : "output";
    std::string name = TraceLog::Escape(info.name);
    std::string address = identityText(pin);
    RefPtr<IPin> peer;
    MediaType type;
    // Both a success status and a non-null peer are required, because the peer is used below for
    // its address. `peer` holds its reference until the function returns.
    bool connected = succeeded(pin->ConnectedTo(&peer)) && peer;
    if (!connected) {
        RETURN_IF_FAILED(log.BeginElement("Pin", "name=\"%s\" direction=\"%s\" address=\"%s\"",
                                          name.c_str(), direction, address.c_str()));
        return log.EndElement("Pin");
    }
    RETURN_IF_FAILED(log.BeginElement(
        "Pin", "name=\"%s\" direction=\"%s\" address=\"%s\" connectedto=\"%s\"", name.c_str(),
        direction, address.c_str(), identityText(peer.get()).c_str()));
    if (succeeded(pin->ConnectionMediaType(&type)))
        RETURN_IF_FAILED(DumpMediaType(log, type));
    return log.EndElement("Pin");
}

}  // namespace

// The parameter is an Unknown pointer so that a derived interface is converted to that base before
// its address is taken. Passing a pin as a plain void pointer could give another number for the
// same object when the base lies at an offset.
std::string identityText(const Unknown* object) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8X", identityOf(object));
    return text;
}

// Writes the bytes as text lines inside one element whose size attribute tells their count. An
// empty span gives the element with size 0 and no lines.
HRESULT dumpBinaryData(TraceLog& log, std::span<const uint8_t> bytes) {
    RETURN_IF_FAILED(log.BeginElement("BinaryData", "size=\"%u\"", uint32_t(bytes.size())));
    constexpr size_t kPerLine = 16;
    std::string line;
    // For 20 bytes the first pass writes 16 values and the second 4. The separator stands in front
    // of the values after the first on a line, so a line never ends with a stray space.
    for (size_t at = 0; at < bytes.size(); at += kPerLine) {
        size_t n = std::min(kPerLine, bytes.size() - at);
        line.clear();
        for (size_t i = 0; i < n; ++i) {
            char value[8];
            // The longer form, such as ", 0xFF", takes 6 characters and the terminator, which fits
            // the 8 available.
            std::snprintf(value, sizeof value, i == 0 ? "0x%.2X" : ", 0x%.2X",
                          unsigned(bytes[at + i]));
            line += value;
        }
        // The comma is added only if bytes remain after this line. With exactly 16 bytes, at + n
        // equals the size and the single line ends without one.
        if (at + n < bytes.size())
            line += ",";
        line += "\n";
        RETURN_IF_FAILED(log.WriteLine(line));
    }
    return log.EndElement("BinaryData");
}

HRESULT DumpMediaType(TraceLog& log, const MediaType& type) {
    RETURN_IF_FAILED(
        log.BeginElement("MediaType",
                         "majortype=\"%s\" subtype=\"%s\" fixedsizesamples=\"%u\" "
                         "temporalcompression=\"%u\"",
                         guidText(type.majorType).c_str(), guidText(type.subType).c_str(),
                         unsigned(type.fixedSizeSamples), unsigned(type.temporalCompression)));
    RETURN_IF_FAILED(dumpFormat(log, type));
    return log.EndElement("MediaType");
}

HRESULT DumpMediaSample(TraceLog& log, MediaSample* sample) {
    // A null sample is logged as an element of its own, with address zero and no other attributes,
    // so that the record shows that no sample was there.
    if (!sample)
        return log.WriteElement("MediaSampleAttributes", "address=\"0x%.8X\"", 0u);
    std::string start = "null", stop = "null", mediaStart = "null", mediaStop = "null";
    ReferenceTime s = 0, e = 0;
    // Both times are turned into text only if the call succeeds; otherwise the preset "null"
    // stays, which keeps a missing time distinct from a real time of 0. The media times below are
    // handled separately, so one pair may be present without the other.
    if (succeeded(sample->GetTime(&s, &e))) {
        start = timeText(s);
        stop = timeText(e);
    }
    int64_t ms = 0, me = 0;
    if (succeeded(sample->GetMediaTime(&ms, &me))) {
        mediaStart = timeText(ms);
        mediaStop = timeText(me);
    }
    // The flags are compared with S_OK rather than tested with succeeded, because S_FALSE is also
    // a success code and would make a "no" look like a "yes". The cast to Unknown gives the same
    // base address that identityText uses for other objects.
    RETURN_IF_FAILED(log.BeginElement(
        "MediaSampleAttributes",
        "address=\"0x%.8X\" buffer=\"0x%.8X\" size=\"%u\" datalength=\"%u\" start=\"%s\" "
        "stop=\"%s\" mediastart=\"%s\" mediastop=\"%s\" syncpoint=\"%u\" discontinuity=\"%u\" "
        "preroll=\"%u\"",
        identityOf(static_cast<const Unknown*>(sample)), identityOf(sample->GetPointer()),
        uint32_t(sample->GetSize()), uint32_t(sample->GetActualDataLength()), start.c_str(),
        stop.c_str(), mediaStart.c_str(), mediaStop.c_str(),
        unsigned(sample->IsSyncPoint() == S_OK), unsigned(sample->IsDiscontinuity() == S_OK),
        unsigned(sample->IsPreroll() == S_OK)));
    if (const MediaType* type = sample->GetMediaType())
        RETURN_IF_FAILED(DumpMediaType(log, *type));
    return log.EndElement("MediaSampleAttributes");
}

HRESULT DumpFilterGraph(TraceLog& log, IFilterGraph* graph) {
    RETURN_IF_FAILED(
        log.BeginElement("FilterGraph", "address=\"%s\"", identityText(graph).c_str()));
    // A null graph still yields a FilterGraph element, with the address 0x00000000 and no
    // children.
    if (graph) {
        for (const RefPtr<IBaseFilter>& filter : graph->EnumFilters()) {
            FilterInfo info;
            filter->QueryFilterInfo(&info);
            // The name is escaped because it is placed between the quotes of an attribute, where a
            // quote or an angle bracket in it would break the markup.
            RETURN_IF_FAILED(log.BeginElement("Filter", "name=\"%s\" address=\"%s\"",
                                              TraceLog::Escape(info.name).c_str(),
                                              identityText(filter.get()).c_str()));
            for (const RefPtr<IPin>& pin : filter->EnumPins())
                RETURN_IF_FAILED(dumpPin(log, pin.get()));
            RETURN_IF_FAILED(log.EndElement("Filter"));
        }
    }
    return log.EndElement("FilterGraph");
}

}  // namespace tessaly
