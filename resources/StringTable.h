// The program's string table: the texts its windows show, by number. Control ids and string
// numbers share one space: a control's tool tip is the string whose number equals the control's
// id (mainwindow/ToolTips.h), and a control without such a string has no tip.
//
// Texts are UTF-8 and immutable; every function may be called from any thread.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tessaly {

struct StringEntry {
    uint32_t id;
    std::string_view text;  // UTF-8
};

// Named numbers of the strings the program asks for by name (tool tips are asked for by the
// control's id and need no name).
namespace sid {
inline constexpr uint32_t kCompanyName = 7;           // "Quillmar Systems"
inline constexpr uint32_t kRemoveCompletedFirst = 8;  // question before adding / starting
inline constexpr uint32_t kAboutCommand = 101;        // "&About Tessaly..."
inline constexpr uint32_t kCancelAndExit = 102;       // close during a conversion
inline constexpr uint32_t kStopConversion = 103;      // Stop button question
inline constexpr uint32_t kResetCommand = 1081;       // "&Reset options to default values..."
inline constexpr uint32_t kResetQuestion = 1083;
inline constexpr uint32_t kComponentsMissing = 1126;
inline constexpr uint32_t kNewerVersion = 1127;
inline constexpr uint32_t kInstallNotice = 1128;
inline constexpr uint32_t kConvertAgain = 1129;
inline constexpr uint32_t kSoundTip = 1136;           // mute button's tip while muted
inline constexpr uint32_t kApplicationTitle = 57344;  // "Tessaly"
// The dialog framework's number-validation messages (%1 and %2 are the bounds).
inline constexpr uint32_t kParseIntRange = 0xF112;  // "Please enter an integer between %1 and %2."
inline constexpr uint32_t kParseUnsigned = 0xF117;  // "Please enter a positive integer."
}  // namespace sid

// The whole table, sorted by number.
std::span<const StringEntry> stringTable();

// The text of string `id`, or nothing when the table has no such string.
std::optional<std::string_view> findString(uint32_t id);

// The text of string `id` as a QString; empty when there is none.
QString loadString(uint32_t id);

}  // namespace tessaly
