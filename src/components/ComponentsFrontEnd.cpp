/*
 * Turns a result code into the text of the error box: E_FAIL without a text starts with "Error
 * 0x80004005 occurred." and its description.
 */
#include "components/ComponentsFrontEnd.h"

#include <cstdio>

namespace tessaly {

std::string errorBoxText(HRESULT hr, const std::optional<std::string>& text) {
    std::string description =
        text ? *text : HresultDescription(hr).value_or("Description not available.");
    char code[16];
    std::snprintf(code, sizeof code, "%.8X", static_cast<unsigned>(hr));
    return "Error 0x" + std::string(code) + " occurred. " + description;
}

}  // namespace tessaly
