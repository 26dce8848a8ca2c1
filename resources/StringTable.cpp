/*
 * Holds the program's texts in a constant table sorted by number and looks them up by binary
 * search. findString() does the search and returns a view into the table, and loadString() wraps
 * it to give a QString. Nothing is allocated or set up at run time for the table itself, and
 * nothing writes to it, so findString() can be called from any thread and its views stay valid for
 * the whole run. The order that the search depends on is checked while compiling.
 */
#include "resources/StringTable.h"

#include <algorithm>
#include <array>

namespace tessaly {

namespace {

// These texts appear under more than one number, so each is written once and a change reaches all
// its entries. The AAC text, for instance, serves both 1069 and 1073.
constexpr std::string_view kAacTip = "Enable/Disable passing AAC audio directly to the multiplexer";
constexpr std::string_view kAc3Tip = "Enable/Disable passing AC3 audio directly to the multiplexer";
constexpr std::string_view kDtsTip = "Enable/Disable passing DTS audio directly to the multiplexer";
// Its two numbers are 1072 and 1078, so they do not follow the spacing of the three texts above,
// whose second number is four higher than the first.
constexpr std::string_view kMp3Tip = "Enable/Disable passing MP3 audio directly to the multiplexer";
constexpr std::string_view kLegacyTip = "Maximum size for legacy AVI files";
// Used by four entries, 1095, 1097, 1100 and 1103. The height text below has four of its own:
// 1096, 1098, 1102 and 1105.
constexpr std::string_view kWidthTip =
    "Constrain the output width to multiples of 1, 2, 4, 8 or 16 pixels";
constexpr std::string_view kHeightTip =
    "Constrain the output height to multiples of 1, 2, 4, 8 or 16 pixels";

// Sorted by number (checked below).
constexpr std::array kTable = {
    StringEntry{7, "Quillmar Systems"},
    StringEntry{8,
                "You have completed file conversions in your list. Would you like to remove these "
                "entries before continuing?"},
    StringEntry{101, "&About Tessaly..."},
    StringEntry{102,
                "A conversion is currently in progress. Do you want to cancel the conversion and "
                "exit the program?"},
    StringEntry{103, "Do you want to stop the current conversion?"},
    StringEntry{1000, "Start/Pause conversion"},
    StringEntry{1002, "Stop conversion"},
    StringEntry{1005, "Video encoder"},
    StringEntry{1006, "Video encoder settings"},
    StringEntry{1007, "Audio encoder"},
    StringEntry{1008, "Audio encoder settings"},
    StringEntry{1017, "Output resolution"},
    StringEntry{1019, "Folder that receives the converted files"},
    StringEntry{1020, "Select output folder"},
    StringEntry{1022, "Input file aspect ratio"},
    StringEntry{1024, "Show the picture while converting"},
    StringEntry{1026, "Add files"},
    StringEntry{1027, "Remove selected files"},
    StringEntry{1034, "Input file interlacing"},
    StringEntry{1035, "Input file picture border"},
    StringEntry{1037, "Move selected files up"},
    StringEntry{1038, "Move selected files down"},
    StringEntry{1047, "Play selected file"},
    StringEntry{1049, "Preferences"},
    StringEntry{1050, "Open output folder"},
    StringEntry{1052, "Output format"},
    StringEntry{1053, "Replace output files that already exist"},
    StringEntry{1055, "Maximum allowed X264-MKV file bitrate"},
    StringEntry{1056, "Maximum allowed WMV file bitrate"},
    StringEntry{1069, kAacTip},
    StringEntry{1070, kAc3Tip},
    StringEntry{1071, kDtsTip},
    StringEntry{1072, kMp3Tip},
    StringEntry{1073, kAacTip},
    StringEntry{1074, kAc3Tip},
    StringEntry{1075, kDtsTip},
    StringEntry{1077, kLegacyTip},
    StringEntry{1078, kMp3Tip},
    StringEntry{1079, kLegacyTip},
    StringEntry{1080, "Maximum allowed XVID-AVI file bitrate"},
    StringEntry{1081, "&Reset options to default values..."},
    StringEntry{1083,
                "Are you sure you want to reset all application options back to their default "
                "values?"},
    StringEntry{1084, "Limit bitrate to force legacy AVI generation"},
    StringEntry{1087, "Help"},
    StringEntry{1094, "Turn the computer off when the list is done"},
    StringEntry{1095, kWidthTip},
    StringEntry{1096, kHeightTip},
    StringEntry{1097, kWidthTip},
    StringEntry{1098, kHeightTip},
    StringEntry{1100, kWidthTip},
    StringEntry{1101, "Seek"},
    StringEntry{1102, kHeightTip},
    StringEntry{1103, kWidthTip},
    StringEntry{1104, "Pause"},
    StringEntry{1105, kHeightTip},
    StringEntry{1106, "Stop"},
    StringEntry{1107, "Move to selection start"},
    StringEntry{1108, "Move to selection end"},
    StringEntry{1109, "Volume"},
    StringEntry{1110, "Mute"},
    StringEntry{1114, "Enable/Disable the internal media player"},
    StringEntry{1115, "Previous frame"},
    StringEntry{1117, "Fullscreen mode"},
    StringEntry{1119, "Next frame"},
    StringEntry{1122, "Move selected files to the top"},
    StringEntry{1123, "Move selected files to the bottom"},
    StringEntry{1125, "Select completed files"},
    StringEntry{1126,
                "The format that you have selected requires additional components. Would you like "
                "to download and install them now?"},
    StringEntry{1127,
                "A newer version of Tessaly is available. Would you like to download and install "
                "it now?"},
    StringEntry{1128,
                "Tessaly will shutdown while the components are being installed. Please read and "
                "accept the license agreement for each component. It is also recommended that you "
                "accept the default settings of each installation program. When the "
                "installations are completed Tessaly will restart."},
    StringEntry{1129,
                "All of the conversions in your list are completed. Do you want to convert them "
                "again?"},
    StringEntry{1135, "Play"},
    StringEntry{1136, "Sound"},
    StringEntry{57344, "Tessaly"},
    StringEntry{0xF112, "Please enter an integer between %1 and %2."},
    StringEntry{0xF117, "Please enter a positive integer."},
};

// Runs at compile time and compares neighbours only, which is enough to prove the whole order.
// Numbers written in decimal and hexadecimal are mixed in the table: 57344 rightly stands before
// 0xF112, which is 61714.
constexpr bool sortedAndUnique() {
    for (size_t i = 1; i < kTable.size(); ++i)
        if (kTable[i - 1].id >= kTable[i].id)
            return false;
    return true;
}
// Without this check a misplaced entry would still compile, but the binary search could miss it or
// its neighbours, and their texts would silently come out empty.
static_assert(sortedAndUnique(), "the string table must be sorted by number without repeats");

}  // namespace

// Gives the entries in ascending order of number, for code that walks through all of them.
std::span<const StringEntry> stringTable() {
    return kTable;
}

std::optional<std::string_view> findString(uint32_t id) {
    // Finds the first entry whose number is not below id. For 1001 that is the entry 1002, and for
    // 70000 it is the end of the table.
    auto it = std::lower_bound(kTable.begin(), kTable.end(), id,
                               [](const StringEntry& e, uint32_t v) { return e.id < v; });
    // The end must be tested first, because it cannot be dereferenced. The second test turns a
    // near hit, such as 1002 for 1001, into "not found".
    if (it == kTable.end() || it->id != id)
        return std::nullopt;
    return it->text;
}

// An unknown number gives a null QString rather than an error. Since no entry in the table has an
// empty text, an empty result always means that the number is missing.
QString loadString(uint32_t id) {
    auto text = findString(id);
    if (!text)
        return {};
    // The length is passed because a string_view does not promise a terminating NUL. The text
    // comes back as stored: "&" shortcut marks stay in, and the caller has to fill in %1 and %2 of
    // 0xF112, for example with QString::arg().
    return QString::fromUtf8(text->data(), qsizetype(text->size()));
}

}  // namespace tessaly
