/*
 * Converts between big-endian bytes and the C++ values stored in MXF properties. The internalize
 * specializations read a value from a byte vector, through vector_istream or a coding_detail
 * helper. The externalize ones append to a vector, which they clear first if replace is set. The
 * checks made here throw assertion_failure, and by then the target may already have been changed.
 */
#include "trelkit/klv/value_coding.h"

#include <algorithm>

#include "trelkit/klv/util.h"
#include "coding_detail.h"

namespace mxfutil {

using util::assertion_check;
using namespace detail;

namespace {

MXFRational getRational(std::istream& in) {
    MXFRational value;
    // Two statements, because the reads must happen in this order: 00 00 75 30 00 00 03 E9 gives
    // 30000/1001. The cast turns FF FF FF FF into -1.
    value.numerator = static_cast<int32_t>(getBigEndian(in, 4));
    value.denominator = static_cast<int32_t>(getBigEndian(in, 4));
    return value;
}

Binary16 getBinary16(std::istream& in) {
    const uint16_t word = static_cast<uint16_t>(getBigEndian(in, 2));
    Binary16 value;
    // One sign bit, five exponent bits and ten mantissa bits, kept raw with no bias removed:
    // 0x3C00 gives sign 0, exponent 15, mantissa 0.
    value.sign = static_cast<uint8_t>(word >> 15);
    value.exponent = static_cast<uint8_t>((word >> 10) & 0x1F);
    value.mantissa = static_cast<uint16_t>(word & 0x3FF);
    return value;
}

}  // namespace

template <> void internalize<KLVKey>(const bytes_t& bytes, KLVKey& value) { read16(bytes, value.bytes); }
template <> void internalize<MXFUID>(const bytes_t& bytes, MXFUID& value) { read16(bytes, value.bytes); }
template <> void internalize<int16_t>(const bytes_t& bytes, int16_t& value) { internalizeInteger(bytes, value); }
template <> void internalize<uint16_t>(const bytes_t& bytes, uint16_t& value) { internalizeInteger(bytes, value); }
template <> void internalize<uint8_t>(const bytes_t& bytes, uint8_t& value) { internalizeInteger(bytes, value); }
template <> void internalize<int32_t>(const bytes_t& bytes, int32_t& value) { internalizeInteger(bytes, value); }
template <> void internalize<uint32_t>(const bytes_t& bytes, uint32_t& value) { internalizeInteger(bytes, value); }

template <> void internalize<MXFRational>(const bytes_t& bytes, MXFRational& value) {
    util::vector_istream in(bytes);
    // The value is assigned before the check for left-over bytes, so it has changed even when that
    // check fails.
    value = getRational(in);
    checkNothingLeft(in);
}

template <> void internalize<std::vector<MXFRational>>(const bytes_t& bytes, std::vector<MXFRational>& value) {
    internalizeBatch(bytes, value, getRational);
}

template <> void internalize<std::vector<Binary16>>(const bytes_t& bytes, std::vector<Binary16>& value) {
    internalizeBatch(bytes, value, getBinary16);
}

template <> void internalize<std::string>(const bytes_t& bytes, std::string& value) {
    util::vector_istream in(bytes);
    value.clear();
    value.reserve(bytes.size());
    // Takes the bytes as they are, zeros included, so a terminator or padding stays in the string.
    while (in.rdbuf()->in_avail() > 0) {
        const int c = in.get();
        assertion_check(in.good(), "successful get()");
        value.push_back(static_cast<char>(c));
    }
}

template <> void internalize<std::wstring>(const bytes_t& bytes, std::wstring& value) {
    // Once the size is even, any bytes left mean that a whole 2-byte unit is left, so the
    // in_avail() tests below suffice.
    assertion_check(bytes.size() % 2 == 0, "correct size of UTF-16 string");
    util::vector_istream in(bytes);
    value.clear();
    value.reserve(bytes.size() / 2);
    while (in.rdbuf()->in_avail() > 0) {
        const uint32_t unit = getBigEndian(in, 2);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            assertion_check(in.rdbuf()->in_avail() > 0, "expected UTF-16 trailing surrogate");
            const uint32_t trail = getBigEndian(in, 2);
            assertion_check(trail >= 0xDC00 && trail <= 0xDFFF, "expected UTF-16 trailing surrogate");
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. One wchar_t can hold it
            // because wchar_t has 32 bits on macOS. The result can thus be shorter than the space
            // reserved.
            value.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00)));
        } else {
            // A trailing surrogate is legal only directly after a leading one, where the branch
            // above consumes it.
            assertion_check(unit < 0xDC00 || unit > 0xDFFF, "expected UTF-16 character or leading surrogate");
            value.push_back(static_cast<wchar_t>(unit));
        }
    }
}

template <> void internalize<Decimal16>(const bytes_t& bytes, Decimal16& value) {
    util::vector_istream in(bytes);
    const uint32_t word = getBigEndian(in, 2);
    // The top four bits are a two's complement exponent from -8 to 7: 0xE123 gives 14 - 16 = -2,
    // with mantissa 0x123.
    const int exponent = static_cast<int>(word >> 12) - ((word & 0x8000) ? 16 : 0);
    const uint32_t mantissa = word & 0x0FFF;
    assertion_check(exponent + 8 < 16, "valid exponent");
    assertion_check(mantissa < 0x1000, "valid mantissa");
    value.exponent = static_cast<int8_t>(exponent);
    value.mantissa = static_cast<uint16_t>(mantissa);
    checkNothingLeft(in);
}

template <> void internalize<bool>(const bytes_t& bytes, bool& value) {
    util::vector_istream in(bytes);
    value = getBigEndian(in, 1) != 0;
    checkNothingLeft(in);
}

template <> void externalize<uint32_t>(bytes_t& out, const uint32_t& value, bool replace) {
    if (replace) out.clear();
    putBigEndian(out, value, 4);
}

template <> void externalize<int32_t>(bytes_t& out, const int32_t& value, bool replace) {
    // Negative numbers go out as two's complement: -2 becomes FF FF FF FE.
    externalize<uint32_t>(out, static_cast<uint32_t>(value), replace);
}

template <> void externalize<std::wstring>(bytes_t& out, const std::wstring& value, bool replace) {
    if (replace) out.clear();
    for (const wchar_t character : value) {
        const uint32_t c = static_cast<uint32_t>(character);
        if (c > 0xFFFF) {
            // A negative wchar_t has become a huge unsigned number and is refused here too. The
            // characters before it are already in out.
            assertion_check(c < 0x110000, "expected legal UTF-32 code point");
            // For 0x1F600 the subtraction leaves 0xF600: the upper bits 0x3D give D83D and the
            // lower ten, 0x200, give DE00. The lower half needs no subtraction, as 0x10000 has
            // none of those bits set.
            putBigEndian(out, 0xD800 + ((c - 0x10000) >> 10), 2);
            putBigEndian(out, 0xDC00 + (c & 0x3FF), 2);
        } else {
            putBigEndian(out, c, 2);
        }
    }
}

template <> void externalize<std::vector<MXFRational>>(bytes_t& out, const std::vector<MXFRational>& value,
                                                       bool replace) {
    // The 8 is the encoded size of one element, two 4-byte numbers, and must match what the lambda
    // appends.
    externalizeBatch(out, value, replace, 8, [](bytes_t& bytes, const MXFRational& r) {
        putBigEndian(bytes, static_cast<uint32_t>(r.numerator), 4);
        putBigEndian(bytes, static_cast<uint32_t>(r.denominator), 4);
    });
}

template <> void externalize<std::vector<Binary16>>(bytes_t& out, const std::vector<Binary16>& value, bool replace) {
    externalizeBatch(out, value, replace, 2, [](bytes_t& bytes, const Binary16& b) {
        // Inverse of getBinary16: the first byte takes the sign, the exponent and the top two
        // mantissa bits. The masks drop bits too wide for their field, so an exponent of 32 would
        // go out as 0.
        bytes.push_back(static_cast<unsigned char>((b.sign ? 0x80 : 0) | ((b.exponent & 0x1F) << 2) |
                                                   ((b.mantissa >> 8) & 0x03)));
        bytes.push_back(static_cast<unsigned char>(b.mantissa & 0xFF));
    });
}

}  // namespace mxfutil
