// The renderers' parts that need neither a graph nor a display: the picture store and its
// conversions, the picture placement, the PCM layouts, the sound ring with its time marks and the
// audio clock's steering.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "render/AudioClock.h"
#include "render/AudioRenderer.h"
#include "render/AudioRing.h"
#include "render/PcmLayout.h"
#include "render/VideoFrameStore.h"
#include "render/VideoWidget.h"

namespace tessaly::test {
namespace {

// Lets the sound and clock tests below write their times in milliseconds.
constexpr ReferenceTime kMs = kUnitsPerMillisecond;

// Builds an uncompressed RGB type whose header fields agree, so a test can spoil exactly one of
// them. A negative `height` means rows stored top-down, a positive one bottom-up. The default
// empty `source` rectangle stands for the whole picture, not for an empty one.
MediaType rgbType(int bitCount, int32_t width, int32_t height, Rect source = {},
                  std::optional<std::pair<uint32_t, uint32_t>> aspect = {}) {
    BitmapInfoHeader bmi;
    bmi.width = width;
    bmi.height = height;
    bmi.bitCount = uint16_t(bitCount);
    bmi.sizeImage = dibImageBytes(width, height, bitCount);
    // Any depth other than 24 gets the RGB32 subtype, so callers pass only 24 or 32.
    const Guid& sub = bitCount == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32;
    // Only the second header layout has fields for a picture aspect ratio, so giving one selects
    // that layout; without one the older layout is used.
    if (aspect) {
        VideoInfoHeader2 v;
        v.source = source;
        v.avgTimePerFrame = 400000;
        v.pictAspectRatioX = aspect->first;
        v.pictAspectRatioY = aspect->second;
        v.bmi = bmi;
        return makeVideoInfo2Type(sub, v);
    }
    VideoInfoHeader v;
    v.source = source;
    v.avgTimePerFrame = 400000;
    v.bmi = bmi;
    return makeVideoInfoType(sub, v);
}

// ---------------------------------------------------------------------------------------------
// Pictures

TEST(PictureFormat, AcceptsRgbInBothVideoInfoLayouts) {
    auto f = readPictureFormat(rgbType(24, 6, 4));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->stride, 20u);  // 18 bytes padded to 4
    EXPECT_TRUE(f->bottomUp);
    // No ratio is given here, so it comes from the picture size: 6 by 4 reduces to 3:2.
    EXPECT_EQ(f->aspectX, 3u);
    EXPECT_EQ(f->aspectY, 2u);
    EXPECT_EQ(f->avgTimePerFrame, 400000);

    // The stated ratio wins over the size: 720 by 576 would reduce to 5:4, but 32:18 is given and
    // comes back as 16:9. The negative height turns into a top-down flag and a positive 576.
    auto wide = readPictureFormat(rgbType(32, 720, -576, {}, std::pair{32u, 18u}));
    ASSERT_TRUE(wide);
    EXPECT_FALSE(wide->bottomUp);
    EXPECT_EQ(wide->height, 576);
    EXPECT_EQ(wide->aspectX, 16u);
    EXPECT_EQ(wide->aspectY, 9u);
}

// Each type starts from a valid one and breaks a single rule, so a refusal can have only one
// cause. In the loop, the last two are a picture of zero width and a source rectangle reaching
// column 9 of a picture 8 wide.
TEST(PictureFormat, RefusesWhatItCannotShow) {
    MediaType wrongDepth = rgbType(24, 8, 8);
    wrongDepth.subType = MEDIASUBTYPE_RGB32;
    MediaType compressed = rgbType(24, 8, 8);
    // Reads the valid header back and changes only its compression, leaving size, depth and
    // subtype acceptable.
    VideoInfoHeader v = *VideoInfoHeader::read(compressed.formatBytes());
    v.bmi.compression = makeFourCc("XVID");
    compressed = makeVideoInfoType(MEDIASUBTYPE_RGB24, v);
    MediaType yv12 = rgbType(24, 8, 8);
    yv12.subType = MEDIASUBTYPE_YV12;
    MediaType shortBlock = rgbType(24, 8, 8);
    // 40 bytes end before the bitmap header, which starts at byte 48 of this format block, so the
    // size has to be checked before the fields are read.
    shortBlock.format.resize(40);
    for (const MediaType& t : {wrongDepth, compressed, yv12, shortBlock, rgbType(24, 0, 8),
                               rgbType(24, 8, 8, Rect{0, 0, 9, 8})})
        EXPECT_FALSE(readPictureFormat(t));
}

// Checks three conversions at once: the row order is turned over, the padding at the end of each
// row is skipped, and blue, green, red bytes become 32-bit values with the top byte set to 0xFF.
TEST(FrameStore, Rgb24BottomUpBecomesTopDownRgb32) {
    VideoFrameStore store;
    store.setFormat(*readPictureFormat(rgbType(24, 2, 2)));
    // Bottom row first: blue, green; then the top row: red, white. Rows padded to 8 bytes.
    const uint8_t bytes[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    ASSERT_EQ(store.store(bytes, sizeof bytes), S_OK);
    VideoFrameStore::Picture p;
    ASSERT_TRUE(store.beginRead(&p));
    ASSERT_EQ(p.width, 2);
    ASSERT_EQ(p.height, 2);
    EXPECT_EQ(std::vector<uint32_t>(p.pixels, p.pixels + 4),
              (std::vector<uint32_t>{0xFFFF0000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u}));
    store.endRead();
}

// The rectangle's right and bottom edges are exclusive: (1,1) to (3,2) leaves 2 by 1 pixels. They
// are the second and third of row 1, so pixels 1 * 3 + 1 = 4 and 5 of the input.
TEST(FrameStore, Rgb32TopDownIsCroppedToTheSourceRectangle) {
    VideoFrameStore store;
    store.setFormat(*readPictureFormat(rgbType(32, 3, -2, Rect{1, 1, 3, 2})));
    // 3 * 2 pixels of 4 bytes. The fourth byte of each stays zero, yet the results expect 0xFF
    // there: the store has to set it, not copy it.
    std::vector<uint8_t> bytes(24);
    for (size_t i = 0; i < 6; ++i) {  // pixel i: blue = i, green = 10 * i, red = 100 + i
        bytes[i * 4] = uint8_t(i);
        bytes[i * 4 + 1] = uint8_t(10 * i);
        bytes[i * 4 + 2] = uint8_t(100 + i);
    }
    ASSERT_EQ(store.store(bytes.data(), bytes.size()), S_OK);
    VideoFrameStore::Picture p;
    ASSERT_TRUE(store.beginRead(&p));
    ASSERT_EQ(p.width, 2);
    ASSERT_EQ(p.height, 1);
    EXPECT_EQ(p.pixels[0], 0xFF000000u | 104u << 16 | 40u << 8 | 4u);
    EXPECT_EQ(p.pixels[1], 0xFF000000u | 105u << 16 | 50u << 8 | 5u);
    store.endRead();
}

TEST(FrameStore, RefusesShortPicturesAndNotifiesOncePerRead) {
    VideoFrameStore store;
    std::vector<uint8_t> bytes(dibImageBytes(4, 4, 24));
    EXPECT_EQ(store.store(bytes.data(), bytes.size()), E_UNEXPECTED);  // no format yet
    store.setFormat(*readPictureFormat(rgbType(24, 4, 4)));
    // One byte short of the 48 that 4 by 4 pixels at 24 bits need; the picture is refused whole
    // and nothing becomes readable.
    EXPECT_EQ(store.store(bytes.data(), bytes.size() - 1), E_INVALIDARG);
    EXPECT_FALSE(store.hasPicture());

    int notified = 0;
    store.setFrameListener([&] { ++notified; });
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(store.store(bytes.data(), bytes.size()), S_OK);
    // Three pictures arrived with no read between them, and the listener heard of the first only.
    // Further calls would be redundant, since a reader gets the newest picture anyway.
    EXPECT_EQ(notified, 1);
    VideoFrameStore::Picture p;
    ASSERT_TRUE(store.beginRead(&p));
    // The picture being read is never overwritten: two more pictures land in the other slots.
    const uint32_t* reading = p.pixels;
    // Marks the new pictures: byte 0 is the blue of the bottom row's first pixel, which lands at
    // index 3 * 4 + 0 = 12 of the top-down result.
    bytes[0] = 7;
    ASSERT_EQ(store.store(bytes.data(), bytes.size()), S_OK);
    ASSERT_EQ(store.store(bytes.data(), bytes.size()), S_OK);
    EXPECT_EQ(reading[12], 0xFF000000u);
    store.endRead();
    // The read made one more notification possible; the two pictures stored while it was open add
    // one together, not two.
    EXPECT_EQ(notified, 2);
    ASSERT_TRUE(store.beginRead(&p));
    EXPECT_EQ(p.pixels[12], 0xFF000007u);  // the bottom row's first pixel, now at the top-down end
    store.endRead();
    store.clear();
    EXPECT_FALSE(store.beginRead(&p));
}

// A picture counts as late when it is painted after its due stop, but its lateness is measured
// from its due start. The last picture put before the first reading of the counts shows the
// difference: it is painted after its start, within its second, and is not late.
TEST(FrameStore, CountsPicturesPaintedLateOrNeverAndTheTimeToTheFirst) {
    VideoFrameStore store;
    store.setFormat(*readPictureFormat(rgbType(24, 4, 4)));
    std::vector<uint8_t> bytes(dibImageBytes(4, 4, 24));
    // Due times and the start mark are in nanoseconds of the steady clock, unlike the media times
    // elsewhere.
    const int64_t ms = 1000000;
    const int64_t now = VideoFrameStore::steadyNowNs();
    // Set 30 ms back, so the time to the first paint has a known lower bound without any sleeping.
    store.markStart(now - 30 * ms);
    auto put = [&](int64_t dueStart, int64_t dueStop) {
        PictureTiming timing{dueStart, dueStop};
        ASSERT_EQ(store.store(bytes.data(), bytes.size(), &timing), S_OK);
    };
    // Beginning and ending a read is what the store takes as a paint.
    auto paint = [&] {
        VideoFrameStore::Picture p;
        ASSERT_TRUE(store.beginRead(&p));
        store.endRead();
    };
    put(now + 1000 * ms, now + 1040 * ms);  // due in a second: painted early
    paint();
    paint();                             // a repaint of the same picture counts once
    put(now - 100 * ms, now - 60 * ms);  // its time is over: painted late
    paint();
    put(now, now + 1000 * ms);
    put(now, now + 1000 * ms);  // replaces the one before before any paint
    paint();
    // Five paints and puts earlier reduce to three painted pictures: the early one, the late one
    // and the last. The one replaced while waiting is the single picture not painted.
    PresentationStats stats = store.paintStats();
    EXPECT_EQ(stats.painted, 3u);
    EXPECT_EQ(stats.notPainted, 1u);
    EXPECT_EQ(stats.paintedLate, 1u);
    // The late picture was due to start 100 ms before `now`, hence at least 100. The upper bounds
    // are wide to allow for a slow machine.
    EXPECT_GE(stats.maxPaintLatenessMs, 100.0);
    EXPECT_LT(stats.maxPaintLatenessMs, 5000.0);
    EXPECT_GE(stats.startToFirstPaintMs, 30.0);
    EXPECT_LT(stats.startToFirstPaintMs, 5000.0);

    // Counting again: only what comes from now on, the time to the first picture kept.
    store.resetPaintStats();
    put(now, now + 1000 * ms);
    paint();
    stats = store.paintStats();
    EXPECT_EQ(stats.painted, 1u);
    EXPECT_EQ(stats.notPainted, 0u);
    EXPECT_EQ(stats.paintedLate, 0u);
    EXPECT_GE(stats.startToFirstPaintMs, 30.0);
}

// The largest rectangle of the wanted ratio is centred in the area. For 16:9 in 160 by 120 the
// height is 160 * 9 / 16 = 90, leaving bars of (120 - 90) / 2 = 15. The area's own offset is kept,
// and a ratio with a zero side fills the area instead of dividing by it.
TEST(PicturePlacement, KeepsTheAspectCentredWithBars) {
    struct Case {
        QRect area;
        uint32_t x, y;
        QRect expected;
    };
    for (const Case& c : {Case{QRect(0, 0, 160, 120), 4, 3, QRect(0, 0, 160, 120)},
                          Case{QRect(0, 0, 160, 120), 16, 9, QRect(0, 15, 160, 90)},
                          Case{QRect(0, 0, 160, 120), 1, 1, QRect(20, 0, 120, 120)},
                          Case{QRect(10, 10, 100, 50), 2, 1, QRect(10, 10, 100, 50)},
                          Case{QRect(0, 0, 160, 120), 0, 1, QRect(0, 0, 160, 120)}})
        EXPECT_EQ(VideoWidget::pictureRect(c.area, c.x, c.y), c.expected) << c.x << ":" << c.y;
}

// ---------------------------------------------------------------------------------------------
// Sound

MediaType waveType(const Guid& sub, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                   std::vector<uint8_t> extra = {}) {
    WaveFormatEx w;
    w.formatTag = tag;
    w.channels = channels;
    w.samplesPerSec = rate;
    w.bitsPerSample = bits;
    // Alignment and byte rate are derived, so they agree with the rest: 2 channels of 16 bits give
    // 4 bytes, at 48000 Hz 192000 a second. Zero bits, as for MP3, give zero for both.
    w.blockAlign = uint16_t(channels * bits / 8);
    w.avgBytesPerSec = rate * w.blockAlign;
    w.extra = std::move(extra);
    return makeWaveFormatType(sub, w);
}

// The 22 bytes that follow the basic header in the extensible layout: six bytes of valid bits and
// channel mask, left zero here, then the 16-byte subformat identifier.
std::vector<uint8_t> extensibleExtra(const Guid& subFormat) {
    std::vector<uint8_t> extra(22);
    std::memcpy(extra.data() + 6, &subFormat, 16);
    return extra;
}

TEST(PcmLayouts, PlaysPcmAndFloatOnly) {
    auto pcm = readPcmLayout(waveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 2, 48000, 16));
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->sample, PcmSample::Int16);
    EXPECT_EQ(pcm->blockAlign, 4);
    EXPECT_EQ(pcm->bytesPerSecond, 192000u);
    auto flt =
        readPcmLayout(waveType(MEDIASUBTYPE_IEEE_FLOAT, WAVE_FORMAT_IEEE_FLOAT, 6, 44100, 32));
    ASSERT_TRUE(flt);
    EXPECT_EQ(flt->sample, PcmSample::Float32);
    // With the extensible tag the subformat tells integer from float; 32 bits alone would fit
    // both.
    auto ext = readPcmLayout(waveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 2, 44100, 32,
                                      extensibleExtra(MEDIASUBTYPE_PCM)));
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->sample, PcmSample::Int32);

    MediaType badAlign = waveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 2, 44100, 16);
    // Byte 12 is the low byte of the block alignment; 3 contradicts the 4 bytes that two 16-bit
    // channels take.
    badAlign.format[12] = 3;
    // In order: a depth that is not played, a tag contradicting the subtype, a subformat
    // contradicting the subtype, compressed sound, too many channels, and the wrong alignment.
    for (const MediaType& t : {waveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 2, 44100, 24),
                               waveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32),
                               waveType(MEDIASUBTYPE_IEEE_FLOAT, WAVE_FORMAT_EXTENSIBLE, 2, 44100,
                                        32, extensibleExtra(MEDIASUBTYPE_PCM)),
                               waveType(MEDIASUBTYPE_MP3, WAVE_FORMAT_MPEGLAYER3, 2, 44100, 0),
                               waveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 9, 44100, 16), badAlign})
        EXPECT_FALSE(readPcmLayout(t));
}

// The gain is 10 to the power volume / 2000: -2000 is -20 dB, a tenth of the amplitude. Silence is
// a case of its own, because the formula would leave a small gain above zero.
TEST(PcmLayouts, VolumeIsHundredthsOfADecibel) {
    EXPECT_EQ(AudioRenderer::linearGain(kVolumeSilent), 0.0);
    EXPECT_DOUBLE_EQ(AudioRenderer::linearGain(kVolumeFull), 1.0);
    EXPECT_NEAR(AudioRenderer::linearGain(-2000), 0.1, 1e-12);
    EXPECT_NEAR(AudioRenderer::linearGain(-600), 0.501, 1e-3);
}

TEST(SoundRing, WrapsAroundInWholeBlocksAndDropsWhatDoesNotFit) {
    AudioRing ring;
    ring.reset(10, 4, 4000);  // two and a half blocks: eight bytes usable
    EXPECT_EQ(ring.capacity(), 8u);
    std::vector<uint8_t> in(12);
    std::iota(in.begin(), in.end(), 1);
    // Six bytes hold one whole block of 4; the other two are not taken, and the caller learns it
    // from the count returned.
    EXPECT_EQ(ring.write(in.data(), 6, 0), 4u);  // only whole blocks
    uint8_t out[12] = {};
    // Reading less than a block yields nothing, so a block is never split between two reads.
    EXPECT_EQ(ring.read(out, 3), 0u);
    EXPECT_EQ(ring.read(out, 4), 4u);
    // The write begins at byte 4 of 8, so four bytes go to the end and four to the start.
    EXPECT_EQ(ring.write(in.data() + 4, 12 - 4, std::nullopt), 8u);  // across the end
    EXPECT_EQ(ring.write(in.data(), 4, std::nullopt), 0u);           // full
    EXPECT_EQ(ring.read(out, 12), 8u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(in.begin() + 4, in.end()));
    // Counts accepted bytes since the reset, 4 + 8; those that did not fit are left out, and the
    // total does not wrap with the buffer.
    EXPECT_EQ(ring.written(), 12u);
    EXPECT_EQ(ring.consumed(), 12u);
}

// Positions are running byte counts, and a mark ties one of them to a stream time. Later bytes are
// timed from the nearest mark before them at 4000 bytes a second: position 1400 is 600 bytes past
// the mark at 800, so 500 + 150 = 650 ms.
TEST(SoundRing, TellsTheStreamTimeOfAnyPositionThroughItsMarks) {
    AudioRing ring;
    ring.reset(4000, 4, 4000);        // a second of 4000 bytes
    std::vector<uint8_t> chunk(400);  // 100 ms
    ring.write(chunk.data(), chunk.size(), 0);
    ring.write(chunk.data(), chunk.size(), 100 * kMs);  // continues the first: no new mark
    ring.write(chunk.data(), chunk.size(), 500 * kMs);  // a gap in the stream
    ring.write(chunk.data(), chunk.size(), std::nullopt);
    EXPECT_EQ(ring.streamTimeAt(0), 0);
    EXPECT_EQ(ring.streamTimeAt(600), 150 * kMs);
    EXPECT_EQ(ring.streamTimeAt(800), 500 * kMs);
    EXPECT_EQ(ring.streamTimeAt(1400), 650 * kMs);
    EXPECT_FALSE(ring.streamTimeAt(1601));  // not written yet

    std::vector<uint8_t> out(400);
    ring.read(out.data(), out.size());
    ring.clear();  // a flush: what was queued is gone, with its marks
    // Clearing moves the read position up to everything written instead of restarting from zero,
    // so positions taken before the flush keep their meaning. The next write therefore begins at
    // 1600, and 1700 lies 100 bytes, or 25 ms, after its mark.
    EXPECT_EQ(ring.consumed(), 1600u);
    EXPECT_EQ(ring.buffered(), 0u);
    EXPECT_FALSE(ring.streamTimeAt(1200));
    ring.write(chunk.data(), chunk.size(), 2000 * kMs);
    EXPECT_EQ(ring.streamTimeAt(1700), 2025 * kMs);
}

TEST(AudioClockSteering, FollowsTheSystemClockUntilSteered) {
    AudioClockModel clock;
    EXPECT_EQ(clock.timeAt(1000 * kMs), 1000 * kMs);
    EXPECT_EQ(clock.timeAt(1500 * kMs), 1500 * kMs);
}

// Small differences are worked off gradually and large ones taken at once, but in both cases the
// reported time may not decrease.
TEST(AudioClockSteering, ConvergesOnTheSoundAndNeverGoesBack) {
    AudioClockModel clock;
    ReferenceTime sys = 0;
    // The sound is heard 80 ms later than the system clock says: the clock slows towards it.
    ReferenceTime last = clock.timeAt(sys);
    for (int i = 0; i < 100; ++i) {
        sys += 10 * kMs;
        // The second argument is the time the sound is at when the system clock shows the first.
        clock.steer(sys, sys - 80 * kMs);
        ReferenceTime t = clock.timeAt(sys);
        EXPECT_GE(t, last);
        last = t;
    }
    // Once converged the clock trails by 80 ms, so 100 ms further on it should show `sys` + 20 ms,
    // give or take one.
    EXPECT_NEAR(double(clock.timeAt(sys + 100 * kMs)), double(sys + 20 * kMs), double(kMs));

    // A jump of more than a quarter second is taken at once.
    clock.steer(sys, sys + 2000 * kMs);
    EXPECT_NEAR(double(clock.timeAt(sys)), double(sys + 2000 * kMs), double(kMs));
    // Back by a second: the clock holds still rather than going back.
    ReferenceTime held = clock.timeAt(sys);
    // The clock has already reported about `sys` + 2000 ms. Half a second on, the new line is only
    // at 1500, so the old value is held; after 1500 ms it reaches 2500, has passed the held value
    // and is followed again.
    clock.steer(sys, sys + 1000 * kMs);
    EXPECT_EQ(clock.timeAt(sys + 500 * kMs), held);
    EXPECT_EQ(clock.timeAt(sys + 1500 * kMs), sys + 2500 * kMs);
}

}  // namespace
}  // namespace tessaly::test
