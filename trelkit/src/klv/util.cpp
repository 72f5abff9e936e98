/*
 * Supplies the checks, in-memory streams and UUIDs that the KLV code rests on. A failed
 * assertion_check throws assertion_failure. The output device appends to a byte vector, and
 * vector_istream reads one in place. A default-constructed MXFUID gets a fresh UUID from
 * CoreFoundation, while fromBytes takes given bytes instead.
 */
#include "trelkit/klv/util.h"

#include <cstring>

#include "macos/cfuuid.h"

namespace util {

assertion_failure::assertion_failure(const char* condition)
    : m_Text(std::string("assertion failure: ") + condition) {}

const char* assertion_failure::what() const noexcept { return m_Text.c_str(); }

void assertion_check(const bool& condition, const char* text) {
    if (!condition) throw assertion_failure(text);
}

std::streamsize byte_vector_device::write(const char* data, std::streamsize size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    m_Bytes->insert(m_Bytes->end(), bytes, bytes + size);
    return size;
}

vector_istream::buffer::buffer(const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) return;  // no get area: reads and seeks fail
    // The const_cast is there because setg() takes char*. The bytes are not copied, so the vector
    // must outlive the stream and must not be resized while it is read.
    char* first = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes.data()));
    setg(first, first, first + bytes.size());
}

vector_istream::buffer::pos_type vector_istream::buffer::seekoff(off_type offset, std::ios_base::seekdir way,
                                                                  std::ios_base::openmode) {
    const pos_type failed = pos_type(off_type(-1));
    if (eback() == nullptr) return failed;
    const off_type size = egptr() - eback();
    off_type base = 0;
    if (way == std::ios_base::cur) {
        base = gptr() - eback();
    } else if (way == std::ios_base::end) {
        base = size;
    }
    // Compared before adding, so no offset can overflow.
    if (offset < -base || offset > size - base) return failed;
    setg(eback(), eback() + base + offset, egptr());
    return pos_type(base + offset);
}

vector_istream::buffer::pos_type vector_istream::buffer::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

// The base is built before m_Buffer exists, so it starts with a null buffer. rdbuf() then attaches
// the real one and clears the badbit that the null buffer set.
vector_istream::vector_istream(const std::vector<unsigned char>& bytes) : std::istream(nullptr), m_Buffer(bytes) {
    rdbuf(&m_Buffer);
}

void create_uuid(MXFUID& target) {
    CFUUIDRef uuid = CFUUIDCreate(kCFAllocatorDefault);
    assertion_check(uuid != nullptr, "CFUUIDCreate() succeeded");
    const CFUUIDBytes bytes = CFUUIDGetUUIDBytes(uuid);
    CFRelease(uuid);
    std::memcpy(target.bytes, &bytes, 16);
}

MXFUID create_uuid() { return MXFUID(); }

}  // namespace util

MXFUID::MXFUID() { util::create_uuid(*this); }

MXFUID MXFUID::fromBytes(const unsigned char* sixteen) {
    // The tag avoids the default constructor, which would generate a UUID just to have it
    // overwritten. The caller must supply 16 readable bytes.
    MXFUID uid{no_uuid()};
    std::memcpy(uid.bytes, sixteen, 16);
    return uid;
}
