// The player window's controls: their identifiers and their template geometry in dialog units.
// Their tool tips are the strings with the controls' numbers (resources/StringTable.h).
#pragma once

namespace tessaly {

// Control identifiers of the player window (template 193).
enum class PlayerControl {
    VideoArea = 1099,
    SeekBar = 1101,
    Pause = 1104,
    Stop = 1106,
    Start = 1107,
    End = 1108,
    Volume = 1109,
    Mute = 1110,
    PositionText = 1111,
    HiddenButton1 = 1112,
    HiddenLabel = 1113,
    PreviousFrame = 1115,
    HiddenButton2 = 1116,
    FullScreen = 1117,
    NextFrame = 1119,
    Play = 1135,
};

// The template: 348 x 251 dialog units, font 8 points.
inline constexpr int kPlayerTemplateWidth = 348;
inline constexpr int kPlayerTemplateHeight = 251;

struct ControlTemplate {
    PlayerControl id;
    int left, top, width, height;  // dialog units
};

// Every control of the template, in tab order.
const ControlTemplate* playerControlTemplates(int* count);

}  // namespace tessaly
