// The kit's shared utilities: the assertion and its exception, byte-vector and byte-array
// streams, and new UUIDs.
#pragma once

#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/stream.hpp>

#include <cstdint>
#include <exception>
#include <ios>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "trelkit/klv/types.h"

namespace util {

// A broken assumption: "assertion failure: " followed by the condition text.
class assertion_failure : public std::exception {
public:
    explicit assertion_failure(const char* condition);
    const char* what() const noexcept override;

private:
    std::string m_Text;
};

// Returns when the condition holds; otherwise throws assertion_failure for `text`.
void assertion_check(const bool& condition, const char* text);

// An output device that appends every byte written through it to a byte vector it does not own.
class byte_vector_device {
public:
    typedef char char_type;
    typedef boost::iostreams::sink_tag category;

    explicit byte_vector_device(std::vector<unsigned char>& bytes) : m_Bytes(&bytes) {}
    std::streamsize write(const char* data, std::streamsize size);

private:
    std::vector<unsigned char>* m_Bytes;
};

// Output stream that appends to a byte vector (the bytes arrive when it is flushed).
typedef boost::iostreams::stream<byte_vector_device> byte_vector_ostream;

// Input stream over (first byte, byte count), read in place and seekable within the bytes.
typedef boost::iostreams::stream<boost::iostreams::array_source> array_istream;

// Input stream over a byte vector, read in place: the vector must outlive the stream. Seeks
// outside 0..size fail and leave the position; over an empty vector every read and seek fails.
class vector_istream : public std::istream {
public:
    explicit vector_istream(const std::vector<unsigned char>& bytes);

private:
    class buffer : public std::streambuf {
    public:
        explicit buffer(const std::vector<unsigned char>& bytes);

    protected:
        pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode) override;
        pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
    };
    buffer m_Buffer;
};

// A new UUID from the platform's UUID service; "CFUUIDCreate() succeeded" when it gives none.
void create_uuid(MXFUID& target);
MXFUID create_uuid();

}  // namespace util
