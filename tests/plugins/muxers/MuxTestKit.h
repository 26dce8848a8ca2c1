// Test kit for the multiplexers: a FilterHarness around the mux with a fake source per stream and
// its events recorded, media types of the inputs the program delivers, packets of
// elementary streams made with the ffmpeg tool, and ffprobe readings of the outputs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaType.h"
#include "platform/ReferenceTime.h"
#include "support/Ffprobe.h"
#include "support/FilterHarness.h"

namespace tessaly::test {

// A harness around `mux` (Mode::Recording, so its events are recorded) with its output named
// `path`; streams are added with addSource(type, bufferBytes, buffers), each a fake source to push
// on from its own thread.
std::unique_ptr<FilterHarness> muxHarness(IBaseFilter* mux, const std::string& path);
// Ends the stream of every source of the harness.
void endAllStreams(FilterHarness& h);
// What a source's pin answers through IMediaSeeking: a duration and a current position (stopping
// at the end), and nothing else.
ScriptedSeeking positionScript(int64_t duration, int64_t current);
// The bytes of a text, to push.
std::span<const uint8_t> bytesOf(const std::string& text);

// For a harness writing to /dev/full: calls `push(i)` for i = 0, 1, ... (at most `limit` times)
// until it answers anything but S_OK, then checks that the run ended as a full disk should: the
// inputs were told S_FALSE ("no more"), one EC_ERRORABORT with 0x80070070 was sent, the harness
// stops cleanly and no EC_COMPLETE follows.
void expectFullDiskEnding(FilterHarness& h, const std::function<HRESULT(int)>& push, int limit);

// Writes MPEG-4 pictures from 0 and MP3 sound from -80 ms (an audio encoder's priming) through
// `mux` into `path` and checks that the whole file moved later by as much: the sound starts at
// 0, the pictures 80 ms after it, and everything decodes.
void expectEarlySoundMovesTheWholeFile(IBaseFilter* mux, const std::string& path);

// Media types as the program's filters deliver them.
MediaType rgb24Type(int32_t width, int32_t height, ReferenceTime frameDuration);
MediaType fourccVideoType(const char (&code)[5], int32_t width, int32_t height,
                          ReferenceTime frameDuration, std::vector<uint8_t> trailing = {});
MediaType pcmType(uint32_t rate, uint16_t channels);
MediaType waveType(uint16_t tag, uint32_t rate, uint16_t channels, uint32_t avgBytesPerSec,
                   uint16_t blockAlign, std::vector<uint8_t> extra = {});
MediaType subtitleType(const char* language);

// One bottom-up BGR picture: the top half white, the bottom half black, with a bar at `x`.
std::vector<uint8_t> rgbPicture(int32_t width, int32_t height, int bar);
// `samples` frames of 16-bit PCM: a tone.
std::vector<uint8_t> pcmTone(uint32_t rate, uint16_t channels, uint32_t samples, uint32_t from);

// Pushes pictures `first` .. `first + count - 1` (rgbPicture, 25 fps times) into `source`.
void pushPictures(FakeSource* source, int32_t width, int32_t height, int first, int count);
// Pushes `seconds` of tone in 0.1 s blocks, timed from 0, then ends the stream.
void pushToneAndEnd(FakeSource* source, uint32_t rate, uint16_t channels, double seconds);

// Packets of an elementary stream file (raw MP3, AC-3, ADTS, MPEG-4 part 2, H.264 Annex B), as
// ffprobe cuts it: their bytes, key-frame flags and times (from the frame rate when the file
// has none).
struct ElementaryPacket {
    std::vector<uint8_t> data;
    bool key = false;
    ReferenceTime start = 0;
    ReferenceTime stop = 0;
};
std::vector<ElementaryPacket> readElementaryPackets(const std::string& path,
                                                    ReferenceTime defaultDuration);

// Generated elementary streams (2 s): MP3 128 kbps 44.1 kHz stereo, AC-3 192 kbps 48 kHz, DTS,
// AAC (ADTS), MPEG-4 part 2 320x240 25 fps, H.264 Annex B 320x240 25 fps.
std::string mp3Fixture();
std::string ac3Fixture();
std::string dtsFixture();
std::string adtsFixture();
std::string mpeg4Fixture();
std::string h264Fixture();

// ffprobe readings (more in support/Ffprobe.h).
// Packets ffprobe counts in stream `index` (reading, not decoding).
int countPackets(const std::string& path, int index);
// Times of the packets of stream `index` in file order: (pts seconds, file position).
std::vector<std::pair<double, int64_t>> packetTimes(const std::string& path, int index);
// Decodes every picture and sound stream completely with the ffmpeg tool; the tool's
// complaints, empty when none.
std::string decodeErrors(const std::string& path);
// The first decoded picture of the first video stream as top-down 24-bit RGB.
std::vector<uint8_t> firstPictureRgb(const std::string& path);

// The whole file, and whether `needle` occurs in its first `limit` bytes.
std::string fileBytes(const std::string& path);
size_t countOccurrences(const std::string& haystack, const std::string& needle);

}  // namespace tessaly::test
