/*
 * Replaces the C allocation entry points for the whole binary with versions that bump a per-thread
 * counter and then forward to glibc's internal __libc_ functions. A ScopedCount zeroes the counter
 * and switches counting on for its own thread until it is destroyed; getCount reads the total so
 * far. Frees are not hooked, and calls made on other threads never count.
 */
#include "AllocationCounter.h"

#include <cstdlib>

// glibc's own entry points, which our replacements forward to.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
    // initial-exec TLS needs no allocation of its own on first use.
    __attribute__ ((tls_model ("initial-exec"))) thread_local bool isCounting = false;
    __attribute__ ((tls_model ("initial-exec"))) thread_local size_t allocationCount = 0;

    void noteAllocation() noexcept
    {
        // Counts only while a ScopedCount is alive on this thread.
        if (isCounting)
            ++allocationCount;
    }
}

extern "C"
{
    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        noteAllocation();
        // Every realloc counts as one allocation, even when it shrinks a block.
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        // Served by glibc's memalign entry point.
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }
}

namespace AllocationCounter
{
    ScopedCount::ScopedCount() noexcept
    {
        // The counter and the flag are one per thread, so a second ScopedCount on the same thread
        // resets the count and its destructor ends counting for both.
        allocationCount = 0;
        isCounting = true;
    }

    ScopedCount::~ScopedCount() noexcept
    {
        isCounting = false;
    }

    size_t ScopedCount::getCount() const noexcept
    {
        return allocationCount;
    }
}
