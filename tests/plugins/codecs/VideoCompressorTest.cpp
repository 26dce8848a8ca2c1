// The video compressors: RGB24 pictures in, packets out that the ffmpeg tool decodes completely;
// Xvid and x264 configured through their state records land near the asked bitrate; wrong state
// sizes are refused; IAMStreamConfig sets the output's code and header bitrate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "CodecTestKit.h"
#include "avcodec/Compressors.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "platform/ByteOrder.h"
#include "x264/X264Encoder.h"
#include "xvid/XvidEncoder.h"

namespace tessaly::test {
namespace {

constexpr int kWidth = 320, kHeight = 240;
// In units of 100 ns: 400'000 is 40 ms, or 25 pictures a second, so the 125 pictures of the
// bitrate tests last 5 seconds.
constexpr ReferenceTime kFrame = 400'000;

// One sample is one whole picture: a row of 320 pixels takes 960 bytes, already a multiple of four
// and so without padding, and 240 rows make 230,400 bytes.
std::vector<SampleSpec> pictures(size_t count) {
    return rawSamples(rgbFixture(), dibImageBytes(kWidth, kHeight, 24), kFrame, count);
}

// What came out of one run. The type is taken from the first packet and stays default-constructed
// when no packet arrived.
struct Encoded {
    MediaType type;
    std::vector<ReceivedSample> packets;
};

// Encodes `count` pictures; `configure` runs once the input is connected (as the program
// configures its encoders), before the output connects.
Encoded encode(IBaseFilter* compressor, size_t count,
               const std::function<void(IBaseFilter*)>& configure = {}) {
    Encoded e;
    FilterHarness h(compressor);
    h.setUpstreamTypes({rgb24Type(kWidth, kHeight, kFrame)});
    h.setUpstreamAllocator({4, int32_t(dibImageBytes(kWidth, kHeight, 24)), 0, 0});
    EXPECT_EQ(h.connectInput(), S_OK);
    // Run at this point, the callback can still change the output format that connectOutput then
    // negotiates.
    if (configure)
        configure(compressor);
    EXPECT_EQ(h.connectOutput(), S_OK);
    EXPECT_EQ(h.run(), S_OK);
    // The checks here are EXPECT because gtest's ASSERT needs a function returning void. After a
    // failure the run goes on, so callers assert the packet count before they index the packets.
    for (const SampleSpec& s : pictures(count))
        EXPECT_EQ(h.push(s), S_OK);
    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    // The encoder may hold pictures back, so the packets are collected only after the end of the
    // stream has come through.
    EXPECT_TRUE(h.waitForEndOfStream(30000));
    e.packets = h.received();
    if (!e.packets.empty())
        e.type = e.packets.front().type;
    return e;
}

// Counts packet payload only, without container overhead, and takes a kilobit as 1000 bits:
// 937,500 bytes over 5 seconds give 1500.
double kbpsOf(const Encoded& e, double seconds) {
    return double(totalBytes(e.packets)) * 8.0 / seconds / 1000.0;
}

// --- General-purpose compressors of the avcodec module

struct GeneralCase {
    // Passed to createCompressor, and also used as the name of the test instance.
    const char* shortName;
    const char* container;
    // The codec name that ffprobe reports, which can differ from the short name: hfyu is reported
    // as huffyuv and fmp4 as mpeg4.
    const char* ffprobeCodec;
    // Expected twice in the output type, as its subtype and as the compression field of its bitmap
    // header.
    uint32_t fourCc;
};
const GeneralCase kGeneral[] = {
    {"mjpg", "avi", "mjpeg", makeFourCc("MJPG")},
    {"hfyu", "avi", "huffyuv", makeFourCc("HFYU")},
    {"ffv1", "mkv", "ffv1", makeFourCc("FFV1")},
    {"fmp4", "avi", "mpeg4", makeFourCc("FMP4")},
};

class GeneralCompressor : public ::testing::TestWithParam<GeneralCase> {};

TEST_P(GeneralCompressor, EncodesPicturesThatDecodeCompletely) {
    const GeneralCase& c = GetParam();
    RefPtr<IBaseFilter> filter = createCompressor(c.shortName);
    ASSERT_TRUE(filter);
    Encoded e = encode(filter.get(), 25);
    // One packet for each picture; the access to packets[3] below also depends on this being an
    // ASSERT.
    ASSERT_EQ(e.packets.size(), 25u);
    EXPECT_EQ(e.type.subType, Guid::fromFourCc(c.fourCc));
    EXPECT_EQ(e.type.formatType, FORMAT_VideoInfo);
    std::optional<VideoFacts> facts = readVideoFacts(e.type);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->bmi.compression, c.fourCc);
    EXPECT_EQ(facts->bmi.width, kWidth);
    EXPECT_EQ(facts->avgTimePerFrame, kFrame);
    EXPECT_TRUE(e.packets.front().syncPoint);
    // Packet 3 starts at 1,200,000 units, which is 120 ms: the input's time stamps come through
    // the encoder.
    EXPECT_EQ(e.packets[3].start, 3 * kFrame);

    TempDir dir;
    std::string file = dir.file(std::string("out.") + c.container);
    ASSERT_TRUE(writeContainer(file, e.type, e.packets));
    EXPECT_EQ(decodeErrors(file), "");
    EXPECT_EQ(probeFrameCount(file), 25);
    EXPECT_EQ(probeStreamField(file, "codec_name,width,height"),
              std::string(c.ffprobeCodec) + ",320,240");
}

// gtest allows only letters, digits and underscores in an instance name, so a short name added to
// the table has to keep to those.
INSTANTIATE_TEST_SUITE_P(Codecs, GeneralCompressor, ::testing::ValuesIn(kGeneral),
                         [](const auto& info) { return std::string(info.param.shortName); });

// --- The program's way of configuring Xvid and x264 (a preset with the bitrate patched in, the
// code written into the output type through the first pin with IAMStreamConfig).

std::vector<uint8_t> xvidPreset(uint32_t kbps, bool divx) {
    // The length must be exactly 3532 bytes or SetState refuses the record. Fields not written
    // below stay zero.
    std::vector<uint8_t> r(3532, 0);
    storeLe32(&r[4], kbps);
    storeLe32(&r[8], 570000);
    // Copies the twelve characters without their terminator; the zeroed record supplies it.
    std::memcpy(&r[12], ".\\video.pass", 12);
    // The DivX variant differs from the plain one in this field and the one at 3492; the output's
    // code is set separately by stampOutput.
    storeLe32(&r[3472], divx ? 1 : 0);
    storeLe32(&r[3492], divx ? 0x1CF : 0x10F);
    return r;
}

// Builds the x264 record in the same way: 9048 zeroed bytes with a few little-endian fields
// patched in. The bitrate sits at offset 16 here, not at 4 as in the Xvid record.
std::vector<uint8_t> x264Preset(uint32_t kbps) {
    std::vector<uint8_t> r(9048, 0);
    storeLe32(&r[4], 3);
    storeLe32(&r[8], 26);
    storeLe32(&r[12], 260);
    storeLe32(&r[16], kbps);
    storeLe32(&r[20], 1);
    storeLe32(&r[32], 1);
    std::memcpy(&r[36], ".\\x264.stats", 12);
    std::memcpy(&r[4424], "H264", 4);
    return r;
}

// Reads the current format from the first pin that offers IAMStreamConfig, changes the bitrate and
// the code, and hands it back, so size and frame time stay as the filter proposed them. The array
// parameter accepts only codes of four letters plus the terminator; another length does not
// compile.
HRESULT stampOutput(IBaseFilter* f, const char (&code)[5], uint32_t kbps) {
    for (const RefPtr<IPin>& pin : f->EnumPins()) {
        RefPtr<IAMStreamConfig> config = query<IAMStreamConfig>(pin);
        // Input pins lack the interface and are passed over.
        if (!config)
            continue;
        MediaType type;
        HRESULT hr = config->GetFormat(&type);
        if (failed(hr))
            return hr;
        std::optional<VideoInfoHeader> vih = VideoInfoHeader::read(type.formatBytes());
        if (!vih)
            return E_FAIL;
        // The header counts bits per second, so 1500 kbit/s is stored as 1,500,000.
        vih->bitRate = kbps * 1000;
        vih->bmi.compression = makeFourCc(code);
        type.format = vih->toBytes();
        // Subtypes made from a four-character code differ only in data1, so replacing it is enough
        // as long as the filter's proposed subtype is of that kind.
        type.subType.data1 = makeFourCc(code);
        return config->SetFormat(type);
    }
    return E_NOINTERFACE;
}

TEST(Mpeg4Compressor, FollowsTheStreamConfigBitrate) {
    RefPtr<IBaseFilter> f = createCompressor("fmp4");
    // No state record is set here, so the bitrate can reach the encoder only through the output
    // format.
    Encoded e = encode(f.get(), 125, [](IBaseFilter* filter) {
        EXPECT_EQ(stampOutput(filter, "FMP4", 1000), S_OK);
    });
    ASSERT_EQ(e.packets.size(), 125u);
    std::optional<VideoFacts> facts = readVideoFacts(e.type);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->bitRate, 1000000u);
    double kbps = kbpsOf(e, 5.0);
    // Rate control is not exact over five seconds; a quarter either way is accepted, here 750 to
    // 1250 kbit/s.
    EXPECT_GT(kbps, 1000 * 0.75);
    EXPECT_LT(kbps, 1000 * 1.25);
}

TEST(XvidCompressor, StateSizeQueryCopyAndRefusals) {
    RefPtr<IBaseFilter> f = XvidEncoder::create();
    RefPtr<IAMVfwCompressDialogs> dialogs = query<IAMVfwCompressDialogs>(f);
    ASSERT_TRUE(dialogs);
    int32_t size = 0;
    ASSERT_EQ(dialogs->GetState(nullptr, &size), S_OK);
    EXPECT_EQ(size, 3532);
    std::vector<uint8_t> preset = xvidPreset(1234, false);
    EXPECT_EQ(dialogs->SetState(preset.data(), 3531), E_INVALIDARG);
    // The buffer holds only 3532 bytes, so the length must be refused before anything is read from
    // it.
    EXPECT_EQ(dialogs->SetState(preset.data(), 3533), E_INVALIDARG);
    EXPECT_EQ(dialogs->SetState(preset.data(), 3532), S_OK);
    std::vector<uint8_t> back(3532);
    // On input the size states the room in the buffer, and one too small for the whole record is
    // refused rather than partly filled.
    int32_t small = 100;
    EXPECT_EQ(dialogs->GetState(back.data(), &small), E_INVALIDARG);
    size = 3532;
    ASSERT_EQ(dialogs->GetState(back.data(), &size), S_OK);
    EXPECT_EQ(back, preset);
    // Each bad record starts from a copy of the accepted one, so the single changed field must be
    // the cause of the refusal.
    std::vector<uint8_t> bad = preset;
    storeLe32(&bad[0], 7);  // no such rate control
    EXPECT_EQ(dialogs->SetState(bad.data(), 3532), E_INVALIDARG);
    bad = preset;
    storeLe32(&bad[3508], 2);  // no such decision depth
    EXPECT_EQ(dialogs->SetState(bad.data(), 3532), E_INVALIDARG);
    // The query forms only ask whether a dialog exists and show nothing: S_OK means there is one,
    // S_FALSE that there is none.
    EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr), S_OK);
    EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_QueryAbout, nullptr), S_FALSE);
    // The input pin has no IAMStreamConfig; the output pin has.
    std::vector<RefPtr<IPin>> pins = f->EnumPins();
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_FALSE(query<IAMStreamConfig>(pins[0]));
    EXPECT_TRUE(query<IAMStreamConfig>(pins[1]));
}

// Encodes `count` pictures with the program's Xvid preset at `kbps`, the output stamped with
// `code` as the program does.
Encoded encodeXvidPreset(size_t count, uint32_t kbps, bool divx, const char (&code)[5]) {
    RefPtr<IBaseFilter> f = XvidEncoder::create();
    return encode(f.get(), count, [&](IBaseFilter* filter) {
        // The bitrate goes in twice with the same value, in the state record and in the stamped
        // output format.
        std::vector<uint8_t> preset = xvidPreset(kbps, divx);
        EXPECT_EQ(query<IAMVfwCompressDialogs>(filter)->SetState(preset.data(), 3532), S_OK);
        EXPECT_EQ(stampOutput(filter, code, kbps), S_OK);
    });
}

// The output type carries the stamped subtype, compression code and bitrate.
void expectStamped(const Encoded& e, const Guid& subtype, const char (&code)[5], uint32_t kbps) {
    EXPECT_EQ(e.type.subType, subtype);
    std::optional<VideoFacts> facts = readVideoFacts(e.type);
    // A failed ASSERT leaves only this helper; the calling test carries on with its own checks.
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->bmi.compression, makeFourCc(code));
    EXPECT_EQ(facts->bitRate, kbps * 1000);
}

TEST(XvidCompressor, PresetAt1500KbpsGivesNear1500KbpsMpeg4AspForAvi) {
    Encoded e = encodeXvidPreset(125, 1500, false, "XVID");
    ASSERT_EQ(e.packets.size(), 125u);
    expectStamped(e, MEDIASUBTYPE_XVID, "XVID", 1500);
    double kbps = kbpsOf(e, 5.0);
    EXPECT_GT(kbps, 1500 * 0.75);
    EXPECT_LT(kbps, 1500 * 1.25);

    TempDir dir;
    std::string file = dir.file("xvid.avi");
    ASSERT_TRUE(writeContainer(file, e.type, e.packets));
    EXPECT_EQ(decodeErrors(file), "");
    EXPECT_EQ(probeFrameCount(file), 125);
}

TEST(XvidCompressor, DivxPresetStampsDivx) {
    // Ten pictures last only 0.4 seconds, too short to judge a bitrate, so just the labels and the
    // decoding are checked.
    Encoded e = encodeXvidPreset(10, 900, true, "DIVX");
    ASSERT_EQ(e.packets.size(), 10u);
    expectStamped(e, MEDIASUBTYPE_DIVX, "DIVX", 900);
    TempDir dir;
    std::string file = dir.file("divx.avi");
    ASSERT_TRUE(writeContainer(file, e.type, e.packets));
    EXPECT_EQ(decodeErrors(file), "");
}

TEST(X264Compressor, DriverMessageSetsStateOfTheExactSizeOnly) {
    RefPtr<IBaseFilter> f = X264Encoder::create();
    RefPtr<IAMVfwCompressDialogs> dialogs = query<IAMVfwCompressDialogs>(f);
    ASSERT_TRUE(dialogs);
    int32_t size = 0;
    ASSERT_EQ(dialogs->GetState(nullptr, &size), S_OK);
    EXPECT_EQ(size, 9048);
    // The driver message gives the size as its return value, whereas GetState writes it through a
    // pointer.
    EXPECT_EQ(dialogs->SendDriverMessage(ICM_GETSTATE, 0, 0), 9048);
    std::vector<uint8_t> preset = x264Preset(1500);
    // The message carries the record's address and its length as integers; a length 8 bytes short
    // is refused.
    EXPECT_EQ(dialogs->SendDriverMessage(ICM_SETSTATE, intptr_t(preset.data()), 9040),
              E_INVALIDARG);
    EXPECT_EQ(dialogs->SendDriverMessage(ICM_SETSTATE, intptr_t(preset.data()), 9048), S_OK);
    std::vector<uint8_t> back(9048);
    size = 9048;
    // The record set by driver message is read back through GetState, so both ways must reach the
    // same state.
    ASSERT_EQ(dialogs->GetState(back.data(), &size), S_OK);
    EXPECT_EQ(back, preset);
    EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr), S_FALSE);
}

TEST(X264Compressor, PresetAt1500KbpsGivesNear1500KbpsAnnexBForMatroska) {
    RefPtr<IBaseFilter> f = X264Encoder::create();
    Encoded e = encode(f.get(), 125, [](IBaseFilter* filter) {
        // The record lives only until this callback returns, so the encoder must keep its own copy
        // for the run that follows.
        std::vector<uint8_t> preset = x264Preset(1500);
        EXPECT_EQ(query<IAMVfwCompressDialogs>(filter)->SendDriverMessage(
                      ICM_SETSTATE, intptr_t(preset.data()), intptr_t(preset.size())),
                  S_OK);
        EXPECT_EQ(stampOutput(filter, "H264", 1500), S_OK);
    });
    ASSERT_EQ(e.packets.size(), 125u);
    EXPECT_EQ(e.type.subType, MEDIASUBTYPE_H264);
    // The header is read directly because the parameter sets follow it in the format block, in
    // trailing.
    std::optional<VideoInfoHeader> vih = VideoInfoHeader::read(e.type.formatBytes());
    ASSERT_TRUE(vih);
    EXPECT_EQ(vih->bmi.compression, makeFourCc("H264"));
    EXPECT_EQ(vih->bitRate, 1500000u);
    // Start-code prefixed parameter sets as codec private data, and in band at key frames.
    ASSERT_GE(vih->trailing.size(), 8u);
    // A start code is 0 0 1, or 0 0 0 1 with a leading zero, so the first three bytes may be
    // either 0 0 0 or 0 0 1. The size check above keeps these reads in range.
    EXPECT_TRUE(std::equal(vih->trailing.begin(), vih->trailing.begin() + 3,
                           std::vector<uint8_t>{0, 0, 0}.begin()) ||
                std::equal(vih->trailing.begin(), vih->trailing.begin() + 3,
                           std::vector<uint8_t>{0, 0, 1}.begin()));
    EXPECT_TRUE(e.packets.front().syncPoint);
    double kbps = kbpsOf(e, 5.0);
    EXPECT_GT(kbps, 1500 * 0.75);
    EXPECT_LT(kbps, 1500 * 1.25);
    // Start times follow packet order only because the preset leaves the B-frame field at zero;
    // the next test sets it and loses this property.
    for (size_t i = 1; i < e.packets.size(); ++i)
        EXPECT_EQ(e.packets[i].start, ReferenceTime(i) * kFrame) << i;

    TempDir dir;
    std::string file = dir.file("x264.mkv");
    ASSERT_TRUE(writeContainer(file, e.type, e.packets));
    EXPECT_EQ(decodeErrors(file), "");
    EXPECT_EQ(probeFrameCount(file), 125);
    EXPECT_EQ(probeStreamField(file, "codec_name"), "h264");
}

TEST(X264Compressor, BFramesGiveReorderedPtsAndRisingDts) {
    RefPtr<IBaseFilter> f = X264Encoder::create();
    Encoded e = encode(f.get(), 25, [](IBaseFilter* filter) {
        std::vector<uint8_t> preset = x264Preset(800);
        storeLe32(&preset[312], 2);  // B-frames
        EXPECT_EQ(query<IAMVfwCompressDialogs>(filter)->SetState(preset.data(), 9048), S_OK);
    });
    ASSERT_EQ(e.packets.size(), 25u);
    bool reordered = false;
    for (size_t i = 1; i < e.packets.size(); ++i) {
        // Both values are dereferenced on the next line, so a missing one has to end the test
        // here.
        ASSERT_TRUE(e.packets[i].mediaTime && e.packets[i - 1].mediaTime);
        // Packets arrive in decoding order, so the media time, which serves as decode time, must
        // rise while the start time may fall back. Pictures sent as 0, 3, 1, 2 have a start that
        // drops from 3 to 1, which sets reordered.
        EXPECT_GT(e.packets[i].mediaTime->first, e.packets[i - 1].mediaTime->first);
        if (e.packets[i].start < e.packets[i - 1].start)
            reordered = true;
    }
    EXPECT_TRUE(reordered);
    TempDir dir;
    std::string file = dir.file("bframes.mkv");
    ASSERT_TRUE(writeContainer(file, e.type, e.packets));
    EXPECT_EQ(decodeErrors(file), "");
    EXPECT_EQ(probeFrameCount(file), 25);
}

// --- Encoding on a thread of its own: what downstream answers still reaches upstream, a flush
// starts afresh, and a stop never hangs on a full queue.

// A running MJPEG compressor (one packet per picture) between the harness's pins.
void startMjpeg(FilterHarness& h) {
    // Called from the tests as a plain function, so a failed ASSERT in here returns to the test,
    // which then continues with a filter that is not running.
    h.setUpstreamTypes({rgb24Type(kWidth, kHeight, kFrame)});
    h.setUpstreamAllocator({4, int32_t(dibImageBytes(kWidth, kHeight, 24)), 0, 0});
    ASSERT_EQ(h.connect(), S_OK);
    ASSERT_EQ(h.run(), S_OK);
}

TEST(CompressorThread, ADownstreamFailureReachesUpstreamWithinTheQueue) {
    RefPtr<IBaseFilter> filter = createCompressor("mjpg");
    FilterHarness h(filter.get());
    startMjpeg(h);
    // Set before the first push, so the very first packet to come out is refused.
    h.setReceiveResult(E_FAIL);
    std::vector<SampleSpec> in = pictures(100);
    size_t pushed = 0;
    HRESULT hr = S_OK;
    // The refusal arises on the encoding thread and comes back with a later push, so several
    // pictures are accepted first. pushed also counts the picture whose push returned the failure.
    while (pushed < in.size() && hr == S_OK)
        hr = h.push(in[pushed++]);
    EXPECT_EQ(hr, E_FAIL);
    // The queue holds two pictures, one is being encoded, and a frame-threaded encoder holds one
    // per thread (at most 16) before the first packet comes out.
    EXPECT_LE(pushed, 24u);
    // The failure is kept: the end of the stream gets the same answer as the push before it.
    EXPECT_EQ(h.pushEndOfStream(), E_FAIL);
}

TEST(CompressorThread, AFlushDropsWhatIsQueuedAndStartsAfresh) {
    RefPtr<IBaseFilter> filter = createCompressor("mjpg");
    FilterHarness h(filter.get());
    startMjpeg(h);
    std::vector<SampleSpec> in = pictures(12);
    for (size_t i = 0; i < 6; ++i)
        ASSERT_EQ(h.push(in[i]), S_OK);
    ASSERT_EQ(h.pushBeginFlush(), S_OK);
    ASSERT_EQ(h.pushEndFlush(), S_OK);
    // Some of the first six pictures may have come out before the flush. They are cleared here, so
    // an extra packet in the count below could only be one that survived the flush.
    h.clearReceived();
    for (size_t i = 6; i < in.size(); ++i)
        ASSERT_EQ(h.push(in[i]), S_OK);
    ASSERT_EQ(h.pushEndOfStream(), S_OK);
    ASSERT_TRUE(h.waitForEndOfStream(10000));
    std::vector<ReceivedSample> out = h.received();
    ASSERT_EQ(out.size(), 6u);
    EXPECT_TRUE(out.front().discontinuity);
    // Time stamps are carried over from the input and do not start again at zero after a flush.
    EXPECT_EQ(out.front().start, in[6].start);
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_GT(out[i].start, out[i - 1].start);
}

TEST(CompressorThread, StopLetsGoOfAnUpstreamWaitingForRoom) {
    RefPtr<IBaseFilter> filter = createCompressor("mjpg");
    FilterHarness h(filter.get());
    startMjpeg(h);
    // Downstream holds on to the packet it receives, so the encoding thread cannot go on, the
    // queue fills and the pushes start to wait.
    h.blockReceive();
    std::vector<SampleSpec> in = pictures(12);
    std::atomic<int> refused{0};
    // The pushes are posted so that the test's own thread stays free to call stop. Each task
    // copies its sample but refers to h and refused, which must outlive it.
    for (const SampleSpec& s : in)
        h.post([&h, &refused, s] {
            if (h.push(s) != S_OK)
                ++refused;
        });
    ASSERT_TRUE(h.waitUntilReceiveHeld());
    EXPECT_EQ(h.stop(), S_OK);
    // The posted pushes must all have returned before refused is read; if stop left one waiting
    // for room, this call would not come back.
    h.waitPosted();
    // Pictures taken before the stop were answered with S_OK, so only some refusals are required,
    // not twelve.
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(h.state(), FilterState::Stopped);
}

}  // namespace
}  // namespace tessaly::test
