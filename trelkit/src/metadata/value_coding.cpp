/*
 * Turns metadata values into bytes and back, with one specialization of internalize or externalize
 * per type and direction. Fixed-size structures are read through a stream that must be empty
 * afterwards, a UMID is checked by its length, and vectors go through the batch helpers with a
 * function for one item. Writing appends to the output, after clearing it when replace is set, so
 * a caller can put several values into one buffer. Both directions must visit the fields in the
 * same order and width, because nothing in the bytes names a field.
 */
#include "trelkit/metadata/value_coding.h"

#include "../klv/coding_detail.h"
#include "trelkit/klv/util.h"

namespace mxfutil {

using namespace detail;

namespace {

// One value read whole through `get`, then nothing may be left.
template <typename T, typename Get>
void internalizeWhole(const bytes_t& bytes, T& value, Get get) {
    // The value is filled before the leftover check, so when that check fails the caller's object
    // may already hold the new fields.
    util::vector_istream in(bytes);
    get(in, value);
    checkNothingLeft(in);
}

template <typename T>
T get16Bytes(std::istream& in) {
    unsigned char bytes[16];
    in.read(reinterpret_cast<char*>(bytes), 16);
    // Exactly 16 available bytes leave the stream good, since read() sets eofbit only when it
    // comes up short. With 15 bytes the check fails here, before the partly filled array is
    // copied.
    assertion_check(in.good(), "successful read()");
    T value;
    std::memcpy(value.bytes, bytes, 16);
    return value;
}

template <typename T>
void put16Bytes(bytes_t& out, const T& value) {
    // The length is fixed at 16, the same item size that the batch writers for MXFUID and KLVKey
    // declare.
    out.insert(out.end(), value.bytes, value.bytes + 16);
}

uint8_t getByte(std::istream& in) { return static_cast<uint8_t>(getBigEndian(in, 1)); }

}  // namespace

template <> void internalize<signed char>(const bytes_t& bytes, signed char& value) {
    internalizeInteger(bytes, value);
}

template <> void internalize<long long>(const bytes_t& bytes, long long& value) {
    // The 64 bits are read as unsigned and then cast, so eight FF bytes give -1.
    internalizeWhole(bytes, value,
                     [](std::istream& in, long long& v) { v = static_cast<long long>(getBigEndian64(in)); });
}

template <> void internalize<MXFTimestamp>(const bytes_t& bytes, MXFTimestamp& value) {
    // Takes eight bytes: a two-byte year, then six single bytes in the order of the list. The list
    // holds pointers so that the loop can write into the fields. A year of 07 D0 gives 2000.
    internalizeWhole(bytes, value, [](std::istream& in, MXFTimestamp& v) {
        v.year = static_cast<uint16_t>(getBigEndian(in, 2));
        for (uint8_t* field : {&v.month, &v.day, &v.hour, &v.minute, &v.second, &v.quarterMilliseconds}) {
            *field = getByte(in);
        }
    });
}

template <> void internalize<UMID>(const bytes_t& bytes, UMID& value) {
    assertion_check(!bytes.empty(), "valid size");
    // A basic UMID has 32 bytes and an extended one 64. The length is checked before the first
    // write, so a wrong length leaves value as it was.
    assertion_check(bytes.size() == 32 || bytes.size() == 64, "valid size");
    value.extended = bytes.size() == 64;
    // A 32-byte input does not cover the upper half of the array, which would otherwise keep bytes
    // from the object's former value.
    std::memset(value.bytes, 0, sizeof value.bytes);
    std::memcpy(value.bytes, bytes.data(), bytes.size());
}

template <> void internalize<MXFProductVersion>(const bytes_t& bytes, MXFProductVersion& value) {
    internalizeWhole(bytes, value, [](std::istream& in, MXFProductVersion& v) {
        // Five two-byte numbers make ten bytes; a leading 00 01 00 02 gives major 1 and minor 2.
        for (uint16_t* field : {&v.major, &v.minor, &v.patch, &v.build, &v.release}) {
            *field = static_cast<uint16_t>(getBigEndian(in, 2));
        }
    });
}

template <> void internalize<RGBALayout>(const bytes_t& bytes, RGBALayout& value) {
    internalizeWhole(bytes, value, [](std::istream& in, RGBALayout& v) {
        // The layout has no count, so the input must supply a code and a depth for unused slots
        // too.
        for (RGBALayout::Component& component : v.components) {
            component.code = getByte(in);
            component.depth = getByte(in);
        }
    });
}

template <> void internalize<std::vector<MXFUID>>(const bytes_t& bytes, std::vector<MXFUID>& value) {
    internalizeBatch(bytes, value, get16Bytes<MXFUID>);
}

template <> void internalize<std::vector<KLVKey>>(const bytes_t& bytes, std::vector<KLVKey>& value) {
    internalizeBatch(bytes, value, get16Bytes<KLVKey>);
}

template <> void internalize<std::vector<unsigned int>>(const bytes_t& bytes, std::vector<unsigned int>& value) {
    internalizeBatch(bytes, value, [](std::istream& in) { return getBigEndian(in, 4); });
}

template <> void internalize<std::vector<int>>(const bytes_t& bytes, std::vector<int>& value) {
    // Entries are two's complement: FF FF FF FE comes back as -2.
    internalizeBatch(bytes, value, [](std::istream& in) { return static_cast<int>(getBigEndian(in, 4)); });
}

template <> void internalize<std::vector<unsigned char>>(const bytes_t& bytes, std::vector<unsigned char>& value) {
    internalizeBatch(bytes, value, getByte);
}

template <> void internalize<std::vector<AES3ChannelStatusData>>(const bytes_t& bytes,
                                                                 std::vector<AES3ChannelStatusData>& value) {
    internalizeBatch(bytes, value, [](std::istream& in) {
        AES3ChannelStatusData record;
        // The array size alone sets how much one record takes; a batch that breaks off inside a
        // record fails the check that follows.
        in.read(reinterpret_cast<char*>(record.bytes), sizeof record.bytes);
        assertion_check(in.good(), "successful read()");
        return record;
    });
}

template <> void externalize<uint8_t>(bytes_t& out, const uint8_t& value, bool replace) {
    // With replace false the byte lands after whatever out already holds.
    if (replace) out.clear();
    out.push_back(value);
}

template <> void externalize<signed char>(bytes_t& out, const signed char& value, bool replace) {
    // The cast keeps the bit pattern, so -1 is written as FF. Clearing is left to the uint8_t
    // writer, which gets replace passed on.
    externalize<uint8_t>(out, static_cast<uint8_t>(value), replace);
}

template <> void externalize<uint16_t>(bytes_t& out, const uint16_t& value, bool replace) {
    if (replace) out.clear();
    putBigEndian(out, value, 2);
}

template <> void externalize<int16_t>(bytes_t& out, const int16_t& value, bool replace) {
    externalize<uint16_t>(out, static_cast<uint16_t>(value), replace);
}

template <> void externalize<bool>(bytes_t& out, const bool& value, bool replace) {
    externalize<uint8_t>(out, value ? 1 : 0, replace);
}

template <> void externalize<MXFRational>(bytes_t& out, const MXFRational& value, bool replace) {
    if (replace) out.clear();
    // The numerator goes first, four bytes each: 30000/1001 becomes 00 00 75 30 00 00 03 E9.
    putBigEndian(out, static_cast<uint32_t>(value.numerator), 4);
    putBigEndian(out, static_cast<uint32_t>(value.denominator), 4);
}

template <> void externalize<KLVKey>(bytes_t& out, const KLVKey& value, bool replace) {
    if (replace) out.clear();
    put16Bytes(out, value);
}

template <> void externalize<MXFUID>(bytes_t& out, const MXFUID& value, bool replace) {
    if (replace) out.clear();
    put16Bytes(out, value);
}

template <> void externalize<UMID>(bytes_t& out, const UMID& value, bool replace) {
    if (replace) out.clear();
    // size() sets the count, not the length of the array, so a basic UMID does not drag its unused
    // half along.
    out.insert(out.end(), value.bytes, value.bytes + value.size());
}

template <> void externalize<RGBALayout>(bytes_t& out, const RGBALayout& value, bool replace) {
    if (replace) out.clear();
    for (const RGBALayout::Component& component : value.components) {
        out.push_back(component.code);
        out.push_back(component.depth);
    }
}

template <> void externalize<std::vector<int>>(bytes_t& out, const std::vector<int>& value, bool replace) {
    // The 4 is the encoded size of one entry and has to agree with what the lambda appends.
    externalizeBatch(out, value, replace, 4,
                     [](bytes_t& bytes, int entry) { putBigEndian(bytes, static_cast<uint32_t>(entry), 4); });
}

template <> void externalize<std::vector<unsigned int>>(bytes_t& out, const std::vector<unsigned int>& value,
                                                       bool replace) {
    externalizeBatch(out, value, replace, 4, [](bytes_t& bytes, unsigned int entry) { putBigEndian(bytes, entry, 4); });
}

template <> void externalize<long long>(bytes_t& out, const long long& value, bool replace) {
    if (replace) out.clear();
    putBigEndian(out, static_cast<uint64_t>(value), 8);
}

template <> void externalize<MXFTimestamp>(bytes_t& out, const MXFTimestamp& value, bool replace) {
    if (replace) out.clear();
    putBigEndian(out, value.year, 2);
    // This order has to match internalize. Swapping two fields here would still read back without
    // an error, only with wrong values.
    for (uint8_t field : {value.month, value.day, value.hour, value.minute, value.second, value.quarterMilliseconds}) {
        out.push_back(field);
    }
}

template <> void externalize<MXFProductVersion>(bytes_t& out, const MXFProductVersion& value, bool replace) {
    if (replace) out.clear();
    for (uint16_t field : {value.major, value.minor, value.patch, value.build, value.release}) {
        putBigEndian(out, field, 2);
    }
}

template <> void externalize<std::vector<MXFUID>>(bytes_t& out, const std::vector<MXFUID>& value, bool replace) {
    externalizeBatch(out, value, replace, 16, put16Bytes<MXFUID>);
}

template <> void externalize<std::vector<KLVKey>>(bytes_t& out, const std::vector<KLVKey>& value, bool replace) {
    externalizeBatch(out, value, replace, 16, put16Bytes<KLVKey>);
}

template <> void externalize<std::vector<unsigned char>>(bytes_t& out, const std::vector<unsigned char>& value,
                                                        bool replace) {
    // Bytes go out as a batch of one-byte items, not bare, to match the batch reader for this
    // type.
    externalizeBatch(out, value, replace, 1, [](bytes_t& bytes, unsigned char b) { bytes.push_back(b); });
}

template <> void externalize<std::vector<AES3ChannelStatusData>>(bytes_t& out,
                                                                 const std::vector<AES3ChannelStatusData>& value,
                                                                 bool replace) {
    // Both the declared item size and the inserted range come from the same array, so they stay
    // equal if its length changes.
    externalizeBatch(out, value, replace, sizeof(AES3ChannelStatusData::bytes),
                     [](bytes_t& bytes, const AES3ChannelStatusData& record) {
                         bytes.insert(bytes.end(), record.bytes, record.bytes + sizeof record.bytes);
                     });
}

template <> void externalize<std::string>(bytes_t& out, const std::string& value, bool replace) {
    if (replace) out.clear();
    // Characters are copied with no length and no terminator, so whatever encloses the value has
    // to carry its length. An empty string adds nothing, though replace still clears out.
    out.insert(out.end(), value.begin(), value.end());
}

}  // namespace mxfutil
