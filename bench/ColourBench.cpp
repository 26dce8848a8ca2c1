// The per-picture colour conversions of the codec components beside libswscale at the same size:
// the video decoder's YUV 4:2:0 -> bottom-up RGB24 (with the matrix the picture's size implies)
// and the video encoders' bottom-up RGB24 -> YUV 4:2:0 (with the matrix of the output). The
// libswscale runs convert top-down into a plain buffer with the same matrix, two ways: its
// fastest path (point sampling, what it does when nothing else is asked of it; its values can be
// a few steps off) and its exact one (accurate rounding, chroma replicated one way and averaged
// the other, as ours). Sizes: 720x576 (BT.601) and 1920x1080 (BT.709); the second argument swaps
// the matrix, to show that the exact matrix of either costs the same; the third picks libswscale's
// exact path.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "codeckit/FfmpegHandles.h"
#include "codeckit/PictureConverter.h"
#include "mediakit/FormatBlocks.h"

namespace tessaly {
namespace {

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{720, 576}, {1920, 1080}};

// The matrix a picture of the size is shown with, or the other one when `swapped`.
int matrixFor(const Size& s, bool swapped) {
    bool hd = colourForSize(s.width, s.height).colorspace == AVCOL_SPC_BT709;
    return hd != swapped ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
}

int swsMatrix(int colorspace) {
    return colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

// A YUV 4:2:0 frame with camera-like content (a gradient with grain), so that no conversion can
// profit from flat input.
FramePtr yuvFrame(const Size& s, int colorspace) {
    FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = s.width;
    f->height = s.height;
    av_frame_get_buffer(f.get(), 0);
    f->colorspace = AVColorSpace(colorspace);
    f->color_range = AVCOL_RANGE_MPEG;
    std::mt19937 rng(3);
    for (int p = 0; p < 3; ++p) {
        int w = p ? s.width / 2 : s.width, h = p ? s.height / 2 : s.height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f->data[p][y * f->linesize[p] + x] =
                    uint8_t(16 + (x + y + p * 40) % 200 + rng() % 16);
    }
    return f;
}

std::vector<uint8_t> rgbPicture(const Size& s) {
    std::vector<uint8_t> v(dibImageBytes(s.width, s.height, 24) + dibRowBytes(s.width, 32) + 256);
    std::mt19937 rng(5);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint8_t((i / 3 % 251) + rng() % 8);
    return v;
}

void label(benchmark::State& state, const Size& s, int colorspace, bool exact = false) {
    state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height) +
                   (colorspace == AVCOL_SPC_BT709 ? " BT.709" : " BT.601") +
                   (exact ? " exact" : ""));
}

void BM_DecoderToRgb24_Tessaly(benchmark::State& state) {
    const Size& s = kSizes[state.range(0)];
    int colorspace = matrixFor(s, state.range(1) != 0);
    FramePtr frame = yuvFrame(s, colorspace);
    std::vector<uint8_t> dst = rgbPicture(s);
    PictureConverter converter;
    PictureFormat format{PictureLayout::Rgb24, s.width, s.height};
    for (auto _ : state) {
        if (!converter.toPicture(*frame, format, dst.data())) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    label(state, s, colorspace);
}

void BM_DecoderToRgb24_Swscale(benchmark::State& state) {
    const Size& s = kSizes[state.range(0)];
    int colorspace = matrixFor(s, state.range(1) != 0);
    FramePtr frame = yuvFrame(s, colorspace);
    std::vector<uint8_t> dst = rgbPicture(s);
    bool exact = state.range(2) != 0;
    int flags = exact ? SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT : SWS_POINT;
    SwsPtr sws(sws_getContext(s.width, s.height, AV_PIX_FMT_YUV420P, s.width, s.height,
                              AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr));
    const int* table = sws_getCoefficients(swsMatrix(colorspace));
    sws_setColorspaceDetails(sws.get(), table, 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    uint8_t* planes[4] = {dst.data()};
    int strides[4] = {int(dibRowBytes(s.width, 24))};
    for (auto _ : state) {
        sws_scale(sws.get(), frame->data, frame->linesize, 0, s.height, planes, strides);
        benchmark::ClobberMemory();
    }
    label(state, s, colorspace, exact);
}

void BM_EncoderInput_Tessaly(benchmark::State& state) {
    const Size& s = kSizes[state.range(0)];
    int colorspace = matrixFor(s, state.range(1) != 0);
    FramePtr frame = yuvFrame(s, colorspace);
    std::vector<uint8_t> src = rgbPicture(s);
    PictureConverter converter;
    for (auto _ : state) {
        if (!converter.fromRgb24(src.data(), s.width, s.height, false, frame.get(), colorspace)) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    label(state, s, colorspace);
}

void BM_EncoderInput_Swscale(benchmark::State& state) {
    const Size& s = kSizes[state.range(0)];
    int colorspace = matrixFor(s, state.range(1) != 0);
    FramePtr frame = yuvFrame(s, colorspace);
    std::vector<uint8_t> src = rgbPicture(s);
    bool exact = state.range(2) != 0;
    int flags = exact ? SWS_AREA | SWS_ACCURATE_RND : SWS_POINT;
    SwsPtr sws(sws_getContext(s.width, s.height, AV_PIX_FMT_BGR24, s.width, s.height,
                              AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr));
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(swsMatrix(colorspace)), 0, 0, 1 << 16, 1 << 16);
    const uint8_t* planes[4] = {src.data()};
    int strides[4] = {int(dibRowBytes(s.width, 24))};
    for (auto _ : state) {
        sws_scale(sws.get(), planes, strides, 0, s.height, frame->data, frame->linesize);
        benchmark::ClobberMemory();
    }
    label(state, s, colorspace, exact);
}

void sizesAndMatrices(benchmark::internal::Benchmark* b) {
    for (int size = 0; size < 2; ++size)
        for (int swapped = 0; swapped < 2; ++swapped)
            b->Args({size, swapped});
    b->Unit(benchmark::kMillisecond);
}

void sizesMatricesAndPaths(benchmark::internal::Benchmark* b) {
    for (int size = 0; size < 2; ++size)
        for (int swapped = 0; swapped < 2; ++swapped)
            for (int exact = 0; exact < 2; ++exact)
                b->Args({size, swapped, exact});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DecoderToRgb24_Tessaly)->Apply(sizesAndMatrices);
BENCHMARK(BM_DecoderToRgb24_Swscale)->Apply(sizesMatricesAndPaths);
BENCHMARK(BM_EncoderInput_Tessaly)->Apply(sizesAndMatrices);
BENCHMARK(BM_EncoderInput_Swscale)->Apply(sizesMatricesAndPaths);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
