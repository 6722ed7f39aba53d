#pragma once

#include <atomic>

/** One plain field shared between the audio thread and a reader without a lock: each word is written and
    read whole (never torn), in no particular order. Whoever publishes a set of such fields orders them
    for its readers itself (a release/acquire pair on a counter), or accepts that a reader mixes values
    of different writes. Lock-free and allocation-free. */
namespace qln
{
template <typename T>
void storeRelaxed (T& destination, T value) noexcept
{
    std::atomic_ref<T> (destination).store (value, std::memory_order_relaxed);
}

template <typename T>
T loadRelaxed (const T& source) noexcept
{
    // atomic_ref needs a non-const referent in C++20; the load itself writes nothing.
    return std::atomic_ref<T> (const_cast<T&> (source)).load (std::memory_order_relaxed);
}
} // namespace qln
