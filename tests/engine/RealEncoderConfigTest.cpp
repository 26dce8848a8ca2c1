// Configuration of the real Xvid, x264 and LAME components (plugins): each is created from the
// moniker the fixed formats use, its input connected as in a conversion graph, configured, and
// then asked what it took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ConversionPlan.h"
#include "engine/EncoderConfig.h"
#include "engine/EncoderPresets.h"
#include "engine/EncoderProperties.h"
#include "engine/FilterCreation.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/TestSource.h"
#include "platform/ByteOrder.h"

namespace tessaly {
namespace {

// Describes uncompressed 24-bit RGB frames. The frame duration is in units of 100 ns, so 400000 is
// 40 ms, or 25 frames per second, and the test source below is built with the same number. Source
// and target rectangles both cover the whole frame.
MediaType rgbType(int width, int height) {
    VideoInfoHeader vih;
    vih.bmi.width = width;
    vih.bmi.height = height;
    vih.bmi.bitCount = 24;
    vih.bmi.sizeImage = dibImageBytes(width, height, 24);
    vih.avgTimePerFrame = 400000;
    vih.source = {0, 0, width, height};
    vih.target = vih.source;
    return makeVideoInfoType(MEDIASUBTYPE_RGB24, vih);
}

MediaType pcmType(uint32_t rate) {
    WaveFormatEx wfx;
    wfx.formatTag = WAVE_FORMAT_PCM;
    wfx.channels = 2;
    wfx.samplesPerSec = rate;
    wfx.bitsPerSample = 16;
    // Two channels of 16 bits take 4 bytes per sample frame, so the byte rate is rate * 4: 44100
    // gives 176400.
    wfx.blockAlign = 4;
    wfx.avgBytesPerSec = rate * 4;
    return makeWaveFormatType(MEDIASUBTYPE_PCM, wfx);
}

// Returns the first pin facing `direction`, or an empty pointer when the filter has none.
RefPtr<IPin> pinOf(IBaseFilter* filter, PinDirection direction) {
    for (RefPtr<IPin>& pin : filter->EnumPins())
        if (pin->QueryDirection() == direction)
            return pin;
    return {};
}

// An encoder from `moniker` in a graph, its input fed by a source of `input`.
struct ConnectedEncoder {
    RefPtr<FilterGraph> graph = FilterGraph::create();
    RefPtr<IBaseFilter> source;
    RefPtr<IBaseFilter> encoder;

    // Uses EXPECT because gtest's ASSERT macros return from the enclosing function in a way a
    // constructor does not allow. If the encoder can't be created, nothing is added to the graph
    // and `encoder` stays null, so a test must assert on it before it calls the other members.
    ConnectedEncoder(const char* moniker, const MediaType& input) {
        source = makeRef<test::TestSource>(std::vector<MediaType>{input}, 1, 400000);
        EXPECT_EQ(CreateFilterFromDisplayName(moniker, &encoder), S_OK) << moniker;
        if (!encoder)
            return;
        graph->AddFilter(source.get(), "Source");
        graph->AddFilter(encoder.get(), "Encoder");
        RefPtr<IPin> out = pinOf(source.get(), PinDirection::Output);
        RefPtr<IPin> in = pinOf(encoder.get(), PinDirection::Input);
        EXPECT_EQ(graph->ConnectDirect(out.get(), in.get(), nullptr), S_OK);
    }
    std::vector<uint8_t> state() {
        // The first call, with a null buffer, obtains the size and the second fills a buffer of
        // that size. Comparing the result with a preset therefore checks its length as well as its
        // bytes.
        RefPtr<IAMVfwCompressDialogs> dialogs = query<IAMVfwCompressDialogs>(encoder);
        int32_t size = 0;
        EXPECT_EQ(dialogs->GetState(nullptr, &size), S_OK);
        std::vector<uint8_t> bytes(size_t(size), 0);
        EXPECT_EQ(dialogs->GetState(bytes.data(), &size), S_OK);
        return bytes;
    }
    // Reads the format through the output pin's stream configuration. If that interface is
    // missing, the failure is recorded and a default media type is returned, so the caller still
    // runs on to its own checks.
    MediaType outputType() {
        RefPtr<IAMStreamConfig> config =
            query<IAMStreamConfig>(pinOf(encoder.get(), PinDirection::Output));
        MediaType type;
        EXPECT_TRUE(config);
        if (config) {
            EXPECT_EQ(config->GetFormat(&type), S_OK);
        }
        return type;
    }
};

// One compressor setup and the code its output must carry. `fourCc` has room for four characters
// and the terminating zero, so it also serves as trace text.
struct RealVideoCase {
    const char* moniker;
    HRESULT (*configure)(IBaseFilter*, uint32_t);
    const EncoderPreset& preset;
    const char fourCc[5];
};

TEST(RealEncoderConfig, VideoCompressorsTakeThePresetAndTheCode) {
    const RealVideoCase cases[] = {
        {kXvidEncoderMoniker, ConfigureXvidEncoder, xvidPreset(), "XVID"},
        {kXvidEncoderMoniker, ConfigureDivxEncoder, divxPreset(), "DIVX"},
        {kX264EncoderMoniker, ConfigureX264Encoder, x264Preset(), "H264"},
    };
    for (const RealVideoCase& c : cases) {
        SCOPED_TRACE(c.fourCc);
        ConnectedEncoder e(c.moniker, rgbType(320, 240));
        ASSERT_TRUE(e.encoder);
        // The request is in bits per second but the preset stores kilobits: 1928.975 becomes 1929,
        // where truncation would give 1928.
        ASSERT_EQ(c.configure(e.encoder.get(), 1928975), S_OK);

        // The state must match the preset byte for byte, except for the 32-bit little-endian
        // bitrate at its offset. The bytes are copied first, so patching the bitrate leaves the
        // preset itself unchanged.
        std::vector<uint8_t> expected = c.preset.bytes;
        storeLe32(expected.data() + c.preset.bitrateOffset, 1929);
        EXPECT_EQ(e.state(), expected);

        MediaType out = e.outputType();
        EXPECT_EQ(out.subType, Guid::fromFourCc(makeFourCc(c.fourCc)));
        std::optional<VideoFacts> facts = readVideoFacts(out);
        ASSERT_TRUE(facts);
        // The announced rate is built from the rounded kilobits, 1929 * 1000, and not from the
        // 1928975 requested.
        EXPECT_EQ(facts->bitRate, 1929000u);
        EXPECT_EQ(facts->bmi.compression, makeFourCc(c.fourCc));
        EXPECT_EQ(facts->bmi.width, 320);

        // The Xvid codec has a configuration dialog (x264's has none).
        if (std::string(c.moniker) == kXvidEncoderMoniker) {
            EXPECT_EQ(HasEncoderProperties(e.encoder.get(), nullptr), S_OK);
        }
    }
}

TEST(RealEncoderConfig, LameTakesTheLadderBitrateOfItsSampleRate) {
    struct Case {
        uint32_t rate;
        uint32_t requested;
        uint32_t kbps;
    };
    // The cases cover a request above what 22050 Hz allows (192000 gives 160), one just past a
    // step (129000 goes up to 160), one above the top at 48000 Hz (320000 gives 192), and zero,
    // which still yields 64.
    for (Case c : {Case{22050, 192000, 160}, Case{44100, 129000, 160}, Case{48000, 320000, 192},
                   Case{44100, 0, 64}}) {
        SCOPED_TRACE(c.rate);
        ConnectedEncoder e(kLameEncoderMoniker, pcmType(c.rate));
        ASSERT_TRUE(e.encoder);
        ASSERT_EQ(ConfigureLameEncoder(e.encoder.get(), c.requested), S_OK);
        RefPtr<IAudioEncoderProperties> lame = query<IAudioEncoderProperties>(e.encoder);
        uint32_t kbps = 0;
        ASSERT_EQ(lame->get_Bitrate(&kbps), S_OK);
        EXPECT_EQ(kbps, c.kbps);
        // The output type announces it.
        std::vector<MediaType> types =
            pinOf(e.encoder.get(), PinDirection::Output)->EnumMediaTypes();
        ASSERT_FALSE(types.empty());
        auto wfx = WaveFormatEx::read(types[0].format);
        ASSERT_TRUE(wfx);
        // The format counts bytes and the encoder kilobits: 160 kbps must appear as 20000 bytes
        // per second, since 20000 * 8 = 160 * 1000.
        EXPECT_EQ(wfx->avgBytesPerSec * 8, c.kbps * 1000);
    }
}

}  // namespace
}  // namespace tessaly
