// A stand-in for the system's Xvid library, for the Xvid library check: its "xvid_global"
// answers the global-information request, and only a request of the expected shape (no
// handle, operation 1, a record for version 1.2.2, no fourth argument), with the version
// this build names (FAKE_XVID_VERSION).
#include <xvid.h>

extern "C" __attribute__((visibility("default"))) int xvid_global(void* handle, int opt,
                                                                  void* param1, void* param2) {
    if (handle || opt != XVID_GBL_INFO || !param1 || param2)
        return XVID_ERR_FAIL;
    auto* info = static_cast<xvid_gbl_info_t*>(param1);
    if (info->version != XVID_MAKE_VERSION(1, 2, 2))
        return XVID_ERR_VERSION;
    info->actual_version = FAKE_XVID_VERSION;
    info->build = "component check stand-in";
    return 0;
}
