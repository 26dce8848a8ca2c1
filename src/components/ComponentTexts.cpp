/*
 * Maps the string numbers of the component and update checks to their English texts, built anew as
 * a string on each call.
 */
#include "components/ComponentTexts.h"

namespace tessaly {

std::string componentText(int id) {
    switch (id) {
        case kPromptMissingComponents:
            // Adjacent literals are joined as they stand, so the space before a closing quote is
            // what separates the words across two lines.
            return "The format that you have selected requires additional components. Would you "
                   "like to download and install them now?";
        case kPromptNewerVersion:
            return "A newer version of Tessaly is available. Would you like to download and "
                   "install it now?";
        case kNoticeComponentsInstalling:
            return "Tessaly will shutdown while the components are being installed. Please read "
                   "and accept the license agreement for each component. It is also recommended "
                   "that you accept the default settings of each installation program. When the "
                   "installations are completed Tessaly will restart.";
        default:
            return {};
    }
}

}  // namespace tessaly
