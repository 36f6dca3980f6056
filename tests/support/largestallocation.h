#pragma once

// The largest single heap allocation made on any thread while a LargestAllocation lives, seen
// through the sanitizers' allocation hooks. Without a sanitizer there are no hooks: Available()
// is false and the tests that need it skip.

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizers' common runtime (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            size_t),
                                                         void (*freeHook)(const volatile void*));
#define QVN_TEST_ALLOCATION_HOOKS 1
#else
#define QVN_TEST_ALLOCATION_HOOKS 0
#endif

class LargestAllocation {
public:
    LargestAllocation() {
#if QVN_TEST_ALLOCATION_HOOKS
        static const bool installed =
            __sanitizer_install_malloc_and_free_hooks(&OnAllocate, &OnFree) != 0;
        (void)installed;
#endif
        Largest().store(0);
        Watching().store(true);
    }
    ~LargestAllocation() {
        Watching().store(false);
    }
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    static bool Available() {
        return QVN_TEST_ALLOCATION_HOOKS != 0;
    }
    size_t Bytes() const {
        return Largest().load();
    }

private:
    static std::atomic<size_t>& Largest() {
        static std::atomic<size_t> largest{0};
        return largest;
    }
    static std::atomic<bool>& Watching() {
        static std::atomic<bool> watching{false};
        return watching;
    }
    static void OnAllocate(const volatile void*, size_t size) {
        if (!Watching().load(std::memory_order_relaxed)) return;
        size_t seen = Largest().load(std::memory_order_relaxed);
        while (size > seen && !Largest().compare_exchange_weak(seen, size)) {
        }
    }
    static void OnFree(const volatile void*) {}
};
