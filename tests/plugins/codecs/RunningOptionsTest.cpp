// Settings of a compressor changed from another thread while it streams: a stream keeps the
// settings of its start, also when a flush starts its encoder afresh, and no setting races with
// the streaming thread (the ThreadSanitizer build checks). A record or a pending setting taken
// meanwhile waits for the next stream; what would change the running stream is refused
// (VFW_E_NOT_STOPPED) and leaves nothing changed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CodecTestKit.h"
#include "lame/LameEncoder.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FormatBlocks.h"
#include "platform/ByteOrder.h"
#include "xvid/XvidEncoder.h"

namespace tessaly::test {
namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr ReferenceTime kFrame = 400'000;

// Pushes `samples` in three runs with a flush between them and ends the stream; what the last
// run gave.
std::vector<ReceivedSample> streamWithFlushes(FilterHarness& h,
                                              const std::vector<SampleSpec>& samples) {
    const size_t run = samples.size() / 3;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i > 0 && i % run == 0) {
            EXPECT_EQ(h.pushBeginFlush(), S_OK);
            EXPECT_EQ(h.pushEndFlush(), S_OK);
            h.clearReceived();
        }
        EXPECT_EQ(h.push(samples[i]), S_OK) << "sample " << i;
    }
    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    EXPECT_TRUE(h.waitForEndOfStream(30000));
    return h.received();
}

TEST(RunningOptions, CompressorRecordWaitsForTheNextStreamAndFormatIsRefused) {
    RefPtr<IBaseFilter> f = XvidEncoder::create();
    FilterHarness h(f.get());
    h.setUpstreamTypes({rgb24Type(kWidth, kHeight, kFrame)});
    h.setUpstreamAllocator({4, int32_t(dibImageBytes(kWidth, kHeight, 24)), 0, 0});
    ASSERT_EQ(h.connect(), S_OK);
    RefPtr<IAMVfwCompressDialogs> dialogs = query<IAMVfwCompressDialogs>(f);
    std::vector<RefPtr<IPin>> pins = f->EnumPins();
    ASSERT_EQ(pins.size(), 2u);
    RefPtr<IAMStreamConfig> config = query<IAMStreamConfig>(pins[1]);
    ASSERT_TRUE(dialogs && config);
    std::vector<uint8_t> record(3532);
    int32_t size = int32_t(record.size());
    ASSERT_EQ(dialogs->GetState(record.data(), &size), S_OK);
    MediaType format;
    ASSERT_EQ(config->GetFormat(&format), S_OK);
    MediaType other = format;
    other.subType = Guid::fromFourCc(makeFourCc("DIVX"));

    ASSERT_EQ(h.run(), S_OK);
    std::atomic<bool> streaming{true};
    std::atomic<int> taken{0}, refused{0}, unexpected{0};
    std::thread settings([&] {
        uint32_t kbps = 300;
        std::vector<uint8_t> mine = record;
        while (streaming.load()) {
            kbps = kbps == 300 ? 3000 : 300;
            storeLe32(&mine[4], kbps);
            (dialogs->SetState(mine.data(), int32_t(mine.size())) == S_OK ? taken : unexpected)++;
            (config->SetFormat(other) == VFW_E_NOT_STOPPED ? refused : unexpected)++;
        }
    });
    std::vector<ReceivedSample> last = streamWithFlushes(
        h, rawSamples(rgbFixture(), dibImageBytes(kWidth, kHeight, 24), kFrame, 30));
    streaming = false;
    settings.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(taken.load(), 0);
    EXPECT_GT(refused.load(), 0);

    // The refused format changed nothing; the pictures after the last flush form a stream of
    // their own that decodes completely.
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.front().type.subType, format.subType);
    TempDir dir;
    std::string file = dir.file("after-flush.avi");
    ASSERT_TRUE(writeContainer(file, last.front().type, last));
    EXPECT_EQ(decodeErrors(file), "");
    EXPECT_EQ(probeFrameCount(file), 10);
    // Stopped, the format is taken (reconnecting needs a graph, which this harness has not).
    EXPECT_EQ(h.stop(), S_OK);
    EXPECT_EQ(config->SetFormat(other), VFW_E_NOT_IN_GRAPH);
}

TEST(RunningOptions, LameAppliesItsSettingsOnlyWhileStopped) {
    RefPtr<IBaseFilter> f = LameEncoder::create();
    RefPtr<IAudioEncoderProperties> p = query<IAudioEncoderProperties>(f);
    ASSERT_TRUE(p);
    FilterHarness h(f.get());
    h.setUpstreamTypes({pcmType(44100, 2)});
    ASSERT_EQ(h.connect(), S_OK);
    ASSERT_EQ(h.run(), S_OK);
    std::atomic<bool> streaming{true};
    std::atomic<int> pending{0}, refused{0}, unexpected{0};
    std::thread settings([&] {
        uint32_t kbps = 128;
        while (streaming.load()) {
            kbps = kbps == 128 ? 192 : 128;
            (p->set_Bitrate(kbps) == S_OK ? pending : unexpected)++;
            (p->ApplyChanges() == VFW_E_NOT_STOPPED ? refused : unexpected)++;
        }
    });
    constexpr size_t kBlock = 4608 * 4;  // 4608 stereo 16-bit frames
    std::vector<ReceivedSample> last = streamWithFlushes(
        h, rawSamples(pcmFixture(44100, 2), kBlock, 4608 * kUnitsPerSecond / 44100, 30));
    streaming = false;
    settings.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(pending.load(), 0);
    EXPECT_GT(refused.load(), 0);

    // The stream kept its start's 128 kbit/s after every flush.
    ASSERT_FALSE(last.empty());
    std::optional<WaveFormatEx> w = WaveFormatEx::read(last.front().type.formatBytes());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->avgBytesPerSec, 128000u / 8);
    for (const ReceivedSample& s : last)
        EXPECT_LE(s.data.size(), 144u * 128000 / 44100 + 1);
    EXPECT_EQ(h.stop(), S_OK);
    EXPECT_NE(p->ApplyChanges(), VFW_E_NOT_STOPPED);
}

}  // namespace
}  // namespace tessaly::test
