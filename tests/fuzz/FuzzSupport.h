// What the fuzz targets share: a private scratch folder per process (on tmpfs when there is one)
// and whole-file helpers. Fuzz targets stop the process on a broken promise with FUZZ_CHECK, so
// libFuzzer records the input that broke it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace tessaly::fuzz {

// The scratch folder of this process, created on first use and removed at exit.
const std::string& scratchFolder();

void writeWholeFile(const std::string& path, const uint8_t* data, size_t size);
std::string readWholeFile(const std::string& path);

}  // namespace tessaly::fuzz
