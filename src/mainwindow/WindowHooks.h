// WindowHooks: the services of other subsystems (the player, the component check, the update
// check) that the main window calls at fixed places, set by the application at start-up. A hook
// that is not set means the service is not part of this build; the window then does what the
// program does without it (noted at each hook).
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace tessaly {

struct ConverterSettings;

struct WindowHooks {
    // The internal player: plays `path` modally over `parent` with the stored volume and mute,
    // taking both back into `settings` when it closes. Without it, "Internal Player" plays with
    // the desktop's default application.
    std::function<void(QWidget* parent, const QString& path, ConverterSettings& settings)> playFile;

    // The component check of an output format (0..5; DIVX-AVI and XVID-AVI share one list): true
    // when the format may become current (its components are there, or were installed), false
    // when the user declined. Without it every format is accepted.
    std::function<bool(QWidget* parent, uint32_t format)> checkFormatComponents;

    // The update check run once the window is on screen; it returns at once and runs `finished`
    // on this thread when it has ended (the rest of the deferred start-up checks wait for it).
    // It may start an installation and then ask the window to close with `requestClose` before
    // `finished`. Without it no check is made.
    std::function<void(QWidget* parent, std::function<void()> requestClose,
                       std::function<void()> finished)>
        checkForUpdate;
};

}  // namespace tessaly
