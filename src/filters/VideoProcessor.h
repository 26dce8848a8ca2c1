// VideoProcessor: turns every decoded frame into the output picture. It takes bottom-up RGB24
// frames, optionally deinterlaces them, crops the chosen picture rectangle and resamples it with
// the edge stretch of VideoGeometry into the output frame size, and passes the result on to the
// video encoder. On the way it carries the sample times through, tracks the time of the last
// frame for the engine's progress display (its IMediaSeeking / IMediaPosition), feeds the
// preview at most every 200 ms, and publishes what it decided for the status lines.
//
// A TransformFilter with a separate output buffer. Pins: "Input" (id "In"), "Output" (id
// "Out"); FindPin accepts only the ids. Created with CreateVideoProcessor (FilterControls.h),
// configured through IVideoProcessorControl before its output connects; the options can change
// only while the filter is stopped.
//
// Types: the input must be MEDIATYPE_Video / MEDIASUBTYPE_RGB24 with FORMAT_VideoInfo or
// FORMAT_VideoInfo2 and a bottom-up 24-bit bitmap header of positive size. The one output type
// is the input type as a FORMAT_VideoInfo block (a VideoInfo2 block loses its 24 extra bytes)
// with the output frame size, the image size of that frame, empty source and target rectangles
// and, when set, the frame duration. The output allocator has one buffer of one spare row more
// than the output image.
//
// Streaming: StartStreaming builds the geometry from the connected types and the options and
// publishes the status; every frame is then deinterlaced (when decided) and resampled into the
// output frame without allocating. A frame carrying a new type of another input size rebuilds
// the geometry for that size into the same output frame. A frame whose buffer is smaller than
// its picture is refused (VFW_E_INVALIDMEDIATYPE) rather than read beyond its end.
//
// Position: the first query for IMediaSeeking or IMediaPosition on the filter creates a
// pass-through whose current position is the time of the last frame that entered Transform, the
// stop position after end of stream, and upstream's answer after a flush or stop.
//
// Threads and locks: Transform runs on the decoder's streaming thread under the kit's receive
// lock; it takes the trace log's lock alone, then at most the preview lock. The getters take the
// status lock only (the streaming thread takes it only to publish a rebuilt geometry); the
// position object has its own creation lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "filters/FilterControls.h"
#include "filters/FrameResampler.h"
#include "filters/PreviewSlot.h"
#include "filters/VideoGeometry.h"
#include "mediakit/PosPassThru.h"
#include "mediakit/TransformFilter.h"

namespace tessaly {

// The position object: the renderer kind, with one conversion answered here (media time into
// the current format, which is media time too).
class VideoProcessorPosition : public RendererPosPassThru {
  public:
    using RendererPosPassThru::RendererPosPassThru;
    // A source in TIME_FORMAT_MEDIA_TIME with a null target format and a target: stores the
    // source unchanged, S_OK. Everything else goes upstream.
    HRESULT ConvertTimeFormat(int64_t* target, const Guid* targetFormat, int64_t source,
                              const Guid* sourceFormat) override;
};

class VideoProcessor : public TransformFilter, public IVideoProcessorControl {
  public:
    VideoProcessor();
    ~VideoProcessor() override;

    // IVideoProcessorControl
    HRESULT SetPreviewWindow(PreviewWindowHandle window, uint32_t layout) override;
    HRESULT SetOutputResolution(uint32_t resolution) override;
    HRESULT SetInputAspect(uint32_t mode) override;
    HRESULT SetInterlacing(uint32_t mode) override;
    HRESULT SetPictureBorder(uint32_t mode, const Rect* detected) override;
    HRESULT GetAspectInfo(int32_t* category, double* pixelAspect, double* displayAspect) override;
    HRESULT GetInterlaced(bool* deinterlaced) override;
    HRESULT GetBorderInfo(int32_t* category, double* pictureAspect, Rect* picture,
                          Rect* frame) override;
    HRESULT GetOutputSize(int32_t* width, int32_t* height) override;
    HRESULT SetFrameDuration(ReferenceTime duration) override;
    HRESULT SetSizeConstraint(SizeConstraint constraint) override;

    // IMediaSeeking / IMediaPosition: the position object, created on first request; null (no
    // such interface) when it cannot be created.
    Unknown* getInterface(const std::type_info& iid) override;
    // The position object if it exists (for tests).
    VideoProcessorPosition* existingPosition() const { return position_.load(); }

    // Type rules.
    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& in, const MediaType& out) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) override;

    // Streaming.
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Transform(MediaSample* in, MediaSample* out) override;
    // The kit's metadata, except that a start time without a stop time is not carried.
    void CopyMetadata(MediaSample* in, MediaSample* out) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;

  private:
    FrameSize outputSizeFor(const MediaType& input) const;
    GeometryOptions geometryOptions() const;
    // Builds the geometry for `input` into `outputSize` and prepares the resampler.
    HRESULT rebuildGeometry(const MediaType& input, FrameSize outputSize);
    void publishStatus();
    VideoProcessorPosition* positionObject();

    // Options: written only while stopped, under the filter lock (the setters refuse otherwise),
    // so the streaming thread reads them unguarded when it rebuilds the geometry.
    uint32_t resolution_ = 0;
    AspectMode aspectMode_ = AspectMode::FromStream;
    InterlaceMode interlaceMode_ = InterlaceMode::FromStream;
    BorderMode borderMode_ = BorderMode::Automatic;
    std::optional<Rect> detected_;
    ReferenceTime frameDuration_ = 0;
    SizeConstraint constraint_{3, 3};

    // Per-stream state: built in StartStreaming, used by the streaming thread, freed in
    // StopStreaming.
    VideoGeometry geometry_;
    FrameResampler resampler_;
    BitmapInfoHeader outputHeader_;  // of the output type, for the preview

    std::mutex statusLock_;
    GeometryStatus status_;

    std::mutex creationLock_;
    std::unique_ptr<VideoProcessorPosition> positionOwner_;
    std::atomic<VideoProcessorPosition*> position_{nullptr};

    PreviewSlot preview_;
};

}  // namespace tessaly
