// The slot a virtual member function occupies in its class's table, for tests that pin the slot
// order callers across a library boundary rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vesk_test {

// A pointer to a virtual member holds 1 + the slot's byte offset in the table (Itanium C++ ABI).
template <class F>
size_t SlotOf(F member) {
    static_assert(sizeof(F) == 2 * sizeof(void*));
    uintptr_t words[2];
    std::memcpy(words, &member, sizeof words);
    return (words[0] - 1) / sizeof(void*);
}

}  // namespace vesk_test
