/*
 * Keeps the layout of the player window in one constant table and hands out a read-only pointer to
 * it. The rows span 7 to 341 of the template's 348 units of width, which leaves a margin of 7 on
 * each side.
 */
#include "player/PlayerControls.h"

#include <iterator>

namespace tessaly {

namespace {

// clang-format off
constexpr ControlTemplate kTemplates[] = {
    {PlayerControl::VideoArea,       7,   7, 334, 174},
    {PlayerControl::SeekBar,         7, 182, 334,  23},
    {PlayerControl::Start,           7, 210,  20,  16},
    {PlayerControl::Play,           29, 210,  20,  16},
    {PlayerControl::Pause,          51, 210,  20,  16},
    {PlayerControl::Stop,           73, 210,  20,  16},
    {PlayerControl::End,            95, 210,  20,  16},
    {PlayerControl::PreviousFrame, 122, 210,  20,  16},
    {PlayerControl::NextFrame,     144, 210,  20,  16},
    {PlayerControl::HiddenButton1, 171, 210,  20,  16},
    {PlayerControl::HiddenButton2, 193, 210,  20,  16},
    {PlayerControl::FullScreen,    220, 210,  20,  16},
    {PlayerControl::Mute,          247, 210,  20,  16},
    {PlayerControl::Volume,        267, 211,  74,  13},
    {PlayerControl::HiddenLabel,    88, 234, 125,  10},
    {PlayerControl::PositionText,  216, 234, 125,  10},
};
// clang-format on

}  // namespace

// The count pointer must not be null. The table has static storage, so the result stays valid and
// is not freed by the caller.
const ControlTemplate* playerControlTemplates(int* count) {
    *count = int(std::size(kTemplates));
    return kTemplates;
}

}  // namespace tessaly
