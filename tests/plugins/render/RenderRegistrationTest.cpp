// Every module of the plugin folder loads with its version note, and the render module registers
// its three renderers so that intelligent connection ends decoded pictures and sound at them.
#include <gtest/gtest.h>

#include <algorithm>

#include "RenderTestKit.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/RendererInterfaces.h"
#include "platform/VersionNote.h"

namespace tessaly::test {
namespace {

// Gives the first entry of the category whose friendly name matches exactly, or nothing, so
// callers must test the result before reading it.
std::optional<FilterEntry> entryNamed(const Guid& category, const std::string& name) {
    for (FilterEntry& e : moduleRegistry().entries(category))
        if (e.friendlyName == name)
            return std::move(e);
    return std::nullopt;
}

// Each load failure is reported without stopping, so one run names them all before the search for
// a particular module can end the test.
TEST(RenderModule, EveryModuleLoadsWithItsVersionNote) {
    const PluginLoadReport& report = moduleReport();
    for (const std::string& failure : report.failures)
        ADD_FAILURE() << failure;
    // The leading slash makes the suffix match a whole file name: "/render.so" would not accept a
    // path ending in "/xrender.so".
    for (const char* module :
         {"/avformat.so", "/avcodec.so", "/xvid.so", "/x264.so", "/lame.so", "/render.so"}) {
        auto it = std::find_if(report.loaded.begin(), report.loaded.end(),
                               [&](const std::string& path) { return path.ends_with(module); });
        // Must be fatal, because the iterator is dereferenced just below.
        ASSERT_NE(it, report.loaded.end()) << module;
        std::optional<VersionInfo> version = readVersionNote(*it);
        ASSERT_TRUE(version) << *it;
        EXPECT_EQ(version->fileType, 2u) << *it;  // a loadable module
    }
}

// Checks the registration data first, then binds each entry's moniker, so that a correct entry
// leading to the wrong class is also caught.
TEST(RenderModule, RegistersTheThreeRenderersWithRendererPins) {
    struct Expected {
        const char* name;
        Guid clsid;
        bool inserted;  // by intelligent connection
    };
    for (const Expected& x : {Expected{"Video Renderer", CLSID_VideoRenderer, true},
                              Expected{"Audio Renderer", CLSID_AudioRenderer, true},
                              Expected{"Null Renderer", CLSID_NullRenderer, false}}) {
        SCOPED_TRACE(x.name);
        std::optional<FilterEntry> e = entryNamed(CLSID_LegacyAmFilterCategory, x.name);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->clsid, x.clsid);
        EXPECT_NE(e->modulePath.find("render.so"), std::string::npos);
        // Intelligent connection passes over filters whose merit is not above MERIT_DO_NOT_USE, so
        // the Null Renderer has to sit at or below that limit and the other two above it.
        EXPECT_EQ(e->merit() > MERIT_DO_NOT_USE, x.inserted);
        // Fatal because pins[0] is read next; a renderer has a single input pin and no output.
        ASSERT_EQ(e->registration.pins.size(), 1u);
        EXPECT_FALSE(e->registration.pins[0].isOutput());
        EXPECT_TRUE(e->registration.pins[0].flags & REG_PINFLAG_B_RENDERER);
        // Found by display name, as the program creates filters.
        RefPtr<IMoniker> moniker;
        ASSERT_EQ(moduleRegistry().parseDisplayName(e->displayName(), &moniker), S_OK);
        RefPtr<IBaseFilter> filter;
        ASSERT_EQ(moniker->BindToObject(&filter), S_OK);
        EXPECT_EQ(filter->GetClassID(), x.clsid);
    }
    // The audio renderer is listed a second time, under the audio renderer category, besides the
    // general filter category checked above.
    EXPECT_TRUE(entryNamed(CLSID_AudioRendererCategory, "Audio Renderer"));
}

TEST(RenderModule, IntelligentConnectionOffersTheRenderersForDecodedTypes) {
    BitmapInfoHeader bmi;
    bmi.width = 64;
    bmi.height = 48;
    bmi.bitCount = 24;
    VideoInfoHeader vih;
    vih.bmi = bmi;
    WaveFormatEx wfx;
    wfx.formatTag = WAVE_FORMAT_PCM;
    wfx.channels = 2;
    wfx.samplesPerSec = 44100;
    wfx.bitsPerSample = 16;
    // One sample frame is 2 channels x 16 bits / 8 = 4 bytes, so a second takes 44100 x 4 = 176400
    // bytes. The two fields must agree with the rate and the sample size.
    wfx.blockAlign = 4;
    wfx.avgBytesPerSec = 176400;
    for (auto [type, name] :
         {std::pair{makeVideoInfoType(MEDIASUBTYPE_RGB24, vih), "Video Renderer"},
          std::pair{makeWaveFormatType(MEDIASUBTYPE_PCM, wfx), "Audio Renderer"}}) {
        // The renderer is the first candidate that ends a render (a decoder that also takes
        // the uncompressed type may come before it); the Null Renderer is never offered.
        std::vector<std::string> renderers;
        // Keeps the candidates that have exactly one pin and carry the renderer flag, which drops
        // decoders because they also have an output pin.
        for (const RefPtr<IMoniker>& m : moduleRegistry().connectionCandidates(type)) {
            FilterEntry e;
            ASSERT_EQ(readFilterEntry(m.get(), &e), S_OK);
            if (e.registration.pins.size() == 1 &&
                (e.registration.pins[0].flags & REG_PINFLAG_B_RENDERER))
                renderers.push_back(e.friendlyName);
        }
        // Comparing the whole list also fails on a second renderer, on a duplicate, or on none at
        // all.
        EXPECT_EQ(renderers, std::vector<std::string>{name});
    }
}

// Goes from the file to the connected renderers without running the graph: both must be found by
// name, and the only pin of each must have a peer.
TEST(RenderModule, RenderFileEndsTheVideoAndTheSoundAtTheRenderers) {
    Playback p(grayStepsClip());
    ASSERT_EQ(p.rendered, S_OK);
    ASSERT_TRUE(p.video);
    ASSERT_TRUE(p.audio);
    for (const RefPtr<IBaseFilter>& renderer : {p.video, p.audio}) {
        std::vector<RefPtr<IPin>> pins = renderer->EnumPins();
        ASSERT_EQ(pins.size(), 1u);
        RefPtr<IPin> peer;
        EXPECT_EQ(pins[0]->ConnectedTo(&peer), S_OK);
    }
    // The graph's own count must be the same two, so no further renderer was added for a stream.
    std::vector<RefPtr<IBaseFilter>> counted = p.graph->renderers();
    EXPECT_EQ(counted.size(), 2u);
}

}  // namespace
}  // namespace tessaly::test
