// The element buffer of the generic-container splitter: bytes it owns, grown to exactly the
// capacity asked for, keeping what it holds.
#pragma once

#include <cstddef>
#include <cstdint>

class MXFByteBuffer {
public:
    MXFByteBuffer() = default;
    ~MXFByteBuffer() { delete[] m_Data; }
    MXFByteBuffer(const MXFByteBuffer&) = delete;
    MXFByteBuffer& operator=(const MXFByteBuffer&) = delete;

    unsigned char* data() { return m_Data; }
    const unsigned char* data() const { return m_Data; }
    size_t capacity() const { return m_Capacity; }
    size_t length() const { return m_Length; }
    // "valid range to append" unless within the capacity.
    void setLength(size_t length);

    // Nothing when the capacity is already `capacity` or more; otherwise exactly `capacity` bytes
    // ("successful allocation") with the current length's bytes copied over.
    void grow(size_t capacity);

private:
    unsigned char* m_Data = nullptr;
    size_t m_Capacity = 0;
    size_t m_Length = 0;
};
