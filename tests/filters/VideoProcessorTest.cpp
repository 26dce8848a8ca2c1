// VideoProcessor: its pins and factory, the control interface, the type rules, the buffer size,
// the output pictures against a plain reference of the resampling formula, the size-change
// rebuild, times and flags, the position object, the preview throttle and the trace record.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "OwnFilterTestSupport.h"
#include "filters/FilterControls.h"
#include "filters/FrameResampler.h"
#include "filters/MediaTypeAccessors.h"
#include "filters/VideoProcessor.h"
#include "mediakit/Seeking.h"
#include "support/FilterHarness.h"

namespace tessaly {
namespace {

using test::FilterHarness;
using test::SampleSpec;

// ---- Reference ---------------------------------------------------------------------------

// The deinterlace blend, written out.
std::vector<uint8_t> referenceDeinterlace(const VideoGeometry& g, const std::vector<uint8_t>& in) {
    // Starting from a copy keeps the row padding as it was, since the loop below writes only the
    // picture bytes. Reading from `in` while writing to `out` matters too: a row blended in place
    // would feed its new values into the row after it.
    std::vector<uint8_t> out = in;
    for (int32_t y = 0; y < g.inHeight; ++y) {
        // At the top and bottom edge the missing neighbour is replaced by the row itself. With one
        // row in all, both neighbours are that row, the sum is four times the byte, and the
        // division gives the byte back.
        int32_t above = y == 0 ? 0 : y - 1;
        int32_t below = y == g.inHeight - 1 ? y : y + 1;
        for (int32_t x = 0; x < g.inWidth * 3; ++x) {
            // Weights 1, 2, 1. The sum is at most 4 x 255 = 1020, so it needs more than a byte
            // until it is divided. The division truncates: rows of 10, 20 and 31 give 10 + 40 + 31
            // = 81, and 81 / 4 is 20.
            int v = in[size_t(above) * g.inStride + x] + 2 * in[size_t(y) * g.inStride + x] +
                    in[size_t(below) * g.inStride + x];
            out[size_t(y) * g.inStride + x] = uint8_t(v / 4);
        }
    }
    return out;
}

// Every output byte: the four source bytes of its row and column taps times the products of
// their weights, summed, shifted right by 16. Padding bytes stay 0.
std::vector<uint8_t> referenceResample(const VideoGeometry& g, const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(g.outImageSize, 0);
    for (int32_t r = 0; r < g.outHeight; ++r) {
        // The taps are those BuildGeometry computed, so this reference checks how taps are applied
        // to the pixels, not how they were chosen.
        const SampleTap& row = g.rowTaps[size_t(r)];
        for (int32_t c = 0; c < g.outWidth; ++c) {
            const SampleTap& col = g.columnTaps[size_t(c)];
            for (int k = 0; k < 3; ++k) {
                // Offsets are in bytes: a row offset plus a column offset is the first byte of a
                // source pixel, and k steps through its three bytes. When the four weight products
                // add up to 65536, a flat area of value 100 sums to 6553600, and the shift returns
                // exactly 100.
                int64_t sum = int64_t(in[size_t(row.offset0 + col.offset0 + k)]) *
                                  (row.weight0 * col.weight0) +
                              int64_t(in[size_t(row.offset0 + col.offset1 + k)]) *
                                  (row.weight0 * col.weight1) +
                              int64_t(in[size_t(row.offset1 + col.offset0 + k)]) *
                                  (row.weight1 * col.weight0) +
                              int64_t(in[size_t(row.offset1 + col.offset1 + k)]) *
                                  (row.weight1 * col.weight1);
                // The shift drops the fraction without rounding, so a filter that rounded to
                // nearest would differ from this in some bytes.
                out[size_t(r) * g.outStride + size_t(c) * 3 + k] = uint8_t(sum >> 16);
            }
        }
    }
    return out;
}

// What the filter must produce for `in` of `type` with `options` into `outSize`.
std::vector<uint8_t> expectedPicture(const MediaType& type, GeometryOptions options,
                                     FrameSize outSize, const std::vector<uint8_t>& in) {
    // Forcing the output size lets a caller compute the picture for a new input size inside a
    // frame that was settled earlier. `options` is a by-value copy, so the caller's options are
    // not touched.
    options.outputSize = outSize;
    VideoGeometry g;
    // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function
    // returning void.
    EXPECT_EQ(BuildGeometry(geometryInputForType(&type), options, {3, 3}, g), GeometryError::None);
    std::vector<uint8_t> source = g.deinterlace ? referenceDeinterlace(g, in) : in;
    return referenceResample(g, source);
}

// The picture bytes of an output image (the row padding, which the filter leaves alone, zeroed).
std::vector<uint8_t> pictureOnly(std::vector<uint8_t> image, int32_t w, int32_t h) {
    // DIB rows are padded to a multiple of four bytes: a width of 37 has 111 picture bytes in a
    // 112-byte row, while a width of 88 has 264 and no padding. The reference leaves padding at 0,
    // so clearing it here makes whole images comparable.
    uint32_t stride = dibRowBytes(w, 24);
    // Bytes after row h are left in place, so an image longer than h rows still fails the
    // comparison with the reference.
    for (int32_t r = 0; r < h; ++r)
        std::fill(image.begin() + r * stride + w * 3, image.begin() + (r + 1) * stride, 0);
    return image;
}

// ---- Harness set-up ------------------------------------------------------------------------

struct ProcessorSetup {
    MediaType input;
    // The tests fill this struct by position, in the order resolution, aspect, interlacing,
    // border, detected rectangle. Reordering the fields would change the meaning of those lists
    // without a compile error. Zero for all of them is the plain case.
    uint32_t resolution = 0;
    uint32_t aspect = 0;
    uint32_t interlace = 0;
    uint32_t border = 0;
    std::optional<Rect> detected;
};

// A filter with its options already set, wired to a harness that plays both neighbours. Building
// one connects nothing: a test can still change the upstream allocator or seeking before it calls
// connect(), then run() or pause(), then push().
class Processor {
  public:
    explicit Processor(const ProcessorSetup& s)
        : filter_(makeRef<VideoProcessor>()), harness_(filter_.get()) {
        // The options go in before anything is connected, while the filter is stopped; once it is
        // paused or running the setters refuse. The results are not checked here, so a set-up has
        // to keep to the ranges that SettersCheckTheirRanges lists.
        filter_->SetOutputResolution(s.resolution);
        filter_->SetInputAspect(s.aspect);
        filter_->SetInterlacing(s.interlace);
        // An absent rectangle is passed as null. A present one is passed by address and belongs to
        // the caller's set-up, which in several tests is a temporary that ends with the
        // constructor call.
        filter_->SetPictureBorder(s.border, s.detected ? &*s.detected : nullptr);
        harness_.setUpstreamTypes({s.input});
        // Buffers of 8 << 20 = 8388608 bytes hold the largest input type given to a Processor,
        // 1920 x 1080, which needs 6220800. AFrameShorterThanItsPictureIsRefused replaces this
        // with a much smaller size.
        harness_.setUpstreamAllocator({2, 8 << 20, 1, 0});
    }
    VideoProcessor* operator->() { return filter_.get(); }
    VideoProcessor* get() { return filter_.get(); }
    FilterHarness& harness() { return harness_; }

  private:
    // The order of these two members matters: harness_ is initialised from filter_, and on
    // destruction the harness goes first, while this reference still holds the filter.
    RefPtr<VideoProcessor> filter_;
    FilterHarness harness_;
};

// The same options as the Processor constructor sets, in the form BuildGeometry takes. Both must
// cover the same fields, or the expected pictures stop matching what the filter was told. The
// output size is left for expectedPicture to fill in.
GeometryOptions optionsOf(const ProcessorSetup& s) {
    GeometryOptions o;
    o.resolution = s.resolution;
    o.aspectMode = AspectMode(s.aspect);
    o.interlaceMode = InterlaceMode(s.interlace);
    o.borderMode = BorderMode(s.border);
    o.detected = s.detected;
    return o;
}

SampleSpec frameSpec(std::vector<uint8_t> data, ReferenceTime start) {
    SampleSpec frame;
    frame.data = std::move(data);
    frame.start = start;
    // Reference times count units of 100 ns, so a frame lasts 40 ms: a start of 400000 gives a
    // stop of 800000, the pair the time and trace tests look for.
    frame.stop = start + 400000;
    return frame;
}

// ---- Factory, pins, interfaces -------------------------------------------------------------

TEST(VideoProcessor, FactoryRefusesAggregationAndNullResult) {
    EXPECT_EQ(CreateVideoProcessor(nullptr, nullptr), E_POINTER);
    RefPtr<IBaseFilter> outer;
    ASSERT_EQ(CreateVideoProcessor(nullptr, &outer), S_OK);
    RefPtr<IBaseFilter> filter;
    // A non-null outer object asks for aggregation. The refusal must also leave the result pointer
    // null, so a caller never holds a half-made filter.
    EXPECT_EQ(CreateVideoProcessor(outer.get(), &filter), E_NOINTERFACE);
    EXPECT_EQ(filter, nullptr);
    EXPECT_EQ(outer->GetClassID(), CLSID_VideoProcessor);
    EXPECT_TRUE(query<IVideoProcessorControl>(outer));
}

TEST(VideoProcessor, PinsAreFoundByIdNotByName) {
    RefPtr<IBaseFilter> filter;
    ASSERT_EQ(CreateVideoProcessor(nullptr, &filter), S_OK);
    RefPtr<IPin> pin;
    // "Input" is the display name from PinInfo, while FindPin compares ids, which are "In" and
    // "Out". A graph that stored the display name would not find the pin again.
    EXPECT_EQ(filter->FindPin("Input", &pin), VFW_E_NOT_FOUND);
    ASSERT_EQ(filter->FindPin("In", &pin), S_OK);
    PinInfo info;
    pin->QueryPinInfo(&info);
    EXPECT_EQ(info.name, "Input");
    EXPECT_EQ(pin->QueryId(), "In");
    ASSERT_EQ(filter->FindPin("Out", &pin), S_OK);
    pin->QueryPinInfo(&info);
    EXPECT_EQ(info.name, "Output");
    EXPECT_EQ(pin->QueryId(), "Out");
}

TEST(VideoProcessor, PositionObjectIsCreatedOnceAndConvertsMediaTime) {
    auto filter = makeRef<VideoProcessor>();
    // Nothing has asked for seeking yet, so there must be no position object. This has to be
    // checked before the first query, which creates it.
    EXPECT_EQ(filter->existingPosition(), nullptr);
    RefPtr<IMediaSeeking> first = query<IMediaSeeking>(filter);
    ASSERT_TRUE(first);
    RefPtr<IMediaSeeking> second = query<IMediaSeeking>(filter);
    RefPtr<IMediaPosition> position = query<IMediaPosition>(filter);
    EXPECT_EQ(first.get(), second.get());
    // Two interfaces of one object can have different addresses, so both pointers are converted to
    // the common base before they are compared.
    EXPECT_EQ(static_cast<Unknown*>(position.get()), static_cast<Unknown*>(first.get()));
    EXPECT_EQ(static_cast<Unknown*>(filter->existingPosition()),
              static_cast<Unknown*>(first.get()));

    int64_t target = 0;
    // With a null target format and a media-time source the value comes back unchanged, even
    // though no pin is connected.
    EXPECT_EQ(first->ConvertTimeFormat(&target, nullptr, 1234567, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(target, 1234567);
    // Anything else goes upstream, which is not there.
    EXPECT_NE(first->ConvertTimeFormat(&target, &TIME_FORMAT_FRAME, 5, &TIME_FORMAT_MEDIA_TIME),
              S_OK);
}

TEST(VideoProcessor, SettersCheckTheirRanges) {
    auto filter = makeRef<VideoProcessor>();
    // For the options with a range, the highest accepted value is followed by the first refused
    // one, so a limit that moves by one in either direction fails here.
    EXPECT_EQ(filter->SetOutputResolution(4), S_OK);
    EXPECT_EQ(filter->SetOutputResolution(5), E_INVALIDARG);
    EXPECT_EQ(filter->SetInputAspect(3), S_OK);
    EXPECT_EQ(filter->SetInputAspect(4), E_INVALIDARG);
    EXPECT_EQ(filter->SetInterlacing(2), S_OK);
    EXPECT_EQ(filter->SetInterlacing(3), E_INVALIDARG);
    Rect r{1, 2, 3, 4};
    EXPECT_EQ(filter->SetPictureBorder(6, &r), S_OK);
    EXPECT_EQ(filter->SetPictureBorder(7, nullptr), E_INVALIDARG);
    EXPECT_EQ(filter->SetFrameDuration(400000), S_OK);
}

TEST(VideoProcessor, GettersBeforeStreamingReportConstructionValues) {
    auto filter = makeRef<VideoProcessor>();
    // The starting values (-1, true, rectangles of ones) differ from the expected results, so a
    // getter that returned S_OK without writing its outputs would be noticed.
    int32_t category = -1;
    double pixel = 0, display = 0, picture = 0;
    ASSERT_EQ(filter->GetAspectInfo(&category, &pixel, &display), S_OK);
    EXPECT_EQ(category, 0);
    EXPECT_EQ(pixel, 1.0);
    EXPECT_EQ(display, 1.0);
    bool deinterlaced = true;
    ASSERT_EQ(filter->GetInterlaced(&deinterlaced), S_OK);
    EXPECT_FALSE(deinterlaced);
    Rect pictureRect{1, 1, 1, 1}, frame{1, 1, 1, 1};
    ASSERT_EQ(filter->GetBorderInfo(&category, &picture, &pictureRect, &frame), S_OK);
    EXPECT_EQ(category, 0);
    EXPECT_EQ(picture, 1.0);
    EXPECT_EQ(pictureRect, Rect{});
    EXPECT_EQ(frame, Rect{});
    int32_t w = -1, h = -1;
    ASSERT_EQ(filter->GetOutputSize(&w, &h), S_OK);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    // One null among the output pointers is enough for E_POINTER, whichever position it has in the
    // calls below.
    EXPECT_EQ(filter->GetAspectInfo(nullptr, &pixel, &display), E_POINTER);
    EXPECT_EQ(filter->GetInterlaced(nullptr), E_POINTER);
    EXPECT_EQ(filter->GetBorderInfo(&category, &picture, nullptr, &frame), E_POINTER);
    EXPECT_EQ(filter->GetOutputSize(&w, nullptr), E_POINTER);
}

// ---- Types and buffers ---------------------------------------------------------------------

TEST(VideoProcessor, AcceptsOnlyBottomUpRgb24VideoInfoTypes) {
    auto filter = makeRef<VideoProcessor>();
    EXPECT_EQ(filter->CheckInputType(test::rgb24VideoInfo(720, 576)), S_OK);
    EXPECT_EQ(filter->CheckInputType(test::rgb24VideoInfo2(720, 576, 16, 9)), S_OK);

    // Apart from the audio type, the refused types are the accepted 720 x 576 type with one
    // change: the subtype, the format type, the sign of the height or a zero width. A refusal
    // therefore points at a single rule. A negative height marks a top-down image.
    MediaType yuy2 = test::rgb24VideoInfo(720, 576);
    yuy2.subType = MEDIASUBTYPE_YUY2;
    MediaType yv12 = yuy2;
    yv12.subType = MEDIASUBTYPE_YV12;
    MediaType rgb32 = yuy2;
    rgb32.subType = MEDIASUBTYPE_RGB32;
    MediaType audio = test::waveType(WAVE_FORMAT_PCM, 192000);
    MediaType mpegFormat = test::rgb24VideoInfo(720, 576);
    mpegFormat.formatType = FORMAT_MPEGVideo;
    MediaType topDown = test::rgb24VideoInfo(720, -576);
    MediaType empty = test::rgb24VideoInfo(0, 576);
    for (const MediaType* refused : {&yuy2, &yv12, &rgb32, &audio, &mpegFormat, &topDown, &empty})
        EXPECT_EQ(filter->CheckInputType(*refused), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(VideoProcessor, MediaTypeNeedsAConnectedInputAndAValidPosition) {
    Processor p({test::rgb24VideoInfo(720, 576)});
    MediaType out;
    // The output type is derived from the input type, so asking the output pin before the input is
    // connected fails with E_UNEXPECTED, even for the valid position 0.
    EXPECT_EQ(static_cast<BasePin*>(p->GetPin(1))->GetMediaType(0, &out), E_UNEXPECTED);
    ASSERT_EQ(p.harness().connectInput(), S_OK);
    EXPECT_EQ(p->GetMediaType(-1, &out), E_INVALIDARG);
    // VFW_S_NO_MORE_ITEMS is a success code, so a caller that tests only for failure would take
    // position 1 as valid. One type is offered, at position 0.
    EXPECT_EQ(p->GetMediaType(1, &out), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(p->GetMediaType(0, &out), S_OK);
}

TEST(VideoProcessor, VideoInfo2InputLeavesAsVideoInfoWithTheOutputFrame) {
    MediaType in = test::rgb24VideoInfo2(720, 480, 16, 9, AMINTERLACE_IsInterlaced, 333667);
    Processor p({in, 3});
    ASSERT_EQ(p.harness().connect(), S_OK);
    MediaType out;
    ASSERT_EQ(p.harness().downstreamPin()->ConnectionMediaType(&out), S_OK);
    EXPECT_EQ(out.formatType, FORMAT_VideoInfo);
    EXPECT_EQ(out.subType, MEDIASUBTYPE_RGB24);
    // A VIDEOINFOHEADER2 is 112 bytes and a VIDEOINFOHEADER 88. The 24 bytes between them are the
    // interlace, copy protection, aspect and control fields, which the older header cannot carry.
    EXPECT_EQ(out.formatSize(), in.formatSize() - 24);
    auto vih = VideoInfoHeader::read(out.formatBytes());
    auto vih2 = VideoInfoHeader2::read(in.formatBytes());
    ASSERT_TRUE(vih && vih2);
    EXPECT_EQ(vih->avgTimePerFrame, 333667);
    EXPECT_EQ(vih->source, Rect{});
    EXPECT_EQ(vih->target, Rect{});
    EXPECT_EQ(vih->bitRate, vih2->bitRate);
    // Starting from the input's bitmap header and replacing three fields means that the remaining
    // ones must come through unchanged. A row of 1280 x 3 = 3840 bytes is already a multiple of
    // four, so sizeImage needs no padding.
    BitmapInfoHeader expected = vih2->bmi;
    expected.width = 1280;
    expected.height = 720;
    expected.sizeImage = 1280 * 3 * 720;
    EXPECT_EQ(vih->bmi, expected);
    // The sample size is the input's, not the enlarged frame's, so it does not follow sizeImage.
    EXPECT_EQ(out.sampleSize, in.sampleSize);
}

TEST(VideoProcessor, FrameDurationOverridesTheInputs) {
    for (ReferenceTime duration : {ReferenceTime(0), ReferenceTime(400000)}) {
        Processor p({test::rgb24VideoInfo(640, 480, 333667)});
        p->SetFrameDuration(duration);
        ASSERT_EQ(p.harness().connect(), S_OK);
        MediaType out;
        p.harness().downstreamPin()->ConnectionMediaType(&out);
        // A duration of 0 means no override: the input's 333667 goes through. Any other value set
        // here replaces it, as 400000 does.
        EXPECT_EQ(FormatFrameDuration(&out), duration == 0 ? 333667 : duration);
    }
}

TEST(VideoProcessor, CheckTransformWantsTheComputedFrame) {
    auto filter = makeRef<VideoProcessor>();
    MediaType in = test::rgb24VideoInfo(720, 576);
    // At the default resolution 720 x 576 computes to 1024 x 576. 1280 x 720 is refused until the
    // resolution is set to 3, which makes it the computed frame. No connection is needed, since
    // the input type is an argument.
    EXPECT_EQ(filter->CheckTransform(in, test::rgb24VideoInfo(1024, 576)), S_OK);
    EXPECT_EQ(filter->CheckTransform(in, test::rgb24VideoInfo(1280, 720)), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(filter->CheckTransform(in, test::rgb24VideoInfo2(1024, 576, 16, 9)),
              VFW_E_TYPE_NOT_ACCEPTED);
    filter->SetOutputResolution(3);
    EXPECT_EQ(filter->CheckTransform(in, test::rgb24VideoInfo(1280, 720)), S_OK);
}

TEST(VideoProcessor, OneOutputBufferWithASpareRow) {
    Processor p({test::rgb24VideoInfo(720, 576)});
    ASSERT_EQ(p.harness().connect(), S_OK);
    AllocatorProperties props;
    ASSERT_EQ(p.harness().downstreamAllocator()->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 1);
    // The 1024-pixel output row takes 3072 bytes, and 576 rows plus one spare make 577, or 1772544
    // bytes in all.
    EXPECT_EQ(props.cbBuffer, 3072 * 577);
}

// ---- Pictures --------------------------------------------------------------------------------

struct PictureCase {
    // Also used as the generated test name, so it must be unique in the suite and made of letters,
    // digits and underscores.
    const char* name;
    ProcessorSetup setup;
};

class VideoProcessorPictures : public testing::TestWithParam<PictureCase> {};

TEST_P(VideoProcessorPictures, MatchTheFormulaBitForBit) {
    const ProcessorSetup& s = GetParam().setup;
    Processor p(s);
    ASSERT_EQ(p.harness().connect(), S_OK);
    ASSERT_EQ(p.harness().run(), S_OK);
    int32_t w = 0, h = 0;
    // Read after run(), because the filter publishes its output size when streaming starts; before
    // that it reports 0 x 0.
    ASSERT_EQ(p->GetOutputSize(&w, &h), S_OK);
    auto header = FormatBitmapHeader(&s.input);
    size_t inBytes = dibImageBytes(header->width, header->height, 24);
    // The second frame has other content, so anything left over from the first, in a work buffer
    // or in the single output buffer, would show. The seed doubles as the number of frames
    // received so far.
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        auto frame = test::randomBytes(inBytes, seed);
        ASSERT_EQ(p.harness().push(frameSpec(frame, seed * 400000)), S_OK);
        auto received = p.harness().received();
        ASSERT_EQ(received.size(), seed);
        // The size handed to the reference is the one the filter reported, so this compares pixels
        // only. Which size is right for an input is checked by the type and geometry tests.
        EXPECT_EQ(pictureOnly(received.back().data, w, h),
                  expectedPicture(s.input, optionsOf(s), {w, h}, frame))
            << GetParam().name << " frame " << seed;
    }
}

// The numbers after a type are resolution, aspect, interlacing and border. The 37 x 23 case has
// input rows of 111 bytes stored in 112, so a filter that ignored the row padding would drift by
// one more byte on each row.
INSTANTIATE_TEST_SUITE_P(
    Geometries, VideoProcessorPictures,
    testing::Values(
        PictureCase{"pal_auto", {test::rgb24VideoInfo(720, 576)}},
        PictureCase{"hd_to_720p_deinterlaced", {test::rgb24VideoInfo(1280, 720), 3, 0, 2, 1}},
        PictureCase{"anamorphic_ntsc_letterbox",
                    {test::rgb24VideoInfo2(720, 480, 16, 9), 1, 0, 0, 5}},
        PictureCase{"interlaced_flag_detected_rect",
                    {test::rgb24VideoInfo2(704, 576, 4, 3, AMINTERLACE_IsInterlaced), 2, 2, 0, 0,
                     Rect{8, 72, 696, 504}}},
        PictureCase{"tiny_odd_frame_enlarged", {test::rgb24VideoInfo(37, 23), 1, 1, 2, 1}},
        PictureCase{"hd_keeps_its_frame", {test::rgb24VideoInfo(1280, 720), 0, 0, 0, 1}}),
    [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

TEST(FrameResampler, BothWaysGiveTheSameBytes) {
    struct Case {
        int32_t w, h;
        uint32_t resolution;
        BorderMode border;
        bool straight;  // the picture keeps its width: columns are taken whole
    } cases[] = {
        {720, 576, 0, BorderMode::Automatic, false}, {1920, 1080, 1, BorderMode::Picture235, false},
        {321, 241, 3, BorderMode::None, false},      {64, 48, 2, BorderMode::Picture4x3, false},
        {1920, 1080, 0, BorderMode::None, true},     {1280, 720, 0, BorderMode::None, true},
        {1280, 700, 0, BorderMode::None, false},     {37, 23, 0, BorderMode::None, false}};
    for (const Case& c : cases) {
        GeometryOptions o;
        o.resolution = c.resolution;
        o.borderMode = c.border;
        VideoGeometry g;
        // Calls the geometry code directly, without a filter, so the resampler can be tested on
        // shapes chosen freely. The reference needs only the row and column taps this produces.
        ASSERT_EQ(BuildGeometry(GeometryInput{c.w, c.h, 24, c.w, c.h, false}, o, {3, 3}, g),
                  GeometryError::None);
        ASSERT_TRUE(buildPixelTaps(g));
        auto in = test::randomBytes(g.inImageSize, uint32_t(c.w));
        FrameResampler r;
        ASSERT_TRUE(r.prepare(g));
        // Pins down which cases take columns whole. Without it a geometry change could turn them
        // into ordinary scaling, and the byte comparisons would still pass with that path no
        // longer exercised.
        EXPECT_EQ(r.straightColumns(), c.straight)
            << c.w << "x" << c.h << " out " << g.outWidth << "x" << g.outHeight << " crop "
            << g.crop.left << "," << g.crop.top << "," << g.crop.right << "," << g.crop.bottom;
        // Both buffers start at zero like the reference's, so row padding that the resampler does
        // not write compares equal without pictureOnly.
        std::vector<uint8_t> table(g.outImageSize, 0), rows(g.outImageSize, 0);
        r.resample(g, in.data(), table.data(), ResampleMethod::PixelTable);
        r.resample(g, in.data(), rows.data(), ResampleMethod::RowColumn);
        EXPECT_EQ(rows, table) << c.w << "x" << c.h;
        // The two methods agreeing with each other would not reveal a mistake they share, so one
        // is also held against the plain formula.
        EXPECT_EQ(rows, referenceResample(g, in)) << c.w << "x" << c.h;
    }
}

TEST(FrameResampler, DeinterlacingOneRowLeavesItUnchanged) {
    VideoGeometry g;
    ASSERT_EQ(BuildGeometry(GeometryInput{5, 1, 24, 5, 1, true}, {}, {0, 0}, g),
              GeometryError::None);
    auto in = test::randomBytes(g.inImageSize, 3);
    std::vector<uint8_t> out(g.inImageSize, 0);
    deinterlaceFrame(g, in.data(), out.data());
    // A row of five pixels has 15 picture bytes and is stored in 16, so the padding byte is left
    // out of the comparison.
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + 15, out.begin()));
}

TEST(VideoProcessor, AFrameOfAnotherSizeIsScaledIntoTheSameOutputFrame) {
    // A fixed resolution and Auto (where the new size would compute another frame) alike.
    for (uint32_t resolution : {3u, 0u}) {
        ProcessorSetup s{test::rgb24VideoInfo(640, 360), resolution};
        Processor p(s);
        ASSERT_EQ(p.harness().connect(), S_OK);
        ASSERT_EQ(p.harness().run(), S_OK);
        int32_t w = 0, h = 0;
        // The frame size settled by the first type. The second frame is expected in this size, and
        // the filter must still report it afterwards.
        p->GetOutputSize(&w, &h);
        auto first = test::randomBytes(dibImageBytes(640, 360, 24), 11);
        ASSERT_EQ(p.harness().push(frameSpec(first, 0)), S_OK);

        MediaType smaller = test::rgb24VideoInfo(320, 240);
        auto second = test::randomBytes(dibImageBytes(320, 240, 24), 12);
        SampleSpec frame = frameSpec(second, 400000);
        // The new type travels on the sample itself. The pins stay connected with the old type,
        // and the filter has to rebuild its geometry when this sample arrives.
        frame.type = smaller;
        ASSERT_EQ(p.harness().push(frame), S_OK);
        auto received = p.harness().received();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(pictureOnly(received[1].data, w, h),
                  expectedPicture(smaller, optionsOf(s), {w, h}, second));
        // Downstream sees the same frame size as before, so no type change may be announced to it.
        EXPECT_FALSE(received[1].attachedType.has_value());
        int32_t w2 = 0, h2 = 0;
        p->GetOutputSize(&w2, &h2);
        EXPECT_EQ(w2, w);
        EXPECT_EQ(h2, h);
    }
}

// Every option setter, with a value in range, for the streaming-state tests.
const std::vector<std::pair<const char*, std::function<HRESULT(VideoProcessor*)>>> kSetters = {
    {"resolution", [](VideoProcessor* f) { return f->SetOutputResolution(2); }},
    {"aspect", [](VideoProcessor* f) { return f->SetInputAspect(1); }},
    {"interlacing", [](VideoProcessor* f) { return f->SetInterlacing(1); }},
    {"border",
     [](VideoProcessor* f) {
         // The rectangle lies inside the 96 x 72 frame of the test below and lives only for the
         // duration of the call.
         Rect r{0, 8, 96, 64};
         return f->SetPictureBorder(0, &r);
     }},
    {"frame duration", [](VideoProcessor* f) { return f->SetFrameDuration(333667); }},
    {"size constraint",
     [](VideoProcessor* f) {
         return f->SetSizeConstraint({2, 2});
     }},
};

TEST(VideoProcessor, OptionsChangeOnlyWhileStopped) {
    ProcessorSetup s{test::rgb24VideoInfo(96, 72)};
    Processor p(s);
    ASSERT_EQ(p.harness().connect(), S_OK);
    FilterHarness& h = p.harness();
    // The steps depend on their order, since an `enter` starts from the state the previous one
    // left. The stopped step changes the options of a filter that is already connected, and
    // pausing must still succeed after that.
    const struct {
        const char* state;
        std::function<HRESULT()> enter;
        HRESULT expected;
    } steps[] = {
        {"stopped", [] { return S_OK; }, S_OK},
        {"paused", [&] { return h.pause(); }, VFW_E_NOT_STOPPED},
        {"running", [&] { return h.run(); }, VFW_E_NOT_STOPPED},
        {"stopped again", [&] { return h.stop(); }, S_OK},
    };
    for (const auto& step : steps) {
        // Fatal on purpose: if a state change failed, the setter results after it would belong to
        // another state.
        ASSERT_EQ(step.enter(), S_OK) << step.state;
        for (const auto& [name, set] : kSetters)
            EXPECT_EQ(set(p.get()), step.expected) << name << " while " << step.state;
    }
}

// The streaming thread reads the options each time the input size changes; setters called from
// another thread meanwhile must neither race with it (the ThreadSanitizer build checks) nor
// change the pictures.
TEST(VideoProcessor, SettersFromAnotherThreadLeaveAStreamAlone) {
    ProcessorSetup s{test::rgb24VideoInfo(160, 120), 0, 0, 0, 1};
    Processor p(s);
    ASSERT_EQ(p.harness().connect(), S_OK);
    // Running before the setter thread starts is what makes the count of accepted calls
    // meaningful: no call can meet a stopped filter.
    ASSERT_EQ(p.harness().run(), S_OK);
    int32_t w = 0, h = 0;
    p->GetOutputSize(&w, &h);

    std::atomic<bool> streaming{true};
    std::atomic<int> refused{0}, accepted{0};
    std::thread setters([&] {
        while (streaming.load()) {
            for (const auto& [name, set] : kSetters)
                (set(p.get()) == VFW_E_NOT_STOPPED ? refused : accepted)++;
        }
    });
    // The filter was connected at 160 x 120 and the first frame is 96 x 72, so the size changes at
    // all 24 frames and the options are read that many times while the other thread tries to set
    // them.
    const MediaType sizes[] = {test::rgb24VideoInfo(96, 72), test::rgb24VideoInfo(160, 120)};
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 24; ++i) {
        const MediaType& type = sizes[i % 2];
        auto header = FormatBitmapHeader(&type);
        frames.push_back(
            test::randomBytes(dibImageBytes(header->width, header->height, 24), uint32_t(40 + i)));
        SampleSpec frame = frameSpec(frames.back(), ReferenceTime(i) * 400000);
        frame.type = type;
        ASSERT_EQ(p.harness().push(frame), S_OK) << "frame " << i;
    }
    streaming = false;
    // The thread is joined while the filter is still running; stopping first would let the last
    // setter calls succeed.
    setters.join();
    EXPECT_EQ(accepted.load(), 0);
    // Shows that the setter thread really ran. With no calls at all, the zero above would prove
    // nothing.
    EXPECT_GT(refused.load(), 0);

    auto received = p.harness().received();
    ASSERT_EQ(received.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(pictureOnly(received[i].data, w, h),
                  expectedPicture(sizes[i % 2], optionsOf(s), {w, h}, frames[i]))
            << "frame " << i;
}

TEST(VideoProcessor, AFrameShorterThanItsPictureIsRefused) {
    Processor p({test::rgb24VideoInfo(64, 48)});
    // A 64 x 48 picture takes 9216 bytes, and both the buffers and the frame below have 1000. The
    // size is set before connect(), when the allocator is agreed.
    p.harness().setUpstreamAllocator({2, 1000, 1, 0});
    ASSERT_EQ(p.harness().connect(), S_OK);
    ASSERT_EQ(p.harness().run(), S_OK);
    EXPECT_EQ(p.harness().push(frameSpec(std::vector<uint8_t>(1000), 0)), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(p.harness().receivedCount(), 0u);
}

// ---- Times, flags, status ------------------------------------------------------------------

TEST(VideoProcessor, CarriesTimesOnlyWhenBothAreKnownAndEveryFlag) {
    Processor p({test::rgb24VideoInfo(32, 16)});
    ASSERT_EQ(p.harness().connect(), S_OK);
    ASSERT_EQ(p.harness().run(), S_OK);
    std::vector<uint8_t> frame(dibImageBytes(32, 16, 24), 100);

    SampleSpec timed = frameSpec(frame, 400000);
    timed.mediaTime = std::pair<int64_t, int64_t>{10, 11};
    timed.syncPoint = false;
    timed.discontinuity = true;
    timed.preroll = true;
    // The second sample keeps its start but loses its stop, and has the flags reversed. As the
    // filter has one output buffer, a flag or time left from the first sample would show up here.
    SampleSpec startOnly = timed;
    startOnly.stop.reset();
    startOnly.mediaTime.reset();
    startOnly.syncPoint = true;
    startOnly.discontinuity = false;
    startOnly.preroll = false;
    SampleSpec untimed = startOnly;
    untimed.start.reset();
    for (const SampleSpec* s : {&timed, &startOnly, &untimed})
        ASSERT_EQ(p.harness().push(*s), S_OK);

    auto r = p.harness().received();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].timeResult, S_OK);
    EXPECT_EQ(r[0].start, 400000);
    EXPECT_EQ(r[0].stop, 800000);
    EXPECT_EQ(r[0].mediaTime, (std::pair<int64_t, int64_t>{10, 11}));
    EXPECT_FALSE(r[0].syncPoint);
    EXPECT_TRUE(r[0].discontinuity);
    EXPECT_TRUE(r[0].preroll);
    for (int i : {1, 2}) {
        // A start without a stop is passed on as no time at all, the same result as for the sample
        // without either.
        EXPECT_EQ(r[i].timeResult, VFW_E_SAMPLE_TIME_NOT_SET) << i;
        EXPECT_FALSE(r[i].mediaTime) << i;
        EXPECT_TRUE(r[i].syncPoint) << i;
        EXPECT_FALSE(r[i].discontinuity) << i;
        EXPECT_FALSE(r[i].preroll) << i;
    }
}

TEST(VideoProcessor, PublishesTheGeometryWhenStreamingStarts) {
    // The detected rectangle is 1920 wide and 949 - 132 = 817 high, a ratio of about 2.35, inside
    // a full 1920 x 1080 frame.
    Processor p({test::rgb24VideoInfo(1920, 1080), 0, 0, 0, 0, Rect{0, 132, 1920, 949}});
    ASSERT_EQ(p.harness().connect(), S_OK);
    // Pausing is enough for the geometry to be published; no frame has been pushed yet.
    ASSERT_EQ(p.harness().pause(), S_OK);
    int32_t w = 0, h = 0, category = 0;
    double pixel = 0, display = 0, pictureAspect = 0;
    Rect picture, frame;
    p->GetOutputSize(&w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    p->GetAspectInfo(&category, &pixel, &display);
    EXPECT_EQ(category, 3);
    EXPECT_DOUBLE_EQ(pixel, 1.0);
    p->GetBorderInfo(&category, &pictureAspect, &picture, &frame);
    EXPECT_EQ(category, 5);
    EXPECT_EQ(picture, (Rect{0, 132, 1920, 949}));
    EXPECT_EQ(frame, (Rect{0, 0, 1920, 1080}));
    ASSERT_EQ(p.harness().stop(), S_OK);
    // The status outlives the stop.
    p->GetBorderInfo(&category, &pictureAspect, &picture, &frame);
    EXPECT_EQ(category, 5);
}

TEST(VideoProcessor, PositionFollowsFramesEndOfStreamAndFlush) {
    Processor p({test::rgb24VideoInfo(32, 16)});
    test::ScriptedSeeking upstream;
    // Chosen to differ from the frame time and the stop position, so the answers below show where
    // the position came from.
    upstream.current = 77;
    upstream.stop = 9000000;
    upstream.duration = 9000000;
    p.harness().setUpstreamSeeking(upstream);
    ASSERT_EQ(p.harness().connect(), S_OK);
    // Asked for before the first frame, because the position object does not exist until something
    // queries for it.
    RefPtr<IMediaSeeking> seeking = query<IMediaSeeking>(p.get());
    ASSERT_EQ(p.harness().run(), S_OK);
    std::vector<uint8_t> frame(dibImageBytes(32, 16, 24), 1);
    int64_t current = 0;
    ASSERT_EQ(p.harness().push(frameSpec(frame, 1200000)), S_OK);
    ASSERT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, 1200000);
    ASSERT_EQ(p.harness().pushEndOfStream(), S_OK);
    seeking->GetCurrentPosition(&current);
    // After the end of the stream the position is no longer the last frame's start but the end,
    // here the common value of stop and duration.
    EXPECT_EQ(current, 9000000);
    ASSERT_EQ(p.harness().pushBeginFlush(), S_OK);
    ASSERT_EQ(p.harness().pushEndFlush(), S_OK);
    seeking->GetCurrentPosition(&current);
    // A flush discards the remembered position, so the question goes upstream again and returns
    // 77.
    EXPECT_EQ(current, 77);
}

// ---- Preview and trace ---------------------------------------------------------------------

TEST(VideoProcessor, PreviewGetsTheFirstFrameAndThenOneEvery200Ms) {
    // The preview source and the record are declared before the Processor, so they outlive the
    // filter that uses them. Without such a source SetPreviewWindow fails, as the next test shows.
    test::CountingPreviews previews;
    test::PreviewRecord record;
    Processor p({test::rgb24VideoInfo(64, 48)});
    ASSERT_EQ(p->SetPreviewWindow(handleOf(&record), kPreviewLayoutCentred), S_OK);
    EXPECT_EQ(record.layout, kPreviewLayoutCentred);
    EXPECT_EQ(record.overlayText, "");
    ASSERT_EQ(p.harness().connect(), S_OK);
    test::CountingPreviews::setTicks(5000);
    ASSERT_EQ(p.harness().run(), S_OK);
    std::vector<uint8_t> frame(dibImageBytes(64, 48, 24), 9);
    // `frames` is the running total. 5199 is one tick short of 200 after the first frame, 5200 is
    // just enough and restarts the interval, 5300 is therefore too early, and 5401 is 201 after
    // 5200.
    struct Step {
        uint32_t ticks;
        int frames;
    } steps[] = {{5000, 1}, {5100, 1}, {5199, 1}, {5200, 2}, {5300, 2}, {5401, 3}};
    for (const Step& s : steps) {
        test::CountingPreviews::setTicks(s.ticks);
        // All the samples have the same start time, so the throttle can go only by the tick count.
        ASSERT_EQ(p.harness().push(frameSpec(frame, 0)), S_OK);
        EXPECT_EQ(record.frames, s.frames) << s.ticks;
    }
    EXPECT_EQ(record.lastHeader.width, 88);  // 64 x 48 at Auto: 85 x 48, mod-8
    EXPECT_EQ(record.lastHeader.height, 48);
    // The last step was one that reached the preview, so its picture must equal the last output
    // frame byte for byte.
    EXPECT_EQ(record.lastFrame, p.harness().received().back().data);

    // A null window detaches; the next frames reach no preview.
    ASSERT_EQ(p->SetPreviewWindow(nullptr, 0), S_OK);
    EXPECT_EQ(record.detached, 1);
    // Far beyond 200 ticks after the last preview, so the unchanged count below comes from the
    // detached window and not from the throttle.
    test::CountingPreviews::setTicks(9000);
    ASSERT_EQ(p.harness().push(frameSpec(frame, 0)), S_OK);
    EXPECT_EQ(record.frames, 3);
}

TEST(VideoProcessor, PreviewWithoutAFactoryIsRefused) {
    test::PreviewRecord record;
    auto filter = makeRef<VideoProcessor>();
    EXPECT_EQ(filter->SetPreviewWindow(handleOf(&record), kPreviewLayoutCentred), E_FAIL);
    // Detaching needs no preview source, so it succeeds even when none was ever attached.
    EXPECT_EQ(filter->SetPreviewWindow(nullptr, 0), S_OK);
}

TEST(VideoProcessor, TracesEverySampleWhenItsBitIsSet) {
    // 0x1C sets bits 2, 3 and 4 but not bit 0, so it shows that other trace bits do not switch on
    // the sample record.
    for (uint32_t mask : {0x1u, 0x1Cu}) {
        // Set up before the filter exists, so the mask is in force for the whole life of the
        // stream.
        test::ScratchTraceLog log(mask);
        Processor p({test::rgb24VideoInfo(32, 16)});
        ASSERT_EQ(p.harness().connect(), S_OK);
        ASSERT_EQ(p.harness().run(), S_OK);
        std::vector<uint8_t> frame(dibImageBytes(32, 16, 24), 1);
        ASSERT_EQ(p.harness().push(frameSpec(frame, 400000)), S_OK);
        std::string text = log.text();
        bool wanted = mask & 0x1;
        EXPECT_EQ(text.find("<Trace context=\"VideoProcessor::Receive\">\r\n") != std::string::npos,
                  wanted);
        EXPECT_EQ(text.find("start=\"400000\" stop=\"800000\"") != std::string::npos, wanted);
    }
}

}  // namespace
}  // namespace tessaly
