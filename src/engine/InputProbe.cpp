/*
 * Turns an input path into a task record with its facts filled in. probeNewTask screens the path,
 * creates the task and hands it to ProbeInput, which asks a local MediaDetector for each stream's
 * type and length. The facts gather in local variables and reach the record only after a video
 * stream has been confirmed. Size and bitrates come last: the size is read through the pins of the
 * detector's source filter, so the detector must still be open, and the bitrate estimate needs
 * size, duration and the declared rates together.
 */
#include "engine/InputProbe.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "engine/MediaDetector.h"
#include "engine/ProbeRules.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "platform/InputFile.h"

namespace tessaly {

namespace {

// The facts of a VIDEOINFOHEADER or VIDEOINFOHEADER2 block; nothing for any other format.
std::optional<VideoFacts> videoInfoFacts(const MediaType& type) {
    if (type.formatType != FORMAT_VideoInfo && type.formatType != FORMAT_VideoInfo2)
        return std::nullopt;
    return readVideoFacts(type);
}

// The total length in bytes as the source reads the file: the first pin whose byte-stream reader
// answers; else the file system's size; else 0.
uint64_t inputSize(IBaseFilter* source, const std::string& path) {
    if (source) {
        for (const RefPtr<IPin>& pin : source->EnumPins()) {
            RefPtr<IAsyncReader> reader = query<IAsyncReader>(pin);
            if (!reader)
                continue;
            int64_t total = 0;
            int64_t available = 0;
            if (succeeded(reader->Length(&total, &available))) {
                if (total > 0)
                    return uint64_t(total);
                // A reader that answers without a positive total ends the search; the file system
                // is asked next, not the remaining pins.
                break;
            }
        }
    }
    std::error_code error;
    uint64_t size = std::filesystem::file_size(path, error);
    // On failure file_size returns the largest possible value, not 0, so the error code has to
    // decide.
    return error ? 0 : size;
}

}  // namespace

HRESULT ProbeInput(ConversionTask& task, FilterRegistry* registry) {
    TaskRecord& r = task.record();
    const std::string path = task.inputPath();

    MediaDetector detector(registry);
    HRESULT hr = detector.open(path);
    if (failed(hr))
        return hr;

    Guid videoSubtype;
    Guid audioSubtype;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t videoBitrate = 0;
    uint32_t audioBitrate = 0;
    uint32_t sampleRate = 0;
    int64_t frameDuration = 0;
    double duration = 0;

    for (int i = 0; i < detector.streamCount(); ++i) {
        MediaType type;
        hr = detector.streamMediaType(i, &type);
        if (failed(hr))
            return hr;
        if (type.majorType == MEDIATYPE_Video) {
            std::optional<VideoFacts> facts = videoInfoFacts(type);
            // The subtype is set only together with readable facts, so a null subtype after the
            // loop means that no usable video stream was found. With several such streams the last
            // one wins.
            if (facts) {
                videoSubtype = type.subType;
                width = facts->bmi.width;
                height = facts->bmi.height;
                videoBitrate = facts->bitRate;
            }
            frameDuration = facts ? facts->avgTimePerFrame : 0;
        } else if (type.majorType == MEDIATYPE_Audio) {
            audioSubtype = type.subType;
            std::optional<WaveFormatEx> wfx;
            if (type.formatType == FORMAT_WaveFormatEx)
                wfx = WaveFormatEx::read(type.format);
            // Bytes per second become bits per second: 16000 gives 128000. Without a WAVEFORMATEX
            // block the rate is 0 although the audio subtype is already set.
            audioBitrate = wfx ? wfx->avgBytesPerSec * 8u : 0;
            sampleRate = wfx ? wfx->samplesPerSec : 0;
        }
        double length = 0;
        // A stream whose length cannot be read is passed over instead of failing the probe. The
        // longest one counts: 59.8 and 60.0 seconds give 60.0.
        if (succeeded(detector.streamLength(i, &length)))
            duration = std::max(duration, length);
    }
    if (videoSubtype.isNull())
        return E_FAIL;

    r.videoSubtype = videoSubtype;
    r.audioSubtype = audioSubtype;
    r.videoWidth = width;
    r.videoHeight = height;
    r.frameDuration = frameDuration;
    r.audioSampleRate = sampleRate;
    r.duration = duration;
    setFieldText(r.durationText, durationText(duration));
    setFieldText(r.inputDimensionsText,
                 std::to_string(uint32_t(width)) + "x" + std::to_string(uint32_t(height)));

    uint64_t size = inputSize(detector.sourceFilter(), path);
    setFieldText(r.inputSizeText, sizeText(size));

    // Whether there is audio is passed separately, because an audio rate of 0 can also mean a
    // stream with an unknown rate.
    InputBitrates rates =
        estimateBitrates(size, duration, audioBitrate, videoBitrate, !audioSubtype.isNull());
    // With an unknown total, the record's total bitrate and its text keep what they held before.
    if (rates.totalKnown) {
        r.totalBitrate = rates.total;
        setFieldText(r.inputBitrateText, bitrateText(rates.totalExact));
    }
    r.audioBitrate = rates.audio;
    r.videoBitrate = rates.video;
    return S_OK;
}

HRESULT probeNewTask(std::string_view path, RefPtr<ConversionTask>* task,
                     FilterRegistry* registry) {
    if (!task)
        return E_POINTER;
    if (path.size() > kMaxInputPathBytes)
        return HresultFromWin32(kErrorFilenameTooLong);
    // A NUL would end the stored path early, so it would name another file as well.
    if (path.find('\0') != std::string_view::npos)
        return E_INVALIDARG;
    // A FIFO or a device would hold the probe forever (or never end); refuse it like a folder.
    if (HRESULT kind = checkInputFile(std::string(path)); failed(kind))
        return kind;
    // The new task is held by a local reference, so a failed probe releases it and the caller's
    // pointer stays untouched.
    RefPtr<ConversionTask> created = ConversionTask::create(path);
    HRESULT hr = ProbeInput(*created, registry);
    if (succeeded(hr))
        *task = std::move(created);
    return hr;
}

std::string refusedInputMessage(std::string_view path) {
    std::string message = "\"";
    message.append(path);
    message.append("\" cannot be read by this application and was not added to the list.");
    return message;
}

}  // namespace tessaly
