/*
 * Feeds a multiplexer under test with generated media and reads the resulting file back with
 * ffmpeg's tools. A test wraps the filter in a harness, adds a source per stream with a media type
 * built here, runs, pushes pictures, tones or packets cut from small fixture files, ends the
 * streams and waits for completion; only then do the probing helpers open the file. Times pushed
 * in count 100 ns units, while packet times read back are in seconds. Two whole scenarios, early
 * sound and a full disk, are kept here so that tests of different multiplexers can share them.
 */
#include "plugins/muxers/MuxTestKit.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "mediakit/ComponentInterfaces.h"
#include "mediakit/EventCodes.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"
#include "mediakit/MemAllocator.h"
#include "mediakit/Seeking.h"
#include "support/TestSupport.h"

namespace tessaly::test {

// ---------------------------------------------------------------------------------------------
// The harness

std::unique_ptr<FilterHarness> muxHarness(IBaseFilter* mux, const std::string& path) {
    auto h = std::make_unique<FilterHarness>(mux, FilterHarness::Mode::Recording);
    // The file name is set before the caller can add sources or run. A filter without a file sink
    // is left as it is, and the path is then unused.
    if (auto sink = query<IFileSinkFilter>(mux))
        sink->SetFileName(path, nullptr);
    return h;
}

// Ends every source, including those that have pushed nothing, so that no input is left open.
void endAllStreams(FilterHarness& h) {
    for (size_t i = 0; i < h.sourceCount(); ++i)
        h.source(i).pushEndOfStream();
}

// Describes an upstream that can tell its duration and current position and advertises no other
// ability, seeking included. The stop position is the duration.
ScriptedSeeking positionScript(int64_t duration, int64_t current) {
    ScriptedSeeking script;
    script.capabilities = AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos;
    script.duration = duration;
    script.current = current;
    script.stop = duration;
    return script;
}

// The span points into text and copies nothing, so the string has to outlive it.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Pushes the pictures from 0 and the sound from -80 ms, then expects the sound at 0 and the first
// picture at 0.08 s. Moving only the sound, or cutting off what lies before 0, would change the
// distance between the two.
void expectEarlySoundMovesTheWholeFile(IBaseFilter* mux, const std::string& path) {
    constexpr ReferenceTime kFrame = 400000;
    constexpr ReferenceTime kEarly = 800000;
    auto mpeg4 = readElementaryPackets(mpeg4Fixture(), kFrame);
    auto mp3 = readElementaryPackets(mp3Fixture(), 0);
    ASSERT_FALSE(mpeg4.empty());
    ASSERT_FALSE(mp3.empty());
    {
        auto h = muxHarness(mux, path);
        FakeSource* video = h->addSource(fourccVideoType("XVID", 320, 240, kFrame));
        FakeSource* audio = h->addSource(waveType(WAVE_FORMAT_MPEGLAYER3, 44100, 2, 16000, 1));
        ASSERT_TRUE(video && audio) << std::hex << h->lastConnect();
        ASSERT_EQ(h->run(), S_OK);
        std::thread a([&] {
            // With MP3 frames of about 26 ms, those at 0, 26, 52 and 78 ms all start before 0 once
            // 80 ms are taken off.
            for (auto& p : mp3)
                audio->push(p.data, p.start - kEarly, p.stop - kEarly);
            audio->pushEndOfStream();
        });
        for (auto& p : mpeg4)
            video->push(p.data, p.start, p.stop, p.key);
        video->pushEndOfStream();
        a.join();
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE));
    }
    auto pictures = packetTimes(path, 0);
    auto sound = packetTimes(path, 1);
    ASSERT_FALSE(pictures.empty());
    ASSERT_FALSE(sound.empty());
    EXPECT_NEAR(sound.front().first, 0.0, 0.002);
    // The distance is checked as well as the start, since it is what keeps picture and sound
    // together.
    EXPECT_NEAR(pictures.front().first - sound.front().first, 0.08, 0.002);
    EXPECT_EQ(decodeErrors(path), "");
}

// Pushes samples until the multiplexer refuses one, then checks that the error was reported once
// and that ending and stopping still work. The limit has to allow enough data to get through the
// buffering to the disk; if no push is refused, the first check fails.
void expectFullDiskEnding(FilterHarness& h, const std::function<HRESULT(int)>& push, int limit) {
    HRESULT last = S_OK;
    for (int i = 0; i < limit && last == S_OK; ++i)
        last = push(i);
    EXPECT_EQ(last, S_FALSE) << "the mux wants no more after the error";
    auto error = h.events().waitFor(EC_ERRORABORT, std::chrono::milliseconds(5000));
    ASSERT_TRUE(error);
    // This is the HRESULT form of the Windows error for a full disk, 112 or 0x70. The event's
    // parameter is wider than an HRESULT, so both sides are brought to that type before comparing.
    EXPECT_EQ(HRESULT(error->param1), HRESULT(0x80070070));
    endAllStreams(h);
    EXPECT_EQ(h.stop(), S_OK);
    int errors = 0;
    // Counted only after the streams have ended and the graph has stopped, so that a second error
    // sent during either step would be noticed.
    for (auto& e : h.events().events())
        errors += e.code == EC_ERRORABORT;
    EXPECT_EQ(errors, 1);
    // The zero wait only looks at what has already arrived: after the stop nothing more is due,
    // and a failed run must not also report completion.
    EXPECT_FALSE(h.events().waitFor(EC_COMPLETE, std::chrono::milliseconds(0)));
}

// ---------------------------------------------------------------------------------------------
// Media types

MediaType rgb24Type(int32_t width, int32_t height, ReferenceTime frameDuration) {
    VideoInfoHeader vih;
    vih.avgTimePerFrame = frameDuration;
    vih.bmi.width = width;
    vih.bmi.height = height;
    vih.bmi.bitCount = 24;
    // Computed from the padded rows rather than width * height * 3, as each row is filled up to a
    // multiple of four bytes.
    vih.bmi.sizeImage = dibImageBytes(width, height, 24);
    return makeVideoInfoType(MEDIASUBTYPE_RGB24, vih);
}

// The array parameter of five characters takes a literal of exactly four letters and its end mark.
// The same code goes into the subtype and the compression field, so the two cannot disagree.
MediaType fourccVideoType(const char (&code)[5], int32_t width, int32_t height,
                          ReferenceTime frameDuration, std::vector<uint8_t> trailing) {
    VideoInfoHeader vih;
    vih.avgTimePerFrame = frameDuration;
    vih.bmi.width = width;
    vih.bmi.height = height;
    vih.bmi.bitCount = 24;
    vih.bmi.compression = makeFourCc(code);
    vih.trailing = std::move(trailing);
    return makeVideoInfoType(Guid::fromFourCc(makeFourCc(code)), vih);
}

MediaType pcmType(uint32_t rate, uint16_t channels) {
    // 16-bit samples: 48000 Hz in stereo gives 192000 bytes a second and blocks of 4 bytes.
    return waveType(WAVE_FORMAT_PCM, rate, channels, rate * channels * 2, uint16_t(channels * 2));
}

MediaType waveType(uint16_t tag, uint32_t rate, uint16_t channels, uint32_t avgBytesPerSec,
                   uint16_t blockAlign, std::vector<uint8_t> extra) {
    WaveFormatEx wfx;
    wfx.formatTag = tag;
    wfx.channels = channels;
    wfx.samplesPerSec = rate;
    wfx.avgBytesPerSec = avgBytesPerSec;
    wfx.blockAlign = blockAlign;
    // Compressed formats have no fixed number of bits per sample, so the field is 16 for PCM and 0
    // for other tags.
    wfx.bitsPerSample = tag == WAVE_FORMAT_PCM ? 16 : 0;
    wfx.extra = std::move(extra);
    return makeWaveFormatType(Guid::fromFourCc(tag), wfx);
}

MediaType subtitleType(const char* language) {
    SubtitleInfo info;
    std::strncpy(info.isoLang, language, 3);
    MediaType t(MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo);
    // Lines of text differ in length, so the type must not promise samples of one size.
    t.fixedSizeSamples = false;
    t.setFormat(info.toBytes());
    return t;
}

std::vector<uint8_t> rgbPicture(int32_t width, int32_t height, int bar) {
    uint32_t row = dibRowBytes(width, 24);
    std::vector<uint8_t> out(size_t(row) * size_t(height), 0);
    // Row 0 is the bottom of the picture: its upper half (rows height/2 .. height-1) is white.
    for (int32_t y = height / 2; y < height; ++y)
        std::memset(out.data() + size_t(y) * row, 0xFF, size_t(width) * 3);
    // Draws a red mark one pixel wide over the full height, at the column given by bar. It wraps
    // at the width, so bar 170 in a picture 160 wide lands in column 10. Using the picture's
    // number as bar makes neighbouring pictures differ.
    for (int32_t y = 0; y < height; ++y) {
        int x = bar % width;
        uint8_t* p = out.data() + size_t(y) * row + size_t(x) * 3;
        // The bytes of a pixel are in the order blue, green, red, so the last one carries the red.
        p[0] = 0;
        p[1] = 0;
        p[2] = 0xFF;
    }
    return out;
}

// Produces interleaved 16-bit samples of a 440 Hz tone, the same in each channel. The parameter
// from is the position of the first sample in the whole tone, so blocks made one after the other
// join without a jump.
std::vector<uint8_t> pcmTone(uint32_t rate, uint16_t channels, uint32_t samples, uint32_t from) {
    std::vector<uint8_t> out(size_t(samples) * channels * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        double t = double(from + i) / rate;
        int16_t v = int16_t(8000 * std::sin(2 * M_PI * 440 * t));
        for (uint16_t c = 0; c < channels; ++c) {
            size_t at = (size_t(i) * channels + c) * 2;
            // The low byte comes first. The value turns unsigned before the shift, so -2 becomes
            // 0xFFFE and is stored as FE FF.
            out[at] = uint8_t(v);
            out[at + 1] = uint8_t(uint16_t(v) >> 8);
        }
    }
    return out;
}

// Picture i is timed from i * 40 ms, so several calls with successive ranges continue one stream.
// The stream is left open, and the caller has to end it.
void pushPictures(FakeSource* source, int32_t width, int32_t height, int first, int count) {
    constexpr ReferenceTime kFrame = 400000;
    for (int i = first; i < first + count; ++i)
        source->push(rgbPicture(width, height, i), i * kFrame, (i + 1) * kFrame);
}

void pushToneAndEnd(FakeSource* source, uint32_t rate, uint16_t channels, double seconds) {
    // A tenth of a second per sample block: 4800 samples at 48000 Hz, so 2 seconds make 20 blocks.
    // The last one is shorter when the total does not divide evenly.
    const uint32_t block = rate / 10;
    const uint32_t total = uint32_t(seconds * rate);
    for (uint32_t at = 0; at < total; at += block) {
        uint32_t n = std::min(block, total - at);
        // Both times are computed from the sample position rather than added up, so rounding does
        // not accumulate and each block stops exactly where the next one starts.
        source->push(pcmTone(rate, channels, n, at), ReferenceTime(at) * 10000000 / rate,
                     ReferenceTime(at + n) * 10000000 / rate);
    }
    source->pushEndOfStream();
}

// ---------------------------------------------------------------------------------------------
// Elementary streams

std::vector<ElementaryPacket> readElementaryPackets(const std::string& path,
                                                    ReferenceTime defaultDuration) {
    // ffprobe only tells where each packet lies, so the file is read whole and the packets are cut
    // out by position and size, headers inside them included.
    std::string bytes = readFile(path);
    std::vector<ElementaryPacket> packets;
    for (const auto& f : probePackets(path, {}, "pts_time,size,pos,flags")) {
        double size = probeNumber(f, "size", -1), pos = probeNumber(f, "pos", -1);
        // Packets without a known place, for which the lookup gives -1, or reaching past the end
        // of the file are left out.
        if (size < 0 || pos < 0 || size_t(pos + size) > bytes.size())
            continue;
        ElementaryPacket p;
        p.data.assign(bytes.begin() + ptrdiff_t(pos), bytes.begin() + ptrdiff_t(pos + size));
        p.key = f.count("flags") && f.at("flags").find('K') != std::string::npos;
        double pts = probeNumber(f, "pts_time", -1);
        // Raw video streams may carry no times. Their packets are then counted out at the default
        // duration: the fourth one, at 40 ms each, starts at 1200000.
        p.start = pts >= 0 ? ReferenceTime(std::llround(pts * 1e7))
                           : ReferenceTime(packets.size()) * defaultDuration;
        packets.push_back(std::move(p));
    }
    // Needs a second pass because a packet stops where its successor starts. The last one has no
    // successor and gets the default duration, so with a default of 0, as the sound fixtures are
    // read, it has no length.
    for (size_t i = 0; i < packets.size(); ++i) {
        packets[i].stop =
            i + 1 < packets.size() ? packets[i + 1].start : packets[i].start + defaultDuration;
    }
    return packets;
}

namespace {
std::vector<std::string> lavfiVideo() {
    return {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"};
}
std::vector<std::string> lavfiAudio(const char* rate) {
    // The sine source is mono; the channel option stands after the input and so applies to the
    // output, giving the stereo that the tests declare in their types.
    return {"-f",  "lavfi", "-i", std::string("sine=frequency=440:duration=2:sample_rate=") + rate,
            "-ac", "2"};
}
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace

std::string mp3Fixture() {
    // The Xing header and the ID3 tag are switched off, so that the packets hold only sound
    // frames.
    return ensureFixture(
        "mux-tone-128k.mp3",
        concat(lavfiAudio("44100"), {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0",
                                     "-id3v2_version", "0", "-f", "mp3"}));
}
std::string ac3Fixture() {
    return ensureFixture("mux-tone-192k.ac3",
                         concat(lavfiAudio("48000"), {"-c:a", "ac3", "-b:a", "192k", "-f", "ac3"}));
}
std::string dtsFixture() {
    return ensureFixture(
        "mux-tone.dts", concat(lavfiAudio("48000"), {"-c:a", "dca", "-strict", "-2", "-f", "dts"}));
}
std::string adtsFixture() {
    return ensureFixture(
        "mux-tone.aac", concat(lavfiAudio("48000"), {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}));
}
std::string mpeg4Fixture() {
    // A key frame is due at least every 25 pictures, that is once a second.
    return ensureFixture(
        "mux-testsrc-320x240.m4v",
        concat(lavfiVideo(), {"-c:v", "mpeg4", "-g", "25", "-bf", "0", "-f", "m4v"}));
}
std::string h264Fixture() {
    // Without B-frames the packets are stored in display order, which readElementaryPackets relies
    // on when it counts out missing times and takes the next start as the stop.
    return ensureFixture("mux-testsrc-320x240.h264",
                         concat(lavfiVideo(), {"-c:v", "libx264", "-g", "25", "-bf", "0",
                                               "-pix_fmt", "yuv420p", "-f", "h264"}));
}

// ---------------------------------------------------------------------------------------------
// ffprobe

int countPackets(const std::string& path, int index) {
    // Has ffprobe read through the file and count, instead of trusting a number in a header. A
    // missing stream gives -1, which matches no expected count.
    ProbeResult r = ffprobe(path, {.entries = "stream=nb_read_packets",
                                   .select = std::to_string(index),
                                   .countPackets = true});
    return int(probeNumber(r.first("stream"), "nb_read_packets", -1));
}

// Pairs each packet's time in seconds with its position in the file, so that tests can check both
// timing and write order. Packets without a position, or with a missing or negative time, are left
// out, and callers therefore check the count.
std::vector<std::pair<double, int64_t>> packetTimes(const std::string& path, int index) {
    std::vector<std::pair<double, int64_t>> out;
    for (const auto& p : probePackets(path, std::to_string(index), "pts_time,pos")) {
        double pts = probeNumber(p, "pts_time", -1), pos = probeNumber(p, "pos", -1);
        if (pts >= 0 && pos >= 0)
            out.emplace_back(pts, int64_t(pos));
    }
    return out;
}

std::string decodeErrors(const std::string& path) {
    // Pictures and sound; subtitles and text are checked by reading their packets.
    auto r = runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v?", "-map",
                         "0:a?", "-f", "null", "-"});
    // A failure without any message must not pass for success, since callers take an empty string
    // to mean that everything decoded.
    if (r.exitCode != 0 && r.errors.empty())
        return "ffmpeg exit code " + std::to_string(r.exitCode);
    return r.errors;
}

// Rows come from the top down with three bytes per pixel and no padding, so the size is width *
// height * 3. If ffmpeg cannot decode a picture the result has another size, which callers check
// first.
std::vector<uint8_t> firstPictureRgb(const std::string& path) {
    auto r = runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0",
                         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    return std::vector<uint8_t>(r.output.begin(), r.output.end());
}

std::string fileBytes(const std::string& path) {
    return readFile(path);
}

// The search goes on one character after each match, so overlapping matches count separately: "aa"
// occurs twice in "aaa".
size_t countOccurrences(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

}  // namespace tessaly::test
