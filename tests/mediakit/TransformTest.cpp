/*
 * Drives the transform and renderer base classes through small test filters, each joined to a
 * FilterHarness that pushes samples into the input and, for the transforms, records what comes
 * out. What both transform bases must do is written once as a parameterized suite, whose SetUp
 * builds and connects a new filter; the other tests build their own. A push that is expected to
 * block is posted to run beside the test, and waitPosted comes before its result is read or the
 * test goes on to rely on it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "mediakit/EventCodes.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/TestFilters.h"
#include "support/FilterHarness.h"

namespace tessaly::test {
namespace {

// The same behaviour is asked of both transform base classes.
struct Kind {
    // Ends up in the test names, where gtest accepts only letters, digits and underscores.
    const char* name;
    // A factory and not a filter, so that each test gets a new one and no counts or states carry
    // over.
    std::function<RefPtr<IBaseFilter>()> make;
    MediaType input;
};

std::vector<Kind> kinds() {
    return {
        {"TransformFilter",
         [] {
             return RefPtr<IBaseFilter>(
                 makeRef<TestTransform>(kClsidTestTransform, compressedVideo(), rawVideo()));
         },
         compressedVideo()},
        {"TransInPlaceFilter", [] { return RefPtr<IBaseFilter>(makeRef<TestInPlace>()); },
         rawVideo()},
    };
}

// The parameter is an index into kinds(), so an entry added there is tested only when its index
// joins the Values list below.
class TransformKinds : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        kind_ = kinds()[size_t(GetParam())];
        filter_ = kind_.make();
        harness_ = std::make_unique<FilterHarness>(filter_.get());
        harness_->setUpstreamTypes({kind_.input});
        // A fatal failure here makes gtest skip the test body, so the tests can take the
        // connection for granted.
        ASSERT_EQ(harness_->connect(), S_OK);
    }
    // The harness was given a bare pointer, so it goes while filter_ still holds the filter.
    void TearDown() override { harness_.reset(); }

    Kind kind_;
    RefPtr<IBaseFilter> filter_;
    std::unique_ptr<FilterHarness> harness_;
};

TEST_P(TransformKinds, SamplesKeepTheirTimesAndFlags) {
    FilterHarness& h = *harness_;
    ASSERT_EQ(h.run(), S_OK);
    EXPECT_EQ(h.push({.data = {1, 2},
                      .start = 0,
                      .stop = 400000,
                      .mediaTime = std::pair<int64_t, int64_t>{0, 1}}),
              S_OK);
    EXPECT_EQ(h.push({.data = {9}, .start = 400000, .syncPoint = false, .discontinuity = true}),
              S_OK);
    EXPECT_EQ(h.push({.data = {0xFF}, .preroll = true}), S_OK);
    std::vector<ReceivedSample> got = h.received();
    ASSERT_EQ(got.size(), 3u);
    // Both test filters add one to each byte, which shows that the data went through them: 1, 2
    // becomes 2, 3.
    EXPECT_EQ(got[0].data, (std::vector<uint8_t>{2, 3}));
    EXPECT_EQ(got[0].timeResult, S_OK);
    EXPECT_EQ(got[0].stop, 400000);
    EXPECT_TRUE(got[0].syncPoint);
    EXPECT_EQ(got[0].mediaTime, (std::pair<int64_t, int64_t>{0, 1}));
    // A start without a stop must stay that way and not gain an invented stop time.
    EXPECT_EQ(got[1].timeResult, VFW_S_NO_STOP_TIME);
    EXPECT_EQ(got[1].start, 400000);
    EXPECT_FALSE(got[1].syncPoint);
    EXPECT_TRUE(got[1].discontinuity);
    EXPECT_EQ(got[2].timeResult, VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_TRUE(got[2].preroll);
    // 0xFF plus one wraps to 0 in a byte.
    EXPECT_EQ(got[2].data, (std::vector<uint8_t>{0}));
}

TEST_P(TransformKinds, EndOfStreamAndSegmentsPassDownstream) {
    FilterHarness& h = *harness_;
    ASSERT_EQ(h.run(), S_OK);
    EXPECT_EQ(h.pushNewSegment(50000000, 100000000, 1.0), S_OK);
    EXPECT_EQ(h.push({.data = {1}, .start = 0, .stop = 1}), S_OK);
    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    EXPECT_EQ(h.endOfStreamCount(), 1);
    // Exactly one segment, with the values as pushed.
    ASSERT_EQ(h.segments().size(), 1u);
    EXPECT_EQ(h.segments()[0].start, 50000000);
    EXPECT_EQ(h.segments()[0].stop, 100000000);
}

TEST_P(TransformKinds, FlushDropsSamplesAndPassesDownstream) {
    FilterHarness& h = *harness_;
    ASSERT_EQ(h.run(), S_OK);
    EXPECT_EQ(h.pushBeginFlush(), S_OK);
    EXPECT_EQ(h.beginFlushCount(), 1);
    EXPECT_EQ(h.push({.data = {1}}), S_FALSE);  // refused while flushing
    EXPECT_EQ(h.receivedCount(), 0u);
    EXPECT_EQ(h.pushEndFlush(), S_OK);
    EXPECT_EQ(h.endFlushCount(), 1);
    EXPECT_EQ(h.push({.data = {1}}), S_OK);
    EXPECT_EQ(h.receivedCount(), 1u);
    // End of stream is forgotten by a flush: the next one passes again.
    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    EXPECT_EQ(h.pushBeginFlush(), S_OK);
    EXPECT_EQ(h.pushEndFlush(), S_OK);
    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    EXPECT_EQ(h.endOfStreamCount(), 2);
}

TEST_P(TransformKinds, FlushReleasesAReceiveHeldDownstream) {
    FilterHarness& h = *harness_;
    ASSERT_EQ(h.run(), S_OK);
    h.blockReceive();
    // Starts as a failure, so a push that never ran cannot pass for a good one.
    HRESULT pushed = E_FAIL;
    // Posted because this push does not return while the sample is held downstream.
    h.post([&] { pushed = h.push({.data = {7}}); });
    // Without this wait the flush could come before the sample, which would then be refused with
    // S_FALSE.
    ASSERT_TRUE(h.waitUntilReceiveHeld());
    // Called while the other thread is still inside the push, so it must not wait for that push to
    // end: the flush is what releases it.
    EXPECT_EQ(h.pushBeginFlush(), S_OK);
    h.waitPosted();
    EXPECT_EQ(pushed, S_OK);
    EXPECT_EQ(h.pushEndFlush(), S_OK);
    h.unblockReceive();
}

TEST_P(TransformKinds, StopReleasesAReceiveHeldDownstream) {
    FilterHarness& h = *harness_;
    ASSERT_EQ(h.run(), S_OK);
    h.blockReceive();
    h.post([&] { h.push({.data = {7}}); });
    ASSERT_TRUE(h.waitUntilReceiveHeld());
    // Stop has to break the same hold; if it waited for the push first, neither would return.
    EXPECT_EQ(h.stop(), S_OK);
    h.waitPosted();
    // Stopped: buffers are refused upstream and nothing more is delivered.
    EXPECT_LT(h.push({.data = {8}}), 0);
    // The sample held at the stop had already reached the downstream side and counts; the one
    // pushed after it does not.
    EXPECT_EQ(h.receivedCount(), 1u);
}

TEST_P(TransformKinds, NothingIsTakenWhileStopped) {
    FilterHarness& h = *harness_;
    RefPtr<IPin> in;
    filter_->FindPin("In", &in);
    ASSERT_TRUE(in);
    // SetUp connected the filter but did not start it, so the call is refused at the input and
    // does not travel on.
    EXPECT_EQ(in->EndOfStream(), VFW_E_WRONG_STATE);
    EXPECT_EQ(h.endOfStreamCount(), 0);
    // Pins are found by their exact name, and a part match such as this one fails.
    EXPECT_EQ(filter_->FindPin("Input", &in), VFW_E_NOT_FOUND);
    ASSERT_EQ(filter_->FindPin("Out", &in), S_OK);
    EXPECT_EQ(in->QueryId(), "Out");
}

INSTANTIATE_TEST_SUITE_P(Both, TransformKinds, ::testing::Values(0, 1),
                         [](const auto& info) { return kinds()[size_t(info.param)].name; });

TEST(TransformFilter, StreamingHooksFollowTheStates) {
    auto decoder = makeRef<TestTransform>(kClsidTestTransform, compressedVideo(), rawVideo());
    auto inPlace = makeRef<TestInPlace>();
    // Generic so that both filter types go through the same steps. An ASSERT that fails leaves
    // only this lambda, so the second filter is still checked.
    auto check = [](auto& filter, const MediaType& input) {
        FilterHarness h(filter.get());
        h.setUpstreamTypes({input});
        // Unconnected: no streaming, no hooks.
        ASSERT_EQ(h.pause(), S_OK);
        ASSERT_EQ(h.stop(), S_OK);
        EXPECT_EQ(filter->startCount, 0);
        EXPECT_EQ(filter->stopCount, 0);
        ASSERT_EQ(h.connect(), S_OK);
        // The counts are totals since the filter was made, not changes made by the step.
        struct Step {
            HRESULT (FilterHarness::*call)();
            int starts, stops;
        };
        const Step steps[] = {
            {&FilterHarness::pause, 1, 0},  // first pause after a stop starts streaming
            {&FilterHarness::stop, 1, 1},
            {&FilterHarness::stop, 1, 1},  // stopping a stopped filter does nothing
            {&FilterHarness::pause, 2, 1},
            {&FilterHarness::pause, 2, 1},
        };
        for (const Step& s : steps) {
            ASSERT_EQ((h.*s.call)(), S_OK);
            EXPECT_EQ(filter->startCount, s.starts);
            EXPECT_EQ(filter->stopCount, s.stops);
        }
        ASSERT_EQ(h.run(), S_OK);  // running from paused starts nothing new
        ASSERT_EQ(h.pause(), S_OK);
        // The steps above ended in a pause with 2 starts and 1 stop; running and pausing again
        // leaves both as they were.
        EXPECT_EQ(filter->startCount, 2);
        EXPECT_EQ(filter->stopCount, 1);
        ASSERT_EQ(h.run(), S_OK);
        // Stopping straight from running, without a pause between, counts as one stop.
        ASSERT_EQ(h.stop(), S_OK);
        EXPECT_EQ(filter->startCount, 2);
        EXPECT_EQ(filter->stopCount, 2);
    };
    check(decoder, compressedVideo());
    check(inPlace, rawVideo());
}

TEST(TransformFilter, TransformFailureGoesUpstream) {
    auto decoder = makeRef<TestTransform>(kClsidTestTransform, compressedVideo(), rawVideo());
    decoder->failWith = E_OUTOFMEMORY;
    // One sample passes before the failure sets in: the first push succeeds, the second gets the
    // code and delivers nothing, so the count stays at 1.
    decoder->failAfter = 1;
    FilterHarness h(decoder.get());
    h.setUpstreamTypes({compressedVideo()});
    ASSERT_EQ(h.connect(), S_OK);
    ASSERT_EQ(h.run(), S_OK);
    EXPECT_EQ(h.push({.data = {1}}), S_OK);
    EXPECT_EQ(h.push({.data = {1}}), E_OUTOFMEMORY);
    EXPECT_EQ(h.receivedCount(), 1u);
}

TEST(TransInPlaceFilter, TypeChangeTravelsWithTheSample) {
    auto inPlace = makeRef<TestInPlace>(MediaType(MEDIATYPE_Video, {}));
    // The refusal further down is reported as a graph event, so this test needs a real graph.
    FilterHarness h(inPlace.get(), FilterHarness::Mode::InGraph);
    h.setUpstreamTypes({rawVideo()});
    ASSERT_EQ(h.connect(), S_OK);
    ASSERT_EQ(h.graph()->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(h.run(), S_OK);
    MediaType changed = rawVideo();
    // Only the format block differs from the connected type, so it is still video, which this
    // filter was made to accept.
    changed.format = {1, 2, 3};
    EXPECT_EQ(h.push({.data = {1}, .type = changed}), S_OK);
    ASSERT_EQ(h.receivedCount(), 1u);
    EXPECT_EQ(h.received()[0].attachedType, changed);
    // A change the filter refuses stops the stream with EC_ERRORABORT.
    EXPECT_EQ(h.push({.data = {1}, .type = codedAudio()}), VFW_E_INVALIDMEDIATYPE);
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    ASSERT_EQ(h.getEvent(&code, &p1, &p2, 1000), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    // The event carries the reason for the refusal, which is not the code that the push itself
    // returned.
    EXPECT_EQ(HRESULT(p1), VFW_E_TYPE_NOT_ACCEPTED);
    // The error lasts: even a sample without a type change is refused now.
    EXPECT_EQ(h.push({.data = {1}}), VFW_E_RUNTIME_ERROR);
}

TEST(BaseRenderer, StreamingHooksFollowRunning) {
    auto renderer = makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{rawVideo()});
    FilterHarness h(renderer.get());
    h.setUpstreamTypes({rawVideo()});
    ASSERT_EQ(h.connectInput(), S_OK);
    ASSERT_EQ(h.pause(), S_OK);
    // Unlike the transforms, which start streaming at the first pause, a renderer calls its hooks
    // on entering and leaving Running.
    EXPECT_EQ(renderer->startCount, 0);
    ASSERT_EQ(h.run(), S_OK);
    EXPECT_EQ(renderer->startCount, 1);
    ASSERT_EQ(h.pause(), S_OK);  // leaving Running
    EXPECT_EQ(renderer->stopCount, 1);
    ASSERT_EQ(h.stop(), S_OK);  // from Paused: not running, nothing to stop
    EXPECT_EQ(renderer->stopCount, 1);
    ASSERT_EQ(h.run(), S_OK);
    EXPECT_EQ(renderer->startCount, 2);
    ASSERT_EQ(h.stop(), S_OK);
    EXPECT_EQ(renderer->stopCount, 2);
}

TEST(BaseRenderer, PauseHoldsTheFirstSampleUntilRun) {
    auto renderer = makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{rawVideo()});
    FilterHarness h(renderer.get());
    h.setUpstreamTypes({rawVideo()});
    ASSERT_EQ(h.connectInput(), S_OK);
    ASSERT_EQ(h.pause(), S_OK);
    FilterState state;
    // Paused but without a sample yet, so a query that does not wait finds the change of state
    // unfinished.
    EXPECT_EQ(renderer->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    HRESULT pushed = E_FAIL;
    // Posted because a paused renderer keeps the caller until the graph runs.
    h.post([&] { pushed = h.push({.data = {1}, .start = 0, .stop = 1}); });
    // This wait ends when the posted sample arrives, which completes the pause.
    EXPECT_EQ(renderer->GetState(kInfinite, &state), S_OK);
    EXPECT_EQ(state, FilterState::Paused);
    // The sample has arrived but is not rendered yet.
    EXPECT_TRUE(renderer->rendered().empty());
    ASSERT_EQ(h.run(), S_OK);  // no clock: renders at once
    h.waitPosted();
    EXPECT_EQ(pushed, S_OK);
    EXPECT_EQ(renderer->rendered().size(), 1u);
    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    EXPECT_EQ(h.push({.data = {1}}), VFW_E_SAMPLE_REJECTED_EOS);
}

TEST(BaseRenderer, EndOfStreamCompletesTheGraph) {
    auto renderer = makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{rawVideo()});
    FilterHarness h(renderer.get(), FilterHarness::Mode::InGraph);
    h.setUpstreamTypes({rawVideo()});
    ASSERT_EQ(h.connectInput(), S_OK);
    ASSERT_EQ(h.graph()->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(h.pause(), S_OK);
    EXPECT_EQ(h.pushEndOfStream(), S_OK);  // while paused: reported once running
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    // With no time to wait, E_ABORT means that no event is queued.
    EXPECT_EQ(h.getEvent(&code, &p1, &p2, 0), E_ABORT);
    ASSERT_EQ(h.run(), S_OK);
    ASSERT_EQ(h.getEvent(&code, &p1, &p2, 2000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // The first parameter of EC_COMPLETE is the result of the stream, here a normal end.
    EXPECT_EQ(HRESULT(p1), S_OK);
}

}  // namespace
}  // namespace tessaly::test
