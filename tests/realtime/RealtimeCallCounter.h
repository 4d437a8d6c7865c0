#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/** Counts the heap and lock calls that the calling thread makes while a ScopedCount is alive, and
    can tell where each came from by walking the stack at the call: from inside one watched
    function, from elsewhere in one watched module, or from neither.

    The hooks replace malloc, free and the pthread locks for the whole test binary, so nothing can
    slip past them (JUCE's HeapBlock calls std::malloc directly, not operator new). The plug-in
    host exports them as well, so a plug-in it loads later binds its calls to them too. The
    sanitiser builds leave the counter out: its hooks would clash with the sanitiser's own.
*/
namespace RealtimeCallCounter
{
    /** The addresses [begin, end) of some loaded code. */
    struct CodeRange
    {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;

        bool contains (std::uintptr_t address) const noexcept { return begin <= address && address < end; }
    };

    struct Counts
    {
        size_t allocations = 0;
        size_t frees = 0;
        size_t locks = 0;

        size_t total() const noexcept { return allocations + frees + locks; }
        Counts& operator+= (const Counts& other) noexcept;
    };

    /** The calls counted, by where they came from. */
    struct Tally
    {
        Counts inFunction; // the watched function was on the stack
        Counts inModule;   // made from the watched module, outside the function
        Counts elsewhere;  // neither: the host's own

        Tally& operator+= (const Tally& other) noexcept;
    };

    /** The executable code of a shared object this process has loaded from the given file. */
    std::optional<CodeRange> findLoadedModule (const std::string& path);

    /** A function inside a loaded shared object, by its mangled name. The file's own symbol
        table is read, so a function that the object does not export is found as well.
    */
    std::optional<CodeRange> findFunction (const std::string& path, const std::string& mangledName);

    class ScopedCount
    {
    public:
        /** Counts every call as made elsewhere, without walking the stack. */
        ScopedCount() noexcept;
        ScopedCount (CodeRange watchedFunction, CodeRange watchedModule) noexcept;
        ~ScopedCount() noexcept;

        Tally getTally() const noexcept;

        /** The calls counted, wherever they came from. */
        Counts getCounts() const noexcept;

        ScopedCount (const ScopedCount&) = delete;
        ScopedCount& operator= (const ScopedCount&) = delete;
    };
}
