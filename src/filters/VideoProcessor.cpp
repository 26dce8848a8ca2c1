/*
 * Negotiates RGB24 types between the two pins and rescales incoming frames to the agreed output
 * size. The setters store options, and outputSizeFor derives from them the size that offering,
 * checking and buffer sizing share. StartStreaming builds geometry_ and resampler_ from the
 * connected types, Transform works from them and rebuilds them when the input size changes, and
 * StopStreaming empties them. The getters read a separate copy, status_, under its own lock. The
 * position object exists only after a query for it, so streaming calls test position_ for null.
 */
#include "filters/VideoProcessor.h"

#include <algorithm>
#include <new>

#include "filters/FilterFactory.h"
#include "filters/FilterTrace.h"
#include "filters/MediaTypeAccessors.h"
#include "filters/VideoTypeRules.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"

namespace tessaly {

namespace {

// These limits are inclusive: resolution 4 is stored, 5 gives E_INVALIDARG. The arguments are
// unsigned, so no lower bound is tested.
constexpr uint32_t kMaxResolution = 4;
constexpr uint32_t kMaxAspectMode = 3;
constexpr uint32_t kMaxInterlaceMode = 2;
constexpr uint32_t kMaxBorderMode = 6;

}  // namespace

// ---- Position --------------------------------------------------------------------------------

HRESULT VideoProcessorPosition::ConvertTimeFormat(int64_t* target, const Guid* targetFormat,
                                                  int64_t source, const Guid* sourceFormat) {
    // The engine converts the media time it read into "the current format" (media time here).
    if (sourceFormat && *sourceFormat == TIME_FORMAT_MEDIA_TIME && !targetFormat && target) {
        *target = source;
        return S_OK;
    }
    return RendererPosPassThru::ConvertTimeFormat(target, targetFormat, source, sourceFormat);
}

// ---- Construction and the control interface --------------------------------------------------

VideoProcessor::VideoProcessor() : TransformFilter(CLSID_VideoProcessor, "Input", "Output") {}

VideoProcessor::~VideoProcessor() = default;

// Unlike the option setters, this neither takes the filter lock nor asks whether the filter is
// active, so the window can be changed while streaming.
HRESULT VideoProcessor::SetPreviewWindow(PreviewWindowHandle window, uint32_t layout) {
    return preview_.attach(window, layout);
}

HRESULT VideoProcessor::SetOutputResolution(uint32_t resolution) {
    std::lock_guard lock(filterLock());
    // The state test and the store share one hold of the filter lock. The state is tested first,
    // so a bad value on an active filter yields VFW_E_NOT_STOPPED, not E_INVALIDARG.
    if (isActive())
        return VFW_E_NOT_STOPPED;
    if (resolution > kMaxResolution)
        return E_INVALIDARG;
    // StartStreaming takes the output size from the connected type, so a new resolution changes
    // the frame size only once the output type is negotiated again.
    resolution_ = resolution;
    return S_OK;
}

HRESULT VideoProcessor::SetInputAspect(uint32_t mode) {
    std::lock_guard lock(filterLock());
    if (isActive())
        return VFW_E_NOT_STOPPED;
    if (mode > kMaxAspectMode)
        return E_INVALIDARG;
    // The range test has to precede this cast, which would turn any number into an AspectMode
    // without complaint.
    aspectMode_ = AspectMode(mode);
    return S_OK;
}

HRESULT VideoProcessor::SetInterlacing(uint32_t mode) {
    std::lock_guard lock(filterLock());
    if (isActive())
        return VFW_E_NOT_STOPPED;
    if (mode > kMaxInterlaceMode)
        return E_INVALIDARG;
    interlaceMode_ = InterlaceMode(mode);
    return S_OK;
}

HRESULT VideoProcessor::SetPictureBorder(uint32_t mode, const Rect* detected) {
    std::lock_guard lock(filterLock());
    if (isActive())
        return VFW_E_NOT_STOPPED;
    if (mode > kMaxBorderMode)
        return E_INVALIDARG;
    borderMode_ = BorderMode(mode);
    // A null rectangle erases the one from an earlier call, so a mode change never keeps a stale
    // detection.
    if (detected)
        detected_ = *detected;
    else
        detected_.reset();
    return S_OK;
}

HRESULT VideoProcessor::SetFrameDuration(ReferenceTime duration) {
    std::lock_guard lock(filterLock());
    if (isActive())
        return VFW_E_NOT_STOPPED;
    // Zero means no override: GetMediaType then leaves the input's own time per frame in the
    // output type.
    frameDuration_ = duration;
    return S_OK;
}

HRESULT VideoProcessor::SetSizeConstraint(SizeConstraint constraint) {
    std::lock_guard lock(filterLock());
    if (isActive())
        return VFW_E_NOT_STOPPED;
    constraint_ = constraint;
    return S_OK;
}

HRESULT VideoProcessor::GetAspectInfo(int32_t* category, double* pixelAspect,
                                      double* displayAspect) {
    // All pointers are tested before any is written, so a failing call leaves the caller's
    // variables untouched.
    if (!category || !pixelAspect || !displayAspect)
        return E_POINTER;
    // One hold of the lock makes the three values come from the same published geometry. They
    // outlive a stop, because StopStreaming does not clear status_.
    std::lock_guard lock(statusLock_);
    *category = int32_t(status_.aspectCategory);
    *pixelAspect = status_.pixelAspect;
    *displayAspect = status_.displayAspect;
    return S_OK;
}

HRESULT VideoProcessor::GetInterlaced(bool* deinterlaced) {
    if (!deinterlaced)
        return E_POINTER;
    std::lock_guard lock(statusLock_);
    *deinterlaced = status_.deinterlace;
    return S_OK;
}

HRESULT VideoProcessor::GetBorderInfo(int32_t* category, double* pictureAspect, Rect* picture,
                                      Rect* frame) {
    if (!category || !pictureAspect || !picture || !frame)
        return E_POINTER;
    std::lock_guard lock(statusLock_);
    *category = int32_t(status_.borderCategory);
    *pictureAspect = status_.pictureAspect;
    *picture = status_.picture;
    *frame = status_.frame;
    return S_OK;
}

HRESULT VideoProcessor::GetOutputSize(int32_t* width, int32_t* height) {
    if (!width || !height)
        return E_POINTER;
    std::lock_guard lock(statusLock_);
    *width = status_.outWidth;
    *height = status_.outHeight;
    return S_OK;
}

Unknown* VideoProcessor::getInterface(const std::type_info& iid) {
    if (iid == typeid(IMediaSeeking) || iid == typeid(IMediaPosition))
        return positionObject();
    return TransformFilter::getInterface(iid);
}

VideoProcessorPosition* VideoProcessor::positionObject() {
    // Without this lock two simultaneous first queries could each create an object, and the second
    // reset would delete the one already handed out.
    std::lock_guard lock(creationLock_);
    if (!positionOwner_) {
        positionOwner_.reset(new (std::nothrow) VideoProcessorPosition(this, GetPin(0)));
        // Stored only after construction has finished, so the streaming thread can load the
        // pointer without creationLock_. After a failed allocation it stays null and the next
        // query tries again.
        position_.store(positionOwner_.get());
    }
    return positionOwner_.get();
}

// ---- Media types -----------------------------------------------------------------------------

FrameSize VideoProcessor::outputSizeFor(const MediaType& input) const {
    // GetMediaType, CheckTransform and DecideBufferSize all come here; a size computed differently
    // in one of them would make the filter refuse its own offer or request a buffer that doesn't
    // fit.
    return ComputeOutputSizeForType(resolution_, &input, constraint_);
}

HRESULT VideoProcessor::CheckInputType(const MediaType& type) {
    return checkRgb24VideoType(type);
}

HRESULT VideoProcessor::CheckTransform(const MediaType& in, const MediaType& out) {
    if (CheckInputType(in) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (out.majorType != in.majorType || out.subType != in.subType ||
        out.formatType != FORMAT_VideoInfo) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // While streaming, a frame of another size is scaled into the frame already agreed on.
    if (isActive() && GetPin(1)->isConnected() && out == GetPin(1)->currentMediaType())
        return S_OK;
    auto header = FormatBitmapHeader(&out);
    // Outside the streaming case, only the size GetMediaType would offer for this input is
    // accepted.
    FrameSize size = outputSizeFor(in);
    if (!header || header->width != size.width || header->height != size.height)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT VideoProcessor::GetMediaType(int position, MediaType* type) {
    BasePin* input = GetPin(0);
    if (!input->isConnected())
        return E_UNEXPECTED;
    // The position is judged before the pointer, so asking for position 1 ends the enumeration
    // even with a null type.
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!type)
        return E_POINTER;
    const MediaType& in = input->currentMediaType();
    FrameSize size = outputSizeFor(in);
    // The output block is a VIDEOINFOHEADER: from a VIDEOINFOHEADER2 the interlace,
    // copy-protection, picture aspect and control fields are dropped; whatever follows the bitmap
    // header is kept.
    VideoInfoHeader vih;
    if (in.formatType == FORMAT_VideoInfo2) {
        auto v2 = VideoInfoHeader2::read(in.formatBytes());
        if (!v2)
            return VFW_E_TYPE_NOT_ACCEPTED;
        vih.bitRate = v2->bitRate;
        vih.bitErrorRate = v2->bitErrorRate;
        vih.avgTimePerFrame = v2->avgTimePerFrame;
        vih.bmi = v2->bmi;
        vih.trailing = std::move(v2->trailing);
    } else {
        auto v = VideoInfoHeader::read(in.formatBytes());
        if (!v)
            return VFW_E_TYPE_NOT_ACCEPTED;
        vih = std::move(*v);
    }
    // The input's rectangles are in input pixels and need not fit the resized frame, so they are
    // not carried over.
    vih.source = Rect{};
    vih.target = Rect{};
    if (frameDuration_ != 0)
        vih.avgTimePerFrame = frameDuration_;
    vih.bmi.width = size.width;
    vih.bmi.height = size.height;
    // Size and image bytes must change together; the input's sizeImage describes the old frame.
    vih.bmi.sizeImage = dibImageBytes(size.width, size.height, vih.bmi.bitCount);
    // Starting from a copy keeps the remaining fields of the input type. The caller's type is
    // assigned only at the end, so a format block that cannot be read leaves it unchanged.
    MediaType out = in;
    out.formatType = FORMAT_VideoInfo;
    out.format = vih.toBytes();
    *type = std::move(out);
    return S_OK;
}

HRESULT VideoProcessor::DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) {
    if (!allocator || !request)
        return E_POINTER;
    auto* input = static_cast<BaseInputPin*>(GetPin(0));
    if (!input->isConnected())
        return E_UNEXPECTED;
    AllocatorProperties inputProps;
    if (!input->allocator())
        return E_UNEXPECTED;
    HRESULT hr = input->allocator()->GetProperties(&inputProps);
    if (failed(hr))
        return hr;
    const MediaType& in = input->currentMediaType();
    FrameSize size = outputSizeFor(in);
    auto header = FormatBitmapHeader(&in);
    int bitCount = header ? header->bitCount : 24;
    // One spare row beyond the image.
    request->cBuffers = 1;
    // With 2160-byte rows and a height of 576, 577 rows are requested: 1,246,320 bytes.
    request->cbBuffer = int32_t(dibRowBytes(size.width, bitCount) * uint32_t(size.height + 1));
    AllocatorProperties actual;
    hr = allocator->SetProperties(*request, &actual);
    if (failed(hr))
        return hr;
    // An allocator may succeed yet grant less than requested, which would leave Transform without
    // room for the picture.
    if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer)
        return E_FAIL;
    return S_OK;
}

// ---- Streaming -------------------------------------------------------------------------------

GeometryOptions VideoProcessor::geometryOptions() const {
    GeometryOptions o;
    o.resolution = resolution_;
    o.aspectMode = aspectMode_;
    o.interlaceMode = interlaceMode_;
    o.borderMode = borderMode_;
    o.detected = detected_;
    return o;
}

HRESULT VideoProcessor::rebuildGeometry(const MediaType& input, FrameSize outputSize) {
    GeometryOptions options = geometryOptions();
    // geometryOptions leaves this field unset; it carries the agreed frame size, which a rebuild
    // during streaming must not alter.
    options.outputSize = outputSize;
    // Built in a local so that a failure leaves the current geometry_ in place.
    VideoGeometry g;
    GeometryError error = BuildGeometry(geometryInputForType(&input), options, constraint_, g);
    if (error == GeometryError::OutOfMemory)
        return E_OUTOFMEMORY;
    if (error != GeometryError::None)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Must run before the move below, while g still holds its tables. The resampler and geometry_
    // have to describe the same frame.
    if (!resampler_.prepare(g))
        return E_OUTOFMEMORY;
    geometry_ = std::move(g);
    return S_OK;
}

void VideoProcessor::publishStatus() {
    // Computed before locking, so a getter waits only for the copy.
    GeometryStatus status = geometry_.status();
    std::lock_guard lock(statusLock_);
    status_ = status;
}

HRESULT VideoProcessor::StartStreaming() {
    preview_.restartClock();
    const MediaType& out = GetPin(1)->currentMediaType();
    auto header = FormatBitmapHeader(&out);
    if (!header)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Kept as a member because Transform hands it to the preview with each finished picture.
    outputHeader_ = *header;
    HRESULT hr =
        rebuildGeometry(GetPin(0)->currentMediaType(), FrameSize{header->width, header->height});
    if (failed(hr))
        return hr;
    publishStatus();
    return S_OK;
}

HRESULT VideoProcessor::StopStreaming() {
    if (VideoProcessorPosition* position = position_.load())
        position->ResetMediaTime();
    // Replacing the object frees its tables and leaves rowTaps empty, which makes Transform refuse
    // frames until the next StartStreaming.
    geometry_ = VideoGeometry{};
    resampler_ = FrameResampler{};
    return S_OK;
}

void VideoProcessor::CopyMetadata(MediaSample* in, MediaSample* out) {
    TransformFilter::CopyMetadata(in, out);
    // Pictures leave timed only when both times are known: a start alone says nothing about
    // how long the resampled picture lasts.
    if (in->GetTime(nullptr, nullptr) != S_OK)
        out->SetTime(nullptr, nullptr);
}

HRESULT VideoProcessor::Transform(MediaSample* in, MediaSample* out) {
    traceSampleRecord(kTraceVideoProcessorSamples, "VideoProcessor::Receive", in);
    // Recorded before any check, so a frame refused below still moves the reported position.
    if (VideoProcessorPosition* position = position_.load())
        position->RegisterMediaTime(in);

    if (const MediaType* changed = in->GetMediaType()) {
        // The input pin has accepted the new type; frames of a new size need their own tables.
        GeometryInput facts = geometryInputForType(changed);
        // A new type with unchanged dimensions keeps the existing tables.
        if (facts.width != geometry_.inWidth || facts.height != geometry_.inHeight) {
            HRESULT hr =
                rebuildGeometry(*changed, FrameSize{geometry_.outWidth, geometry_.outHeight});
            if (failed(hr))
                return hr;
            publishStatus();
        }
    }

    const VideoGeometry& g = geometry_;
    // Empty rowTaps means no geometry has been built. The size tests must come before the pointers
    // are used, since the loops run over whole images.
    if (g.rowTaps.empty() || uint32_t(in->GetSize()) < g.inImageSize)
        return VFW_E_INVALIDMEDIATYPE;
    if (uint32_t(out->GetSize()) < g.outImageSize)
        return VFW_E_BUFFER_OVERFLOW;
    const uint8_t* src = in->GetPointer();
    uint8_t* dst = out->GetPointer();
    if (g.deinterlace) {
        // Deinterlacing writes to a buffer owned by the geometry, leaving the input sample
        // unmodified; the resampler then reads from there instead.
        uint8_t* buffer = geometry_.deinterlaceBuffer.data();
        deinterlaceFrame(g, src, buffer);
        src = buffer;
    }
    resampler_.resample(g, src, dst);
    // The buffer is one row larger than the picture, so the real length has to be set explicitly.
    out->SetActualDataLength(int32_t(g.outImageSize));

    // Comes after resampling because the preview shows the finished output, matching
    // outputHeader_.
    preview_.offer(outputHeader_, dst);
    return S_OK;
}

HRESULT VideoProcessor::EndOfStream() {
    // The position object is told before the base class handles the end of the stream.
    if (VideoProcessorPosition* position = position_.load())
        position->EOS();
    return TransformFilter::EndOfStream();
}

HRESULT VideoProcessor::EndFlush() {
    if (VideoProcessorPosition* position = position_.load())
        position->ResetMediaTime();
    return TransformFilter::EndFlush();
}

// ---- Factory ---------------------------------------------------------------------------------

HRESULT CreateVideoProcessor(Unknown* outer, RefPtr<IBaseFilter>* result) {
    return createOwnFilter<VideoProcessor>(outer, result);
}

}  // namespace tessaly
