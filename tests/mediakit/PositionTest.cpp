/*
 * Checks how a seeking request made at the downstream end of a filter reaches the scripted seeking
 * object upstream, and when a renderer answers with its own position instead. The position a
 * renderer reports has three sources: upstream's while nothing is registered, the start of the
 * last sample once one came, and the stop position after the end of stream. A flush or a reset
 * leads back to the first. The harness must be given its upstream types and seeking script before
 * it connects.
 */
#include <gtest/gtest.h>

#include "mediakit/MediaGuids.h"
#include "mediakit/PosPassThru.h"
#include "mediakit/Seeking.h"
#include "mediakit/TestFilters.h"
#include "support/FilterHarness.h"

namespace tessaly::test {
namespace {

constexpr int64_t kSecond = kUnitsPerSecond;

// Current position and duration differ, so a check can tell which of them was answered; the
// position of 7 s also marks the values that come from upstream.
ScriptedSeeking script() {
    ScriptedSeeking s;
    s.duration = 100 * kSecond;
    s.stop = 100 * kSecond;
    s.current = 7 * kSecond;
    return s;
}

TEST(PosPassThru, TransformOutputPassesSeekingUpstream) {
    auto decoder = makeRef<TestTransform>(kClsidTestTransform, compressedVideo(), rawVideo());
    RefPtr<IMediaSeeking> seeking = query<IMediaSeeking>(static_cast<IPin*>(decoder->outputPin()));
    ASSERT_TRUE(seeking);
    int64_t value = 0;
    EXPECT_EQ(seeking->GetDuration(&value), E_NOTIMPL);  // nothing upstream yet
    // Asking again yields the same object. The pointer taken before connecting therefore stays
    // good, and the checks below go on using it.
    EXPECT_EQ(query<IMediaSeeking>(static_cast<IPin*>(decoder->outputPin())).get(), seeking.get());

    FilterHarness h(decoder.get());
    h.setUpstreamTypes({compressedVideo()});
    h.setUpstreamSeeking(script());
    ASSERT_EQ(h.connect(), S_OK);

    EXPECT_EQ(seeking->GetDuration(&value), S_OK);
    EXPECT_EQ(value, 100 * kSecond);
    EXPECT_EQ(seeking->GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 7 * kSecond);
    int64_t target = 20 * kSecond;
    EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_EQ(h.upstreamSeeking().setPositions.size(), 1u);
    // The -1 records that no stop position was asked for: the stop pointer is null and its flag is
    // AM_SEEKING_NoPositioning.
    EXPECT_EQ(h.upstreamSeeking().setPositions[0], (std::pair<int64_t, int64_t>{20 * kSecond, -1}));

    // IMediaPosition in seconds, derived from the upstream IMediaSeeking.
    RefPtr<IMediaPosition> position =
        query<IMediaPosition>(static_cast<IPin*>(decoder->outputPin()));
    ASSERT_TRUE(position);
    double seconds = 0;
    EXPECT_EQ(position->get_Duration(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 100.0);
    EXPECT_EQ(position->put_CurrentPosition(3.5), S_OK);
    // Seconds become units of 100 ns: 3.5 * 10,000,000 = 35,000,000.
    EXPECT_EQ(h.upstreamSeeking().setPositions.back().first, 35000000);
    EXPECT_EQ(position->get_CurrentPosition(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 3.5);
    long yes = 0;
    EXPECT_EQ(position->CanSeekForward(&yes), S_OK);
    // True in COM automation is -1, not 1.
    EXPECT_EQ(yes, -1);
}

TEST(RendererPosPassThru, PositionFollowsRenderedSamples) {
    auto renderer = makeRef<TestRenderer>(kClsidTestVideoRenderer, std::vector{rawVideo()});
    FilterHarness h(renderer.get());
    h.setUpstreamTypes({rawVideo()});
    h.setUpstreamSeeking(script());
    ASSERT_EQ(h.connectInput(), S_OK);
    RefPtr<IMediaSeeking> seeking = query<IMediaSeeking>(static_cast<IBaseFilter*>(renderer.get()));
    ASSERT_TRUE(seeking);
    int64_t position = 0;
    EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 7 * kSecond);  // nothing rendered: upstream's position

    ASSERT_EQ(h.run(), S_OK);
    EXPECT_EQ(h.pushNewSegment(10 * kSecond, 100 * kSecond), S_OK);
    // Sample times count from the start of the segment, so 2 s inside a segment starting at 10 s
    // is 12 s in the stream.
    EXPECT_EQ(h.push({.data = {1}, .start = 2 * kSecond, .stop = 3 * kSecond}), S_OK);
    EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 12 * kSecond);  // segment start + sample time

    EXPECT_EQ(h.pushEndOfStream(), S_OK);
    EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    // The segment and the upstream script both stop at 100 s, so the two agree on this value.
    EXPECT_EQ(position, 100 * kSecond);  // the stop position

    EXPECT_EQ(h.pushBeginFlush(), S_OK);
    EXPECT_EQ(h.pushEndFlush(), S_OK);
    EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 7 * kSecond);  // forgotten by the flush
}

TEST(RendererPosPassThru, RegisteredTimeAndReset) {
    auto decoder = makeRef<TestTransform>(kClsidTestTransform, compressedVideo(), rawVideo());
    FilterHarness h(decoder.get());
    h.setUpstreamTypes({compressedVideo()});
    h.setUpstreamSeeking(script());
    ASSERT_EQ(h.connectInput(), S_OK);
    // A transform standing for a renderer in progress display, as the video processor does.
    auto position = std::make_unique<RendererPosPassThru>(decoder.get(), decoder->inputPin());
    int64_t value = 0;
    EXPECT_EQ(position->GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 7 * kSecond);
    position->RegisterMediaTime(40 * kSecond, 41 * kSecond);
    EXPECT_EQ(position->GetCurrentPosition(&value), S_OK);
    // The start of the registered span is the position; its stop, 41 s, doesn't show.
    EXPECT_EQ(value, 40 * kSecond);
    double seconds = 0;
    EXPECT_EQ(position->get_CurrentPosition(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 40.0);
    // The end outranks the time registered before it: the answer moves from 40 s to 100 s.
    position->EOS();
    EXPECT_EQ(position->GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 100 * kSecond);
    // Clears the registered time and the end together, so the position is again upstream's 7 s.
    position->ResetMediaTime();
    EXPECT_EQ(position->GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 7 * kSecond);
    // The duration is still answered from upstream after the reset.
    EXPECT_EQ(position->GetDuration(&value), S_OK);
    EXPECT_EQ(value, 100 * kSecond);
}

}  // namespace
}  // namespace tessaly::test
