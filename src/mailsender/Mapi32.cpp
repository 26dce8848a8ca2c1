// libmapi32.so: the Simple MAPI library that Pigeonet loads at run time. Its one entry point,
// MAPISendMail, opens the user's mail client with the prepared message through xdg-email.
#include <new>
#include <string>
#include <vector>

#include "mailsender/SimpleMapi.h"
#include "mailsender/XdgEmail.h"

extern "C" __attribute__((visibility("default"))) uint32_t MAPISendMail(uintptr_t, uintptr_t,
                                                                        MapiMessage* lpMessage,
                                                                        uint32_t flFlags,
                                                                        uint32_t) {
    if (!lpMessage)
        return MAPI_E_INVALID_MESSAGE;
    // The desktop offers no way to send mail unseen: the message can only be put before the user
    // in the client's compose window.
    if (!(flFlags & MAPI_DIALOG))
        return MAPI_E_NOT_SUPPORTED;
    try {
        std::vector<std::string> argv;
        uint32_t rc = pigeonet::buildXdgEmailArguments(*lpMessage, argv);
        if (rc != SUCCESS_SUCCESS)
            return rc;
        return pigeonet::runXdgEmail(argv);
    } catch (const std::bad_alloc&) {
        return MAPI_E_INSUFFICIENT_MEMORY;
    }
}
