/*
 * Repeats write() until the whole buffer has been taken or a real error occurs; a size of 0
 * succeeds without a call.
 */
#include "components/WriteFully.h"

#include <unistd.h>

#include <cerrno>

namespace tessaly {

bool writeFully(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 does not set errno, so a code is supplied for callers that report it.
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace tessaly
