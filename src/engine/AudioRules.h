// Audio rules of the conversion plan: which input audio codecs may reach the multiplexer
// unchanged, and the bitrate ladders of the MP3 encoder and of the WMV writer's WMA stream.
// Pure functions on plain values, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Guid.h"

namespace tessaly {

struct ConverterSettings;

// The four passthrough switches of one fixed-encoder format family.
struct PassthroughSwitches {
    bool aac = false;
    bool ac3 = false;
    bool dts = false;
    bool mp3 = false;
};

// The switches of output format `format`: the "xvid" family for DIVX-AVI and XVID-AVI, the
// "x264" family for X264-MKV; nothing for AVI, MKV and WMV, which have no such switches.
std::optional<PassthroughSwitches> passthroughSwitchesFor(const ConverterSettings& settings,
                                                          uint32_t format);

// True when an audio stream of media subtype `audioSubtype` may pass to the multiplexer
// unchanged: the codecs whose switch is on are tested in the order AC3, AAC, DTS, MP3 against
// their accepted subtypes (whole-GUID comparison); any match counts. Wave format tag 0x2000 is
// accepted both as AC3 and as DTS.
bool IsPassthroughAudio(const Guid& audioSubtype, PassthroughSwitches switches);

// MP3 encoder bitrate in bits per second: the first ladder step (64, 80, 96, 112, 128, 160,
// 192 kbps; the last step is 160 below 32000 Hz) whose value is at least the input bitrate, else
// the last step. An input bitrate of 0 gives 64000.
uint32_t ChooseLameBitrate(uint32_t sampleRate, uint32_t inputAudioBitrate);

struct WmaBitrate {
    uint32_t bitrate = 0;         // bits per second
    uint32_t blockAlignment = 0;  // bytes, for the WMV profile
};

// WMA bitrate and block alignment for an input audio bitrate: the lowest ladder value
// (64040 .. 192040) not below the input, the top value for anything above it. A ladder value
// maps to itself.
WmaBitrate ChooseWmaBitrate(uint32_t inputAudioBitrate);

}  // namespace tessaly
