#include "model/ConversionTask.h"

#include <cstring>

namespace tessaly {

namespace {

// Byte length of the UTF-8 character that `lead` starts, or 0 when it cannot start one.
size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// A text field read from outside: it keeps its text up to its first NUL; without one, the text
// is cut at a character boundary so that the terminator fits.
template <size_t N>
void forceTerminator(char (&field)[N]) {
    if (std::memchr(field, '\0', N))
        return;
    size_t n = utf8PrefixLength(std::string_view(field, N), N - 1);
    field[n] = '\0';
}

template <size_t N>
void clearField(char (&field)[N]) {
    std::memset(field, 0, N);
}

}  // namespace

size_t utf8PrefixLength(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text.size();
    // The cut falls before text[maxBytes]. When that byte continues a character whose lead byte
    // lies before the cut, the whole character goes.
    size_t cut = maxBytes;
    size_t start = cut;
    for (int back = 0; back < 3 && start > 0 && isContinuation(text[start]); ++back)
        --start;
    if (start == cut)
        return cut;
    size_t len = utf8SequenceLength(static_cast<unsigned char>(text[start]));
    if (len > 1 && start + len > cut) {
        // Only a genuine sequence is kept whole: every byte between lead and cut continues it.
        for (size_t i = start + 1; i < cut; ++i)
            if (!isContinuation(text[i]))
                return cut;
        return start;
    }
    return cut;
}

ConversionTask::ConversionTask() {
    std::memset(static_cast<void*>(&record_), 0, sizeof record_);
}

RefPtr<ConversionTask> ConversionTask::create(std::string_view inputPath) {
    auto task = RefPtr<ConversionTask>::adopt(new ConversionTask());
    if (!inputPath.empty())
        setFieldText(task->record_.inputPath, inputPath);
    return task;
}

RefPtr<ConversionTask> ConversionTask::fromRecordBytes(std::span<const uint8_t> bytes) {
    if (bytes.size() != kRecordSize)
        return nullptr;
    auto task = RefPtr<ConversionTask>::adopt(new ConversionTask());
    TaskRecord& r = task->record_;
    std::memcpy(&r, bytes.data(), kRecordSize);
    forceTerminator(r.inputPath);
    forceTerminator(r.outputPath);
    forceTerminator(r.statusText);
    forceTerminator(r.inputSizeText);
    forceTerminator(r.inputBitrateText);
    forceTerminator(r.progressText);
    forceTerminator(r.elapsedText);
    forceTerminator(r.remainingText);
    forceTerminator(r.inputDimensionsText);
    forceTerminator(r.outputDimensionsText);
    forceTerminator(r.inputAspectText);
    forceTerminator(r.interlaceText);
    forceTerminator(r.croppingText);
    forceTerminator(r.outputSizeText);
    forceTerminator(r.outputBitrateText);
    forceTerminator(r.durationText);
    return task;
}

void ConversionTask::resetForNewBatch() {
    TaskRecord& r = record_;
    clearField(r.statusText);
    clearField(r.outputPath);
    clearField(r.progressText);
    clearField(r.elapsedText);
    clearField(r.remainingText);
    clearField(r.outputDimensionsText);
    clearField(r.outputSizeText);
    clearField(r.outputBitrateText);
    clearField(r.inputAspectText);
    clearField(r.interlaceText);
    clearField(r.croppingText);
    r.progressPosition = 0;
    r.state = uint32_t(TaskState::NotConverted);
}

}  // namespace tessaly
