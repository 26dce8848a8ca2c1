// ConversionPlan: what the engine settles for one task before it touches the media framework:
// the output name, the multiplexer, how video and audio are carried and by which encoders, and
// the bitrates and (for WMV) the frame size the encoders are given.
//
// Built from the task record, the settings and the two encoder combo selections only; pure
// computation, safe on any thread. The engine names the output when the task starts
// (planOutputName, OutputName.h) and keeps that name through the analysis pass; it plans the
// routes and bitrates (PlanConversion) when it builds the conversion graph.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/EncoderItem.h"
#include "engine/OutputName.h"
#include "filters/MuxKind.h"
#include "model/ConversionTask.h"

namespace tessaly {

struct ConverterSettings;

// Encoders the fixed-encoder formats create, by device moniker display name, and the names they
// join the graph under.
inline constexpr char kXvidEncoderMoniker[] =
    "@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\xvid";
inline constexpr char kX264EncoderMoniker[] =
    "@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\x264";
inline constexpr char kLameEncoderMoniker[] =
    "@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{B8D27088-FF5F-4B7C-98DC-0E91A1696286}";
inline constexpr char kDivxEncoderGraphName[] = "Default DIVX Encoder";
inline constexpr char kXvidEncoderGraphName[] = "Default XVID Encoder";
inline constexpr char kX264EncoderGraphName[] = "Default X264 Encoder";
inline constexpr char kMp3EncoderGraphName[] = "Default MP3 Encoder";

enum class VideoRoute {
    FixedEncoder,   // DIVX-AVI, XVID-AVI, X264-MKV: the format's own encoder, configured by us
    UserEncoder,    // AVI, MKV: the encoder chosen in the combo, with the user's settings
    Uncompressed,   // AVI, MKV: processed frames go to the multiplexer as they are
    Passthrough,    // AVI, MKV: the input's video reaches the multiplexer unchanged, unprocessed
    WriterEncoded,  // WMV: the ASF writer encodes after the profile
};

enum class AudioRoute {
    None,           // the input has no audio; no audio branch is built
    Lame,           // DIVX-AVI, XVID-AVI, X264-MKV: re-encoded to MP3
    UserEncoder,    // AVI, MKV: the encoder chosen in the combo
    Passthrough,    // the input's audio reaches the multiplexer unchanged
    WriterEncoded,  // WMV: the ASF writer encodes after the profile
};

// The encoder of one stream, when the route has one of ours or the user's.
struct PlannedEncoder {
    // FixedEncoder and Lame: the moniker to create the encoder from. UserEncoder: the moniker the
    // held filter came from (for the log).
    std::string moniker;
    // UserEncoder: the filter held for the batch (the plan holds another reference). Null for
    // the encoders the engine creates from the moniker.
    RefPtr<IBaseFilter> filter;
    // The name under which the encoder joins the graph.
    std::string graphName;
};

struct ConversionPlan {
    // Not filled by PlanConversion: the engine copies in the name chosen when the task started.
    OutputName output;

    MuxKind muxKind = MuxKind::Avi;

    VideoRoute videoRoute = VideoRoute::Uncompressed;
    // Nothing for Uncompressed, Passthrough and WriterEncoded.
    std::optional<PlannedEncoder> videoEncoder;

    AudioRoute audioRoute = AudioRoute::None;
    // Nothing for None, Passthrough and WriterEncoded.
    std::optional<PlannedEncoder> audioEncoder;

    // Bits per second. The maximum only for DIVX-AVI, WMV, X264-MKV and XVID-AVI.
    std::optional<uint32_t> maximumBitrateBps;
    // 0 without audio, and for AVI and MKV, whose user encoders keep their own settings.
    uint32_t audioBitrateBps = 0;
    // The encoder's target for DIVX-AVI, WMV, X264-MKV and XVID-AVI (16000 .. 10,000,000);
    // 0 for AVI and MKV.
    uint32_t videoBitrateBps = 0;

    // WMV only (the profile names the frame size); 0 for the other formats, whose frame size the
    // VideoProcessor decides by the same rule.
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;

    // Whether an analysis pass precedes the conversion: always, unless the video passes through.
    bool analyseFirst = true;

    // False when the input's duration could not be trusted (durationTrusted): the budget then
    // takes no legacy size limit and the video gets what the format's maximum leaves, rather
    // than a bitrate derived from that duration.
    bool durationTrusted = true;
};

// Below this total bitrate (input size over its duration) a duration is taken for a damaged or
// misleading header (a 1000-hour duration on a few megabytes, a start offset counted in): no
// real video stream is this thin.
inline constexpr uint32_t kMinPlausibleBitrateBps = 2000;

// Whether the task's duration can carry a bitrate budget: positive and finite, and with a total
// bitrate (size x 8 / duration) of at least kMinPlausibleBitrateBps. Raw elementary streams
// have no duration at all.
bool durationTrusted(const TaskRecord& task);

// The maximum bitrate of a fixed-encoder or WMV format in bits per second: the format's "Max
// Bitrate" setting times 1000; for DIVX-AVI and XVID-AVI with "xvid Force Legacy" lowered to
// what keeps a file of `durationSeconds` within the "xvid Legacy Size" limit. A duration that is
// not positive sets no legacy limit. Nothing for AVI and MKV.
std::optional<uint32_t> planMaximumBitrate(const ConverterSettings& settings, uint32_t format,
                                           double durationSeconds);

// The video bitrate within the budget: `scaledVideoBitrate` plus `audioBitrate` with a 16 %
// allowance for the container must stay within `maximumBitrate`, else the video gets what the
// audio leaves (0 when the audio alone exceeds it); then clamped to 16000 .. 10,000,000.
uint32_t budgetVideoBitrate(uint32_t scaledVideoBitrate, uint32_t audioBitrate,
                            uint32_t maximumBitrate);

// The routes, encoders, graph names, bitrates and, for WMV, the output frame size of `task`
// under the current settings and combo selections (the combos matter for AVI and MKV only).
// With an untrusted duration the video bitrate is what the format's maximum leaves beside the
// audio (the budget of an unknown duration), not one scaled from the input's estimate.
// Nothing when the settings' output format index names no format.
std::optional<ConversionPlan> PlanConversion(const TaskRecord& task,
                                             const ConverterSettings& settings,
                                             const EncoderItem& videoItem,
                                             const EncoderItem& audioItem);
inline std::optional<ConversionPlan> PlanConversion(const ConversionTask& task,
                                                    const ConverterSettings& settings,
                                                    const EncoderItem& videoItem,
                                                    const EncoderItem& audioItem) {
    return PlanConversion(task.record(), settings, videoItem, audioItem);
}

}  // namespace tessaly
