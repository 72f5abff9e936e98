// An object handed out by a file-I/O factory (or the factory itself), given back with its own
// Release() when the scope ends. A null object is allowed.
#pragma once

namespace kivo_middle_clip_manager {

template <class T>
struct Held {
    explicit Held(T* held) : object(held) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (object) object->Release();
    }
    T* object;
};

}  // namespace kivo_middle_clip_manager
