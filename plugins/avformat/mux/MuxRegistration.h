// Registration of the writing side of the avformat module: "AVI Mux" (CLSID_AviMux), "Matroska
// Muxer" (CLSID_MatroskaMuxer) and "WM ASF Writer" (CLSID_WMAsfWriter) in the legacy filter
// category, with merit MERIT_DO_NOT_USE: they are created by class id for an output file, never
// inserted by intelligent connection.
#pragma once

#include <string>
#include <vector>

#include "mediakit/FilterRegistry.h"

namespace tessaly {

inline constexpr const char* kAviMuxName = "AVI Mux";
inline constexpr const char* kMatroskaMuxName = "Matroska Muxer";
inline constexpr const char* kAsfWriterName = "WM ASF Writer";

// The entries, with `modulePath` as the implementing module.
std::vector<FilterEntry> multiplexerEntries(const std::string& modulePath);
// Registers multiplexerEntries() with `registry`.
void registerMultiplexers(FilterRegistry& registry, const std::string& modulePath);

}  // namespace tessaly
