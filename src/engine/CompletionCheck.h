// CompletionCheck: what the engine checks before it calls a conversion done. A graph that ran to
// its end proves little by itself: the output folder may have been removed meanwhile (the
// multiplexer then wrote into a file that no longer has a name), or not one picture may have
// reached the multiplexer (undecodable video, an empty video stream), or the input may have
// ended long before the duration its header promised.
//
// Runs on the engine's thread, after the graph has completed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mediakit/Filter.h"

namespace tessaly {

struct TaskRecord;

// What the filter's output pins have delivered downstream: the samples holding data (the Video
// PostProcessor's count is the number of pictures that reached the multiplexer) and their bytes
// (what the multiplexer has been given, whether or not it has reached the file yet:
// multiplexers interleave and buffer for seconds). Zeros for null.
struct Delivered {
    uint64_t samples = 0;
    uint64_t bytes = 0;
};
Delivered deliveredBy(IBaseFilter* filter);

// Which file a path names: taken when the conversion starts, compared when it ends, so that a
// file put in the place of the output meanwhile is not taken for it.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identityOf(const std::string& path);

enum class WrittenOutput {
    Present,  // a regular file with data, the one written (when its identity is known)
    Gone,     // nothing there any more, or another file (its folder was removed or replaced)
    Empty,    // the file is there but holds nothing
};
WrittenOutput checkWrittenOutput(const std::string& path,
                                 const std::optional<FileIdentity>& written);
// The row texts: "The output file \"%s\" was removed during the conversion." and "The output
// file \"%s\" is empty."
std::string outputGoneText(const std::string& fileName);
std::string outputEmptyText(const std::string& fileName);

// The row text of an input of which not one picture could be decoded.
std::string noPicturesText(const std::string& inputFileName);
// The row text of an input that is no regular file (a folder, FIFO or device).
std::string notARegularFileText(const std::string& inputFileName);

// The length of the longest stream of the file at `path` as our own splitter reads it, or
// nothing when it cannot be read.
std::optional<double> writtenLength(const std::string& path);

// Whether an output of `writtenSeconds` from an input that claims `inputSeconds` means the input
// ended early: more than two seconds and more than a tenth of the duration are missing.
bool endedEarly(double writtenSeconds, double inputSeconds);

// The note added to "Created \"%s\"" when the input ended early: "; the input ended at %s of
// %s" with "%H:%M:%S" texts.
std::string endedEarlyNote(double writtenSeconds, double inputSeconds);
// The note added when the input's duration could not be trusted.
std::string unknownDurationNote(bool bitrateFromFormat);

}  // namespace tessaly
