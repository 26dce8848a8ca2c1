// The audio compressors and the LAME encoder: 16-bit PCM in, packets out that the ffmpeg tool
// decodes completely with the right rate, channels and duration; LAME configured the way the
// program does it (IAudioEncoderProperties) announces and keeps its bitrate.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CodecTestKit.h"
#include "avcodec/Compressors.h"
#include "lame/LameEncoder.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly::test {
namespace {

// Frames in one pushed sample. At 48000 Hz stereo that is 16384 bytes and 853333 units of 100 ns;
// two seconds are 96000 frames, so 23 full samples and a last one of 1792 frames.
constexpr size_t kChunkFrames = 4096;

// What came out of the encoder. The type is that of the first packet and stays default when there
// are no packets, so callers check for packets before they read it.
struct Encoded {
    MediaType type;
    std::vector<ReceivedSample> packets;
};

// Encodes two seconds of tones at `rate` on `channels` channels; `configure` runs between the
// input's and the output's connection.
Encoded encode(IBaseFilter* f, int rate, int channels,
               const std::function<void(IBaseFilter*)>& configure = {}) {
    Encoded e;
    const size_t block = size_t(channels) * 2;
    // The duration is a whole number of 100 ns units, so the division drops the fraction. The
    // multiplication has to come first to keep the precision.
    std::vector<SampleSpec> samples = rawSamples(pcmFixture(rate, channels), kChunkFrames * block,
                                                 ReferenceTime(kChunkFrames) * 10'000'000 / rate);
    FilterHarness h(f);
    h.setUpstreamTypes({pcmType(rate, channels)});
    // A buffer holds exactly one chunk, the largest sample that is pushed.
    h.setUpstreamAllocator({4, int32_t(kChunkFrames * block), 0, 0});
    EXPECT_EQ(h.connectInput(), S_OK);
    // The input is connected by now because the encoder reports no sample rate before that
    // (VFW_E_NOT_CONNECTED, see PropertyChecks). The output is not yet connected, so the settings
    // can still shape the type agreed there.
    if (configure)
        configure(f);
    EXPECT_EQ(h.connectOutput(), S_OK);
    EXPECT_EQ(h.run(), S_OK);
    for (const SampleSpec& s : samples)
        EXPECT_EQ(h.push(s), S_OK);
    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    EXPECT_TRUE(h.waitForEndOfStream(20000));
    e.packets = h.received();
    if (!e.packets.empty())
        e.type = e.packets.front().type;
    return e;
}

double probeDuration(const std::string& file) {
    return probeNumber(probeFormat(file, "duration"), "duration", 0);
}

// One encoder setup: the compressor's short name, the file extension that selects the container,
// the codec name ffprobe should report, the format tag expected in the subtype, and the channel
// count for both input and output.
struct AudioCase {
    const char* shortName;
    const char* container;
    const char* ffprobeCodec;
    uint16_t tag;
    int channels;
};
// clang-format off
const AudioCase kCases[] = {
    {"pcm", "wav", "pcm_s16le", WAVE_FORMAT_PCM, 2},
    {"ac3", "mkv", "ac3", WAVE_FORMAT_AC3, 2},
    {"ac3", "mkv", "ac3", WAVE_FORMAT_AC3, 6},
    {"aac", "mkv", "aac", 0x00FF, 2},
    {"flac", "mkv", "flac", 0xF1AC, 2},
};
// clang-format on

class AudioCompressor : public ::testing::TestWithParam<AudioCase> {};

// Checks the announced type first, then writes the packets into a real container, so that the
// verdict on the data comes from the ffmpeg tools and not from the filter's own claims.
TEST_P(AudioCompressor, EncodesPcmThatDecodesCompletely) {
    const AudioCase& c = GetParam();
    RefPtr<IBaseFilter> f = createCompressor(c.shortName);
    ASSERT_TRUE(f);
    Encoded e = encode(f.get(), 48000, c.channels);
    ASSERT_FALSE(e.packets.empty());
    EXPECT_EQ(e.type.subType, Guid::fromFourCc(c.tag));
    std::optional<WaveFormatEx> w = WaveFormatEx::read(e.type.formatBytes());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->channels, c.channels);
    EXPECT_EQ(w->samplesPerSec, 48000u);
    EXPECT_NE(w->avgBytesPerSec, 0u);  // the AVI multiplexer needs it

    TempDir dir;
    std::string file = dir.file(std::string("out.") + c.container);
    ASSERT_TRUE(writeContainer(file, e.type, e.packets));
    EXPECT_EQ(decodeErrors(file), "");
    EXPECT_EQ(probeStreamField(file, "codec_name,sample_rate,channels"),
              std::string(c.ffprobeCodec) + ",48000," + std::to_string(c.channels));
    // The tolerance leaves room for whole codec frames and padding: an AAC frame of 1024 samples
    // lasts about 21 ms at 48000 Hz.
    EXPECT_NEAR(probeDuration(file), 2.0, 0.1);
}

// The channel count is part of the name because gtest wants unique names and ac3 occurs twice,
// giving "ac32" and "ac36".
INSTANTIATE_TEST_SUITE_P(Codecs, AudioCompressor, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             return std::string(info.param.shortName) +
                                    std::to_string(info.param.channels);
                         });

// The program's ConfigureLameEncoder sequence.
HRESULT configureLame(IBaseFilter* f, uint32_t kbps, uint32_t* rate) {
    RefPtr<IAudioEncoderProperties> p = query<IAudioEncoderProperties>(f);
    if (!p)
        return E_NOINTERFACE;
    // Each call runs only if the one before succeeded, and the first failure is returned. The rate
    // is read after the defaults are set, so it shows what the encoder chose by itself.
    HRESULT hr = p->DefaultAudioEncoderProperties();
    if (succeeded(hr))
        hr = p->get_SampleRate(rate);
    if (succeeded(hr))
        hr = p->set_SampleOverlap(0);
    if (succeeded(hr))
        hr = p->set_Bitrate(kbps);
    // Applied last, so that it covers both the overlap and the bitrate.
    if (succeeded(hr))
        hr = p->ApplyChanges();
    return hr;
}

TEST(LameEncoder, ConfiguredLikeTheProgramGivesMp3AtTheBitrate) {
    RefPtr<IBaseFilter> f = LameEncoder::create();
    uint32_t rate = 0;
    // The rate is captured by reference and filled while encode() runs. The 0 it starts with would
    // fail the check below if the callback never ran.
    Encoded e = encode(f.get(), 44100, 2, [&rate](IBaseFilter* filter) {
        EXPECT_EQ(configureLame(filter, 160, &rate), S_OK);
    });
    EXPECT_EQ(rate, 44100u);
    ASSERT_FALSE(e.packets.empty());
    EXPECT_EQ(e.type.subType, MEDIASUBTYPE_MP3);
    // The 18 bytes of WAVEFORMATEX plus the 12 extra bytes checked below.
    ASSERT_EQ(e.type.format.size(), 30u);  // MPEGLAYER3WAVEFORMAT
    std::optional<WaveFormatEx> w = WaveFormatEx::read(e.type.formatBytes());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->formatTag, WAVE_FORMAT_MPEGLAYER3);
    // The header counts bytes per second, so 160 kbit/s becomes 20000.
    EXPECT_EQ(w->avgBytesPerSec, 160000u / 8);
    EXPECT_EQ(w->extra.size(), 12u);
    // Starts at the second packet because each is compared with its predecessor. Start and stop
    // have to meet exactly; a rounding gap of a single unit fails.
    for (size_t i = 1; i < e.packets.size(); ++i) {
        EXPECT_TRUE(e.packets[i].syncPoint);
        EXPECT_EQ(e.packets[i].start, e.packets[i - 1].stop) << i;
    }

    TempDir dir;
    std::string file = dir.file("out.mp3");
    ASSERT_TRUE(writeContainer(file, e.type, e.packets));
    EXPECT_EQ(decodeErrors(file), "");
    EXPECT_EQ(probeStreamField(file, "codec_name,sample_rate,channels,bit_rate"),
              "mp3,44100,2,160000");
    EXPECT_NEAR(probeDuration(file), 2.0, 0.1);
}

// MP3 goes up to 48000 Hz and two channels, so 96000 Hz with six channels forces both conversions.
// The rate read during configuration must already be the reduced one, before the output is
// connected.
TEST(LameEncoder, ResamplesWhatLameCannotTakeAndMixesDownSurround) {
    RefPtr<IBaseFilter> f = LameEncoder::create();
    uint32_t rate = 0;
    Encoded e = encode(f.get(), 96000, 6, [&rate](IBaseFilter* filter) {
        EXPECT_EQ(configureLame(filter, 128, &rate), S_OK);
    });
    EXPECT_EQ(rate, 48000u);
    std::optional<WaveFormatEx> w = WaveFormatEx::read(e.type.formatBytes());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->samplesPerSec, 48000u);
    EXPECT_EQ(w->channels, 2);
    TempDir dir;
    std::string file = dir.file("out.mp3");
    ASSERT_TRUE(writeContainer(file, e.type, e.packets));
    EXPECT_EQ(decodeErrors(file), "");
    // Halving the rate must not change the length: 192000 input frames become about 96000, still
    // two seconds.
    EXPECT_NEAR(probeDuration(file), 2.0, 0.1);
}

// Works on a filter that is never connected, so the answers come from the property interface
// alone. The order matters, since each value read back depends on the calls before it.
TEST(LameEncoder, PropertyChecks) {
    RefPtr<IBaseFilter> f = LameEncoder::create();
    RefPtr<IAudioEncoderProperties> p = query<IAudioEncoderProperties>(f);
    ASSERT_TRUE(p);
    uint32_t v = 0;
    EXPECT_EQ(p->get_SampleRate(&v), VFW_E_NOT_CONNECTED);
    // 150 is not an MP3 bitrate, while 192 is. In the same way 44000 is refused below and 22050,
    // an MPEG-2 rate, is taken.
    EXPECT_EQ(p->set_Bitrate(150), E_INVALIDARG);
    EXPECT_EQ(p->set_Bitrate(192), S_OK);
    EXPECT_EQ(p->get_Bitrate(&v), S_OK);
    EXPECT_EQ(v, 192u);
    EXPECT_EQ(p->set_SampleRate(44000), E_INVALIDARG);
    EXPECT_EQ(p->set_SampleRate(22050), S_OK);
    // With a rate set explicitly the getter succeeds even without a connection, unlike the first
    // call of this test.
    EXPECT_EQ(p->get_SampleRate(&v), S_OK);
    EXPECT_EQ(v, 22050u);
    // Restoring the defaults replaces the 192 set above with 128.
    EXPECT_EQ(p->DefaultAudioEncoderProperties(), S_OK);
    EXPECT_EQ(p->get_Bitrate(&v), S_OK);
    EXPECT_EQ(v, 128u);
}

}  // namespace
}  // namespace tessaly::test
