// Write order of the multiplexers' interleaver: by time, audio leading by the preroll, never
// waiting for subtitles or ended streams, and bounded when one input races ahead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avformat/mux/MuxInterleaver.h"
#include "mediakit/ComponentInterfaces.h"

namespace tessaly {
namespace {

// One millisecond in units of 100 ns; the tests below give their times in milliseconds.
constexpr ReferenceTime kMs = 10000;

// Puts the interleaver into a short notation: push takes milliseconds, take returns the write
// order as text. Unless a test says otherwise, streams are interleaved fully with a period of 1 s,
// no preroll and at most 1 MiB held. Each packet pushed lasts 40 ms.
struct Interleaver {
    MuxInterleaver mux;
    Interleaver(std::vector<MuxStreamRole> roles, int32_t mode = INTERLEAVE_FULL,
                ReferenceTime interleave = 1000 * kMs, ReferenceTime preroll = 0,
                size_t maxBytes = 1 << 20) {
        mux.reset(std::move(roles), mode, interleave, preroll, maxBytes);
    }
    void push(int stream, ReferenceTime startMs, size_t bytes = 10) {
        std::vector<uint8_t> data(bytes, uint8_t(stream));
        mux.push(stream, data.data(), data.size(), true, startMs * kMs, (startMs + 40) * kMs, true,
                 false);
    }
    // "stream@ms" of everything that may be written now.
    std::vector<std::string> take(bool drain = false) {
        std::vector<std::string> out;
        // A packet is read before it is released, as the pointer must not be used afterwards. With
        // drain set, packets held back for a silent stream come out too.
        while (MuxPacket* p = mux.next(drain)) {
            out.push_back(std::to_string(p->stream) + "@" + std::to_string(p->start / kMs));
            mux.release(p);
        }
        return out;
    }
};

using Order = std::vector<std::string>;

TEST(MuxInterleaver, WritesByTimeOnceEveryStreamHasSpoken) {
    Interleaver i({MuxStreamRole::Timing, MuxStreamRole::Leading});
    i.push(0, 0);
    i.push(0, 40);
    EXPECT_EQ(i.take(), Order{}) << "audio has not delivered yet";
    i.push(1, 0);
    EXPECT_EQ(i.take(), (Order{"0@0", "1@0"}));
    i.push(1, 100);
    EXPECT_EQ(i.take(), (Order{"0@40"}));
    i.push(0, 80);
    // The sound at 100 ms stays back, because the picture stream could still deliver something
    // earlier; only draining lets it out.
    EXPECT_EQ(i.take(), (Order{"0@80"}));
    EXPECT_EQ(i.take(true), (Order{"1@100"}));
}

TEST(MuxInterleaver, AudioLeadsByThePreroll) {
    // The 5 s period keeps the time bound out of play. With the preroll, sound counts as 750 ms
    // earlier: the packet at 800 ms ranks at 50, after the picture at 40 and before the one at 80.
    Interleaver i({MuxStreamRole::Timing, MuxStreamRole::Leading}, INTERLEAVE_FULL, 5000 * kMs,
                  750 * kMs);
    for (int ms = 0; ms <= 800; ms += 200)
        i.push(1, ms);
    i.push(0, 0);
    // Audio up to 0.75 s ahead of the picture goes first.
    EXPECT_EQ(i.take(), (Order{"1@0", "1@200", "1@400", "1@600", "0@0"}));
    i.push(0, 40);
    EXPECT_EQ(i.take(), (Order{"0@40"})) << "audio at 0.8 s waits for the picture at 0.05 s";
    i.push(0, 80);
    EXPECT_EQ(i.take(), (Order{"1@800"}));
}

TEST(MuxInterleaver, SubtitlesAndEndedStreamsAreNotWaitedFor) {
    Interleaver i({MuxStreamRole::Timing, MuxStreamRole::Sparse, MuxStreamRole::Leading});
    i.push(0, 0);
    i.push(2, 0);
    EXPECT_EQ(i.take(), (Order{"0@0", "2@0"}));
    // A subtitle far ahead must not hold up the picture, but it is not written early either: it
    // waits until the picture has passed 5 s.
    i.push(1, 5000);
    i.push(0, 40);
    EXPECT_EQ(i.take(), Order{}) << "audio might still come before 40 ms";
    i.mux.endOfStream(2);
    EXPECT_EQ(i.take(), (Order{"0@40"}));
    i.push(0, 6000);
    EXPECT_EQ(i.take(), (Order{"1@5000", "0@6000"}));
}

TEST(MuxInterleaver, OneStreamRacingAheadIsWrittenPastTheBounds) {
    // Time bound: video 1.2 s ahead of a silent audio input, with a 1 s period.
    Interleaver byTime({MuxStreamRole::Timing, MuxStreamRole::Leading});
    for (int ms = 0; ms <= 1200; ms += 40)
        byTime.push(0, ms);
    Order written = byTime.take();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), "0@0");
    // The newest packet is at 1200 ms. The one at 160 ms is more than 1000 ms behind and goes out;
    // the one at 200 ms is exactly one period behind and stays.
    EXPECT_EQ(written.back(), "0@160") << "kept within one period of the newest";

    // Byte bound: 2 KiB allowed, 1 KiB packets.
    Interleaver byBytes({MuxStreamRole::Timing, MuxStreamRole::Leading}, INTERLEAVE_FULL,
                        3600000 * kMs, 0, 2048);
    for (int ms = 0; ms < 200; ms += 40)
        byBytes.push(0, ms, 1024);
    // Five packets make 5 KiB; three have to go before the remaining two fit the 2 KiB. The period
    // of an hour rules the time bound out.
    EXPECT_EQ(byBytes.take(), (Order{"0@0", "0@40", "0@80"}));
    EXPECT_LE(byBytes.mux.bufferedBytes(), 2048u);
}

TEST(MuxInterleaver, OtherModesKeepArrivalOrder) {
    Interleaver i({MuxStreamRole::Timing, MuxStreamRole::Leading}, INTERLEAVE_CAPTURE);
    i.push(1, 500);
    // Written at once, although the picture stream has not delivered anything and then starts at
    // 0.
    EXPECT_EQ(i.take(), (Order{"1@500"}));
    i.push(0, 0);
    i.push(1, 100);
    EXPECT_EQ(i.take(), (Order{"0@0", "1@100"}));
}

TEST(MuxInterleaver, UntimedSamplesFollowTheirStream) {
    Interleaver i({MuxStreamRole::Timing});
    i.push(0, 0);
    std::vector<uint8_t> data(4, 0);
    i.mux.push(0, data.data(), data.size(), false, 0, 0, false, false);
    MuxPacket* first = i.mux.next(false);
    ASSERT_TRUE(first);
    i.mux.release(first);
    MuxPacket* untimed = i.mux.next(false);
    ASSERT_TRUE(untimed);
    // The packet before it ran from 0 to 40 ms, so the untimed one starts where that ended, but
    // stays marked as untimed.
    EXPECT_EQ(untimed->start, 40 * kMs);
    EXPECT_FALSE(untimed->timed);
    i.mux.release(untimed);
}

}  // namespace
}  // namespace tessaly
