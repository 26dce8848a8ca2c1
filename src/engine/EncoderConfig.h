// Configuration of the fixed encoders of DIVX-AVI, XVID-AVI and X264-MKV for one conversion:
// the video compressor receives the stored preset with the planned bitrate patched in, and its
// output type is stamped with the format's four-character code and bitrate; the MP3 encoder
// receives its bitrate from the ladder.
//
// Called by graph construction on the thread that builds the graph, after the encoder's input
// is connected. Each returns S_OK or the failing call's code.
#pragma once

#include <cstdint>

#include "mediakit/Filter.h"
#include "platform/Hresult.h"

namespace tessaly {

// kbps for a bitrate in bits per second, rounded up.
uint32_t bitrateKbpsRoundedUp(uint32_t bitsPerSecond);

// E_POINTER for a null encoder; the interface query's failure when the encoder has no codec
// configuration; E_FAIL when the codec's state size differs from the preset's (another codec
// version must not receive a foreign block); the failure of reading the size or sending the
// state. The output pin's type is changed through the first pin with IAMStreamConfig: the
// subtype becomes the code's subtype and, for a VIDEOINFOHEADER or VIDEOINFOHEADER2 type, the
// bitrate becomes kbps x 1000 and the compression the code (SetFormat's result is not examined);
// an encoder without such a pin keeps its type.
HRESULT ConfigureXvidEncoder(IBaseFilter* encoder, uint32_t videoBitrateBps);
HRESULT ConfigureDivxEncoder(IBaseFilter* encoder, uint32_t videoBitrateBps);
HRESULT ConfigureX264Encoder(IBaseFilter* encoder, uint32_t videoBitrateBps);

// In order, stopping at the first failure: DefaultAudioEncoderProperties, get_SampleRate,
// set_SampleOverlap(0), set_Bitrate(ChooseLameBitrate(rate, audioBitrateBps) / 1000),
// ApplyChanges. E_POINTER for a null encoder, the interface query's failure without
// IAudioEncoderProperties.
HRESULT ConfigureLameEncoder(IBaseFilter* encoder, uint32_t audioBitrateBps);

}  // namespace tessaly
