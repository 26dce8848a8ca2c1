#include "app/AppHooks.h"

#include <memory>

#include "components/ComponentCheck.h"
#include "components/ComponentsContext.h"
#include "components/QtComponentsFrontEnd.h"
#include "components/UpdateCheck.h"
#include "model/ConverterSettings.h"
#include "player/PlayerDialog.h"

namespace tessaly {

WindowHooks makeWindowHooks() {
    WindowHooks hooks;
    hooks.playFile = [](QWidget* parent, const QString& path, ConverterSettings& settings) {
        playInPlayer(parent, path, settings.playerVolume, settings.playerMute);
    };
    hooks.checkFormatComponents = [](QWidget* parent, uint32_t format) {
        // An installation that is arranged closes the window through its normal close sequence.
        QtComponentsFrontEnd frontEnd(parent);
        return CheckFormatComponents(format, programComponentsContext(frontEnd));
    };
    hooks.checkForUpdate = [](QWidget* parent, std::function<void()> requestClose,
                              std::function<void()> finished) {
        // The check outlives this call: its front end lives until the check has finished.
        auto frontEnd = std::make_shared<QtComponentsFrontEnd>(parent, std::move(requestClose));
        CheckForUpdate(programComponentsContext(*frontEnd),
                       [frontEnd, finished = std::move(finished)] { finished(); });
    };
    return hooks;
}

}  // namespace tessaly
