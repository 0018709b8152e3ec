#include "platform/HeapTrim.h"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void HeapTrim::configure() {
#if defined(__GLIBC__)
    constexpr int ownPagesFrom = 1024 * 1024;
    // Setting either value keeps glibc from moving it.
    mallopt(M_MMAP_THRESHOLD, ownPagesFrom);
    mallopt(M_TRIM_THRESHOLD, ownPagesFrom);
#endif
}

void HeapTrim::giveBack() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
