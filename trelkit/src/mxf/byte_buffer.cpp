/*
 * Keeps capacity apart from used length: grow reallocates and carries over only the used bytes,
 * while setLength stays within the capacity already there.
 */
#include "trelkit/mxf/byte_buffer.h"

#include <cstring>
#include <new>

#include "trelkit/klv/util.h"

using util::assertion_check;

void MXFByteBuffer::setLength(size_t length) {
    assertion_check(length <= m_Capacity, "valid range to append");
    m_Length = length;
}

void MXFByteBuffer::grow(size_t capacity) {
    if (m_Capacity >= capacity) return;
    unsigned char* grown = new (std::nothrow) unsigned char[capacity];
    assertion_check(grown != nullptr, "successful allocation");
    if (m_Length > 0) std::memcpy(grown, m_Data, m_Length);
    delete[] m_Data;
    m_Data = grown;
    m_Capacity = capacity;
}
