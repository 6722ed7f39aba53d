#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Per thread, so that a framework thread allocating in the background never makes a test flaky.
thread_local std::size_t allocationCount = 0;
thread_local int activeScopes = 0;

void* allocate (std::size_t size, std::size_t alignment)
{
    if (activeScopes > 0)
        ++allocationCount;

    if (size == 0)
        size = 1;

    void* p = alignment > alignof (std::max_align_t)
                  ? std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc (size);

    if (p == nullptr)
        std::abort(); // out of memory in a test program: nothing sensible is left to test

    return p;
}
} // namespace

namespace qln::test
{
ScopedAllocationCount::ScopedAllocationCount() noexcept
    : startCount (allocationCount)
{
    ++activeScopes;
}
ScopedAllocationCount::~ScopedAllocationCount() { --activeScopes; }
std::size_t ScopedAllocationCount::allocations() const noexcept { return allocationCount - startCount; }
} // namespace qln::test

void* operator new (std::size_t size) { return allocate (size, 0); }
void* operator new[] (std::size_t size) { return allocate (size, 0); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, 0); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, 0); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
