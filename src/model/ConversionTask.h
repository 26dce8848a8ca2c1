// ConversionTask: one row of the conversion list. The fixed 3424-byte record below is exactly
// what is stored per task ("Task_%u"), so the list, with its results and texts, survives a
// restart. Integers are little-endian, GUIDs in their native layout, texts UTF-8 and
// NUL-terminated within their width.
//
// Ownership: reference counted, created with one reference (owned by the creator, then by the
// list row that takes it over). Not thread-safe: the engine and the list use a task on the event
// loop's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Guid.h"
#include "platform/RefPtr.h"

namespace tessaly {

enum class TaskState : uint32_t { NotConverted = 0, Completed = 1, Failed = 2 };

struct TaskRecord {
    uint32_t selected;
    char inputPath[1024];
    uint32_t aspectOption;     // 0 Auto Detect, 1 "1:1 Pixel", 2 "4:3 Picture", 3 "16:9 Picture"
    uint32_t borderOption;     // 0 Auto Detect, 1 None, 2 4:3, 3 16:9, 4 1.85:1, 5 2.35:1, 6 2.39:1
    uint32_t interlaceOption;  // 0 Auto Detect, 1 No, 2 Yes
    uint32_t audioBitrate;     // bits per second
    uint32_t videoBitrate;
    uint32_t totalBitrate;
    uint32_t audioSampleRate;
    uint32_t state;  // TaskState
    char outputPath[1024];
    char statusText[1024];
    uint32_t progressPosition;  // 0 .. 32767
    char inputSizeText[32];
    char inputBitrateText[32];
    char progressText[8];
    char elapsedText[16];
    char remainingText[16];
    char inputDimensionsText[16];
    char outputDimensionsText[16];
    char inputAspectText[16];
    char interlaceText[8];
    char croppingText[16];
    char outputSizeText[32];
    char outputBitrateText[32];
    Guid audioSubtype;  // null when the input has no audio
    Guid videoSubtype;
    int32_t videoWidth;
    int32_t videoHeight;
    double duration;  // seconds
    char durationText[16];
    int64_t frameDuration;  // 100-ns units, 0 when not stated
};

static_assert(offsetof(TaskRecord, selected) == 0);
static_assert(offsetof(TaskRecord, inputPath) == 4);
static_assert(offsetof(TaskRecord, aspectOption) == 1028);
static_assert(offsetof(TaskRecord, borderOption) == 1032);
static_assert(offsetof(TaskRecord, interlaceOption) == 1036);
static_assert(offsetof(TaskRecord, audioBitrate) == 1040);
static_assert(offsetof(TaskRecord, videoBitrate) == 1044);
static_assert(offsetof(TaskRecord, totalBitrate) == 1048);
static_assert(offsetof(TaskRecord, audioSampleRate) == 1052);
static_assert(offsetof(TaskRecord, state) == 1056);
static_assert(offsetof(TaskRecord, outputPath) == 1060);
static_assert(offsetof(TaskRecord, statusText) == 2084);
static_assert(offsetof(TaskRecord, progressPosition) == 3108);
static_assert(offsetof(TaskRecord, inputSizeText) == 3112);
static_assert(offsetof(TaskRecord, inputBitrateText) == 3144);
static_assert(offsetof(TaskRecord, progressText) == 3176);
static_assert(offsetof(TaskRecord, elapsedText) == 3184);
static_assert(offsetof(TaskRecord, remainingText) == 3200);
static_assert(offsetof(TaskRecord, inputDimensionsText) == 3216);
static_assert(offsetof(TaskRecord, outputDimensionsText) == 3232);
static_assert(offsetof(TaskRecord, inputAspectText) == 3248);
static_assert(offsetof(TaskRecord, interlaceText) == 3264);
static_assert(offsetof(TaskRecord, croppingText) == 3272);
static_assert(offsetof(TaskRecord, outputSizeText) == 3288);
static_assert(offsetof(TaskRecord, outputBitrateText) == 3320);
static_assert(offsetof(TaskRecord, audioSubtype) == 3352);
static_assert(offsetof(TaskRecord, videoSubtype) == 3368);
static_assert(offsetof(TaskRecord, videoWidth) == 3384);
static_assert(offsetof(TaskRecord, videoHeight) == 3388);
static_assert(offsetof(TaskRecord, duration) == 3392);
static_assert(offsetof(TaskRecord, durationText) == 3400);
static_assert(offsetof(TaskRecord, frameDuration) == 3416);
static_assert(sizeof(TaskRecord) == 3424);

// Text of a fixed-width field, read no further than its width (a field without a terminator
// yields its whole width).
template <size_t N>
std::string fieldText(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

// Length of the longest prefix of `text` of at most `maxBytes` bytes that ends on a UTF-8
// character boundary (a cut never splits a multi-byte character).
size_t utf8PrefixLength(std::string_view text, size_t maxBytes);

// Copies `text` into a field, cut to width - 1 bytes at a character boundary, terminator kept.
template <size_t N>
void setFieldText(char (&field)[N], std::string_view text) {
    size_t n = utf8PrefixLength(text, N - 1);
    for (size_t i = 0; i < n; ++i)
        field[i] = text[i];
    field[n] = '\0';
}

class ConversionTask : public RefCounted {
  public:
    static constexpr size_t kRecordSize = sizeof(TaskRecord);

    // A task with a zero-filled record and, when given, the input path.
    static RefPtr<ConversionTask> create(std::string_view inputPath = {});
    // A task from a stored record: nothing when `bytes` is not exactly kRecordSize long. Every
    // text field gets its terminator forced, so a record without terminators cannot overrun.
    static RefPtr<ConversionTask> fromRecordBytes(std::span<const uint8_t> bytes);

    TaskRecord& record() { return record_; }
    const TaskRecord& record() const { return record_; }
    std::span<const uint8_t> recordBytes() const {
        return {reinterpret_cast<const uint8_t*>(&record_), kRecordSize};
    }

    std::string inputPath() const { return fieldText(record_.inputPath); }
    TaskState state() const { return TaskState(record_.state); }
    void setState(TaskState s) { record_.state = uint32_t(s); }
    std::string statusText() const { return fieldText(record_.statusText); }
    void setStatusText(std::string_view text) { setFieldText(record_.statusText, text); }

    // Empties the results of an earlier batch (status, output path, progress and time texts,
    // output dimensions, size and bitrate, aspect, interlace and cropping texts), sets the
    // progress to 0 and the state to NotConverted. Input facts and options stay.
    void resetForNewBatch();

  private:
    ConversionTask();
    TaskRecord record_;
};

}  // namespace tessaly
