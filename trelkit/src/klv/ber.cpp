/*
 * Reads BER lengths from a stream and keeps one number per stream in the stream's own storage,
 * where code sharing the stream can find it. Read failures go to an optional error handler and
 * then end in an exception.
 */
#include "trelkit/klv/ber.h"

#include "trelkit/klv/errors.h"
#include "trelkit/klv/handler.h"

namespace klvutil {

namespace {

// The handler is told first and may throw something of its own; if it returns, or is null, the
// parse_error is thrown.
[[noreturn]] void fail(ErrorHandler* errors, const std::string& message, const MXFUID& id) {
    parse_error failure(message, id);
    if (errors != nullptr) errors->fatalError(id, message);
    throw failure;
}

}  // namespace

// Also reports the form: 1 for a single byte, otherwise the first byte. 83 01 00 00 gives length
// 65536 and form 0x83.
BERLength readBERLength(std::istream& in, ErrorHandler* errors) {
    BERLength result;
    const int first = in.get();
    if (!in.good()) fail(errors, "unsuccessful read()", STREAM_FAILED);
    if (first < 0x80) {
        result.length = static_cast<uint64_t>(first);
        result.form = 1;
        return result;
    }
    const unsigned octets = static_cast<unsigned>(first & 0x7F);
    // Excludes 0x80, which announces no length bytes, and anything wider than the 64-bit result.
    if (octets < 1 || octets > 8) {
        fail(errors, "invalid BER long form" + hexByteSuffix(static_cast<uint8_t>(first)), INVALID_BER_LONG_FORM);
    }
    unsigned char bytes[8];
    in.read(reinterpret_cast<char*>(bytes), octets);
    if (!in.good()) fail(errors, "unsuccessful read()", STREAM_FAILED);
    for (unsigned i = 0; i < octets; ++i) result.length = result.length << 8 | bytes[i];
    result.form = static_cast<uint8_t>(first);
    return result;
}

namespace {

int streamWordIndex() {
    static const int index = std::ios_base::xalloc();  // once per process, safe on concurrent first use
    return index;
}

}  // namespace

// A stream that was never set yields 0. Just the low byte is returned, so 256 would read as 0.
uint8_t stream_word(std::ios_base& stream) { return static_cast<uint8_t>(stream.iword(streamWordIndex()) & 0xFF); }

void set_stream_word(std::ios_base& stream, long value) { stream.iword(streamWordIndex()) = value; }

}  // namespace klvutil
