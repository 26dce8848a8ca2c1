// The "ffdshow Video Decoder": every video format the splitters produce decodes to RGB24 pictures
// of the right size, count, times and content; anamorphic and interlaced inputs give
// VIDEOINFOHEADER2 outputs; corrupt packets are skipped; a flush starts over; decoding goes on
// while downstream is busy, and stop, flush and a late failure downstream still behave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <sstream>
#include <thread>

#include "CodecTestKit.h"
#include "avcodec/VideoDecoder.h"
#include "mediakit/EventCodes.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly::test {
namespace {

// One row of kCases: how ffmpeg makes a fixture and what the decoder must deliver for it. The name
// becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores. Other tests take rows by index (kCases[0] and kCases[1]) and rely on their codec,
// size and 12 frames, so new rows belong after those two.
struct VideoCase {
    const char* name;
    const char* file;
    std::vector<std::string> codec;  // ffmpeg arguments after the source
    const char* source;              // lavfi source
    // The frame count is both asked of ffmpeg and expected from the decoder.
    int width, height, frames;
    // True where the output type must carry a VIDEOINFOHEADER2, because the pixels are not square
    // or the video is interlaced.
    bool vih2;
};

std::string fixtureOf(const VideoCase& c) {
    return videoFixture(c.file, c.codec, c.source, c.frames);
}

// Rows using this source expect 176x144, and DeliversYv12AndRgb32WhenDownstreamAsksForThem has
// that size in its byte counts, so a different picture size means changes in both places.
constexpr const char* kSmall = kSmallPictures;

// clang-format off
const VideoCase kCases[] = {
    {"Mpeg4AspAviWithBFrames", "dec_mpeg4.avi", {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-g", "6"}, kSmall, 176, 144, 12, false},
    {"H264Avc1Mp4", "dec_h264.mp4", {"-c:v", "libx264", "-bf", "2", "-g", "6", "-pix_fmt", "yuv420p"}, kSmall, 176, 144, 12, false},
    {"H264AnnexBTransportStream", "dec_h264.ts", {"-c:v", "libx264", "-g", "6", "-pix_fmt", "yuv420p"}, kSmall, 176, 144, 12, false},
    {"Mpeg2ProgramStream", "dec_mpeg2.mpg", {"-c:v", "mpeg2video", "-bf", "2"}, kSmall, 176, 144, 12, false},
    {"MjpegAvi", "dec_mjpeg.avi", {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"}, kSmall, 176, 144, 12, false},
    {"DvAnamorphicInterlaced", "dec_dv.dv", {"-c:v", "dvvideo", "-pix_fmt", "yuv411p"}, "testsrc2=size=720x480:rate=30000/1001", 720, 480, 4, true},
    {"Vp8Webm", "dec_vp8.webm", {"-c:v", "libvpx", "-b:v", "300k"}, kSmall, 176, 144, 12, false},
    {"TheoraOgg", "dec_theora.ogv", {"-c:v", "libtheora", "-q:v", "6"}, kSmall, 176, 144, 12, false},
    {"Wmv2Asf", "dec_wmv2.wmv", {"-c:v", "wmv2"}, kSmall, 176, 144, 12, false},
    {"MsMpeg4v3Avi", "dec_msmpeg4.avi", {"-c:v", "msmpeg4"}, kSmall, 176, 144, 12, false},
    {"Flv1Flv", "dec_flv1.flv", {"-c:v", "flv"}, kSmall, 176, 144, 12, false},
    {"Mpeg2Interlaced", "dec_mpeg2i.mpg", {"-vf", "setfield=tff", "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1"}, "testsrc2=size=352x288:rate=25", 352, 288, 6, true},
    {"H264Anamorphic", "dec_h264sar.mkv", {"-vf", "setsar=16/11", "-c:v", "libx264", "-pix_fmt", "yuv420p"}, kSmall, 176, 144, 6, true},
    // 4:4:4 goes to RGB through the general scaler, not the fast path.
    {"H264Yuv444", "dec_h264_444.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv444p"}, kSmall, 176, 144, 12, false},
};
// clang-format on

// The first picture as the ffmpeg tool decodes it, bottom-up BGR like ours.
std::string referencePicture(const std::string& path) {
    // The vflip filter turns the tool's top-down rows bottom-up. Raw bgr24 output has no row
    // padding, so it compares byte for byte with a DIB only where width * 3 is a multiple of 4.
    // That holds for the widths in kCases: 176 gives 528, 352 gives 1056 and 720 gives 2160.
    CommandResult r = runCommand({"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-vf",
                                  "vflip", "-pix_fmt", "bgr24", "-f", "rawvideo", "-"});
    // A failed run gives an empty string, which meanDifference turns into a huge value, so the
    // content check fails rather than passing unnoticed.
    return r.exitCode == 0 ? r.output : std::string();
}

// Mean absolute difference per byte, on the scale 0 to 255.
double meanDifference(const std::vector<uint8_t>& a, const std::string& b) {
    // Pictures of different size, or no picture at all, score far above any limit. This also keeps
    // the division below away from zero.
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    // The string holds char, which may be signed: a byte of 200 would read as -56, so it goes
    // through uint8_t before the subtraction.
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(uint8_t(b[i])));
    return sum / double(a.size());
}

class VideoDecoding : public ::testing::TestWithParam<VideoCase> {};

// Demuxes the fixture, runs the whole stream through a fresh decoder and then checks what arrived
// downstream: first the type, then the times, then the pixels of the first picture.
TEST_P(VideoDecoding, DecodesToRgb24WithSizeCountTimesAndContent) {
    const VideoCase& c = GetParam();
    std::string path = fixtureOf(c);
    DemuxedStream stream = demux(path, AVMEDIA_TYPE_VIDEO);
    ASSERT_FALSE(stream.samples.empty()) << path;

    RefPtr<IBaseFilter> decoder = VideoDecoder::create();
    FilterHarness h(decoder.get());
    ASSERT_EQ(streamThrough(h, stream.type, stream.samples, stream.largestSample), S_OK);

    std::vector<ReceivedSample> out = h.received();
    // Fatal on a mismatch, since the lines below index into the list. In the rows with B-frames
    // the count is right only if the pictures still held back for reordering come out at the end
    // of the stream too.
    ASSERT_EQ(int(out.size()), c.frames);
    const MediaType& type = out.front().type;
    EXPECT_EQ(type.subType, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(type.formatType, c.vih2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
    std::optional<VideoFacts> facts = readVideoFacts(type);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->bmi.width, c.width);
    EXPECT_EQ(facts->bmi.height, c.height);  // positive: bottom-up
    EXPECT_EQ(facts->bmi.bitCount, 24);
    if (c.vih2) {
        // The picture aspect X:Y equals width:height exactly when X * height == Y * width, which
        // means square pixels. For H264Anamorphic, 176x144 at 16:11 is shown as 16:9, and 16 * 144
        // = 2304 differs from 9 * 176 = 1584. The products are taken in 64 bits so that large
        // aspect numbers cannot overflow.
        bool anamorphic = uint64_t(facts->pictAspectRatioX) * uint64_t(c.height) !=
                          uint64_t(facts->pictAspectRatioY) * uint64_t(c.width);
        EXPECT_TRUE(anamorphic || (facts->interlaceFlags & AMINTERLACE_IsInterlaced));
    }

    // Times: start near the stream's first time, rising by one frame duration each.
    ReferenceTime firstIn = INT64_MAX;
    // Looks for the smallest start rather than the first one: packets come in decoding order, so
    // with B-frames a later packet may be shown earlier, and some packets have no start.
    for (const auto& s : stream.samples)
        if (s.start)
            firstIn = std::min(firstIn, *s.start);
    // In units of 100 ns, so 25 frames per second would be 400000.
    ReferenceTime duration = facts->avgTimePerFrame;
    ASSERT_GT(duration, 0);
    EXPECT_GE(out[0].start, firstIn);
    EXPECT_LE(out[0].start, firstIn + 2 * duration);
    for (size_t i = 0; i < out.size(); ++i) {
        // The expected size counts rows padded to 4 bytes; at 176x144 a row is 528 bytes, which
        // needs no padding, and the picture is 76032 bytes.
        EXPECT_EQ(out[i].data.size(), dibImageBytes(c.width, c.height, 24)) << i;
        // S_OK means that the sample has both a start and a stop; a start alone would give
        // VFW_S_NO_STOP_TIME.
        EXPECT_EQ(out[i].timeResult, S_OK) << i;
        EXPECT_GT(out[i].stop, out[i].start) << i;
        if (i > 0) {
            // The tolerance of 10000 is 1 ms, which leaves room for containers that round their
            // times to whole milliseconds.
            EXPECT_NEAR(double(out[i].start - out[i - 1].start), double(duration), 10000.0) << i;
        }
    }

    // Content: the first picture matches the ffmpeg tool's decoding (colours, orientation).
    EXPECT_LT(meanDifference(out[0].data, referencePicture(path)), 3.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoDecoding, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Widths around multiples of 8, where the colour conversion's fast path works in whole groups of
// pixels: every column of every row must be decoded, and no row may spill into another, for
// 4:2:0 (even widths, H.264) and odd widths (FFV1), into RGB24 and RGB32 alike.
TEST(VideoDecoder, WritesEveryColumnWhateverTheWidth) {
    // The remainders modulo 8 are 2, 3, 4, 5, 6, 0, 2, 4 and 6, so the list has one exact multiple
    // (344 = 43 * 8) and tails of several lengths after the last whole group.
    for (int width : {338, 339, 340, 341, 342, 344, 346, 348, 350}) {
        for (const Guid& sub : {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32}) {
            SCOPED_TRACE("width " + std::to_string(width) +
                         (sub == MEDIASUBTYPE_RGB24 ? " RGB24" : " RGB32"));
            // Odd widths need another encoder, source and container, because libx264 refuses an
            // odd width in 4:2:0.
            bool odd = width % 2 != 0;
            // The width is part of the file name, so each width has a fixture of its own, while
            // the RGB24 and RGB32 rounds share one.
            std::string path =
                videoFixture("dec_width_" + std::to_string(width) + (odd ? ".nut" : ".mkv"),
                             odd ? std::vector<std::string>{"-c:v", "ffv1", "-pix_fmt", "yuv420p"}
                                 : std::vector<std::string>{"-c:v", "libx264", "-qp", "0",
                                                            "-pix_fmt", "yuv420p"},
                             // testsrc2 keeps even sizes only.
                             std::string(odd ? "testsrc" : "testsrc2") +
                                 "=size=" + std::to_string(width) + "x96:rate=25",
                             2);
            DemuxedStream stream = demux(path, AVMEDIA_TYPE_VIDEO);
            ASSERT_FALSE(stream.samples.empty());
            RefPtr<IBaseFilter> decoder = VideoDecoder::create();
            FilterHarness h(decoder.get());
            // Only the major type and subtype are set. Passed as the type downstream wants, it
            // makes the decoder deliver this format.
            MediaType pattern(MEDIATYPE_Video, sub);
            ASSERT_EQ(
                streamThrough(h, stream.type, stream.samples, stream.largestSample, {pattern}),
                S_OK);
            ASSERT_GE(h.receivedCount(), 1u);
            std::vector<uint8_t> picture = h.received().front().data;

            // The ffmpeg tool's first picture in the same layout (bottom-up, rows padded).
            CommandResult r = runCommand(
                {"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-vf", "vflip", "-pix_fmt",
                 sub == MEDIASUBTYPE_RGB24 ? "bgr24" : "bgr0", "-f", "rawvideo", "-"});
            ASSERT_EQ(r.exitCode, 0) << r.errors;
            int bpp = sub == MEDIASUBTYPE_RGB24 ? 3 : 4;
            // Our rows are padded to a multiple of 4 bytes and the tool's are not. At width 339 in
            // RGB24 a row of ours takes 1020 bytes against 1017, so the two pictures need
            // different strides below.
            size_t row = dibRowBytes(width, bpp * 8);
            ASSERT_EQ(picture.size(), row * 96);
            ASSERT_EQ(r.output.size(), size_t(width) * bpp * 96);
            // The place of the largest difference is kept so that a failure names the column and
            // row; -1 means that the pictures are identical.
            int worst = 0, worstColumn = -1, worstRow = -1;
            for (int y = 0; y < 96; ++y) {
                for (int x = 0; x < width; ++x) {
                    // Only blue, green and red are compared; the fourth byte of RGB32 is left out.
                    for (int c = 0; c < 3; ++c) {
                        int ours = picture[size_t(y) * row + size_t(x) * bpp + c];
                        int theirs = uint8_t(r.output[(size_t(y) * width + x) * bpp + c]);
                        // Strictly greater, so among equal differences the first place found is
                        // reported.
                        if (std::abs(ours - theirs) > worst) {
                            worst = std::abs(ours - theirs);
                            worstColumn = x;
                            worstRow = y;
                        }
                    }
                }
            }
            // A difference of 3 per channel allows for rounding in the colour conversion, but not
            // for a column left unwritten or a shifted row, unless the colours happen to be close.
            EXPECT_LE(worst, 3) << "column " << worstColumn << ", row " << worstRow;
        }
    }
}

// A program stream stamps only some pictures. A picture whose packet came without a time has no
// time of its own (a start where it is expected, no stop): it never borrows the time of another
// picture, and the stamped pictures keep theirs.
TEST(VideoDecoder, PicturesOfUntimedPacketsHaveNoTimeOfTheirOwn) {
    // At 40 kbit/s and 96x64 the pictures are so small that several share one PES packet, which
    // has room for one time only; the others stay unstamped. Without B-frames the decoding order
    // is the display order, so packet i and picture i belong together.
    std::string path = videoFixture("dec_ps_sparse_stamps.mpg",
                                    {"-c:v", "mpeg2video", "-b:v", "40k", "-bf", "0", "-f", "vob"},
                                    "testsrc2=size=96x64:rate=25", 100);
    DemuxedStream stream = demux(path, AVMEDIA_TYPE_VIDEO);
    // The packet list tells which packets really have a time. The loop below removes the times of
    // the others from the demuxed samples, so that the decoder sees them as untimed.
    std::vector<bool> stamped;
    for (const auto& packet : probePackets(path, "v", "pts"))
        stamped.push_back(packet.at("pts") != "N/A");
    // The two lists are paired by index, so they must be equally long.
    ASSERT_EQ(stamped.size(), stream.samples.size());
    std::set<ReferenceTime> stamps;
    for (size_t i = 0; i < stamped.size(); ++i) {
        if (stamped[i]) {
            stamps.insert(*stream.samples[i].start);
        } else {
            stream.samples[i].start.reset();
            stream.samples[i].stop.reset();
        }
    }
    // Makes sure that the fixture really tests the case: with 100 packets, at least 34 must be
    // without a time.
    ASSERT_GT(stamped.size() - stamps.size(), stamped.size() / 3);

    RefPtr<IBaseFilter> decoder = VideoDecoder::create();
    FilterHarness h(decoder.get());
    ASSERT_EQ(streamThrough(h, stream.type, stream.samples, stream.largestSample), S_OK);
    std::vector<ReceivedSample> out = h.received();
    ASSERT_EQ(out.size(), stamped.size());
    size_t timed = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        // A picture with both times must start at a time that some packet carried, not at one made
        // up or interpolated.
        if (out[i].timeResult == S_OK) {
            ++timed;
            EXPECT_TRUE(stamps.count(out[i].start));
        } else {
            // Expected where the picture before ends.
            EXPECT_EQ(out[i].timeResult, VFW_S_NO_STOP_TIME);
            // One frame at 25 pictures per second is 400000 units of 100 ns. The first picture has
            // no predecessor to measure from.
            if (i > 0) {
                EXPECT_EQ(out[i].start - out[i - 1].start, 400000);
            }
        }
    }
    // As many timed pictures as stamps: fewer would mean that a time was lost, more that one was
    // used twice.
    EXPECT_EQ(timed, stamps.size());
}

TEST(VideoDecoder, OffersRgb24ThenRgb32AndYv12) {
    std::string path = fixtureOf(kCases[1]);
    DemuxedStream stream = demux(path, AVMEDIA_TYPE_VIDEO);
    RefPtr<IBaseFilter> decoder = VideoDecoder::create();
    FilterHarness h(decoder.get());
    // The upstream type has to be set before connectInput, which offers it to the decoder; the
    // output pin is asked for its types once the input is connected.
    h.setUpstreamTypes({stream.type});
    ASSERT_EQ(h.connectInput(), S_OK);
    RefPtr<IPin> out;
    ASSERT_EQ(decoder->FindPin("Out", &out), S_OK);
    std::vector<MediaType> types = out->EnumMediaTypes();
    // The order counts as well as the content: RGB24 comes first, and it is what the tests above
    // receive when they name no type.
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].subType, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(types[1].subType, MEDIASUBTYPE_RGB32);
    EXPECT_EQ(types[2].subType, MEDIASUBTYPE_YV12);
}

TEST(VideoDecoder, DeliversYv12AndRgb32WhenDownstreamAsksForThem) {
    std::string path = fixtureOf(kCases[1]);
    DemuxedStream stream = demux(path, AVMEDIA_TYPE_VIDEO);
    // Each subtype gets a new decoder and harness, while the demuxed stream is shared.
    for (const Guid& sub : {MEDIASUBTYPE_YV12, MEDIASUBTYPE_RGB32}) {
        RefPtr<IBaseFilter> decoder = VideoDecoder::create();
        FilterHarness h(decoder.get());
        MediaType pattern(MEDIATYPE_Video, sub);
        ASSERT_EQ(streamThrough(h, stream.type, stream.samples, stream.largestSample, {pattern}),
                  S_OK);
        std::vector<ReceivedSample> out = h.received();
        ASSERT_EQ(out.size(), 12u);
        // YV12 has one full-size plane and two of a quarter of the size, so 176 * 144 * 3 / 2 =
        // 38016 bytes. RGB32 takes 4 bytes per pixel, or 101376, and its rows need no padding.
        size_t expected = sub == MEDIASUBTYPE_YV12 ? 176 * 144 * 3 / 2 : 176 * 144 * 4;
        EXPECT_EQ(out[0].data.size(), expected);
    }
}

TEST(VideoDecoder, SkipsACorruptPacketAndGoesOn) {
    std::string path = fixtureOf(kCases[0]);
    DemuxedStream stream = demux(path, AVMEDIA_TYPE_VIDEO);
    ASSERT_GT(stream.samples.size(), 6u);
    std::vector<SampleSpec> samples = stream.samples;
    // A copy of packet 5 keeps that packet's size and times; only its bytes are replaced. It goes
    // in front of the real packet 5, so no genuine data is missing from the stream.
    SampleSpec garbage = samples[5];
    // A fixed pattern (0, 138, 25, ...) makes the test repeatable. Neighbouring bytes always
    // differ, so the start code prefix 00 00 01 cannot appear in it.
    for (size_t i = 0; i < garbage.data.size(); ++i)
        garbage.data[i] = uint8_t(i * 7919 % 251);
    samples.insert(samples.begin() + 5, garbage);
    RefPtr<IBaseFilter> decoder = VideoDecoder::create();
    FilterHarness h(decoder.get());
    // S_OK for the whole run: the bad packet must not come back upstream as an error.
    ASSERT_EQ(streamThrough(h, stream.type, samples, stream.largestSample), S_OK);
    // The fixture has 12 pictures; up to two may be lost around the damage.
    EXPECT_GE(h.receivedCount(), 10u);
    EXPECT_EQ(h.endOfStreamCount(), 1);
}

TEST(VideoDecoder, FlushDropsHeldPicturesAndDecodingStartsOver) {
    std::string path = fixtureOf(kCases[1]);
    DemuxedStream stream = demux(path, AVMEDIA_TYPE_VIDEO);
    RefPtr<IBaseFilter> decoder = VideoDecoder::create();
    FilterHarness h(decoder.get());
    h.setUpstreamTypes({stream.type});
    // Four buffers, each large enough for the largest packet and never under 64 KB.
    AllocatorProperties props{4, int32_t(std::max<size_t>(stream.largestSample, 65536)), 0, 0};
    h.setUpstreamAllocator(props);
    ASSERT_EQ(h.connect(), S_OK);
    ASSERT_EQ(h.run(), S_OK);
    // Four packets without an end of stream leave the decoder in mid-stream, where it can still be
    // holding pictures back for reordering.
    for (size_t i = 0; i < 4; ++i)
        ASSERT_EQ(h.push(stream.samples[i]), S_OK);
    ASSERT_EQ(h.pushBeginFlush(), S_OK);
    ASSERT_EQ(h.pushEndFlush(), S_OK);
    EXPECT_EQ(h.beginFlushCount(), 1);
    EXPECT_EQ(h.endFlushCount(), 1);
    // From here on only pictures sent after the flush are counted.
    h.clearReceived();
    // The stream is sent again from its first packet. Exactly 12 pictures must follow: more would
    // mean that some from before the flush survived, fewer that the decoder did not start cleanly.
    for (const SampleSpec& s : stream.samples)
        ASSERT_EQ(h.push(s), S_OK);
    ASSERT_EQ(h.pushEndOfStream(), S_OK);
    // Pictures arrive on the decoder's delivery thread, so the list is complete only once the end
    // of stream has reached downstream.
    ASSERT_TRUE(h.waitForEndOfStream());
    std::vector<ReceivedSample> out = h.received();
    ASSERT_EQ(out.size(), 12u);
    // The first picture after a flush is marked as a break in the stream.
    EXPECT_TRUE(out[0].discontinuity);
}

TEST(VideoDecoder, RefusesUncompressedRgbAndAudio) {
    RefPtr<IBaseFilter> decoder = VideoDecoder::create();
    RefPtr<IPin> in;
    ASSERT_EQ(decoder->FindPin("In", &in), S_OK);
    // Compared with S_OK rather than tested for failure, since a refusal may be S_FALSE, which
    // counts as a success code.
    EXPECT_NE(in->QueryAccept(rgb24Type(64, 48, 400000)), S_OK);
    EXPECT_NE(in->QueryAccept(pcmType(44100, 2)), S_OK);
}

// Decoding runs on the upstream thread while the pictures go downstream from the decoder's own
// delivery thread: with the first picture held downstream, further pictures are decoded into the
// output allocator's buffers (a bounded number), and releasing downstream gives every picture in
// order.
struct PipelineRig {
    // The order of the members matters: the harness takes the decoder's pointer in its
    // constructor, so the decoder must be declared before it, and it is destroyed after it.
    DemuxedStream stream = demux(fixtureOf(kCases[1]), AVMEDIA_TYPE_VIDEO);
    RefPtr<IBaseFilter> decoder = VideoDecoder::create();
    FilterHarness h;

    // Only prepares the upstream side; the tests call connect and run themselves. The mode InGraph
    // is for the test that reads graph events.
    explicit PipelineRig(FilterHarness::Mode mode = FilterHarness::Mode::Bare)
        : h(decoder.get(), mode) {
        h.setUpstreamTypes({stream.type});
        h.setUpstreamAllocator({4, int32_t(std::max<size_t>(stream.largestSample, 65536)), 0, 0});
    }
    // Queues the pushes on the harness's upstream thread, so the test thread stays free while a
    // push waits for room. Each sample is captured by value because the push runs later. The
    // results are ignored, since a stop or flush may refuse the remaining packets.
    void postAll() {
        for (const SampleSpec& s : stream.samples)
            h.post([this, s] { h.push(s); });
    }
    // Waits until, besides the picture held downstream, two more decoded pictures are out of the
    // decoder's allocator (waiting for delivery, or being filled).
    bool waitDecodedAhead() const {
        // The deadline turns a decoder that does not work ahead into a failed check instead of an
        // endless wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (h.downstreamAllocator()->outstanding() < 3) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

TEST(VideoDecoderPipeline, DecodesAheadWhileDownstreamHoldsAPicture) {
    PipelineRig r;
    ASSERT_EQ(r.h.connect(), S_OK);
    ASSERT_EQ(r.h.run(), S_OK);
    // Set before any packet is posted, so that the very first picture is the one held.
    r.h.blockReceive();
    r.postAll();
    ASSERT_TRUE(r.h.waitUntilReceiveHeld());
    EXPECT_TRUE(r.waitDecodedAhead());
    // Further pictures are decoded by now, yet downstream has seen just one: delivery goes one
    // picture at a time.
    EXPECT_EQ(r.h.receivedCount(), 1u);
    // Must come before waitPosted. While downstream holds a picture, the posted pushes can be
    // waiting for an output buffer, and waiting for them first could hang.
    r.h.unblockReceive();
    r.h.waitPosted();
    // Sent only after all posted pushes are done, or the end of stream could overtake packets.
    ASSERT_EQ(r.h.pushEndOfStream(), S_OK);
    ASSERT_TRUE(r.h.waitForEndOfStream());
    std::vector<ReceivedSample> out = r.h.received();
    ASSERT_EQ(out.size(), 12u);
    // Strictly rising starts show display order, although the fixture has B-frames.
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_GT(out[i].start, out[i - 1].start) << i;
}

TEST(VideoDecoderPipeline, StopAndFlushReleaseADecoderWaitingForRoom) {
    for (bool flush : {true, false}) {
        SCOPED_TRACE(flush ? "flush" : "stop");
        PipelineRig r;
        ASSERT_EQ(r.h.connect(), S_OK);
        ASSERT_EQ(r.h.run(), S_OK);
        r.h.blockReceive();
        r.postAll();
        ASSERT_TRUE(r.h.waitUntilReceiveHeld());
        // From here the output buffers are in use and the upstream thread is filling them or
        // waiting for a free one.
        ASSERT_TRUE(r.waitDecodedAhead());
        if (!flush) {
            // Downstream is still blocked here, so stop must succeed without the held picture
            // being let go first. If it left the decoder waiting for a buffer, waitPosted would
            // hang.
            EXPECT_EQ(r.h.stop(), S_OK);
            r.h.waitPosted();
            continue;
        }
        ASSERT_EQ(r.h.pushBeginFlush(), S_OK);
        r.h.waitPosted();  // the rest is refused while flushing
        // Ends the flush only after the old pushes have returned; otherwise packets left over from
        // before it would be accepted and mix with the stream sent next.
        ASSERT_EQ(r.h.pushEndFlush(), S_OK);
        r.h.unblockReceive();
        // Downstream is open again, and what it got before the flush is dropped so that the count
        // of 12 covers the second pass alone.
        r.h.clearReceived();
        for (const SampleSpec& s : r.stream.samples)
            ASSERT_EQ(r.h.push(s), S_OK);
        ASSERT_EQ(r.h.pushEndOfStream(), S_OK);
        ASSERT_TRUE(r.h.waitForEndOfStream());
        std::vector<ReceivedSample> out = r.h.received();
        ASSERT_EQ(out.size(), 12u);
        EXPECT_TRUE(out[0].discontinuity);
    }
}

TEST(VideoDecoderPipeline, AFailureDownstreamAfterTheLastPacketAbortsTheGraph) {
    PipelineRig r(FilterHarness::Mode::InGraph);
    ASSERT_EQ(r.h.connect(), S_OK);
    // Without a clock the graph does not wait for presentation times.
    r.h.graph()->SetSyncSource(nullptr);
    ASSERT_EQ(r.h.run(), S_OK);
    r.h.setReceiveResult(E_FAIL);
    // The push succeeds although downstream will refuse the picture: delivery happens on another
    // thread. No further packet follows whose push could return the failure, so it has to reach
    // the application as an event.
    ASSERT_EQ(r.h.push(r.stream.samples[0]), S_OK);
    r.h.pushEndOfStream();
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    bool aborted = false, completedFirst = false;
    // Reads events until the abort arrives, or until none has come for 5 seconds.
    while (r.h.getEvent(&code, &p1, &p2, 5000) == S_OK) {
        // The loop ends at the abort, so this flag can only mean a completion that came before it.
        if (code == EC_COMPLETE)
            completedFirst = true;
        if (code == EC_ERRORABORT) {
            aborted = true;
            // The first parameter of EC_ERRORABORT is the HRESULT that caused the abort; it must
            // be the very code downstream returned.
            EXPECT_EQ(HRESULT(p1), E_FAIL);
            break;
        }
    }
    EXPECT_TRUE(aborted);
    // The abort comes before the end passes on, so the graph never sees the stream complete
    // first.
    EXPECT_FALSE(completedFirst);
}

}  // namespace
}  // namespace tessaly::test
