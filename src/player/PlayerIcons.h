// The player's button icons, drawn as vector shapes at whatever size and pixel density they are
// asked for, so they stay crisp on any screen. The glyphs take the window text colour of the
// application's palette.
//
// GUI thread.
#pragma once

#include <QIcon>

namespace tessaly {

// The icons by resource number.
enum class PlayerIconId {
    Play = 196,
    Stop = 197,
    Pause = 198,
    End = 199,
    Start = 200,
    SoundOn = 201,
    Muted = 202,
    FullScreen = 205,
    NextFrame = 206,
    PreviousFrame = 207,
};

QIcon PlayerIcon(PlayerIconId id);

}  // namespace tessaly
