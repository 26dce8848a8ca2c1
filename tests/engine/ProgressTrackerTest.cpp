/*
 * Runs the progress tracker on a hand-stepped clock and compares its position, percentage and time
 * texts with exact values. A test starts a batch, reports finished work or moves the clock, and
 * then calls update before it reads the new values. Because no real time passes, the elapsed and
 * remaining texts depend on nothing but the steps the test adds. The last test calls the span
 * formatter directly.
 */
#include <gtest/gtest.h>

#include "engine/ProgressTracker.h"

namespace tessaly {
namespace {

class SteppedClock : public EngineClock {
  public:
    int64_t now() override { return seconds; }
    // Ticks are milliseconds of the same counter, so both clocks move together. The start value
    // gives 1,000,000,000 ticks, which fits in 32 bits.
    uint32_t ticks() override { return uint32_t(seconds * 1000); }
    int64_t seconds = 1'000'000;
};

ProgressContext converting(bool paused = false) {
    ProgressContext c;
    c.state = EngineState::Converting;
    c.paused = paused;
    return c;
}

TEST(ProgressTracker, OverallValuesFollowTheRowsDone) {
    SteppedClock clock;
    ProgressTracker p(clock);
    p.startBatch(100.0);
    p.update(StatusKind::Tick, converting());
    EXPECT_EQ(p.overallPosition(), 0u);
    EXPECT_EQ(p.overallPercentText(), "0%");
    EXPECT_EQ(p.overallElapsedText(), "00:00:00");
    EXPECT_EQ(p.overallRemainingText(), "");

    clock.seconds += 30;
    p.rowDone(25.0);
    p.update(StatusKind::Tick, converting());
    EXPECT_EQ(p.overallPosition(), 8191u);  // a quarter of 32767, truncated
    // 8191 / 32767 is 24.998 percent, so a truncated quarter shows as 24%, not 25%.
    EXPECT_EQ(p.overallPercentText(), "24%");
    EXPECT_EQ(p.overallElapsedText(), "00:00:30");
    // A quarter took 30 seconds, so the whole is estimated at 120, which leaves 90.
    EXPECT_EQ(p.overallRemainingText(), "00:01:30");

    p.endBatch();
    p.update(StatusKind::Tick, converting());
    EXPECT_EQ(p.overallPosition(), 32767u);
    EXPECT_EQ(p.overallPercentText(), "100%");
}

TEST(ProgressTracker, APauseNeverCountsAsElapsedTime) {
    SteppedClock clock;
    ProgressTracker p(clock);
    p.startBatch(60.0);
    clock.seconds += 10;
    p.pause();
    clock.seconds += 500;  // paused: the shown time stands still
    p.update(StatusKind::Tick, converting(true));
    EXPECT_EQ(p.overallElapsedText(), "00:00:10");
    p.resume();
    p.update(StatusKind::Tick, converting());
    EXPECT_EQ(p.overallElapsedText(), "00:00:10");
    clock.seconds += 5;
    p.update(StatusKind::Tick, converting());
    EXPECT_EQ(p.overallElapsedText(), "00:00:15");
}

TEST(ProgressTracker, ANewBatchStartsFromNothing) {
    SteppedClock clock;
    ProgressTracker p(clock);
    p.startBatch(10.0);
    p.rowDone(10.0);
    clock.seconds += 3600;
    p.update(StatusKind::Tick, converting());
    EXPECT_EQ(p.overallPercentText(), "100%");

    p.startBatch(40.0);
    EXPECT_EQ(p.overallPosition(), 0u);
    // Starting a batch blanks the time texts; they return with the next update.
    EXPECT_EQ(p.overallElapsedText(), "");
    EXPECT_EQ(p.overallRemainingText(), "");
    p.update(StatusKind::Tick, converting());
    EXPECT_EQ(p.overallPercentText(), "0%");
    EXPECT_EQ(p.overallElapsedText(), "00:00:00");
}

TEST(ProgressTracker, SpansShowTheHoursWithinADay) {
    EXPECT_EQ(spanText(0), "00:00:00");
    EXPECT_EQ(spanText(3661), "01:01:01");
    // Whole days are dropped, so one day and 59 seconds shows just the 59.
    EXPECT_EQ(spanText(86400 + 59), "00:00:59");
    EXPECT_EQ(spanText(-5), "00:00:00");
}

}  // namespace
}  // namespace tessaly
