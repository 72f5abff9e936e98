// Object creation that never throws: null when memory is exhausted (or a constructor throws).
#pragma once

#include <new>
#include <utility>

template <class T, class... Args>
T* CreateNew(Args&&... args) noexcept {
    try {
        return new (std::nothrow) T(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;
    }
}
