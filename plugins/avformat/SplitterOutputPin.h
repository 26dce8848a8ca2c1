// SplitterOutputPin: one output of the splitter ("Video", "Audio", "Audio 2", ..., "Subtitle").
// It carries one stream, or, for "Subtitle", every subtitle stream of the file of which one at a
// time is enabled (IAMStreamSelect: Count, Info with each stream's media type and the
// AMSTREAMSELECTINFO_ENABLED flag, Enable); a subtitle pin with none enabled delivers nothing but
// its segments and end of stream.
//
// Delivery: the reading thread copies each packet into a buffer of the pin's allocator and queues
// it; the pin's OutputQueue thread delivers it downstream. Samples carry start (and stop, when the
// packet has a duration) times in 100 ns relative to the current segment's start, the packet's
// decode time as media time on the same scale when the container gives one, the sync-point flag
// of key frames, and the discontinuity flag on the first sample after a start, a seek, a skipped
// packet or a change of the enabled subtitle stream (which also carries the new media type when
// it differs). Video of a container without times (elementary streams) is timed by counting
// frames.
//
// Seeking: IMediaSeeking and IMediaPosition are answered by the splitter (SplitterFilter.h). The
// first connected output pin always moves the position; another pin only moves it to a position
// the current segment does not already start at, so that a graph asking every stream's renderer
// for the same position seeks the file once.
//
// Threads: connection and stream selection on the graph's thread; deliver*/flush* on the
// splitter's reading thread (flush also from the seeking thread, as the splitter orders it).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "avformat/DemuxInput.h"
#include "mediakit/BasePin.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/OutputQueue.h"
#include "mediakit/Seeking.h"

namespace tessaly {

class SplitterFilter;

// Times of one packet, 100 ns from the file's zero.
struct PacketTimes {
    std::optional<ReferenceTime> start;
    std::optional<ReferenceTime> decode;
    ReferenceTime duration = 0;
};

class SplitterOutputPin : public BaseOutputPin,
                          public IMediaSeeking,
                          public IMediaPosition,
                          public IAMStreamSelect {
  public:
    // `streams`: one stream, or every subtitle stream for the "Subtitle" pin; `enabled`: the
    // index into `streams` delivered first (-1: none).
    SplitterOutputPin(SplitterFilter* filter, std::recursive_mutex* lock, std::string name,
                      std::vector<DemuxStream> streams, int enabled);
    ~SplitterOutputPin() override;

    Unknown* getInterface(const std::type_info& iid) override;

    // BasePin / BaseOutputPin
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // For a container without times (elementary video): time packets by counting frames from
    // the segment's start at the type's frame duration. Before streaming.
    void countFramesWithoutTimes();

    // Streams of this pin and the one enabled now.
    const std::vector<DemuxStream>& streams() const { return streams_; }
    bool carries(int streamIndex) const;
    bool isSubtitlePin() const;

    // Reading thread. deliverPacket: S_OK (also for a packet of a stream not enabled, or one
    // skipped because it does not fit a buffer), S_FALSE when the pin takes nothing more until a
    // flush, or the failure (the splitter is stopping). The others queue their notification.
    HRESULT deliverPacket(const AVPacket& packet, const PacketTimes& times,
                          ReferenceTime segmentStart);
    void deliverNewSegment(ReferenceTime start, ReferenceTime stop, double rate);
    // Once per segment; later calls do nothing.
    // Once per segment; later calls do nothing.
    void deliverEndOfStream();
    // Seeking thread, around a seek: drop what is queued, flush downstream, and resume.
    void beginFlush();
    void endFlush();
    // Whether the pin wants no more samples (downstream said so, or it failed) until a flush.
    bool isDone() const;
    // The end of the stop position was reached for this pin's stream.
    bool reachedStop() const { return reachedStop_; }
    void setReachedStop() { reachedStop_ = true; }
    // Whether end of stream went out in the current segment.
    bool endOfStreamSent() const { return endOfStreamSent_; }

    // IAMStreamSelect (the "Subtitle" pin only).
    HRESULT Count(uint32_t* streams) override;
    HRESULT Info(uint32_t index, MediaType* type, uint32_t* flags, uint32_t* language,
                 uint32_t* group, std::string* name) override;
    HRESULT Enable(uint32_t index, uint32_t flags) override;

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

    // IMediaPosition (seconds)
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

  private:
    SplitterFilter* splitter_;
    std::vector<DemuxStream> streams_;
    MediaType offered_;                  // the type the pin proposes (its first stream's, or the
                                         // enabled one's when created)
    std::atomic<int> enabled_;           // index into streams_, -1 none
    std::atomic<bool> switched_{false};  // the enabled stream changed since the last sample
    int deliveredStream_ = -1;           // reading thread: index of the last delivered stream
    ReferenceTime frameDuration_ = 0;    // video: the frame duration of the stream's type
    std::optional<ReferenceTime> nextFrameTime_;  // reading thread: for packets without times
    bool discontinuity_ = true;                   // reading thread
    bool reachedStop_ = false;                    // reading thread
    bool endOfStreamSent_ = false;                // reading thread
    std::unique_ptr<OutputQueue> queue_;
};

}  // namespace tessaly
