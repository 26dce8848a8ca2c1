// Each container family opens through the file source and its splitter, offers the right pins
// and media types, and delivers every stream to the end with monotonic times.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "DemuxFixtures.h"
#include "SplitterSetup.h"
#include "avformat/SplitterIdentity.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/Seeking.h"
#include "support/Ffprobe.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// What one output pin must offer. A width of 0, the default, marks an audio or subtitle pin: the
// test then skips the whole picture check, height included, so a video row needs its width filled
// in.
struct PinExpect {
    std::string name;
    Guid subtype;
    Guid formatType;
    int width = 0, height = 0;  // video only
};

// One row of the table behind the parameterised test. The name becomes part of the test's name, so
// it must be unique and hold only letters, digits or underscores. The pins are compared by index,
// so they stand in the order in which the splitter lists its outputs.
struct FamilyCase {
    std::string name;
    std::string file;
    std::vector<std::string> recipe;
    Guid container;
    Guid splitter;
    std::vector<PinExpect> pins;
    double seconds;
    bool durationKnown = true;  // elementary video streams cannot say
};

const std::vector<std::string> kX264Fast = {"-c:v", "libx264", "-preset", "ultrafast"};

// Builds the table afresh on each call, which also asks for the two subtitle files. The order
// matters at one place: the subtitle test takes the recipe at index 5, the Matroska row, so new
// rows belong after that one.
std::vector<FamilyCase> familyCases() {
    std::vector<FamilyCase> cases;
    // The forced XVID tag is what the expected subtype follows, since AVI names its codec by
    // FourCC. The robustness tests use the same file name with the same arguments, so a change of
    // recipe has to be made in both places.
    cases.push_back(
        {"AviMpeg4Mp3",
         "demux-mpeg4-mp3.avi",
         args({testVideo(),
               testAudio(),
               {"-c:v", "mpeg4", "-vtag", "XVID", "-c:a", "libmp3lame", "-b:a", "64k"}}),
         MEDIASUBTYPE_Avi,
         CLSID_AviSplitter,
         {{"Video", MEDIASUBTYPE_XVID, FORMAT_VideoInfo, 160, 120},
          {"Audio", MEDIASUBTYPE_MP3, FORMAT_WaveFormatEx}},
         1.0});
    cases.push_back({"AviMjpegPcm",
                     "demux-mjpeg-pcm.avi",
                     args({testVideo(), testAudio(), {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}}),
                     MEDIASUBTYPE_Avi,
                     CLSID_AviSplitter,
                     {{"Video", MEDIASUBTYPE_MJPG, FORMAT_VideoInfo, 160, 120},
                      {"Audio", MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx}},
                     1.0});
    // The .mpg extension alone would make ffmpeg write an MPEG-1 system stream; "-f vob" asks for
    // an MPEG-2 program stream. The picture size differs from the 160x120 of the other video rows.
    cases.push_back({"ProgramStreamMpeg2Ac3",
                     "demux-mpeg2-ac3.mpg",
                     args({testVideo("176x144"),
                           testAudio(48000),
                           {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob"}}),
                     MEDIASUBTYPE_MPEG2_PROGRAM,
                     CLSID_MpegSplitter,
                     {{"Video", MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, 176, 144},
                      {"Audio", MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx}},
                     1.0});
    // H.264 in a transport stream carries start codes and in-band parameter sets, hence the H264
    // subtype with a plain video header. The MP4, Matroska and FLV rows expect AVC1 with the
    // MPEG-2 format block instead, as those containers keep the parameter sets apart from the
    // pictures.
    cases.push_back({"TransportStreamH264Mp2",
                     "demux-h264-mp2.ts",
                     args({testVideo(), testAudio(48000), kX264Fast, {"-c:a", "mp2"}}),
                     MEDIASUBTYPE_MPEG2_TRANSPORT,
                     CLSID_MpegSplitter,
                     {{"Video", MEDIASUBTYPE_H264, FORMAT_VideoInfo, 160, 120},
                      {"Audio", MEDIASUBTYPE_MPEG_AUDIO, FORMAT_WaveFormatEx}},
                     1.0});
    // The only H.264 row without the ultrafast preset, which turns B-frames off. With the default
    // preset pictures can be stored out of presentation order, so this row exercises the
    // decode-time branch of expectMonotonic.
    cases.push_back({"Mp4H264Aac",
                     "demux-h264-aac.mp4",
                     args({testVideo(), testAudio(), {"-c:v", "libx264", "-c:a", "aac"}}),
                     MEDIASUBTYPE_Mp4Container,
                     CLSID_Mp4Splitter,
                     {{"Video", MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video, 160, 120},
                      {"Audio", MEDIASUBTYPE_MP4A, FORMAT_WaveFormatEx}},
                     1.0});
    // Inputs 0 and 1 are the clip's video and audio, 2 and 3 the subtitle files. Once one "-map"
    // is given ffmpeg takes only what is mapped, so all four need one. Two subtitle streams go in,
    // yet a single Subtitle pin is expected; the language tags are read back by the subtitle test.
    cases.push_back({"MatroskaH264Ac3TwoSubtitles",
                     "demux-h264-ac3-subs.mkv",
                     args({testVideo(),
                           testAudio(48000),
                           {"-i", subtitleFile(1), "-i", subtitleFile(2), "-map", "0:v", "-map",
                            "1:a", "-map", "2:s", "-map", "3:s"},
                           kX264Fast,
                           {"-c:a", "ac3", "-c:s", "srt", "-metadata:s:s:0", "language=eng",
                            "-metadata:s:s:1", "language=ger"}}),
                     MEDIASUBTYPE_Matroska,
                     CLSID_MatroskaSplitter,
                     {{"Video", MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video, 160, 120},
                      {"Audio", MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx},
                      {"Subtitle", MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo}},
                     1.0});
    cases.push_back({"FlvH264Aac",
                     "demux-h264-aac.flv",
                     args({testVideo(), testAudio(), kX264Fast, {"-c:a", "aac"}}),
                     MEDIASUBTYPE_FlvContainer,
                     CLSID_FlvSplitter,
                     {{"Video", MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video, 160, 120},
                      {"Audio", MEDIASUBTYPE_MP4A, FORMAT_WaveFormatEx}},
                     1.0});
    cases.push_back({"AsfWmv2Wma2",
                     "demux-wmv2-wma2.wmv",
                     args({testVideo(), testAudio(), {"-c:v", "wmv2", "-c:a", "wmav2"}}),
                     MEDIASUBTYPE_Asf,
                     CLSID_SplitterPackAsf,
                     {{"Video", MEDIASUBTYPE_WMV2, FORMAT_VideoInfo, 160, 120},
                      {"Audio", MEDIASUBTYPE_WMA2, FORMAT_WaveFormatEx}},
                     1.0});
    cases.push_back({"OggTheoraVorbis",
                     "demux-theora-vorbis.ogg",
                     args({testVideo(), testAudio(), {"-c:v", "libtheora", "-c:a", "libvorbis"}}),
                     MEDIASUBTYPE_OggContainer,
                     CLSID_SplitterPackOgg,
                     {{"Video", MEDIASUBTYPE_THEORA, FORMAT_VideoInfo, 160, 120},
                      {"Audio", MEDIASUBTYPE_VORBIS, FORMAT_WaveFormatEx}},
                     1.0});
    // WebM is a profile of Matroska, so this row expects the same container subtype and splitter
    // as the .mkv one and differs only in its codecs.
    cases.push_back({"WebmVp8Opus",
                     "demux-vp8-opus.webm",
                     args({testVideo(),
                           testAudio(48000),
                           {"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libopus"}}),
                     MEDIASUBTYPE_Matroska,
                     CLSID_MatroskaSplitter,
                     {{"Video", MEDIASUBTYPE_VP80, FORMAT_VideoInfo, 160, 120},
                      {"Audio", MEDIASUBTYPE_OPUS, FORMAT_WaveFormatEx}},
                     1.0});
    cases.push_back({"ElementaryMp3",
                     "demux-elementary.mp3",
                     args({testAudio(), {"-c:a", "libmp3lame", "-b:a", "64k"}}),
                     MEDIASUBTYPE_RawElementary,
                     CLSID_SplitterPackRaw,
                     {{"Audio", MEDIASUBTYPE_MP3, FORMAT_WaveFormatEx}},
                     1.0});
    // The clip still lasts 1.0 s, and the samples must reach that far; the false flag only changes
    // the duration that the seeking interface is expected to report, which becomes 0.
    cases.push_back({"ElementaryH264",
                     "demux-elementary.h264",
                     args({testVideo(), kX264Fast}),
                     MEDIASUBTYPE_RawElementary,
                     CLSID_SplitterPackRaw,
                     {{"Video", MEDIASUBTYPE_H264, FORMAT_VideoInfo, 160, 120}},
                     1.0,
                     false});
    // Has no splitter of its own in this table: the source reports the generic container subtype
    // and the generic splitter takes it.
    cases.push_back({"WaveEightBitMono",
                     "demux-u8-mono.wav",
                     args({testAudio(8000), {"-c:a", "pcm_u8", "-ac", "1"}}),
                     MEDIASUBTYPE_GenericContainer,
                     CLSID_SplitterPackGeneric,
                     {{"Audio", MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx}},
                     1.0});
    return cases;
}

// Start times of a stream never go back; for video the decode times (media times) are checked,
// as presentation times follow the picture order.
void expectMonotonic(const std::vector<ReceivedSample>& samples, bool video,
                     const std::string& what) {
    // Empty until the first timed sample, which therefore has nothing to be compared with.
    std::optional<int64_t> last;
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto& s = samples[i];
        // A video sample without a media time falls back to its start time, and one with neither
        // stays empty.
        std::optional<int64_t> t;
        if (video && s.mediaTime)
            t = s.mediaTime->first;
        else if (s.hasStart())
            t = s.start;
        // An untimed sample is passed over and leaves the last time as it was, so the next timed
        // one is compared across the gap.
        if (!t)
            continue;
        // Equal times pass: 0, 40, none, 40 is accepted, while 0, 80, 40 fails at index 2.
        if (last) {
            EXPECT_GE(*t, *last) << what << " sample " << i;
        }
        last = t;
    }
    // Without this, an empty stream or one with no times at all would pass, as the loop would have
    // compared nothing.
    EXPECT_TRUE(last.has_value()) << what << ": no sample had a time";
}

class SplitterFormats : public testing::TestWithParam<FamilyCase> {};

// Checks what the pins offer before any sink is connected, then plays the clip and checks what
// arrived. The ASSERT lines guard values that later lines dereference or index.
TEST_P(SplitterFormats, OpensSplitsAndDeliversToTheEnd) {
    const FamilyCase& c = GetParam();
    std::string path = fixture(c.file, c.recipe);
    RefPtr<IBaseFilter> source;
    ASSERT_EQ(loadFile(path, &source), S_OK);
    EXPECT_EQ(containerSubtype(source.get()), c.container)
        << containerSubtype(source.get()).toString();
    std::unique_ptr<FilterHarness> h;
    ASSERT_EQ(splitFile(source.get(), &h), S_OK);
    EXPECT_EQ(h->filter()->GetClassID(), c.splitter);

    auto pins = h->outputs();
    // An extra pin fails as much as a missing one, and the loop below may then index both lists
    // with the same i.
    ASSERT_EQ(pins.size(), c.pins.size());
    for (size_t i = 0; i < c.pins.size(); ++i) {
        const FilterHarness::Output& pin = pins[i];
        const PinExpect& want = c.pins[i];
        EXPECT_EQ(pin.name, want.name);
        EXPECT_EQ(pin.type.subType, want.subtype) << pin.name << " " << pin.type.subType.toString();
        EXPECT_EQ(pin.type.formatType, want.formatType) << pin.name;
        if (want.width) {
            auto facts = readVideoFacts(pin.type);
            ASSERT_TRUE(facts) << pin.name;
            EXPECT_EQ(facts->bmi.width, want.width);
            // The sign of a bitmap height only tells the row order, bottom-up or top-down, so it
            // is dropped.
            EXPECT_EQ(std::abs(facts->bmi.height), want.height);
            EXPECT_GT(facts->avgTimePerFrame, 0);
        }
    }

    // Seeking is asked of a pin, not of the filter. The first expected pin serves because every
    // row has at least one; for the MP3 row it is the audio pin.
    auto seeking = query<IMediaSeeking>(h->outputPin(c.pins[0].name));
    ASSERT_TRUE(seeking);
    int64_t duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    // An unknown duration is still a success, reported as 0. Otherwise a 1.0 s clip may report
    // from 0.7 to 1.3 s, which leaves room for the padding that audio frames add.
    EXPECT_NEAR(toSeconds(duration), c.durationKnown ? c.seconds : 0.0, 0.3);

    h->connectSinks();
    ASSERT_EQ(h->run(), S_OK);
    ASSERT_TRUE(h->waitForEndOfStreamOnAll(20s)) << "no end of stream";
    // The outputs are fetched again because the earlier list was copied before connectSinks and
    // its entries have no sinks.
    for (const FilterHarness::Output& pin : h->outputs()) {
        ASSERT_TRUE(pin.sink) << pin.name;
        auto samples = pin.sink->received();
        auto segments = pin.sink->segments();
        ASSERT_FALSE(segments.empty()) << pin.name;
        EXPECT_EQ(segments[0].start, 0);
        // Cues are sparse, so a subtitle stream need not reach the end of the clip. Its sink and
        // first segment have been checked by now, and its end of stream was awaited with the
        // others.
        if (pin.name == "Subtitle")
            continue;  // checked in its own test
        ASSERT_FALSE(samples.empty()) << pin.name;
        // Nothing came before the first sample, so it has to be flagged as a break, and a video
        // stream must also open on a picture that decodes without earlier ones.
        EXPECT_TRUE(samples[0].discontinuity) << pin.name;
        bool video = pin.type.majorType == MEDIATYPE_Video;
        if (video) {
            EXPECT_TRUE(samples[0].syncPoint);
        }
        expectMonotonic(samples, video, c.name + " " + pin.name);
        // The last sample reaches the end of the clip.
        int64_t end = 0;
        // Takes the largest end, not that of the last sample, because video arrives in decode
        // order and the last picture delivered need not be the last shown. A sample without a stop
        // time counts by its start.
        for (const auto& s : samples)
            if (s.hasStart())
                end = std::max(end, s.hasStop() ? s.stop : s.start);
        EXPECT_NEAR(toSeconds(end), c.seconds, 0.3) << pin.name;
        EXPECT_EQ(pin.sink->endOfStreamCount(), 1) << pin.name;
    }
    EXPECT_EQ(h->stop(), S_OK);
    // Read after the stop, so an event raised while playing or while stopping fails the test as
    // well.
    EXPECT_TRUE(h->events().events().empty());
}

// The row's name replaces the default index, giving names such as
// Families/SplitterFormats.OpensSplitsAndDeliversToTheEnd/Mp4H264Aac.
INSTANTIATE_TEST_SUITE_P(Families, SplitterFormats, testing::ValuesIn(familyCases()),
                         [](const auto& info) { return info.param.name; });

// Opens `path` with the splitter, connects a sink to every pin and plays it to its end.
void playWhole(std::unique_ptr<FilterHarness>& h, const std::string& path) {
    // A failed ASSERT leaves only this helper, so callers must test HasFatalFailure before they
    // touch the harness. On success it is still running, and the caller stops it.
    ASSERT_EQ(openSplitter(path, &h), S_OK);
    h->connectSinks();
    ASSERT_EQ(h->run(), S_OK);
    ASSERT_TRUE(h->waitForEndOfStreamOnAll(20s));
}

TEST(SplitterTimes, AudioThatStartsLateKeepsItsDelay) {
    // "-itsoffset" applies to the input that follows it, so it must stand between the video and
    // the audio to delay the audio alone.
    std::string path = fixture("demux-late-audio.mkv",
                               args({testVideo(),
                                     {"-itsoffset", "0.5"},
                                     testAudio(48000),
                                     {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "ac3"}}));
    std::unique_ptr<FilterHarness> h;
    playWhole(h, path);
    if (testing::Test::HasFatalFailure())
        return;
    auto video = h->sinkOn("Video")->received();
    auto audio = h->sinkOn("Audio")->received();
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    EXPECT_NEAR(toSeconds(video.front().start), 0.0, 0.01);
    // A splitter that moved each stream to zero by itself would give 0 here; one shift common to
    // both streams keeps the half second.
    EXPECT_NEAR(toSeconds(audio.front().start), 0.5, 0.03);
    h->stop();
}

// A program stream stamps only the first picture of each pack: the packets of the others come
// without a time, not with the decode time of an earlier picture.
TEST(SplitterTimes, ProgramStreamPacketsWithoutAPresentationTimeComeUntimed) {
    // At 40 kbit/s and 25 pictures a second a picture averages about 200 bytes, so several share
    // one 2048-byte pack. Without B-frames, decode and presentation order agree.
    std::string path = fixture("demux-ps-sparse-stamps.mpg",
                               {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=4",
                                "-c:v", "mpeg2video", "-b:v", "40k", "-bf", "0", "-f", "vob"});
    std::vector<std::string> stamps;
    for (const auto& packet : probePackets(path, "v", "pts_time"))
        stamps.push_back(packet.at("pts_time"));
    size_t unstamped = size_t(std::count(stamps.begin(), stamps.end(), "N/A"));
    // Guards against a test that proves nothing: of 100 pictures at least 34 must lack a time.
    ASSERT_GT(unstamped, stamps.size() / 3) << "the recipe no longer leaves pictures unstamped";

    std::unique_ptr<FilterHarness> h;
    playWhole(h, path);
    if (testing::Test::HasFatalFailure())
        return;
    auto video = h->sinkOn("Video")->received();
    ASSERT_EQ(video.size(), stamps.size());
    // The probe gives times as stored, the splitter counts from the first picture: with a first
    // stamp of 0.5, one of 0.9 must arrive as 0.4. The first picture has to be stamped, as "N/A"
    // does not parse as a number.
    double first = std::stod(stamps.front());
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        // Works both ways: an invented time fails just as a lost one does.
        EXPECT_EQ(video[i].hasStart(), stamps[i] != "N/A");
        if (video[i].hasStart()) {
            EXPECT_NEAR(toSeconds(video[i].start), std::stod(stamps[i]) - first, 0.001);
        }
    }
    h->stop();
}

TEST(SplitterSubtitles, OneSubtitlePinSelectsAmongTheStreams) {
    std::string path = fixture("demux-h264-ac3-subs.mkv", familyCases()[5].recipe);
    std::unique_ptr<FilterHarness> h;
    ASSERT_EQ(openSplitter(path, &h), S_OK);
    auto select = query<IAMStreamSelect>(h->outputPin("Subtitle"));
    ASSERT_TRUE(select);
    // The video pin has nothing to choose from and must not offer the interface.
    EXPECT_FALSE(query<IAMStreamSelect>(h->outputPin("Video")));
    uint32_t count = 0;
    ASSERT_EQ(select->Count(&count), S_OK);
    ASSERT_EQ(count, 2u);
    // Stays -1 until an enabled stream turns up, so a second one is noticed. Which stream starts
    // enabled is left open.
    int enabled = -1;
    for (uint32_t i = 0; i < count; ++i) {
        MediaType type;
        uint32_t flags = 0;
        std::string name;
        ASSERT_EQ(select->Info(i, &type, &flags, nullptr, nullptr, &name), S_OK);
        EXPECT_EQ(type.majorType, MEDIATYPE_Subtitle);
        EXPECT_EQ(type.subType, MEDIASUBTYPE_UTF8);
        auto info = SubtitleInfo::read(type.format);
        ASSERT_TRUE(info);
        // The language code is three characters taken by length, with no reliance on a terminator.
        // The order is that of the recipe's "-map" arguments.
        EXPECT_EQ(std::string(info->isoLang, 3), i == 0 ? "eng" : "ger");
        if (flags & AMSTREAMSELECTINFO_ENABLED) {
            EXPECT_EQ(enabled, -1) << "two streams enabled";
            enabled = int(i);
        }
    }
    // Index 2 is one past the last stream. Null out pointers are no error in themselves, as the
    // calls below show.
    EXPECT_EQ(select->Info(2, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);

    // Enable the second one: it alone is delivered, whole.
    ASSERT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    uint32_t flags0 = 0, flags1 = 0;
    select->Info(0, nullptr, &flags0, nullptr, nullptr, nullptr);
    select->Info(1, nullptr, &flags1, nullptr, nullptr, nullptr);
    EXPECT_EQ(flags0 & AMSTREAMSELECTINFO_ENABLED, 0u);
    EXPECT_EQ(flags1 & AMSTREAMSELECTINFO_ENABLED, AMSTREAMSELECTINFO_ENABLED);

    h->connectSinks();
    ASSERT_EQ(h->run(), S_OK);
    ASSERT_TRUE(h->waitForEndOfStreamOnAll(20s));
    auto samples = h->sinkOn("Subtitle")->received();
    ASSERT_EQ(samples.size(), 1u);  // the German file has one cue
    // Eleven bytes: the bare text, without the cue's number, its time line or a closing zero.
    EXPECT_EQ(samples[0].size, std::string("Erste Zeile").size());
    EXPECT_NEAR(toSeconds(samples[0].start), 0.2, 0.01);
    EXPECT_NEAR(toSeconds(samples[0].stop), 0.7, 0.01);
    h->stop();
}

TEST(SplitterAspect, AnamorphicAndInterlacedSourcesUseVideoInfoHeader2) {
    struct Case {
        std::string file;
        std::vector<std::string> recipe;
        Guid formatType;
        uint32_t aspectX, aspectY;
        bool interlaced;
    };
    // The aspect is the picture size times the pixel shape: 160x120 is 4:3, and 4/3 wide pixels
    // make it 16:9; 176x144 with square pixels is 11:9. The MPEG-2 row keeps its own format type,
    // whose block embeds the same second-version header.
    std::vector<Case> cases = {
        {"demux-anamorphic.avi",
         args({testVideo(), {"-c:v", "mpeg4", "-vtag", "XVID", "-vf", "setsar=4/3"}}),
         FORMAT_VideoInfo2, 16, 9, false},
        {"demux-interlaced.mkv", args({testVideo(), {"-c:v", "mjpeg", "-field_order", "tt"}}),
         FORMAT_VideoInfo2, 4, 3, true},
        {"demux-interlaced-mpeg2.mpg",
         args({testVideo("176x144"), {"-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-top", "1"}}),
         FORMAT_MPEG2Video, 11, 9, true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<FilterHarness> h;
        ASSERT_EQ(openSplitter(fixture(c.file, c.recipe), &h), S_OK) << c.file;
        RefPtr<IPin> video = h->outputPin("Video");
        ASSERT_TRUE(video) << c.file;
        MediaType type = video->EnumMediaTypes().at(0);
        EXPECT_EQ(type.formatType, c.formatType) << c.file;
        auto facts = readVideoFacts(type);
        ASSERT_TRUE(facts) << c.file;
        EXPECT_EQ(facts->pictAspectRatioX, c.aspectX) << c.file;
        EXPECT_EQ(facts->pictAspectRatioY, c.aspectY) << c.file;
        EXPECT_EQ((facts->interlaceFlags & AMINTERLACE_IsInterlaced) != 0, c.interlaced) << c.file;
        // Field order means something only for interlaced video, and both interlaced recipes ask
        // for the top field first.
        if (c.interlaced) {
            EXPECT_TRUE(facts->interlaceFlags & AMINTERLACE_Field1First) << c.file;
        }
    }
}

}  // namespace
}  // namespace tessaly::test
