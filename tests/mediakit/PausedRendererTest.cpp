// Renderers while paused: a pause after running keeps the picture on show, an end of stream while
// paused is at the stop position, a renderer that can hold sound takes samples while paused, and a
// stopped graph stands where its position was last set.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mediakit/EventCodes.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"
#include "mediakit/TestFilters.h"
#include "mediakit/TestSource.h"

namespace tessaly::test {
namespace {

constexpr ReferenceTime kMs = kUnitsPerMillisecond;

// A renderer that keeps what comes while paused (as a sound renderer copies it into its buffer).
class TakingRenderer : public TestRenderer {
  public:
    using TestRenderer::TestRenderer;
    bool TakePausedSample(MediaSample*) override {
        ++taken;
        return true;
    }
    std::atomic<int> taken{0};
};

// A renderer whose first sample comes late, after the graph already runs (a slow decoder), and
// that shows the sample completing a pause as a video renderer does (its position).
class LateRenderer : public TestRenderer {
  public:
    using TestRenderer::TestRenderer;
    void OnReceiveFirstSample(MediaSample* sample) override {
        position()->RegisterMediaTime(sample);
    }
    bool wantsSample(MediaSample*) override {
        if (first_.exchange(false))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
    }

  private:
    std::atomic<bool> first_{true};
};

// Source -> renderer, one raw video stream of `frames` pictures of `frameMs`.
template <class Renderer = TestRenderer>
struct OneStream {
    FilterRegistry registry;
    RefPtr<FilterGraph> graph = FilterGraph::create(&registry);
    RefPtr<TestSource> source;
    RefPtr<Renderer> renderer;

    OneStream(int frames, int frameMs) {
        source = makeRef<TestSource>(std::vector{rawVideo()}, frames, frameMs * kMs);
        renderer = makeRef<Renderer>(kClsidTestVideoRenderer, std::vector{rawVideo()});
        graph->AddFilter(source.get(), "Source");
        graph->AddFilter(renderer.get(), "Renderer");
        RefPtr<IPin> out, in;
        source->FindPin("Stream 0", &out);
        renderer->FindPin("In", &in);
        EXPECT_EQ(graph->ConnectDirect(out.get(), in.get(), nullptr), S_OK);
    }
    ~OneStream() { graph->Stop(); }

    int64_t rendererPosition() {
        int64_t position = -1;
        query<IMediaSeeking>(renderer)->GetCurrentPosition(&position);
        return position;
    }
    int64_t graphPosition() {
        int64_t position = -1;
        graph->GetCurrentPosition(&position);
        return position;
    }
    HRESULT seek(int64_t to) {
        return graph->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning);
    }
};

TEST(PausedRenderer, APauseAfterRunningKeepsThePictureOnShow) {
    OneStream<LateRenderer> g(500, 20);
    ASSERT_EQ(g.graph->Run(), S_OK);
    ASSERT_TRUE(waitUntil([&] { return g.renderer->rendered().size() >= 10; }));
    ASSERT_EQ(g.graph->Pause(), S_OK);
    // Complete at once: the picture rendered last is the paused one, no new one is waited for.
    FilterState state;
    EXPECT_EQ(g.graph->GetState(0, &state), S_OK);
    const std::vector<TestRenderer::Rendered> shown = g.renderer->rendered();
    const int64_t last = shown.back().start;
    EXPECT_EQ(g.rendererPosition(), last);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g.rendererPosition(), last);
    EXPECT_EQ(g.renderer->rendered().size(), shown.size());
    // Running again goes on with the next picture.
    ASSERT_EQ(g.graph->Run(), S_OK);
    ASSERT_TRUE(waitUntil([&] { return g.renderer->rendered().size() > shown.size(); }));
    EXPECT_EQ(g.renderer->rendered()[shown.size()].start, shown.back().start + 20 * kMs);
}

TEST(PausedRenderer, TheEndReachedWhilePausedIsTheStopPosition) {
    OneStream g(100, 20);  // 2 s
    ASSERT_EQ(g.graph->Pause(), S_OK);
    FilterState state;
    ASSERT_EQ(g.graph->GetState(5000, &state), S_OK);
    ASSERT_EQ(g.seek(2 * kUnitsPerSecond), S_OK);  // nothing lies beyond
    ASSERT_EQ(g.graph->GetState(5000, &state), S_OK);
    EXPECT_EQ(g.rendererPosition(), 2 * kUnitsPerSecond);
    EXPECT_EQ(g.graphPosition(), 2 * kUnitsPerSecond);
}

TEST(PausedRenderer, ARendererThatHoldsSamplesLetsUpstreamGoOnWhilePaused) {
    OneStream<TakingRenderer> g(50, 20);
    ASSERT_EQ(g.graph->Pause(), S_OK);
    // The first sample completes the pause and is taken too; then every other one.
    ASSERT_TRUE(waitUntil([&] { return g.renderer->taken >= 50; }));
    FilterState state;
    EXPECT_EQ(g.graph->GetState(0, &state), S_OK);
    EXPECT_TRUE(g.renderer->rendered().empty());
    EXPECT_TRUE(waitUntil([&] { return g.rendererPosition() == kUnitsPerSecond; }));
    // The end came while paused: running completes at once.
    ASSERT_EQ(g.graph->Run(), S_OK);
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    ASSERT_EQ(g.graph->GetEvent(&code, &p1, &p2, 5000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

TEST(PausedRenderer, AStoppedGraphStandsWhereItsPositionWasLastSet) {
    OneStream g(500, 20);  // 10 s
    EXPECT_EQ(g.graphPosition(), 0);
    // Set while stopped.
    ASSERT_EQ(g.seek(4 * kUnitsPerSecond), S_OK);
    EXPECT_EQ(g.graphPosition(), 4 * kUnitsPerSecond);
    // Played from there and stopped: the next run starts at the position set, not where the
    // source had read to.
    ASSERT_EQ(g.graph->Run(), S_OK);
    ASSERT_TRUE(waitUntil([&] { return g.renderer->rendered().size() >= 5; }));
    EXPECT_GE(g.graphPosition(), 4 * kUnitsPerSecond);
    ASSERT_EQ(g.graph->Stop(), S_OK);
    EXPECT_EQ(g.graphPosition(), 4 * kUnitsPerSecond);
    // Set while paused, then stopped.
    ASSERT_EQ(g.graph->Pause(), S_OK);
    ASSERT_EQ(g.seek(6 * kUnitsPerSecond), S_OK);
    ASSERT_EQ(g.graph->Stop(), S_OK);
    EXPECT_EQ(g.graphPosition(), 6 * kUnitsPerSecond);
    double seconds = 0;
    ASSERT_EQ(g.graph->get_CurrentPosition(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 6.0);
}

TEST(ReferenceTimeTest, SecondsRoundToTheNearestUnit) {
    // Whole units survive the trip through seconds.
    for (ReferenceTime t : {ReferenceTime(5600000), ReferenceTime(700000), ReferenceTime(12900000),
                            ReferenceTime(39600000), ReferenceTime(333667), ReferenceTime(1)})
        EXPECT_EQ(fromSeconds(toSeconds(t)), t) << t;
    EXPECT_EQ(fromSeconds(0.56), 5600000);
    EXPECT_EQ(fromSeconds(0.07), 700000);
    EXPECT_EQ(fromSeconds(-0.56), -5600000);
    EXPECT_EQ(fromSeconds(2.99999999), 30000000);
}

}  // namespace
}  // namespace tessaly::test
