// Registration of the reading side of the avformat module: "File Source (Async.)" and the
// splitters under each identity of SplitterIdentity.h, with their registration pins (input:
// MEDIATYPE_Stream of the identity's container subtypes; output: video, audio, subtitle, text)
// and merits, in the legacy filter category.
#pragma once

#include <string>
#include <vector>

#include "mediakit/FilterRegistry.h"

namespace tessaly {

inline constexpr const char* kFileSourceName = "File Source (Async.)";

// The entries, with `modulePath` as the implementing module.
std::vector<FilterEntry> demuxFilterEntries(const std::string& modulePath);
// Registers demuxFilterEntries() with `registry`.
void registerDemuxComponents(FilterRegistry& registry, const std::string& modulePath);

}  // namespace tessaly
