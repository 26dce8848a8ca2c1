// Graph event codes, as queued by filters and read by the application.
#pragma once

#include <cstdint>

namespace tessaly {

// clang-format off
inline constexpr long EC_COMPLETE                   = 0x01;  // p1: HRESULT, p2: the filter (renderers)
// The codes are long to match the `code` parameter of IMediaEventSink::Notify, which carries them
// together with two intptr_t parameters whose meaning depends on the code.
inline constexpr long EC_USERABORT                  = 0x02;
inline constexpr long EC_ERRORABORT                 = 0x03;  // p1: HRESULT
inline constexpr long EC_TIME                       = 0x04;
inline constexpr long EC_REPAINT                    = 0x05;
inline constexpr long EC_STREAM_ERROR_STOPPED       = 0x06;
inline constexpr long EC_STREAM_ERROR_STILLPLAYING  = 0x07;
inline constexpr long EC_ERROR_STILLPLAYING         = 0x08;
// The numbering has gaps: 0x08 is followed by 0x0A here, and further down 0x12 by 0x15 and 0x1E by
// 0x24. A code is therefore compared by value and does not serve as an index into a dense table.
inline constexpr long EC_VIDEO_SIZE_CHANGED         = 0x0A;
inline constexpr long EC_QUALITY_CHANGE             = 0x0B;
inline constexpr long EC_SHUTTING_DOWN              = 0x0C;
inline constexpr long EC_CLOCK_CHANGED              = 0x0D;
inline constexpr long EC_PAUSED                     = 0x0E;
inline constexpr long EC_OPENING_FILE               = 0x10;
inline constexpr long EC_BUFFERING_DATA             = 0x11;
inline constexpr long EC_FULLSCREEN_LOST            = 0x12;
inline constexpr long EC_WINDOW_DESTROYED           = 0x15;
inline constexpr long EC_DISPLAY_CHANGED            = 0x16;
inline constexpr long EC_STARVATION                 = 0x17;
inline constexpr long EC_END_OF_SEGMENT             = 0x1C;
inline constexpr long EC_SEGMENT_STARTED            = 0x1D;
inline constexpr long EC_LENGTH_CHANGED             = 0x1E;
inline constexpr long EC_STEP_COMPLETE              = 0x24;
// clang-format on

}  // namespace tessaly
