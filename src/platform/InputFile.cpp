/*
 * Checks a path with one stat call and never opens it, so a FIFO cannot block the check.
 */
#include "platform/InputFile.h"

#include <sys/stat.h>

#include <cerrno>

namespace tessaly {

HRESULT checkInputFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return HresultFromErrno(errno, path);
    if (!S_ISREG(st.st_mode))
        return HresultFromWin32(kErrorAccessDenied);
    return S_OK;
}

}  // namespace tessaly
