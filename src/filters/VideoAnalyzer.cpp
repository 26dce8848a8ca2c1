/*
 * Measures a stream of decoded frames for a limited number of frames and keeps the findings for
 * later reading. OnStartStreaming fixes the budget, clears the counter and results, and starts the
 * analysis with the size of the connected type. DoRenderSample then feeds each sample to the
 * analysis and the preview, and signals end of stream once the budget is spent. OnStopStreaming
 * turns the gathered statistics into results_, which the getters copy out, so measured values are
 * there only after a stop.
 */
#include "filters/VideoAnalyzer.h"

#include <cmath>

#include "filters/FilterFactory.h"
#include "filters/MediaTypeAccessors.h"
#include "filters/PauseGate.h"
#include "filters/VideoTypeRules.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"
#include "mediakit/Seeking.h"

namespace tessaly {

namespace {

constexpr uint32_t kBudgetWithoutDuration = 16200;
constexpr uint32_t kMinimumBudget = 1800;
constexpr double kShareOfFile = 0.1;
constexpr ReferenceTime kAssumedFrameDuration = 333333;  // 30 frames per second
constexpr uint32_t kBudgetLimit = 0x7FFFFFFF;

}  // namespace

// With a period of 400000 (0.04 s), 7200 seconds give about 18000 frames, while 600 seconds give
// about 1500 and are raised to 1800. A negative period fails the t > 0 test and keeps the 16200
// default.
uint32_t analysisFrameBudget(std::optional<double> durationSeconds,
                             ReferenceTime streamFrameDuration) {
    uint32_t budget = kBudgetWithoutDuration;
    if (durationSeconds) {
        ReferenceTime period =
            streamFrameDuration != 0 ? streamFrameDuration : kAssumedFrameDuration;
        double t = double(period) * 1e-7;
        if (t > 0) {
            double n = std::trunc(kShareOfFile / t * *durationSeconds);
            // The range is tested before the cast because converting an out-of-range double to
            // uint32_t is undefined; a NaN fails both comparisons and so takes the limit.
            budget = (n >= 0 && n <= double(kBudgetLimit)) ? uint32_t(n) : kBudgetLimit;
        }
    }
    return std::max(budget, kMinimumBudget);
}

VideoAnalyzer::VideoAnalyzer() : BaseRenderer(CLSID_VideoAnalyzer, "In") {}

VideoAnalyzer::~VideoAnalyzer() = default;

HRESULT VideoAnalyzer::SetPreviewWindow(PreviewWindowHandle window, uint32_t layout) {
    return preview_.attach(window, layout);
}

HRESULT VideoAnalyzer::GetPictureRect(Rect* picture) {
    if (!picture)
        return E_POINTER;
    *picture = results_.pictureRect;
    return S_OK;
}

HRESULT VideoAnalyzer::GetInputAspect(int32_t* aspect) {
    if (!aspect)
        return E_POINTER;
    *aspect = results_.inputAspect;
    return S_OK;
}

HRESULT VideoAnalyzer::GetInterlacing(int32_t* interlacing) {
    if (!interlacing)
        return E_POINTER;
    *interlacing = results_.interlacing;
    return S_OK;
}

// Reads the running counter rather than results_, so the value grows during a run and stays until
// the next start.
HRESULT VideoAnalyzer::GetFrameCount(uint32_t* frames) {
    if (!frames)
        return E_POINTER;
    *frames = rendered_;
    return S_OK;
}

HRESULT VideoAnalyzer::GetFrameDuration(ReferenceTime* duration) {
    if (!duration)
        return E_POINTER;
    *duration = results_.measuredFrameDuration;
    return S_OK;
}

HRESULT VideoAnalyzer::CheckMediaType(const MediaType& type) {
    return checkRgb24VideoType(type);
}

HRESULT VideoAnalyzer::SetMediaType(const MediaType& type) {
    type_ = type;
    header_ = FormatBitmapHeader(&type_);
    return S_OK;
}

HRESULT VideoAnalyzer::ShouldDrawSampleNow(MediaSample*, ReferenceTime*, ReferenceTime*) {
    return S_OK;
}

HRESULT VideoAnalyzer::OnStartStreaming() {
    ReferenceTime streamFrameDuration = FormatFrameDuration(&type_);
    std::optional<double> duration;
    if (RefPtr<IMediaPosition> position = query<IMediaPosition>(graph())) {
        double seconds = 0;
        // A failed call leaves the duration empty, which selects the default budget; a reported
        // duration of 0 counts as known and gives the minimum.
        if (succeeded(position->get_Duration(&seconds)))
            duration = seconds;
    }
    frameBudget_ = analysisFrameBudget(duration, streamFrameDuration);
    rendered_ = 0;
    preview_.restartClock();
    int32_t width = header_ ? header_->width : 0;
    int32_t height = header_ ? header_->height : 0;
    results_ = AnalysisResults{};
    // Until finish() replaces the results, or if the analysis never starts, the picture is
    // reported as the whole frame.
    results_.pictureRect = Rect{0, 0, width, height};
    uint32_t aspectX = 0, aspectY = 0;
    if (std::optional<VideoFacts> facts = readVideoFacts(type_)) {
        aspectX = facts->pictAspectRatioX;
        aspectY = facts->pictAspectRatioY;
    }
    return analysis_.start(width, height, streamFrameDuration, aspectX, aspectY);
}

HRESULT VideoAnalyzer::OnStopStreaming() {
    if (analysis_.started())
        results_ = analysis_.finish();
    return S_OK;
}

HRESULT VideoAnalyzer::DoRenderSample(MediaSample* sample) {
    PauseGate::instance().wait();
    ReferenceTime start = 0;
    HRESULT timed = sample->GetTime(&start, nullptr);
    // The time is passed on before the size checks, so frames left out of the picture statistics
    // still contribute theirs, along with the GetTime result.
    analysis_.addTime(timed, start);

    const uint8_t* data = sample->GetPointer();
    uint32_t available = uint32_t(sample->GetSize());
    if (analysis_.started() && header_ && header_->width == analysis_.width() &&
        header_->height == analysis_.height() && available >= analysis_.frameBytes()) {
        analysis_.addFrame(data);
    }
    // Checked against the current type's header, not the analysis size.
    if (header_ && available >= dibImageBytes(header_->width, header_->height, header_->bitCount))
        preview_.offer(*header_, data);

    if (++rendered_ >= frameBudget_)
        NotifyEndOfStream();
    return S_OK;
}

HRESULT CreateVideoAnalyzer(Unknown* outer, RefPtr<IBaseFilter>* result) {
    return createOwnFilter<VideoAnalyzer>(outer, result);
}

}  // namespace tessaly
