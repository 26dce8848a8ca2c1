/*
 * Checks how a filter graph joins two pins that do not fit each other, by inserting filters from a
 * registry, and what it leaves behind when that fails. The fixture puts a source, a splitter and a
 * renderer into a graph and installs a callback as the graph's site, which sees the candidates and
 * can refuse them by name. Tests remove or add filters, call Connect or Render, then read the
 * outcome from the filter names, the peers of pins and the callback's records. Filters are listed
 * in the order they were added, so the expected lists also show the order in which a chain was
 * built. The source filter test stands apart, with its own registry and graphs and no callback.
 */
#include <gtest/gtest.h>

#include <functional>

#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/GraphPins.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/TestFilters.h"

namespace tessaly::test {
namespace {

// The builder callback: records what it is offered and vetoes by friendly name.
class RecordingCallback : public IAMGraphBuilderCallback {
  public:
    // Consulted anew for each candidate, so a test can replace it between two Connect calls on the
    // same graph.
    std::function<bool(const std::string&)> accept = [](const std::string&) { return true; };
    std::vector<std::string> selected, created;

    // The name is recorded before the verdict, so selected also holds the refused candidates. A
    // failure code refuses this one candidate and the graph goes on to the next.
    HRESULT SelectedFilter(IMoniker* moniker) override {
        std::string name;
        moniker->ReadProperty("FriendlyName", &name);
        selected.push_back(name);
        return accept(name) ? S_OK : E_FAIL;
    }
    // Reached only by candidates that SelectedFilter let through: a vetoed one is missing from
    // created.
    HRESULT CreatedFilter(IBaseFilter* filter) override {
        created.push_back(filter->GetClassID().toString());
        return S_OK;
    }
};

RefPtr<IPin> pin(IBaseFilter* filter, const std::string& id) {
    RefPtr<IPin> p;
    filter->FindPin(id, &p);
    return p;
}

std::vector<std::string> names(FilterGraph* graph) {
    std::vector<std::string> result;
    for (const RefPtr<IBaseFilter>& f : graph->EnumFilters()) {
        FilterInfo info;
        f->QueryFilterInfo(&info);
        result.push_back(info.name);
    }
    return result;
}

// An unconnected pin gives an empty string, so a comparison with an expected name fails cleanly
// instead of following a null peer.
std::string peerFilterName(IPin* p) {
    RefPtr<IPin> peer = peerOf(p);
    if (!peer)
        return "";
    FilterInfo info;
    filterOf(peer.get())->QueryFilterInfo(&info);
    return info.name;
}

class IntelligentConnect : public ::testing::Test {
  protected:
    void SetUp() override {
        registerTestFilters(registry_, true);
        graph_ = FilterGraph::create(&registry_);
        callback_ = makeRef<RecordingCallback>();
        graph_->SetSite(callback_.get());
        graph_->AddFilter(source_.get(), "Source");
        graph_->AddFilter(splitter_.get(), "Splitter");
        graph_->AddFilter(renderer_.get(), "Renderer");
    }
    // Joins source and splitter on first use and afterwards just returns the pin. Doing this on
    // demand leaves the source's output free for tests that remove the splitter. ConnectDirect
    // brings in no candidates, so the callback's records stay empty. The raw pointer outlives the
    // temporary reference and relies on the splitter keeping its pin.
    IPin* video() {
        if (!isPinConnected(pin(source_.get(), "Output").get()))
            graph_->ConnectDirect(pin(source_.get(), "Output").get(),
                                  pin(splitter_.get(), "Input").get(), nullptr);
        return pin(splitter_.get(), "Video").get();
    }
    IPin* rendererIn() { return pin(renderer_.get(), "In").get(); }

    // The graph is given a pointer to the registry, so the registry is declared first and thus
    // destroyed after graph_.
    FilterRegistry registry_;
    RefPtr<FilterGraph> graph_;
    RefPtr<RecordingCallback> callback_;
    RefPtr<TestFileSource> source_ = makeRef<TestFileSource>();
    RefPtr<TestSplitter> splitter_ = makeRef<TestSplitter>();
    RefPtr<TestRenderer> renderer_ =
        makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{rawVideo()});
};

TEST_F(IntelligentConnect, DirectConnectionNeedsNoCandidate) {
    // This renderer takes the splitter's compressed video as it is. The empty selected list shows
    // that the registry is not searched when the two pins already agree.
    auto direct = makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{compressedVideo()});
    graph_->AddFilter(direct.get(), "Direct");
    EXPECT_EQ(graph_->Connect(video(), pin(direct.get(), "In").get()), S_OK);
    EXPECT_TRUE(callback_->selected.empty());
}

TEST_F(IntelligentConnect, BestMeritFirst) {
    // The fixture's renderer takes only raw video while the splitter delivers compressed video, so
    // a decoder has to go between them.
    ASSERT_EQ(graph_->Connect(video(), rendererIn()), S_OK);
    ASSERT_FALSE(callback_->selected.empty());
    EXPECT_EQ(callback_->selected[0], "Test Video Decoder");
    EXPECT_EQ(names(graph_.get()),
              (std::vector<std::string>{"Source", "Splitter", "Renderer", "Test Video Decoder"}));
    EXPECT_EQ(peerFilterName(rendererIn()), "Test Video Decoder");
    EXPECT_EQ(callback_->created, (std::vector<std::string>{kClsidTestVideoDecoder.toString()}));
}

TEST_F(IntelligentConnect, VetoedCandidateMakesWayForTheNext) {
    callback_->accept = [](const std::string& name) { return name != "Test Video Decoder"; };
    ASSERT_EQ(graph_->Connect(video(), rendererIn()), S_OK);
    // The preferred decoder is still offered first. It is refused before it is created, so created
    // holds the backup alone.
    EXPECT_EQ(callback_->selected.at(0), "Test Video Decoder");
    EXPECT_EQ(peerFilterName(rendererIn()), "Test Backup Decoder");
    EXPECT_EQ(callback_->created, (std::vector<std::string>{kClsidTestBackupDecoder.toString()}));
}

TEST_F(IntelligentConnect, StrictPolicyFailsThenLooserPolicySucceeds) {
    // As the engine does: a strict preference first, then a looser one on the same graph.
    callback_->accept = [](const std::string&) { return false; };
    EXPECT_EQ(graph_->Connect(video(), rendererIn()), VFW_E_CANNOT_CONNECT);
    // The failed attempt must leave the filters as they were and the video pin free, otherwise the
    // second Connect below could not start from the same pin.
    EXPECT_EQ(names(graph_.get()), (std::vector<std::string>{"Source", "Splitter", "Renderer"}));
    EXPECT_FALSE(isPinConnected(video()));
    callback_->accept = [](const std::string& name) { return name == "Test Backup Decoder"; };
    ASSERT_EQ(graph_->Connect(video(), rendererIn()), S_OK);
    EXPECT_EQ(peerFilterName(rendererIn()), "Test Backup Decoder");
}

TEST_F(IntelligentConnect, ChainOfSplitterAndDecoder) {
    // Without the splitter the source's output is free, and two filters in a row are needed to
    // reach raw video. The names show that the one next to the source is added first.
    graph_->RemoveFilter(splitter_.get());
    ASSERT_EQ(graph_->Connect(pin(source_.get(), "Output").get(), rendererIn()), S_OK);
    EXPECT_EQ(names(graph_.get()), (std::vector<std::string>{"Source", "Renderer", "Test Splitter",
                                                             "Test Video Decoder"}));
    EXPECT_EQ(peerFilterName(pin(source_.get(), "Output").get()), "Test Splitter");
    EXPECT_EQ(peerFilterName(rendererIn()), "Test Video Decoder");
}

TEST_F(IntelligentConnect, FailedAttemptRemovesEverythingItAdded) {
    graph_->RemoveFilter(splitter_.get());
    auto other = makeRef<TestRenderer>(kClsidTestVideoRenderer,
                                       std::vector{MediaType(MEDIATYPE_Video, kSubtypeOther)});
    graph_->AddFilter(other.get(), "Other");
    EXPECT_EQ(graph_->Connect(pin(source_.get(), "Output").get(), pin(other.get(), "In").get()),
              VFW_E_CANNOT_CONNECT);
    // The splitter and the decoders were tried (created, added, connected) and are gone again.
    EXPECT_FALSE(callback_->created.empty());
    // The search starts at the output pin, so the first filter created is the one that can read
    // the source's container type.
    EXPECT_EQ(callback_->created.front(), kClsidTestSplitter.toString());
    EXPECT_EQ(names(graph_.get()), (std::vector<std::string>{"Source", "Renderer", "Other"}));
    EXPECT_FALSE(isPinConnected(pin(source_.get(), "Output").get()));
}

// The two converters turn raw video into the other type and back. From compressed video a chain
// could run decoder, ab, ba, ab and so on without end, so the search has to stop by itself and
// report failure.
TEST_F(IntelligentConnect, ConvertersThatFeedEachOtherDoNotLoop) {
    const Guid ab = "{22222222-0000-0000-0000-000000000001}"_guid;
    const Guid ba = "{22222222-0000-0000-0000-000000000002}"_guid;
    MediaType other(MEDIATYPE_Video, kSubtypeOther, FORMAT_None);
    for (auto [clsid, in, out] :
         {std::tuple{ab, rawVideo(), other}, std::tuple{ba, other, rawVideo()}}) {
        FilterEntry e;
        e.clsid = clsid;
        e.friendlyName = "Converter " + clsid.toString();
        e.registration.merit = MERIT_NORMAL;
        RegPin pinIn;
        pinIn.types = {{in.majorType, in.subType}};
        e.registration.pins = {pinIn};
        // The values are captured by copy because the factory runs later, during Connect, when the
        // variables of this loop are gone.
        e.factory = [clsid, in, out](RefPtr<IBaseFilter>* f) {
            *f = makeRef<TestTransform>(clsid, in, out);
            return S_OK;
        };
        registry_.registerFilter(e);
    }
    // It takes only PCM audio, which neither converter produces, so no length of chain from the
    // video pin can succeed.
    auto nowhere = makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{pcmAudio()});
    graph_->AddFilter(nowhere.get(), "Nowhere");
    EXPECT_EQ(graph_->Connect(video(), pin(nowhere.get(), "In").get()), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(names(graph_.get()),
              (std::vector<std::string>{"Source", "Splitter", "Renderer", "Nowhere"}));
}

TEST_F(IntelligentConnect, RenderEndsAtRenderers) {
    graph_->RemoveFilter(splitter_.get());
    graph_->RemoveFilter(renderer_.get());
    EXPECT_EQ(graph_->Render(pin(source_.get(), "Output").get()), S_OK);
    // Each stream is finished before the next is begun: video gets its decoder and renderer before
    // the audio decoder is added.
    EXPECT_EQ(names(graph_.get()),
              (std::vector<std::string>{"Source", "Test Splitter", "Test Video Decoder",
                                        "Test Video Renderer", "Test Audio Decoder",
                                        "Test Audio Renderer"}));
    EXPECT_EQ(graph_->Render(pin(source_.get(), "Output").get()), VFW_E_ALREADY_CONNECTED);
}

TEST_F(IntelligentConnect, RenderOfSomeStreamsIsPartial) {
    graph_->RemoveFilter(renderer_.get());
    callback_->accept = [](const std::string& name) { return name != "Test Audio Decoder"; };
    // With the audio decoder vetoed, the video pin alone renders fully and the audio pin alone
    // fails outright.
    EXPECT_EQ(graph_->Render(video()), S_OK);
    EXPECT_EQ(graph_->Render(pin(splitter_.get(), "Audio").get()), VFW_E_CANNOT_RENDER);
    graph_->RemoveFilter(splitter_.get());
    graph_->RemoveFilter(renderer_.get());
    // From the source both streams count together: one of two succeeds, which gives a success code
    // of its own rather than an error.
    EXPECT_EQ(graph_->Render(pin(source_.get(), "Output").get()), VFW_S_PARTIAL_RENDER);
    // The fixture's splitter was named "Splitter", so this name finds the one that Render
    // inserted.
    RefPtr<IBaseFilter> inserted;
    ASSERT_EQ(graph_->FindFilterByName("Test Splitter", &inserted), S_OK);
    EXPECT_FALSE(isPinConnected(pin(inserted.get(), "Audio").get()));
    EXPECT_TRUE(isPinConnected(pin(inserted.get(), "Video").get()));
}

TEST_F(IntelligentConnect, ConnectingNeedsAStoppedGraph) {
    graph_->SetSyncSource(nullptr);
    // Fetched before Pause, because video() may itself have to connect the source, and connecting
    // needs a stopped graph.
    IPin* out = video();
    ASSERT_EQ(graph_->Pause(), S_OK);
    EXPECT_EQ(graph_->Connect(out, rendererIn()), VFW_E_NOT_STOPPED);
    EXPECT_EQ(graph_->Render(out), VFW_E_NOT_STOPPED);
    graph_->Stop();
}

TEST(AddSourceFilter, LoadsTheFileThroughTheRegisteredSource) {
    FilterRegistry registry;
    auto graph = FilterGraph::create(&registry);
    RefPtr<IBaseFilter> source;
    // The registry is still empty here, so there is no filter that could load the file.
    EXPECT_EQ(graph->AddSourceFilter("clip.avi", "File Source", &source),
              VFW_E_CANNOT_LOAD_SOURCE_FILTER);
    registerTestFilters(registry, true);
    EXPECT_EQ(graph->AddSourceFilter("missing.avi", "File Source", &source),
              HresultFromWin32(kErrorFileNotFound));
    // A failed load must leave neither a filter in the graph nor a pointer with the caller.
    EXPECT_FALSE(source);
    EXPECT_TRUE(graph->EnumFilters().empty());
    ASSERT_EQ(graph->AddSourceFilter("clip.avi", "File Source", &source), S_OK);
    ASSERT_TRUE(source);
    FilterInfo info;
    source->QueryFilterInfo(&info);
    EXPECT_EQ(info.name, "File Source");
    std::string path;
    query<IFileSourceFilter>(source)->GetCurFile(&path, nullptr);
    EXPECT_EQ(path, "clip.avi");

    EXPECT_EQ(graph->RenderFile("missing.mkv"), HresultFromWin32(kErrorFileNotFound));
    // A new graph keeps the counts free of the source added above. The six filters are source,
    // splitter, two decoders and two renderers, one pair for each stream.
    auto fresh = FilterGraph::create(&registry);
    EXPECT_EQ(fresh->RenderFile("clip.mkv"), S_OK);
    EXPECT_EQ(fresh->EnumFilters().size(), 6u);
    EXPECT_EQ(fresh->renderers().size(), 2u);
}

}  // namespace
}  // namespace tessaly::test
