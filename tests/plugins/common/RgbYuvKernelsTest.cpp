// The exact 4:2:0 <-> packed BGR kernels against the colour equations evaluated in double
// precision: every value within one step of the correctly rounded one, the fixed points of the
// ranges exact, chroma surviving a trip to RGB and back, odd sizes and bottom-up rows.
#include "common/RgbYuvKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace tessaly {
namespace {

struct Rgb {
    double r, g, b;
};

Rgb referenceRgb(LumaWeights w, bool full, int y, int u, int v) {
    const double kg = 1 - w.kr - w.kb;
    double l = full ? y : (y - 16) * 255.0 / 219.0;
    double cu = (u - 128) * (full ? 1.0 : 255.0 / 224.0);
    double cv = (v - 128) * (full ? 1.0 : 255.0 / 224.0);
    return {l + 2 * (1 - w.kr) * cv,
            l - 2 * (1 - w.kb) * w.kb / kg * cu - 2 * (1 - w.kr) * w.kr / kg * cv,
            l + 2 * (1 - w.kb) * cu};
}

struct Yuv {
    double y, u, v;
};

Yuv referenceYuv(LumaWeights w, double r, double g, double b) {
    const double kg = 1 - w.kr - w.kb;
    double l = w.kr * r + kg * g + w.kb * b;
    return {16 + l * 219.0 / 255.0, 128 + (b - l) / (2 * (1 - w.kb)) * 224.0 / 255.0,
            128 + (r - l) / (2 * (1 - w.kr)) * 224.0 / 255.0};
}

double clamp8(double v) {
    return std::clamp(v, 0.0, 255.0);
}

struct MatrixCase {
    const char* name;
    LumaWeights weights;
    bool fullRange;
};

class RgbYuvDecode : public testing::TestWithParam<MatrixCase> {};

// Every Y, U and V code (U and V in steps of 3, to keep it quick) as one 2 x 2 block each: all
// four pixels within one step of the rounded equation, and no more than a tenth of a percent
// off at all.
TEST_P(RgbYuvDecode, EveryCodeIsWithinOneStepOfTheEquation) {
    const MatrixCase c = GetParam();
    Yuv420ToBgr24 k;
    k.setMatrix(c.weights, c.fullRange);
    const int width = 2 * 256;
    std::vector<uint8_t> y(size_t(width) * 2), u(256), v(256), out(size_t(width) * 3 * 2);
    long off = 0, total = 0;
    for (int cu = 0; cu < 256; cu += 3) {
        for (int cv = 0; cv < 256; cv += 3) {
            for (int i = 0; i < 256; ++i) {
                y[size_t(2 * i)] = y[size_t(2 * i + 1)] = uint8_t(i);
                y[size_t(width + 2 * i)] = y[size_t(width + 2 * i + 1)] = uint8_t(i);
                u[size_t(i)] = uint8_t(cu);
                v[size_t(i)] = uint8_t(cv);
            }
            ASSERT_TRUE(k.convert({y.data(), width}, {u.data(), 0}, {v.data(), 0}, width, 2,
                                  out.data(), width * 3));
            for (int x = 0; x < width; ++x) {
                Rgb ref = referenceRgb(c.weights, c.fullRange, x / 2, cu, cv);
                for (int row = 0; row < 2; ++row) {
                    const uint8_t* p = out.data() + size_t(row) * width * 3 + size_t(x) * 3;
                    double expect[3] = {clamp8(ref.b), clamp8(ref.g), clamp8(ref.r)};
                    for (int ch = 0; ch < 3; ++ch) {
                        double d = std::abs(p[ch] - expect[ch]);
                        ASSERT_LE(d, 1.0) << c.name << " Y" << x / 2 << " U" << cu << " V" << cv;
                        off += std::abs(p[ch] - std::lround(expect[ch])) != 0;
                        ++total;
                    }
                }
            }
        }
    }
    EXPECT_LT(double(off) / double(total), 0.001) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Matrices, RgbYuvDecode,
                         testing::Values(MatrixCase{"bt601", kBt601, false},
                                         MatrixCase{"bt709", kBt709, false},
                                         MatrixCase{"bt601full", kBt601, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Random colours as uniform 2 x 2 blocks: Y, U and V within one step of the equation; black,
// white and every grey on their exact codes with neutral chroma.
TEST(RgbYuvEncode, ColoursAndGreysLandOnTheirCodes) {
    for (LumaWeights w : {kBt601, kBt709}) {
        Bgr24ToYuv420 k;
        k.setMatrix(w);
        const int blocks = 256, width = 2 * blocks;
        std::vector<uint8_t> rgb(size_t(width) * 3 * 2), y(size_t(width) * 2), u(blocks), v(blocks);
        std::mt19937 random(7);
        for (int round = 0; round < 64; ++round) {
            std::vector<Rgb> colours(blocks);
            for (int i = 0; i < blocks; ++i) {
                int r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
                if (round == 0)
                    r = g = b = i;  // the greys
                colours[size_t(i)] = {double(r), double(g), double(b)};
                for (int row = 0; row < 2; ++row)
                    for (int dx = 0; dx < 2; ++dx) {
                        uint8_t* p = rgb.data() + size_t(row) * width * 3 + size_t(2 * i + dx) * 3;
                        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
                    }
            }
            ASSERT_TRUE(k.convert({rgb.data(), width * 3}, width, 2, y.data(), width, u.data(),
                                  blocks, v.data(), blocks));
            for (int i = 0; i < blocks; ++i) {
                const Rgb& c = colours[size_t(i)];
                Yuv ref = referenceYuv(w, c.r, c.g, c.b);
                for (int row = 0; row < 2; ++row)
                    for (int dx = 0; dx < 2; ++dx)
                        ASSERT_LE(std::abs(y[size_t(row * width + 2 * i + dx)] - ref.y), 1.0);
                ASSERT_LE(std::abs(u[size_t(i)] - ref.u), 1.0);
                ASSERT_LE(std::abs(v[size_t(i)] - ref.v), 1.0);
                if (round == 0) {
                    EXPECT_EQ(y[size_t(2 * i)], std::lround(ref.y)) << "grey " << i;
                    EXPECT_EQ(u[size_t(i)], 128) << "grey " << i;
                    EXPECT_EQ(v[size_t(i)], 128) << "grey " << i;
                }
            }
            if (round == 0) {
                EXPECT_EQ(y[0], 16);                   // black
                EXPECT_EQ(y[size_t(width - 1)], 235);  // white
            }
        }
    }
}

// A picture of in-gamut colours that went to RGB and back keeps its chroma samples (within a
// step) and its luma (within a step): the decoder's replicated chroma is what the encoder's
// 2 x 2 mean takes back.
TEST(RgbYuvRoundTrip, ChromaAndLumaSurviveATripThroughRgb) {
    for (LumaWeights w : {kBt601, kBt709}) {
        const int width = 64, height = 32, cw = width / 2, ch = height / 2;
        std::vector<uint8_t> y(size_t(width) * height), u(size_t(cw) * ch), v(size_t(cw) * ch);
        std::mt19937 random(3);
        // Mid-grey luma and moderate chroma stay inside the RGB cube.
        for (auto& s : y)
            s = uint8_t(100 + random() % 60);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(110 + random() % 36);
            v[i] = uint8_t(110 + random() % 36);
        }
        Yuv420ToBgr24 toRgb;
        toRgb.setMatrix(w, false);
        Bgr24ToYuv420 toYuv;
        toYuv.setMatrix(w);
        std::vector<uint8_t> rgb(size_t(width) * 3 * height);
        ASSERT_TRUE(toRgb.convert({y.data(), width}, {u.data(), cw}, {v.data(), cw}, width, height,
                                  rgb.data(), width * 3));
        std::vector<uint8_t> y2(y.size()), u2(u.size()), v2(v.size());
        ASSERT_TRUE(toYuv.convert({rgb.data(), width * 3}, width, height, y2.data(), width,
                                  u2.data(), cw, v2.data(), cw));
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_LE(std::abs(y[i] - y2[i]), 1) << i;
        for (size_t i = 0; i < u.size(); ++i) {
            ASSERT_LE(std::abs(u[i] - u2[i]), 1) << i;
            ASSERT_LE(std::abs(v[i] - v2[i]), 1) << i;
        }
    }
}

// Odd sizes, bottom-up rows (negative pitch) and padded rows: the kernels write exactly
// 3 x width bytes a row (the padding keeps its guard bytes), the odd last column and row take
// their own chroma, and each pixel is where its row says.
TEST(RgbYuvLayout, OddSizesAndBottomUpRowsKeepEveryPixelInPlace) {
    const int width = 7, height = 5, cw = 4, ch = 3, pitch = 24;  // 21 bytes a row, padded to 24
    std::vector<uint8_t> y(size_t(width) * height), u(size_t(cw) * ch), v(size_t(cw) * ch);
    for (int i = 0; i < width * height; ++i)
        y[size_t(i)] = uint8_t(20 + 5 * i);
    for (int i = 0; i < cw * ch; ++i) {
        u[size_t(i)] = uint8_t(100 + 3 * i);
        v[size_t(i)] = uint8_t(150 - 3 * i);
    }
    std::vector<uint8_t> picture(size_t(pitch) * height, 0xAB);
    Yuv420ToBgr24 toRgb;
    toRgb.setMatrix(kBt601, false);
    // Bottom-up: the picture's top row is the last in memory.
    uint8_t* top = picture.data() + size_t(pitch) * (height - 1);
    ASSERT_TRUE(toRgb.convert({y.data(), width}, {u.data(), cw}, {v.data(), cw}, width, height, top,
                              -pitch));
    for (int row = 0; row < height; ++row) {
        const uint8_t* line = picture.data() + size_t(pitch) * (height - 1 - row);
        for (int x = 0; x < width; ++x) {
            Rgb ref =
                referenceRgb(kBt601, false, y[size_t(row * width + x)],
                             u[size_t(row / 2 * cw + x / 2)], v[size_t(row / 2 * cw + x / 2)]);
            EXPECT_LE(std::abs(line[3 * x] - clamp8(ref.b)), 1.0) << row << "," << x;
            EXPECT_LE(std::abs(line[3 * x + 2] - clamp8(ref.r)), 1.0) << row << "," << x;
        }
        for (int pad = 3 * width; pad < pitch; ++pad)
            EXPECT_EQ(line[pad], 0xAB) << "row " << row;
    }
    // Back: the odd last column and row pair with themselves, so a uniform colour stays uniform.
    std::vector<uint8_t> uniform(size_t(pitch) * height, 0);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = uniform.data() + size_t(pitch) * row + 3 * x;
            p[0] = 40, p[1] = 160, p[2] = 220;
        }
    std::vector<uint8_t> y2(y.size(), 0), u2(u.size(), 0), v2(v.size(), 0);
    Bgr24ToYuv420 toYuv;
    toYuv.setMatrix(kBt601);
    ASSERT_TRUE(toYuv.convert({uniform.data() + size_t(pitch) * (height - 1), -pitch}, width,
                              height, y2.data(), width, u2.data(), cw, v2.data(), cw));
    Yuv ref = referenceYuv(kBt601, 220, 160, 40);
    for (uint8_t s : y2)
        EXPECT_LE(std::abs(s - ref.y), 1.0);
    for (size_t i = 0; i < u2.size(); ++i) {
        EXPECT_LE(std::abs(u2[i] - ref.u), 1.0) << i;
        EXPECT_LE(std::abs(v2[i] - ref.v), 1.0) << i;
    }
}

}  // namespace
}  // namespace tessaly
