/*
 * Checks how a probed task, the settings and the two encoder items the user picked become one
 * plan: container, video and audio routes, encoders, bitrates and output size. The builders at the
 * top make a 720p task and settings that leave its size alone, and each test then changes just the
 * fields it is about. Fixed formats and WMV ignore the picked items, while AVI and MKV follow
 * them. The bitrate tests go from the per-format maximum, through the share left for video, to the
 * final clamp, first in the helper functions and then through the whole plan. Several expectations
 * rest on the default settings, so changing a default can break them.
 */
#include "engine/ConversionPlan.h"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

#include "mediakit/BaseFilter.h"
#include "mediakit/MediaGuids.h"
#include "model/ConverterSettings.h"

namespace tessaly {
namespace {

// Stands in for an encoder filter the engine created from a combo item.
class HeldFilter : public BaseFilter {
  public:
    // A null class id and no pins are enough, because the tests just compare the pointer and count
    // references; the filter is never connected.
    HeldFilter() : BaseFilter(Guid{}) {}
    int GetPinCount() override { return 0; }
    BasePin* GetPin(int) override { return nullptr; }
};

// With `created` false the item still names an encoder but holds no filter, which is the state of
// an encoder that could not be made. The planner must then fall back instead of planning a null
// filter.
EncoderItem encoderItem(const char* text, bool created = true) {
    EncoderItem item;
    item.kind = EncoderItemKind::Encoder;
    item.text = text;
    item.monikerDisplayName =
        std::string("@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\") + text;
    if (created)
        item.filter = makeRef<HeldFilter>();
    return item;
}

// These items hold no filter, so their kind alone has to decide the route.
EncoderItem kindItem(EncoderItemKind kind, const char* text = "") {
    EncoderItem item;
    item.kind = kind;
    item.text = text;
    return item;
}

// A 1280x720 input, whose size the Auto resolution keeps, so its bitrate is not rescaled.
TaskRecord hdTask(uint32_t videoBitrate, Guid audioSubtype, uint32_t audioBitrate,
                  double durationSeconds) {
    // Value-initialised, so fields not set below are zero and not leftovers.
    TaskRecord t{};
    setFieldText(t.inputPath, "/media/clip.mkv");
    t.videoWidth = 1280;
    t.videoHeight = 720;
    t.videoBitrate = videoBitrate;
    t.videoSubtype = MEDIASUBTYPE_H264;
    t.audioSubtype = audioSubtype;
    t.audioBitrate = audioBitrate;
    // A null subtype stands for a file without sound, which has no sample rate either.
    t.audioSampleRate = audioSubtype.isNull() ? 0 : 44100;
    t.duration = durationSeconds;
    // As probing finds it: the file's size over its duration.
    t.totalBitrate = durationSeconds > 0 ? videoBitrate + audioBitrate : 0;
    t.frameDuration = 400000;
    return t;
}

// Everything but format and resolution stays at its default, including the bitrate maximums and
// the legacy limit that some tests count on.
ConverterSettings settingsFor(OutputFormat format) {
    ConverterSettings s;
    s.outputFormat = uint32_t(format);
    s.outputResolution = uint32_t(OutputResolution::Auto);
    return s;
}

ConversionPlan plan(const TaskRecord& task, const ConverterSettings& s,
                    const EncoderItem& video = {}, const EncoderItem& audio = {}) {
    // ASSERT cannot be used in a function that returns a value, so a missing plan is recorded as a
    // failure and an empty plan returned. The caller's checks then run on defaults instead of
    // reading an empty optional.
    auto p = PlanConversion(task, s, video, audio);
    EXPECT_TRUE(p);
    return p ? *p : ConversionPlan{};
}

TEST(ConversionPlan, FixedFormats) {
    struct Case {
        OutputFormat format;
        MuxKind mux;
        const char* moniker;
        const char* graphName;
    };
    // The DivX and Xvid formats use the same encoder moniker and differ in the name it gets in the
    // graph.
    const Case cases[] = {
        {OutputFormat::DivxAvi, MuxKind::Avi,
         "@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\xvid", "Default DIVX Encoder"},
        {OutputFormat::XvidAvi, MuxKind::Avi,
         "@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\xvid", "Default XVID Encoder"},
        {OutputFormat::X264Mkv, MuxKind::Matroska,
         "@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\x264", "Default X264 Encoder"},
    };
    // This audio subtype is not copied under any switch, so the MP3 route below does not depend on
    // the passthrough defaults. At 44100 Hz, 128000 is itself a ladder step and comes back
    // unchanged.
    TaskRecord task = hdTask(2000000, MEDIASUBTYPE_MPEG_AUDIO, 128000, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(outputFormatText(uint32_t(c.format)));
        ConverterSettings s = settingsFor(c.format);
        // The combos do not matter for these formats.
        ConversionPlan p =
            plan(task, s, kindItem(EncoderItemKind::Passthrough), encoderItem("AAC"));
        EXPECT_EQ(p.muxKind, c.mux);
        EXPECT_EQ(p.videoRoute, VideoRoute::FixedEncoder);
        ASSERT_TRUE(p.videoEncoder);
        EXPECT_EQ(p.videoEncoder->moniker, c.moniker);
        EXPECT_EQ(p.videoEncoder->graphName, c.graphName);
        // For fixed formats the plan names the encoder by moniker and holds no filter; creating it
        // is left to whoever carries out the plan.
        EXPECT_FALSE(p.videoEncoder->filter);
        EXPECT_EQ(p.audioRoute, AudioRoute::Lame);
        ASSERT_TRUE(p.audioEncoder);
        EXPECT_EQ(p.audioEncoder->moniker,
                  "@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\"
                  "{B8D27088-FF5F-4B7C-98DC-0E91A1696286}");
        EXPECT_EQ(p.audioEncoder->graphName, "Default MP3 Encoder");
        EXPECT_FALSE(p.audioEncoder->filter);
        EXPECT_TRUE(p.analyseFirst);
        EXPECT_TRUE(p.maximumBitrateBps);
        EXPECT_EQ(p.audioBitrateBps, 128000u);
        // Zero means the plan states no output size; the WMV plan below does fill these in.
        EXPECT_EQ(p.outputWidth, 0u);
        EXPECT_EQ(p.outputHeight, 0u);
    }
}

TEST(ConversionPlan, UserFormatsFollowTheCombos) {
    struct Case {
        EncoderItem video;
        VideoRoute videoRoute;
        EncoderItem audio;
        AudioRoute audioRoute;
    };
    // The kind and the filter decide, not the text: an Encoder item called "Uncompressed" is still
    // a user encoder for audio. An encoder without a filter, or no choice at all, falls back
    // differently on each side: video goes out uncompressed, audio is passed through.
    const Case cases[] = {
        {encoderItem("MJPEG Compressor"), VideoRoute::UserEncoder, encoderItem("AC-3"),
         AudioRoute::UserEncoder},
        {encoderItem("MJPEG Compressor", false), VideoRoute::Uncompressed,
         encoderItem("AC-3", false), AudioRoute::Passthrough},
        {kindItem(EncoderItemKind::Uncompressed, "Uncompressed"), VideoRoute::Uncompressed,
         encoderItem("Uncompressed"), AudioRoute::UserEncoder},  // audio "Uncompressed" is PCM
        {kindItem(EncoderItemKind::None), VideoRoute::Uncompressed, kindItem(EncoderItemKind::None),
         AudioRoute::Passthrough},
        {kindItem(EncoderItemKind::Passthrough, "Passthrough"), VideoRoute::Passthrough,
         kindItem(EncoderItemKind::Passthrough, "Passthrough"), AudioRoute::Passthrough},
    };
    TaskRecord task = hdTask(2000000, MEDIASUBTYPE_DOLBY_AC3, 448000, 60);
    for (OutputFormat format : {OutputFormat::Avi, OutputFormat::Mkv}) {
        ConverterSettings s = settingsFor(format);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(outputFormatText(uint32_t(format))) + " / " + c.video.text +
                         " / " + c.audio.text);
            ConversionPlan p = plan(task, s, c.video, c.audio);
            EXPECT_EQ(p.muxKind, format == OutputFormat::Avi ? MuxKind::Avi : MuxKind::Matroska);
            EXPECT_EQ(p.videoRoute, c.videoRoute);
            EXPECT_EQ(p.audioRoute, c.audioRoute);
            // Copied video is the one route here that skips the analysis.
            EXPECT_EQ(p.analyseFirst, c.videoRoute != VideoRoute::Passthrough);
            if (c.videoRoute == VideoRoute::UserEncoder) {
                ASSERT_TRUE(p.videoEncoder);
                // It must be the very filter object of the item, since that is the one holding
                // what the user configured; a new one made from the moniker would have lost it.
                EXPECT_EQ(p.videoEncoder->filter.get(), c.video.filter.get());
                EXPECT_EQ(p.videoEncoder->graphName, c.video.text);
                EXPECT_EQ(p.videoEncoder->moniker, c.video.monikerDisplayName);
            } else {
                EXPECT_FALSE(p.videoEncoder);
            }
            if (c.audioRoute == AudioRoute::UserEncoder) {
                ASSERT_TRUE(p.audioEncoder);
                EXPECT_EQ(p.audioEncoder->filter.get(), c.audio.filter.get());
                EXPECT_EQ(p.audioEncoder->graphName, c.audio.text);
            } else {
                EXPECT_FALSE(p.audioEncoder);
            }
            // The user's encoders keep their own settings.
            EXPECT_FALSE(p.maximumBitrateBps);
            EXPECT_EQ(p.audioBitrateBps, 0u);
            EXPECT_EQ(p.videoBitrateBps, 0u);
            EXPECT_EQ(p.outputWidth, 0u);
        }
    }
}

TEST(ConversionPlan, PlanHoldsItsOwnReferenceToTheUserEncoder) {
    EncoderItem video = encoderItem("HuffYUV");
    // Read instead of assumed to be 1, so the test does not depend on how the builder made the
    // filter.
    long before = video.filter->refCount();
    {
        ConversionPlan p = plan(hdTask(1, Guid{}, 0, 1), settingsFor(OutputFormat::Avi), video);
        // The optional inside the helper held a reference as well, but it is gone by now, so
        // exactly one more is left: the plan's. A plan that kept a bare pointer would show no
        // increase and could outlive its filter.
        EXPECT_EQ(video.filter->refCount(), before + 1);
    }
    EXPECT_EQ(video.filter->refCount(), before);
}

// A missing sound track outranks everything else: the picked AAC encoder is ignored in AVI and
// MKV, and no fixed or writer encoder is planned. The loop relies on the format values running
// from 0 without gaps.
TEST(ConversionPlan, NoAudioMeansNoAudioRoute) {
    TaskRecord task = hdTask(2000000, Guid{}, 0, 60);
    for (uint32_t f = 0; f < kOutputFormatCount; ++f) {
        SCOPED_TRACE(outputFormatText(f));
        ConversionPlan p = plan(task, settingsFor(OutputFormat(f)), {}, encoderItem("AAC"));
        EXPECT_EQ(p.audioRoute, AudioRoute::None);
        EXPECT_EQ(p.audioBitrateBps, 0u);
        EXPECT_FALSE(p.audioEncoder);
    }
}

TEST(ConversionPlan, PassthroughAudioOfFixedFormats) {
    ConverterSettings xvid = settingsFor(OutputFormat::XvidAvi);
    xvid.xvidAc3Passthrough = true;
    ConversionPlan p = plan(hdTask(2000000, MEDIASUBTYPE_DOLBY_AC3, 448000, 60), xvid);
    EXPECT_EQ(p.audioRoute, AudioRoute::Passthrough);
    // Copied sound counts with its source bitrate. The MP3 ladder would have capped it at 192000,
    // and the video budget would then be too large by the difference.
    EXPECT_EQ(p.audioBitrateBps, 448000u);
    EXPECT_FALSE(p.audioEncoder);

    xvid.xvidAc3Passthrough = false;
    xvid.xvidDtsPassthrough = true;
    // The AC-3 switch is off here, yet this subtype also passes under the DTS switch; with both
    // off, below, it is re-encoded.
    p = plan(hdTask(2000000, MEDIASUBTYPE_WAVE_AC3, 768000, 60), xvid);
    EXPECT_EQ(p.audioRoute, AudioRoute::Passthrough);

    // Re-encoded: the ladder step for 44100 Hz at 129000 bps.
    xvid.xvidDtsPassthrough = false;
    p = plan(hdTask(2000000, MEDIASUBTYPE_WAVE_AC3, 129000, 60), xvid);
    EXPECT_EQ(p.audioRoute, AudioRoute::Lame);
    EXPECT_EQ(p.audioBitrateBps, 160000u);

    ConverterSettings x264 = settingsFor(OutputFormat::X264Mkv);
    x264.x264AacPassthrough = x264.x264Ac3Passthrough = x264.x264DtsPassthrough = false;
    // With the other three off, just the MP3 switch can let a track through, and it must not take
    // in the general MPEG audio subtypes.
    x264.x264Mp3Passthrough = true;
    EXPECT_EQ(plan(hdTask(2000000, MEDIASUBTYPE_MP3, 128000, 60), x264).audioRoute,
              AudioRoute::Passthrough);
    EXPECT_EQ(plan(hdTask(2000000, MEDIASUBTYPE_MPEG_AUDIO, 128000, 60), x264).audioRoute,
              AudioRoute::Lame);
    EXPECT_EQ(plan(hdTask(2000000, MEDIASUBTYPE_MPEG2_AUDIO, 128000, 60), x264).audioRoute,
              AudioRoute::Lame);
}

// The settings are in kbps and the result in bits per second. For the DivX and Xvid formats the
// legacy file size adds a second limit, and the lower one wins: 2 GB is 17,179,869,184 bits, which
// over 3600 s gives 4,772,185 after truncation. Over 60 s it would be far above 10,000,000, so the
// setting stands. X264 and WMV ignore the legacy limit even at 7200 s.
TEST(ConversionPlan, MaximumBitratePerFormat) {
    ConverterSettings s;
    s.xvidMaxBitrate = 10000;
    s.x264MaxBitrate = 15000;
    s.wmvMaxBitrate = 8000;
    s.xvidForceLegacy = true;
    s.xvidLegacySize = 1;
    struct Case {
        OutputFormat format;
        double duration;
        // Empty means that no maximum applies, which is not the same as 0: a maximum of 0 is a
        // budget with nothing in it.
        std::optional<uint32_t> expected;
    };
    const Case cases[] = {
        {OutputFormat::X264Mkv, 7200, 15000000u},
        {OutputFormat::Wmv, 7200, 8000000u},
        {OutputFormat::XvidAvi, 3600, 4772185u},
        {OutputFormat::DivxAvi, 7200, 2386092u},
        {OutputFormat::XvidAvi, 60, 10000000u},  // the legacy limit is above the setting
        {OutputFormat::XvidAvi, 0, 10000000u},   // unknown duration: no legacy limit
        {OutputFormat::XvidAvi, -5, 10000000u},
        {OutputFormat::XvidAvi, std::numeric_limits<double>::quiet_NaN(), 10000000u},
        {OutputFormat::Avi, 3600, std::nullopt},
        {OutputFormat::Mkv, 3600, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(planMaximumBitrate(s, uint32_t(c.format), c.duration), c.expected)
            << outputFormatText(uint32_t(c.format)) << " " << c.duration << " s";

    // The legacy size index picks the file limit: 1 GB, 2 GB, 4 GB.
    s.xvidLegacySize = 0;
    EXPECT_EQ(planMaximumBitrate(s, uint32_t(OutputFormat::XvidAvi), 3600), 2386092u);
    s.xvidLegacySize = 2;
    EXPECT_EQ(planMaximumBitrate(s, uint32_t(OutputFormat::XvidAvi), 3600), 9544371u);
    // With the limit switched off the size index no longer counts: two hours at 2 GB would give
    // 2,386,092, but the setting comes back whole.
    s.xvidForceLegacy = false;
    s.xvidLegacySize = 1;
    EXPECT_EQ(planMaximumBitrate(s, uint32_t(OutputFormat::XvidAvi), 7200), 10000000u);
}

TEST(ConversionPlan, BudgetExamples) {
    ConverterSettings s = settingsFor(OutputFormat::XvidAvi);
    s.xvidMaxBitrate = 10000;
    s.xvidForceLegacy = true;
    s.xvidLegacySize = 1;
    // 3,128,000 x 1.16 truncates to 3,628,479, within 4,772,185.
    ConversionPlan p = plan(hdTask(3000000, MEDIASUBTYPE_MP3, 128000, 3600), s);
    EXPECT_EQ(p.maximumBitrateBps, 4772185u);
    EXPECT_EQ(p.audioBitrateBps, 128000u);
    EXPECT_EQ(p.videoBitrateBps, 3000000u);
    // Over 2,386,092: the streams get 2,056,975, the audio keeps its 128,000.
    p = plan(hdTask(3000000, MEDIASUBTYPE_MP3, 128000, 7200), s);
    EXPECT_EQ(p.maximumBitrateBps, 2386092u);
    EXPECT_EQ(p.videoBitrateBps, 1928975u);
}

// The result always lies between 16,000 and 10,000,000, whatever the budget says. In the row with
// 192,000 of audio, 100,000 / 1.16 leaves 86,206 for both streams, less than the audio alone; the
// subtraction must end at the floor and not wrap around to a huge unsigned number.
TEST(ConversionPlan, BudgetBoundsAndClamps) {
    struct Case {
        uint32_t video, audio, maximum, expected;
    };
    const Case cases[] = {
        {3000000, 128000, 4772185, 3000000},
        {3000000, 128000, 2386092, 1928975},
        {3000000, 128000, 0, 16000},  // no budget at all
        {0, 0, 0, 16000},
        {12000000, 128000, 20000000, 10000000},  // within the budget, above the top
        {10000000, 0, 20000000, 10000000},
        {9999999, 0, 20000000, 9999999},
        {16001, 0, 20000000, 16001},
        {16000, 0, 20000000, 16000},
        {1, 0, 20000000, 16000},
        {3000000, 192000, 100000, 16000},  // the audio alone is over the budget
        {std::numeric_limits<uint32_t>::max(), 0, std::numeric_limits<uint32_t>::max(),
         10000000},  // a total beyond 32 bits is still over the budget
    };
    for (const Case& c : cases)
        EXPECT_EQ(budgetVideoBitrate(c.video, c.audio, c.maximum), c.expected)
            << c.video << " + " << c.audio << " within " << c.maximum;

    ConverterSettings s = settingsFor(OutputFormat::X264Mkv);
    // A maximum of 0 is taken literally and not as "unlimited", so the video drops to the floor.
    s.x264MaxBitrate = 0;
    EXPECT_EQ(plan(hdTask(3000000, MEDIASUBTYPE_AAC_FF, 128000, 600), s).videoBitrateBps, 16000u);
    s.x264MaxBitrate = 20000;
    EXPECT_EQ(plan(hdTask(12000000, Guid{}, 0, 600), s).videoBitrateBps, 10000000u);
}

TEST(ConversionPlan, VideoBitrateScalesToTheOutputFrame) {
    // 640x480 at 720p: 1280x720 holds three times the pixels.
    ConverterSettings s = settingsFor(OutputFormat::X264Mkv);
    s.outputResolution = uint32_t(OutputResolution::P720);
    TaskRecord task = hdTask(1000000, Guid{}, 0, 600);
    task.videoWidth = 640;
    task.videoHeight = 480;
    // The whole output frame counts, 921,600 pixels against 307,200. Counting just the 960x720
    // that a 4:3 picture fills would give 2,250,000.
    EXPECT_EQ(plan(task, s).videoBitrateBps, 3000000u);
}

TEST(ConversionPlan, WmvPlan) {
    ConverterSettings s = settingsFor(OutputFormat::Wmv);
    s.wmvMaxBitrate = 20000;
    s.outputResolution = uint32_t(OutputResolution::P720);
    TaskRecord task = hdTask(2000000, MEDIASUBTYPE_MP3, 128000, 600);
    task.videoWidth = 640;
    task.videoHeight = 480;
    // Scaled by three for the 720p frame, this gives the 1,500,000 expected below. With the sound
    // added it is far below the maximum, so the budget does not touch it.
    task.videoBitrate = 500000;
    ConversionPlan p = plan(task, s, encoderItem("MJPEG Compressor"), encoderItem("AAC"));
    EXPECT_EQ(p.muxKind, MuxKind::Wmv);
    EXPECT_EQ(p.videoRoute, VideoRoute::WriterEncoded);
    EXPECT_EQ(p.audioRoute, AudioRoute::WriterEncoded);
    EXPECT_FALSE(p.videoEncoder);
    EXPECT_FALSE(p.audioEncoder);
    EXPECT_TRUE(p.analyseFirst);
    EXPECT_EQ(p.maximumBitrateBps, 20000000u);
    EXPECT_EQ(p.audioBitrateBps, 128040u);  // the WMA step
    EXPECT_EQ(p.videoBitrateBps, 1500000u);
    EXPECT_EQ(p.outputWidth, 1280u);
    EXPECT_EQ(p.outputHeight, 720u);

    // Auto keeps 4:3 input inside a 16:9 frame; the WMV step constraint rounds the width.
    s.outputResolution = uint32_t(OutputResolution::Auto);
    // 480 lines at 16:9 make 853.33 columns: a constraint of 3 turns that into 856, while 0 leaves
    // the truncated 853.
    s.wmvWidthConstraint = 3;
    p = plan(task, s);
    EXPECT_EQ(p.outputWidth, 856u);
    EXPECT_EQ(p.outputHeight, 480u);
    s.wmvWidthConstraint = 0;
    p = plan(task, s);
    EXPECT_EQ(p.outputWidth, 853u);
    EXPECT_EQ(p.outputHeight, 480u);

    task.audioSubtype = Guid{};
    p = plan(task, s);
    EXPECT_EQ(p.audioRoute, AudioRoute::None);
    EXPECT_EQ(p.audioBitrateBps, 0u);
}

// A duration is trusted when it is above zero and the file's total bitrate reaches the plausible
// minimum, which itself still counts. NaN has to fail as well. The long-header row shows why the
// bitrate matters: 14 bps over 3,600,000 s is a file of about 6 MB.
TEST(ConversionPlan, UntrustedDurationsTakeTheFormatsBudget) {
    struct Case {
        const char* what;
        double duration;
        uint32_t totalBitrate;
        bool trusted;
    };
    const Case cases[] = {
        {"a real file", 600, 3128000, true},
        {"a thin but real file", 600, kMinPlausibleBitrateBps, true},
        {"raw elementary stream: no duration", 0, 0, false},
        {"negative duration", -5, 3128000, false},
        {"undefined duration", std::nan(""), 3128000, false},
        {"1000-hour header on a few megabytes", 3600000, 14, false},
        {"10-hour start offset counted in", 36004, kMinPlausibleBitrateBps - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskRecord task = hdTask(3000000, MEDIASUBTYPE_MP3, 128000, c.duration);
        task.totalBitrate = c.totalBitrate;
        // The comparison keeps the unsigned subtraction from wrapping when the total is smaller
        // than the sound, as with 14 or 0.
        task.videoBitrate = c.totalBitrate > 128000 ? c.totalBitrate - 128000 : 0;
        EXPECT_EQ(durationTrusted(task), c.trusted);

        ConverterSettings s = settingsFor(OutputFormat::XvidAvi);  // 10000 kbps, force legacy
        ConversionPlan p = plan(task, s);
        EXPECT_EQ(p.durationTrusted, c.trusted);
        if (c.trusted)
            continue;
        // No legacy limit from a duration that means nothing, and the video takes what the
        // maximum leaves beside the MP3 (128 kbps), never the 16 kbps floor.
        EXPECT_EQ(p.maximumBitrateBps, 10000000u);
        // 10,000,000 / 1.16 truncates to 8,620,689 for both streams, and the sound's 128,000 comes
        // off that. The source's video bitrate plays no part, since it was worked out from the
        // same bad duration.
        EXPECT_EQ(p.videoBitrateBps, 8620689u - 128000u);

        s = settingsFor(OutputFormat::X264Mkv);  // 20000 kbps: the clamp at 10 Mbps
        EXPECT_EQ(plan(task, s).videoBitrateBps, 10000000u);
    }
}

TEST(ConversionPlan, UnknownFormatHasNoPlan) {
    ConverterSettings s;
    // The count is the first number past the last format. The planner must return nothing for it
    // instead of falling into some format's branch.
    s.outputFormat = kOutputFormatCount;
    EXPECT_FALSE(PlanConversion(hdTask(1, Guid{}, 0, 1), s, {}, {}));
}

}  // namespace
}  // namespace tessaly
