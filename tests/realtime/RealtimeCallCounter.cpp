/*
 * Hooks the allocator, free and the pthread lock functions for the whole process and, while a
 * ScopedCount is alive on a thread, counts that thread's calls into a Tally. Each counted call's
 * stack is walked with backtrace. The call is charged to the watched function if any caller lies
 * in it, to the watched module if one does, and to elsewhere otherwise. findFunction supplies a
 * function's range from its symbol in the ELF file on disk plus the loader's base address, and
 * findLoadedModule supplies the span of an object's executable segments. Allocator hooks forward
 * straight to glibc's __libc_ functions; lock hooks forward to the next definition, found through
 * dlsym and cached.
 */
#include "RealtimeCallCounter.h"

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

// glibc's own allocator entry points, which the replacements forward to.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void* __libc_valloc (size_t);
extern "C" void* __libc_pvalloc (size_t);
extern "C" void __libc_free (void*);

namespace RealtimeCallCounter
{
    // Adds field by field; getCounts uses this to total the three parts of a Tally.
    Counts& Counts::operator+= (const Counts& other) noexcept
    {
        allocations += other.allocations;
        frees += other.frees;
        locks += other.locks;
        return *this;
    }

    Tally& Tally::operator+= (const Tally& other) noexcept
    {
        inFunction += other.inFunction;
        inModule += other.inModule;
        elsewhere += other.elsewhere;
        return *this;
    }
}

namespace
{
    using namespace RealtimeCallCounter;

    // Selects which Counts field note increments.
    enum class Call
    {
        allocation,
        free,
        lock
    };

    // initial-exec TLS needs no allocation of its own on first use, so the hooks may touch it
    // from the very first malloc of the process.
    __attribute__ ((tls_model ("initial-exec"))) thread_local bool isCounting = false;
    // Set for the whole of note, so any allocation or lock made during the stack walk returns at
    // once instead of being counted or recursing.
    __attribute__ ((tls_model ("initial-exec"))) thread_local bool isInsideHook = false;
    // Set by ScopedCount; isWatching below treats a range whose end is zero as unset.
    __attribute__ ((tls_model ("initial-exec"))) thread_local CodeRange watchedFunction;
    __attribute__ ((tls_model ("initial-exec"))) thread_local CodeRange watchedModule;
    __attribute__ ((tls_model ("initial-exec"))) thread_local Tally tally;

    // Only the innermost 96 frames are searched; a watched caller deeper than that is missed, and
    // the call counts toward the module or elsewhere.
    constexpr int maxFrames = 96;

    // Inlined into every hook, so that the first frame above the hook is its caller's.
    __attribute__ ((always_inline)) inline void note (Call call) noexcept
    {
        // The stack walk may itself allocate or lock the first time round; those calls are ours.
        if (! isCounting || isInsideHook)
            return;

        isInsideHook = true;

        // Elsewhere is the default; when nothing is watched the depth is 0, the loop is skipped
        // and no stack is walked.
        auto* counts = &tally.elsewhere;
        void* frames[maxFrames];
        const auto isWatching = watchedFunction.end != 0 || watchedModule.end != 0;
        const auto depth = isWatching ? backtrace (frames, maxFrames) : 0;

        // Frame 0 is the hook. A return address points just past its call instruction, which may
        // be the last one of the calling function; one byte back is always inside the caller.
        for (int i = 1; i < depth; ++i)
        {
            const auto address = reinterpret_cast<std::uintptr_t> (frames[i]) - 1;

            // A function hit ends the search. A module hit is kept but the search goes on outward,
            // so module code called on behalf of the watched function still counts under
            // inFunction.
            if (watchedFunction.contains (address))
            {
                counts = &tally.inFunction;
                break;
            }

            if (watchedModule.contains (address))
                counts = &tally.inModule;
        }

        switch (call)
        {
            case Call::allocation:
                ++counts->allocations;
                break;
            case Call::free:
                ++counts->frees;
                break;
            case Call::lock:
                ++counts->locks;
                break;
        }

        isInsideHook = false;
    }

    /** The next definition of a libc function after ours, looked up once. dlsym takes the
        loader's lock through glibc's internal calls, never through these hooks.
    */
    template <typename Function>
    __attribute__ ((always_inline)) inline Function* nextDefinition (std::atomic<Function*>& cache, const char* name) noexcept
    {
        // Null until the first call; two threads racing here both look up the same symbol and
        // store it.
        auto* function = cache.load (std::memory_order_acquire);

        if (function == nullptr)
        {
            auto* const symbol = dlsym (RTLD_NEXT, name);
            // Copies dlsym's object pointer into a function pointer without casting between the
            // two pointer kinds.
            std::memcpy (&function, &symbol, sizeof (function));
            cache.store (function, std::memory_order_release);
        }

        return function;
    }

    /** Forwards a lock call to libc after counting it. */
    template <typename Function, typename... Args>
    __attribute__ ((always_inline)) inline int forwardLock (std::atomic<Function*>& cache, const char* name, Args... args) noexcept
    {
        // Counted before forwarding, so a failed trylock still counts as a lock call.
        note (Call::lock);
        return nextDefinition (cache, name) (args...);
    }

    // One cache per hooked lock function, each looked up by name on its first call.
    std::atomic<int (*) (pthread_mutex_t*)> nextMutexLock { nullptr };
    std::atomic<int (*) (pthread_mutex_t*)> nextMutexTryLock { nullptr };
    std::atomic<int (*) (pthread_mutex_t*, const struct timespec*)> nextMutexTimedLock { nullptr };
    std::atomic<int (*) (pthread_rwlock_t*)> nextReadLock { nullptr };
    std::atomic<int (*) (pthread_rwlock_t*)> nextWriteLock { nullptr };
    std::atomic<int (*) (pthread_rwlock_t*)> nextTryReadLock { nullptr };
    std::atomic<int (*) (pthread_rwlock_t*)> nextTryWriteLock { nullptr };
    std::atomic<int (*) (pthread_spinlock_t*)> nextSpinLock { nullptr };

    //==============================================================================
    std::string canonicalPath (const char* path)
    {
        // A null or empty path, or one realpath cannot resolve, gives an empty string, which
        // findLoadedObject treats as not found.
        if (path == nullptr || *path == '\0')
            return {};

        char resolved[PATH_MAX];
        return realpath (path, resolved) != nullptr ? std::string (resolved) : std::string();
    }

    struct LoadedObject
    {
        std::string wantedPath;
        std::uintptr_t loadAddress = 0;
        CodeRange code;
        bool found = false;
    };

    int visitLoadedObject (dl_phdr_info* info, size_t, void* context)
    {
        auto& object = *static_cast<LoadedObject*> (context);

        // The loader lists the executable itself without a name.
        const auto* const name = info->dlpi_name != nullptr && *info->dlpi_name != '\0' ? info->dlpi_name : "/proc/self/exe";

        // Comparing canonical forms lets symlinked or relative paths match the loader's name.
        if (canonicalPath (name) != object.wantedPath)
            return 0;

        // dlpi_addr is the base the loader added to the object's virtual addresses.
        object.loadAddress = info->dlpi_addr;

        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const auto& header = info->dlpi_phdr[i];

            // Only loadable, executable segments count as code.
            if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0)
                continue;

            const auto begin = info->dlpi_addr + header.p_vaddr;
            const auto end = begin + header.p_memsz;

            // The first segment sets the range and later ones widen it, so the range also covers
            // any gaps between segments.
            object.code.begin = object.found ? std::min (object.code.begin, begin) : begin;
            object.code.end = object.found ? std::max (object.code.end, end) : end;
            object.found = true;
        }

        // A nonzero return stops dl_iterate_phdr at the first matching object that has code; zero
        // keeps it looking.
        return object.found ? 1 : 0;
    }

    std::optional<LoadedObject> findLoadedObject (const std::string& path)
    {
        LoadedObject object;
        object.wantedPath = canonicalPath (path.c_str());

        if (object.wantedPath.empty())
            return std::nullopt;

        dl_iterate_phdr (visitLoadedObject, &object);
        return object.found ? std::optional<LoadedObject> (object) : std::nullopt;
    }

    /** Reads a whole ELF structure out of the file's bytes, or nothing if it would run past them. */
    template <typename Structure>
    std::optional<Structure> readAt (const std::vector<char>& bytes, std::uint64_t offset)
    {
        // The offset is checked before the subtraction, so size minus offset cannot wrap around.
        if (offset > bytes.size() || bytes.size() - offset < sizeof (Structure))
            return std::nullopt;

        Structure result;
        std::memcpy (&result, bytes.data() + offset, sizeof (Structure));
        return result;
    }

    /** The value and size of a function symbol in an ELF file's symbol tables. */
    std::optional<Elf64_Sym> findSymbol (const std::vector<char>& bytes, const std::string& name)
    {
        const auto header = readAt<Elf64_Ehdr> (bytes, 0);

        // Only 64-bit ELF files are read; anything else gives nothing.
        if (! header || std::memcmp (header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64)
            return std::nullopt;

        for (std::uint64_t s = 0; s < header->e_shnum; ++s)
        {
            const auto table = readAt<Elf64_Shdr> (bytes, header->e_shoff + s * header->e_shentsize);

            // Tables with a zero entry size are skipped; the loop below could never advance
            // through them.
            if (! table || (table->sh_type != SHT_SYMTAB && table->sh_type != SHT_DYNSYM) || table->sh_entsize == 0)
                continue;

            // A symbol table's sh_link is the index of the section holding its names.
            const auto strings = readAt<Elf64_Shdr> (bytes, header->e_shoff + table->sh_link * header->e_shentsize);

            if (! strings)
                continue;

            for (std::uint64_t offset = 0; offset + table->sh_entsize <= table->sh_size; offset += table->sh_entsize)
            {
                const auto symbol = readAt<Elf64_Sym> (bytes, table->sh_offset + offset);

                // Only functions with a size, so the range has a real end.
                if (! symbol || ELF64_ST_TYPE (symbol->st_info) != STT_FUNC || symbol->st_size == 0)
                    continue;

                const auto nameOffset = strings->sh_offset + symbol->st_name;

                // Comparing size + 1 bytes includes the terminating null, so a longer name with
                // the same prefix never matches; the bound keeps that null within the file. The
                // first match in section order wins.
                if (nameOffset + name.size() < bytes.size()
                    && std::memcmp (bytes.data() + nameOffset, name.c_str(), name.size() + 1) == 0)
                    return symbol;
            }
        }

        return std::nullopt;
    }

    // Loads the unwinder before anything is counted: its first use opens a library.
    [[maybe_unused]] const int unwinderIsLoaded = []
    {
        void* frame[1];
        return backtrace (frame, 1);
    }();
}

//==============================================================================
namespace RealtimeCallCounter
{
    std::optional<CodeRange> findLoadedModule (const std::string& path)
    {
        if (const auto object = findLoadedObject (path))
            return object->code;

        return std::nullopt;
    }

    std::optional<CodeRange> findFunction (const std::string& path, const std::string& mangledName)
    {
        const auto object = findLoadedObject (path);

        if (! object)
            return std::nullopt;

        // The file is read from disk and must be the same one that is loaded; an unreadable file
        // gives no bytes, and the header check then fails.
        std::ifstream file (path, std::ios::binary);
        const std::vector<char> bytes { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
        const auto symbol = findSymbol (bytes, mangledName);

        if (! symbol)
            return std::nullopt;

        // st_value is relative to the load base, so adding the base gives the function's address
        // in this process.
        const auto begin = object->loadAddress + symbol->st_value;
        return CodeRange { begin, begin + symbol->st_size };
    }

    ScopedCount::ScopedCount (CodeRange function, CodeRange module) noexcept
    {
        // The ranges and a fresh tally are in place before counting is switched on.
        watchedFunction = function;
        watchedModule = module;
        tally = {};
        isCounting = true;
    }

    ScopedCount::ScopedCount() noexcept
        : ScopedCount (CodeRange {}, CodeRange {})
    {
    }

    ScopedCount::~ScopedCount() noexcept
    {
        // Only stops counting; the next ScopedCount on this thread resets the tally.
        isCounting = false;
    }

    Tally ScopedCount::getTally() const noexcept
    {
        // Returned by value, a snapshot of the thread's tally.
        return tally;
    }

    Counts ScopedCount::getCounts() const noexcept
    {
        auto counts = tally.inFunction;
        counts += tally.inModule;
        counts += tally.elsewhere;
        return counts;
    }
}

//==============================================================================
// The hooks. The plug-in host exports these names, so the plug-ins it loads bind to them.
extern "C"
{
    void* malloc (size_t size)
    {
        note (Call::allocation);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        note (Call::allocation);
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        note (Call::allocation);
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        note (Call::allocation);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        note (Call::allocation);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        note (Call::allocation);
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    void* valloc (size_t size)
    {
        note (Call::allocation);
        return __libc_valloc (size);
    }

    void* pvalloc (size_t size)
    {
        note (Call::allocation);
        return __libc_pvalloc (size);
    }

    void free (void* pointer)
    {
        // free of a null pointer does nothing, so it is not counted.
        if (pointer != nullptr)
            note (Call::free);

        __libc_free (pointer);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        // Each lock hook passes its own cache and the name dlsym resolves.
        return forwardLock (nextMutexLock, "pthread_mutex_lock", mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        return forwardLock (nextMutexTryLock, "pthread_mutex_trylock", mutex);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* deadline)
    {
        return forwardLock (nextMutexTimedLock, "pthread_mutex_timedlock", mutex, deadline);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        return forwardLock (nextReadLock, "pthread_rwlock_rdlock", lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        return forwardLock (nextWriteLock, "pthread_rwlock_wrlock", lock);
    }

    int pthread_rwlock_tryrdlock (pthread_rwlock_t* lock)
    {
        return forwardLock (nextTryReadLock, "pthread_rwlock_tryrdlock", lock);
    }

    int pthread_rwlock_trywrlock (pthread_rwlock_t* lock)
    {
        return forwardLock (nextTryWriteLock, "pthread_rwlock_trywrlock", lock);
    }

    int pthread_spin_lock (pthread_spinlock_t* lock)
    {
        return forwardLock (nextSpinLock, "pthread_spin_lock", lock);
    }
}
