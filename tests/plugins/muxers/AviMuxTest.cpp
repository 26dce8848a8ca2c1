// The "AVI Mux": OpenDML output read by ffprobe and decoded by ffmpeg, finished to legacy AVI by
// the program's own finishing, large files with AVIX forms, write errors.
#include <sys/statvfs.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "avformat/mux/AviMux.h"
#include "finishing/AviFinisher.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/EventCodes.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/Seeking.h"
#include "plugins/muxers/MuxTestKit.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

// Feeds the mux pictures, sound, text and encoded packets from fake sources, then checks the file
// by its bytes, with ffprobe and by decoding it. Sources are connected before the run starts, and
// the order in which they are added is the order of the streams in the file. Completion follows
// only once the connected inputs have ended; one test stops early instead. The harness lives in an
// inner block where the file is examined afterwards, so it is gone by then. Several tests also
// pass the file to AviFinisher, which replaces it under the same path, and check it again.
constexpr ReferenceTime kFrame = 400000;  // 25 fps

RefPtr<IBaseFilter> makeAviMux(bool compatibilityIndex = false) {
    RefPtr<IBaseFilter> mux;
    EXPECT_EQ(AviMux::Create(&mux), S_OK);
    auto config = query<IConfigAviMux>(mux);
    config->SetOutputCompatibilityIndex(compatibilityIndex);
    auto interleaving = query<IConfigInterleaving>(mux);
    // In units of 100 ns: an interleave of 5 s and a preroll of 0.75 s. The interleaving test
    // below derives its limit from this preroll.
    ReferenceTime interleave = 50000000, preroll = 7500000;
    interleaving->put_Mode(INTERLEAVE_FULL);
    interleaving->put_Interleaving(&interleave, &preroll);
    return mux;
}

// Pushes `frames` RGB pictures and 100 ms PCM blocks from two threads at once.
void pushPictureAndTone(FakeSource* video, FakeSource* audio, int width, int height, int frames) {
    // pushToneAndEnd ends its own stream, whereas pushPictures does not, which is why the caller
    // ends the video separately. Dividing the frame count by 25 gives both streams the same
    // length.
    std::thread audioThread([&] { pushToneAndEnd(audio, 44100, 2, frames / 25.0); });
    pushPictures(video, width, height, 0, frames);
    video->pushEndOfStream();
    audioThread.join();
}

// Counts the blocks open to ordinary users, not those kept for the superuser, and widens to 64
// bits before multiplying. A failed query gives 0, which a caller checking for enough space treats
// as a full disk.
uint64_t freeBytes(const std::string& folder) {
    struct statvfs s {};
    if (statvfs(folder.c_str(), &s) != 0)
        return 0;
    return uint64_t(s.f_bavail) * s.f_frsize;
}

TEST(AviMux, PicturesAndPcmMakeAnOpenDmlFileThatFinishesToLegacyAvi) {
    TempDir dir;
    std::string path = dir.file("out.avi");
    {
        auto h = muxHarness(makeAviMux().get(), path);
        FakeSource* video = h->addSource(rgb24Type(160, 120, kFrame), 160 * 120 * 3);
        FakeSource* audio = h->addSource(pcmType(44100, 2));
        ASSERT_TRUE(video && audio) << std::hex << h->lastConnect();
        // The mux keeps one free input pin for the next stream.
        EXPECT_EQ(h->filter()->EnumPins().size(), 3u);
        ASSERT_EQ(h->run(), S_OK);
        pushPictureAndTone(video, audio, 160, 120, 50);
        auto complete = h->events().waitFor(EC_COMPLETE);
        ASSERT_TRUE(complete);
        // Completion carries a status of its own, so arriving is not enough: it must also report
        // success.
        EXPECT_EQ(complete->param1, S_OK);
        EXPECT_FALSE(h->events().waitFor(EC_ERRORABORT, std::chrono::milliseconds(0)));
    }
    std::string bytes = fileBytes(path);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // A RIFF file starts with a 4-byte tag and a 4-byte size, so the form type is at offset 8.
    EXPECT_EQ(bytes.substr(8, 4), "AVI ");
    // One super index per stream. The standard indexes it points to are named after the stream,
    // ix00 and ix01, and their number may grow with the file, hence only a lower limit.
    EXPECT_EQ(countOccurrences(bytes, "indx"), 2u);
    EXPECT_GE(countOccurrences(bytes, "ix00"), 1u);
    EXPECT_GE(countOccurrences(bytes, "ix01"), 1u);
    EXPECT_EQ(countOccurrences(bytes, "dmlh"), 1u);
    EXPECT_EQ(countOccurrences(bytes, "idx1"), 0u) << "no compatibility index unless asked for";

    // Runs once on the mux's output and once after finishing, to show that the contents survive
    // the rewrite. An ASSERT in here leaves only the lambda, not the whole test.
    auto check = [&](const std::string& when) {
        SCOPED_TRACE(when);
        auto format = probeFormat(path);
        EXPECT_EQ(format["format_name"], "avi");
        EXPECT_NEAR(std::stod(format["duration"]), 2.0, 0.04);
        auto streams = probeStreams(path);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0]["codec_name"], "rawvideo");
        EXPECT_EQ(streams[0]["width"], "160");
        EXPECT_EQ(streams[0]["height"], "120");
        EXPECT_EQ(streams[1]["codec_name"], "pcm_s16le");
        EXPECT_EQ(streams[1]["sample_rate"], "44100");
        EXPECT_EQ(countPackets(path, 0), 50);
        EXPECT_EQ(decodeErrors(path), "");
        // The picture is upright: its top row is white, its bottom row black.
        auto rgb = firstPictureRgb(path);
        ASSERT_EQ(rgb.size(), 160u * 120 * 3);
        // Byte 30 is the red value of pixel 10 in the top row; 30 bytes before the end is pixel
        // 150 in the bottom row. If the rows were stored in the wrong order, the two colours would
        // be swapped.
        EXPECT_EQ(rgb[3 * 10], 0xFF);
        EXPECT_EQ(rgb[rgb.size() - 3 * 10], 0x00);
    };
    check("OpenDML");

    AviFinisher finisher;
    // Works on the same path, so the OpenDML file is gone afterwards and the bytes have to be read
    // again.
    ASSERT_TRUE(finisher.Finish(path, 1)) << finisher.failureReason();
    EXPECT_EQ(finisher.method(), AviFinishMethod::Legacy);
    bytes = fileBytes(path);
    // Legacy AVI has one index for the whole file and a single RIFF form.
    EXPECT_EQ(countOccurrences(bytes, "idx1"), 1u);
    EXPECT_EQ(countOccurrences(bytes, "RIFF"), 1u);
    check("legacy");
}

TEST(AviMux, EncodedStreamsKeepTheirTimesAndFinish) {
    auto mpeg4 = readElementaryPackets(mpeg4Fixture(), kFrame);
    auto mp3 = readElementaryPackets(mp3Fixture(), 0);
    auto ac3 = readElementaryPackets(ac3Fixture(), 0);
    auto dts = readElementaryPackets(dtsFixture(), 0);
    ASSERT_EQ(mpeg4.size(), 50u);
    ASSERT_GT(dts.size(), 150u);
    // These limits guard against a truncated fixture. An MP3 frame holds 1152 samples, 26 ms at
    // 44.1 kHz, so 2 s give about 76 frames; AC-3 frames of 1536 samples at 48 kHz last 32 ms,
    // about 62 in 2 s.
    ASSERT_GT(mp3.size(), 70u);
    ASSERT_GT(ac3.size(), 50u);

    TempDir dir;
    std::string path = dir.file("encoded.avi");
    {
        auto h = muxHarness(makeAviMux().get(), path);
        FakeSource* video = h->addSource(fourccVideoType("XVID", 320, 240, kFrame));
        // MP3 as the post processor hands it on: nBlockAlign 1.
        FakeSource* mp3In = h->addSource(waveType(WAVE_FORMAT_MPEGLAYER3, 44100, 2, 16000, 1));
        // The fourth argument is bytes a second: 24000 is 192 kbit/s.
        FakeSource* ac3In = h->addSource(waveType(WAVE_FORMAT_AC3, 48000, 2, 24000, 1));
        FakeSource* dtsIn = h->addSource(waveType(WAVE_FORMAT_DTS, 48000, 2, 176625, 1));
        ASSERT_TRUE(video && mp3In && ac3In && dtsIn) << std::hex << h->lastConnect();
        ASSERT_EQ(h->run(), S_OK);
        // Each sound stream gets its own thread, so four inputs deliver at once. The lambdas hold
        // references to the packet lists and sources, so the threads are joined before the block
        // ends.
        std::thread a([&] {
            for (auto& p : mp3)
                mp3In->push(p.data, p.start, p.stop);
            mp3In->pushEndOfStream();
        });
        std::thread b([&] {
            for (auto& p : ac3)
                ac3In->push(p.data, p.start, p.stop);
            ac3In->pushEndOfStream();
        });
        std::thread c([&] {
            for (auto& p : dts)
                dtsIn->push(p.data, p.start, p.stop);
            dtsIn->pushEndOfStream();
        });
        // Only the video passes a key flag, because its packets are not all independently
        // decodable.
        for (auto& p : mpeg4)
            video->push(p.data, p.start, p.stop, p.key);
        video->pushEndOfStream();
        a.join();
        b.join();
        c.join();
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE));
    }
    // The first pass examines the mux's output and finishes the file as its last step, so the
    // second pass sees the legacy version. Moving the finishing to another place would make both
    // passes check the same file.
    for (const char* when : {"OpenDML", "legacy"}) {
        SCOPED_TRACE(when);
        auto streams = probeStreams(path);
        ASSERT_EQ(streams.size(), 4u);
        EXPECT_EQ(streams[0]["codec_name"], "mpeg4");
        EXPECT_EQ(streams[1]["codec_name"], "mp3");
        EXPECT_EQ(streams[2]["codec_name"], "ac3");
        EXPECT_EQ(streams[3]["codec_name"], "dts");
        EXPECT_NEAR(std::stod(streams[3]["duration"]), 2.0, 0.06);
        // Packet counts are compared as well as durations, since merged or split packets could
        // leave the duration unchanged.
        EXPECT_EQ(countPackets(path, 3), int(dts.size()));
        EXPECT_NEAR(std::stod(streams[0]["duration"]), 2.0, 0.04);
        EXPECT_NEAR(std::stod(streams[1]["duration"]), 2.0, 0.06);
        EXPECT_NEAR(std::stod(streams[2]["duration"]), 2.0, 0.06);
        EXPECT_EQ(countPackets(path, 0), 50);
        EXPECT_EQ(countPackets(path, 1), int(mp3.size()));
        EXPECT_EQ(decodeErrors(path), "");
        if (std::string(when) == "OpenDML") {
            AviFinisher finisher;
            ASSERT_TRUE(finisher.Finish(path, 0));
            EXPECT_EQ(finisher.method(), AviFinishMethod::Legacy);
        }
    }
}

// Sound that starts before 0 (an audio encoder's priming, 80 ms here) cannot be written there:
// the whole file moves later by as much, so the picture keeps its place against the sound.
TEST(AviMux, StreamsStartingBeforeZeroMoveTheWholeFile) {
    TempDir dir;
    expectEarlySoundMovesTheWholeFile(makeAviMux().get(), dir.file("early.avi"));
}

TEST(AviMux, Mp3StartingLateKeepsItsStartBehindThePadding) {
    // Late compressed audio arrives with zero bytes in front (from 0 to its start): the frames
    // still start at their own time.
    auto mp3 = readElementaryPackets(mp3Fixture(), 0);
    TempDir dir;
    std::string path = dir.file("late.avi");
    {
        auto h = muxHarness(makeAviMux().get(), path);
        FakeSource* video = h->addSource(rgb24Type(64, 48, kFrame));
        FakeSource* audio = h->addSource(waveType(WAVE_FORMAT_MPEGLAYER3, 44100, 2, 16000, 1));
        ASSERT_TRUE(video && audio);
        ASSERT_EQ(h->run(), S_OK);
        std::thread t([&] {
            std::vector<uint8_t> zeros(8000, 0);  // 0.5 s at 16000 bytes/s
            audio->push(zeros, 0, 2500000);
            audio->push(zeros, 2500000, 5000000);
            // Moves every frame by 5000000 units, 0.5 s, to where the zero bytes end.
            for (auto& p : mp3)
                audio->push(p.data, p.start + 5000000, p.stop + 5000000);
            audio->pushEndOfStream();
        });
        // 63 pictures last 2.52 s, enough to cover the 0.5 s of padding and the 2 s of sound.
        pushPictures(video, 64, 48, 0, 63);
        video->pushEndOfStream();
        t.join();
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE));
    }
    auto times = packetTimes(path, 1);
    ASSERT_FALSE(times.empty());
    // If the padding were taken for sound, the first packet would be at 0. The tolerance of 0.03 s
    // is little more than one MP3 frame of 26 ms.
    EXPECT_NEAR(times.front().first, 0.5, 0.03);
    EXPECT_EQ(decodeErrors(path), "");
}

TEST(AviMux, MissingFramesBecomeEmptyChunksAndTextIsStored) {
    TempDir dir;
    std::string path = dir.file("gaps.avi");
    {
        auto h = muxHarness(makeAviMux().get(), path);
        FakeSource* video = h->addSource(rgb24Type(64, 48, kFrame));
        FakeSource* text = h->addSource(MediaType(MEDIATYPE_Text, Guid{}, Guid{}));
        ASSERT_TRUE(video && text) << std::hex << h->lastConnect();
        ASSERT_EQ(h->run(), S_OK);
        // Frames 0-9, then 20-29: ten frames are missing in between.
        pushPictures(video, 64, 48, 0, 10);
        pushPictures(video, 64, 48, 20, 10);
        std::string line = "Hello";
        // A single text sample lasting 1 s, to show that a sparse stream neither stops the mux
        // from completing nor disturbs the pictures.
        text->push(bytesOf(line), 0, 10000000);
        text->pushEndOfStream();
        video->pushEndOfStream();
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE));
    }
    auto times = packetTimes(path, 0);
    ASSERT_FALSE(times.empty());
    // 20 pictures are pushed but 30 places are filled: 30 * 0.04 = 1.2 s. Without the empty chunks
    // the file would last only 0.8 s.
    EXPECT_NEAR(std::stod(probeStreams(path)[0]["duration"]), 1.2, 0.04);
    bool sawFrame20 = false;
    // Picture 20 belongs at 20 * 0.04 = 0.8 s. If the gap were closed up, it would come at 0.4 s
    // and nothing would be found at 0.8.
    for (auto& [t, pos] : times)
        sawFrame20 = sawFrame20 || std::abs(t - 0.8) < 0.001;
    EXPECT_TRUE(sawFrame20);
    EXPECT_EQ(decodeErrors(path), "");
}

TEST(AviMux, InterleavesInputsThatArriveOutOfStep) {
    // All the sound arrives before the first picture: the file still alternates by time, the
    // sound leading by the 0.75 s preroll at most.
    TempDir dir;
    std::string path = dir.file("order.avi");
    {
        auto h = muxHarness(makeAviMux().get(), path);
        FakeSource* video = h->addSource(rgb24Type(64, 48, kFrame));
        FakeSource* audio = h->addSource(pcmType(44100, 2));
        ASSERT_TRUE(video && audio);
        ASSERT_EQ(h->run(), S_OK);
        // The same thread sends the sound and then the pictures, so the mux must take in 4 s of
        // sound without waiting for video; if it blocked here, the test would hang.
        pushToneAndEnd(audio, 44100, 2, 4.0);
        pushPictures(video, 64, 48, 0, 100);
        video->pushEndOfStream();
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE));
    }
    auto pictures = packetTimes(path, 0);
    auto sound = packetTimes(path, 1);
    ASSERT_EQ(pictures.size(), 100u);
    // 4 s in blocks of 100 ms make 40 packets.
    ASSERT_GE(sound.size(), 40u);
    for (auto [time, position] : sound) {
        // The picture written just before this sound block (the first sound comes first).
        double pictureTime = 0;
        // File position decides what was written earlier, and the time of the latest such picture
        // shows how far the video had come at that point. It stays 0 if no picture precedes the
        // sound.
        for (auto [t, p] : pictures) {
            if (p < position)
                pictureTime = std::max(pictureTime, t);
        }
        // The preroll plus one sound block of 0.1 s and one picture of 0.04 s, 0.89 s in all.
        // Sound at 1.0 s therefore needs a picture of at least 0.11 s before it in the file.
        EXPECT_LE(time - pictureTime, 0.75 + 0.1 + 0.04) << "sound at " << time;
        // In the other direction, sound may trail the pictures by one block at most.
        EXPECT_GE(time - pictureTime, -0.1) << "sound at " << time;
    }
}

TEST(AviMux, StoppedBeforeTheEndLeavesAReadableFile) {
    TempDir dir;
    std::string path = dir.file("stopped.avi");
    {
        auto h = muxHarness(makeAviMux().get(), path);
        FakeSource* video = h->addSource(rgb24Type(64, 48, kFrame));
        FakeSource* audio = h->addSource(pcmType(44100, 2));
        ASSERT_TRUE(video && audio);
        ASSERT_EQ(h->run(), S_OK);
        for (int i = 0; i < 20; ++i) {
            video->push(rgbPicture(64, 48, i), i * kFrame, (i + 1) * kFrame);
            // 1764 samples are 40 ms at 44.1 kHz, the length of one picture. The last argument is
            // the number of the first sample, which lets the tone run on from block to block.
            audio->push(pcmTone(44100, 2, 1764, uint32_t(i) * 1764), i * kFrame, (i + 1) * kFrame);
        }
        // No input has been ended, so stopping alone must write the indexes and correct the
        // headers. Completion may not be reported, since the streams did not reach their end.
        EXPECT_EQ(h->stop(), S_OK);
        EXPECT_FALSE(h->events().waitFor(EC_COMPLETE, std::chrono::milliseconds(0)));
    }
    EXPECT_EQ(countPackets(path, 0), 20);
    EXPECT_NEAR(std::stod(probeFormat(path)["duration"]), 0.8, 0.04);
    EXPECT_EQ(decodeErrors(path), "");
    // The finisher depends on the mux's indexes, so its success and the unchanged count of 20 show
    // that they were complete after the early stop.
    AviFinisher finisher;
    EXPECT_TRUE(finisher.Finish(path, 0));
    EXPECT_EQ(countPackets(path, 0), 20);
}

TEST(AviMux, CompatibilityIndexOnRequest) {
    TempDir dir;
    std::string path = dir.file("compat.avi");
    {
        auto h = muxHarness(makeAviMux(true).get(), path);
        FakeSource* video = h->addSource(rgb24Type(64, 48, kFrame));
        ASSERT_TRUE(video);
        ASSERT_EQ(h->run(), S_OK);
        pushPictures(video, 64, 48, 0, 10);
        video->pushEndOfStream();
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE));
    }
    // The index comes from the mux itself here, as no finisher has run; with the default setting
    // the first test finds none.
    EXPECT_EQ(countOccurrences(fileBytes(path), "idx1"), 1u);
    EXPECT_EQ(countPackets(path, 0), 10);
}

TEST(AviMux, FrameRateFromTheSamplesWhenTheTypeHasNone) {
    TempDir dir;
    std::string path = dir.file("rate.avi");
    const ReferenceTime frame = 333333;  // 30 fps
    {
        auto h = muxHarness(makeAviMux().get(), path);
        // A frame duration of 0 means the type states no rate, which leaves the sample times as
        // the only source for it.
        FakeSource* video = h->addSource(rgb24Type(64, 48, 0));
        ASSERT_TRUE(video);
        ASSERT_EQ(h->run(), S_OK);
        for (int i = 0; i < 30; ++i)
            video->push(rgbPicture(64, 48, i), i * frame, (i + 1) * frame);
        video->pushEndOfStream();
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE));
    }
    // The fraction is compared as text, so the mux must keep the exact duration of 333333 units
    // and not round it to a plain 30/1.
    EXPECT_EQ(probeStreams(path, "r_frame_rate").at(0)["r_frame_rate"], "10000000/333333");
    EXPECT_EQ(countPackets(path, 0), 30);
    EXPECT_NEAR(std::stod(probeFormat(path)["duration"]), 1.0, 0.04);
}

TEST(AviMux, ManyChunksSpanSeveralStandardIndexes) {
    // 20000 chunks of one stream: more than one standard index ("ix00") holds them, and the
    // finishing still finds every one.
    TempDir dir;
    std::string path = dir.file("many.avi");
    const int chunks = 20000;
    {
        auto h = muxHarness(makeAviMux().get(), path);
        FakeSource* audio = h->addSource(pcmType(8000, 1));
        ASSERT_TRUE(audio);
        ASSERT_EQ(h->run(), S_OK);
        // 80 samples at 8000 Hz are 10 ms, or 100000 units. The times are computed as int: the
        // last one is 20000 * 100000 = 2000000000, just under the limit of 2147483647. More than
        // 21474 chunks would overflow, so a larger count needs 64-bit arithmetic.
        for (int i = 0; i < chunks; ++i)
            audio->push(pcmTone(8000, 1, 80, uint32_t(i) * 80), i * 100000, (i + 1) * 100000);
        audio->pushEndOfStream();
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE));
    }
    // An exact number, so a change in how many entries the mux puts into one standard index shows
    // up here.
    EXPECT_EQ(countOccurrences(fileBytes(path), "ix00"), 3u);
    EXPECT_EQ(countPackets(path, 0), chunks);
    AviFinisher finisher;
    ASSERT_TRUE(finisher.Finish(path, 0));
    EXPECT_EQ(finisher.method(), AviFinishMethod::Legacy);
    auto times = packetTimes(path, 0);
    ASSERT_EQ(times.size(), size_t(chunks));
    // The last chunk starts at 19999 * 0.01 = 199.99 s. The strict tolerance, a tenth of a chunk,
    // would reveal even one chunk lost or counted twice.
    EXPECT_NEAR(times.back().first, 199.99, 0.001);
}

TEST(AviMux, RefusesWhatAviCannotCarry) {
    RefPtr<IBaseFilter> mux = makeAviMux();
    auto pins = mux->EnumPins();
    // A fresh mux has one free input. Asking whether it accepts a type does not connect it, so the
    // same pin can answer for each type below.
    ASSERT_EQ(pins.size(), 1u);
    // The average bytes a second are 0. The next two types are an SSA subtitle and YV12 video
    // without a format block.
    MediaType noByteRate = waveType(WAVE_FORMAT_PCM, 44100, 2, 0, 4);
    MediaType subtitleSsa(MEDIATYPE_Subtitle, MEDIASUBTYPE_SSA, FORMAT_SubtitleInfo);
    MediaType yuvNoFormat(MEDIATYPE_Video, MEDIASUBTYPE_YV12, Guid{});
    // Pointers spare the list a copy of each type.
    for (const MediaType* t : {&noByteRate, &subtitleSsa, &yuvNoFormat})
        EXPECT_NE(pins[0]->QueryAccept(*t), S_OK);
    EXPECT_EQ(pins[0]->QueryAccept(rgb24Type(64, 48, kFrame)), S_OK);
    EXPECT_EQ(pins[0]->QueryAccept(waveType(WAVE_FORMAT_AC3, 48000, 6, 48000, 1)), S_OK);
}

TEST(AviMux, PositionIsAskedUpstreamThroughTheFirstInput) {
    TempDir dir;
    auto h = muxHarness(makeAviMux().get(), dir.file("p.avi"));
    auto seeking = query<IMediaSeeking>(h->filter());
    ASSERT_TRUE(seeking);
    int64_t duration = 0, current = 0;
    // The mux has no position of its own to report, so without an upstream filter there is no one
    // to ask.
    EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL) << "nothing connected yet";
    FakeSource* video = h->addSource(rgb24Type(64, 48, kFrame));
    FakeSource* audio = h->addSource(pcmType(44100, 2));
    ASSERT_TRUE(video && audio);
    video->setSeeking(positionScript(600000000, 123456));
    // The second input gets quite different values, so an answer taken from it, or combined from
    // both, could not be mistaken for that of the first.
    audio->setSeeking(positionScript(1, 1));
    seeking = query<IMediaSeeking>(h->filter());
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(duration, 600000000);
    EXPECT_EQ(current, 123456);
}

TEST(AviMux, FullDiskEndsWithAnErrorAndNoHang) {
    auto h = muxHarness(makeAviMux().get(), "/dev/full");
    FakeSource* video = h->addSource(rgb24Type(320, 240, kFrame), 320 * 240 * 3);
    FakeSource* audio = h->addSource(pcmType(44100, 2));
    ASSERT_TRUE(video && audio);
    ASSERT_EQ(h->run(), S_OK);
    expectFullDiskEnding(
        *h,
        [&](int i) {
            // The result of the sound push is ignored; only the video's result goes back to the
            // helper. Both pushes cover the same 40 ms, so the mux always has matching material to
            // interleave.
            audio->push(pcmTone(44100, 2, 1764, uint32_t(i) * 1764), i * kFrame, (i + 1) * kFrame);
            return video->push(rgbPicture(320, 240, i), i * kFrame, (i + 1) * kFrame);
        },
        40);
}

TEST(AviMux, LargeOutputHasAvixFormsAndStillFinishes) {
    TempDir dir;
    // Too little space skips the test instead of failing it. The same happens when the space
    // cannot be determined, as freeBytes then gives 0.
    if (freeBytes(dir.path().string()) < (3ull << 30)) {
        GTEST_SKIP() << "needs 3 GiB free in " << dir.path();
    }
    // 4096 x 2304 RGB pictures are 28 MiB each: 40 of them pass 1 GiB.
    const int32_t width = 4096, height = 2304;
    // 4096 * 2304 * 3 = 28311552 bytes a picture, times 40 is 1132462080, against 1073741824 for 1
    // GiB. Fewer than 38 pictures would not pass that mark.
    const int frames = 40;
    std::string path = dir.file("large.avi");
    {
        auto h = muxHarness(makeAviMux().get(), path);
        FakeSource* video = h->addSource(rgb24Type(width, height, kFrame), width * height * 3, 2);
        ASSERT_TRUE(video);
        ASSERT_EQ(h->run(), S_OK);
        std::vector<uint8_t> picture(size_t(width) * height * 3, 0x40);
        for (int i = 0; i < frames; ++i) {
            // Changes one byte per picture, so that no two are identical, without filling 28 MiB
            // anew each time.
            picture[size_t(i)] = uint8_t(i);
            ASSERT_EQ(video->push(picture, i * kFrame, (i + 1) * kFrame), S_OK);
        }
        video->pushEndOfStream();
        // More than 1 GiB has to reach the disk, hence a longer wait than the default.
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE, std::chrono::milliseconds(60000)));
    }
    EXPECT_GT(std::filesystem::file_size(path), 1ull << 30);
    // Counts the RIFF forms of one type by jumping from header to header, so tags that happen to
    // occur inside picture data are not counted. It opens the file on each call and so also sees
    // the one the finisher leaves.
    auto countTopLevel = [&](const char* form) {
        // Walk the top-level chunks by their sizes.
        std::ifstream in(path, std::ios::binary);
        uint64_t at = 0, size = std::filesystem::file_size(path);
        int n = 0;
        // Goes on only while a full 12-byte header (tag, size and form type) fits in the file.
        while (at + 12 <= size) {
            char head[12];
            in.seekg(std::streamoff(at));
            in.read(head, 12);
            // The size is little-endian. Each char passes through uint8_t first, as a negative
            // char would otherwise spread its sign over the higher bytes.
            uint32_t len = uint32_t(uint8_t(head[4])) | uint32_t(uint8_t(head[5])) << 8 |
                           uint32_t(uint8_t(head[6])) << 16 | uint32_t(uint8_t(head[7])) << 24;
            if (std::string(head, 4) == "RIFF" && std::string(head + 8, 4) == form)
                ++n;
            // The size leaves out the 8 bytes of tag and length, and chunks are padded to an even
            // length: a size of 5 moves on by 8 + 5 + 1 = 14.
            at += 8 + len + (len & 1);
        }
        return n;
    };
    EXPECT_EQ(countTopLevel("AVI "), 1);
    EXPECT_GE(countTopLevel("AVIX"), 1);
    EXPECT_EQ(countPackets(path, 0), frames);

    AviFinisher finisher;
    ASSERT_TRUE(finisher.Finish(path, 2)) << finisher.failureReason();
    EXPECT_EQ(finisher.method(), AviFinishMethod::Legacy);
    // The finished file holds the same 40 pictures without any AVIX form, although they exceed 1
    // GiB.
    EXPECT_EQ(countTopLevel("AVIX"), 0);
    EXPECT_EQ(countPackets(path, 0), frames);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace tessaly::test
