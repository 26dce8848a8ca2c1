#include "engine/ConversionPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/AudioRules.h"
#include "engine/OutputConstraint.h"
#include "filters/VideoGeometry.h"
#include "model/ConverterSettings.h"

namespace tessaly {

namespace {

constexpr uint32_t kMinVideoBitrate = 16000;
constexpr uint32_t kMaxVideoBitrate = 10000000;
// Container and multiplexing overhead allowed on top of the streams' bitrates, and its inverse
// as the double the budget has always used.
constexpr double kOverheadFactor = 1.16;
constexpr double kInverseOverheadFactor = 0.8620689655172414;

enum class FormatVideo { FromCombo, Fixed, Writer };
enum class FormatAudio { FromCombo, Lame, Writer };

struct FormatRow {
    MuxKind mux;
    FormatVideo video;
    const char* videoMoniker;  // Fixed only
    const char* videoGraphName;
    FormatAudio audio;
};

// Indexed by OutputFormat.
constexpr FormatRow kFormats[kOutputFormatCount] = {
    {MuxKind::Avi, FormatVideo::FromCombo, "", "", FormatAudio::FromCombo},
    {MuxKind::Avi, FormatVideo::Fixed, kXvidEncoderMoniker, kDivxEncoderGraphName,
     FormatAudio::Lame},
    {MuxKind::Matroska, FormatVideo::FromCombo, "", "", FormatAudio::FromCombo},
    {MuxKind::Wmv, FormatVideo::Writer, "", "", FormatAudio::Writer},
    {MuxKind::Matroska, FormatVideo::Fixed, kX264EncoderMoniker, kX264EncoderGraphName,
     FormatAudio::Lame},
    {MuxKind::Avi, FormatVideo::Fixed, kXvidEncoderMoniker, kXvidEncoderGraphName,
     FormatAudio::Lame},
};

// The user's encoder of a combo item, when it is an encoder whose filter could be created.
std::optional<PlannedEncoder> userEncoder(const EncoderItem& item) {
    if (item.kind != EncoderItemKind::Encoder || !item.filter)
        return std::nullopt;
    return PlannedEncoder{item.monikerDisplayName, item.filter, item.text};
}

void planVideo(ConversionPlan& plan, const FormatRow& row, const EncoderItem& item) {
    switch (row.video) {
        case FormatVideo::Fixed:
            plan.videoRoute = VideoRoute::FixedEncoder;
            plan.videoEncoder = PlannedEncoder{row.videoMoniker, nullptr, row.videoGraphName};
            break;
        case FormatVideo::Writer:
            plan.videoRoute = VideoRoute::WriterEncoded;
            break;
        case FormatVideo::FromCombo:
            if (item.kind == EncoderItemKind::Passthrough) {
                plan.videoRoute = VideoRoute::Passthrough;
            } else if (auto encoder = userEncoder(item)) {
                plan.videoRoute = VideoRoute::UserEncoder;
                plan.videoEncoder = std::move(encoder);
            } else {
                // No selection, "Uncompressed", or an encoder that could not be created.
                plan.videoRoute = VideoRoute::Uncompressed;
            }
            break;
    }
    plan.analyseFirst = plan.videoRoute != VideoRoute::Passthrough;
}

void planAudio(ConversionPlan& plan, const FormatRow& row, const TaskRecord& task,
               const ConverterSettings& settings, const EncoderItem& item) {
    if (task.audioSubtype.isNull()) {
        plan.audioRoute = AudioRoute::None;
        return;
    }
    switch (row.audio) {
        case FormatAudio::Writer:
            plan.audioRoute = AudioRoute::WriterEncoded;
            break;
        case FormatAudio::Lame: {
            auto switches = passthroughSwitchesFor(settings, settings.outputFormat);
            if (switches && IsPassthroughAudio(task.audioSubtype, *switches)) {
                plan.audioRoute = AudioRoute::Passthrough;
            } else {
                plan.audioRoute = AudioRoute::Lame;
                plan.audioEncoder =
                    PlannedEncoder{kLameEncoderMoniker, nullptr, kMp3EncoderGraphName};
            }
            break;
        }
        case FormatAudio::FromCombo:
            if (auto encoder = userEncoder(item)) {
                plan.audioRoute = AudioRoute::UserEncoder;
                plan.audioEncoder = std::move(encoder);
            } else {
                // No selection, "Passthrough", or an encoder that could not be created.
                plan.audioRoute = AudioRoute::Passthrough;
            }
            break;
    }
}

// Only for the formats with a bitrate budget (DIVX-AVI, WMV, X264-MKV, XVID-AVI).
uint32_t planAudioBitrate(const ConversionPlan& plan, const TaskRecord& task) {
    switch (plan.audioRoute) {
        case AudioRoute::WriterEncoded:
            return ChooseWmaBitrate(task.audioBitrate).bitrate;
        case AudioRoute::Passthrough:
            return task.audioBitrate;
        case AudioRoute::Lame:
            return ChooseLameBitrate(task.audioSampleRate, task.audioBitrate);
        case AudioRoute::None:
        case AudioRoute::UserEncoder:
            return 0;
    }
    return 0;
}

}  // namespace

std::optional<uint32_t> planMaximumBitrate(const ConverterSettings& s, uint32_t format,
                                           double durationSeconds) {
    switch (OutputFormat(format)) {
        case OutputFormat::X264Mkv:
            return s.x264MaxBitrate * 1000u;
        case OutputFormat::Wmv:
            return s.wmvMaxBitrate * 1000u;
        case OutputFormat::DivxAvi:
        case OutputFormat::XvidAvi: {
            uint32_t maximum = s.xvidMaxBitrate * 1000u;
            // A duration of 0 (unknown) leaves the quotient infinite, so the setting stays; a
            // negative or undefined one must not turn into a limit either.
            if (s.xvidForceLegacy && durationSeconds > 0) {
                double legacyBps = double(legacySizeLimit(s.xvidLegacySize) * 8) / durationSeconds;
                if (legacyBps < double(maximum))
                    maximum = uint32_t(legacyBps);
            }
            return maximum;
        }
        default:
            return std::nullopt;
    }
}

uint32_t budgetVideoBitrate(uint32_t scaledVideoBitrate, uint32_t audioBitrate,
                            uint32_t maximumBitrate) {
    uint32_t video = scaledVideoBitrate;
    // Formed in double and compared unreduced, so that a total beyond 32 bits still counts as
    // over the maximum.
    double total = std::trunc((double(video) + double(audioBitrate)) * kOverheadFactor);
    if (total > double(maximumBitrate)) {
        uint32_t streams = uint32_t(double(maximumBitrate) * kInverseOverheadFactor);
        video = std::max(streams, audioBitrate) - audioBitrate;
    }
    return std::clamp(video, kMinVideoBitrate, kMaxVideoBitrate);
}

bool durationTrusted(const TaskRecord& task) {
    return std::isfinite(task.duration) && task.duration > 0 &&
           task.totalBitrate >= kMinPlausibleBitrateBps;
}

std::optional<ConversionPlan> PlanConversion(const TaskRecord& task,
                                             const ConverterSettings& settings,
                                             const EncoderItem& videoItem,
                                             const EncoderItem& audioItem) {
    if (settings.outputFormat >= kOutputFormatCount)
        return std::nullopt;
    const FormatRow& row = kFormats[settings.outputFormat];

    ConversionPlan plan;
    plan.muxKind = row.mux;
    planVideo(plan, row, videoItem);
    planAudio(plan, row, task, settings, audioItem);

    plan.durationTrusted = durationTrusted(task);
    plan.maximumBitrateBps = planMaximumBitrate(settings, settings.outputFormat,
                                                plan.durationTrusted ? task.duration : 0.0);
    if (!plan.maximumBitrateBps)
        return plan;  // AVI, MKV: the user's encoders decide

    plan.audioBitrateBps = planAudioBitrate(plan, task);
    SizeConstraint constraint = sizeConstraintFor(settings);
    // Without a duration to trust, the input's bitrate estimate means nothing (a raw stream has
    // none; a 1000-hour header makes it a few bits per second): the video takes the whole
    // budget of the format instead of the floor.
    uint32_t scaled = plan.durationTrusted
                          ? ScaleBitrate(settings.outputResolution, task.videoWidth,
                                         task.videoHeight, task.videoBitrate, constraint)
                          : kMaxVideoBitrate;
    plan.videoBitrateBps =
        budgetVideoBitrate(scaled, plan.audioBitrateBps, *plan.maximumBitrateBps);

    if (plan.muxKind == MuxKind::Wmv) {
        FrameSize size = ComputeOutputSize(settings.outputResolution, task.videoWidth,
                                           task.videoHeight, constraint);
        plan.outputWidth = uint32_t(size.width);
        plan.outputHeight = uint32_t(size.height);
    }
    return plan;
}

}  // namespace tessaly
