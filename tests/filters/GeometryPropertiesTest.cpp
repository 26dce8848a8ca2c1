// Properties of the geometry over a sweep of frame sizes, aspects and options: the crop lies in
// the frame, every tap addresses a pixel of the crop (so of the image), weights add up, positions
// move monotonically across the output, and the pixel table agrees with the row and column taps.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "filters/VideoGeometry.h"

namespace tessaly {
namespace {

struct Frame {
    int32_t w, h;
};

// Sampling position of a tap in units (rows or columns), as the weights place it.
double position(const SampleTap& t, double unitBytes) {
    // Each offset is turned into a row or column number and averaged by weight, with the weights
    // in 256ths. Rows 10 and 11 with weights 192 and 64 give 10.25.
    return (t.offset0 / unitBytes * t.weight0 + t.offset1 / unitBytes * t.weight1) / 256.0;
}

// Checks one axis. `first` and `last` are the inclusive bounds in rows or columns, `unit` is the
// byte distance between neighbours, and `imageSize` is the byte limit the offsets must stay below.
// The checks are fatal, but they leave only this function, so the caller has to look for failures
// itself.
void checkTaps(const std::vector<SampleTap>& taps, int32_t first, int32_t last, int64_t unit,
               uint32_t imageSize) {
    double previous = -1;
    for (size_t i = 0; i < taps.size(); ++i) {
        const SampleTap& t = taps[i];
        ASSERT_EQ(t.weight0 + t.weight1, 256) << i;
        // The first weight is at least 1, so the second is at most 255: a position exactly on a
        // pixel is stored as that pixel with weight 256, not as the full weight of its neighbour.
        ASSERT_GE(t.weight0, 1) << i;
        ASSERT_GE(t.weight1, 0) << i;
        for (int32_t offset : {t.offset0, t.offset1}) {
            ASSERT_EQ(offset % unit, 0) << i;
            ASSERT_GE(offset / unit, first) << i;
            ASSERT_LE(offset / unit, last) << i;
            ASSERT_LT(uint32_t(offset), imageSize) << i;
        }
        ASSERT_LE(t.offset0, t.offset1) << i;
        double p = position(t, double(unit));
        // Weights are whole 256ths, so rounding may move a position back by up to one such step
        // without the order being wrong.
        ASSERT_GE(p, previous - 1.0 / 256) << i;  // monotonic within the weights' resolution
        previous = p;
    }
}

void checkGeometry(const VideoGeometry& g) {
    ASSERT_FALSE(g.crop.isEmpty());
    ASSERT_GE(g.crop.left, 0);
    ASSERT_GE(g.crop.top, 0);
    ASSERT_LE(g.crop.right, g.inWidth);
    ASSERT_LE(g.crop.bottom, g.inHeight);
    ASSERT_GT(g.kx, 0.5);
    ASSERT_GT(g.ky, 0.5);
    ASSERT_EQ(g.rowTaps.size(), size_t(g.outHeight));
    ASSERT_EQ(g.columnTaps.size(), size_t(g.outWidth));
    // Row offsets are multiples of the stride and are bounded by the image size; column offsets
    // are multiples of 3 bytes and are bounded by one row. The crop's right and bottom are
    // exclusive, hence the - 1.
    checkTaps(g.rowTaps, g.crop.top, g.crop.bottom - 1, g.inStride, g.inImageSize);
    checkTaps(g.columnTaps, g.crop.left, g.crop.right - 1, 3, g.inStride);
    // A whole pixel (three bytes) at the highest offset still lies inside the image.
    int64_t last = int64_t(g.rowTaps.back().offset1) + g.columnTaps.back().offset1 + 2;
    ASSERT_LT(last, int64_t(g.inImageSize));
    // The picture reported is inside the frame and classed consistently.
    ASSERT_FALSE(g.picture.isEmpty());
    ASSERT_LE(g.picture.right, g.inWidth);
    ASSERT_LE(g.picture.bottom, g.inHeight);
    // Checks both directions: no border category means the picture is the whole frame, and a
    // whole-frame picture must have no border category.
    ASSERT_EQ(g.borderCategory == BorderCategory::None, g.picture == g.frame);
}

TEST(GeometryProperties, SweepOfSizesAndOptions) {
    const Frame frames[] = {{1, 1},      {2, 3},      {4, 4},     {5, 5},      {16, 9},
                            {3, 1000},   {1000, 3},   {320, 240}, {352, 288},  {640, 480},
                            {720, 480},  {720, 576},  {853, 480}, {1280, 720}, {1440, 1080},
                            {1920, 800}, {1920, 1080}};
    const std::pair<int32_t, int32_t> aspects[] = {{0, 0},  {1, 1},    {4, 3},
                                                   {16, 9}, {1, 1000}, {1000, 1}};
    // No detection, an ordinary rectangle, one reaching past the frame on all sides, one that lies
    // outside the smaller frames, and one with its edges reversed. The build must succeed with
    // each and still produce a crop inside the frame.
    const std::optional<Rect> detections[] = {std::nullopt, Rect{10, 5, 300, 200},
                                              Rect{-5, -5, 5000, 5000}, Rect{900, 900, 950, 950},
                                              Rect{50, 50, 10, 10}};
    const SizeConstraint constraints[] = {{0, 0}, {3, 3}, {4, 4}};
    int built = 0;
    for (const Frame& f : frames) {
        for (auto [ax, ay] : aspects) {
            GeometryInput in{f.w, f.h, 24, ax == 0 ? 0 : ax, ay, false};
            for (uint32_t resolution : {0u, 1u, 4u}) {
                for (uint32_t aspectMode = 0; aspectMode <= 3; ++aspectMode) {
                    for (uint32_t borderMode = 0; borderMode <= 6; ++borderMode) {
                        for (const auto& detected : detections) {
                            // Detected rectangles are tried with border mode 0 only, so the modes
                            // and detections give 5 + 6 = 11 combinations instead of 35.
                            if (detected && borderMode != 0)
                                continue;
                            GeometryOptions o;
                            o.resolution = resolution;
                            o.aspectMode = AspectMode(aspectMode);
                            o.borderMode = BorderMode(borderMode);
                            o.detected = detected;
                            // The constraint changes from one build to the next, which brings all
                            // three into the sweep without making it three times as long.
                            const SizeConstraint& c = constraints[built % 3];
                            SCOPED_TRACE(testing::Message()
                                         << f.w << "x" << f.h << " asp " << ax << ":" << ay
                                         << " res " << resolution << " am " << aspectMode << " bm "
                                         << borderMode << " det " << bool(detected));
                            VideoGeometry g;
                            ASSERT_EQ(BuildGeometry(in, o, c, g), GeometryError::None);
                            checkGeometry(g);
                            // A failed ASSERT in checkGeometry returns from that helper alone.
                            // Without this test the sweep would go on and report thousands of
                            // further failures.
                            if (HasFatalFailure())
                                return;
                            ++built;
                        }
                    }
                }
            }
        }
    }
    // The loops make 17 * 6 * 3 * 4 * 11 = 13464 builds. The lower bound catches a sweep that has
    // become mostly empty while leaving room to change the lists.
    EXPECT_GT(built, 5000);
}

TEST(GeometryProperties, PixelTableWeightsAndOffsets) {
    const Frame frames[] = {{1, 1}, {7, 3}, {720, 480}, {1920, 1080}};
    for (const Frame& f : frames) {
        for (uint32_t borderMode : {0u, 1u, 5u}) {
            GeometryOptions o;
            o.borderMode = BorderMode(borderMode);
            // A fixed output of 96 x 54 keeps the table at 5184 entries even for the largest
            // frame, and makes the tiny frames scale up.
            o.outputSize = FrameSize{96, 54};
            VideoGeometry g;
            ASSERT_EQ(BuildGeometry(GeometryInput{f.w, f.h, 24, 16, 9, false}, o, {}, g),
                      GeometryError::None);
            ASSERT_TRUE(buildPixelTaps(g));
            for (int r = 0; r < g.outHeight; ++r) {
                for (int c = 0; c < g.outWidth; ++c) {
                    // The table is stored row by row, so the entry for row r and column c is at r
                    // * outWidth + c.
                    const PixelTaps& p = g.pixelTaps[size_t(r) * size_t(g.outWidth) + size_t(c)];
                    // Each of the four weights belongs to a row and column pair, so their sum is
                    // 256 * 256 = 65536.
                    ASSERT_EQ(p.weight00 + p.weight01 + p.weight10 + p.weight11, 65536);
                    for (int32_t offset : {p.offset00, p.offset01, p.offset10, p.offset11}) {
                        ASSERT_GE(offset, 0);
                        // An offset points at the first of three bytes, so the third, at offset +
                        // 2, must still be inside the image.
                        ASSERT_LE(int64_t(offset) + 2, int64_t(g.inImageSize) - 1);
                    }
                    ASSERT_EQ(p, combineTaps(g.rowTaps[size_t(r)], g.columnTaps[size_t(c)]));
                }
            }
        }
    }
}

// A rebuild replaces every table of the previous stream.
TEST(GeometryProperties, RebuildingReplacesEverything) {
    VideoGeometry g;
    GeometryOptions o;
    // Deinterlacing is forced on although the input is not marked interlaced, so the first build
    // has a buffer that the second must clear.
    o.interlaceMode = InterlaceMode::Yes;
    ASSERT_EQ(BuildGeometry(GeometryInput{1920, 1080, 24, 1920, 1080, false}, o, {}, g),
              GeometryError::None);
    ASSERT_TRUE(buildPixelTaps(g));
    EXPECT_EQ(g.deinterlaceBuffer.size(), g.inImageSize);
    ASSERT_EQ(BuildGeometry(GeometryInput{320, 240, 24, 320, 240, false}, {}, {}, g),
              GeometryError::None);
    // Building the geometry drops the pixel table, so buildPixelTaps has to be called again after
    // each rebuild that needs one.
    EXPECT_FALSE(g.pixelTaps);
    EXPECT_TRUE(g.deinterlaceBuffer.empty());
    // 240 * 16 / 9 = 426.7, and the nearest multiple of 8 is 53 * 8 = 424.
    EXPECT_EQ(g.outWidth, 424);  // 426 at mod-8
    EXPECT_EQ(g.rowTaps.size(), 240u);
}

}  // namespace
}  // namespace tessaly
