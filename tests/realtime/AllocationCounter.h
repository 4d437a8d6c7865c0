#pragma once

#include <cstddef>

/** Counts heap allocations made by the calling thread while a ScopedCount is alive. The counting
    hooks replace malloc and friends for the whole test binary, so nothing can slip past them
    (JUCE's HeapBlock calls std::malloc directly, not operator new).
*/
namespace AllocationCounter
{
    struct ScopedCount
    {
        ScopedCount() noexcept;
        ~ScopedCount() noexcept;

        size_t getCount() const noexcept;

        ScopedCount (const ScopedCount&) = delete;
        ScopedCount& operator= (const ScopedCount&) = delete;
    };
}
