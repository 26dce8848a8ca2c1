// Position and seeking interfaces, in 100-ns media time (IMediaSeeking) and in seconds
// (IMediaPosition). Filters that can seek (splitters) implement them; transform filters and
// renderers pass calls upstream (PosPassThru.h); the graph offers them over its renderers.
// Called on the thread that controls the graph.
#pragma once

#include <cstdint>

#include "mediakit/Unknown.h"
#include "platform/Guid.h"
#include "platform/Hresult.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

// clang-format off
inline constexpr uint32_t AM_SEEKING_CanSeekAbsolute   = 0x1;
inline constexpr uint32_t AM_SEEKING_CanSeekForwards   = 0x2;
inline constexpr uint32_t AM_SEEKING_CanSeekBackwards  = 0x4;
inline constexpr uint32_t AM_SEEKING_CanGetCurrentPos  = 0x8;
inline constexpr uint32_t AM_SEEKING_CanGetStopPos     = 0x10;
inline constexpr uint32_t AM_SEEKING_CanGetDuration    = 0x20;

inline constexpr uint32_t AM_SEEKING_NoPositioning          = 0x0;
inline constexpr uint32_t AM_SEEKING_AbsolutePositioning    = 0x1;
inline constexpr uint32_t AM_SEEKING_RelativePositioning    = 0x2;
inline constexpr uint32_t AM_SEEKING_IncrementalPositioning = 0x3;
inline constexpr uint32_t AM_SEEKING_PositioningBitsMask    = 0x3;
inline constexpr uint32_t AM_SEEKING_SeekToKeyFrame         = 0x4;
inline constexpr uint32_t AM_SEEKING_ReturnTime             = 0x8;
inline constexpr uint32_t AM_SEEKING_NoFlush                = 0x20;
// clang-format on

class IMediaSeeking : public virtual Unknown {
  public:
    virtual HRESULT GetCapabilities(uint32_t* caps) = 0;
    // S_OK when every asked capability is there, S_FALSE when some, E_FAIL when none.
    virtual HRESULT CheckCapabilities(uint32_t* caps) = 0;
    // S_OK for a supported time format (TIME_FORMAT_MEDIA_TIME always; others optional).
    virtual HRESULT IsFormatSupported(const Guid& format) = 0;
    virtual HRESULT QueryPreferredFormat(Guid* format) = 0;
    virtual HRESULT GetTimeFormat(Guid* format) = 0;
    virtual HRESULT IsUsingTimeFormat(const Guid& format) = 0;
    virtual HRESULT SetTimeFormat(const Guid& format) = 0;
    virtual HRESULT GetDuration(int64_t* duration) = 0;
    virtual HRESULT GetStopPosition(int64_t* stop) = 0;
    virtual HRESULT GetCurrentPosition(int64_t* current) = 0;
    // Converts `source` from `sourceFormat` to `targetFormat` (a null GUID: the current format).
    virtual HRESULT ConvertTimeFormat(int64_t* target, const Guid* targetFormat, int64_t source,
                                      const Guid* sourceFormat) = 0;
    // Positions with AM_SEEKING_* flags; either pointer may be null to leave that value.
    virtual HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop,
                                 uint32_t stopFlags) = 0;
    virtual HRESULT GetPositions(int64_t* current, int64_t* stop) = 0;
    virtual HRESULT GetAvailable(int64_t* earliest, int64_t* latest) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
    virtual HRESULT GetPreroll(int64_t* preroll) = 0;
};

class IMediaPosition : public virtual Unknown {
  public:
    virtual HRESULT get_Duration(double* seconds) = 0;
    virtual HRESULT put_CurrentPosition(double seconds) = 0;
    virtual HRESULT get_CurrentPosition(double* seconds) = 0;
    virtual HRESULT get_StopTime(double* seconds) = 0;
    virtual HRESULT put_StopTime(double seconds) = 0;
    virtual HRESULT get_PrerollTime(double* seconds) = 0;
    virtual HRESULT put_PrerollTime(double seconds) = 0;
    virtual HRESULT put_Rate(double rate) = 0;
    virtual HRESULT get_Rate(double* rate) = 0;
    virtual HRESULT CanSeekForward(long* yes) = 0;
    virtual HRESULT CanSeekBackward(long* yes) = 0;
};

}  // namespace tessaly
