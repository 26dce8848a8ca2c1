// The multiplexers' per-packet path: the interleaver and the AVI / Matroska writers, for a
// compressed picture stream (40 KB frames at 25 fps) beside MP3 sound (417-byte frames), and for
// uncompressed 1080p pictures. Output goes to a scratch file in the temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "avformat/mux/AviStreamFormat.h"
#include "avformat/mux/AviWriter.h"
#include "avformat/mux/MatroskaTrackFormat.h"
#include "avformat/mux/MatroskaWriter.h"
#include "avformat/mux/MuxInterleaver.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {
namespace {

// Times are in 100 ns units: 400000 is 40 ms, one picture at 25 fps.
constexpr ReferenceTime kFrame = 400000;
// 1152 / 44100 s is 261224.49 units; the fraction is dropped.
constexpr ReferenceTime kMp3Frame = 261224;  // 1152 samples at 44.1 kHz

// A video type: uncompressed RGB when `code` is 0, else that four-character code.
MediaType videoType(uint32_t code, int32_t w, int32_t h) {
    VideoInfoHeader vih;
    vih.avgTimePerFrame = kFrame;
    vih.bmi.width = w;
    vih.bmi.height = h;
    vih.bmi.bitCount = 24;
    vih.bmi.compression = code;
    // The same code goes into the subtype and the header's compression field, so the two agree.
    // Zero in that field means uncompressed RGB.
    return makeVideoInfoType(code ? Guid::fromFourCc(code) : MEDIASUBTYPE_RGB24, vih);
}

MediaType mp3Type() {
    WaveFormatEx wfx;
    wfx.formatTag = WAVE_FORMAT_MPEGLAYER3;
    wfx.channels = 2;
    wfx.samplesPerSec = 44100;
    // 128 kbps divided by 8, matching the bit rate of the frames from mp3Frame.
    wfx.avgBytesPerSec = 16000;
    wfx.blockAlign = 1;
    return makeWaveFormatType(MEDIASUBTYPE_MP3, wfx);
}

// One MPEG-1 layer 3 frame, 128 kbps, 44.1 kHz, stereo (417 bytes).
std::vector<uint8_t> mp3Frame() {
    // 144 * 128000 / 44100 is 417.9, cut to 417 because the header leaves the padding bit clear.
    // The bytes after the four header bytes are filler, not decodable sound.
    std::vector<uint8_t> f(417, 0x55);
    f[0] = 0xFF;
    f[1] = 0xFB;
    f[2] = 0x90;
    f[3] = 0x00;
    return f;
}

std::string scratch(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// Pushes `seconds` of both streams through an interleaver into `write`; bytes written.
template <class Write>
uint64_t interleave(MuxInterleaver& mux, int seconds, const std::vector<uint8_t>& picture,
                    const std::vector<uint8_t>& sound, Write write) {
    uint64_t bytes = 0;
    ReferenceTime soundAt = 0;
    // There are 25 pictures to a second, and the first of each second is the sync point.
    for (int i = 0; i < seconds * 25; ++i) {
        ReferenceTime t = i * kFrame;
        mux.push(0, picture.data(), picture.size(), true, t, t + kFrame, i % 25 == 0, false);
        // Sound is pushed up to the end of the current picture, so neither stream runs far ahead.
        // The first picture ends at 400000 and brings sound frames at 0 and 261224; the second
        // brings two more, the third one.
        while (soundAt < t + kFrame) {
            mux.push(1, sound.data(), sound.size(), true, soundAt, soundAt + kMp3Frame, true,
                     false);
            soundAt += kMp3Frame;
        }
        // Takes what the interleaver is ready to give at this point. A packet goes back to it
        // through release, so its size and data are used before that.
        while (MuxPacket* p = mux.next(false)) {
            bytes += p->data.size();
            write(*p);
            mux.release(p);
        }
    }
    // No more input follows, so passing true drains the packets still held back.
    while (MuxPacket* p = mux.next(true)) {
        bytes += p->data.size();
        write(*p);
        mux.release(p);
    }
    return bytes;
}

// The two writers behind one face for the benchmark.
struct AviSink {
    static constexpr const char* kFile = "tessaly-mux-bench.avi";
    static constexpr ReferenceTime kPreroll = 7500000;
    AviWriter writer;
    void open(const std::string& path, const MediaType& video, const MediaType& audio) {
        // Video comes first and audio second, because interleave pushes pictures as stream 0 and
        // sound as stream 1. Both descriptions are dereferenced unchecked, so the types passed in
        // must be ones the writer can describe.
        writer.open(path, {*describeAviStream(video), *describeAviStream(audio)}, {});
    }
    void write(const MuxPacket& p) { writer.writePacket(p); }
    void finish() { writer.finish(); }
};

struct MatroskaSink {
    static constexpr const char* kFile = "tessaly-mux-bench.mkv";
    static constexpr ReferenceTime kPreroll = 0;
    MatroskaWriter writer;
    void open(const std::string& path, const MediaType& video, const MediaType& audio) {
        writer.open(path, {*describeMatroskaTrack(video), *describeMatroskaTrack(audio)},
                    {video, audio});
        // The Matroska header is a separate step that comes after open and before the first
        // packet.
        writer.writeHeader({});
    }
    void write(const MuxPacket& p) { writer.writePacket(p); }
    void finish() { writer.finish(); }
};

template <class Sink>
void BM_CompressedWithMp3(benchmark::State& state) {
    std::vector<uint8_t> picture(40000, 0x11), sound = mp3Frame();
    std::string path = scratch(Sink::kFile);
    MediaType video = videoType(makeFourCc("XVID"), 1280, 720), audio = mp3Type();
    uint64_t bytes = 0, packets = 0;
    for (auto _ : state) {
        // A new writer and interleaver for each iteration, so every pass writes a complete file
        // and the cost of opening and finishing it is timed too.
        Sink sink;
        MuxInterleaver mux;
        // The roles are listed in stream order: pictures are stream 0 and sound is stream 1.
        mux.reset({MuxStreamRole::Timing, MuxStreamRole::Leading}, INTERLEAVE_FULL, 50000000,
                  Sink::kPreroll, kMuxMaxBufferedBytes);
        sink.open(path, video, audio);
        // Ten seconds push 250 pictures and 383 sound frames, about 10.16 MB of payload. The
        // totals run across all iterations and leave out what the container adds.
        bytes += interleave(mux, 10, picture, sound, [&](const MuxPacket& p) {
            sink.write(p);
            ++packets;
        });
        sink.finish();
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.SetItemsProcessed(int64_t(packets));
    std::remove(path.c_str());
}
BENCHMARK_TEMPLATE(BM_CompressedWithMp3, AviSink)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_CompressedWithMp3, MatroskaSink)->Unit(benchmark::kMillisecond);

void BM_AviUncompressed1080p(benchmark::State& state) {
    // A row is 1920 * 3 = 5760 bytes, already a multiple of four, so a picture takes 5760 * 1080 =
    // 6,220,800 bytes.
    const size_t frame = size_t(dibImageBytes(1920, 1080, 24));
    std::vector<uint8_t> picture(frame, 0x40);
    std::string path = scratch("tessaly-mux-bench-rgb.avi");
    uint64_t bytes = 0;
    for (auto _ : state) {
        AviWriter writer;
        writer.open(path, {*describeAviStream(videoType(0, 1920, 1080))}, {});
        // One packet serves all 50 writes and only its times change. Each is a sync point, as an
        // uncompressed picture depends on no other. No interleaver is involved, so this measures
        // the writer alone.
        MuxPacket p;
        p.data = picture;
        p.timed = true;
        p.syncPoint = true;
        for (int i = 0; i < 50; ++i) {
            p.start = i * kFrame;
            p.stop = p.start + kFrame;
            writer.writePacket(p);
            bytes += frame;
        }
        writer.finish();
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.SetItemsProcessed(state.iterations() * 50);
    std::remove(path.c_str());
}
BENCHMARK(BM_AviUncompressed1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
