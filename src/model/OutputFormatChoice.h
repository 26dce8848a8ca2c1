// The choice of the output format when the user picks one whose components may be missing.
#pragma once

#include <cstdint>
#include <functional>

namespace tessaly {

// The output format that becomes current when `candidate` is chosen while `current` is the
// current one (-1 stands for no selection). `check` is the component check (normally
// CheckFormatComponents). A format from 1 to 5 whose check answers no falls back to `current`,
// or to AVI (0) when the candidate is `current` itself, and the fallback is checked in turn;
// AVI and -1 run the check of AVI, whose answer is ignored. Every check runs on the calling
// thread, in order.
int resolveOutputFormat(int candidate, int current, const std::function<bool(uint32_t)>& check);

}  // namespace tessaly
