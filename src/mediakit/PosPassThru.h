// Position pass-through: IMediaSeeking and IMediaPosition for a filter that cannot seek itself,
// forwarding every call to the upstream pin connected to the filter's input (which forwards
// further up, to the splitter or source that really seeks).
//
// RendererPosPassThru adds what a renderer (or a filter that stands for one in progress display)
// knows better than upstream: the current position is the start time of the last sample it
// registered; at end of stream the position becomes the stop position (asked upstream when the
// position is read, never on the streaming thread that reports the end); a reset (flush, stop)
// forgets it, and the current position is asked upstream again.
//
// Both are helper objects owned by a filter: their reference count is the filter's. Seeking
// calls come from the graph thread; Register*/EOS/Reset come from the streaming thread; the
// registered time is guarded by its own lock.
#pragma once

#include <mutex>

#include "mediakit/Pin.h"
#include "mediakit/Seeking.h"
#include "mediakit/Unknown.h"

namespace tessaly {

class MediaSample;

class PosPassThru : public OwnedUnknown, public IMediaSeeking, public IMediaPosition {
  public:
    // `owner`: the filter (reference count); `input`: the filter's input pin, whose peer is asked.
    PosPassThru(Unknown* owner, IPin* input);
    ~PosPassThru() override;

    // IMediaSeeking
    HRESULT GetCapabilities(uint32_t* caps) override;
    HRESULT CheckCapabilities(uint32_t* caps) override;
    HRESULT IsFormatSupported(const Guid& format) override;
    HRESULT QueryPreferredFormat(Guid* format) override;
    HRESULT GetTimeFormat(Guid* format) override;
    HRESULT IsUsingTimeFormat(const Guid& format) override;
    HRESULT SetTimeFormat(const Guid& format) override;
    HRESULT GetDuration(int64_t* duration) override;
    HRESULT GetStopPosition(int64_t* stop) override;
    HRESULT GetCurrentPosition(int64_t* current) override;
    HRESULT ConvertTimeFormat(int64_t* target, const Guid* targetFormat, int64_t source,
                              const Guid* sourceFormat) override;
    HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop,
                         uint32_t stopFlags) override;
    HRESULT GetPositions(int64_t* current, int64_t* stop) override;
    HRESULT GetAvailable(int64_t* earliest, int64_t* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(int64_t* preroll) override;

    // IMediaPosition (seconds), answered through the upstream IMediaPosition, or through its
    // IMediaSeeking in media time when upstream offers only that.
    HRESULT get_Duration(double* seconds) override;
    HRESULT put_CurrentPosition(double seconds) override;
    HRESULT get_CurrentPosition(double* seconds) override;
    HRESULT get_StopTime(double* seconds) override;
    HRESULT put_StopTime(double seconds) override;
    HRESULT get_PrerollTime(double* seconds) override;
    HRESULT put_PrerollTime(double seconds) override;
    HRESULT put_Rate(double rate) override;
    HRESULT get_Rate(double* rate) override;
    HRESULT CanSeekForward(long* yes) override;
    HRESULT CanSeekBackward(long* yes) override;

  protected:
    // The upstream interfaces; null when the input is not connected or upstream has none.
    RefPtr<IMediaSeeking> upstreamSeeking();
    RefPtr<IMediaPosition> upstreamPosition();
    // A position known here (renderers); E_FAIL to ask upstream.
    virtual HRESULT GetMediaTime(int64_t* start, int64_t* stop);

    IPin* input_;
};

class RendererPosPassThru : public PosPassThru {
  public:
    RendererPosPassThru(Unknown* owner, IPin* input);

    // The start (and stop) time of the sample just rendered or processed. Sample times count
    // from the start of the current segment: the segment start the input pin was given
    // (NewSegment) is added, so the position is a media position also after a seek.
    HRESULT RegisterMediaTime(MediaSample* sample);
    HRESULT RegisterMediaTime(int64_t start, int64_t stop);
    // Forget the registered time (flush, stop).
    HRESULT ResetMediaTime();
    // End of stream: the position becomes the stop position.
    HRESULT EOS();

    HRESULT GetCurrentPosition(int64_t* current) override;
    HRESULT get_CurrentPosition(double* seconds) override;

  protected:
    HRESULT GetMediaTime(int64_t* start, int64_t* stop) override;

  private:
    std::mutex mutex_;
    bool known_ = false;
    bool atEnd_ = false;  // end of stream: the position is the stop position
    int64_t start_ = 0;
    int64_t stop_ = 0;
};

}  // namespace tessaly
