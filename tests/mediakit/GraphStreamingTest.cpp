// Graphs that stream: a source with its own threads, transforms and renderers, run with and without
// a clock. Timing is only checked loosely (never early, and within generous bounds).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mediakit/EventCodes.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/TestFilters.h"
#include "mediakit/TestSource.h"

namespace tessaly::test {
namespace {

constexpr ReferenceTime kMs = kUnitsPerMillisecond;

RefPtr<IPin> pin(IBaseFilter* filter, const std::string& id) {
    RefPtr<IPin> p;
    filter->FindPin(id, &p);
    return p;
}

// Source -> (optional transform) -> renderer per stream.
struct StreamingGraph {
    // Declared before the graph, which keeps a pointer to it, so that it is destroyed after the
    // graph.
    FilterRegistry registry;
    RefPtr<FilterGraph> graph = FilterGraph::create(&registry);
    RefPtr<TestSource> source;
    std::vector<RefPtr<TestRenderer>> renderers;

    // Makes one renderer for each stream and routes only stream 0 through the transform, if there
    // is one. Checks use EXPECT because the ASSERT macros return from the function, which a
    // constructor does not allow.
    StreamingGraph(std::vector<MediaType> streams, int frames, ReferenceTime frameDuration,
                   IBaseFilter* transform = nullptr) {
        source = makeRef<TestSource>(streams, frames, frameDuration);
        graph->AddFilter(source.get(), "Source");
        for (size_t i = 0; i < streams.size(); ++i) {
            // A compressed stream gets a raw video renderer, as the transform is expected to
            // decode it. ConnectDirect inserts no decoder, so a compressed stream works only as
            // stream 0 with a transform passed in.
            MediaType shown = streams[i].subType == kSubtypeCompressed ? rawVideo() : streams[i];
            auto renderer = makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{shown});
            // With several streams the name repeats; the graph still adds the filter under a
            // numbered name and returns a success code, which is ignored here.
            graph->AddFilter(renderer.get(), "Renderer");
            RefPtr<IPin> out = pin(source.get(), "Stream " + std::to_string(i));
            if (transform && i == 0) {
                graph->AddFilter(transform, "Transform");
                EXPECT_EQ(graph->ConnectDirect(out.get(), pin(transform, "In").get(), nullptr),
                          S_OK);
                out = pin(transform, "Out");
            }
            EXPECT_EQ(graph->ConnectDirect(out.get(), pin(renderer.get(), "In").get(), nullptr),
                      S_OK);
            renderers.push_back(renderer);
        }
    }
    // Stops the source's threads before the members are released, also when a failed assertion
    // leaves a test early with the graph running.
    ~StreamingGraph() { graph->Stop(); }

    // Waits up to timeoutMs and returns E_ABORT when no event arrives; the second parameter is
    // dropped.
    HRESULT event(long* code, intptr_t* param1, uint32_t timeoutMs) {
        intptr_t param2 = 0;
        return graph->GetEvent(code, param1, &param2, timeoutMs);
    }
};

TEST(GraphStreaming, CompleteComesAfterTheLastRenderer) {
    StreamingGraph g({rawVideo(), pcmAudio()}, 20, 10 * kMs);
    // Without a clock the renderers do not wait for sample times. The call has to come before Run,
    // since the graph refuses a change of clock unless it is stopped.
    ASSERT_EQ(g.graph->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(g.graph->Run(), S_OK);
    long code = 0;
    // Starts at a value other than S_OK, so the check below passes only if the event really wrote
    // its result.
    intptr_t result = -1;
    ASSERT_EQ(g.event(&code, &result, 5000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(HRESULT(result), S_OK);
    EXPECT_EQ(g.renderers[0]->rendered().size(), 20u);
    EXPECT_EQ(g.renderers[1]->rendered().size(), 20u);
    // Two renderers finished, yet a single event was queued: nothing follows within 50 ms.
    EXPECT_EQ(g.event(&code, &result, 50), E_ABORT);  // once
}

TEST(GraphStreaming, StreamErrorAbortsWithItsCode) {
    auto decoder = makeRef<TestTransform>(kClsidTestTransform, compressedVideo(), rawVideo());
    const HRESULT diskFull = HresultFromWin32(kErrorDiskFull);
    // Both fields are set before the graph runs, so the streaming thread does not see them change.
    // Three samples pass and the next one fails, which is why three are rendered out of 50.
    decoder->failWith = diskFull;
    decoder->failAfter = 3;
    StreamingGraph g({compressedVideo()}, 50, 10 * kMs, decoder.get());
    ASSERT_EQ(g.graph->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(g.graph->Run(), S_OK);
    long code = 0;
    intptr_t result = 0;
    ASSERT_EQ(g.event(&code, &result, 5000), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(HRESULT(result), diskFull);
    EXPECT_EQ(g.renderers[0]->rendered().size(), 3u);
    EXPECT_EQ(g.graph->Stop(), S_OK);
    // The failure must remain the only report: no completion and no second error may be left after
    // the stop.
    EXPECT_EQ(g.event(&code, &result, 20), E_ABORT);
}

TEST(GraphStreaming, StoppingMidStreamReportsNothing) {
    // A million samples for each stream, so that the source is still delivering when Stop is
    // called.
    StreamingGraph g({rawVideo(), pcmAudio()}, 1000000, kMs);
    ASSERT_EQ(g.graph->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(g.graph->Run(), S_OK);
    // Makes sure that data is flowing before the stop; otherwise the test could end up stopping a
    // graph that had not begun to stream.
    ASSERT_TRUE(waitUntil([&] { return g.renderers[1]->rendered().size() >= 10; }));
    ASSERT_EQ(g.graph->Stop(), S_OK);
    long code = 0;
    intptr_t result = 0;
    EXPECT_EQ(g.event(&code, &result, 20), E_ABORT) << "event " << code;
    FilterState state;
    EXPECT_EQ(g.graph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, FilterState::Stopped);
}

TEST(GraphStreaming, ClockedRendererPresentsAtSampleTimes) {
    StreamingGraph g({rawVideo()}, 10, 30 * kMs);
    ASSERT_EQ(g.graph->Run(), S_OK);  // the system clock by default
    long code = 0;
    intptr_t result = 0;
    ASSERT_EQ(g.event(&code, &result, 5000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    std::vector<TestRenderer::Rendered> shown = g.renderers[0]->rendered();
    ASSERT_EQ(shown.size(), 10u);
    for (const TestRenderer::Rendered& r : shown) {
        EXPECT_GE(r.streamTimeAtRender, r.start);               // never early
        EXPECT_LE(r.streamTimeAtRender, r.start + 1000 * kMs);  // and not lost
    }
    // Sample 10 starts at 9 * 30 = 270 ms, so a graph that ignored its clock would finish far too
    // early.
    EXPECT_GE(shown.back().streamTimeAtRender, 270 * kMs);
}

TEST(GraphStreaming, ClocklessGraphRunsFlatOut) {
    StreamingGraph g({rawVideo()}, 200, kUnitsPerSecond);  // 200 s of media
    ASSERT_EQ(g.graph->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(g.graph->Run(), S_OK);
    long code = 0;
    intptr_t result = 0;
    // The wait is a tenth of the media's length: a graph that kept to the sample times would run
    // into the timeout.
    ASSERT_EQ(g.event(&code, &result, 20000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    std::vector<TestRenderer::Rendered> shown = g.renderers[0]->rendered();
    ASSERT_EQ(shown.size(), 200u);
    // With no clock there is no stream time, and the renderer records -1 in its place.
    for (const TestRenderer::Rendered& r : shown)
        EXPECT_EQ(r.streamTimeAtRender, -1);
}

TEST(GraphStreaming, SeekingARunningGraphFlushesAndGoesOn) {
    StreamingGraph g({rawVideo()}, 1000, 20 * kMs);  // 20 s at 50 frames a second
    TestRenderer& renderer = *g.renderers[0];
    int64_t duration = 0;
    ASSERT_EQ(g.graph->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 20 * kUnitsPerSecond);
    ASSERT_EQ(g.graph->Run(), S_OK);
    // The seek has to hit a stream in motion, so that there are old samples to flush.
    ASSERT_TRUE(waitUntil([&] { return renderer.rendered().size() >= 3; }));

    int64_t target = 10 * kUnitsPerSecond;
    ASSERT_EQ(g.graph->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(g.source->seeks, 1);
    FilterState state;
    // The infinite timeout waits for a pending state change, so Running here means that the graph
    // has resumed after the flush.
    EXPECT_EQ(g.graph->GetState(kInfinite, &state), S_OK);
    EXPECT_EQ(state, FilterState::Running);
    // The new segment's samples count from 0 again; find the first and wait for a few more.
    auto firstAfterSeek = [&] {
        std::vector<TestRenderer::Rendered> shown = renderer.rendered();
        // Begins at 1 because the very first sample also starts at 0. Index 0 is thus free to mean
        // that no new segment has been seen yet.
        for (size_t i = 1; i < shown.size(); ++i)
            if (shown[i].start == 0)
                return i;
        return size_t(0);
    };
    // The list is read anew at each poll, as the renderer keeps adding to it. Three more samples
    // show that the stream goes on instead of stopping after the first.
    ASSERT_TRUE(waitUntil([&] {
        size_t first = firstAfterSeek();
        return first > 0 && renderer.rendered().size() >= first + 3;
    }));
    int64_t position = 0;
    ASSERT_EQ(g.graph->GetCurrentPosition(&position), S_OK);
    // Sample times restarted at 0, but the position is counted in the media's own time and so must
    // include the 10 s offset of the seek.
    EXPECT_GE(position, 10 * kUnitsPerSecond);
    EXPECT_LT(position, 20 * kUnitsPerSecond);
    double seconds = 0;
    ASSERT_EQ(g.graph->get_CurrentPosition(&seconds), S_OK);
    EXPECT_GE(seconds, 10.0);
    for (const TestRenderer::Rendered& r : renderer.rendered())
        EXPECT_GE(r.streamTimeAtRender, r.start);

    // Near the end: the stream completes, and the completion count started afresh at the seek.
    target = 19900 * kMs;
    ASSERT_EQ(g.graph->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    long code = 0;
    intptr_t result = 0;
    ASSERT_EQ(g.event(&code, &result, 5000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(g.event(&code, &result, 50), E_ABORT);
    // A rate other than normal speed is refused with an error, while setting the normal rate
    // succeeds.
    EXPECT_EQ(g.graph->SetRate(2.0), E_INVALIDARG);
    EXPECT_EQ(g.graph->SetRate(1.0), S_OK);
}

TEST(GraphStreaming, SeekingAPausedGraphShowsTheNewPosition) {
    StreamingGraph g({rawVideo()}, 500, 20 * kMs);
    ASSERT_EQ(g.graph->Pause(), S_OK);
    FilterState state;
    // Pausing completes only when the renderer has received a sample, so the test waits here
    // before it seeks.
    ASSERT_EQ(g.graph->GetState(kInfinite, &state), S_OK);
    EXPECT_EQ(state, FilterState::Paused);
    ASSERT_EQ(g.graph->put_CurrentPosition(4.0), S_OK);
    ASSERT_EQ(g.graph->GetState(kInfinite, &state), S_OK);  // the new first sample is ready
    EXPECT_EQ(state, FilterState::Paused);
    // A paused renderer holds its sample without presenting it. The empty list also shows that no
    // sample from the old position slipped out.
    EXPECT_TRUE(g.renderers[0]->rendered().empty());
    ASSERT_EQ(g.graph->Run(), S_OK);
    ASSERT_TRUE(waitUntil([&] { return !g.renderers[0]->rendered().empty(); }));
    double seconds = 0;
    ASSERT_EQ(g.graph->get_CurrentPosition(&seconds), S_OK);
    EXPECT_GE(seconds, 4.0);
    // The media lasts 500 * 20 ms = 10 s, so the position lies between the seek target and the
    // end.
    EXPECT_LT(seconds, 10.0);
}

}  // namespace
}  // namespace tessaly::test
