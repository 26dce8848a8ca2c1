/*
 * Takes H.264 parameter sets and AAC headers apart and puts them together again as configuration
 * records. Both avcC builders first collect views of the SPS and PPS units through
 * sortParameterSet and then pass them to buildAvcConfig, so the input bytes must stay in place
 * until the record is built. The Annex B rewrite uses the same scanner, forEachNal. Input that
 * cannot be used gives an empty vector or a length of 0, not an error code.
 */
#include "avformat/mux/CodecConfig.h"

namespace tessaly {

namespace {

// The position in this table is the sampling frequency index written to the AudioSpecificConfig,
// so the order is fixed: 48000 is 3, 44100 is 4.
constexpr uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

// Calls `visit(nal)` for every NAL unit of Annex B data (start codes and trailing zero bytes
// removed).
template <class Visit>
void forEachNal(std::span<const uint8_t> d, Visit visit) {
    size_t n = d.size();
    size_t i = 0;
    auto findStart = [&](size_t from) -> size_t {
        for (size_t k = from; k + 3 <= n; ++k) {
            if (d[k] == 0 && d[k + 1] == 0 && d[k + 2] == 1)
                return k;
        }
        // The end of the data stands for "no more start codes", which also ends the loop below.
        return n;
    };
    i = findStart(0);
    while (i < n) {
        size_t begin = i + 3;
        size_t next = findStart(begin);
        size_t end = next;
        // The scanner finds a four-byte start code at its second zero, so its first zero is still
        // attached to the unit before. For 00 00 01 67 42 00 00 00 01 the next start is at 6, and
        // trimming leaves 67 42.
        while (end > begin && d[end - 1] == 0)
            --end;
        if (end > begin)
            visit(d.subspan(begin, end - begin));
        i = next;
    }
}

std::vector<uint8_t> buildAvcConfig(const std::vector<std::span<const uint8_t>>& sps,
                                    const std::vector<std::span<const uint8_t>>& pps,
                                    int lengthSize) {
    std::vector<uint8_t> out;
    // Bytes 1 to 3 of the first SPS are read below, so it must have at least four.
    if (sps.empty() || sps.front().size() < 4)
        return out;
    out.push_back(1);
    out.push_back(sps.front()[1]);  // profile
    out.push_back(sps.front()[2]);  // compatibility
    out.push_back(sps.front()[3]);  // level
    // Six reserved one bits, then the prefix size minus one: 4 gives 0xFF, 2 gives 0xFD.
    out.push_back(uint8_t(0xFC | ((lengthSize - 1) & 3)));
    out.push_back(uint8_t(0xE0 | (sps.size() & 0x1F)));
    for (auto s : sps) {
        out.push_back(uint8_t(s.size() >> 8));
        out.push_back(uint8_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    out.push_back(uint8_t(pps.size()));
    for (auto p : pps) {
        out.push_back(uint8_t(p.size() >> 8));
        out.push_back(uint8_t(p.size()));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

void sortParameterSet(std::span<const uint8_t> nal, std::vector<std::span<const uint8_t>>& sps,
                      std::vector<std::span<const uint8_t>>& pps) {
    // The record stores each set's size in 16 bits. The limits of 31 and 255 below likewise keep
    // the counts within their fields; further sets are dropped.
    if (nal.empty() || nal.size() > 0xFFFF)
        return;
    int type = nal[0] & 0x1F;
    if (type == 7 && sps.size() < 31)
        sps.push_back(nal);
    if (type == 8 && pps.size() < 255)
        pps.push_back(nal);
}

}  // namespace

bool startsWithStartCode(std::span<const uint8_t> d) {
    if (d.size() >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1)
        return true;
    return d.size() >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1;
}

std::vector<uint8_t> avcConfigFromAnnexB(std::span<const uint8_t> data) {
    std::vector<std::span<const uint8_t>> sps, pps;
    forEachNal(data, [&](std::span<const uint8_t> nal) { sortParameterSet(nal, sps, pps); });
    return buildAvcConfig(sps, pps, 4);
}

std::vector<uint8_t> avcConfigFromLengthPrefixedSets(std::span<const uint8_t> data,
                                                     int lengthSize) {
    std::vector<std::span<const uint8_t>> sps, pps;
    size_t i = 0;
    while (i + 2 <= data.size()) {
        size_t len = size_t(data[i]) << 8 | data[i + 1];
        i += 2;
        // A zero length or one that runs past the end stops the walk, but the sets found so far
        // are still used.
        if (len == 0 || i + len > data.size())
            break;
        sortParameterSet(data.subspan(i, len), sps, pps);
        i += len;
    }
    if (lengthSize != 1 && lengthSize != 2)
        lengthSize = 4;
    return buildAvcConfig(sps, pps, lengthSize);
}

void annexBToLengthPrefixed(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
    out.clear();
    forEachNal(data, [&](std::span<const uint8_t> nal) {
        uint32_t n = uint32_t(nal.size());
        uint8_t prefix[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        out.insert(out.end(), prefix, prefix + 4);
        out.insert(out.end(), nal.begin(), nal.end());
    });
}

size_t adtsHeaderLength(std::span<const uint8_t> d) {
    // The mask leaves out the MPEG version and checksum bits and requires both layer bits to be 0,
    // so FF F1 and FF F9 both pass.
    if (d.size() < 7 || d[0] != 0xFF || (d[1] & 0xF6) != 0xF0)
        return 0;
    bool protectionAbsent = d[1] & 1;
    size_t length = protectionAbsent ? 7 : 9;
    return d.size() >= length ? length : 0;
}

std::vector<uint8_t> aacConfigFromAdts(std::span<const uint8_t> d) {
    if (adtsHeaderLength(d) == 0)
        return {};
    // ADTS stores the object type minus one. With 50 80 as bytes 2 and 3 this gives type 2, rate
    // index 4 and 2 channels, packed below as 12 10.
    int objectType = ((d[2] >> 6) & 3) + 1;
    int rateIndex = (d[2] >> 2) & 0xF;
    int channels = (d[2] & 1) << 2 | (d[3] >> 6);
    return {uint8_t(objectType << 3 | rateIndex >> 1),
            uint8_t((rateIndex & 1) << 7 | channels << 3)};
}

std::vector<uint8_t> aacConfigFor(uint32_t sampleRate, uint32_t channels) {
    // A rate that is not in the table keeps this index, 44100 Hz.
    int rateIndex = 4;
    for (int i = 0; i < 13; ++i) {
        if (kAacRates[i] == sampleRate)
            rateIndex = i;
    }
    int objectType = 2;  // AAC-LC
    int config = int(channels > 7 ? 7 : channels);
    return {uint8_t(objectType << 3 | rateIndex >> 1), uint8_t((rateIndex & 1) << 7 | config << 3)};
}

}  // namespace tessaly
