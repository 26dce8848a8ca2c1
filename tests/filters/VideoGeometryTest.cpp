// The output size, the constraints, the bitrate scaling, the warp and the worked geometry
// examples, value by value.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "filters/VideoGeometry.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {
namespace {

// Width and height double as the picture aspect, so the pixel aspect works out to 1 whatever the
// frame size. 24 is the bit count, and the closing false is the interlaced flag.
GeometryInput squareInput(int32_t w, int32_t h) {
    // A VIDEOINFOHEADER input states its frame as its picture aspect.
    return GeometryInput{w, h, 24, w, h, false};
}

// Takes the picture aspect separately from the frame, so pixels need not be square: 720 x 480
// shown at 16:9 has a pixel aspect of (16 / 9) / (720 / 480) = 1.185.
GeometryInput anamorphicInput(int32_t w, int32_t h, int32_t ax, int32_t ay) {
    return GeometryInput{w, h, 24, ax, ay, false};
}

// The default constraint is not {0, 0}: the 720 x 480 example below goes through it and comes out
// 856 wide, the mod-8 figure, where zero exponents would leave 853.
VideoGeometry build(const GeometryInput& in, const GeometryOptions& options = {},
                    SizeConstraint c = {}) {
    VideoGeometry g;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // After a failure the caller carries on with whatever g holds.
    EXPECT_EQ(BuildGeometry(in, options, c, g), GeometryError::None);
    return g;
}

// ---- Output size ---------------------------------------------------------------------------

TEST(OutputSize, ResolutionsAndConstraints) {
    // we and he are the width and height exponents: the step is two to that power, so 3 means
    // multiples of 8.
    struct Case {
        uint32_t resolution;
        int32_t width, height;
        uint32_t we, he;
        FrameSize expected;
    };
    // Resolution 0 is Auto, which grows the frame to 16:9 and then rounds. 640 x 480 needs 480 *
    // 16 / 9 = 853 columns, and 853 / 8 = 106.6 goes to 107 steps, or 856. For 1920 x 800 the
    // width is kept and the rows become 1920 * 9 / 16 = 1080. Resolutions 1 to 4 ignore the input
    // size.
    const Case cases[] = {
        {0, 640, 480, 3, 3, {856, 480}},      // 853 x 480 rounded to mod-8
        {0, 640, 480, 0, 0, {853, 480}},      // mod-1 leaves it
        {0, 720, 576, 3, 3, {1024, 576}},     //
        {0, 1920, 800, 3, 3, {1920, 1080}},   // wider than 16:9: the width decides
        {0, 1280, 720, 3, 3, {1280, 720}},    // never scaled down
        {0, 1440, 1080, 3, 3, {1920, 1080}},  //
        {0, 640, -480, 3, 3, {856, 480}},     // top-down: the magnitude
        {7, 640, 480, 3, 3, {856, 480}},      // unknown resolutions are Auto
        {1, 640, 480, 0, 0, {852, 480}},      // 480p is 852 wide
        {1, 640, 480, 1, 1, {852, 480}},      //
        {1, 640, 480, 3, 3, {856, 480}},      //
        {1, 640, 480, 4, 4, {848, 480}},      // mod-16
        {1, 640, 480, 9, 9, {848, 480}},      // exponents above 4 count as 4
        {2, 640, 480, 3, 3, {1024, 576}},     //
        {3, 640, 480, 3, 3, {1280, 720}},     //
        {4, 640, 480, 3, 3, {1920, 1080}},    //
        {4, 640, 480, 4, 4, {1920, 1088}},    // 1080 rows at mod-16
        {4, 640, 480, 3, 4, {1920, 1088}},    // width and height exponents are separate
        {0, 1, 1, 3, 3, {8, 8}},              // a tiny frame gets one step, not nothing
        {0, 0, 0, 3, 3, {0, 0}},              //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resolution << " " << c.width << "x" << c.height << " e"
                                        << c.we << "/" << c.he);
        EXPECT_EQ(ComputeOutputSize(c.resolution, c.width, c.height, {c.we, c.he}), c.expected);
    }
}

// Rounds to the nearest multiple of the step. 852 / 8 = 106.5 goes up to 107 steps, 856, while 852
// / 16 = 53.25 goes down to 848. A small value can become 0 here, so the one-step minimum seen for
// the 1 x 1 frame has to come from ComputeOutputSize.
TEST(OutputSize, RoundToConstraint) {
    struct Case {
        int32_t value;
        uint32_t exponent;
        int32_t expected;
    };
    // The 1087 row pins the cap on the exponent: at 4 it gives 68 * 16 = 1088, whereas a real step
    // of 128 would give 1024. In the last row the nearest multiple of 16 is 2^31, which int32
    // cannot hold, so the result is the multiple below it.
    const Case cases[] = {
        {853, 0, 853},
        {853, 1, 854},
        {852, 3, 856},
        {852, 4, 848},
        {1080, 4, 1088},
        {4, 3, 8},  // half a step rounds up
        {3, 3, 0},
        {0, 4, 0},
        {1087, 7, 1088},
        {std::numeric_limits<int32_t>::max(), 4, 2147483632},  // stays inside int32
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundToConstraint(c.value, c.exponent), c.expected)
            << c.value << " " << c.exponent;
    }
}

// Same rules as the table above, with the frame taken from the media type. The negative height
// checks that the top-down sign is dropped on this path too, and a null type yields an empty size
// instead of being dereferenced.
TEST(OutputSize, ForTypeReadsTheBitmapHeader) {
    VideoInfoHeader2 v;
    v.bmi.width = 640;
    v.bmi.height = -480;
    v.bmi.bitCount = 24;
    v.pictAspectRatioX = 4;
    v.pictAspectRatioY = 3;
    MediaType t = makeVideoInfo2Type(MEDIASUBTYPE_RGB24, v);
    EXPECT_EQ(ComputeOutputSizeForType(0, &t, {3, 3}), (FrameSize{856, 480}));
    EXPECT_EQ(ComputeOutputSizeForType(4, &t, {4, 4}), (FrameSize{1920, 1088}));
    EXPECT_EQ(ComputeOutputSizeForType(4, nullptr, {4, 4}), (FrameSize{}));
}

// The rate is multiplied by output pixels over input pixels, with the output size computed as
// above, and the fraction is dropped: 1000000 * 1088 / 1080 = 1007407.4 gives 1007407.
TEST(OutputSize, ScaleBitrate) {
    // 640 x 480 -> 856 x 480: 1.3375 times the pixels.
    EXPECT_EQ(ScaleBitrate(0, 640, 480, 1000000, {3, 3}), 1337500u);
    EXPECT_EQ(ScaleBitrate(4, 1920, 1080, 4000000000u, {3, 3}), 4000000000u);  // 64-bit product
    EXPECT_EQ(ScaleBitrate(4, 1920, 1080, 1000000, {4, 4}), 1007407u);         // 1088 rows
    // 852 * 480 / (1920 * 1080) * 4000000 = 788888.9, cut to 788888. Rounding to nearest would
    // fail here.
    EXPECT_EQ(ScaleBitrate(1, 1920, 1080, 4000000, {0, 0}), 788888u);          // scaled down
    EXPECT_EQ(ScaleBitrate(4, 0, 1080, 123456, {}), 123456u);        // no input pixels: unchanged
    EXPECT_EQ(ScaleBitrate(4, 1, 1, 4000000000u, {}), 0xFFFFFFFFu);  // saturates
}

// ---- Warp --------------------------------------------------------------------------------------

TEST(Warp, SampleValues) {
    // The two factors are those of a 4:3 picture on a 16:9 output. The shape ratio s is (4 / 3) /
    // (16 / 9) = 0.75, which gives (1 + s) / 2 = 0.875 across and (1 + 1 / s) / 2 = 7 / 6 down.
    // The tolerance is half a unit of the sixth decimal, the precision of the listed values.
    const double t[] = {0.1, 0.25, 0.75, 0.9};
    const double compress[] = {0.083879, 0.231625, 0.768375, 0.916121};
    const double spread[] = {0.119766, 0.270291, 0.729709, 0.880234};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(WarpPosition(t[i], 0.875), compress[i], 5e-7) << t[i];
        EXPECT_NEAR(WarpPosition(t[i], 7.0 / 6.0), spread[i], 5e-7) << t[i];
    }
}

TEST(Warp, FixedPointsAndIdentity) {
    // For a positive shape ratio s, (1 + s) / 2 stays above 0.5, so 0.5 is the limit of the useful
    // range and 0.5000001 sits just inside it.
    for (double k : {0.5, 0.5000001, 0.75, 0.875, 1.0, 7.0 / 6.0, 2.0, 1000.0}) {
        EXPECT_NEAR(WarpPosition(0.0, k), 0.0, 1e-12) << k;
        // The centre must be hit exactly, while the two ends are allowed rounding error.
        EXPECT_EQ(WarpPosition(0.5, k), 0.5) << k;
        EXPECT_NEAR(WarpPosition(1.0, k), 1.0, 1e-12) << k;
    }
    // At k = 1 the result must equal t bit for bit, so an unwarped axis picks up no rounding
    // noise.
    for (int i = 0; i <= 1000; ++i)
        EXPECT_EQ(WarpPosition(i / 1000.0, 1.0), i / 1000.0);
    // Just off 1 it is close to the identity from both sides.
    for (double k : {1.0 - 1e-9, 1.0 + 1e-9}) {
        // A jump between the exact identity at 1 and the curve on either side of it would show up
        // here.
        for (int i = 0; i <= 100; ++i)
            EXPECT_NEAR(WarpPosition(i / 100.0, k), i / 100.0, 1e-8);
    }
}

// These are the properties sampling relies on. Leaving 0..1 would point outside the crop, a
// decreasing position would make the picture fold back on itself, and w(t) + w(1 - t) = 1 keeps
// the two halves mirror images.
TEST(Warp, SymmetricMonotonicAndInRange) {
    for (double k : {0.5, 0.5000001, 0.51, 0.6, 0.75, 0.875, 0.9999, 1.0001, 7.0 / 6.0, 1.5, 2.0,
                     5.0, 50.0, 1e6}) {
        SCOPED_TRACE(k);
        // Below the whole range, so the first step passes the order check.
        double previous = -1;
        for (int i = 0; i <= 2000; ++i) {
            double t = i / 2000.0;
            double w = WarpPosition(t, k);
            // ASSERT stops at the first bad position instead of reporting up to 2001 of them for
            // one k.
            ASSERT_GE(w, 0.0);
            ASSERT_LE(w, 1.0);
            ASSERT_GE(w, previous) << t;
            ASSERT_NEAR(w + WarpPosition(1.0 - t, k), 1.0, 1e-12) << t;
            previous = w;
        }
    }
    // k > 1 magnifies the centre (positions move towards it), k < 1 compresses it.
    EXPECT_GT(WarpPosition(0.25, 1.5), 0.25);
    EXPECT_LT(WarpPosition(0.25, 0.75), 0.25);
}

// ---- Worked examples ---------------------------------------------------------------------------

TEST(Geometry, Square720x576AtAuto) {
    VideoGeometry g = build(squareInput(720, 576));
    // Strides are in bytes at three per pixel: 720 * 3 = 2160 in, 1024 * 3 = 3072 out.
    EXPECT_EQ(g.inStride, 2160u);
    EXPECT_EQ(g.inImageSize, 2160u * 576);
    EXPECT_EQ(g.outWidth, 1024);
    EXPECT_EQ(g.outHeight, 576);
    EXPECT_EQ(g.outStride, 3072u);
    EXPECT_EQ(g.outImageSize, 3072u * 576);
    EXPECT_EQ(g.pixelAspect, 1.0);
    EXPECT_EQ(g.displayAspect, 1.25);
    // The default border mode trims two pixels from each edge of the crop, while picture and frame
    // keep the untrimmed size.
    EXPECT_EQ(g.crop, (Rect{2, 2, 718, 574}));
    EXPECT_EQ(g.picture, (Rect{0, 0, 720, 576}));
    EXPECT_EQ(g.frame, (Rect{0, 0, 720, 576}));
    EXPECT_EQ(g.borderCategory, BorderCategory::None);
    EXPECT_EQ(g.aspectCategory, AspectCategory::SquarePixel);
    // The crop is 716 x 572 and the output 16:9, so s = (716 / 572) / (16 / 9) = 0.704108. Then kx
    // = (1 + s) / 2 = 0.852054 and ky = (1 + 1 / s) / 2 = 1.210118. Their quotient is s again, so
    // the two axes together make up the whole shape difference.
    EXPECT_NEAR(g.kx, 0.8520542, 5e-8);
    EXPECT_NEAR(g.ky, 1.2101179, 5e-8);
    // ASSERT, because the lines below index into both tables.
    ASSERT_EQ(g.rowTaps.size(), 576u);
    ASSERT_EQ(g.columnTaps.size(), 1024u);
    // A tap is two byte offsets with weights that add up to 256. This one lies 69 / 256 of the way
    // from row 2 to row 3, and row 2 is the first row of the crop.
    EXPECT_EQ(g.rowTaps[0], (SampleTap{2 * 2160, 187, 3 * 2160, 69}));
    EXPECT_EQ(g.rowTaps[288], (SampleTap{287 * 2160, 18, 288 * 2160, 238}));
    EXPECT_EQ(g.columnTaps[0], (SampleTap{2 * 3, 68, 2 * 3, 188}));  // clamped to the crop
    // The crop's right edge, 718, is exclusive, so 717 is the last column that may be read. Both
    // offsets stop there and the weights still add up to 256.
    EXPECT_EQ(g.columnTaps[1023], (SampleTap{717 * 3, 189, 717 * 3, 67}));
    // The per-pixel table is not part of BuildGeometry's result; buildPixelTaps makes it on
    // request.
    EXPECT_FALSE(g.pixelTaps);
    EXPECT_TRUE(g.deinterlaceBuffer.empty());
}

TEST(Geometry, Anamorphic720x480CropsToThePictureShape) {
    VideoGeometry g = build(anamorphicInput(720, 480, 16, 9));
    EXPECT_NEAR(g.pixelAspect, 1.1851851851851851, 1e-15);
    EXPECT_NEAR(g.displayAspect, 16.0 / 9.0, 1e-15);
    EXPECT_EQ(g.aspectCategory, AspectCategory::Picture16x9);
    // 720 / 1.185 = 607.5, cut to 607: the picture is narrowed by the pixel aspect.
    EXPECT_EQ(g.picture, (Rect{0, 0, 607, 480}));
    // The side margin (720 - 607) / 2 = 56.5 is rounded up to 57, and the two-pixel trim makes it
    // 59. The right edge mirrors it: 720 - 59 = 661.
    EXPECT_EQ(g.crop, (Rect{59, 2, 661, 478}));
    EXPECT_EQ(g.outWidth, 856);
    EXPECT_EQ(g.outHeight, 480);
}

TEST(Geometry, Scope235Of1920x1080) {
    GeometryOptions o;
    o.borderMode = BorderMode::Picture235;
    VideoGeometry g = build(squareInput(1920, 1080), o);
    // 1920 / 2.35 = 817.02, cut to 817 rows.
    EXPECT_EQ(g.picture, (Rect{0, 0, 1920, 817}));
    // The margin (1080 - 817) / 2 = 131.5 becomes 132, plus the trim 134, and 1080 - 134 = 946.
    // The rows are centred in the frame, although picture itself starts at 0.
    EXPECT_EQ(g.crop, (Rect{2, 134, 1918, 946}));
    EXPECT_EQ(g.borderCategory, BorderCategory::Picture235);
    EXPECT_DOUBLE_EQ(g.pictureAspect, 1920.0 / 817.0);
    // The aspect category follows the display aspect of the full frame, so the 2.35 picture inside
    // does not change it.
    EXPECT_EQ(g.aspectCategory, AspectCategory::Picture16x9);
    // The same picture handed over as the analyzer's rectangle is classed the same way.
    o.borderMode = BorderMode::Automatic;
    o.detected = Rect{0, 0, 1920, 817};
    EXPECT_EQ(build(squareInput(1920, 1080), o).borderCategory, BorderCategory::Picture235);
}

TEST(Geometry, AspectCategories) {
    struct Case {
        GeometryInput in;
        AspectMode mode;
        AspectCategory expected;
    };
    // Named shapes win over SquarePixel: 640 x 480 has square pixels but is classed as 4:3, and
    // only a shape with no name, such as 720 x 576 at 5:4, falls through. A zero on either side of
    // the stream's aspect means square pixels, and an unknown mode follows the stream.
    const Case cases[] = {
        {squareInput(640, 480), AspectMode::FromStream, AspectCategory::Picture4x3},  // 4:3 first
        {squareInput(1920, 1080), AspectMode::FromStream, AspectCategory::Picture16x9},
        {squareInput(720, 576), AspectMode::FromStream, AspectCategory::SquarePixel},
        {squareInput(720, 576), AspectMode::Picture4x3, AspectCategory::Picture4x3},
        {squareInput(720, 576), AspectMode::Picture16x9, AspectCategory::Picture16x9},
        {anamorphicInput(720, 576, 16, 9), AspectMode::SquarePixel, AspectCategory::SquarePixel},
        {anamorphicInput(720, 576, 2, 1), AspectMode::FromStream, AspectCategory::Other},
        {anamorphicInput(720, 576, 0, 9), AspectMode::FromStream, AspectCategory::SquarePixel},
        {anamorphicInput(720, 576, 16, 0), AspectMode::FromStream, AspectCategory::SquarePixel},
        {anamorphicInput(720, 576, 16, 9), AspectMode(9), AspectCategory::Picture16x9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.in.width << "x" << c.in.height << " " << c.in.pictureAspectX << ":"
                     << c.in.pictureAspectY << " mode " << uint32_t(c.mode));
        GeometryOptions o;
        o.aspectMode = c.mode;
        EXPECT_EQ(build(c.in, o).aspectCategory, c.expected);
    }
    GeometryOptions o;
    o.aspectMode = AspectMode::Picture4x3;
    // Forcing 4:3 on a 5:4 frame stretches the pixels: 1.3333 / 1.25 = 1.0667.
    EXPECT_DOUBLE_EQ(build(squareInput(720, 576), o).pixelAspect, 1.3333333333333333 / 1.25);
}

TEST(Geometry, ZeroPictureAspectFallsBackToSquarePixels) {
    VideoGeometry g = build(anamorphicInput(720, 480, 0, 0));
    EXPECT_EQ(g.pixelAspect, 1.0);
    EXPECT_EQ(g.crop, (Rect{2, 2, 718, 478}));
}

TEST(Geometry, TopDownInputUsesTheMagnitude) {
    // The aspect's second term is negative as well, as squareInput would make it. Both signs have
    // to go, or the pixel aspect would not come out as 1.
    VideoGeometry down = build(GeometryInput{720, -576, 24, 720, -576, false});
    VideoGeometry up = build(squareInput(720, 576));
    EXPECT_EQ(down.inHeight, 576);
    EXPECT_EQ(down.pixelAspect, 1.0);
    EXPECT_EQ(down.crop, up.crop);
    // Equal tables mean that the row order is not encoded in the taps.
    EXPECT_EQ(down.rowTaps, up.rowTaps);
    EXPECT_EQ(down.columnTaps, up.columnTaps);
}

TEST(Geometry, DeinterlaceDecision) {
    struct Case {
        bool flagged;
        InterlaceMode mode;
        bool expected;
    };
    // FromStream follows the flag, while No and Yes override it in either direction.
    const Case cases[] = {
        {false, InterlaceMode::FromStream, false},
        {true, InterlaceMode::FromStream, true},
        {true, InterlaceMode::No, false},
        {false, InterlaceMode::Yes, true},
        {true, InterlaceMode(5), true},
    };
    for (const Case& c : cases) {
        GeometryInput in = squareInput(720, 576);
        in.interlaced = c.flagged;
        GeometryOptions o;
        o.interlaceMode = c.mode;
        VideoGeometry g = build(in, o);
        EXPECT_EQ(g.deinterlace, c.expected);
        // The buffer holds one whole input image, 2160 * 576 bytes here, and stays empty when
        // there is nothing to deinterlace.
        EXPECT_EQ(g.deinterlaceBuffer.size(), c.expected ? g.inImageSize : 0u);
        EXPECT_EQ(g.status().deinterlace, c.expected);
    }
}

TEST(Geometry, BorderModeNoneKeepsTheFrameAndScalesPlainly) {
    GeometryOptions o;
    o.borderMode = BorderMode::None;
    o.resolution = 3;
    VideoGeometry g = build(squareInput(640, 360), o);  // same shape as 1280 x 720
    EXPECT_EQ(g.crop, (Rect{0, 0, 640, 360}));
    EXPECT_EQ(g.borderCategory, BorderCategory::None);
    // With no trim and equal shapes the shape ratio is 1, so both factors are exactly 1 and the
    // warp drops out.
    EXPECT_EQ(g.kx, 1.0);
    EXPECT_EQ(g.ky, 1.0);
    // A plain 2x bilinear scale: output row r samples input row r / 2 - 0.25.
    for (int r = 0; r < g.outHeight; ++r) {
        const SampleTap& t = g.rowTaps[size_t(r)];
        // Pixel centres are aligned: (r + 0.5) / 2 - 0.5 = r / 2 - 0.25. Row 0 would sample -0.25
        // and row 719 would sample 359.25, so both are held to the input's 0..359.
        double want = std::clamp(r / 2.0 - 0.25, 0.0, 359.0);
        // Turns the tap back into a fractional row: offset over stride is the row number, and the
        // weights average the two rows in 256ths.
        double got = (double(t.offset0) / g.inStride * t.weight0 +
                      double(t.offset1) / g.inStride * t.weight1) /
                     256.0;
        // One weight step is the finest position a tap can express.
        ASSERT_NEAR(got, want, 1.0 / 256) << r;
    }
}

TEST(Geometry, DetectedRectangle) {
    struct Case {
        Rect detected;
        Rect crop;
        BorderCategory category;
    };
    // The category comes from the shape of the clipped rectangle: 720 x 405 is 16:9 and 720 x 540
    // is 4:3, while the 620 x 476 left of the overhanging one is 1.30 and matches neither. Unlike
    // the default trim, a detected rectangle is used to the pixel.
    const Case cases[] = {
        {{0, 0, 720, 576}, {0, 0, 720, 576}, BorderCategory::None},  // the whole frame
        {{0, 85, 720, 490}, {0, 85, 720, 490}, BorderCategory::Picture16x9},
        {{0, 18, 720, 558}, {0, 18, 720, 558}, BorderCategory::Picture4x3},
        {{0, 72, 720, 504}, {0, 72, 720, 504}, BorderCategory::Other},   // 5:3
        {{-10, -10, 800, 600}, {0, 0, 720, 576}, BorderCategory::None},  // clipped to the frame
        {{100, 50, 900, 526}, {100, 50, 720, 526}, BorderCategory::Other},
        {{800, 600, 900, 700}, {0, 0, 720, 576}, BorderCategory::None},  // outside: whole frame
        {{400, 300, 100, 50}, {0, 0, 720, 576}, BorderCategory::None},   // inverted
        {{10, 10, 10, 500}, {0, 0, 720, 576}, BorderCategory::None},     // empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.detected.left << "," << c.detected.top << ","
                                        << c.detected.right << "," << c.detected.bottom);
        GeometryOptions o;
        o.detected = c.detected;
        VideoGeometry g = build(squareInput(720, 576), o);
        EXPECT_EQ(g.crop, c.crop);
        EXPECT_EQ(g.picture, c.crop);
        EXPECT_EQ(g.borderCategory, c.category);
        // When no border is found the picture aspect is reported as 1.0, not as the frame's own
        // 1.25.
        if (c.category == BorderCategory::None) {
            EXPECT_EQ(g.pictureAspect, 1.0);
        }
        // The rectangle is only honoured in the automatic border mode.
        o.borderMode = BorderMode::None;
        EXPECT_EQ(build(squareInput(720, 576), o).crop, (Rect{0, 0, 720, 576}));
    }
}

TEST(Geometry, TinyFramesFallBackToTheWholeFrame) {
    for (auto [w, h] : {std::pair{4, 4}, {1, 1}, {3, 100}, {100, 4}, {5, 5}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // Runs through the border modes by number, since the fallback must not depend on which one
        // is chosen.
        for (uint32_t mode = 0; mode <= 6; ++mode) {
            GeometryOptions o;
            o.borderMode = BorderMode(mode);
            VideoGeometry g = build(squareInput(w, h), o);
            EXPECT_FALSE(g.crop.isEmpty());
            // Two pixels off each side leave nothing of a dimension of 4 or less. One such side is
            // enough for the whole frame to be used, as with 3 x 100.
            if (w <= 4 || h <= 4) {
                EXPECT_EQ(g.crop, (Rect{0, 0, w, h})) << mode;
                EXPECT_EQ(g.picture, g.crop) << mode;
            }
        }
    }
    VideoGeometry five = build(squareInput(5, 5));
    EXPECT_EQ(five.crop, (Rect{2, 2, 3, 3}));  // one pixel survives the trim
}

TEST(Geometry, UnusableInputsAreRefused) {
    struct Case {
        GeometryInput in;
        std::optional<FrameSize> outputSize;
    };
    // An empty outputSize leaves the size to be computed. 40000 * 40000 * 3 is 4.8 billion bytes,
    // too far for an int32 offset, and the int32 minimum has no positive counterpart to serve as
    // its magnitude. Only the 24-bit layout is accepted.
    const Case cases[] = {
        {squareInput(0, 480), {}},
        {squareInput(640, 0), {}},
        {GeometryInput{640, 480, 32, 640, 480, false}, {}},
        {GeometryInput{640, 480, 16, 640, 480, false}, {}},
        {squareInput(40000, 40000), {}},  // offsets beyond int32
        {squareInput(std::numeric_limits<int32_t>::min(), 2), {}},
        {squareInput(640, 480), FrameSize{0, 480}},
        {squareInput(640, 480), FrameSize{856, -480}},
        {squareInput(640, 480), FrameSize{100000, 100000}},  // output image beyond 32 bits
    };
    for (const Case& c : cases) {
        GeometryOptions o;
        o.outputSize = c.outputSize;
        // Starting from a filled geometry shows that a failure clears it, so stale taps cannot be
        // used with a new frame.
        VideoGeometry g = build(squareInput(720, 576));  // replaced by the failed build
        EXPECT_EQ(BuildGeometry(c.in, o, {}, g), GeometryError::UnusableInput);
        EXPECT_TRUE(g.rowTaps.empty());
        EXPECT_EQ(g.outWidth, 0);
        EXPECT_EQ(g.crop, Rect{});
    }
}

// A size given in the options replaces the 1024 x 576 that Auto would choose, and the tables and
// stride follow it: 320 columns * 3 bytes = 960.
TEST(Geometry, OutputSizeOfTheConnectedType) {
    GeometryOptions o;
    o.outputSize = FrameSize{320, 200};
    VideoGeometry g = build(squareInput(720, 576), o);
    EXPECT_EQ(g.outWidth, 320);
    EXPECT_EQ(g.outHeight, 200);
    EXPECT_EQ(g.rowTaps.size(), 200u);
    EXPECT_EQ(g.columnTaps.size(), 320u);
    EXPECT_EQ(g.outStride, 960u);
}

// Before a build the categories read Other rather than None, and the ratios are 1.0, so they can
// be divided by without a check.
TEST(Geometry, StatusAndItsDefaults) {
    GeometryStatus initial;
    EXPECT_EQ(initial.aspectCategory, AspectCategory::Other);
    EXPECT_EQ(initial.borderCategory, BorderCategory::Other);
    EXPECT_EQ(initial.pixelAspect, 1.0);
    EXPECT_EQ(initial.displayAspect, 1.0);
    EXPECT_EQ(initial.pictureAspect, 1.0);
    EXPECT_TRUE(initial.picture.isEmpty());
    EXPECT_TRUE(initial.frame.isEmpty());
    EXPECT_EQ(initial.outWidth, 0);
    EXPECT_FALSE(initial.deinterlace);

    GeometryOptions o;
    o.borderMode = BorderMode::Picture235;
    // The geometry is a temporary here, so s has to carry its own values after this statement.
    GeometryStatus s = build(squareInput(1920, 1080), o).status();
    EXPECT_EQ(s.picture, (Rect{0, 0, 1920, 817}));
    EXPECT_EQ(s.frame, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(s.borderCategory, BorderCategory::Picture235);
    EXPECT_EQ(s.aspectCategory, AspectCategory::Picture16x9);
    EXPECT_DOUBLE_EQ(s.pictureAspect, 1920.0 / 817.0);
    EXPECT_EQ(s.outWidth, 1920);
    EXPECT_EQ(s.outHeight, 1080);
}

TEST(Geometry, PixelTableCombinesRowsAndColumns) {
    VideoGeometry g = build(squareInput(720, 576));
    ASSERT_TRUE(buildPixelTaps(g));
    ASSERT_TRUE(g.pixelTaps);
    // Both ends and the two middle entries of each axis stand in for the 589824 entries of the
    // full table.
    for (int r : {0, 1, 287, 288, 575}) {
        for (int c : {0, 1, 511, 512, 1023}) {
            // The table is stored row by row, with the output width of 1024 as its row length.
            const PixelTaps& p = g.pixelTaps[size_t(r) * 1024 + size_t(c)];
            EXPECT_EQ(p, combineTaps(g.rowTaps[size_t(r)], g.columnTaps[size_t(c)]));
            // Row and column weights each add up to 256, so their four products add up to 256 *
            // 256. A different sum would brighten or darken the pixel.
            EXPECT_EQ(p.weight00 + p.weight01 + p.weight10 + p.weight11, 65536);
        }
    }
    const PixelTaps& first = g.pixelTaps[0];
    // Offsets add and weights multiply: row 2 starts at 2 * 2160 and column 2 at byte 6. The
    // column tap is clamped, so the left and right offsets are equal, and the weights 12716 +
    // 35156 + 4692 + 12972 make 65536.
    EXPECT_EQ(first, (PixelTaps{2 * 2160 + 6, 187 * 68, 2 * 2160 + 6, 187 * 188, 3 * 2160 + 6,
                                69 * 68, 3 * 2160 + 6, 69 * 188}));
    // A geometry that was never built has no taps to combine; the call reports false and leaves
    // the table unset.
    VideoGeometry empty;
    EXPECT_FALSE(buildPixelTaps(empty));
    EXPECT_FALSE(empty.pixelTaps);
}

}  // namespace
}  // namespace tessaly
