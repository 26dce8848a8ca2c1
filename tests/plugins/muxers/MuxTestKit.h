// Test bench for the multiplexers: a pushing source filter per stream, a stand-in graph that
// records the events a filter sends, media types of the inputs the program delivers, packets of
// elementary streams made with the ffmpeg tool, and ffprobe readings of the outputs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaType.h"
#include "platform/ReferenceTime.h"
#include "support/EventRecorder.h"
#include "support/Ffprobe.h"

namespace tessaly::test {

// A source with one output pin that offers exactly one type and delivers what the test pushes,
// on the calling thread.
class PushSource : public BaseFilter {
  public:
    static RefPtr<PushSource> create(MediaType type, int32_t bufferBytes, int32_t buffers = 4);

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override;
    IPin* output();

    // Copies `size` bytes into a buffer and delivers it; the receiving pin's answer.
    HRESULT push(const uint8_t* data, size_t size, std::optional<ReferenceTime> start,
                 std::optional<ReferenceTime> stop, bool syncPoint = true);
    HRESULT push(const std::vector<uint8_t>& data, ReferenceTime start, ReferenceTime stop,
                 bool syncPoint = true) {
        return push(data.data(), data.size(), start, stop, syncPoint);
    }
    HRESULT endOfStream();
    // What the output pin answers through IMediaSeeking (duration and current position).
    void setPosition(int64_t duration, int64_t current);

  private:
    class Pin;
    class Seeking;
    PushSource(MediaType type, int32_t bufferBytes, int32_t buffers);
    ~PushSource() override;
    std::unique_ptr<Pin> pin_;
    std::unique_ptr<Seeking> seeking_;
};

// A multiplexer with its sources, connected and driven by hand.
class MuxRig {
  public:
    // Takes a reference on `mux`, puts it into a recording graph and names its output.
    MuxRig(IBaseFilter* mux, const std::string& path);
    ~MuxRig();

    // A source for `type`, connected to the mux's first free input pin that takes it. Null when
    // none does (the last refusal is in lastConnect()).
    PushSource* addStream(const MediaType& type, int32_t bufferBytes = 1 << 20,
                          int32_t buffers = 4);
    HRESULT lastConnect() const { return lastConnect_; }
    HRESULT run();   // pause and run, the mux first
    HRESULT stop();  // the mux first
    void endAllStreams();
    EventRecorder& events() { return *events_; }
    IBaseFilter* mux() const { return mux_.get(); }

  private:
    RefPtr<IBaseFilter> mux_;
    RefPtr<EventRecorder> events_;
    std::vector<RefPtr<PushSource>> sources_;
    HRESULT lastConnect_ = S_OK;
};

// For a rig writing to /dev/full: calls `push(i)` for i = 0, 1, ... (at most `limit` times)
// until it answers anything but S_OK, then checks that the run ended as a full disk should: the
// inputs were told S_FALSE ("no more"), one EC_ERRORABORT with 0x80070070 was sent, the rig
// stops cleanly and no EC_COMPLETE follows.
void expectFullDiskEnding(MuxRig& rig, const std::function<HRESULT(int)>& push, int limit);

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
void pushPictures(PushSource* source, int32_t width, int32_t height, int first, int count);
// Pushes `seconds` of tone in 0.1 s blocks, timed from 0, then ends the stream.
void pushToneAndEnd(PushSource* source, uint32_t rate, uint16_t channels, double seconds);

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
