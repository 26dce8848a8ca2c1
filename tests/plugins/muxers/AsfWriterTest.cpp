// The "WM ASF Writer": configured by the engine's profile text, it encodes RGB pictures with WMV2
// and PCM with WMA2 at about the profile's bitrates; profiles it cannot honour leave it
// unconfigured; write errors end the run cleanly.
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "avformat/mux/AsfWriter.h"
#include "engine/WmvProfileText.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/EventCodes.h"
#include "mediakit/MediaGuids.h"
#include "plugins/muxers/MuxTestKit.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

// Drives the writer through a harness with fake sources and judges the resulting file with ffprobe
// and ffmpeg. A profile has to be set first, because the writer has no pins to connect before
// that; then sources are added, the graph runs, samples are pushed and each input is ended.
// Completion is awaited before the file is examined. Times are in units of 100 ns, so 400000 is
// one picture at 25 fps.
constexpr ReferenceTime kFrame = 400000;
constexpr uint32_t kVideoBitrate = 600000;
constexpr uint32_t kAudioBitrate = 128040;

// Returns a writer that already has its pins, ready for the harness. The checks are EXPECT and not
// ASSERT because ASSERT cannot be used in a function that returns a value; a refused profile is
// therefore recorded as a failure while the test goes on.
RefPtr<IBaseFilter> makeWriter(const std::string& profile) {
    RefPtr<IBaseFilter> writer;
    EXPECT_EQ(AsfWriter::Create(&writer), S_OK);
    EXPECT_EQ(query<IConfigAsfWriter>(writer)->ConfigureFilterUsingProfile(profile), S_OK);
    return writer;
}

// Bottom-up BGR pictures of a moving test pattern, 320 x 240, 8 s at 25 fps (long enough for
// the rate control to settle: a 5 s buffer window lets the first seconds spend more).
constexpr int kPictures = 200;
std::vector<std::vector<uint8_t>> testPictures() {
    // The vflip filter turns the rows bottom-up, the order that an RGB type with positive height
    // means.
    std::string path =
        ensureFixture("mux-testsrc2-320x240-8s-bgr24-bottomup.raw",
                      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8", "-vf",
                       "vflip", "-pix_fmt", "bgr24", "-f", "rawvideo"});
    std::string bytes = readFile(path);
    // Raw video has no headers, so pictures are cut by size alone: 320 * 240 * 3 = 230400 bytes. A
    // row is 960 bytes, a multiple of 4, so no row padding is needed. An incomplete picture at the
    // end would be dropped.
    const size_t frame = 320 * 240 * 3;
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t at = 0; at + frame <= bytes.size(); at += frame)
        pictures.emplace_back(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + frame));
    return pictures;
}

// Adds up the packet sizes of one stream and divides by the nominal 8 s, not by the duration
// stored in the file. Container overhead is not counted: 600000 bytes of packets give 600000 bits
// a second.
double measuredBitrate(const std::string& path, int stream) {
    double bytes = 0;
    for (const auto& p : probePackets(path, std::to_string(stream), "size"))
        bytes += probeNumber(p, "size", 0);
    return bytes * 8 / (kPictures / 25.0);
}

TEST(AsfWriter, ProfileMakesThePinsAndTheirTypes) {
    RefPtr<IBaseFilter> writer;
    ASSERT_EQ(AsfWriter::Create(&writer), S_OK);
    EXPECT_TRUE(writer->EnumPins().empty()) << "no pins before a profile";
    auto config = query<IConfigAsfWriter>(writer);
    ASSERT_EQ(config->ConfigureFilterUsingProfile(
                  buildWmvProfileText(kAudioBitrate, kFrame, kVideoBitrate, 320, 240)),
              S_OK);
    // The pins come in the order of the profile's streams, audio before video, and the indexes
    // below rely on it.
    auto pins = writer->EnumPins();
    ASSERT_EQ(pins.size(), 2u);
    PinInfo audioInfo, videoInfo;
    pins[0]->QueryPinInfo(&audioInfo);
    pins[1]->QueryPinInfo(&videoInfo);
    EXPECT_EQ(audioInfo.name, "Audio Input 01");
    EXPECT_EQ(videoInfo.name, "Video Input 01");

    EXPECT_EQ(pins[1]->QueryAccept(rgb24Type(320, 240, kFrame)), S_OK);
    // A negative height marks a top-down picture; the size still matches the profile.
    EXPECT_EQ(pins[1]->QueryAccept(rgb24Type(320, -240, kFrame)), S_OK) << "top-down";
    EXPECT_NE(pins[1]->QueryAccept(rgb24Type(640, 480, kFrame)), S_OK) << "another size";
    EXPECT_NE(pins[1]->QueryAccept(fourccVideoType("XVID", 320, 240, kFrame)), S_OK);
    EXPECT_EQ(pins[0]->QueryAccept(pcmType(44100, 2)), S_OK);
    EXPECT_EQ(pins[0]->QueryAccept(pcmType(48000, 6)), S_OK) << "converted";
    // 88200 bytes a second at 44100 Hz is 2 bytes per sample pair, which makes it 8-bit stereo.
    EXPECT_NE(pins[0]->QueryAccept(waveType(WAVE_FORMAT_PCM, 44100, 2, 88200, 2)), S_OK) << "8-bit";
    // The pin accepts more formats than it proposes: only the profile's own rate and channel count
    // is offered, which needs no conversion.
    auto proposed = pins[0]->EnumMediaTypes();
    ASSERT_EQ(proposed.size(), 1u);
    EXPECT_EQ(proposed[0], pcmType(44100, 2));

    std::string text;
    EXPECT_EQ(config->GetCurrentProfileText(&text), S_OK);
    EXPECT_NE(text.find("Tessaly"), std::string::npos);

    // A profile it cannot honour leaves it unconfigured.
    std::string bad = buildWmvProfileText(kAudioBitrate, kFrame, 1000, 320, 240);
    // 1000 bits a second is too low for video. The refusal also discards the good profile set
    // before, so the pins and the profile text are gone afterwards.
    EXPECT_EQ(config->ConfigureFilterUsingProfile(bad), VFW_E_UNSUPPORTED_VIDEO);
    EXPECT_TRUE(writer->EnumPins().empty());
    EXPECT_NE(config->GetCurrentProfileText(&text), S_OK);
    EXPECT_EQ(config->ConfigureFilterUsingProfile("<profile"), E_INVALIDARG);

    // Video only: one pin.
    ASSERT_EQ(config->ConfigureFilterUsingProfile(buildWmvProfileText(0, kFrame, 300000, 64, 48)),
              S_OK);
    // The list has to be fetched again after each configuration. That this one succeeds shows that
    // a refusal does not block later profiles.
    pins = writer->EnumPins();
    ASSERT_EQ(pins.size(), 1u);
    pins[0]->QueryPinInfo(&videoInfo);
    EXPECT_EQ(videoInfo.name, "Video Input 01");
}

TEST(AsfWriter, EncodesWmv2AndWma2AtAboutTheProfileBitrates) {
    auto pictures = testPictures();
    ASSERT_EQ(pictures.size(), size_t(kPictures));
    TempDir dir;
    std::string path = dir.file("out.wmv");
    {
        auto h = muxHarness(
            makeWriter(buildWmvProfileText(kAudioBitrate, kFrame, kVideoBitrate, 320, 240)).get(),
            path);
        // The video source is added first, yet the file is expected to have audio as stream 0 and
        // video as stream 1: the profile sets the order, not the connections.
        FakeSource* video = h->addSource(rgb24Type(320, 240, kFrame), 320 * 240 * 3);
        // 48 kHz input: the writer converts it to the profile's 44.1 kHz.
        FakeSource* audio = h->addSource(pcmType(48000, 2));
        ASSERT_TRUE(video && audio) << std::hex << h->lastConnect();
        ASSERT_EQ(h->run(), S_OK);
        // Sound comes from a thread of its own, so that neither input has to be finished before
        // the other begins. Both are 200 / 25 = 8 s long.
        std::thread t([&] { pushToneAndEnd(audio, 48000, 2, kPictures / 25.0); });
        for (size_t i = 0; i < pictures.size(); ++i)
            video->push(pictures[i], ReferenceTime(i) * kFrame, ReferenceTime(i + 1) * kFrame);
        video->pushEndOfStream();
        // The thread uses the audio source by pointer, so it must be finished before the harness
        // goes away at the end of this block.
        t.join();
        ASSERT_TRUE(h->events().waitFor(EC_COMPLETE, std::chrono::milliseconds(20000)));
        // A wait of 0 ms only looks at events already sent, so it has to follow the wait for
        // completion.
        EXPECT_FALSE(h->events().waitFor(EC_ERRORABORT, std::chrono::milliseconds(0)));
    }
    auto format = probeFormat(path);
    EXPECT_EQ(format["format_name"], "asf");
    EXPECT_NEAR(std::stod(format["duration"]), 8.0, 0.15);
    auto streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_name"], "wmav2");
    EXPECT_EQ(streams[0]["sample_rate"], "44100");
    EXPECT_EQ(streams[0]["channels"], "2");
    EXPECT_EQ(streams[1]["codec_name"], "wmv2");
    EXPECT_EQ(streams[1]["width"], "320");
    EXPECT_EQ(streams[1]["height"], "240");
    // One packet per picture: the encoder may not drop pictures to reach its bitrate.
    EXPECT_EQ(countPackets(path, 1), kPictures);
    double videoRate = measuredBitrate(path, 1);
    double audioRate = measuredBitrate(path, 0);
    // Video may lie between 360000 and 840000 bits a second, audio in the narrower band from
    // 102432 to 153648.
    EXPECT_GT(videoRate, kVideoBitrate * 0.6);
    EXPECT_LT(videoRate, kVideoBitrate * 1.4);
    EXPECT_GT(audioRate, kAudioBitrate * 0.8);
    EXPECT_LT(audioRate, kAudioBitrate * 1.2);
    EXPECT_EQ(decodeErrors(path), "");
    // The picture is upright.
    auto rgb = firstPictureRgb(path);
    // The same pattern without vflip, 0.04 s long, which is exactly one picture at 25 fps.
    auto reference = runCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc2=size=320x240:rate=25:duration=0.04", "-frames:v", "1",
                                 "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    // The loop below indexes both buffers with one counter, so unequal sizes must end the test
    // here.
    ASSERT_EQ(rgb.size(), reference.output.size());
    long diff = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
        diff += std::abs(int(rgb[i]) - int(uint8_t(reference.output[i])));
    // The codec is lossy, so the limit is on the mean difference per byte: over 230400 bytes the
    // sum must stay below 4608000.
    EXPECT_LT(double(diff) / double(rgb.size()), 20.0);
}

// Writing to /dev/full fails with "no space left", which stands in for a full disk without filling
// one.
TEST(AsfWriter, FullDiskEndsWithAnErrorAndNoHang) {
    auto pictures = testPictures();
    auto h = muxHarness(makeWriter(buildWmvProfileText(0, kFrame, 2000000, 320, 240)).get(),
                        "/dev/full");
    FakeSource* video = h->addSource(rgb24Type(320, 240, kFrame), 320 * 240 * 3);
    ASSERT_TRUE(video);
    ASSERT_EQ(h->run(), S_OK);
    expectFullDiskEnding(
        *h,
        [&](int i) {
            // The 200 pictures are reused in a circle while the times keep rising: call 200 sends
            // picture 0 again, but at 8 s. The result is returned so that the helper can see when
            // the writer stops taking samples.
            return video->push(pictures[size_t(i) % pictures.size()], i * kFrame, (i + 1) * kFrame);
        },
        5 * kPictures);
}

}  // namespace
}  // namespace tessaly::test
