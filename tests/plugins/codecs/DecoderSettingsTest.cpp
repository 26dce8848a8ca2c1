// The decoders follow the per-user store: a DWORD 0 under a format's value name makes the decoder
// refuse that format (and only that one); "mixerOut" 1 mixes 5.1 AC-3 down to stereo, 0 to mono.
// The test program runs with a store of its own (a temporary XDG_CONFIG_HOME, CodecTestMain.cpp).
#include <gtest/gtest.h>

#include "CodecTestKit.h"
#include "avcodec/AudioDecoder.h"
#include "avcodec/DecoderSettings.h"
#include "avcodec/VideoDecoder.h"
#include "codeckit/PcmFormat.h"
#include "mediakit/FormatBlocks.h"
#include "platform/UserRegistry.h"

namespace tessaly::test {
namespace {

// Gives each test an empty store to start from, and a check of whether a decoder's input pin takes
// a type.
class DecoderStore : public ::testing::Test {
  protected:
    void TearDown() override {
        UserRegistry& store = UserRegistry::instance();
        // Without this, a format disabled by one test would stay disabled in the next, and the
        // check made with no key at all would depend on test order.
        store.deleteKey("Software\\GNU");
    }
    static bool accepts(IBaseFilter* filter, const MediaType& type) {
        RefPtr<IPin> in;
        filter->FindPin("In", &in);
        // A missing pin counts as refusal, and so does S_FALSE, which is why the answer is
        // compared with S_OK.
        return in && in->QueryAccept(type) == S_OK;
    }
};

// Guards the other tests: TearDown deletes keys, which must happen in the temporary store set up
// by the test program's main().
TEST_F(DecoderStore, StoreIsTheTestsOwn) {
    EXPECT_NE(UserRegistry::instance().filePath().find("tessaly-test-"), std::string::npos);
}

// One decoder instance is used throughout, so the changed answers show that the store is read
// again on each query and not just when the decoder is created.
TEST_F(DecoderStore, ZeroDisablesOnlyThatVideoFormat) {
    DemuxedStream h264 = demux(videoFixture("dec_h264.mp4", {"-c:v", "libx264", "-bf", "2", "-g",
                                                             "6", "-pix_fmt", "yuv420p"}),
                               AVMEDIA_TYPE_VIDEO);
    DemuxedStream xvid = demux(
        videoFixture("dec_mpeg4.avi", {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-g", "6"}),
        AVMEDIA_TYPE_VIDEO);
    RefPtr<IBaseFilter> decoder = VideoDecoder::create();
    EXPECT_TRUE(accepts(decoder.get(), h264.type));  // no key at all: enabled

    UserRegistry::instance().writeDword(kVideoDecoderKey, "h264", 0);
    EXPECT_FALSE(accepts(decoder.get(), h264.type));
    EXPECT_TRUE(accepts(decoder.get(), xvid.type));
    // The refusal has to hold for a real connection too, not only when the pin is asked.
    FilterHarness h(decoder.get());
    h.setUpstreamTypes({h264.type});
    EXPECT_TRUE(failed(h.connectInput()));

    UserRegistry::instance().writeDword(kVideoDecoderKey, "h264", 1);
    EXPECT_TRUE(accepts(decoder.get(), h264.type));
    UserRegistry::instance().writeDword(kVideoDecoderKey, "xvid", 0);
    EXPECT_FALSE(accepts(decoder.get(), xvid.type));
    // A value of another type leaves the format enabled.
    UserRegistry::instance().writeString(kVideoDecoderKey, "xvid", "0");
    EXPECT_TRUE(accepts(decoder.get(), xvid.type));
}

TEST_F(DecoderStore, ZeroDisablesAnAudioFormat) {
    DemuxedStream ac3 =
        demux(audioFixture("dec_audio.ac3", {"-c:a", "ac3"}, 48000, 2), AVMEDIA_TYPE_AUDIO);
    RefPtr<IBaseFilter> decoder = AudioDecoder::create();
    EXPECT_TRUE(accepts(decoder.get(), ac3.type));
    UserRegistry::instance().writeDword(kAudioDecoderKey, "ac3", 0);
    EXPECT_FALSE(accepts(decoder.get(), ac3.type));
    // Any value but 0 should enable the format, not just 1; 15 stands for the rest.
    UserRegistry::instance().writeDword(kAudioDecoderKey, "ac3", 15);
    EXPECT_TRUE(accepts(decoder.get(), ac3.type));
}

// Runs the same six-channel stream once for each setting and reads the channel count from the type
// of the first decoded buffer.
TEST_F(DecoderStore, MixerOutDownmixesFivePointOneAc3) {
    DemuxedStream ac3 =
        demux(audioFixture("dec_audio51.ac3", {"-c:a", "ac3"}, 48000, 6), AVMEDIA_TYPE_AUDIO);
    struct Case {
        // Empty means that nothing is written, so the decoder finds no value.
        std::optional<uint32_t> mixerOut;
        int channels;
    };
    // The case without a value has to come first, because written values stay in the store until
    // TearDown. The last one, 7, is neither 0 nor 1 and leaves all six channels in place.
    for (const Case& c : {Case{std::nullopt, 6}, Case{1u, 2}, Case{0u, 1}, Case{7u, 6}}) {
        if (c.mixerOut)
            UserRegistry::instance().writeDword(kAudioMixerKey, kMixerOutValue, *c.mixerOut);
        // A new decoder and harness for each case, so no connection or format is carried over from
        // the one before.
        RefPtr<IBaseFilter> decoder = AudioDecoder::create();
        FilterHarness h(decoder.get());
        ASSERT_EQ(streamThrough(h, ac3.type, ac3.samples, ac3.largestSample), S_OK);
        std::vector<ReceivedSample> out = h.received();
        ASSERT_FALSE(out.empty());
        std::optional<PcmInput> pcm = readPcm16Input(out.front().type);
        ASSERT_TRUE(pcm);
        EXPECT_EQ(pcm->channels, c.channels) << (c.mixerOut ? int(*c.mixerOut) : -1);
        EXPECT_EQ(pcm->sampleRate, 48000u);
        // Divides by the output's own block size (12 bytes for six channels, 4 for stereo, 2 for
        // mono), so the frame count does not depend on the mixing.
        size_t frames = totalBytes(out) / size_t(pcm->blockAlign);
        // Half a second at 48000 Hz is 24000 frames, and at least nine tenths of them, 21600, have
        // to arrive.
        EXPECT_GE(frames, 24000u * 9 / 10);
    }
}

}  // namespace
}  // namespace tessaly::test
