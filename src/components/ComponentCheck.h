// ComponentCheck: whether the outside components an output format needs are installed, and the
// offer to install the missing ones. The main window calls CheckFormatComponents from its output
// format change handling, with resolveOutputFormat (model/OutputFormatChoice.h) choosing the format
// that becomes current.
//
// User-interface thread only (it may run the installer's boxes and the download dialog).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessaly {

struct ComponentsContext;

// Runs the probes of `format` (0 AVI ... 5 XVID-AVI) in table order, each to its end, and
// returns the installer addresses (server address followed by the installer's path) of the
// failing ones, in the same order. Empty for an index outside 0 to 5.
std::vector<std::string> missingComponentUrls(uint32_t format, const ComponentsContext& context);

// The component check of a format: InstallComponents with the missing installers, prompt 1126,
// restart on and notice 1128. True when nothing is missing or the installation has been arranged
// (the program is then closing); false when the user declined, the preparation failed, or
// `format` is outside 0 to 5.
bool CheckFormatComponents(uint32_t format, const ComponentsContext& context);

}  // namespace tessaly
