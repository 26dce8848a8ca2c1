/*
 * Drives a filter that cuts its input into chunks of four bytes, to check the base behaviour of
 * transforms whose outputs don't match inputs one to one. The harness plays both neighbours: it
 * pushes samples, segments, flushes and ends from upstream, and records what arrives downstream.
 * Bytes that don't fill a chunk stay in the filter between calls, so each test reasons about what
 * is held at that moment. The parameterized tests cover a waiting streaming thread being released,
 * and which error codes travel back upstream.
 */
#include <gtest/gtest.h>

#include "mediakit/TestFilters.h"
#include "mediakit/TestRepacker.h"
#include "support/FilterHarness.h"

namespace tessaly::test {
namespace {

// Consecutive values show where each output byte came from; they wrap after 255.
std::vector<uint8_t> bytes(uint8_t first, size_t count) {
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = uint8_t(first + i);
    return v;
}

class StreamTransform : public ::testing::Test {
  protected:
    // The order matters: the types are offered before connecting, and the filter is connected
    // before it runs.
    void SetUp() override {
        repacker_ = makeRef<TestRepacker>(4);
        harness_ = std::make_unique<FilterHarness>(repacker_.get());
        harness_->setUpstreamTypes({rawVideo()});
        ASSERT_EQ(harness_->connect(), S_OK);
        ASSERT_EQ(harness_->run(), S_OK);
    }
    // The harness was given a bare pointer, so it goes while repacker_ still holds the filter.
    void TearDown() override { harness_.reset(); }

    RefPtr<TestRepacker> repacker_;
    std::unique_ptr<FilterHarness> harness_;
};

TEST_F(StreamTransform, AnInputGivesNoneOneOrManyOutputs) {
    FilterHarness& h = *harness_;
    EXPECT_EQ(h.push({.data = bytes(0, 3), .start = 0, .stop = 100}), S_OK);
    // Three bytes are one short of a chunk; the nine that follow make twelve, which is three
    // chunks.
    EXPECT_EQ(h.receivedCount(), 0u);
    EXPECT_EQ(h.push({.data = bytes(3, 9), .start = 100, .discontinuity = true}), S_OK);
    std::vector<ReceivedSample> got = h.received();
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].data, bytes(uint8_t(4 * i), 4)) << i;
        // Each output is made from the input that completed it, through the metadata hook.
        EXPECT_EQ(got[i].timeResult, VFW_S_NO_STOP_TIME) << i;
        // The first chunk begins with bytes of the input that started at 0, yet carries the start
        // of the second input.
        EXPECT_EQ(got[i].start, 100) << i;
        EXPECT_TRUE(got[i].discontinuity) << i;
    }
}

TEST_F(StreamTransform, EndOfStreamDeliversWhatIsHeldThenTheEnd) {
    FilterHarness& h = *harness_;
    EXPECT_EQ(h.push({.data = bytes(1, 6)}), S_OK);
    ASSERT_EQ(h.receivedCount(), 1u);
    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    std::vector<ReceivedSample> got = h.received();
    ASSERT_EQ(got.size(), 2u);
    // Of the bytes 1 to 6, the first four went out at once; the end delivers 5 and 6 as a short
    // chunk.
    EXPECT_EQ(got[1].data, bytes(5, 2));
    EXPECT_EQ(h.endOfStreamCount(), 1);
    // Nothing is held any more: a second end adds no sample.
    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    EXPECT_EQ(h.receivedCount(), 2u);
}

TEST_F(StreamTransform, FlushForgetsWhatIsHeld) {
    FilterHarness& h = *harness_;
    EXPECT_EQ(h.push({.data = bytes(1, 3)}), S_OK);
    EXPECT_EQ(h.pushBeginFlush(), S_OK);
    EXPECT_EQ(h.push({.data = bytes(9, 8)}), S_FALSE);  // refused while flushing
    EXPECT_EQ(h.pushEndFlush(), S_OK);
    EXPECT_EQ(repacker_->flushes.load(), 1);
    EXPECT_EQ(h.beginFlushCount(), 1);
    EXPECT_EQ(h.endFlushCount(), 1);
    EXPECT_EQ(h.push({.data = bytes(20, 4)}), S_OK);
    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    std::vector<ReceivedSample> got = h.received();
    ASSERT_EQ(got.size(), 1u);
    // Had the bytes 1 to 3 survived the flush, the first chunk would be 1, 2, 3, 20 instead.
    EXPECT_EQ(got[0].data, bytes(20, 4));
}

TEST_F(StreamTransform, EveryStreamingCallIsAdmittedAndSegmentsSettleFirst) {
    FilterHarness& h = *harness_;
    // Lets the filter read, when it settles for a new segment, how many segments have already
    // arrived downstream.
    repacker_->countSegments = [&h] { return int(h.segments().size()); };
    EXPECT_EQ(h.push({.data = bytes(0, 1)}), S_OK);
    EXPECT_EQ(h.pushNewSegment(0, 1000, 1.0), S_OK);
    EXPECT_EQ(h.pushBeginFlush(), S_OK);
    EXPECT_EQ(h.pushEndFlush(), S_OK);
    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    // One each for the sample, the segment, the start and end of the flush, and the end of stream.
    EXPECT_EQ(repacker_->admitted.load(), 5);
    // None had arrived when the filter settled, so the segment is passed on only afterwards.
    EXPECT_EQ(repacker_->segmentsAtSettle.load(), 0);
    EXPECT_EQ(h.segments().size(), 1u);
}

// A streaming thread waiting inside the filter is let go by a flush and by a stop, with the code
// each calls for.
struct Interruption {
    const char* name;
    bool stop;  // else a flush
    // What the interrupted push returns to the streaming thread.
    HRESULT answered;
};

class StreamTransformInterrupt : public StreamTransform,
                                 public ::testing::WithParamInterface<Interruption> {};

TEST_P(StreamTransformInterrupt, ReleasesAStreamingThreadWaitingInside) {
    FilterHarness& h = *harness_;
    repacker_->waitInSubmit = true;
    HRESULT pushed = E_FAIL;
    // Posted to another thread because the push blocks inside the filter until it is interrupted.
    h.post([&] { pushed = h.push({.data = bytes(0, 4)}); });
    // Without this wait the flush or stop could come before the push is inside, and the test would
    // release nobody.
    ASSERT_TRUE(waitUntil([&] { return repacker_->waiting.load(); }));
    if (GetParam().stop)
        EXPECT_EQ(h.stop(), S_OK);
    else
        EXPECT_EQ(h.pushBeginFlush(), S_OK);
    // The push must have returned before its result is read, as the posted call writes to a local
    // variable here.
    h.waitPosted();
    EXPECT_EQ(pushed, GetParam().answered);
    // Four bytes would have filled a chunk, but an interrupted input delivers nothing.
    EXPECT_EQ(h.receivedCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamTransformInterrupt,
                         ::testing::Values(Interruption{"Flush", false, S_FALSE},
                                           Interruption{"Stop", true, VFW_E_WRONG_STATE}),
                         [](const auto& info) { return std::string(info.param.name); });

// What Receive and EndOfStream answer when the filter or downstream fails.
struct Failure {
    // Whatever a case doesn't set stays S_OK, so each one below names only what departs from
    // success.
    const char* name;
    HRESULT submit = S_OK;      // the filter refuses an input
    HRESULT finish = S_OK;      // the filter fails at the end
    HRESULT downstream = S_OK;  // downstream's Receive answer
    HRESULT receiveAnswer = S_OK;
    HRESULT endAnswer = S_OK;
};

class StreamTransformFailure : public StreamTransform,
                               public ::testing::WithParamInterface<Failure> {};

TEST_P(StreamTransformFailure, GoesUpstreamAndTheEndStillPasses) {
    const Failure& f = GetParam();
    FilterHarness& h = *harness_;
    repacker_->submitFailure = f.submit;
    repacker_->finishFailure = f.finish;
    h.setReceiveResult(f.downstream);
    // Five bytes fill one chunk, which meets downstream's answer, and leave one byte for the end
    // to deliver.
    EXPECT_EQ(h.push({.data = bytes(0, 5)}), f.receiveAnswer);
    EXPECT_EQ(h.pushEndOfStream(), f.endAnswer);
    // The end reaches downstream once in each case, even after an error.
    EXPECT_EQ(h.endOfStreamCount(), 1);
}

// S_FALSE from downstream goes back to the pushing side but isn't an error at the end, whereas
// E_OUTOFMEMORY is answered both times. A refused input fails only its own push; the end after it
// succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamTransformFailure,
    ::testing::Values(
        Failure{.name = "InputRefused", .submit = E_FAIL, .receiveAnswer = E_FAIL},
        Failure{.name = "DownstreamRefuses",
                .downstream = S_FALSE,
                .receiveAnswer = S_FALSE,
                .endAnswer = S_OK},
        Failure{.name = "DownstreamFails",
                .downstream = E_OUTOFMEMORY,
                .receiveAnswer = E_OUTOFMEMORY,
                .endAnswer = E_OUTOFMEMORY},
        Failure{.name = "FinishFails", .finish = E_FAIL, .endAnswer = E_FAIL},
        // Running out of buffers because the graph stops is no failure of the stream.
        Failure{.name = "FinishMeetsAStop", .finish = VFW_E_WRONG_STATE, .endAnswer = S_OK},
        Failure{.name = "FinishMeetsDecommit", .finish = VFW_E_NOT_COMMITTED, .endAnswer = S_OK}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly::test
