// The "ffdshow Audio Decoder": every audio format the splitters produce decodes to 16-bit PCM at
// the stream's rate and channel count, with continuous times.
#include <gtest/gtest.h>

#include <cmath>

#include "CodecTestKit.h"
#include "avcodec/AudioDecoder.h"
#include "codeckit/PcmFormat.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly::test {
namespace {

// One input format. The codec member holds the ffmpeg arguments for the fixture, whose file
// extension selects the container. Rate and channels serve twice, to generate the tones and as the
// expected output.
struct AudioCase {
    const char* name;
    const char* file;
    std::vector<std::string> codec;
    int rate;
    int channels;
};

// clang-format off
const AudioCase kCases[] = {
    {"Mp3", "dec_audio.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 44100, 2},
    {"Mp2", "dec_audio.mp2", {"-c:a", "mp2"}, 48000, 2},
    {"Ac3", "dec_audio.ac3", {"-c:a", "ac3"}, 48000, 2},
    {"Ac3FivePointOne", "dec_audio51.ac3", {"-c:a", "ac3"}, 48000, 6},
    {"Aac", "dec_audio.m4a", {"-c:a", "aac"}, 44100, 2},
    {"Dts", "dec_audio.dts", {"-c:a", "dca", "-strict", "-2"}, 48000, 2},
    {"Vorbis", "dec_audio.oga", {"-c:a", "libvorbis"}, 44100, 2},
    {"Opus", "dec_audio.opus", {"-c:a", "libopus"}, 48000, 2},
    {"Wma", "dec_audio.wma", {"-c:a", "wmav2"}, 44100, 2},
    {"Flac", "dec_audio.flac", {"-c:a", "flac"}, 44100, 2},
    {"Pcm8BitMono", "dec_audio_u8.wav", {"-c:a", "pcm_u8"}, 22050, 1},
};
// clang-format on

class AudioDecoding : public ::testing::TestWithParam<AudioCase> {};

// Compares the decoder with what the fixture was made from (rate, channels, length) and with the
// ffmpeg tool's idea of the first frame time, so no stored reference output is needed.
TEST_P(AudioDecoding, DecodesTo16BitPcmWithRateChannelsAndTimes) {
    const AudioCase& c = GetParam();
    std::string path = audioFixture(c.file, c.codec, c.rate, c.channels);
    DemuxedStream stream = demux(path, AVMEDIA_TYPE_AUDIO);
    ASSERT_FALSE(stream.samples.empty()) << path;

    RefPtr<IBaseFilter> decoder = AudioDecoder::create();
    FilterHarness h(decoder.get());
    ASSERT_EQ(streamThrough(h, stream.type, stream.samples, stream.largestSample), S_OK);
    std::vector<ReceivedSample> out = h.received();
    ASSERT_FALSE(out.empty());

    const MediaType& type = out.front().type;
    std::optional<PcmInput> pcm = readPcm16Input(type);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(int(pcm->sampleRate), c.rate);
    EXPECT_EQ(pcm->channels, c.channels);
    std::optional<WaveFormatEx> wfx = WaveFormatEx::read(type.formatBytes());
    ASSERT_TRUE(wfx);
    // Plain PCM headers cannot say which speaker a channel belongs to, so more than two channels
    // need the extensible form. Only the 5.1 case takes that branch.
    EXPECT_EQ(wfx->formatTag, c.channels > 2 ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM);

    // About half a second of sound (codecs add their priming and padding), not silence.
    size_t frames = totalBytes(out) / size_t(pcm->blockAlign);
    // For 48000 Hz the bounds are 21600 and 31200 frames around the nominal 24000.
    EXPECT_GE(frames, size_t(c.rate * 0.45));
    EXPECT_LE(frames, size_t(c.rate * 0.65));
    double energy = 0;
    size_t count = 0;
    for (const auto& s : out) {
        // The bound on i + 1 keeps an odd last byte from being read as half a value.
        for (size_t i = 0; i + 1 < s.data.size(); i += 2, ++count) {
            // Little endian, and the shift binds tighter than the or: bytes 0x34, 0x12 give
            // 0x1234.
            int16_t v = int16_t(s.data[i] | s.data[i + 1] << 8);
            energy += double(v) * v;
        }
    }
    // Root mean square of all channels together. A tone at half of full scale has about 11585, so
    // 1000 is far below real sound yet well above rounding noise.
    EXPECT_GT(std::sqrt(energy / double(count)), 1000.0);

    // Times: from where the ffmpeg tool's first decoded frame starts, each buffer beginning where
    // the previous one ended.
    EXPECT_NEAR(double(out[0].start) * 1e-7, probeFirstFrameTime(path, true), 0.03);
    for (size_t i = 1; i < out.size(); ++i) {
        EXPECT_EQ(out[i].start, out[i - 1].stop) << i;
        // The length follows from the byte count: 1152 frames at 44100 Hz give 261224 units of 100
        // ns, with the fraction dropped.
        ReferenceTime expected =
            ReferenceTime(out[i].data.size() / size_t(pcm->blockAlign)) * 10'000'000 / c.rate;
        // Buffers must join exactly although their lengths are rarely whole units, so a single
        // buffer may differ from its ideal length by two units.
        EXPECT_NEAR(double(out[i].stop - out[i].start), double(expected), 2.0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioDecoding, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Compared with S_OK and not tested for failure, because S_FALSE also means refusal but counts as
// a success code.
TEST(AudioDecoder, RefusesVideo) {
    RefPtr<IBaseFilter> decoder = AudioDecoder::create();
    RefPtr<IPin> in;
    ASSERT_EQ(decoder->FindPin("In", &in), S_OK);
    EXPECT_NE(in->QueryAccept(rgb24Type(64, 48, 400000)), S_OK);
}

}  // namespace
}  // namespace tessaly::test
