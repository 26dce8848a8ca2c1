/*
 * Copies each media sample from the input pin to the output pin and, for video and audio, rewrites
 * its times. submitInput() keeps the newest timed copy in held_ and delivers the one before it,
 * since a sample's end is set from the start of its successor. finish() sends the last copy on,
 * while interrupt(), StartStreaming() and StopStreaming() discard it. held_ has its own lock, and
 * StartStreaming() resets the timing state for a new run. Media type questions are answered by
 * shared functions that take kind_.
 */
#include "filters/PostProcessor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "filters/FilterFactory.h"
#include "filters/FilterTrace.h"
#include "filters/MediaTypeAccessors.h"
#include "filters/PauseGate.h"
#include "filters/PostProcessorTypes.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"
#include "tracelog/TraceLog.h"

namespace tessaly {

namespace {

// Compressed audio whose late start may be filled with zero bytes.
bool isPaddableAudio(const Guid& subtype) {
    return subtype == MEDIASUBTYPE_DOLBY_AC3 || subtype == MEDIASUBTYPE_WAVE_AC3 ||
           subtype == MEDIASUBTYPE_DTS || subtype == MEDIASUBTYPE_MP3 ||
           subtype == MEDIASUBTYPE_MPEG1Audio;
}

}  // namespace

// ---- Pins ------------------------------------------------------------------------------------

PostProcessorInputPin::PostProcessorInputPin(PostProcessor* filter, std::string name)
    : TransformInputPin(filter, std::move(name)), post_(filter) {}

// Unless the filter is stopped, only the type already in use is accepted, so the format cannot
// change under a running stream.
HRESULT PostProcessorInputPin::CheckMediaType(const MediaType& type) {
    if (!isStopped())
        return type == currentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return post_->CheckInputType(type);
}

HRESULT PostProcessorInputPin::NotifyAllocator(MemAllocator* allocator, bool readOnly) {
    if (!allocator)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    // The base call comes first so that the input pin knows its new allocator before the output
    // chooses again: DecideBufferSize() takes its sizes from the input's allocator.
    HRESULT hr = BaseInputPin::NotifyAllocator(allocator, readOnly);
    if (failed(hr))
        return hr;
    auto* output = static_cast<BaseOutputPin*>(post_->GetPin(1));
    if (output->isConnected() && output->inputPin()) {
        RefPtr<MemAllocator> chosen;
        // On failure the output keeps the allocator it has, which still works.
        if (succeeded(output->DecideAllocator(output->inputPin(), &chosen)) && chosen)
            output->useAllocator(chosen.get());
    }
    return S_OK;
}

PostProcessorOutputPin::PostProcessorOutputPin(PostProcessor* filter, std::string name)
    : TransformOutputPin(filter, std::move(name)), post_(filter) {}

HRESULT PostProcessorOutputPin::CheckMediaType(const MediaType& type) {
    if (!isStopped())
        return type == currentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    BasePin* input = post_->GetPin(0);
    // Output types are judged against the input's type, so without a connected input there is
    // nothing to compare with.
    if (!input->isConnected())
        return E_INVALIDARG;
    return post_->CheckTransform(input->currentMediaType(), type);
}

// ---- Filter ----------------------------------------------------------------------------------

PostProcessor::PostProcessor(PostProcessorKind kind)
    : StreamTransformFilter(CLSID_PostProcessor, "Input", "Output"), kind_(kind) {}

PostProcessor::~PostProcessor() = default;

std::unique_ptr<TransformInputPin> PostProcessor::createInputPin(const std::string& name) {
    return std::make_unique<PostProcessorInputPin>(this, name);
}

std::unique_ptr<TransformOutputPin> PostProcessor::createOutputPin(const std::string& name) {
    return std::make_unique<PostProcessorOutputPin>(this, name);
}

bool PostProcessor::isVideo() const {
    return streamKindOf(kind_) == StreamKind::Video;
}

bool PostProcessor::isAudio() const {
    return streamKindOf(kind_) == StreamKind::Audio;
}

// Seeking and position requests share one pass-through object, which is built on first use around
// the input pin. The lock keeps two simultaneous first requests from building two. If the
// allocation fails, the caller gets null and a later request tries again.
Unknown* PostProcessor::getInterface(const std::type_info& iid) {
    if (iid == typeid(IMediaSeeking) || iid == typeid(IMediaPosition)) {
        std::lock_guard lock(creationLock_);
        if (!position_)
            position_.reset(new (std::nothrow) PosPassThru(this, GetPin(0)));
        return position_.get();
    }
    return StreamTransformFilter::getInterface(iid);
}

HRESULT PostProcessor::CheckInputType(const MediaType& type) {
    return postProcessorCheckInputType(kind_, type);
}

HRESULT PostProcessor::CheckTransform(const MediaType& in, const MediaType& out) {
    return postProcessorCheckTransform(kind_, in, out);
}

// Offers exactly one type, derived from the connected input's, at position 0. The position is
// tested before the pointer, so a higher position ends the enumeration even with a null type.
HRESULT PostProcessor::GetMediaType(int position, MediaType* type) {
    BasePin* input = GetPin(0);
    if (!input->isConnected())
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!type)
        return E_POINTER;
    *type = postProcessorOutputType(kind_, input->currentMediaType());
    return S_OK;
}

HRESULT PostProcessor::DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) {
    if (!allocator || !request)
        return E_POINTER;
    // These values apply when the input has no allocator yet; kMinimumBufferBytes then sets the
    // size.
    AllocatorProperties in{0, 1, 0, 0};
    auto* input = static_cast<BaseInputPin*>(GetPin(0));
    if (input->isConnected() && input->allocator()) {
        HRESULT hr = input->allocator()->GetProperties(&in);
        if (failed(hr))
            return hr;
    }
    // Two are needed because held_ keeps one buffer while the next sample is copied into the
    // other. pad() likewise fills one while the first real sample occupies the other. With a
    // single buffer the filter would wait for itself.
    request->cBuffers = 2;
    request->cbBuffer = std::max(in.cbBuffer, kMinimumBufferBytes);
    // Copies land in these buffers: they must be at least as aligned as the ones they come from.
    request->cbAlign = std::max(request->cbAlign, in.cbAlign);
    AllocatorProperties actual;
    HRESULT hr = allocator->SetProperties(*request, &actual);
    if (failed(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked, so the granted values are
    // checked as well.
    if (actual.cBuffers < 2 || actual.cbBuffer < request->cbBuffer || actual.cbAlign < in.cbAlign)
        return E_FAIL;
    return S_OK;
}

HRESULT PostProcessor::CompleteConnect(PinDirection direction, IPin*) {
    IFilterGraph* g = graph();
    if (!g)
        return VFW_E_NOT_IN_GRAPH;
    BasePin* input = GetPin(0);
    if (direction == PinDirection::Output && input->isConnected()) {
        // Upstream chooses its allocator again, now that the output's buffers can follow it.
        MediaType current = input->currentMediaType();
        return g->ReconnectEx(input, &current);
    }
    return S_OK;
}

// ---- Streaming -------------------------------------------------------------------------------

bool PostProcessor::stopping() {
    MemAllocator* allocator = output_->allocator();
    return !allocator || !allocator->isCommitted();
}

// Moves the sample out under the lock, so the caller delivers or releases it with the lock already
// free.
RefPtr<MediaSample> PostProcessor::takeHeld() {
    std::lock_guard lock(heldLock_);
    return std::move(held_);
}

bool PostProcessor::holdsSample() {
    std::lock_guard lock(heldLock_);
    return held_ != nullptr;
}

HRESULT PostProcessor::StartStreaming() {
    prevEnd_ = 0;
    prevDecodeStart_ = 0;
    havePrevDecode_ = false;
    havePrev_ = false;
    baseTime_ = 0;
    baseSet_ = false;
    prevUntimed_ = true;
    useBaseTime_ = false;
    paddingAllowed_ = false;
    bytesPerSecond_ = 0;
    takeHeld();
    if (isAudio()) {
        const MediaType& in = GetPin(0)->currentMediaType();
        bytesPerSecond_ = FormatAudioBytesPerSecond(&in);
        // A rate of zero rules padding out, which also protects pad() from dividing by zero.
        paddingAllowed_ = bytesPerSecond_ != 0 && isPaddableAudio(in.subType);
    }
    return S_OK;
}

HRESULT PostProcessor::StopStreaming() {
    takeHeld();
    return S_OK;
}

// Sends zero bytes that cover the time from 0 to baseTime_, ahead of the first real sample. At
// 48000 bytes per second and a base time of 5,000,000 (half a second in 100-ns units) that is
// 24000 bytes.
HRESULT PostProcessor::pad(MediaSample* input, MediaSample* first) {
    // The product is formed in 64 bits: 48000 * 5,000,000 is already far beyond 32.
    uint64_t padding64 =
        uint64_t(bytesPerSecond_) * uint64_t(baseTime_) / uint64_t(kUnitsPerSecond);
    auto remaining = uint32_t(padding64);
    traceRecord("context=\"Audio PostProcessor::Receive\" bytespersec=\"%u\" padding=\"%u\"",
                bytesPerSecond_, remaining);
    uint64_t sent = 0;
    ReferenceTime previousEnd = 0;
    bool firstBuffer = true;
    while (remaining > 0) {
        RefPtr<MediaSample> buffer;
        HRESULT hr = output_->GetDeliveryBuffer(&buffer, nullptr, nullptr, 0);
        if (failed(hr))
            return stopping() ? VFW_E_WRONG_STATE : hr;
        buffer->SetDiscontinuity(firstBuffer);
        buffer->SetPreroll(input->IsPreroll() == S_OK);
        buffer->SetSyncPoint(true);
        buffer->SetMediaTime(nullptr, nullptr);
        uint32_t n = std::min(remaining, uint32_t(buffer->GetSize()));
        std::memset(buffer->GetPointer(), 0, n);
        buffer->SetActualDataLength(int32_t(n));
        sent += n;
        remaining -= n;
        // Ends are computed from the running total, so rounding does not add up, and the last one
        // is baseTime_ itself, where the real audio starts. With 10000-byte buffers, the 24000
        // bytes end at 2083333, 4166666 and 5000000.
        ReferenceTime end = remaining == 0
                                ? baseTime_
                                : ReferenceTime(sent * uint64_t(kUnitsPerSecond) / bytesPerSecond_);
        buffer->SetTime(previousEnd, end);
        previousEnd = end;
        hr = output_->Deliver(buffer.get());
        if (failed(hr))
            return hr;
        firstBuffer = false;
    }
    // The discontinuity mark belongs to whatever goes out first. The real sample carries it only
    // when the padding came to no bytes at all.
    first->SetDiscontinuity(firstBuffer);
    return S_OK;
}

void PostProcessor::admit() {
    PauseGate::instance().wait();
}

// Video and audio samples are copied, retimed against the previous one and then exchanged for the
// held copy. S_OK can therefore mean that the sample was only stored, and a delivery error
// returned here concerns the sample before it.
HRESULT PostProcessor::submitInput(MediaSample* sample) {
    if (isVideo())
        traceSampleRecord(kTraceVideoPostProcessorSamples, "Video PostProcessor::Receive", sample);
    else if (isAudio())
        traceSampleRecord(kTraceAudioPostProcessorSamples, "Audio PostProcessor::Receive", sample);
    else
        traceSampleRecord(kTraceGenericPostProcessorSamples, "Generic PostProcessor::Receive",
                          sample);

    // Samples that are not on the media stream go on as they are, neither copied nor retimed.
    if (sample->GetStreamId() != AM_STREAM_MEDIA)
        return output_->Deliver(sample);

    // Times and type are changed on the copy, so the upstream sample stays untouched.
    RefPtr<MediaSample> copy = Copy(sample);
    if (!copy)
        return stopping() ? VFW_E_WRONG_STATE : E_UNEXPECTED;
    // A type carried along is the input's; downstream knows the stream by the output's.
    if (const MediaType* carried = copy->GetMediaType()) {
        MediaType outputType = postProcessorOutputType(kind_, *carried);
        copy->SetMediaType(&outputType);
    }
    // Other streams are sent at once with the times Copy() gave them; nothing is held back for
    // them.
    if (!isVideo() && !isAudio())
        return output_->Deliver(copy.get());

    ReferenceTime newStart = 0, newEnd = 0;
    ReferenceTime start = 0, end = 0;
    // Compressed video that carries its decode times (media times) in rising order comes in
    // decode order: its presentation times may step back (reordered pictures, B-frames) and
    // are kept as they are.
    int64_t decodeStart = 0, decodeEnd = 0;
    bool decodeOrdered = isVideo() && copy->GetMediaTime(&decodeStart, &decodeEnd) == S_OK &&
                         (!havePrevDecode_ || decodeStart > prevDecodeStart_);
    if (failed(copy->GetTime(&start, &end))) {
        // A sample without times becomes an empty interval at the previous end. prevUntimed_ then
        // lets the next timed audio sample jump forward to its own start instead of being joined
        // to that guess.
        newStart = newEnd = prevEnd_;
        prevUntimed_ = true;
    } else {
        if (end < start)
            end = start;
        // With a previous end of 400000, audio stamped 410000 to 810000 becomes 400000 to 810000,
        // closing the gap. Video that is not in decode order keeps a start of 410000, but one of
        // 390000 is raised to 400000 so that the intervals do not overlap.
        if (!havePrev_ || decodeOrdered)
            newStart = start;
        else if (isAudio() && !prevUntimed_)
            newStart = prevEnd_;  // audio is made contiguous
        else
            newStart = std::max(start, prevEnd_);
        newEnd = std::max(end, newStart);
        prevUntimed_ = false;
    }
    // A sample that breaks the decode order, or has no media times, clears the reference, so the
    // next one with media times counts as ordered again.
    havePrevDecode_ = decodeOrdered;
    prevDecodeStart_ = decodeStart;
    // A reordered picture may end before its predecessor: after an end of 1600000, one that ends
    // at 800000 leaves prevEnd_ at 1600000. In the other cases the new end simply replaces the
    // old.
    prevEnd_ = havePrev_ && decodeOrdered ? std::max(prevEnd_, newEnd) : newEnd;
    havePrev_ = true;

    if (!baseSet_) {
        // Every stream keeps the times of the source's common zero, so the streams stay in step
        // with each other. A picture that starts after zero (the sound leads it) is held from
        // zero: a file's video starts at its beginning in every container.
        baseTime_ = newStart;
        baseSet_ = true;
        useBaseTime_ = isVideo() && newStart > 0;
        traceRecord(isVideo() ? "context=\"Video PostProcessor::Receive\" basetime=\"%llu\" "
                                "usebasetime=\"%u\""
                              : "context=\"Audio PostProcessor::Receive\" basetime=\"%llu\" "
                                "usebasetime=\"%u\"",
                    static_cast<unsigned long long>(baseTime_), unsigned(useBaseTime_));
        // Only the start moves. A first picture from 400000 to 800000 becomes 0 to 800000.
        if (useBaseTime_)
            newStart = 0;
        if (isAudio() && newStart > kAudioPaddingLimit && paddingAllowed_) {
            // Runs before the copy is stored in held_, so the zero bytes reach downstream ahead of
            // it. baseSet_ is already true, so a failed padding is not tried again with the next
            // sample.
            HRESULT hr = pad(sample, copy.get());
            if (failed(hr))
                return hr;
        }
    }
    // Media times have served their purpose in the decode order test above and are not passed
    // downstream.
    copy->SetMediaTime(nullptr, nullptr);
    copy->SetTime(newStart, newEnd);

    RefPtr<MediaSample> previous;
    {
        // The lock covers the exchange only. Delivery can block downstream, and holding the lock
        // through it would stall a discard from another thread.
        std::lock_guard lock(heldLock_);
        previous = std::move(held_);
        held_ = copy;
    }
    if (!previous)
        return S_OK;
    ReferenceTime heldStart = 0, heldEnd = 0;
    previous->GetTime(&heldStart, &heldEnd);
    // The held sample is made to end where the new one starts: 0 to 800000 followed by a start of
    // 1000000 becomes 0 to 1000000. If the new start lies earlier, as with reordered pictures, the
    // end is kept at the held start and never falls before it.
    previous->SetTime(heldStart, std::max(newStart, heldStart));
    return output_->Deliver(previous.get());
}

// The last sample has no successor, so it goes out with the end it was given on arrival.
HRESULT PostProcessor::finish() {
    // The end of stream goes on whatever downstream made of the last sample.
    if (RefPtr<MediaSample> last = takeHeld())
        output_->Deliver(last.get());
    return S_OK;
}

// Drops the held copy undelivered, which also returns its buffer to the allocator once no one else
// refers to it.
void PostProcessor::interrupt(HRESULT) {
    takeHeld();
}

// ---- Factory ---------------------------------------------------------------------------------

HRESULT CreatePostProcessor(Unknown* outer, RefPtr<IBaseFilter>* result, PostProcessorKind kind) {
    return createOwnFilter<PostProcessor>(outer, result, kind);
}

}  // namespace tessaly
