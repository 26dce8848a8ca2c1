// The decoder preference on real graphs: a test registry holds a source with a video and an
// audio output of made-up compressed types, "decoders" for them whose names the preferences
// refuse, and sinks. The video connection succeeds only on the third, unrestricted attempt,
// the audio connection on the second; the traces say so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/GraphBuilderHost.h"
#include "mediakit/CaptureGraphBuilder.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/TestFilters.h"
#include "mediakit/TestSource.h"
#include "support/TestSupport.h"
#include "tracelog/TraceLog.h"

namespace tessaly {
namespace {

// Renders a test source into test sinks through GraphBuilderHost and judges the outcome by two
// counts: the filters in the graph and the Trace elements in the log file. GraphFixture supplies
// the registry, graph, capture builder, source and sinks; a test attaches the host to that graph
// before it renders. A connection can succeed only if a registered decoder turns the source's
// compressed type into the one type its sink takes. The decoder's name and merit then decide which
// attempt finds it, and the log shows how many attempts were given up before.
const Guid kVideoCompressed = Guid::fromFourCc(makeFourCc("TSTV"));
const Guid kAudioCompressed = Guid::fromFourCc(makeFourCc("TSTA"));
const Guid kDecoderClsid = "{5D0C5A11-0000-4000-8000-000000000001}"_guid;
const Guid kAudioDecoderClsid = "{5D0C5A11-0000-4000-8000-000000000002}"_guid;
// Its own CLSID keeps this decoder distinct from the generic video decoder, which takes and
// delivers the same types.
const Guid kPreferredLookalikeClsid = "{5D0C5A11-0000-4000-8000-000000000003}"_guid;

MediaType typeOf(const Guid& major, const Guid& sub) {
    return MediaType(major, sub, FORMAT_None);
}

// The pin types in the registration and the types handed to TestTransform come from the same
// arguments, so what the registry advertises and what the created filter connects with cannot
// drift apart.
void registerDecoder(FilterRegistry& registry, const std::string& name, const Guid& clsid,
                     Guid major, Guid in, Guid out, uint32_t merit) {
    FilterEntry e;
    e.category = CLSID_LegacyAmFilterCategory;
    e.clsid = clsid;
    e.friendlyName = name;
    e.registration.merit = merit;
    RegPin input;
    input.types.push_back({major, in});
    RegPin output;
    // The flag is what marks this pin as the output; the input pin keeps its default flags.
    output.flags = REG_PINFLAG_B_OUTPUT;
    output.types.push_back({major, out});
    e.registration.pins = {input, output};
    // The captures are copies because the factory is stored in the registry entry and runs after
    // this function has returned; references to the parameters would dangle by then.
    e.factory = [clsid, major, in, out](RefPtr<IBaseFilter>* filter) {
        *filter = makeRef<test::TestTransform>(clsid, typeOf(major, in), typeOf(major, out));
        return S_OK;
    };
    registry.registerFilter(std::move(e));
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Members are destroyed in reverse order of declaration. The registry stands first because the
// graph is created with its address, so it must be destroyed after the graph and builder
// references are released.
struct GraphFixture {
    FilterRegistry registry;
    RefPtr<FilterGraph> graph;
    RefPtr<CaptureGraphBuilder> builder;
    // A source with one compressed video and one compressed audio output.
    RefPtr<IBaseFilter> source =
        makeRef<test::TestSource>(std::vector<MediaType>{typeOf(MEDIATYPE_Video, kVideoCompressed),
                                                         typeOf(MEDIATYPE_Audio, kAudioCompressed)},
                                  1, 400000);
    RefPtr<IBaseFilter> videoSink = makeRef<test::TestRenderer>(
        Guid{}, std::vector<MediaType>{typeOf(MEDIATYPE_Video, MEDIASUBTYPE_RGB24)});
    RefPtr<IBaseFilter> audioSink = makeRef<test::TestRenderer>(
        Guid{}, std::vector<MediaType>{typeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)});

    // Source and sinks are in the graph before a test renders, so any filter that a render call
    // adds is an inserted decoder. Tests may still change the registry after this constructor,
    // since the graph was given its address.
    GraphFixture() {
        registerDecoder(registry, "Generic Video Decoder", kDecoderClsid, MEDIATYPE_Video,
                        kVideoCompressed, MEDIASUBTYPE_RGB24, MERIT_NORMAL);
        registerDecoder(registry, "Generic Audio Decoder", kAudioDecoderClsid, MEDIATYPE_Audio,
                        kAudioCompressed, MEDIASUBTYPE_PCM, MERIT_NORMAL);
        graph = FilterGraph::create(&registry);
        builder = CaptureGraphBuilder::create();
        builder->SetFiltergraph(graph.get());
        graph->AddFilter(source.get(), "File Source");
        graph->AddFilter(videoSink.get(), "Video Sink");
        graph->AddFilter(audioSink.get(), "Audio Sink");
    }
    // Clears the graph's site before the members are released. The host is declared outside the
    // fixture's block and outlives it.
    ~GraphFixture() {
        if (graph)
            graph->SetSite(nullptr);
    }
};

TEST(PreferenceGraph, NonPreferredDecodersNeedTheUnrestrictedAttempts) {
    test::TempDir dir;
    TraceLog log;
    ASSERT_EQ(log.Open(dir.file("log.xml"), 0, LogOpenMode::Overwrite), S_OK);
    GraphBuilderHost host(&log);
    {
        // The inner block ends the graph's life while the host and the log still exist; the log is
        // closed and read after that.
        GraphFixture f;
        ASSERT_EQ(host.AttachToGraph(static_cast<IGraphBuilder*>(f.graph.get())), S_OK);
        // The baseline already counts the source and both sinks, so the checks below are relative
        // to it.
        size_t filtersBefore = f.graph->EnumFilters().size();

        EXPECT_EQ(host.RenderVideoPreferred(*f.builder, nullptr, &MEDIATYPE_Video, f.source.get(),
                                            nullptr, f.videoSink.get()),
                  S_OK);
        // The file is read while the log is still open, so pending entries must be written out
        // first.
        log.Flush();
        EXPECT_EQ(countOf(test::readFile(dir.file("log.xml")), "<Trace "), 2);
        // Exactly one filter more: the decoder of the successful attempt. The two refused attempts
        // left nothing behind in the graph.
        EXPECT_EQ(f.graph->EnumFilters().size(), filtersBefore + 1);

        EXPECT_EQ(host.RenderAudioPreferred(*f.builder, nullptr, &MEDIATYPE_Audio, f.source.get(),
                                            nullptr, f.audioSink.get()),
                  S_OK);
        // The restriction is lifted again after rendering, so it does not carry over to later
        // connections.
        EXPECT_EQ(host.preference(), FilterPreference::Any);
        EXPECT_EQ(f.graph->EnumFilters().size(), filtersBefore + 2);
    }
    log.Close();
    std::string text = test::readFile(dir.file("log.xml"));
    // Two traces from the video connection and one from the audio connection make three.
    EXPECT_EQ(countOf(text, "<Trace "), 3);
    // The log is XML and writes the apostrophe as an entity, so the search text must use the
    // escaped form.
    EXPECT_EQ(countOf(text, "can&apos;t use preferred video splitters and decoders"), 1);
    EXPECT_EQ(countOf(text, "can&apos;t use preferred video decoders"), 1);
    EXPECT_EQ(countOf(text, "can&apos;t use preferred audio decoders"), 1);
}

TEST(PreferenceGraph, PreferredDecoderConnectsAtOnce) {
    test::TempDir dir;
    TraceLog log;
    ASSERT_EQ(log.Open(dir.file("log.xml"), 0, LogOpenMode::Overwrite), S_OK);
    GraphBuilderHost host(&log);
    {
        GraphFixture f;
        // A preferred decoder of lower merit than the generic one: the preference picks it.
        registerDecoder(f.registry, "ffdshow Video Decoder", kPreferredLookalikeClsid,
                        MEDIATYPE_Video, kVideoCompressed, MEDIASUBTYPE_RGB24, MERIT_UNLIKELY);
        ASSERT_EQ(host.AttachToGraph(static_cast<IGraphBuilder*>(f.graph.get())), S_OK);
        EXPECT_EQ(host.RenderVideoPreferred(*f.builder, nullptr, &MEDIATYPE_Video, f.source.get(),
                                            nullptr, f.videoSink.get()),
                  S_OK);
        RefPtr<IBaseFilter> inserted;
        // Both decoders fit the connection, so the name is what tells which of them was inserted.
        EXPECT_EQ(f.graph->FindFilterByName("ffdshow Video Decoder", &inserted), S_OK);
    }
    log.Close();
    // A trace stands for an attempt that was given up; success at the first attempt leaves none.
    EXPECT_EQ(countOf(test::readFile(dir.file("log.xml")), "<Trace "), 0);
}

TEST(PreferenceGraph, NothingConnectsReturnsTheLastCode) {
    test::TempDir dir;
    TraceLog log;
    ASSERT_EQ(log.Open(dir.file("log.xml"), 0, LogOpenMode::Overwrite), S_OK);
    GraphBuilderHost host(&log);
    {
        GraphFixture f;
        // With the registry emptied, no decoder is left to insert, and the video sink takes RGB24
        // while the source delivers a compressed type. Even the unrestricted attempt must
        // therefore fail.
        f.registry.clear();
        ASSERT_EQ(host.AttachToGraph(static_cast<IGraphBuilder*>(f.graph.get())), S_OK);
        size_t filtersBefore = f.graph->EnumFilters().size();
        HRESULT hr = host.RenderVideoPreferred(*f.builder, nullptr, &MEDIATYPE_Video,
                                               f.source.get(), nullptr, f.videoSink.get());
        EXPECT_TRUE(failed(hr));
        // Failed attempts must leave the graph as it was, without stray filters.
        EXPECT_EQ(f.graph->EnumFilters().size(), filtersBefore);
    }
    log.Close();
    // Three attempts fail but two traces appear, as many as when the third succeeds: the last
    // failure is reported by the returned code, not by a trace.
    EXPECT_EQ(countOf(test::readFile(dir.file("log.xml")), "<Trace "), 2);
}

}  // namespace
}  // namespace tessaly
