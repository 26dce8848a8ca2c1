// PostProcessor: factory and pins, the type rules per multiplexer and stream kind, the output
// types, the buffers, the connection rules, the time tables, padding, holding, flushing, the
// pause gate and the traces.
#include <gtest/gtest.h>

#include "OwnFilterTestSupport.h"
#include "filters/FilterControls.h"
#include "filters/PauseGate.h"
#include "filters/PostProcessor.h"
#include "filters/PostProcessorTypes.h"
#include "mediakit/Seeking.h"
#include "support/FilterHarness.h"

namespace tessaly {
namespace {

using test::FilterHarness;
using test::ReceivedSample;
using test::SampleSpec;

// One millisecond in the 100 ns units of ReferenceTime.
constexpr ReferenceTime kMs = 10000;

constexpr PostProcessorKind kAviVideo = makePostProcessorKind(MuxKind::Avi, StreamKind::Video);
constexpr PostProcessorKind kMkvVideo = makePostProcessorKind(MuxKind::Matroska, StreamKind::Video);
constexpr PostProcessorKind kWmvVideo = makePostProcessorKind(MuxKind::Wmv, StreamKind::Video);
constexpr PostProcessorKind kAviAudio = makePostProcessorKind(MuxKind::Avi, StreamKind::Audio);
constexpr PostProcessorKind kMkvAudio = makePostProcessorKind(MuxKind::Matroska, StreamKind::Audio);
constexpr PostProcessorKind kWmvAudio = makePostProcessorKind(MuxKind::Wmv, StreamKind::Audio);
constexpr PostProcessorKind kAviGeneric = makePostProcessorKind(MuxKind::Avi, StreamKind::Generic);
constexpr PostProcessorKind kMkvGeneric =
    makePostProcessorKind(MuxKind::Matroska, StreamKind::Generic);

// Only the subtype is changed; the format block remains that of the 24-bit RGB type, which is
// enough for tests of type rules and time stamps.
MediaType xvidVideo() {
    MediaType t = test::rgb24VideoInfo(640, 480);
    t.subType = MEDIASUBTYPE_XVID;
    return t;
}

MediaType textType() {
    MediaType t(MEDIATYPE_Text, Guid{}, FORMAT_None);
    // Three arbitrary bytes make it visible whether a conversion keeps the block or replaces it.
    t.format = {1, 2, 3};
    return t;
}

MediaType utf8Subtitle() {
    MediaType t(MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo);
    SubtitleInfo info;
    // Differs from the "eng" that converted text receives, so a subtitle passed through unchanged
    // can be told from a rebuilt one.
    info.isoLang[0] = 'd';
    info.isoLang[1] = 'e';
    t.format = info.toBytes();
    return t;
}

// ---- Factory and pins ----------------------------------------------------------------------

TEST(PostProcessor, FactoryAndPins) {
    // A missing output pointer is reported before anything is created.
    EXPECT_EQ(CreatePostProcessor(nullptr, nullptr, kAviVideo), E_POINTER);
    RefPtr<IBaseFilter> filter;
    ASSERT_EQ(CreatePostProcessor(nullptr, &filter, kMkvGeneric), S_OK);
    RefPtr<IBaseFilter> aggregated;
    // Aggregation is refused: with an outer object the call fails and the output pointer stays
    // null.
    EXPECT_EQ(CreatePostProcessor(filter.get(), &aggregated, kAviVideo), E_NOINTERFACE);
    EXPECT_EQ(aggregated, nullptr);
    EXPECT_EQ(filter->GetClassID(), CLSID_PostProcessor);
    EXPECT_TRUE(query<IPostProcessorMarker>(filter));

    RefPtr<IPin> pin;
    // FindPin goes by pin id, "In" and "Out", while "Input" and "Output" are the display names
    // found in PinInfo. Code that looks pins up by their display name gets VFW_E_NOT_FOUND.
    EXPECT_EQ(filter->FindPin("Input", &pin), VFW_E_NOT_FOUND);
    EXPECT_EQ(filter->FindPin("Output", &pin), VFW_E_NOT_FOUND);
    ASSERT_EQ(filter->FindPin("In", &pin), S_OK);
    PinInfo info;
    pin->QueryPinInfo(&info);
    EXPECT_EQ(info.name, "Input");
    ASSERT_EQ(filter->FindPin("Out", &pin), S_OK);
    pin->QueryPinInfo(&info);
    EXPECT_EQ(info.name, "Output");
    EXPECT_EQ(pin->QueryId(), "Out");

    RefPtr<IMediaSeeking> first = query<IMediaSeeking>(filter);
    RefPtr<IMediaPosition> second = query<IMediaPosition>(filter);
    ASSERT_TRUE(first);
    // Both interfaces must resolve to the same object; two separately created helpers would give
    // different addresses.
    EXPECT_EQ(static_cast<Unknown*>(first.get()), static_cast<Unknown*>(second.get()));
}

// ---- Types ---------------------------------------------------------------------------------

TEST(PostProcessorTypes, InputTypesPerMultiplexerAndStream) {
    // The cases vary one property at a time. For video, a VideoInfoHeader2 is refused where the
    // same picture with a VideoInfoHeader is accepted, and Xvid passes for AVI and Matroska but
    // not for WMV. For audio, WMV takes PCM but not MP3, and MP3 without a byte rate passes for
    // Matroska but not for AVI. Generic streams accept types that the video and audio kinds turn
    // down.
    MediaType rgb = test::rgb24VideoInfo(640, 480);
    MediaType rgbVih2 = test::rgb24VideoInfo2(640, 480, 4, 3);
    MediaType xvid = xvidVideo();
    MediaType mpeg2 = rgb;
    mpeg2.subType = MEDIASUBTYPE_MPEG2_VIDEO;
    MediaType pcm = test::waveType(WAVE_FORMAT_PCM, 192000);
    MediaType mp3 = test::waveType(WAVE_FORMAT_MPEGLAYER3, 24000, 1152);
    MediaType mp3NoRate = test::waveType(WAVE_FORMAT_MPEGLAYER3, 0, 1152);
    // The explicit subtype replaces the GUID that would be derived from the tag; the Matroska
    // audio kind refuses this combination, the generic kind takes it.
    MediaType ac3Dolby = test::waveType(WAVE_FORMAT_AC3, 56000, 1, &MEDIASUBTYPE_DOLBY_AC3);
    // A normal PCM format block under the video major type, so that the major type is what is
    // wrong with it.
    MediaType audioAsVideo = pcm;
    audioAsVideo.majorType = MEDIATYPE_Video;
    struct Case {
        PostProcessorKind kind;
        const MediaType* type;
        HRESULT expected;
    } cases[] = {
        {kWmvVideo, &rgb, S_OK},
        {kWmvVideo, &rgbVih2, VFW_E_TYPE_NOT_ACCEPTED},
        {kWmvVideo, &xvid, VFW_E_TYPE_NOT_ACCEPTED},
        {kAviVideo, &rgb, S_OK},
        {kAviVideo, &xvid, S_OK},
        {kMkvVideo, &xvid, S_OK},
        {kMkvVideo, &rgbVih2, VFW_E_TYPE_NOT_ACCEPTED},
        {kAviVideo, &mpeg2, VFW_E_TYPE_NOT_ACCEPTED},
        {kAviVideo, &pcm, VFW_E_TYPE_NOT_ACCEPTED},
        {kWmvAudio, &pcm, S_OK},
        {kWmvAudio, &mp3, VFW_E_TYPE_NOT_ACCEPTED},
        {kMkvAudio, &mp3, S_OK},
        {kMkvAudio, &mp3NoRate, S_OK},
        {kMkvAudio, &ac3Dolby, VFW_E_TYPE_NOT_ACCEPTED},
        {kAviAudio, &mp3, S_OK},
        {kAviAudio, &mp3NoRate, VFW_E_TYPE_NOT_ACCEPTED},
        {kAviAudio, &audioAsVideo, VFW_E_TYPE_NOT_ACCEPTED},
        {kAviAudio, &rgb, VFW_E_TYPE_NOT_ACCEPTED},
        {kAviGeneric, &rgbVih2, S_OK},
        {kMkvGeneric, &ac3Dolby, S_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(postProcessorCheckInputType(c.kind, *c.type), c.expected)
            << std::hex << c.kind << " " << c.type->subType.toString();
    }
}

// The input has a block align of 1152 and the output type carries 1 for both MPEG tags. PCM keeps
// its block align of 4, and its type comes out equal to the input, as the video type does.
TEST(PostProcessorTypes, MpegAudioLeavesWithBlockAlignOne) {
    for (uint16_t tag : {WAVE_FORMAT_MPEGLAYER3, WAVE_FORMAT_MPEG}) {
        MediaType out = postProcessorOutputType(kAviAudio, test::waveType(tag, 24000, 1152));
        EXPECT_EQ(WaveFormatEx::read(out.formatBytes())->blockAlign, 1) << tag;
    }
    MediaType pcm = test::waveType(WAVE_FORMAT_PCM, 192000, 4);
    EXPECT_EQ(postProcessorOutputType(kMkvAudio, pcm), pcm);
    MediaType video = xvidVideo();
    EXPECT_EQ(postProcessorOutputType(kMkvVideo, video), video);
}

// The new 520-byte block is a 4-byte offset, a 4-byte language code and 512 bytes of track name.
// The offset equals the block size, and the three format bytes of the text type are not carried
// over.
TEST(PostProcessorTypes, TextBecomesASubtitleForMatroska) {
    MediaType out = postProcessorOutputType(kMkvGeneric, textType());
    EXPECT_EQ(out.majorType, MEDIATYPE_Subtitle);
    EXPECT_EQ(out.subType, MEDIASUBTYPE_UTF8);
    EXPECT_EQ(out.formatType, FORMAT_SubtitleInfo);
    EXPECT_FALSE(out.fixedSizeSamples);
    ASSERT_EQ(out.formatSize(), 520u);
    auto info = SubtitleInfo::read(out.formatBytes());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->offset, 520u);
    // The explicit length of 4 brings the terminating zero into the comparison; a plain C string
    // would stop before it.
    EXPECT_EQ(std::string(info->isoLang, 4), std::string("eng\0", 4));
    EXPECT_TRUE(info->trackName.empty());
    // Everything after the offset and the language code, bytes 8 to 519, has to be zero.
    EXPECT_TRUE(
        std::all_of(out.format.begin() + 8, out.format.end(), [](uint8_t b) { return b == 0; }));
    // Text for AVI and subtitles for Matroska stay as they are.
    EXPECT_EQ(postProcessorOutputType(kAviGeneric, textType()), textType());
    EXPECT_EQ(postProcessorOutputType(kMkvGeneric, utf8Subtitle()), utf8Subtitle());
}

// The format type stays FORMAT_SubtitleInfo although the block is emptied, so a reader of this
// type must check the size before it reads a SubtitleInfo.
TEST(PostProcessorTypes, Utf8SubtitleBecomesTextForAvi) {
    MediaType out = postProcessorOutputType(kAviGeneric, utf8Subtitle());
    EXPECT_EQ(out.majorType, MEDIATYPE_Text);
    EXPECT_EQ(out.subType, MEDIASUBTYPE_UTF8);
    EXPECT_EQ(out.formatType, FORMAT_SubtitleInfo);
    EXPECT_EQ(out.formatSize(), 0u);
    EXPECT_FALSE(out.fixedSizeSamples);
}

// An output type passes when it equals what postProcessorOutputType derives from the input. The
// unchanged MP3 type is therefore refused for its block align of 1152 where 1 is derived, and
// another subtype is refused as well.
TEST(PostProcessorTypes, CheckTransformComparesWithTheDerivedType) {
    MediaType mp3 = test::waveType(WAVE_FORMAT_MPEGLAYER3, 24000, 1152);
    EXPECT_EQ(postProcessorCheckTransform(kAviAudio, mp3, postProcessorOutputType(kAviAudio, mp3)),
              S_OK);
    EXPECT_EQ(postProcessorCheckTransform(kAviAudio, mp3, mp3), VFW_E_TYPE_NOT_ACCEPTED);
    MediaType other = mp3;
    other.subType = MEDIASUBTYPE_MPEG1Audio;
    EXPECT_EQ(postProcessorCheckTransform(kAviAudio, mp3, other), VFW_E_TYPE_NOT_ACCEPTED);
}

// ---- Connection ----------------------------------------------------------------------------

class Post {
  public:
    // filter_ is declared before harness_, so it exists when the harness takes its pointer and is
    // still there when the harness is destroyed.
    Post(PostProcessorKind kind, MediaType input,
         FilterHarness::Mode mode = FilterHarness::Mode::InGraph)
        : filter_(makeRef<PostProcessor>(kind)), harness_(filter_.get(), mode) {
        // The clock is removed so that samples need not wait for their presentation time. Bare
        // mode has no graph, hence the check.
        harness_.setUpstreamTypes({std::move(input)});
        if (harness_.graph())
            harness_.graph()->SetSyncSource(nullptr);
    }
    PostProcessor* operator->() { return filter_.get(); }
    PostProcessor* get() { return filter_.get(); }
    FilterHarness& h() { return harness_; }

    // Gives back the first failure; the filter is not run when connecting fails.
    HRESULT start() {
        HRESULT hr = harness_.connect();
        return failed(hr) ? hr : harness_.run();
    }

  private:
    RefPtr<PostProcessor> filter_;
    FilterHarness harness_;
};

TEST(PostProcessor, ConnectingNeedsAGraph) {
    // Bare mode leaves the filter outside a graph, which is enough to make the input connection
    // fail.
    Post p(kAviVideo, xvidVideo(), FilterHarness::Mode::Bare);
    EXPECT_EQ(p.h().connectInput(), VFW_E_NOT_IN_GRAPH);
}

// The output type is derived from the input type, so pin 1 has nothing to offer before the input
// is connected. Afterwards index 0 is the single type: -1 is an invalid argument and 1 is past the
// end.
TEST(PostProcessor, OutputTypeNeedsAConnectedInput) {
    Post p(kAviAudio, test::waveType(WAVE_FORMAT_MPEGLAYER3, 24000, 1152));
    MediaType out;
    EXPECT_EQ(p->GetPin(1)->GetMediaType(0, &out), E_UNEXPECTED);
    EXPECT_EQ(p->GetPin(1)->CheckMediaType(out), E_INVALIDARG);
    ASSERT_EQ(p.h().connect(), S_OK);
    EXPECT_EQ(p->GetMediaType(-1, &out), E_INVALIDARG);
    EXPECT_EQ(p->GetMediaType(1, &out), VFW_S_NO_MORE_ITEMS);
    MediaType connected;
    p.h().downstreamPin()->ConnectionMediaType(&connected);
    // The downstream pin was connected with the derived type: block align 1 instead of the 1152
    // offered upstream.
    EXPECT_EQ(WaveFormatEx::read(connected.formatBytes())->blockAlign, 1);
}

TEST(PostProcessor, TwoOwnBuffersOfAtLeast640KiB) {
    // One size lies below the minimum and one above it: 65536 is raised to 655360, while 1048576
    // is kept.
    for (int32_t inputBuffer : {64 * 1024, 1 << 20}) {
        Post p(kAviVideo, xvidVideo());
        // Upstream asks for three buffers, yet the output still has two: the count is not taken
        // over, only a larger size is.
        p.h().setUpstreamAllocator({3, inputBuffer, 1, 0});
        ASSERT_EQ(p.h().connect(), S_OK);
        AllocatorProperties props;
        ASSERT_EQ(p.h().downstreamAllocator()->GetProperties(&props), S_OK);
        EXPECT_EQ(props.cBuffers, 2);
        EXPECT_EQ(props.cbBuffer, std::max(inputBuffer, 655360));
        // Different allocators mean that output samples use buffers of their own, not the ones
        // upstream filled.
        EXPECT_NE(p.h().upstreamAllocator(), p.h().downstreamAllocator());
    }
}

// The same Divx type is answered with S_FALSE during streaming and with S_OK once stopped, so the
// refusal depends on the filter's state and not on the type rules.
TEST(PostProcessor, WhileStreamingOnlyTheCurrentTypeIsAccepted) {
    Post p(kAviVideo, xvidVideo());
    ASSERT_EQ(p.start(), S_OK);
    RefPtr<IPin> input, output;
    p->FindPin("In", &input);
    p->FindPin("Out", &output);
    MediaType other = xvidVideo();
    other.subType = MEDIASUBTYPE_DIVX;
    EXPECT_EQ(input->QueryAccept(xvidVideo()), S_OK);
    EXPECT_EQ(input->QueryAccept(other), S_FALSE);
    EXPECT_EQ(output->QueryAccept(xvidVideo()), S_OK);
    EXPECT_EQ(output->QueryAccept(other), S_FALSE);
    ASSERT_EQ(p.h().stop(), S_OK);
    EXPECT_EQ(input->QueryAccept(other), S_OK);
}

// ---- Time stamps ---------------------------------------------------------------------------

SampleSpec timed(ReferenceTime start, ReferenceTime stop, size_t bytes = 16) {
    SampleSpec s;
    // A non-zero filler, so payload cannot be mistaken for the zero bytes of padding.
    s.data.assign(bytes, 0x5A);
    s.start = start;
    s.stop = stop;
    return s;
}

using Times = std::vector<std::pair<ReferenceTime, ReferenceTime>>;

Times timesOf(const std::vector<ReceivedSample>& samples) {
    Times t;
    for (const auto& s : samples)
        t.emplace_back(s.start, s.stop);
    return t;
}

// Pushes the samples and an end of stream; returns what came out.
std::vector<ReceivedSample> runThrough(Post& p, const std::vector<SampleSpec>& samples) {
    // Audio and video samples are held back by one, so the end of stream is needed to bring out
    // the last. Waiting for it downstream makes the received list complete before it is returned.
    EXPECT_EQ(p.start(), S_OK);
    for (const auto& s : samples)
        EXPECT_EQ(p.h().push(s), S_OK);
    EXPECT_EQ(p.h().pushEndOfStream(), S_OK);
    EXPECT_TRUE(p.h().waitForEndOfStream());
    return p.h().received();
}

// The second start of 30 ms lies before the first end of 40 ms and is lifted to 40. An end is
// settled when the next sample arrives; the last has no successor and keeps its own 110 ms.
TEST(PostProcessorTimes, VideoStartsAreLiftedAndHeldEndsMeetTheNextStart) {
    Post p(kAviVideo, xvidVideo());
    auto out =
        runThrough(p, {timed(0, 40 * kMs), timed(30 * kMs, 70 * kMs), timed(70 * kMs, 110 * kMs)});
    EXPECT_EQ(timesOf(out), (Times{{0, 40 * kMs}, {40 * kMs, 70 * kMs}, {70 * kMs, 110 * kMs}}));
    for (const auto& s : out)
        EXPECT_FALSE(s.mediaTime);
}

// Compressed video in decode order (rising decode times as media times) with reordered
// pictures: their presentation times step back and are kept, not lifted; video without decode
// times is still forced to rise.
TEST(PostProcessorTimes, ReorderedPicturesKeepTheirPresentationTimes) {
    Post p(kMkvVideo, xvidVideo());
    auto frame = [](ReferenceTime start, int64_t decode) {
        SampleSpec s = timed(start, start + 40 * kMs);
        // The media time carries the decode time, which rises by 40 ms from frame to frame (-40,
        // 0, 40 and so on) while the start times jump. In the third frame the start falls from 120
        // to 40 ms as the decode time goes from 0 to 40, and the start is kept.
        s.mediaTime = std::make_pair(decode, decode + 40 * kMs);
        return s;
    };
    // I0 P3 B1 B2 P6 B4 B5, as an encoder with two B-frames hands them on.
    auto out = runThrough(p, {frame(0, -40 * kMs), frame(120 * kMs, 0), frame(40 * kMs, 40 * kMs),
                              frame(80 * kMs, 80 * kMs), frame(240 * kMs, 120 * kMs),
                              frame(160 * kMs, 160 * kMs), frame(200 * kMs, 200 * kMs)});
    std::vector<ReferenceTime> starts;
    for (const auto& s : out)
        starts.push_back(s.start);
    EXPECT_EQ(starts, (std::vector<ReferenceTime>{0, 120 * kMs, 40 * kMs, 80 * kMs, 240 * kMs,
                                                  160 * kMs, 200 * kMs}));
}

// The source's streams share one zero: a picture that starts later (the sound leads it) is held
// from zero, the later pictures keep their times, so sound and picture stay in step.
TEST(PostProcessorTimes, VideoStartingLateHasItsFirstPictureHeldFromZero) {
    Post p(kAviVideo, xvidVideo());
    // The first picture starts at 2 s and the next one 40 ms later. The first comes out as 0 to
    // 2.04 s: its start moves to zero and its end meets the unchanged second start.
    auto out = runThrough(p, {timed(2 * kUnitsPerSecond, 2 * kUnitsPerSecond + 400000),
                              timed(2 * kUnitsPerSecond + 400000, 2 * kUnitsPerSecond + 800000)});
    EXPECT_EQ(timesOf(out), (Times{{0, 2 * kUnitsPerSecond + 400000},
                                   {2 * kUnitsPerSecond + 400000, 2 * kUnitsPerSecond + 800000}}));
}

// The starts are late, early and exact, and in each case two samples come out with their times
// unchanged. The MP3 that starts at 100 ms gets no padding, unlike the ones below that start at
// 500 ms and at 3 s.
TEST(PostProcessorTimes, AudioKeepsItsTimesEvenBeforeZero) {
    struct Case {
        ReferenceTime first;
    } cases[] = {{100 * kMs}, {-23 * kMs}, {0}};
    for (const Case& c : cases) {
        Post p(kMkvAudio, test::waveType(WAVE_FORMAT_MPEGLAYER3, 24000, 1152));
        auto out = runThrough(
            p, {timed(c.first, c.first + 24 * kMs), timed(c.first + 24 * kMs, c.first + 48 * kMs)});
        EXPECT_EQ(timesOf(out),
                  (Times{{c.first, c.first + 24 * kMs}, {c.first + 24 * kMs, c.first + 48 * kMs}}))
            << c.first;
    }
}

// The gap of 500 ms at 24000 bytes a second is filled with 12000 zero bytes in a sample of their
// own, timed from 0 to 500 ms. The real samples follow with their original times.
TEST(PostProcessorTimes, LateMp3IsPrecededByZeroBytesFromTimeZero) {
    Post p(kAviAudio, test::waveType(WAVE_FORMAT_MPEGLAYER3, 24000, 1152));
    SampleSpec first = timed(500 * kMs, 524 * kMs, 576);
    first.discontinuity = true;
    auto out = runThrough(p, {first, timed(524 * kMs, 548 * kMs, 576)});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].data, std::vector<uint8_t>(12000, 0));
    EXPECT_EQ(out[0].start, 0);
    EXPECT_EQ(out[0].stop, 500 * kMs);
    EXPECT_TRUE(out[0].discontinuity);
    EXPECT_TRUE(out[0].syncPoint);
    EXPECT_EQ(out[1].start, 500 * kMs);
    EXPECT_EQ(out[1].stop, 524 * kMs);
    // The discontinuity mark moves from the first real sample to the padding, which now begins the
    // stream.
    EXPECT_FALSE(out[1].discontinuity);
    EXPECT_EQ(out[1].data.size(), 576u);
    EXPECT_EQ(out[2].start, 524 * kMs);
}

TEST(PostProcessorTimes, PaddingLargerThanABufferComesInPieces) {
    // A start at 3 s with 320000 bytes per second: 960000 bytes of padding.
    Post p(kMkvAudio, test::waveType(WAVE_FORMAT_MPEGLAYER3, 320000, 1152));
    auto out = runThrough(p, {timed(3 * kUnitsPerSecond, 3 * kUnitsPerSecond + 240000)});
    // In buffer-sized pieces: 655360 then 304640.
    ASSERT_EQ(out.size(), 3u);
    // 655360 bytes is the minimum output buffer. At 320000 bytes a second it lasts 2.048 s, and
    // the remaining 304640 bytes last 0.952 s, which together reach the start at 3 s.
    EXPECT_EQ(out[0].data.size(), 655360u);
    EXPECT_EQ(out[1].data.size(), 304640u);
    // The product is about 6.5 * 10^12, too large for 32 bits, hence the 64-bit literal.
    EXPECT_EQ(timesOf(out), (Times{{0, 655360LL * kUnitsPerSecond / 320000},
                                   {655360LL * kUnitsPerSecond / 320000, 3 * kUnitsPerSecond},
                                   {3 * kUnitsPerSecond, 3 * kUnitsPerSecond + 240000}}));
    EXPECT_TRUE(out[0].discontinuity);
    // The break is marked on the first piece alone; the second continues it.
    EXPECT_FALSE(out[1].discontinuity);
}

// The 500 ms delay is the one that makes MP3 padded above. Here a single sample comes out at its
// own time, so lateness alone does not bring padding.
TEST(PostProcessorTimes, LatePcmAndAacKeepTheirTimesWithoutPadding) {
    MediaType aac = test::waveType(0x00FF, 16000, 1);
    for (const MediaType& type : {test::waveType(WAVE_FORMAT_PCM, 192000), aac}) {
        Post p(kMkvAudio, type);
        auto out = runThrough(p, {timed(500 * kMs, 520 * kMs)});
        EXPECT_EQ(timesOf(out), (Times{{500 * kMs, 520 * kMs}}));
    }
}

// The same 5 ms gap is closed from opposite sides. Audio pulls the second start back from 105 to
// 100 ms, while video leaves that start alone and stretches the first end to 105 ms.
TEST(PostProcessorTimes, AudioIsMadeContiguousWhileVideoKeepsItsGaps) {
    Post audio(kMkvAudio, test::waveType(WAVE_FORMAT_PCM, 192000));
    EXPECT_EQ(timesOf(runThrough(audio, {timed(0, 100 * kMs), timed(105 * kMs, 205 * kMs)})),
              (Times{{0, 100 * kMs}, {100 * kMs, 205 * kMs}}));
    Post video(kMkvVideo, xvidVideo());
    EXPECT_EQ(timesOf(runThrough(video, {timed(0, 100 * kMs), timed(105 * kMs, 205 * kMs)})),
              (Times{{0, 105 * kMs}, {105 * kMs, 205 * kMs}}));
}

// The second sample runs from 50 to 45 ms. Its end is first raised to its own start of 50, and
// then the start is pulled back to 40 to close the gap. In the other order the end of 45 would
// already lie after 40 and would stay.
TEST(PostProcessorTimes, AnEndBeforeItsStartBecomesTheStart) {
    Post p(kMkvAudio, test::waveType(WAVE_FORMAT_PCM, 192000));
    EXPECT_EQ(timesOf(runThrough(p, {timed(0, 40 * kMs), timed(50 * kMs, 45 * kMs)})),
              (Times{{0, 40 * kMs}, {40 * kMs, 50 * kMs}}));
}

TEST(PostProcessorTimes, UntimedSamplesTakeThePreviousEnd) {
    Post p(kAviVideo, xvidVideo());
    // No start or stop is set. The sample begins at the previous end, 40 ms, and ends where the
    // next one starts, 80 ms.
    SampleSpec untimed;
    untimed.data.assign(8, 1);
    EXPECT_EQ(timesOf(runThrough(p, {timed(0, 40 * kMs), untimed, timed(80 * kMs, 120 * kMs)})),
              (Times{{0, 40 * kMs}, {40 * kMs, 80 * kMs}, {80 * kMs, 120 * kMs}}));
}

// The stop lies before the start and would be corrected for audio. The sample is there right after
// the push, without an end of stream, so nothing waits for a successor.
TEST(PostProcessorTimes, GenericStreamsPassWithoutTimeHandling) {
    Post p(kMkvGeneric, textType());
    ASSERT_EQ(p.start(), S_OK);
    ASSERT_EQ(p.h().push(timed(5 * kUnitsPerSecond, 4 * kUnitsPerSecond)), S_OK);
    auto out = p.h().received();
    ASSERT_EQ(out.size(), 1u);  // not held
    EXPECT_EQ(out[0].start, 5 * kUnitsPerSecond);
    EXPECT_EQ(out[0].stop, 4 * kUnitsPerSecond);
    EXPECT_FALSE(p->holdsSample());
}

// The first push delivers nothing and the second releases the first. The flush then drops the held
// second sample, so the end of stream has nothing left to send and the count stays at 1.
TEST(PostProcessorTimes, HeldSampleLeavesAtEndOfStreamAndIsDroppedByAFlush) {
    Post p(kAviVideo, xvidVideo());
    ASSERT_EQ(p.start(), S_OK);
    ASSERT_EQ(p.h().push(timed(0, 40 * kMs)), S_OK);
    EXPECT_EQ(p.h().receivedCount(), 0u);
    EXPECT_TRUE(p->holdsSample());
    ASSERT_EQ(p.h().push(timed(40 * kMs, 80 * kMs)), S_OK);
    EXPECT_EQ(p.h().receivedCount(), 1u);
    ASSERT_EQ(p.h().pushBeginFlush(), S_OK);
    EXPECT_FALSE(p->holdsSample());
    ASSERT_EQ(p.h().pushEndFlush(), S_OK);
    ASSERT_EQ(p.h().pushEndOfStream(), S_OK);
    ASSERT_TRUE(p.h().waitForEndOfStream());
    EXPECT_EQ(p.h().receivedCount(), 1u);
    EXPECT_EQ(p.h().beginFlushCount(), 1);
    EXPECT_EQ(p.h().endFlushCount(), 1);
}

// The stream id marks the sample as not being media, so it bypasses both the holding and the time
// rules of a video stream: it arrives at once with its stop still before its start.
TEST(PostProcessorTimes, ControlStreamSamplesPassUntouched) {
    Post p(kAviVideo, xvidVideo());
    ASSERT_EQ(p.start(), S_OK);
    auto allocator = makeRef<MemAllocator>();
    AllocatorProperties props{1, 64, 1, 0}, actual;
    ASSERT_EQ(allocator->SetProperties(props, &actual), S_OK);
    // GetBuffer gives out samples only from a committed allocator.
    ASSERT_EQ(allocator->Commit(), S_OK);
    RefPtr<MediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    sample->SetStreamId(AM_STREAM_CONTROL);
    sample->SetTime(ReferenceTime(7 * kUnitsPerSecond), ReferenceTime(3));
    sample->SetActualDataLength(4);
    RefPtr<IPin> input;
    p->FindPin("In", &input);
    // The sample goes straight to the input pin because its stream id had to be set by hand.
    ASSERT_EQ(query<IMemInputPin>(input)->Receive(sample.get()), S_OK);
    auto out = p.h().received();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].start, 7 * kUnitsPerSecond);
    EXPECT_EQ(out[0].stop, 3);
    EXPECT_FALSE(p->holdsSample());
}

TEST(PostProcessor, NoBufferWhileDownstreamStopsIsNoStreamError) {
    Post p(kAviVideo, xvidVideo());
    ASSERT_EQ(p.start(), S_OK);
    // This sample is held, so the filter still has output to deal with when the downstream filter
    // stops.
    ASSERT_EQ(p.h().push(timed(0, 40 * kMs)), S_OK);
    // The graph stops downstream first, which takes back the buffers it lent.
    PinInfo info;
    p.h().downstreamPin()->QueryPinInfo(&info);
    ASSERT_EQ(info.filter->Stop(), S_OK);
    // The push reports VFW_E_WRONG_STATE, the code for a filter or allocator that is not active.
    EXPECT_EQ(p.h().push(timed(40 * kMs, 80 * kMs)), VFW_E_WRONG_STATE);
}

// ---- Pause gate and traces -----------------------------------------------------------------

TEST(PostProcessor, PauseGateHoldsReceiveAndEndOfStream) {
    Post p(kAviVideo, xvidVideo());
    ASSERT_EQ(p.start(), S_OK);
    ASSERT_EQ(p.h().push(timed(0, 40 * kMs)), S_OK);

    // The gate is shared by the whole process, so a reset has to be followed by a set or later
    // tests would block on it.
    PauseGate::instance().reset();
    // Pushed from another thread, because this one has to stay free to open the gate again.
    p.h().post([&] { p.h().push(timed(40 * kMs, 80 * kMs)); });
    // Makes sure the push has reached the gate; otherwise a count of 0 would prove nothing.
    ASSERT_TRUE(test::waitForGateWaiters(1));
    EXPECT_EQ(p.h().receivedCount(), 0u);
    PauseGate::instance().set();
    p.h().waitPosted();
    // The second sample is now held and has released the first. It leaves in turn when the end of
    // stream passes the gate, which makes the final count 2.
    EXPECT_EQ(p.h().receivedCount(), 1u);

    PauseGate::instance().reset();
    p.h().post([&] { p.h().pushEndOfStream(); });
    ASSERT_TRUE(test::waitForGateWaiters(1));
    EXPECT_EQ(p.h().endOfStreamCount(), 0);
    EXPECT_EQ(p.h().receivedCount(), 1u);
    PauseGate::instance().set();
    p.h().waitPosted();
    EXPECT_EQ(p.h().endOfStreamCount(), 1);
    EXPECT_EQ(p.h().receivedCount(), 2u);
}

// Base time and padding are logged although the mask holds only the audio samples' bit. The video
// starts at 2 s, written as 20000000, with usebasetime 1; the audio starts at 500 ms, written as
// 5000000, with 0. The padding is again 24000 * 0.5 = 12000 bytes.
TEST(PostProcessor, TracesSamplesByKindAndTheBaseTimeAndPaddingAlways) {
    test::ScratchTraceLog log(0x8);
    Post video(kAviVideo, xvidVideo());
    runThrough(video, {timed(2 * kUnitsPerSecond, 2 * kUnitsPerSecond + 400000)});
    Post audio(kAviAudio, test::waveType(WAVE_FORMAT_MPEGLAYER3, 24000, 1152));
    runThrough(audio, {timed(500 * kMs, 524 * kMs)});
    std::string text = log.text();
    EXPECT_NE(text.find("<Trace context=\"Video PostProcessor::Receive\" basetime=\"20000000\" "
                        "usebasetime=\"1\" />\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("<Trace context=\"Audio PostProcessor::Receive\" basetime=\"5000000\" "
                        "usebasetime=\"0\" />\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("<Trace context=\"Audio PostProcessor::Receive\" bytespersec=\"24000\" "
                        "padding=\"12000\" />\r\n"),
              std::string::npos);
    // Only the audio samples: their bit is the one set.
    EXPECT_NE(text.find("<Trace context=\"Audio PostProcessor::Receive\">\r\n"), std::string::npos);
    // The closing bracket right after the context matters: it matches the sample entries and
    // passes over the base time entry, which has further attributes.
    EXPECT_EQ(text.find("<Trace context=\"Video PostProcessor::Receive\">"), std::string::npos);
}

}  // namespace
}  // namespace tessaly
