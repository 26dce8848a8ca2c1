// Configuration of the fixed encoders against test doubles: call order, the bytes sent, the
// output type stamped, the state size check; the MP3 encoder's call order; the properties
// buttons.
#include "engine/EncoderConfig.h"

#include <gtest/gtest.h>

#include "engine/EncoderDoubles.h"
#include "engine/EncoderPresets.h"
#include "engine/EncoderProperties.h"
#include "platform/ByteOrder.h"

namespace tessaly {
namespace {

using test::FakeMp3Encoder;
using test::FakeVideoCompressor;

using Configure = HRESULT (*)(IBaseFilter*, uint32_t);

// Checks encoder set-up by handing recording doubles to the configure functions and comparing
// calls, bytes and media types afterwards. The three video encoders run through the same
// parameterised tests, and each VideoCase row supplies what differs: the function, its preset, the
// state size the double reports, the recorded text of the call that carries the state, and the
// code stamped on the output type. Separate tests cover rate rounding, unusual format blocks,
// fixed words inside the presets, the MP3 encoder's call sequence, and the choice between a codec
// dialog and property pages.
struct VideoCase {
    const char* name;
    Configure configure;
    const EncoderPreset& preset;
    int32_t stateSize;
    const char* sendCall;
    const char fourCc[5];
};

// The parameter is a row index for videoCase(), which does no range check, so the Values list at
// the instantiation must change together with the table.
class VideoEncoderConfig : public ::testing::TestWithParam<int> {};

const VideoCase& videoCase(int i) {
    // Built once, on the first call, and kept until the program ends, so the returned references
    // stay valid across tests.
    static const VideoCase cases[] = {
        {"xvid", ConfigureXvidEncoder, xvidPreset(), 3532, "SetState", "XVID"},
        {"divx", ConfigureDivxEncoder, divxPreset(), 3532, "SetState", "DIVX"},
        {"x264", ConfigureX264Encoder, x264Preset(), 9048, "SendDriverMessage 20481", "H264"},
    };
    return cases[i];
}

TEST_P(VideoEncoderConfig, PatchesBitrateSendsStateAndStampsType) {
    const VideoCase& c = videoCase(GetParam());
    auto encoder = makeRef<FakeVideoCompressor>(c.stateSize);
    // 1928975 bit/s is 1928.975 kbps, which rounds up to 1929.
    EXPECT_EQ(c.configure(encoder.get(), 1928975), S_OK);
    // The order matters: the size is queried before anything is sent, and the output type is
    // touched only after the state was accepted.
    EXPECT_EQ(encoder->calls,
              (std::vector<std::string>{"GetStateSize", c.sendCall, "GetFormat", "SetFormat"}));
    // The preset with 1929 kbps at its bitrate field, every other byte unchanged.
    ASSERT_EQ(encoder->received.size(), size_t(c.stateSize));
    // Working on a copy leaves the shared preset as it was for the other tests.
    std::vector<uint8_t> expected = c.preset.bytes;
    storeLe32(expected.data() + c.preset.bitrateOffset, 1929);
    EXPECT_EQ(encoder->received, expected);

    ASSERT_EQ(encoder->output().setFormats.size(), 1u);
    const MediaType& type = encoder->output().setFormats[0];
    uint32_t code = makeFourCc(c.fourCc);
    EXPECT_EQ(type.subType, Guid::fromFourCc(code));
    auto vih = VideoInfoHeader::read(type.format);
    ASSERT_TRUE(vih);
    // The header carries the rounded rate times 1000, not the 1928975 passed in, so it agrees with
    // the number patched into the state.
    EXPECT_EQ(vih->bitRate, 1929000u);
    EXPECT_EQ(vih->bmi.compression, code);
    // 640 is the width the double put into its initial type; finding it here shows that the type
    // was read and modified, not built afresh.
    EXPECT_EQ(vih->bmi.width, 640);
}

TEST_P(VideoEncoderConfig, StateOfAnotherSizeFailsWithoutSending) {
    const VideoCase& c = videoCase(GetParam());
    // Eight bytes short of the preset, for example 3524 against 3532. A preset sent to a codec
    // with another state layout would be misread, so the mismatch must stop the call before the
    // send.
    auto encoder = makeRef<FakeVideoCompressor>(c.stateSize - 8);
    EXPECT_EQ(c.configure(encoder.get(), 800000), E_FAIL);
    EXPECT_EQ(encoder->calls, (std::vector<std::string>{"GetStateSize"}));
    EXPECT_TRUE(encoder->received.empty());
}

TEST_P(VideoEncoderConfig, FailuresReturnTheirCodes) {
    const VideoCase& c = videoCase(GetParam());
    EXPECT_EQ(c.configure(nullptr, 1000), E_POINTER);
    // BareFilter offers no compressor interface, so the interface query fails before any call can
    // be recorded.
    auto bare = makeRef<test::BareFilter>();
    EXPECT_EQ(c.configure(bare.get(), 1000), E_NOINTERFACE);

    auto sizeFails = makeRef<FakeVideoCompressor>(c.stateSize);
    sizeFails->getStateResult = E_OUTOFMEMORY;
    EXPECT_EQ(c.configure(sizeFails.get(), 1000), E_OUTOFMEMORY);

    auto sendFails = makeRef<FakeVideoCompressor>(c.stateSize);
    // The same field answers SetState and SendDriverMessage, so this covers all three codecs. A
    // rejected state must leave the output pin's format alone.
    sendFails->setStateResult = E_INVALIDARG;
    EXPECT_EQ(c.configure(sendFails.get(), 1000), E_INVALIDARG);
    EXPECT_TRUE(sendFails->output().setFormats.empty());

    // Without a pin that takes a format the state is still sent, and that is success.
    auto noConfigPin = makeRef<FakeVideoCompressor>(c.stateSize);
    noConfigPin->withConfigPin = false;
    EXPECT_EQ(c.configure(noConfigPin.get(), 1000), S_OK);
    // SetFormat's own result is not examined.
    auto setFormatFails = makeRef<FakeVideoCompressor>(c.stateSize);
    setFormatFails->output().setFormatResult = E_FAIL;
    EXPECT_EQ(c.configure(setFormatFails.get(), 1000), S_OK);
}

// The lambda turns the row name into the test name's suffix, as in FailuresReturnTheirCodes/xvid.
// GoogleTest requires these suffixes to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoEncoderConfig, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(videoCase(info.param).name); });

TEST(EncoderConfig, KbpsRoundUp) {
    EXPECT_EQ(bitrateKbpsRoundedUp(0), 0u);
    EXPECT_EQ(bitrateKbpsRoundedUp(1), 1u);
    EXPECT_EQ(bitrateKbpsRoundedUp(1000), 1u);
    EXPECT_EQ(bitrateKbpsRoundedUp(1001), 2u);
    EXPECT_EQ(bitrateKbpsRoundedUp(1928975), 1929u);
    // The largest input guards against overflow: adding 999 in 32 bits before dividing would wrap
    // round to 998 and give 0.
    EXPECT_EQ(bitrateKbpsRoundedUp(0xFFFFFFFF), 4294968u);
}

TEST(EncoderConfig, VideoInfo2TypeIsStampedAtItsBitmapHeader) {
    auto encoder = makeRef<FakeVideoCompressor>(9048);
    VideoInfoHeader2 vih2;
    vih2.bmi.width = 320;
    vih2.bmi.height = 240;
    // Replaces the double's default type with one whose bitmap header lies at another offset,
    // behind the extra fields of the longer structure. Writing at the shorter structure's offset
    // would miss the compression field read below.
    encoder->output().format = makeVideoInfo2Type(MEDIASUBTYPE_RGB24, vih2);
    ASSERT_EQ(ConfigureX264Encoder(encoder.get(), 2000000), S_OK);
    auto out = VideoInfoHeader2::read(encoder->output().setFormats.at(0).format);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bitRate, 2000000u);
    EXPECT_EQ(out->bmi.compression, makeFourCc("H264"));
}

TEST(EncoderConfig, TypeWithoutVideoInfoGetsOnlyTheSubtype) {
    auto encoder = makeRef<FakeVideoCompressor>(3532);
    MediaType other(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_MPEG2Video);
    // Eight filler bytes are no video info header, so there is no place for a rate or a code; the
    // block must come back byte for byte.
    other.format.assign(8, 0xAB);
    encoder->output().format = other;
    ASSERT_EQ(ConfigureXvidEncoder(encoder.get(), 700000), S_OK);
    const MediaType& set = encoder->output().setFormats.at(0);
    EXPECT_EQ(set.subType, MEDIASUBTYPE_XVID);
    EXPECT_EQ(set.format, other.format);
}

TEST(EncoderPresets, FixedFields) {
    const auto& xvid = xvidPreset().bytes;
    const auto& divx = divxPreset().bytes;
    const auto& x264 = x264Preset().bytes;
    // The sizes are asserted first because the loads below index straight into the vectors. They
    // equal the state sizes in videoCase(), without which the configure functions would return
    // E_FAIL.
    ASSERT_EQ(xvid.size(), 3532u);
    ASSERT_EQ(divx.size(), 3532u);
    ASSERT_EQ(x264.size(), 9048u);
    EXPECT_EQ(loadLe32(&xvid[0]), 0u);
    EXPECT_EQ(loadLe32(&xvid[4]), 700u);
    EXPECT_EQ(loadLe32(&xvid[8]), 570000u);
    // The string is built up to the first zero byte, so this also checks that the path is
    // terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&xvid[12])), ".\\video.pass");
    // DivX differs from Xvid in the two fixed words, and in the motion search effort and the
    // depth of the decisions that keep its cost at the Xvid preset's.
    EXPECT_EQ(loadLe32(&xvid[3472]), 0u);
    EXPECT_EQ(loadLe32(&divx[3472]), 1u);
    EXPECT_EQ(loadLe32(&xvid[3492]), 0x10Fu);
    EXPECT_EQ(loadLe32(&divx[3492]), 0x1CFu);
    EXPECT_EQ(loadLe32(&divx[3488]), 2u);
    EXPECT_EQ(loadLe32(&xvid[3508]), 0u);
    EXPECT_EQ(loadLe32(&divx[3508]), 1u);
    // Sets the four words that differ to Xvid's values in a copy. If the whole arrays then match,
    // no other byte differs, so a new difference between the presets must be added here too.
    std::vector<uint8_t> masked = divx;
    storeLe32(&masked[3472], 0);
    storeLe32(&masked[3492], 0x10F);
    storeLe32(&masked[3488], loadLe32(&xvid[3488]));
    storeLe32(&masked[3508], 0);
    EXPECT_EQ(masked, xvid);

    EXPECT_EQ(loadLe32(&x264[4]), 3u);
    EXPECT_EQ(loadLe32(&x264[8]), 26u);
    EXPECT_EQ(loadLe32(&x264[12]), 260u);
    EXPECT_EQ(loadLe32(&x264[16]), 800u);
    EXPECT_EQ(loadLe32(&x264[20]), 1u);
    EXPECT_EQ(loadLe32(&x264[32]), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&x264[36])), ".\\x264.stats");
    // The length is given because the four characters need not be followed by a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&x264[4424]), 4), "H264");
    // Our own choices: key frame distance, motion search, profile.
    EXPECT_EQ(loadLe32(&xvid[3484]), 250u);
    EXPECT_EQ(loadLe32(&xvid[3488]), 6u);
    EXPECT_EQ(loadLe32(&x264[304]), 3u);
    EXPECT_EQ(loadLe32(&x264[316]), 250u);
    EXPECT_EQ(loadLe32(&x264[312]), 3u);  // B-frames, as x264's medium preset
}

TEST(LameConfig, CallOrderAndLadderBitrate) {
    auto lame = makeRef<FakeMp3Encoder>();
    // The sample rate limits the bitrate: at 22050 Hz the MPEG-2 Layer III rates end at 160 kbps,
    // so a request for 192 becomes 160. At 48000 Hz, 192 is available and is kept. That is why
    // get_SampleRate must come before set_Bitrate.
    lame->sampleRate = 22050;
    EXPECT_EQ(ConfigureLameEncoder(lame.get(), 192000), S_OK);
    EXPECT_EQ(lame->calls,
              (std::vector<std::string>{"DefaultAudioEncoderProperties", "get_SampleRate",
                                        "set_SampleOverlap 0", "set_Bitrate 160", "ApplyChanges"}));
    auto high = makeRef<FakeMp3Encoder>();
    high->sampleRate = 48000;
    EXPECT_EQ(ConfigureLameEncoder(high.get(), 192000), S_OK);
    EXPECT_EQ(high->bitrate, 192u);
    auto zero = makeRef<FakeMp3Encoder>();
    // A zero request is not passed on as zero; at the double's default 44100 Hz it ends up as 64
    // kbps.
    EXPECT_EQ(ConfigureLameEncoder(zero.get(), 0), S_OK);
    EXPECT_EQ(zero->bitrate, 64u);
}

TEST(LameConfig, StopsAtTheFirstFailure) {
    EXPECT_EQ(ConfigureLameEncoder(nullptr, 128000), E_POINTER);
    auto bare = makeRef<test::BareFilter>();
    EXPECT_EQ(ConfigureLameEncoder(bare.get(), 128000), E_NOINTERFACE);
    const char* steps[] = {"DefaultAudioEncoderProperties", "get_SampleRate", "set_SampleOverlap",
                           "set_Bitrate", "ApplyChanges"};
    // Fails each step in turn. The double records a call before failing it, so a failure at index
    // i leaves i + 1 entries; one more would mean that configuration carried on.
    for (size_t i = 0; i < std::size(steps); ++i) {
        auto lame = makeRef<FakeMp3Encoder>();
        lame->failAt = steps[i];
        EXPECT_EQ(ConfigureLameEncoder(lame.get(), 128000), E_UNEXPECTED) << steps[i];
        EXPECT_EQ(lame->calls.size(), i + 1) << steps[i];
    }
}

TEST(EncoderProperties, DialogOrPagesOrNothing) {
    // Only the address of this variable matters: it stands for the parent window and is compared,
    // never read.
    int parent = 0;
    EXPECT_EQ(HasEncoderProperties(nullptr, &parent), S_FALSE);
    EXPECT_EQ(ShowEncoderProperties("x", nullptr, &parent), E_POINTER);

    auto codec = makeRef<FakeVideoCompressor>(3532);
    EXPECT_EQ(HasEncoderProperties(codec.get(), &parent), S_OK);
    // Dialog 4 is the query, which asks whether a configuration dialog exists without opening it;
    // dialog 1 below opens it.
    EXPECT_EQ(codec->calls.back(), "ShowDialog 4");
    EXPECT_EQ(codec->lastParent, &parent);
    codec->queryConfigResult = S_FALSE;
    EXPECT_EQ(HasEncoderProperties(codec.get(), &parent), S_FALSE);
    // Showing does not depend on the query: it succeeds although the query now answers S_FALSE.
    EXPECT_EQ(ShowEncoderProperties("Xvid", codec.get(), &parent), S_OK);
    EXPECT_EQ(codec->calls.back(), "ShowDialog 1");

    auto pages = makeRef<test::FakePagesFilter>(2);
    // This filter has no codec dialogs, so the answer comes from its page count.
    EXPECT_EQ(HasEncoderProperties(pages.get(), &parent), S_OK);
    pages->showResult = S_FALSE;
    EXPECT_EQ(ShowEncoderProperties("LAME Audio Encoder", pages.get(), &parent), S_FALSE);
    EXPECT_EQ(pages->shownCaption, "LAME Audio Encoder");
    EXPECT_EQ(pages->lastParent, &parent);
    auto noPages = makeRef<test::FakePagesFilter>(0);
    EXPECT_EQ(HasEncoderProperties(noPages.get(), nullptr), S_FALSE);
    auto brokenPages = makeRef<test::FakePagesFilter>(1);
    // A failed count is handed back as an error, unlike a count of zero, which just means there is
    // nothing to show.
    brokenPages->pageCountResult = E_UNEXPECTED;
    EXPECT_EQ(HasEncoderProperties(brokenPages.get(), nullptr), E_UNEXPECTED);

    auto bare = makeRef<test::BareFilter>();
    EXPECT_EQ(HasEncoderProperties(bare.get(), nullptr), S_FALSE);
    EXPECT_EQ(ShowEncoderProperties("x", bare.get(), nullptr), E_NOINTERFACE);
}

}  // namespace
}  // namespace tessaly
