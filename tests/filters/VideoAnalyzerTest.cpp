// VideoAnalyzer on frames generated in memory with a known truth: borders, combing, frame rate,
// the budget through a graph stand-in, the end-of-stream notification, the pause gate, the
// preview and frames of another size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "OwnFilterTestSupport.h"
#include "filters/FilterControls.h"
#include "filters/FrameAnalysis.h"
#include "filters/FramePeriodMeasure.h"
#include "filters/PauseGate.h"
#include "filters/VideoAnalyzer.h"
#include "mediakit/EventCodes.h"
#include "mediakit/Seeking.h"
#include "support/EventRecorder.h"
#include "support/FilterHarness.h"

namespace tessaly {
namespace {

using test::FilterHarness;
using test::SampleSpec;

// ---- Frames ----------------------------------------------------------------------------------

enum class Texture { Smooth, Combed };

// A bottom-up BGR frame: black (luma below 16) outside `picture`, inside a texture that is
// bright everywhere (luma 60..250). Smooth changes monotonically down the rows, so no pixel is
// brighter or darker than both vertical neighbours; Combed shows bars moving sideways, woven from
// two moments: the even rows show them where the odd rows showed them a field earlier, so the
// rows alternate wherever the bars moved, as in a moving interlaced picture. `seed` moves the
// texture between frames.
std::vector<uint8_t> makeFrame(int32_t w, int32_t h, Rect picture, Texture texture, int seed = 0) {
    uint32_t stride = dibRowBytes(w, 24);
    std::vector<uint8_t> f(size_t(stride) * h, 0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &f[size_t(y) * stride + size_t(x) * 3];
            bool inside =
                x >= picture.left && x < picture.right && y >= picture.top && y < picture.bottom;
            int v = 0;
            if (!inside)
                v = (x + y + seed) % 12;
            else if (texture == Texture::Smooth)
                v = 60 + (y * 190) / h + ((x + seed) % 5);
            else
                v = ((x + 8 * seed + 4 * (y % 2)) / 8) % 2 == 0 ? 230 : 70;
            p[0] = p[1] = p[2] = uint8_t(v);
        }
    }
    return f;
}

// ---- Graph stand-in --------------------------------------------------------------------------

// The graph as the analyzer sees it: an IMediaPosition with a duration (or none), and the event
// sink that receives EC_COMPLETE.
class StandInGraph : public test::EventRecorder, public IMediaPosition {
  public:
    explicit StandInGraph(std::optional<double> duration) : duration_(duration) {}

    int completions() const { return int(count(EC_COMPLETE)); }

    HRESULT get_Duration(double* seconds) override {
        if (!duration_)
            return E_NOTIMPL;
        *seconds = *duration_;
        return S_OK;
    }
    HRESULT put_CurrentPosition(double) override { return E_NOTIMPL; }
    HRESULT get_CurrentPosition(double*) override { return E_NOTIMPL; }
    HRESULT get_StopTime(double*) override { return E_NOTIMPL; }
    HRESULT put_StopTime(double) override { return E_NOTIMPL; }
    HRESULT get_PrerollTime(double*) override { return E_NOTIMPL; }
    HRESULT put_PrerollTime(double) override { return E_NOTIMPL; }
    HRESULT put_Rate(double) override { return E_NOTIMPL; }
    HRESULT get_Rate(double*) override { return E_NOTIMPL; }
    HRESULT CanSeekForward(long*) override { return E_NOTIMPL; }
    HRESULT CanSeekBackward(long*) override { return E_NOTIMPL; }

  private:
    std::optional<double> duration_;
};

// ---- Harness ---------------------------------------------------------------------------------

class Analyzer {
  public:
    explicit Analyzer(MediaType input, std::optional<double> duration = {})
        : filter_(makeRef<VideoAnalyzer>()),
          graph_(makeRef<StandInGraph>(duration)),
          harness_(filter_.get()) {
        filter_->JoinFilterGraph(graph_.get(), "VideoAnalyzer");
        auto header = FormatBitmapHeader(&input);
        harness_.setUpstreamTypes({input});
        harness_.setUpstreamAllocator(
            {2, int32_t(dibImageBytes(header->width, header->height, 24)), 1, 0});
    }
    ~Analyzer() {
        harness_.stop();
        harness_.disconnect();
        filter_->JoinFilterGraph(nullptr, "");
    }
    VideoAnalyzer* operator->() { return filter_.get(); }
    FilterHarness& h() { return harness_; }
    StandInGraph& graph() { return *graph_; }

    HRESULT start() {
        HRESULT hr = harness_.connectInput();
        return failed(hr) ? hr : harness_.run();
    }
    // Pushes the frames with 25 fps times, stops and returns the results.
    AnalysisResults analyse(const std::vector<std::vector<uint8_t>>& frames) {
        EXPECT_EQ(start(), S_OK);
        ReferenceTime t = 0;
        for (const auto& f : frames) {
            SampleSpec s;
            s.data = f;
            s.start = t;
            s.stop = t + 400000;
            t += 400000;
            EXPECT_EQ(harness_.push(s), S_OK);
        }
        EXPECT_EQ(harness_.stop(), S_OK);
        return results();
    }
    AnalysisResults results() {
        AnalysisResults r;
        EXPECT_EQ(filter_->GetPictureRect(&r.pictureRect), S_OK);
        EXPECT_EQ(filter_->GetInputAspect(&r.inputAspect), S_OK);
        EXPECT_EQ(filter_->GetInterlacing(&r.interlacing), S_OK);
        EXPECT_EQ(filter_->GetFrameDuration(&r.measuredFrameDuration), S_OK);
        return r;
    }

  private:
    RefPtr<VideoAnalyzer> filter_;
    RefPtr<StandInGraph> graph_;
    FilterHarness harness_;
};

std::vector<std::vector<uint8_t>> frames(int n, int32_t w, int32_t h, Rect picture,
                                         Texture texture = Texture::Smooth) {
    std::vector<std::vector<uint8_t>> v;
    for (int i = 0; i < n; ++i)
        v.push_back(makeFrame(w, h, picture, texture, i));
    return v;
}

// A bottom-up BGR grey frame whose luma at (x, y) (y counted from the top) is `luma(x, y)`.
template <class Luma>
std::vector<uint8_t> greyFrame(int32_t w, int32_t h, Luma luma) {
    uint32_t stride = dibRowBytes(w, 24);
    std::vector<uint8_t> f(size_t(stride) * h, 0);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = &f[size_t(h - 1 - y) * stride];
        for (int32_t x = 0; x < w; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = uint8_t(std::clamp(luma(x, y), 0, 255));
    }
    return f;
}

// A small deterministic noise source (xorshift), the same in every run.
struct Noise {
    uint32_t state = 2463534242u;
    int operator()(int amplitude) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int(state % uint32_t(2 * amplitude + 1)) - amplitude;
    }
};

// ---- Factory and interface -------------------------------------------------------------------

TEST(VideoAnalyzer, FactoryPinAndNullPointers) {
    EXPECT_EQ(CreateVideoAnalyzer(nullptr, nullptr), E_POINTER);
    RefPtr<IBaseFilter> filter;
    ASSERT_EQ(CreateVideoAnalyzer(nullptr, &filter), S_OK);
    RefPtr<IBaseFilter> aggregated;
    EXPECT_EQ(CreateVideoAnalyzer(filter.get(), &aggregated), E_NOINTERFACE);
    EXPECT_EQ(aggregated, nullptr);
    EXPECT_EQ(filter->GetClassID(), CLSID_VideoAnalyzer);
    RefPtr<IPin> pin;
    ASSERT_EQ(filter->FindPin("In", &pin), S_OK);
    PinInfo info;
    pin->QueryPinInfo(&info);
    EXPECT_EQ(info.name, "In");
    RefPtr<IVideoAnalyzerControl> control = query<IVideoAnalyzerControl>(filter);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->GetPictureRect(nullptr), E_POINTER);
    EXPECT_EQ(control->GetInputAspect(nullptr), E_POINTER);
    EXPECT_EQ(control->GetInterlacing(nullptr), E_POINTER);
    EXPECT_EQ(control->GetFrameDuration(nullptr), E_POINTER);
    EXPECT_EQ(query<IMediaSeeking>(filter).get(), query<IMediaSeeking>(filter).get());
}

TEST(VideoAnalyzer, AcceptsTheProcessorsTypes) {
    auto filter = makeRef<VideoAnalyzer>();
    EXPECT_EQ(filter->CheckMediaType(test::rgb24VideoInfo(720, 576)), S_OK);
    EXPECT_EQ(filter->CheckMediaType(test::rgb24VideoInfo2(720, 576, 16, 9)), S_OK);
    MediaType yuy2 = test::rgb24VideoInfo(720, 576);
    yuy2.subType = MEDIASUBTYPE_YUY2;
    EXPECT_EQ(filter->CheckMediaType(yuy2), VFW_E_TYPE_NOT_ACCEPTED);
}

// ---- Pictures --------------------------------------------------------------------------------

struct BorderCase {
    const char* name;
    int32_t w, h;
    Rect picture;
    int32_t aspect;
};

class VideoAnalyzerBorders : public testing::TestWithParam<BorderCase> {};

TEST_P(VideoAnalyzerBorders, FindThePictureAndItsAspect) {
    const BorderCase& c = GetParam();
    Analyzer a(test::rgb24VideoInfo(c.w, c.h));
    AnalysisResults r = a.analyse(frames(12, c.w, c.h, c.picture));
    EXPECT_EQ(r.pictureRect, c.picture);
    EXPECT_EQ(r.inputAspect, c.aspect);
    EXPECT_EQ(r.interlacing, 0);
    EXPECT_EQ(r.measuredFrameDuration, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, VideoAnalyzerBorders,
    testing::Values(BorderCase{"letterbox_235_in_1080p", 1920, 1080, {0, 131, 1920, 948}, 1},
                    BorderCase{"letterbox_16x9_in_pal", 720, 576, {0, 72, 720, 504}, 2},
                    BorderCase{"pillarbox_4x3_in_1080p", 1920, 1080, {240, 0, 1680, 1080}, 1},
                    BorderCase{"no_border", 720, 576, {0, 0, 720, 576}, 0}),
    [](const testing::TestParamInfo<BorderCase>& info) { return std::string(info.param.name); });

// Dark picture is picture when it has texture or changes; a border is dark and flat in every
// frame, even when noisy.
struct DarkCase {
    const char* name;
    std::function<int(int x, int y, int n, Noise& noise)> luma;
    Rect picture;
};

constexpr int32_t kDarkW = 192, kDarkH = 144;

int hashed(int x, int y) {
    uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    v ^= v >> 13;
    return int((v * 2654435761u) >> 24);
}

class VideoAnalyzerDarkEdges : public testing::TestWithParam<DarkCase> {};

TEST_P(VideoAnalyzerDarkEdges, CropBordersNotDarkPicture) {
    const DarkCase& c = GetParam();
    Analyzer a(test::rgb24VideoInfo(kDarkW, kDarkH));
    Noise noise;
    std::vector<std::vector<uint8_t>> clip;
    for (int n = 0; n < 30; ++n)
        clip.push_back(
            greyFrame(kDarkW, kDarkH, [&](int x, int y) { return c.luma(x, y, n, noise); }));
    EXPECT_EQ(a.analyse(clip).pictureRect, c.picture);
}

// A dark scene with grain that lights up twice (in fewer than a tenth of the frames), as web
// video of a dark club or a night street does.
int darkMoving(int x, int y, int n, Noise& noise) {
    int glow = (n == 7 || n == 21) ? 70 : 0;
    return 10 + (x + y) / 40 + ((x + 3 * n) / 12 + y / 12) % 2 * 8 + glow + noise(3);
}
// The same frame every time: dark texture that stands still.
int darkStill(int x, int y, int, Noise&) {
    return 4 + hashed(x, y) % 26;
}
// Black with noise in 16-pixel bars above and below the picture.
template <int (*Inside)(int, int, int, Noise&)>
int insideNoisyBars(int x, int y, int n, Noise& noise) {
    if (y < 16 || y >= kDarkH - 16)
        return std::max(0, 3 + noise(9));
    return Inside(x, y, n, noise);
}
int brightPicture(int x, int y, int n, Noise&) {
    return 60 + (x + y + n) % 150;
}

INSTANTIATE_TEST_SUITE_P(
    Clips, VideoAnalyzerDarkEdges,
    testing::Values(DarkCase{"dark_moving_full_frame", darkMoving, {0, 0, kDarkW, kDarkH}},
                    DarkCase{"dark_still_texture_full_frame", darkStill, {0, 0, kDarkW, kDarkH}},
                    DarkCase{"noisy_bars_bright_picture",
                             insideNoisyBars<brightPicture>,
                             {0, 16, kDarkW, kDarkH - 16}},
                    DarkCase{"noisy_bars_dark_picture",
                             insideNoisyBars<darkMoving>,
                             {0, 16, kDarkW, kDarkH - 16}}),
    [](const testing::TestParamInfo<DarkCase>& info) { return std::string(info.param.name); });

// Equal errors of two hypotheses: the stream's own shape decides, else the earlier one.
struct TieCase {
    const char* name;
    MediaType type;
    int32_t w, h;
    Rect picture;
    int32_t aspect;
};

class VideoAnalyzerAspectTies : public testing::TestWithParam<TieCase> {};

TEST_P(VideoAnalyzerAspectTies, GoToTheStreamsShapeElseTheEarlierHypothesis) {
    const TieCase& c = GetParam();
    Analyzer a(c.type);
    AnalysisResults r = a.analyse(frames(12, c.w, c.h, c.picture));
    EXPECT_EQ(r.pictureRect, c.picture);
    EXPECT_EQ(r.inputAspect, c.aspect);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, VideoAnalyzerAspectTies,
    testing::Values(
        // 16:9 with square pixels or 4:3 with 4:3 pixels: square pixels come first.
        TieCase{"trimmed_1904_in_1080p",
                test::rgb24VideoInfo(1920, 1080),
                1920,
                1080,
                {8, 0, 1912, 1080},
                1},
        TieCase{"dark_scene_1080p",
                test::rgb24VideoInfo(1920, 1080),
                1920,
                1080,
                {40, 24, 1880, 1058},
                1},
        // A PAL frame with 704 columns of picture: 4:3 pixels seeing 4:3, or 16:9 pixels
        // seeing 16:9.
        TieCase{"pal_704_stated_16x9",
                test::rgb24VideoInfo2(720, 576, 16, 9),
                720,
                576,
                {8, 0, 712, 576},
                3},
        TieCase{"pal_704_stated_4x3",
                test::rgb24VideoInfo2(720, 576, 4, 3),
                720,
                576,
                {8, 0, 712, 576},
                2},
        TieCase{"pal_704_stating_nothing",
                test::rgb24VideoInfo(720, 576),
                720,
                576,
                {8, 0, 712, 576},
                2}),
    [](const testing::TestParamInfo<TieCase>& info) { return std::string(info.param.name); });

TEST(VideoAnalyzer, AnAllBlackVideoReportsTheWholeFrame) {
    Analyzer a(test::rgb24VideoInfo(320, 240));
    AnalysisResults r = a.analyse(frames(12, 320, 240, Rect{}));
    EXPECT_EQ(r.pictureRect, (Rect{0, 0, 320, 240}));
    EXPECT_EQ(r.inputAspect, 0);
}

TEST(VideoAnalyzer, FewerThanTenFramesCountEveryPixel) {
    Analyzer a(test::rgb24VideoInfo(320, 240));
    AnalysisResults r = a.analyse(frames(9, 320, 240, Rect{0, 30, 320, 210}));
    EXPECT_EQ(r.pictureRect, (Rect{0, 0, 320, 240}));
}

TEST(VideoAnalyzer, CombedFramesAreInterlacedTheirProgressiveTwinIsNot) {
    Rect whole{0, 0, 352, 288};
    Analyzer combed(test::rgb24VideoInfo(352, 288));
    EXPECT_EQ(combed.analyse(frames(8, 352, 288, whole, Texture::Combed)).interlacing, 2);
    Analyzer progressive(test::rgb24VideoInfo(352, 288));
    EXPECT_EQ(progressive.analyse(frames(8, 352, 288, whole, Texture::Smooth)).interlacing, 0);

    // A quarter of the frames combed is enough; fewer is not.
    for (int combedCount : {2, 1}) {
        std::vector<std::vector<uint8_t>> mixed = frames(8 - combedCount, 352, 288, whole);
        auto c = frames(combedCount, 352, 288, whole, Texture::Combed);
        mixed.insert(mixed.end(), c.begin(), c.end());
        Analyzer a(test::rgb24VideoInfo(352, 288));
        EXPECT_EQ(a.analyse(mixed).interlacing, combedCount == 2 ? 2 : 0) << combedCount;
    }
}

// Pictures as interlacing and its look-alikes show them: each case makes frame `n` of a clip.
struct CombCase {
    const char* name;
    std::function<std::vector<uint8_t>(int n, Noise& noise)> frame;
    int32_t interlacing;
};

constexpr int32_t kCombW = 160, kCombH = 120;

// Bars 8 pixels wide moving 6 pixels per field; `woven`: the odd rows a field later than the
// even rows, as a camera recording interlaced video takes them.
int movingBars(int x, int y, int n, bool woven) {
    int field = 2 * n + (woven ? (y % 2) : 0);
    return ((x + 6 * field) / 8) % 2 == 0 ? 200 : 50;
}

class VideoAnalyzerInterlacing : public testing::TestWithParam<CombCase> {};

TEST_P(VideoAnalyzerInterlacing, TellsCombingFromDetailAndNoise) {
    const CombCase& c = GetParam();
    Analyzer a(test::rgb24VideoInfo(kCombW, kCombH));
    Noise noise;
    std::vector<std::vector<uint8_t>> clip;
    for (int n = 0; n < 10; ++n)
        clip.push_back(c.frame(n, noise));
    EXPECT_EQ(a.analyse(clip).interlacing, c.interlacing);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, VideoAnalyzerInterlacing,
    testing::Values(
        CombCase{"woven_fields",
                 [](int n, Noise&) {
                     return greyFrame(kCombW, kCombH,
                                      [n](int x, int y) { return movingBars(x, y, n, true); });
                 },
                 2},
        // 3:2 pulldown: of every five frames two are woven from two film frames.
        CombCase{"telecined",
                 [](int n, Noise&) {
                     bool woven = n % 5 == 2 || n % 5 == 3;
                     return greyFrame(kCombW, kCombH, [n, woven](int x, int y) {
                         return movingBars(x, y, n, woven);
                     });
                 },
                 2},
        CombCase{"moving_progressive",
                 [](int n, Noise&) {
                     return greyFrame(kCombW, kCombH,
                                      [n](int x, int y) { return movingBars(x, y, n, false); });
                 },
                 0},
        // One-row detail (text, fences, scan lines) that pans: it differs from its own lines as
        // much as from the other field's.
        CombCase{"fine_rows_panning",
                 [](int n, Noise&) {
                     return greyFrame(kCombW, kCombH, [n](int x, int y) {
                         return (y % 3 == 0 ? 220 : 40) + ((x + 5 * n) % 16 < 8 ? 20 : 0);
                     });
                 },
                 0},
        // Rows alternating with a still picture: the fields agree with the frame before.
        CombCase{"still_alternating_rows",
                 [](int, Noise&) {
                     return greyFrame(kCombW, kCombH,
                                      [](int, int y) { return y % 2 == 0 ? 210 : 60; });
                 },
                 0},
        CombCase{"grain",
                 [](int n, Noise& noise) {
                     return greyFrame(kCombW, kCombH, [n, &noise](int x, int y) {
                         return 128 + (x + y + n) % 32 + noise(30);
                     });
                 },
                 0},
        CombCase{"woven_with_grain",
                 [](int n, Noise& noise) {
                     return greyFrame(kCombW, kCombH, [n, &noise](int x, int y) {
                         return movingBars(x, y, n, true) + noise(12);
                     });
                 },
                 2}),
    [](const testing::TestParamInfo<CombCase>& info) { return std::string(info.param.name); });

TEST(VideoAnalyzer, NoFramesAreNotCalledInterlaced) {
    Analyzer a(test::rgb24VideoInfo(64, 48));
    EXPECT_EQ(a.analyse({}).interlacing, 0);
}

// ---- Frame rate ------------------------------------------------------------------------------

TEST(VideoAnalyzer, MeasuresTheTrueFramePeriod) {
    // 25 fps times in a stream that states 29.97 fps.
    Analyzer a(test::rgb24VideoInfo(64, 48, 333667));
    EXPECT_EQ(a.analyse(frames(5, 64, 48, Rect{0, 0, 64, 48})).measuredFrameDuration, 400000);
    // Within one unit of the stated period: nothing to report.
    Analyzer b(test::rgb24VideoInfo(64, 48, 400001));
    EXPECT_EQ(b.analyse(frames(5, 64, 48, Rect{0, 0, 64, 48})).measuredFrameDuration, 0);
}

TEST(VideoAnalyzer, UntimedFramesCountAsPeriodsBetweenTimedOnes) {
    Analyzer a(test::rgb24VideoInfo(64, 48, 0));
    ASSERT_EQ(a.start(), S_OK);
    auto f = makeFrame(64, 48, Rect{0, 0, 64, 48}, Texture::Smooth);
    SampleSpec timed;
    timed.data = f;
    timed.start = 0;
    timed.stop = 1;
    SampleSpec untimed;
    untimed.data = f;
    SampleSpec later = timed;
    later.start = 1200000;  // three periods of 400000 after the first
    for (const SampleSpec* s : {&timed, &untimed, &untimed, &later})
        ASSERT_EQ(a.h().push(*s), S_OK);
    ASSERT_EQ(a.h().stop(), S_OK);
    EXPECT_EQ(a.results().measuredFrameDuration, 400000);

    Analyzer none(test::rgb24VideoInfo(64, 48));
    ASSERT_EQ(none.start(), S_OK);
    ASSERT_EQ(none.h().push(untimed), S_OK);
    ASSERT_EQ(none.h().push(untimed), S_OK);
    ASSERT_EQ(none.h().stop(), S_OK);
    EXPECT_EQ(none.results().measuredFrameDuration, 0);
}

// The measurement alone, on time stamps as real streams have them.
struct PeriodCase {
    const char* name;
    ReferenceTime stated;
    int frames;
    // The start of frame n, or nothing when it carries no complete time.
    std::function<std::optional<ReferenceTime>(int n)> start;
    ReferenceTime measured;
};

class FramePeriod : public testing::TestWithParam<PeriodCase> {};

TEST_P(FramePeriod, ReplacesTheStreamsOnlyOnARealMismatch) {
    const PeriodCase& c = GetParam();
    FramePeriodMeasure m;
    ASSERT_EQ(m.start(c.stated), S_OK);
    for (int n = 0; n < c.frames; ++n) {
        std::optional<ReferenceTime> t = c.start(n);
        m.addTime(t ? S_OK : VFW_S_NO_STOP_TIME, t.value_or(0));
    }
    EXPECT_EQ(m.finish(), c.measured);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FramePeriod,
    testing::Values(
        PeriodCase{"pal_as_ntsc", 333667, 1800,
                   [](int n) { return std::optional<ReferenceTime>(n * 400000LL); }, 400000},
        // One frame missing from the stamps near the start of a 25 fps stream.
        PeriodCase{"one_missing_stamp", 400000, 1800,
                   [](int n) { return std::optional<ReferenceTime>((n + (n >= 30)) * 400000LL); },
                   0},
        PeriodCase{"one_missing_stamp_unstated", 0, 1800,
                   [](int n) { return std::optional<ReferenceTime>((n + (n >= 30)) * 400000LL); },
                   400000},
        // Millisecond stamps of 30 fps (33, 33, 34 ms ...).
        PeriodCase{"millisecond_stamps", 333333, 1800,
                   [](int n) { return std::optional<ReferenceTime>(n * 1000 / 30 * 10000LL); }, 0},
        // A program stream: every third picture's packet carries no time stamp.
        PeriodCase{"untimed_pictures", 333667, 1800,
                   [](int n) {
                       return n % 3 == 2 ? std::nullopt
                                         : std::optional<ReferenceTime>(n * 333667LL);
                   },
                   0},
        // Web video at 30 fps with dropped frames (gaps of two and three periods).
        PeriodCase{
            "dropped_frames", 333333, 1800,
            [](int n) { return std::optional<ReferenceTime>((n + n / 4 + n / 9) * 333333LL); }, 0},
        PeriodCase{"running_backwards", 400000, 50,
                   [](int n) { return std::optional<ReferenceTime>(-n * 400000LL); }, 0},
        PeriodCase{"no_times", 400000, 50, [](int) { return std::optional<ReferenceTime>(); }, 0}),
    [](const testing::TestParamInfo<PeriodCase>& info) { return std::string(info.param.name); });

// ---- Budget ----------------------------------------------------------------------------------

TEST(VideoAnalyzer, BudgetIsATenthOfTheFileAndAtLeast1800Frames) {
    struct Case {
        std::optional<double> duration;
        ReferenceTime period;
        uint32_t budget;
    } cases[] = {
        {30.0, 333333, 1800},           // 90 frames: the minimum
        {4 * 3600.0, 400000, 36000},    // 4 hours at 25 fps
        {std::nullopt, 400000, 16200},  // the graph cannot say
        {7200.0, 0, 21600},             // no stated period: 30 fps assumed
        {-5.0, 400000, 0x7FFFFFFF},     // a negative count is limited like a huge one
    };
    for (const Case& c : cases) {
        Analyzer a(test::rgb24VideoInfo(16, 8, c.period), c.duration);
        ASSERT_EQ(a.start(), S_OK);
        EXPECT_EQ(a->frameBudget(), c.budget) << (c.duration ? *c.duration : -1);
    }
}

TEST(VideoAnalyzer, BudgetFromARealGraphsDuration) {
    // The graph answers its duration through the analyzer's own position object, which asks
    // upstream: 4 hours at 25 frames per second.
    auto filter = makeRef<VideoAnalyzer>();
    FilterHarness h(filter.get(), FilterHarness::Mode::InGraph);
    h.graph()->SetSyncSource(nullptr);
    h.setUpstreamTypes({test::rgb24VideoInfo(16, 8, 400000)});
    test::ScriptedSeeking seeking;
    seeking.duration = 4LL * 3600 * kUnitsPerSecond;
    seeking.stop = seeking.duration;
    h.setUpstreamSeeking(seeking);
    ASSERT_EQ(h.connectInput(), S_OK);
    ASSERT_EQ(h.run(), S_OK);
    EXPECT_EQ(filter->frameBudget(), 36000u);
}

TEST(VideoAnalyzer, ReportsCompletionOnceTheBudgetIsSpent) {
    Analyzer a(test::rgb24VideoInfo(16, 8, 333333), 30.0);
    ASSERT_EQ(a.start(), S_OK);
    SampleSpec s;
    s.data = makeFrame(16, 8, Rect{0, 0, 16, 8}, Texture::Smooth);
    for (int i = 0; i < 1799; ++i)
        ASSERT_EQ(a.h().push(s), S_OK);
    EXPECT_EQ(a.graph().completions(), 0);
    ASSERT_EQ(a.h().push(s), S_OK);
    EXPECT_EQ(a.graph().completions(), 1);
    ASSERT_EQ(a.h().push(s), S_OK);
    EXPECT_EQ(a.graph().completions(), 2);
}

// ---- Gate, preview, other sizes --------------------------------------------------------------

TEST(VideoAnalyzer, PauseGateHoldsRenderingAndThePreviewShowsTheOverlay) {
    test::CountingPreviews previews;
    test::PreviewRecord record;
    Analyzer a(test::rgb24VideoInfo(64, 48));
    ASSERT_EQ(a->SetPreviewWindow(handleOf(&record), kPreviewLayoutCentred), S_OK);
    EXPECT_EQ(record.overlayText, "Analyzing Video");
    test::CountingPreviews::setTicks(1000);
    ASSERT_EQ(a.start(), S_OK);
    SampleSpec s;
    s.data = makeFrame(64, 48, Rect{0, 0, 64, 48}, Texture::Smooth);

    PauseGate::instance().reset();
    a.h().post([&] { a.h().push(s); });
    ASSERT_TRUE(test::waitForGateWaiters(1));
    EXPECT_EQ(record.frames, 0);
    PauseGate::instance().set();
    a.h().waitPosted();
    EXPECT_EQ(record.frames, 1);
    EXPECT_EQ(record.lastFrame, s.data);

    test::CountingPreviews::setTicks(1150);
    ASSERT_EQ(a.h().push(s), S_OK);
    EXPECT_EQ(record.frames, 1);
    test::CountingPreviews::setTicks(1200);
    ASSERT_EQ(a.h().push(s), S_OK);
    EXPECT_EQ(record.frames, 2);
}

TEST(VideoAnalyzer, FramesOfAnotherSizeAreLeftOutOfTheStatistics) {
    Rect picture{0, 6, 64, 42};
    Analyzer a(test::rgb24VideoInfo(64, 48));
    ASSERT_EQ(a.start(), S_OK);
    for (const auto& f : frames(10, 64, 48, picture)) {
        SampleSpec s;
        s.data = f;
        ASSERT_EQ(a.h().push(s), S_OK);
    }
    // Had these counted, a tenth of all frames (11) would exceed what any pixel reached.
    SampleSpec other;
    other.data = makeFrame(32, 24, Rect{}, Texture::Smooth);
    other.type = test::rgb24VideoInfo(32, 24);
    ASSERT_EQ(a.h().push(other), S_OK);
    other.type.reset();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.h().push(other), S_OK);
    ASSERT_EQ(a.h().stop(), S_OK);
    EXPECT_EQ(a.results().pictureRect, picture);
}

}  // namespace
}  // namespace tessaly
