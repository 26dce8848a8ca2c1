// The program's icons and pictures by resource number, drawn from our own SVG files (compiled in
// as Qt resources under ":/tessaly/icons/"), so they are sharp at any size and device pixel
// ratio. Each also has the freedesktop icon-theme name that means the same thing, for places
// that should blend with the desktop (menus); buttons use our own drawing so the window looks the
// same on every desktop.
//
// Thread safety: the QIcon functions are for the GUI thread (QIcon's rule); renderResource()
// may be called on any thread.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

#include <span>

namespace tessaly {

namespace icon {
inline constexpr int kApplication = 128;  // window and desktop icon
inline constexpr int kIdlePreview = 140;  // preview picture while no conversion runs
inline constexpr int kAdd = 160;
inline constexpr int kRemove = 161;
inline constexpr int kMoveUp = 162;
inline constexpr int kMoveDown = 163;
inline constexpr int kStart = 166;  // Start Convert; also shown while paused
inline constexpr int kStop = 167;
inline constexpr int kPlay = 169;               // Play... on the main window
inline constexpr int kStateNotConverted = 175;  // list row state icons, index = task state
inline constexpr int kStateCompleted = 176;
inline constexpr int kStateFailed = 177;
inline constexpr int kSelectCompleted = 178;
inline constexpr int kMoveToBottom = 179;
inline constexpr int kMoveToTop = 180;
inline constexpr int kHelp = 181;
inline constexpr int kPreferences = 183;
inline constexpr int kOpenFolder = 186;
inline constexpr int kSelectFolder = 187;
inline constexpr int kAudioProperties = 188;
inline constexpr int kVideoProperties = 189;
inline constexpr int kPause = 192;  // Start Convert while a conversion runs
inline constexpr int kPlayerPlay = 196;
inline constexpr int kPlayerStop = 197;
inline constexpr int kPlayerPause = 198;
inline constexpr int kPlayerEnd = 199;
inline constexpr int kPlayerStart = 200;
inline constexpr int kSoundOn = 201;
inline constexpr int kSoundMuted = 202;
inline constexpr int kMarkIn = 203;
inline constexpr int kMarkOut = 204;
inline constexpr int kFullScreen = 205;
inline constexpr int kNextFrame = 206;
inline constexpr int kPreviousFrame = 207;
}  // namespace icon

struct IconEntry {
    int id;
    const char* file;       // file name under resources/icons/ (and ":/tessaly/icons/")
    const char* themeName;  // freedesktop icon name, "" when the theme has none for it
};

// Every icon and picture, sorted by number.
std::span<const IconEntry> iconTable();

// ":/tessaly/icons/<file>" of resource `id`, or "" for an unknown number.
QString resourceIconPath(int id);

// Our own icon of resource `id`, scalable; a null icon for an unknown number. Its Disabled mode
// is the normal picture at 30 % opacity, as icon buttons fade their icons.
QIcon resourceIcon(int id);

// The desktop theme's icon of the same meaning, with our own as the fallback.
QIcon themedResourceIcon(int id);

// Resource `id` rendered into a transparent image of `pixels` (aspect kept, centred); a null
// image for an unknown number. For pictures such as the idle preview (140).
QImage renderResource(int id, QSize pixels);

}  // namespace tessaly
