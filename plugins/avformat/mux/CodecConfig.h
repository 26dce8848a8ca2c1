// Codec configuration records a container needs that encoders and splitters may not hand over
// in that form: the H.264 decoder configuration (avcC) and the AAC AudioSpecificConfig, and the
// packet rewrites that go with them (Annex B start codes to length prefixes, ADTS headers off).
//
// Pure functions, any thread. The conversions write into a caller's buffer, which keeps its
// capacity from one packet to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessaly {

// True when the bytes begin with an Annex B start code (00 00 01 or 00 00 00 01).
bool startsWithStartCode(std::span<const uint8_t> data);

// The avcC record built from the SPS and PPS NAL units found in Annex B data (with 4-byte
// length prefixes declared); empty when there is no SPS.
std::vector<uint8_t> avcConfigFromAnnexB(std::span<const uint8_t> data);

// The avcC record built from parameter sets stored one after another with 16-bit big-endian
// lengths (a DirectShow MPEG2VIDEOINFO sequence header), for NAL length prefixes of
// `lengthSize` bytes (1, 2 or 4); empty when there is no SPS.
std::vector<uint8_t> avcConfigFromLengthPrefixedSets(std::span<const uint8_t> data, int lengthSize);

// Rewrites Annex B data as NAL units with 4-byte big-endian length prefixes into `out`.
void annexBToLengthPrefixed(std::span<const uint8_t> data, std::vector<uint8_t>& out);

// ADTS: the header's length (7, or 9 with a checksum) when `data` begins with one, else 0.
size_t adtsHeaderLength(std::span<const uint8_t> data);
// The AudioSpecificConfig an ADTS header describes; empty when it is not one.
std::vector<uint8_t> aacConfigFromAdts(std::span<const uint8_t> data);
// An AAC-LC AudioSpecificConfig for a sample rate and channel count.
std::vector<uint8_t> aacConfigFor(uint32_t sampleRate, uint32_t channels);

}  // namespace tessaly
