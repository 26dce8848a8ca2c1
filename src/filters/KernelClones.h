// TESSALY_KERNEL marks a hot loop that is compiled twice, for AVX2 and for the baseline; the
// better one is chosen when the program loads. ThreadSanitizer's run-time is not ready yet when
// the loader makes that choice, so its builds keep the baseline alone.
#pragma once

// TESSALY_WIDE_KERNEL adds an AVX-512 clone, for memory-bound sweeps over several full-frame
// planes per frame, where the widest vectors keep the instruction count from adding to the memory
// time.
#if defined(__SANITIZE_THREAD__)
#define TESSALY_KERNEL
#define TESSALY_WIDE_KERNEL
#else
#define TESSALY_KERNEL __attribute__((target_clones("avx2", "default")))
#define TESSALY_WIDE_KERNEL __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
