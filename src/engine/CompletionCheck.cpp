/*
 * Gathers the evidence on whether a finished conversion really produced its output, and words the
 * messages for when it did not. Delivery counts come from the filter's pins, the file's presence
 * and identity from stat(), and its playing time from reopening it with MediaDetector. identityOf
 * has to be called while the output is known to be the right file, so that checkWrittenOutput can
 * compare against it later. The functions share no state and leave the decision to their caller.
 */
#include "engine/CompletionCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "engine/MediaDetector.h"
#include "engine/ProbeRules.h"
#include "mediakit/BasePin.h"

namespace tessaly {

Delivered deliveredBy(IBaseFilter* filter) {
    Delivered total;
    if (!filter)
        return total;
    for (const RefPtr<IPin>& pin : filter->EnumPins()) {
        // Pins of other types, input pins among them, keep no such counts and are skipped.
        if (auto* output = dynamic_cast<BaseOutputPin*>(pin.get())) {
            total.samples += output->deliveredSamples();
            total.bytes += output->deliveredBytes();
        }
    }
    return total;
}

// stat() follows symbolic links, so the identity is that of the target file.
std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

WrittenOutput checkWrittenOutput(const std::string& path,
                                 const std::optional<FileIdentity>& written) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return WrittenOutput::Gone;
    // Without a recorded identity this test is skipped and any regular file at the path is
    // accepted.
    if (written && !(*written == FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)}))
        return WrittenOutput::Gone;
    return st.st_size == 0 ? WrittenOutput::Empty : WrittenOutput::Present;
}

std::string outputGoneText(const std::string& fileName) {
    return "The output file \"" + fileName + "\" was removed during the conversion.";
}

std::string outputEmptyText(const std::string& fileName) {
    return "The output file \"" + fileName + "\" is empty.";
}

std::string noPicturesText(const std::string& inputFileName) {
    return "No picture could be decoded from \"" + inputFileName + "\".";
}

std::string notARegularFileText(const std::string& inputFileName) {
    return "\"" + inputFileName + "\" is not a regular file (a folder, FIFO or device).";
}

std::optional<double> writtenLength(const std::string& path) {
    MediaDetector detector;
    if (failed(detector.open(path)))
        return std::nullopt;
    // Stays empty when no stream yields a finite length, which keeps "unknown" apart from a length
    // of 0.
    std::optional<double> longest;
    for (int i = 0; i < detector.streamCount(); ++i) {
        double seconds = 0;
        if (succeeded(detector.streamLength(i, &seconds)) && std::isfinite(seconds))
            longest = std::max(longest.value_or(0.0), seconds);
    }
    return longest;
}

// Both limits must be exceeded. Of 10 seconds, 8.5 written is fine as only 1.5 are missing; of
// 100, 95 is fine as 5 is under a tenth, but 85 counts as early. The limits meet at 20 seconds:
// below that the two seconds decide, above it the tenth. An output longer than the input gives a
// negative difference and false.
bool endedEarly(double writtenSeconds, double inputSeconds) {
    double missing = inputSeconds - writtenSeconds;
    return missing > 2.0 && missing > inputSeconds * 0.1;
}

// Starts with a semicolon because it is appended to a finished message, like the note below.
std::string endedEarlyNote(double writtenSeconds, double inputSeconds) {
    return "; the input ended at " + durationText(writtenSeconds) + " of " +
           durationText(inputSeconds);
}

std::string unknownDurationNote(bool bitrateFromFormat) {
    return bitrateFromFormat
               ? "; the input's duration is unknown, so the video got the format's maximum bitrate"
               : "; the input's duration is unknown";
}

}  // namespace tessaly
