// Writing a whole buffer to a file descriptor, for the files the component installation makes.
#pragma once

#include <cstddef>

namespace tessaly {

// Writes all `size` bytes of `data` to `fd`, continuing after short writes and interruptions.
// False on failure, with errno telling why (EIO when the file took nothing).
bool writeFully(int fd, const void* data, size_t size);

}  // namespace tessaly
