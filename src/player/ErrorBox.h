// ShowErrorBox: the modal error message for a failure code, "Error 0x%.8X occurred. %s" with the
// given text or, without one, the framework's description of the code ("Description not
// available." when it has none), with the error icon and an OK button, titled with the
// application's name. Returns when the user has closed it.
//
// GUI thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Hresult.h"

class QWidget;

namespace tessaly {

void ShowErrorBox(QWidget* parent, HRESULT hr,
                  const std::optional<std::string>& text = std::nullopt);

}  // namespace tessaly
