/*
 * Checks what the filter graph does itself: membership and names, connection rules, order of state
 * changes, choice of clock, events and teardown. The tests join small sets of test filters with
 * ConnectDirect, so no other filter is inserted between them. Helper filters make the graph's
 * actions visible, by logging state calls or by offering a clock, and TwoRendererGraph lets a test
 * send completion reports by hand through Notify. Connecting, removing a filter and changing the
 * clock need a stopped graph, so tests stop it before such steps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "mediakit/EventCodes.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/GraphPins.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/SystemClock.h"
#include "mediakit/TestFilters.h"
#include "mediakit/TestSource.h"

namespace tessaly::test {
namespace {

// The filter must not be null: it is used without a check.
std::string nameOf(IBaseFilter* filter) {
    FilterInfo info;
    filter->QueryFilterInfo(&info);
    return info.name;
}

RefPtr<IPin> pin(IBaseFilter* filter, const std::string& id) {
    RefPtr<IPin> p;
    filter->FindPin(id, &p);
    return p;
}

TEST(FilterGraph, MembershipAndNames) {
    FilterRegistry registry;
    auto graph = FilterGraph::create(&registry);
    auto a = makeRef<TestInPlace>(), b = makeRef<TestInPlace>(), c = makeRef<TestInPlace>();
    EXPECT_EQ(graph->AddFilter(a.get(), "X"), S_OK);
    // A name in use is not an error: the code is a success code and the filter joins as "X 0001".
    // An empty name becomes "Filter".
    EXPECT_EQ(graph->AddFilter(b.get(), "X"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph->AddFilter(c.get(), ""), S_OK);
    // One filter cannot be a member twice. The refused call must also leave the name alone, which
    // the check for "X" below confirms.
    EXPECT_EQ(graph->AddFilter(a.get(), "Y"), E_INVALIDARG);
    EXPECT_EQ(graph->AddFilter(nullptr, "Z"), E_POINTER);
    EXPECT_EQ(nameOf(a.get()), "X");
    EXPECT_EQ(nameOf(b.get()), "X 0001");
    EXPECT_EQ(nameOf(c.get()), "Filter");
    RefPtr<IBaseFilter> found;
    EXPECT_EQ(graph->FindFilterByName("X 0001", &found), S_OK);
    EXPECT_EQ(found.get(), static_cast<IBaseFilter*>(b.get()));
    EXPECT_EQ(graph->FindFilterByName("nope", &found), VFW_E_NOT_FOUND);
    std::vector<RefPtr<IBaseFilter>> all = graph->EnumFilters();
    ASSERT_EQ(all.size(), 3u);
    // Filters are listed in the order in which they were added.
    EXPECT_EQ(all[2].get(), static_cast<IBaseFilter*>(c.get()));
    FilterInfo info;
    a->QueryFilterInfo(&info);
    EXPECT_EQ(info.graph, static_cast<IFilterGraph*>(graph.get()));
    EXPECT_EQ(graph->RemoveFilter(b.get()), S_OK);
    EXPECT_EQ(graph->RemoveFilter(b.get()), VFW_E_NOT_FOUND);
    // Once removed, the filter must no longer point to the graph, as it may outlive it.
    b->QueryFilterInfo(&info);
    EXPECT_EQ(info.graph, nullptr);
    // A removed filter can come back; the first one still holds "X", so the name is a duplicate
    // again.
    EXPECT_EQ(graph->AddFilter(b.get(), "X"), VFW_S_DUPLICATE_NAME);
}

TEST(FilterGraph, DirectConnectionRules) {
    FilterRegistry registry;
    auto graph = FilterGraph::create(&registry);
    auto source = makeRef<TestFileSource>();
    auto splitter = makeRef<TestSplitter>();
    graph->AddFilter(source.get(), "Source");
    RefPtr<IPin> out = pin(source.get(), "Output"), in = pin(splitter.get(), "Input");
    // Both filters must be members before their pins can be joined; at this point only the source
    // is.
    EXPECT_EQ(graph->ConnectDirect(out.get(), in.get(), nullptr), VFW_E_NOT_IN_GRAPH);
    graph->AddFilter(splitter.get(), "Splitter");
    // The output pin goes first and the input pin second; the graph does not swap them.
    EXPECT_EQ(graph->ConnectDirect(in.get(), out.get(), nullptr), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(pinsOf(splitter.get(), PinDirection::Output).size(), 0u);
    ASSERT_EQ(graph->ConnectDirect(out.get(), in.get(), nullptr), S_OK);
    EXPECT_EQ(pinsOf(splitter.get(), PinDirection::Output).size(), 2u);  // made on connection
    // Removing a connected filter disconnects both ends. The references held in out and in keep
    // the pins usable for the checks after that.
    EXPECT_EQ(graph->RemoveFilter(splitter.get()), S_OK);
    EXPECT_FALSE(isPinConnected(out.get()));
    EXPECT_FALSE(isPinConnected(in.get()));
}

TEST(FilterGraph, ReconnectKeepsOrRestoresTheConnection) {
    FilterRegistry registry;
    auto graph = FilterGraph::create(&registry);
    auto source = makeRef<TestFileSource>();
    // The major type is fixed and the empty subtype matches anything, so the filter accepts the
    // source's container type.
    auto inPlace = makeRef<TestInPlace>(MediaType(MEDIATYPE_Stream, {}));
    graph->AddFilter(source.get(), "Source");
    graph->AddFilter(inPlace.get(), "In-place");
    RefPtr<IPin> out = pin(source.get(), "Output"), in = pin(inPlace.get(), "In");
    ASSERT_EQ(graph->ConnectDirect(out.get(), in.get(), nullptr), S_OK);
    // A null type leaves the choice to the two pins, which settle on the container type again.
    // Either end may be passed: the input here, the output below.
    EXPECT_EQ(graph->ReconnectEx(in.get(), nullptr), S_OK);
    MediaType type;
    ASSERT_EQ(in->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type, containerType());
    MediaType refused = rawVideo();
    // Neither side can use raw video, so the attempt fails. The old connection must then be made
    // again with its former type, rather than leaving the pins apart.
    EXPECT_LT(graph->ReconnectEx(out.get(), &refused), 0);
    ASSERT_EQ(in->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type, containerType());
    RefPtr<IPin> lone;
    EXPECT_EQ(graph->ReconnectEx(pin(inPlace.get(), "Out").get(), nullptr), VFW_E_NOT_CONNECTED);
}

// A transform that logs its state changes, to see the order the graph calls filters in.
class OrderProbe : public TestInPlace {
  public:
    // The log is borrowed, not owned, and must outlive the probe, because tearing down the graph
    // may still call Stop.
    OrderProbe(std::string name, std::vector<std::string>* log)
        : TestInPlace(MediaType(MEDIATYPE_Video, {})), name_(std::move(name)), log_(log) {}
    HRESULT Pause() override {
        // Logged before the base class acts, so the entries give the order in which the graph
        // makes its calls.
        log_->push_back("pause " + name_);
        return TestInPlace::Pause();
    }
    HRESULT Run(ReferenceTime start) override {
        log_->push_back("run " + name_);
        return TestInPlace::Run(start);
    }
    HRESULT Stop() override {
        log_->push_back("stop " + name_);
        return TestInPlace::Stop();
    }

  private:
    std::string name_;
    std::vector<std::string>* log_;
};

TEST(FilterGraph, StatesGoDownstreamFirstAndRunPausesFirst) {
    FilterRegistry registry;
    std::vector<std::string> log;  // outlives the graph, whose end stops the probes
    auto graph = FilterGraph::create(&registry);
    auto source = makeRef<TestSource>(std::vector{rawVideo()}, 0, kUnitsPerSecond);
    auto upper = makeRef<OrderProbe>("upper", &log);
    auto lower = makeRef<OrderProbe>("lower", &log);
    auto renderer = makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{rawVideo()});
    // Added upstream last, so that the order cannot come from the list.
    graph->AddFilter(upper.get(), "upper");
    graph->AddFilter(lower.get(), "lower");
    graph->AddFilter(renderer.get(), "renderer");
    graph->AddFilter(source.get(), "source");
    ASSERT_EQ(graph->ConnectDirect(pin(source.get(), "Stream 0").get(),
                                   pin(upper.get(), "In").get(), nullptr),
              S_OK);
    ASSERT_EQ(
        graph->ConnectDirect(pin(upper.get(), "Out").get(), pin(lower.get(), "In").get(), nullptr),
        S_OK);
    ASSERT_EQ(graph->ConnectDirect(pin(lower.get(), "Out").get(), pin(renderer.get(), "In").get(),
                                   nullptr),
              S_OK);
    graph->SetSyncSource(nullptr);

    // Run is called on a stopped graph, without a Pause first, so the "pause" entries in the log
    // come from the graph itself.
    ASSERT_EQ(graph->Run(), S_OK);
    FilterState state;
    EXPECT_EQ(graph->GetState(kInfinite, &state), S_OK);
    EXPECT_EQ(state, FilterState::Running);
    // Pausing and then running counts as one start.
    EXPECT_EQ(upper->startCount, 1);
    ASSERT_EQ(graph->Stop(), S_OK);
    EXPECT_EQ(graph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, FilterState::Stopped);
    // In each phase the lower filter comes first, so a receiver has changed state before the
    // filter that feeds it. The source and the renderer do not log.
    EXPECT_EQ(log, (std::vector<std::string>{"pause lower", "pause upper", "run lower", "run upper",
                                             "stop lower", "stop upper"}));
    EXPECT_EQ(upper->stopCount, 1);
    EXPECT_EQ(renderer->stopCount, 1);
}

// A renderer that also offers a clock, which the graph can find on it and prefer to the system
// clock. The time itself comes from an ordinary SystemClock.
class ClockRenderer : public TestRenderer, public IReferenceClock {
  public:
    ClockRenderer() : TestRenderer(kClsidTestAudioRenderer, std::vector{pcmAudio()}) {}
    ReferenceTime GetTime() override { return system_.GetTime(); }

  private:
    SystemClock system_;
};

TEST(FilterGraph, ClockChoice) {
    FilterRegistry registry;
    auto source = makeRef<TestSource>(std::vector{rawVideo(), pcmAudio()}, 0, kUnitsPerSecond);
    auto video = makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{rawVideo()});
    auto audio = makeRef<ClockRenderer>();
    // Both graphs use the same filters, so the first must be gone before the second is built. The
    // block around each use sees to that: the graph dies at its end and lets go of the filters.
    auto build = [&](bool withClockFilter) {
        auto graph = FilterGraph::create(&registry);
        graph->AddFilter(source.get(), "source");
        graph->AddFilter(video.get(), "video");
        graph->ConnectDirect(pin(source.get(), "Stream 0").get(), pin(video.get(), "In").get(),
                             nullptr);
        if (withClockFilter) {
            graph->AddFilter(audio.get(), "audio");
            graph->ConnectDirect(pin(source.get(), "Stream 1").get(), pin(audio.get(), "In").get(),
                                 nullptr);
        }
        return graph;
    };
    {
        auto graph = build(false);
        // No clock was set, so the graph picks one when it leaves the stopped state and hands the
        // same one to its filters.
        ASSERT_EQ(graph->Pause(), S_OK);
        RefPtr<IReferenceClock> clock, filterClock;
        graph->GetSyncSource(&clock);
        video->GetSyncSource(&filterClock);
        ASSERT_TRUE(clock);
        EXPECT_EQ(clock, filterClock);
        // Refused while paused; the same call succeeds further down, after Stop.
        EXPECT_EQ(graph->SetSyncSource(nullptr), VFW_E_NOT_STOPPED);
        graph->Stop();
    }
    {
        auto graph = build(true);
        ASSERT_EQ(graph->Pause(), S_OK);
        RefPtr<IReferenceClock> clock, filterClock;
        graph->GetSyncSource(&clock);
        video->GetSyncSource(&filterClock);
        EXPECT_EQ(clock.get(), static_cast<IReferenceClock*>(audio.get()));
        EXPECT_EQ(filterClock, clock);
        graph->Stop();
        // An explicit null is a choice that lasts: the Run below must not pick a clock again, even
        // though the audio filter still offers one.
        ASSERT_EQ(graph->SetSyncSource(nullptr), S_OK);
        ASSERT_EQ(graph->Run(), S_OK);
        // Both variables still hold the audio clock from above, so the checks pass only if the
        // calls overwrite them with null.
        graph->GetSyncSource(&clock);
        video->GetSyncSource(&filterClock);
        EXPECT_FALSE(clock);
        EXPECT_FALSE(filterClock);
        graph->Stop();
    }
}

TEST(FilterGraph, EventQueueAndNotifyCallback) {
    FilterRegistry registry;
    auto graph = FilterGraph::create(&registry);
    std::atomic<int> notified{0};
    graph->SetNotifyCallback([&] { ++notified; });
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    // A timeout of 0 returns at once and 20 waits briefly; an empty queue gives E_ABORT either
    // way.
    EXPECT_EQ(graph->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    EXPECT_EQ(graph->GetEvent(&code, &p1, &p2, 20), E_ABORT);
    graph->Notify(EC_USERABORT, 1, 2);
    graph->Notify(EC_ERRORABORT, E_FAIL, 0);  // stopped graph: stream errors are not news
    graph->Notify(EC_VIDEO_SIZE_CHANGED, 3, 4);
    // Two calls for three notifications: the error was dropped before it reached the callback. The
    // queue skips it as well, going from the first event straight to the third.
    EXPECT_EQ(notified, 2);
    ASSERT_EQ(graph->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_USERABORT);
    EXPECT_EQ(p1, 1);
    EXPECT_EQ(p2, 2);
    EXPECT_EQ(graph->FreeEventParams(code, p1, p2), S_OK);
    ASSERT_EQ(graph->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_VIDEO_SIZE_CHANGED);
    // An empty function switches the callback off, so the count stays at 2 after the next event.
    graph->SetNotifyCallback({});
    graph->Notify(EC_USERABORT, 0, 0);
    EXPECT_EQ(notified, 2);
}

// Source -> splitter with two renderers; nothing streams, the renderers' reports are sent by hand.
struct TwoRendererGraph {
    FilterRegistry registry;
    RefPtr<FilterGraph> graph = FilterGraph::create(&registry);
    RefPtr<TestFileSource> source = makeRef<TestFileSource>();
    RefPtr<TestSplitter> splitter = makeRef<TestSplitter>();
    // The renderers accept the splitter's coded types as they are, so they can be connected
    // without decoders.
    RefPtr<TestRenderer> video =
        makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{compressedVideo()});
    RefPtr<TestRenderer> audio =
        makeRef<TestRenderer>(kClsidTestAudioRenderer, std::vector{codedAudio()});

    TwoRendererGraph() {
        graph->AddFilter(source.get(), "source");
        graph->AddFilter(splitter.get(), "splitter");
        graph->AddFilter(video.get(), "video");
        graph->AddFilter(audio.get(), "audio");
        // This connection must come first: the splitter creates its Video and Audio pins only when
        // its input is connected, and the lookups below need them.
        EXPECT_EQ(graph->ConnectDirect(pin(source.get(), "Output").get(),
                                       pin(splitter.get(), "Input").get(), nullptr),
                  S_OK);
        EXPECT_EQ(graph->ConnectDirect(pin(splitter.get(), "Video").get(),
                                       pin(video.get(), "In").get(), nullptr),
                  S_OK);
        EXPECT_EQ(graph->ConnectDirect(pin(splitter.get(), "Audio").get(),
                                       pin(audio.get(), "In").get(), nullptr),
                  S_OK);
        graph->SetSyncSource(nullptr);
    }
    // Plays the part of a renderer that reached the end of its stream. The graph identifies the
    // sender by its IBaseFilter address, so the pointer is converted to that type before it
    // becomes an integer; the address of the TestRenderer itself might differ.
    void complete(TestRenderer* renderer) {
        graph->Notify(EC_COMPLETE, S_OK,
                      reinterpret_cast<intptr_t>(static_cast<IBaseFilter*>(renderer)));
    }
    // Does not wait: the reports are sent on the test's own thread, so their effect is there when
    // Notify returns.
    HRESULT next(long* code) {
        intptr_t p1 = 0, p2 = 0;
        return graph->GetEvent(code, &p1, &p2, 0);
    }
};

TEST(FilterGraph, CompleteOnlyAfterEveryRenderer) {
    TwoRendererGraph g;
    std::vector<RefPtr<IBaseFilter>> renderers = g.graph->renderers();
    ASSERT_EQ(renderers.size(), 2u);
    // The renderers follow the order in which they were added, the video one first.
    EXPECT_EQ(renderers[0].get(), static_cast<IBaseFilter*>(g.video.get()));
    ASSERT_EQ(g.graph->Run(), S_OK);
    long code = 0;
    g.complete(g.video.get());
    g.complete(g.video.get());              // a repeat counts once
    g.graph->Notify(EC_COMPLETE, S_OK, 0);  // not a renderer of the graph
    // Three reports have come in but only one renderer has finished, so the graph still waits for
    // the audio.
    EXPECT_EQ(g.next(&code), E_ABORT);
    g.complete(g.audio.get());
    ASSERT_EQ(g.next(&code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // A late repeat, after completion was announced, must not announce it a second time.
    g.complete(g.audio.get());
    EXPECT_EQ(g.next(&code), E_ABORT);

    // Pausing and running on does not restart the count; a stop does.
    ASSERT_EQ(g.graph->Pause(), S_OK);
    ASSERT_EQ(g.graph->Run(), S_OK);
    // The count from the first run is still complete, so even a full pair of reports gives no new
    // event.
    g.complete(g.video.get());
    g.complete(g.audio.get());
    EXPECT_EQ(g.next(&code), E_ABORT);
    ASSERT_EQ(g.graph->Stop(), S_OK);
    // A report sent to a stopped graph gives no event. After the next Run both renderers report
    // again, this time audio first, which shows that the order does not matter.
    g.complete(g.video.get());
    EXPECT_EQ(g.next(&code), E_ABORT);
    ASSERT_EQ(g.graph->Run(), S_OK);
    g.complete(g.audio.get());
    g.complete(g.video.get());
    ASSERT_EQ(g.next(&code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    g.graph->Stop();
}

TEST(FilterGraph, FiltersLeaveOnlyAStoppedGraph) {
    TwoRendererGraph g;
    ASSERT_EQ(g.graph->Run(), S_OK);
    EXPECT_EQ(g.graph->RemoveFilter(g.audio.get()), VFW_E_NOT_STOPPED);
    // These pins are already joined, yet the answer is about the state: the graph looks at that
    // before it looks at the pins.
    EXPECT_EQ(g.graph->ConnectDirect(pin(g.splitter.get(), "Audio").get(),
                                     pin(g.audio.get(), "In").get(), nullptr),
              VFW_E_NOT_STOPPED);
    ASSERT_EQ(g.graph->Stop(), S_OK);
    EXPECT_EQ(g.graph->RemoveFilter(g.audio.get()), S_OK);
    EXPECT_FALSE(isPinConnected(pin(g.splitter.get(), "Audio").get()));
}

TEST(FilterGraph, DestructionBreaksConnectionsAndReleasesTheSite) {
    // Allocated by hand so that the test can destroy the running graph at a chosen moment and then
    // inspect what is left.
    TwoRendererGraph* g = new TwoRendererGraph;
    // These references keep the filters alive after the graph is gone, so their counts and states
    // can still be read.
    RefPtr<TestFileSource> source = g->source;
    RefPtr<TestSplitter> splitter = g->splitter;
    RefPtr<TestRenderer> video = g->video;
    class Site : public IAMGraphBuilderCallback {
      public:
        HRESULT SelectedFilter(IMoniker*) override { return S_OK; }
        HRESULT CreatedFilter(IBaseFilter*) override { return S_OK; }
    };
    auto site = makeRef<Site>();
    EXPECT_EQ(g->graph->SetSite(site.get()), S_OK);
    // One reference is the test's and one the graph's; after the deletion only the test's may
    // remain.
    EXPECT_EQ(site->refCount(), 2);
    RefPtr<Unknown> back;
    EXPECT_EQ(g->graph->GetSite(&back), S_OK);
    EXPECT_EQ(back.get(), static_cast<Unknown*>(site.get()));
    // Dropped so that the count checked after the deletion is not raised by this extra reference.
    back = nullptr;
    ASSERT_EQ(g->graph->Run(), S_OK);
    delete g;  // the graph, running, goes with it
    EXPECT_EQ(site->refCount(), 1);
    // A count of 1 means that neither the graph nor a connected neighbour still holds the filter.
    // A connection left in place could keep the filters alive through each other.
    EXPECT_EQ(source->refCount(), 1);
    EXPECT_EQ(splitter->refCount(), 1);
    EXPECT_EQ(video->refCount(), 1);
    // Nothing called Stop, so the graph must have stopped its filters while being destroyed.
    EXPECT_EQ(video->state(), FilterState::Stopped);
    EXPECT_FALSE(isPinConnected(pin(source.get(), "Output").get()));
}

TEST(FilterGraph, CreateFilterGraphGivesTheBuilder) {
    RefPtr<IGraphBuilder> builder;
    EXPECT_EQ(createFilterGraph(nullptr), E_POINTER);
    ASSERT_EQ(createFilterGraph(&builder), S_OK);
    ASSERT_TRUE(builder);
    // One object offers the builder, control, event, seeking and site interfaces, so callers can
    // get from any of these to the others by asking for them.
    EXPECT_TRUE(query<IMediaControl>(builder));
    EXPECT_TRUE(query<IMediaEventEx>(builder));
    EXPECT_TRUE(query<IMediaSeeking>(builder));
    EXPECT_TRUE(query<IObjectWithSite>(builder));
}

}  // namespace
}  // namespace tessaly::test
