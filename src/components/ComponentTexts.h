// The texts of the component check, the installer runner and the update check, by their
// string-table numbers (the questions and the notice are shown exactly as written here).
#pragma once

#include <string>

namespace tessaly {

inline constexpr int kPromptMissingComponents = 1126;
inline constexpr int kPromptNewerVersion = 1127;
inline constexpr int kNoticeComponentsInstalling = 1128;

// The text of string `id`; "" for 0 and for numbers this subsystem does not own.
std::string componentText(int id);

}  // namespace tessaly
