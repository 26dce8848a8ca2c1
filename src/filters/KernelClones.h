// TESSALY_KERNEL marks a hot loop that is compiled twice, for AVX2 and for the baseline; the
// better one is chosen when the program loads. ThreadSanitizer's run-time is not ready yet when
// the loader makes that choice, so its builds keep the baseline alone.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define TESSALY_KERNEL
#else
#define TESSALY_KERNEL __attribute__((target_clones("avx2", "default")))
#endif
