/*
 * Checks how a CaptureGraphBuilder finds pins, builds chains of filters and locates interfaces
 * inside a filter graph. The fixture hands a graph to the builder and puts a video and an audio
 * renderer into it; the rendering tests then add a source and ask the builder to connect it, with
 * or without a named sink. Results are mostly read back from the graph itself: which filter sits
 * just upstream of a sink, and which names the graph lists. The builder needs SetFiltergraph
 * before other calls, which is why the fixture makes that call first.
 */
#include <gtest/gtest.h>

#include "mediakit/CaptureGraphBuilder.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/GraphPins.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/TestFilters.h"
#include "mediakit/TestSource.h"

namespace tessaly::test {
namespace {

// The HRESULT is dropped, so a mistyped id is not reported here; it surfaces where the caller uses
// the pin.
RefPtr<IPin> pin(IBaseFilter* filter, const std::string& id) {
    RefPtr<IPin> p;
    filter->FindPin(id, &p);
    return p;
}

// The null check lets callers pass the result of a lookup that found nothing: the name of a
// default FilterInfo comes back and the comparison fails instead of the test crashing.
std::string nameOf(IBaseFilter* filter) {
    FilterInfo info;
    if (filter)
        filter->QueryFilterInfo(&info);
    return info.name;
}

// Keeps the order of EnumFilters, so comparisons against this list check the order in which
// filters joined the graph as well as which ones are there.
std::vector<std::string> names(FilterGraph* graph) {
    std::vector<std::string> result;
    for (const RefPtr<IBaseFilter>& f : graph->EnumFilters())
        result.push_back(nameOf(f.get()));
    return result;
}

// Goes one hop: from the input pin to the output pin connected to it, then to the filter owning
// that pin. A decoder in front of a sink therefore hides the splitter behind it.
std::string upstreamName(IPin* input) {
    return nameOf(filterOf(peerOf(input).get()));
}

class CaptureBuilder : public ::testing::Test {
  protected:
    // A failed assertion here makes gtest skip the test body, so tests can rely on a builder that
    // has its graph. The two sinks join first and so head the list that names() returns.
    void SetUp() override {
        registerTestFilters(registry_, true);
        graph_ = FilterGraph::create(&registry_);
        builder_ = CaptureGraphBuilder::create();
        ASSERT_EQ(builder_->SetFiltergraph(graph_.get()), S_OK);
        graph_->AddFilter(videoOut_.get(), "Video Out");
        graph_->AddFilter(audioOut_.get(), "Audio Out");
    }

    // The graph is created with a plain pointer to this registry. Members are destroyed in reverse
    // order, so declaring the registry first keeps it alive until the graph reference is gone.
    FilterRegistry registry_;
    RefPtr<FilterGraph> graph_;
    RefPtr<CaptureGraphBuilder> builder_;
    // Takes raw video, while the test sources deliver compressed video, so reaching this sink
    // requires a decoder in between.
    RefPtr<TestRenderer> videoOut_ =
        makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{rawVideo()});
    RefPtr<TestRenderer> audioOut_ =
        makeRef<TestRenderer>(kClsidTestAudioRenderer, std::vector{pcmAudio()});
};

TEST_F(CaptureBuilder, OutputFileNameCreatesTheMultiplexer) {
    struct Case {
        Guid type;
        const char* name;
        Guid clsid;
    };
    // The first two rows pass a subtype and expect the class id of a matching multiplexer; the
    // third passes the class id itself and expects the same one back.
    const Case cases[] = {
        {MEDIASUBTYPE_Avi, "AVI Mux", CLSID_AviMux},
        {MEDIASUBTYPE_Asf, "WM ASF Writer", CLSID_WMAsfWriter},
        {CLSID_MatroskaMuxer, "Matroska Muxer", CLSID_MatroskaMuxer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<IBaseFilter> mux;
        RefPtr<Unknown> sink;
        // The three passes share one graph and nothing here takes a multiplexer out again. The
        // expected names can be exact because they differ: the graph appends a number to a name
        // already in use.
        ASSERT_EQ(builder_->SetOutputFileName(c.type, "/tmp/out.file", &mux, &sink), S_OK);
        ASSERT_TRUE(mux);
        EXPECT_EQ(mux->GetClassID(), c.clsid);
        EXPECT_EQ(nameOf(mux.get()), c.name);
        // The sink comes back as a bare Unknown, so the file name can be checked only after asking
        // it for the file sink interface.
        RefPtr<IFileSinkFilter> fileSink = query<IFileSinkFilter>(sink);
        ASSERT_TRUE(fileSink);
        std::string path;
        fileSink->GetCurFile(&path, nullptr);
        EXPECT_EQ(path, "/tmp/out.file");
    }
    RefPtr<IBaseFilter> mux;
    // Two failures that must stay distinct: a type with no multiplexer gives VFW_E_NOT_FOUND,
    // while a builder that was given no graph gives E_UNEXPECTED even for a type that worked
    // above.
    EXPECT_EQ(builder_->SetOutputFileName(kSubtypeOther, "/tmp/x", &mux, nullptr), VFW_E_NOT_FOUND);
    EXPECT_EQ(
        CaptureGraphBuilder::create()->SetOutputFileName(MEDIASUBTYPE_Avi, "/tmp/x", &mux, nullptr),
        E_UNEXPECTED);
}

TEST_F(CaptureBuilder, FindPinByDirectionTypeAndIndex) {
    // The audio stream sits between two video streams so that the pin number and the index among
    // matching pins differ: audio index 0 is Stream 1, and video index 1 is Stream 2.
    auto source = makeRef<TestSource>(
        std::vector{compressedVideo(), codedAudio(), compressedVideo()}, 0, kUnitsPerSecond);
    graph_->AddFilter(source.get(), "Source");
    RefPtr<IPin> found;
    ASSERT_EQ(builder_->FindPin(static_cast<IBaseFilter*>(source.get()), PinDirection::Output,
                                nullptr, &MEDIATYPE_Audio, true, 0, &found),
              S_OK);
    EXPECT_EQ(found->QueryId(), "Stream 1");
    ASSERT_EQ(builder_->FindPin(static_cast<IBaseFilter*>(source.get()), PinDirection::Output,
                                nullptr, &MEDIATYPE_Video, true, 1, &found),
              S_OK);
    EXPECT_EQ(found->QueryId(), "Stream 2");
    // The index counts matching pins from 0. Two video outputs give indexes 0 and 1, so 2 runs
    // past the end and fails.
    EXPECT_EQ(builder_->FindPin(static_cast<IBaseFilter*>(source.get()), PinDirection::Output,
                                nullptr, &MEDIATYPE_Video, true, 2, &found),
              E_FAIL);
    // Without a type any input pin would match, but the source has none.
    EXPECT_EQ(builder_->FindPin(static_cast<IBaseFilter*>(source.get()), PinDirection::Input,
                                nullptr, nullptr, false, 0, &found),
              E_FAIL);
    // A pin stands for its filter.
    ASSERT_EQ(builder_->FindPin(pin(source.get(), "Stream 0").get(), PinDirection::Output, nullptr,
                                nullptr, false, 2, &found),
              S_OK);
    // With no type all outputs count, so index 2 now exists. Starting from the pin Stream 0 did
    // not limit the search to that pin.
    EXPECT_EQ(found->QueryId(), "Stream 2");
    // Connected pins are skipped when asked, and judged by their connection type.
    ASSERT_EQ(
        builder_->RenderStream(nullptr, &MEDIATYPE_Audio, static_cast<IBaseFilter*>(source.get()),
                               nullptr, audioOut_.get()),
        S_OK);
    // The flag before the index asks for unconnected pins. Rendering has just used Stream 1, the
    // only audio output, so the search fails with the flag set and succeeds below with it cleared.
    EXPECT_EQ(builder_->FindPin(static_cast<IBaseFilter*>(source.get()), PinDirection::Output,
                                nullptr, &MEDIATYPE_Audio, true, 0, &found),
              E_FAIL);
    EXPECT_EQ(builder_->FindPin(static_cast<IBaseFilter*>(source.get()), PinDirection::Output,
                                nullptr, &MEDIATYPE_Audio, false, 0, &found),
              S_OK);
}

TEST_F(CaptureBuilder, RenderStreamWithAndWithoutType) {
    auto source =
        makeRef<TestSource>(std::vector{compressedVideo(), codedAudio()}, 0, kUnitsPerSecond);
    graph_->AddFilter(source.get(), "Source");
    Unknown* from = static_cast<IBaseFilter*>(source.get());
    // No type: the video output comes first, fails to reach the audio sink and is rolled back;
    // the audio output then connects.
    ASSERT_EQ(builder_->RenderStream(nullptr, nullptr, from, nullptr, audioOut_.get()), S_OK);
    // Shows the rollback: the attempt on the video output must not leave it connected, or the
    // typed video call further down would find it taken.
    EXPECT_FALSE(isPinConnected(pin(source.get(), "Stream 0").get()));
    EXPECT_EQ(upstreamName(pin(audioOut_.get(), "In").get()), "Test Audio Decoder");
    // With a type: only outputs of that type.
    EXPECT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Audio, from, nullptr, videoOut_.get()),
              E_FAIL);
    ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Video, from, nullptr, videoOut_.get()),
              S_OK);
    EXPECT_EQ(upstreamName(pin(videoOut_.get(), "In").get()), "Test Video Decoder");
    // The video decoder comes after the audio decoder and appears once, so the abandoned video
    // attempt of the first call left no filter behind.
    EXPECT_EQ(names(graph_.get()),
              (std::vector<std::string>{"Video Out", "Audio Out", "Source", "Test Audio Decoder",
                                        "Test Video Decoder"}));
}

TEST_F(CaptureBuilder, RenderStreamInsertsASplitterAfterAPlainSource) {
    auto source = makeRef<TestFileSource>();
    graph_->AddFilter(source.get(), "File Source");
    Unknown* from = static_cast<IBaseFilter*>(source.get());
    // The plain source offers no video output, so a video type finds nothing.
    RefPtr<IPin> found;
    EXPECT_EQ(
        builder_->FindPin(from, PinDirection::Output, nullptr, &MEDIATYPE_Video, true, 0, &found),
        E_FAIL);
    // Inserting a splitter is not tried for a typed request: the type is matched against the pins
    // the source has now, and its single output carries the container.
    EXPECT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Video, from, nullptr, videoOut_.get()),
              E_FAIL);
    // Without a type the container output qualifies, and the chain becomes File Source, Test
    // Splitter, Test Video Decoder, Video Out.
    ASSERT_EQ(builder_->RenderStream(nullptr, nullptr, from, nullptr, videoOut_.get()), S_OK);
    EXPECT_EQ(nameOf(filterOf(peerOf(pin(source.get(), "Output").get()).get())), "Test Splitter");
    EXPECT_EQ(upstreamName(pin(videoOut_.get(), "In").get()), "Test Video Decoder");
    // The source's output is taken now: the splitter's outputs downstream count.
    ASSERT_EQ(builder_->RenderStream(nullptr, nullptr, from, nullptr, audioOut_.get()), S_OK);
    EXPECT_EQ(upstreamName(pin(audioOut_.get(), "In").get()), "Test Audio Decoder");
}

TEST_F(CaptureBuilder, RenderStreamThroughAnIntermediate) {
    auto source = makeRef<TestFileSource>();
    // The empty subtype is a wildcard, so this filter accepts compressed as well as raw video and
    // needs no decoder in front of it.
    auto processor = makeRef<TestInPlace>(MediaType(MEDIATYPE_Video, {}));
    graph_->AddFilter(source.get(), "File Source");
    graph_->AddFilter(processor.get(), "Processor");
    ASSERT_EQ(builder_->RenderStream(nullptr, nullptr, static_cast<IBaseFilter*>(source.get()),
                                     processor.get(), videoOut_.get()),
              S_OK);
    // Splitter -> processor directly (it takes compressed video), then a decoder to the sink.
    EXPECT_EQ(upstreamName(pin(processor.get(), "In").get()), "Test Splitter");
    EXPECT_EQ(upstreamName(pin(videoOut_.get(), "In").get()), "Test Video Decoder");
}

TEST_F(CaptureBuilder, FailedRenderStreamLeavesTheGraphAsItWas) {
    auto source = makeRef<TestFileSource>();
    // Picky needs raw video, which a splitter and a decoder can supply, but the sink takes only
    // text. The first leg can thus be built and the last cannot, so a partly built chain has to be
    // undone.
    auto picky = makeRef<TestInPlace>(MediaType(MEDIATYPE_Video, kSubtypeRaw));
    auto mute =
        makeRef<TestRenderer>(kClsidTestAudioRenderer, std::vector{MediaType(MEDIATYPE_Text, {})});
    graph_->AddFilter(source.get(), "File Source");
    graph_->AddFilter(picky.get(), "Picky");
    graph_->AddFilter(mute.get(), "Mute");
    std::vector<std::string> before = names(graph_.get());
    EXPECT_LT(builder_->RenderStream(nullptr, nullptr, static_cast<IBaseFilter*>(source.get()),
                                     picky.get(), mute.get()),
              0);
    EXPECT_EQ(names(graph_.get()), before);
    // The list of names would not reveal a connection left between filters that were there from
    // the start, so the pins are checked too.
    for (const RefPtr<IBaseFilter>& f : graph_->EnumFilters())
        for (const RefPtr<IPin>& p : f->EnumPins())
            EXPECT_FALSE(isPinConnected(p.get()));
}

TEST_F(CaptureBuilder, RenderStreamWithoutSinkRenders) {
    auto source = makeRef<TestFileSource>();
    graph_->AddFilter(source.get(), "File Source");
    ASSERT_EQ(builder_->RenderStream(nullptr, nullptr, static_cast<IBaseFilter*>(source.get()),
                                     nullptr, nullptr),
              S_OK);
    // The splitter offers one video and one audio stream; with no sink named, both end in a
    // renderer.
    EXPECT_EQ(graph_->renderers().size(), 2u);
}

TEST_F(CaptureBuilder, FindInterfaceUpOrDownstream) {
    auto source = makeRef<TestFileSource>();
    graph_->AddFilter(source.get(), "File Source");
    ASSERT_EQ(builder_->RenderStream(nullptr, nullptr, static_cast<IBaseFilter*>(source.get()),
                                     nullptr, videoOut_.get()),
              S_OK);
    RefPtr<Unknown> found;
    // The chain is now File Source, Test Splitter, Test Video Decoder, Video Out. A search in one
    // direction begins with the neighbour of the starting filter.
    ASSERT_EQ(builder_->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, source.get(),
                                      typeid(IBaseFilter), &found),
              S_OK);
    EXPECT_EQ(nameOf(query<IBaseFilter>(found).get()), "Test Splitter");  // the nearest, not itself
    RefPtr<IFileSourceFilter> reader;
    // The source does offer this interface, as the later calls show, but a downstream-only search
    // leaves out its starting point.
    EXPECT_EQ(builder_->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, source.get(), &reader),
              E_NOINTERFACE);
    // The search has to pass the decoder and the splitter before it reaches the source, so it
    // covers more than the nearest neighbour.
    EXPECT_EQ(builder_->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, videoOut_.get(), &reader),
              S_OK);
    // Pointers to different interfaces of one object can differ in address, so both sides are
    // converted to Unknown before they are compared.
    EXPECT_EQ(static_cast<Unknown*>(reader.get()),
              static_cast<Unknown*>(static_cast<IBaseFilter*>(source.get())));
    EXPECT_EQ(builder_->FindInterface(nullptr, nullptr, source.get(), &reader), S_OK);  // itself
    // On a pin: the decoder's output pin passes seeking upstream.
    RefPtr<IMediaSeeking> seeking;
    RefPtr<IBaseFilter> decoder;
    graph_->FindFilterByName("Test Video Decoder", &decoder);
    EXPECT_EQ(builder_->FindInterface(nullptr, nullptr, decoder.get(), &seeking), S_OK);
    RefPtr<IFileSinkFilter> sink;
    EXPECT_EQ(builder_->FindInterface(nullptr, nullptr, decoder.get(), &sink), E_NOINTERFACE);
}

}  // namespace
}  // namespace tessaly::test
