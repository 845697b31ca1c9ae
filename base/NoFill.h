#pragma once
// Vectors whose resize leaves the new elements unwritten (assign still writes what it is
// given), for megabytes of words that are written whole right after: they are then first
// written where they are filled, on the threads that fill them, and not cleared on one thread
// before.

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

template <class T>
struct TNoFill : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TNoFill<U>;
    };
    TNoFill() = default;
    template <class U>
    TNoFill(const TNoFill<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Words of packed cells.
using TWords = std::vector<uint64_t, TNoFill<uint64_t>>;
