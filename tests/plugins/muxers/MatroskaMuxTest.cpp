// The "Matroska Muxer": files read by ffprobe and decoded by ffmpeg, the MP3 track layout the
// relabelling relies on, subtitles, write errors.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "avformat/mux/CodecConfig.h"
#include "avformat/mux/MatroskaMux.h"
#include "finishing/MatroskaPatch.h"
#include "mediakit/EventCodes.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "plugins/muxers/MuxTestKit.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

// Times here count units of 100 ns, so 400000 is 40 ms, or 25 pictures a second. The video
// fixtures use the same rate, which is why their 2 seconds give 50 packets.
constexpr ReferenceTime kFrame = 400000;

// A failed Create is only recorded as a test failure; the pointer is returned either way, so the
// test that called this goes on with whatever it got.
RefPtr<IBaseFilter> makeMatroskaMux() {
    RefPtr<IBaseFilter> mux;
    EXPECT_EQ(MatroskaMux::Create(&mux), S_OK);
    return mux;
}

// Pushes the packets in their stored order, with start and stop moved by the same offset so that
// durations stay as they were. It also ends the stream, so it can be called once for a source and
// nothing may be pushed after it.
void pushAll(FakeSource* source, const std::vector<ElementaryPacket>& packets,
             ReferenceTime offset = 0) {
    for (const auto& p : packets)
        source->push(p.data, p.start + offset, p.stop + offset, p.key);
    source->pushEndOfStream();
}

TEST(MatroskaMux, PicturesAndPcm) {
    TempDir dir;
    std::string path = dir.file("raw.mkv");
    {
        // The inner block destroys the harness before the file is probed, so the checks below do
        // not read a file that the test still holds open through the mux.
        auto h = muxHarness(makeMatroskaMux().get(), path);
        FakeSource* video = h->addSource(rgb24Type(160, 120, kFrame));
        FakeSource* audio = h->addSource(pcmType(48000, 2));
        ASSERT_TRUE(video && audio) << std::hex << h->lastConnect();
        ASSERT_EQ(h->run(), S_OK);
        // The sound comes from a second thread so that neither stream has to be pushed to its end
        // before the other one starts; the mux orders its output by comparing both.
        std::thread t([&] { pushToneAndEnd(audio, 48000, 2, 2.0); });
        pushPictures(video, 160, 120, 0, 50);
        video->pushEndOfStream();
        t.join();
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE));
    }
    auto format = probeFormat(path);
    EXPECT_EQ(format["format_name"], "matroska,webm");
    EXPECT_NEAR(std::stod(format["duration"]), 2.0, 0.04);
    auto streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_name"], "rawvideo");
    EXPECT_EQ(streams[0]["width"], "160");
    EXPECT_EQ(streams[1]["codec_name"], "pcm_s16le");
    EXPECT_EQ(streams[1]["sample_rate"], "48000");
    // 50 pictures of 40 ms make the 2.0 s expected of the duration above.
    EXPECT_EQ(countPackets(path, 0), 50);
    EXPECT_EQ(decodeErrors(path), "");
    auto rgb = firstPictureRgb(path);
    ASSERT_EQ(rgb.size(), 160u * 120 * 3);
    // Index 30 is the red byte of pixel 10 in the top row. The pixel lies away from column 0,
    // where picture 0 has its red mark. The counterpart below, 30 bytes before the end, falls in
    // the bottom row, which rgbPicture leaves black.
    EXPECT_EQ(rgb[3 * 10], 0xFF) << "top row white: the picture is upright";
    EXPECT_EQ(rgb[rgb.size() - 3 * 10], 0x00);
    std::string bytes = fileBytes(path);
    EXPECT_NE(bytes.find("Tessaly"), std::string::npos);
}

TEST(MatroskaMux, H264FromAnnexBAndMp3AsTheRelabellingExpects) {
    auto h264 = readElementaryPackets(h264Fixture(), kFrame);
    auto mp3 = readElementaryPackets(mp3Fixture(), 0);
    ASSERT_EQ(h264.size(), 50u);
    TempDir dir;
    std::string path = dir.file("x264.mkv");
    {
        auto h = muxHarness(makeMatroskaMux().get(), path);
        // What the x264 component delivers: "H264" with Annex B samples, no parameter sets in
        // the type; MP3 after the post processor: nBlockAlign 1.
        FakeSource* video = h->addSource(fourccVideoType("H264", 320, 240, kFrame));
        // 16000 bytes a second are the 128 kbit/s at which mp3Fixture is encoded.
        FakeSource* audio = h->addSource(waveType(WAVE_FORMAT_MPEGLAYER3, 44100, 2, 16000, 1));
        ASSERT_TRUE(video && audio) << std::hex << h->lastConnect();
        ASSERT_EQ(h->run(), S_OK);
        std::thread t([&] { pushAll(audio, mp3); });
        pushAll(video, h264);
        t.join();
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE));
    }
    std::string bytes = fileBytes(path);
    // The length 14 has to be given because the pattern contains zero bytes: built from the
    // literal alone, the string would end after the eight characters of A_MS/ACM and match far
    // more loosely.
    const std::string pattern("A_MS/ACM\0\x63\xA2\x9E\x55\x00", 14);
    size_t at = bytes.find(pattern);
    ASSERT_NE(at, std::string::npos);
    // The whole pattern has to end within the first 64 KiB, and it may occur only once. That makes
    // its position unambiguous, so the offset reported by the patch below can be compared with it.
    EXPECT_LT(at + 14, 65536u);
    EXPECT_EQ(bytes.find(pattern, at + 1), std::string::npos);
    EXPECT_NE(bytes.find("V_MPEG4/ISO/AVC"), std::string::npos);

    auto streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_name"], "h264");
    EXPECT_EQ(streams[0]["width"], "320");
    EXPECT_EQ(streams[1]["codec_name"], "mp3");
    EXPECT_EQ(countPackets(path, 0), 50);
    EXPECT_EQ(decodeErrors(path), "");

    // From here on the finished file is changed in place, and the checks made before are repeated
    // to show that it still reads and decodes the same.
    MatroskaPatchReport report;
    ASSERT_TRUE(PatchMatroskaAudioCodecId(path, &report));
    EXPECT_TRUE(report.patched);
    EXPECT_EQ(report.offset, at);
    bytes = fileBytes(path);
    // The new name has nine characters, one more than A_MS/ACM, so it takes the place of the old
    // name and of the zero byte that followed it.
    EXPECT_EQ(bytes.substr(at, 9), "A_MPEG/L3");
    streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1]["codec_name"], "mp3");
    // An MP3 frame lasts 1152 / 44100 s, about 26 ms, so the sound need not end exactly at 2.0 s.
    // The tolerance leaves room for two such frames.
    EXPECT_NEAR(std::stod(probeFormat(path)["duration"]), 2.0, 0.06);
    EXPECT_EQ(decodeErrors(path), "");
}

TEST(MatroskaMux, Mpeg4Ac3AacAndUtf8Subtitles) {
    auto mpeg4 = readElementaryPackets(mpeg4Fixture(), kFrame);
    auto ac3 = readElementaryPackets(ac3Fixture(), 0);
    auto aac = readElementaryPackets(adtsFixture(), 0);
    TempDir dir;
    std::string path = dir.file("mixed.mkv");
    {
        auto h = muxHarness(makeMatroskaMux().get(), path);
        FakeSource* video = h->addSource(fourccVideoType("XVID", 320, 240, kFrame));
        FakeSource* ac3In = h->addSource(waveType(WAVE_FORMAT_AC3, 48000, 2, 24000, 1));
        // The packets pushed here are the ADTS frames of adtsFixture, and the test passes no extra
        // format bytes for them.
        FakeSource* aacIn = h->addSource(waveType(0x00FF, 48000, 2, 16000, 1));
        FakeSource* subs = h->addSource(subtitleType("eng"));
        ASSERT_TRUE(video && ac3In && aacIn && subs) << std::hex << h->lastConnect();
        ASSERT_EQ(h->run(), S_OK);
        std::thread a([&] { pushAll(ac3In, ac3); });
        std::thread b([&] { pushAll(aacIn, aac); });
        std::thread c([&] {
            const char* lines[] = {"First line", "Zweite Zeile \xC3\xA4"};
            for (int i = 0; i < 2; ++i) {
                std::string text = lines[i];
                // The lines run from 0.2 to 0.9 s and from 1.2 to 1.9 s: for i = 1 the start is
                // 10000000 + 2000000 units. bytesOf only points into text, so text has to live
                // until the push returns.
                subs->push(bytesOf(text), ReferenceTime(i) * 10000000 + 2000000,
                           ReferenceTime(i) * 10000000 + 9000000);
            }
            subs->pushEndOfStream();
        });
        pushAll(video, mpeg4);
        a.join();
        b.join();
        c.join();
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE));
    }
    // The streams in the file are expected in the order in which the sources were added: picture,
    // AC-3, AAC, subtitles. The indexes used below depend on that order.
    auto streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[0]["codec_name"], "mpeg4");
    EXPECT_EQ(streams[1]["codec_name"], "ac3");
    EXPECT_EQ(streams[2]["codec_name"], "aac");
    EXPECT_EQ(streams[3]["codec_name"], "subrip");
    EXPECT_EQ(streams[3]["tag:language"], "eng");
    EXPECT_NE(fileBytes(path).find("S_TEXT/UTF8"), std::string::npos);
    auto subtitleTimes = packetTimes(path, 3);
    ASSERT_EQ(subtitleTimes.size(), 2u);
    EXPECT_NEAR(subtitleTimes[0].first, 0.2, 0.001);
    EXPECT_NEAR(subtitleTimes[1].first, 1.2, 0.001);
    // A subtitle's duration cannot be derived from the next packet, as there are gaps between the
    // lines, so it has to be stored. Both lines last 0.7 s, compared as the text ffprobe prints.
    auto durations = probePackets(path, "3", "duration_time");
    ASSERT_EQ(durations.size(), 2u);
    EXPECT_EQ(durations[0]["duration_time"], "0.700000");
    EXPECT_EQ(durations[1]["duration_time"], "0.700000");
    EXPECT_NEAR(std::stod(probeFormat(path)["duration"]), 2.0, 0.08);
    EXPECT_EQ(decodeErrors(path), "");
}

// The avcC record of the H.264 fixture as ffmpeg stores it in MP4, and the fixture's packets in
// MP4 form (length-prefixed), as a splitter hands them on from such a file.
struct Mp4H264 {
    std::vector<uint8_t> avcC;
    std::vector<ElementaryPacket> packets;
};
// Lets ffmpeg repackage the H.264 fixture without encoding it again, then cuts the avcC record out
// of the MP4 bytes by searching for its box name. If no such box is found the result stays empty,
// so callers check avcC and packets before using them.
Mp4H264 mp4H264() {
    std::string mp4 = ensureFixture("mux-testsrc-320x240-h264.mp4",
                                    {"-i", h264Fixture(), "-c", "copy", "-f", "mp4"});
    std::string bytes = fileBytes(mp4);
    Mp4H264 out;
    size_t at = bytes.find("avcC");
    // The four bytes before the name hold the box size; a match nearer to the start of the file
    // has no room for them.
    if (at == std::string::npos || at < 4)
        return out;
    // The size is big-endian. Each byte goes through uint8_t first, because a plain char may be
    // signed and a byte of 0x80 or more would then fill the upper bits with ones.
    uint32_t box = uint32_t(uint8_t(bytes[at - 4])) << 24 | uint32_t(uint8_t(bytes[at - 3])) << 16 |
                   uint32_t(uint8_t(bytes[at - 2])) << 8 | uint8_t(bytes[at - 1]);
    // The box size counts its own four bytes and the four of the name. With a size of 50, the
    // record is the 42 bytes from at + 4 up to at + 46.
    out.avcC.assign(bytes.begin() + ptrdiff_t(at + 4), bytes.begin() + ptrdiff_t(at - 4 + box));
    out.packets = readElementaryPackets(mp4, kFrame);
    return out;
}

TEST(MatroskaMux, H264FromMp4KeepsItsDecoderConfiguration) {
    Mp4H264 source = mp4H264();
    ASSERT_FALSE(source.avcC.empty());
    ASSERT_EQ(source.packets.size(), 50u);
    // AVC1 in MPEG2VIDEOINFO with the avcC record as sequence header.
    Mpeg2VideoInfo info;
    info.hdr.avgTimePerFrame = kFrame;
    info.hdr.bmi.width = 320;
    info.hdr.bmi.height = 240;
    info.hdr.bmi.compression = makeFourCc("AVC1");
    info.flags = 3;
    info.sequenceHeader = source.avcC;
    MediaType type(MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video);
    type.setFormat(info.toBytes());

    TempDir dir;
    std::string path = dir.file("mp4.mkv");
    {
        auto h = muxHarness(makeMatroskaMux().get(), path);
        FakeSource* video = h->addSource(type);
        ASSERT_TRUE(video) << std::hex << h->lastConnect();
        // With a single input there is no second stream to wait for, so the test thread can push
        // everything itself.
        ASSERT_EQ(h->run(), S_OK);
        pushAll(video, source.packets);
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE));
    }
    std::string bytes = fileBytes(path);
    std::string avcC(source.avcC.begin(), source.avcC.end());
    EXPECT_NE(bytes.find(avcC), std::string::npos) << "the record is kept as it was";
    auto streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["codec_name"], "h264");
    EXPECT_EQ(countPackets(path, 0), 50);
    EXPECT_EQ(decodeErrors(path), "");
    // Cues for the key frames let players seek.
    EXPECT_NE(bytes.find(std::string("\x1C\x53\xBB\x6B")), std::string::npos);
}

TEST(MatroskaMux, AvcConfigurationFromAnnexBMatchesFfmpegs) {
    Mp4H264 source = mp4H264();
    auto annexB = readElementaryPackets(h264Fixture(), kFrame);
    ASSERT_FALSE(annexB.empty());
    ASSERT_FALSE(source.avcC.empty());
    // ffmpeg's record may carry the high-profile extension after the parameter sets.
    std::vector<uint8_t> ours = avcConfigFromAnnexB(annexB.front().data);
    // This has to be a fatal check: the comparison below runs over the length of ours and would
    // read past the end of source.avcC if that were the shorter one.
    ASSERT_LE(ours.size(), source.avcC.size());
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), source.avcC.begin()));
}

// Sound that starts before 0 (an audio encoder's priming, 80 ms here) cannot be written there:
// the whole file moves later by as much, so the picture keeps its place against the sound.
TEST(MatroskaMux, StreamsStartingBeforeZeroMoveTheWholeFile) {
    TempDir dir;
    expectEarlySoundMovesTheWholeFile(makeMatroskaMux().get(), dir.file("early.mkv"));
}

TEST(MatroskaMux, RefusesWhatItCannotStore) {
    RefPtr<IBaseFilter> mux = makeMatroskaMux();
    auto pins = mux->EnumPins();
    // Before anything is connected the mux shows one free input, and it is this pin that answers
    // for the types below.
    ASSERT_EQ(pins.size(), 1u);
    // The format type is named but no format block is set, so the type carries neither a picture
    // size nor an avcC record.
    MediaType h264WithoutSets(MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video);
    MediaType stream(MEDIATYPE_Stream, MEDIASUBTYPE_Avi, Guid{});
    MediaType unknownSubtitle(MEDIATYPE_Subtitle, Guid::fromFourCc(1234), Guid{});
    for (const MediaType* t : {&h264WithoutSets, &stream, &unknownSubtitle})
        EXPECT_NE(pins[0]->QueryAccept(*t), S_OK);
    // Plain text is accepted with neither subtype nor format block, unlike the subtitle type
    // above, whose subtype is made up.
    EXPECT_EQ(pins[0]->QueryAccept(MediaType(MEDIATYPE_Text, Guid{}, Guid{})), S_OK);
}

TEST(MatroskaMux, FullDiskEndsWithAnErrorAndNoHang) {
    // On Linux every write to /dev/full fails as if the disk had no space left, so the error
    // arises without filling a real disk.
    auto h = muxHarness(makeMatroskaMux().get(), "/dev/full");
    FakeSource* video = h->addSource(rgb24Type(320, 240, kFrame), 320 * 240 * 3);
    ASSERT_TRUE(video);
    ASSERT_EQ(h->run(), S_OK);
    // A picture has 320 * 240 * 3 = 230400 bytes, so the 40 allowed pushes come to about 9 MB. The
    // error has to reach the source within that amount, however much is buffered on the way.
    expectFullDiskEnding(
        *h,
        [&](int i) { return video->push(rgbPicture(320, 240, i), i * kFrame, (i + 1) * kFrame); },
        40);
}

}  // namespace
}  // namespace tessaly::test
