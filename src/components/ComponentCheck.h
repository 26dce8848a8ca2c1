// ComponentCheck: whether the outside components an output format needs are installed, and the
// offer to install the missing ones. The main window calls CheckFormatComponents from its output
// format change handling, with resolveOutputFormat choosing the format that becomes current.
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

// The output format that becomes current when `candidate` is chosen while `current` is the
// current one (-1 stands for no selection). `check` is the component check (normally
// CheckFormatComponents). A format from 1 to 5 whose check answers no falls back to `current`,
// or to AVI (0) when the candidate is `current` itself, and the fallback is checked in turn;
// AVI and -1 run the check of AVI, whose answer is ignored. Every check runs on the calling
// thread, in order.
int resolveOutputFormat(int candidate, int current, const std::function<bool(uint32_t)>& check);

}  // namespace tessaly
