#include "platform/LibraryLog.h"

#include <memory>
#include <mutex>

namespace tessaly {

namespace {
std::mutex gSinkMutex;
std::shared_ptr<const LibraryLogSink> gSink;
}  // namespace

void setLibraryLogSink(LibraryLogSink sink) {
    auto next = sink ? std::make_shared<const LibraryLogSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(next);
}

void libraryLog(LibraryLogLevel level, std::string_view line) {
    std::shared_ptr<const LibraryLogSink> sink;
    {
        std::lock_guard lock(gSinkMutex);
        sink = gSink;
    }
    // Called outside the lock: the sink takes the trace log's lock, which others hold while
    // they call into the libraries.
    if (sink)
        (*sink)(level, line);
}

}  // namespace tessaly
