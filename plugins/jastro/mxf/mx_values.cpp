/*
 * Turns the bytes of MXF metadata values into typed objects and back, and supplies the dictionary,
 * key matching, length coding and errors this needs. A label is looked up in the dictionary, the
 * row found gives the value type, and the factory builds the matching object; an array goes back
 * to the factory for each of its elements. Objects hold their value as big-endian bytes, decode it
 * when asked and append it to a buffer with Pack. A number or ratio too short for its type becomes
 * an empty object that reads as zero, while a damaged array throws MXError. The lookup tables are
 * built once, on first use.
 */
#include "mxf/mx_values.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>

namespace MXF {

// ---------------------------------------------------------------- errors

MXError::MXError(std::string tag, std::string text)
    : tag_(std::move(tag)), text_(std::move(text)), hasText_(true) {}

// Puts a new tag around an error caught further down. The inner error is copied, so the new one
// owns its whole chain and outlives the caught object. No text is set, so Format prints this link
// as its tag and a colon.
MXError::MXError(std::string tag, const MXError& inner)
    : tag_(std::move(tag)), inner_(std::make_unique<MXError>(inner)) {}

MXError::MXError(std::string tag, const MXError& inner, std::string text)
    : tag_(std::move(tag)), text_(std::move(text)), hasText_(true), inner_(std::make_unique<MXError>(inner)) {}

// The inner error is held by a unique_ptr, so it has to be cloned by hand. The make_unique call
// comes back to this constructor for each deeper link until one has no inner error. Throwing an
// existing error by value, as WrapCompare does, depends on this.
MXError::MXError(const MXError& other)
    : tag_(other.tag_), text_(other.text_), hasText_(other.hasText_), code_(other.code_),
      inner_(other.inner_ ? std::make_unique<MXError>(*other.inner_) : nullptr) {}

MXError& MXError::operator=(const MXError& other) {
    if (this != &other) {
        // The copy is finished before a member changes. That matters when other is a link of this
        // error's own chain: replacing inner_ first would destroy the source while it is still
        // being read.
        MXError copy(other);
        tag_ = std::move(copy.tag_);
        text_ = std::move(copy.text_);
        hasText_ = copy.hasText_;
        code_ = copy.code_;
        inner_ = std::move(copy.inner_);
    }
    return *this;
}

// An error counts as set when it has a tag, a non-empty text or a nonzero code, or when a deeper
// link has one of these. A text that was given but is empty does not count by itself.
bool MXError::HasError() const {
    if (!tag_.empty() || (hasText_ && !text_.empty()) || code_ != 0) return true;
    return inner_ && inner_->HasError();
}

// Walks from the outermost link to the innermost and writes one line for each, so the text reads
// from the last wrapper down to the original cause.
std::string MXError::Format() const {
    std::string out;
    char line[64];
    for (const MXError* e = this; e; e = e->inner_.get()) {
        // HasError also looks at the deeper links, so false here means that nothing from this link
        // on has content and the walk can stop. A default, empty error therefore prints just this
        // one line.
        if (!e->HasError()) {
            out += "** MXError: No Error\n";
            break;
        }
        // The code is tested before the text because this form prints both; a link with a code but
        // no text still gets its line, with nothing between the colon and the comma.
        if (e->code_ != 0) {
            out += "*Error* " + e->tag_ + ": " + e->text_;
            std::snprintf(line, sizeof line, ", Error: %d\n", e->code_);
            out += line;
        } else if (e->hasText_ && !e->text_.empty()) {
            out += "*Error* " + e->tag_ + ": " + e->text_ + "\n";
        } else {
            out += "*Error* " + e->tag_ + ":\n";
        }
    }
    return out;
}

void MXError::Print() const { std::fputs(Format().c_str(), stderr); }

// Does not return. An error that already has this tag outermost is thrown on as it is, so a method
// that passes an error up through several of its own calls adds its tag once instead of once per
// level.
void WrapCompare(const std::string& tag, const MXError& e) {
    if (e.Tag() == tag) throw e;
    throw MXError(tag, e);
}

std::string Hex(uint64_t value) {
    char text[24];
    // The longest result is 0x with sixteen digits and the closing zero, 19 characters, so the
    // buffer of 24 is enough.
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// ---------------------------------------------------------------- plain values

MXObject::MXObject(uint32_t type, const uint8_t* bytes, uint64_t size) : type_(type) {
    // A null pointer or a size of zero leaves the value empty, which is how the factory represents
    // a value that was too short.
    if (bytes && size) bytes_.assign(bytes, bytes + size);
}

// Returns the position just after the bytes written, so that calls can be chained as MXGroup::Pack
// does. There is no bounds check: the caller must provide room for the whole value. The empty case
// skips memcpy because data() may then be null.
uint8_t* MXObject::Pack(uint8_t* at) const {
    if (!bytes_.empty()) std::memcpy(at, bytes_.data(), bytes_.size());
    return at + bytes_.size();
}

// Gives the stored width of a number in bytes. Zero means the type is not a simple one, and both
// constructors then leave the value empty.
uint32_t MXSimpleType::SizeOf(uint32_t type) {
    switch (type) {
    case kBoolean: case kInt8: case kUInt8: return 1;
    case kInt16: case kUInt16: return 2;
    case kInt32: case kUInt32: return 4;
    case kInt64: case kUInt64: case kLength: case kPosition: return 8;
    default: return 0;
    }
}

MXSimpleType::MXSimpleType(uint32_t type, const uint8_t* bytes, uint64_t size) {
    type_ = type;
    uint32_t n = SizeOf(type);
    // A value longer than its type is cut to its first n bytes, and a shorter one is dropped whole
    // instead of being padded. A kUInt32 given three bytes therefore stays empty and reads as 0.
    if (bytes && n && size >= n) bytes_.assign(bytes, bytes + n);
}

MXSimpleType::MXSimpleType(uint32_t type, uint64_t value) {
    type_ = type;
    uint32_t n = SizeOf(type);
    // Stores the highest byte first and keeps just the low n bytes of the value. For a kUInt16 of
    // 0x1234 the shifts are 8 and 0, which gives the bytes 12 34.
    for (uint32_t i = 0; i < n; ++i) bytes_.push_back(uint8_t(value >> (8 * (n - 1 - i))));
}

// Joins the bytes as an unsigned big-endian number, without extending the sign. The signed getters
// make the conversion themselves, and an empty value gives 0.
uint64_t MXSimpleType::Raw() const {
    uint64_t v = 0;
    for (uint8_t b : bytes_) v = v << 8 | b;
    return v;
}

// The getters do not convert between types: asking for a type other than the stored one gives
// false or 0. A zero can thus mean a real zero, a wrong type or a value that was too short, and
// callers that must tell these apart have to check the type and size.
bool MXSimpleType::GetBoolean() const { return type_ == kBoolean && Raw() != 0; }
uint8_t MXSimpleType::GetUInt8() const { return type_ == kUInt8 ? uint8_t(Raw()) : 0; }
uint16_t MXSimpleType::GetUInt16() const { return type_ == kUInt16 ? uint16_t(Raw()) : 0; }
// The cast goes through uint32_t so that the top bit of the four bytes becomes the sign: ff ff ff
// fe reads as -2.
int32_t MXSimpleType::GetInt32() const { return type_ == kInt32 ? int32_t(uint32_t(Raw())) : 0; }
uint32_t MXSimpleType::GetUInt32() const { return type_ == kUInt32 ? uint32_t(Raw()) : 0; }
uint64_t MXSimpleType::GetUInt64() const { return type_ == kUInt64 ? Raw() : 0; }
int64_t MXSimpleType::GetLength() const { return type_ == kLength ? int64_t(Raw()) : 0; }
int64_t MXSimpleType::GetPosition() const { return type_ == kPosition ? int64_t(Raw()) : 0; }

std::string MXSimpleType::ToString() const {
    switch (type_) {
    case kBoolean: return Raw() ? "TRUE" : "FALSE";
    case kUInt8: case kUInt16: return std::to_string(Raw());
    case kLength:
        // The sign bit marks a length that is not known, for example eight ff bytes, which is -1.
        // GetLength still returns the negative number in that case, so code that calculates with
        // it must test for this.
        if (!bytes_.empty() && (bytes_[0] & 0x80)) return "Unknown Lenght";
        return std::to_string(int64_t(Raw()));
    case kPosition: return std::to_string(int64_t(Raw()));
    default: return "Unknown SimpleType";
    }
}

// Writes one code point as one to four bytes: a lead byte that shows the count, then six bits in
// each following byte. U+00E9 becomes C3 A9. Surrogates are not checked for here, so the caller
// must have replaced or joined them already.
static void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// An 8-bit string is returned byte for byte, including zeros. A 16-bit string is converted to
// UTF-8 and ends at its first zero unit, so padding behind the text is dropped, as is an odd last
// byte. Other types give an empty string.
std::string MXString::GetText() const {
    if (type_ == kString8) return std::string(bytes_.begin(), bytes_.end());
    if (type_ != kString16) return {};
    std::string out;
    size_t units = bytes_.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = Read16(&bytes_[2 * i]);
        if (u == 0) break;
        // A high surrogate is joined with the next unit if that is a low one; the test on i keeps
        // the look-ahead inside the value. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and
        // the extra step of i skips the second half.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            uint32_t low = Read16(&bytes_[2 * i + 2]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner cannot be written as UTF-8.
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        AppendUtf8(out, u);
    }
    return out;
}

MXRatio::MXRatio(const uint8_t* bytes, uint64_t size) {
    type_ = kRational;
    // Needs both 32-bit halves. With fewer than eight bytes the ratio stays empty, and Numerator
    // and Denominator both give 0.
    if (bytes && size >= 8) bytes_.assign(bytes, bytes + 8);
}

MXRatio::MXRatio(uint32_t numerator, uint32_t denominator) {
    type_ = kRational;
    for (int i = 3; i >= 0; --i) bytes_.push_back(uint8_t(numerator >> (8 * i)));
    for (int i = 3; i >= 0; --i) bytes_.push_back(uint8_t(denominator >> (8 * i)));
}

uint32_t MXRatio::Numerator() const { return bytes_.size() == 8 ? Read32(&bytes_[0]) : 0; }
uint32_t MXRatio::Denominator() const { return bytes_.size() == 8 ? Read32(&bytes_[4]) : 0; }

std::string MXRatio::ToString() const {
    return std::to_string(Numerator()) + ":" + std::to_string(Denominator());
}

// Divides both parts by their greatest common divisor. A ratio with a zero in it is left as it is,
// which also keeps 0:0 from dividing by a divisor of 0.
static void Reduce(uint32_t& n, uint32_t& d) {
    if (d == 0 || n == 0) return;
    uint32_t g = std::gcd(n, d);
    n /= g;
    d /= g;
}

// Packs the reduced ratio into one number, numerator in the high 16 bits and denominator in the
// low 16, the form ConvertEditUnits takes. 50:2 is reduced to 25:1 and gives 0x00190001. Parts
// wider than 16 bits lose their upper bits, so ask FitsPack16 first.
uint32_t MXRatio::Pack16() const {
    if (bytes_.size() != 8) return 0;
    uint32_t n = Numerator(), d = Denominator();
    Reduce(n, d);
    return n << 16 | (d & 0xFFFF);
}

// The test is made after reducing, as in Pack16, so 96000:2 fits as 48000:1 while 96000:1 does
// not. A zero denominator passes; ConvertEditUnits turns such a rate down later.
bool MXRatio::FitsPack16() const {
    uint32_t n = Numerator(), d = Denominator();
    Reduce(n, d);
    return bytes_.size() == 8 && n <= 0xFFFF && d <= 0xFFFF;
}

TimeStamp::TimeStamp(const uint8_t* bytes, uint64_t size) {
    type_ = kTimeStamp;
    if (bytes && size >= 8) bytes_.assign(bytes, bytes + 8);
}

// The value is a 16-bit year followed by single bytes for month, day, hour, minute, second and
// quarter-units of a millisecond. The last byte is multiplied by 4 to print milliseconds, so 125
// is shown as 500.
std::string TimeStamp::ToString() const {
    if (bytes_.size() != 8) return "Unknown Object";
    char text[48];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%03d", Read16(&bytes_[0]), bytes_[2],
                  bytes_[3], bytes_[4], bytes_[5], bytes_[6], bytes_[7] * 4);
    return text;
}

// ---------------------------------------------------------------- keys

MXKey16::MXKey16(uint32_t type, const uint8_t* bytes, uint64_t size) {
    type_ = type;
    if (bytes && size >= 16) {
        hi_ = Read64(bytes);
        lo_ = Read64(bytes + 8);
    }
    // The key is kept twice: as two 64-bit halves for comparing, and as bytes for packing. Since
    // bytes_ is filled from the halves in either case, it has sixteen bytes even when the input
    // was null or too short, unlike the other value types. Code that changes one form must change
    // the other.
    for (unsigned i = 0; i < 16; ++i) bytes_.push_back(GetByte(i));
}

// Reads pairs of hex digits with or without dots between them, up to sixteen. Bytes the text does
// not reach stay zero. The digits must come in whole pairs, because each step takes two characters
// and then looks at the third for a dot.
MXKey16 MXKey16::FromText(const char* text, uint32_t type) {
    uint8_t b[16] = {};
    for (unsigned i = 0; i < 16 && text && *text; ++i) {
        b[i] = uint8_t(std::strtoul(std::string(text, 2).c_str(), nullptr, 16));
        text += text[2] == '.' ? 3 : 2;
    }
    return MXKey16(type, b, 16);
}

// Byte 0 is the first one in the file and the highest of hi_; byte 8 is the highest of lo_,
// reached with a shift of 56. An index above 15 gives 0.
uint8_t MXKey16::GetByte(unsigned i) const {
    if (i > 15) return 0;
    return i < 8 ? uint8_t(hi_ >> (8 * (7 - i))) : uint8_t(lo_ >> (8 * (15 - i)));
}

std::string MXKey16::ToString() const {
    char text[48];
    uint8_t b[16];
    for (unsigned i = 0; i < 16; ++i) b[i] = GetByte(i);
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // '?' and anything else
}

// Compares digit by digit with a pattern of hex pairs, dotted or not. A character that is not a
// hex digit, usually '?', accepts whatever digit the key has there, so one pattern can cover a
// family of keys. A null pattern matches nothing.
bool MXKey16::Match(const char* pattern, Version version) const {
    if (!pattern) return false;
    const char* p = pattern;
    for (unsigned i = 0; i < 16; ++i) {
        if (!p[0] || !p[1]) return true;  // a short pattern matches as a prefix
        uint8_t b = GetByte(i);
        int hiDigit = HexDigit(p[0]), loDigit = HexDigit(p[1]);
        // Byte 7 holds the registry version of a SMPTE label. Here it is accepted unseen, but the
        // loop still moves p past its two digits so that the later bytes stay aligned.
        if (i == 7 && version == Version::Any) {
        } else if (i == 7 && version == Version::UpTo) {
            if ((hiDigit >= 0 && (b >> 4) > hiDigit) || (loDigit >= 0 && (b & 15) > loDigit)) return false;
        } else {
            if (hiDigit >= 0 && (b >> 4) != hiDigit) return false;
            if (loDigit >= 0 && (b & 15) != loDigit) return false;
        }
        p += 2;
        if (*p == '.') ++p;
    }
    return true;
}

bool MXKey16::Matches(const char* pattern) const { return Match(pattern, Version::Exact); }
bool MXKey16::MatchesAnyVersion(const char* pattern) const { return Match(pattern, Version::Any); }
bool MXKey16::MatchesUpToVersion(const char* pattern) const { return Match(pattern, Version::UpTo); }

// The shift drops byte 7, the version, so labels that differ just there are equal to a map ordered
// by this. That lets a set written with one label version be searched with another, and it also
// means that such a map cannot hold both versions side by side.
bool KeyLess::operator()(const MXKey16& a, const MXKey16& b) const {
    uint64_t ah = a.High() >> 8, bh = b.High() >> 8;
    if (ah != bh) return ah < bh;
    return a.Low() < b.Low();
}

// Throws for a type that is not listed instead of returning 0 as MXSimpleType::SizeOf does, so
// constructing an MXKey with such a type fails at once.
uint32_t MXKey::SizeOf(uint32_t type) {
    switch (type) {
    case kInt32: return 4;
    case kUUID: case kUL: case kReference: return 16;
    case kUMID: return 32;
    case kExtUMID: return 64;
    default: throw MXError("M_K_gKS", "Wrong Type");
    }
}

MXKey::MXKey(uint32_t type, const uint8_t* bytes, uint64_t size) {
    type_ = type;
    uint32_t n = SizeOf(type);
    if (bytes && size >= n) bytes_.assign(bytes, bytes + n);
}

// A UMID is written as 0x and upper-case digits without separators. Other keys are written as
// lower-case pairs with dots, a form that MXKey16::FromText can read back.
std::string MXKey::ToString() const {
    std::string out;
    char two[4];
    if (type_ == kUMID && !bytes_.empty()) out = "0x";
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (type_ == kUMID) {
            std::snprintf(two, sizeof two, "%02X", bytes_[i]);
        } else {
            if (i) out += '.';
            std::snprintf(two, sizeof two, "%02x", bytes_[i]);
        }
        out += two;
    }
    return out;
}

// An empty key equals nothing, not even another empty key, so two identifiers that were both too
// short to read are not taken for the same package. The types are not compared.
bool MXKey::operator==(const MXKey& o) const { return !bytes_.empty() && bytes_ == o.bytes_; }

// ---------------------------------------------------------------- BER

void Ber::Read(const uint8_t* p, uint64_t available, uint32_t& codedSize, uint64_t& value) {
    // A codedSize of 0 is the failure signal and is set first, so each early return reports it.
    // Callers must test it, because a value of 0 is also a valid length.
    codedSize = 0;
    value = 0;
    if (available < 1) return;
    uint8_t b = p[0];
    // Short form: with the top bit clear, the byte is itself the length, from 0 to 127.
    if (!(b & 0x80)) {
        codedSize = 1;
        value = b;
        return;
    }
    uint32_t n = b & 0x7F;
    // Long form: the low seven bits count the length bytes that follow. More than eight would not
    // fit a uint64_t, and the second test keeps the loop within the available bytes. 83 00 10 00
    // has n = 3 and gives the value 4096 with a coded size of 4.
    if (n > 8 || available < 1 + uint64_t(n)) return;
    for (uint32_t i = 0; i < n; ++i) value = value << 8 | p[1 + i];
    codedSize = 1 + n;
}

// Writes v in exactly s bytes, so a length field can keep its size when its value changes: 4096
// with s = 4 gives 83 00 10 00. The caller must choose s large enough, since higher bits of v are
// dropped without a sign. An s outside 1 to 9 writes nothing and returns 0.
uint32_t Ber::Write(uint8_t* at, uint32_t s, uint64_t v) {
    if (s == 1) {
        at[0] = uint8_t(v & 0x7F);
        return 1;
    }
    if (s < 2 || s > 9) return 0;
    at[0] = uint8_t((s - 1) | 0x80);
    for (uint32_t i = 1; i < s; ++i) at[i] = uint8_t(v >> (8 * (s - 1 - i)));
    return s;
}

Ber::Ber(const uint8_t* bytes, uint64_t available) {
    type_ = kBer;
    uint32_t n = 0;
    Read(bytes, available, n, value_);
    // Keeps the coded bytes as they were read, so packing repeats the original width even where a
    // shorter coding would do. If the coding is unusable, the value stays empty.
    if (n) bytes_.assign(bytes, bytes + n);
}

MXPictureComponentSizing::MXPictureComponentSizing(const uint8_t* bytes, uint64_t size) {
    type_ = kPictureComponentSizing;
    if (bytes && size >= 3) bytes_.assign(bytes, bytes + 3);
}

MXDeltaEntry::MXDeltaEntry(const uint8_t* bytes, uint64_t size) {
    type_ = kDeltaEntry;
    if (bytes && size >= 6) bytes_.assign(bytes, bytes + 6);
}

// The 32-bit delta follows two single-byte fields, hence the offset of 2.
uint32_t MXDeltaEntry::ElementDelta() const { return bytes_.size() == 6 ? Read32(&bytes_[2]) : 0; }

MXIndexEntry::MXIndexEntry(const uint8_t* bytes, uint64_t size) {
    type_ = kIndexEntry;
    // Eleven bytes is the fixed part of an entry: three single-byte fields and the 64-bit stream
    // offset. An entry can be longer, so unlike the delta entry it is kept at its full size and
    // not cut.
    if (bytes && size >= 11) bytes_.assign(bytes, bytes + size);
}

uint64_t MXIndexEntry::StreamOffset() const { return bytes_.size() >= 11 ? Read64(&bytes_[3]) : 0; }

// ---------------------------------------------------------------- groups and arrays

MXGroup::MXGroup(const MXGroup& other) : MXObject(other) {
    // Each child has one owner, so a copied group gets its own clones. Clone is virtual, which
    // keeps the real type of every child, and changes to the copy do not reach the original.
    for (const auto& c : other.children_) children_.push_back(c->Clone());
}

uint64_t MXGroup::GetSize() const {
    uint64_t n = 0;
    for (const auto& c : children_) n += c->GetSize();
    return n;
}

uint8_t* MXGroup::Pack(uint8_t* at) const {
    for (const auto& c : children_) at = c->Pack(at);
    return at;
}

// Hands the child over to the caller and closes the gap, so the children behind it move down by
// one. A loop that takes children must not advance its index after a successful call. An index out
// of range gives null.
ObjectPtr MXGroup::Take(size_t i) {
    if (i >= children_.size()) return nullptr;
    ObjectPtr o = std::move(children_[i]);
    children_.erase(children_.begin() + long(i));
    return o;
}

// The old child is destroyed, so references to it become invalid. With an index out of range
// nothing is replaced and the object passed in is discarded.
void MXGroup::Replace(size_t i, ObjectPtr object) {
    if (i < children_.size()) children_[i] = std::move(object);
}

// Reads a count and an element size of 32 bits each, followed by the elements one after another. A
// value without room for this header gives an empty array and no error.
MXArray::MXArray(uint32_t type, uint32_t elementType, const uint8_t* bytes, uint64_t size)
    : MXGroup(type), elementType_(elementType) {
    if (!bytes || size < 8) return;
    uint32_t count = Read32(bytes);
    uint32_t elementSize = Read32(bytes + 4);
    if (count == 0) return;
    // The product is made in 64 bits so that a large count cannot wrap around, and size - 8 cannot
    // go below zero after the first test. Three elements of 16 bytes need a size of at least 56.
    // The check must stay ahead of reserve, which would otherwise allocate for whatever count the
    // file claims.
    if (elementSize == 0 || uint64_t(count) * elementSize > size - 8)
        throw MXError("M_A_aNO", "Damaged Array");
    children_.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        AddElement(MXObjectFactory::CreateByType(elementType, bytes + 8 + uint64_t(i) * elementSize, elementSize));
}

// The first element fixes the type for the rest; a later one of another type throws. Sizes are not
// compared. The object must not be null.
void MXArray::AddElement(ObjectPtr object) {
    if (!children_.empty() && object->GetType() != children_[0]->GetType())
        throw MXError("M_A_aNO", "Wrong Object Type");
    // The element size is taken from the object as built, not from the size the file declared.
    // Four-byte numbers stored in six-byte slots are cut to four when created, and Pack must then
    // write 4 in the header to agree with the bytes that follow.
    if (children_.empty()) elementSize_ = uint32_t(object->GetSize());
    children_.push_back(std::move(object));
}

uint8_t* MXArray::Pack(uint8_t* at) const {
    uint32_t n = uint32_t(Count());
    for (int i = 3; i >= 0; --i) *at++ = uint8_t(n >> (8 * i));
    for (int i = 3; i >= 0; --i) *at++ = uint8_t(elementSize_ >> (8 * i));
    return MXGroup::Pack(at);
}

std::string MXArray::ToString() const { return "MXArray Object Count: " + std::to_string(Count()) + "\n"; }

// ---------------------------------------------------------------- factory

ObjectPtr MXObjectFactory::CreateByType(uint32_t type, const uint8_t* bytes, uint64_t size) {
    // The type decides the class, and callers that cast the result depend on this choice: 16-byte
    // identifiers become MXKey16 while UMIDs become MXKey.
    switch (type) {
    case kBoolean: case kInt8: case kUInt8: case kInt16: case kUInt16: case kInt32: case kUInt32:
    case kInt64: case kUInt64: case kLength: case kPosition:
        return std::make_unique<MXSimpleType>(type, bytes, size);
    case kString8: case kString16: return std::make_unique<MXString>(type, bytes, size);
    case kRational: return std::make_unique<MXRatio>(bytes, size);
    case kVersion: case kProductVersion: {
        // These types have a fixed size but no class of their own. Extra bytes are cut off, and a
        // value that is too short is passed on with size 0, which makes an empty object.
        uint64_t n = type == kVersion ? 2 : 10;
        return std::make_unique<MXObject>(type, bytes, size >= n ? n : 0);
    }
    case kTimeStamp: return std::make_unique<TimeStamp>(bytes, size);
    case kUUID: case kUL: case kReference: return std::make_unique<MXKey16>(type, bytes, size);
    case kOtherKey: case kUMID: case kExtUMID: return std::make_unique<MXKey>(type, bytes, size);
    case kDateTimeStamp: return std::make_unique<MXObject>(type, bytes, size >= 17 ? 17 : 0);
    case kIndexEntry: return std::make_unique<MXIndexEntry>(bytes, size);
    case kDeltaEntry: return std::make_unique<MXDeltaEntry>(bytes, size);
    case kBer: return std::make_unique<Ber>(bytes, size);
    case kPictureComponentSizing: return std::make_unique<MXPictureComponentSizing>(bytes, size);
    // A type without a case keeps its bytes unchanged and uncut, so it can still be packed again
    // as it was read.
    default: return std::make_unique<MXObject>(type, bytes, size);
    }
}

ObjectPtr MXObjectFactory::CreateByKey(const MXKey16& label, const uint8_t* bytes, uint64_t size) {
    const DictionaryRow* row = MXPropertyDictionary::Find(label);
    // An unknown label is not an error: the bytes are kept raw, so a property missing from the
    // dictionary survives reading and writing.
    if (!row) return std::make_unique<MXObject>(kRaw, bytes, size);
    // Arrays and batches are handled here and not in CreateByType because they also need the
    // element type, which just the dictionary row knows.
    if (row->type == kArray || row->type == kBatch)
        return std::make_unique<MXArray>(row->type, row->elementType, bytes, size);
    return CreateByType(row->type, bytes, size);
}

// ---------------------------------------------------------------- dictionary

namespace {

// One dictionary row in the form it is written below. A tag of 0 means that the property has no
// static tag, and elementType matters just for arrays and batches.
struct RowText {
    const char* label;
    uint16_t tag;
    uint32_t type;
    uint32_t elementType;
};

// The properties the reader and the clip side read, with their standard value types.
const RowText kRows[] = {
    {"06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00", 0x3c0a, kUUID, 0},             // InstanceUID
    {"06.0e.2b.34.01.01.01.02.05.20.07.01.08.00.00.00", 0x3c01, kString16, 0},         // CompanyName
    {"06.0e.2b.34.01.01.01.02.05.20.07.01.09.00.00.00", 0x3c02, kString16, 0},         // ProductName
    {"06.0e.2b.34.01.01.01.02.05.20.07.01.0a.00.00.00", 0x3c04, kString16, 0},         // VersionString
    {"06.0e.2b.34.01.01.01.02.05.20.07.01.07.00.00.00", 0x3c05, kUUID, 0},             // ProductUID
    {"06.0e.2b.34.01.01.01.02.07.02.01.10.02.03.00.00", 0x3c06, kTimeStamp, 0},        // ModificationDate
    {"06.0e.2b.34.01.01.01.02.05.20.07.01.01.00.00.00", 0x3c09, kUUID, 0},             // ThisGenerationUID
    {"06.0e.2b.34.01.01.01.02.07.02.01.10.02.04.00.00", 0x3b02, kTimeStamp, 0},        // LastModifiedDate
    {"06.0e.2b.34.01.01.01.02.06.01.01.04.02.01.00.00", 0x3b03, kReference, 0},        // ContentStorage
    {"06.0e.2b.34.01.01.01.02.03.01.02.01.05.00.00.00", 0x3b05, kVersion, 0},          // Version
    {"06.0e.2b.34.01.01.01.02.06.01.01.04.06.04.00.00", 0x3b06, kArray, kReference},   // Identifications
    {"06.0e.2b.34.01.01.01.05.01.02.02.03.00.00.00.00", 0x3b09, kUL, 0},               // OperationalPattern
    {"06.0e.2b.34.01.01.01.05.01.02.02.10.02.01.00.00", 0x3b0a, kBatch, kUL},          // EssenceContainers
    {"06.0e.2b.34.01.01.01.02.06.01.01.04.05.01.00.00", 0x1901, kBatch, kReference},   // Packages
    {"06.0e.2b.34.01.01.01.02.06.01.01.04.05.02.00.00", 0x1902, kBatch, kReference},   // EssenceContainerData
    {"06.0e.2b.34.01.01.01.02.06.01.01.06.01.00.00.00", 0x2701, kUMID, 0},             // LinkedPackageUID
    {"06.0e.2b.34.01.01.01.04.01.03.04.04.00.00.00.00", 0x3f07, kUInt32, 0},           // BodySID
    {"06.0e.2b.34.01.01.01.04.01.03.04.05.00.00.00.00", 0x3f06, kUInt32, 0},           // IndexSID
    {"06.0e.2b.34.01.01.01.01.01.01.15.10.00.00.00.00", 0x4401, kUMID, 0},             // PackageUID
    {"06.0e.2b.34.01.01.01.01.01.03.03.02.01.00.00.00", 0x4402, kString16, 0},         // Name
    {"06.0e.2b.34.01.01.01.02.06.01.01.04.06.05.00.00", 0x4403, kArray, kReference},   // Tracks
    {"06.0e.2b.34.01.01.01.02.07.02.01.10.01.05.00.00", 0x4404, kTimeStamp, 0},        // PackageModifiedDate
    {"06.0e.2b.34.01.01.01.02.07.02.01.10.01.03.00.00", 0x4405, kTimeStamp, 0},        // PackageCreationDate
    {"06.0e.2b.34.01.01.01.02.06.01.01.04.02.03.00.00", 0x4701, kReference, 0},        // Descriptor
    {"06.0e.2b.34.01.01.01.04.06.01.01.04.06.0b.00.00", 0x3f01, kArray, kReference},   // SubDescriptorUIDs
    {"06.0e.2b.34.01.01.01.02.01.07.01.01.00.00.00.00", 0x4801, kUInt32, 0},           // TrackID
    {"06.0e.2b.34.01.01.01.02.01.07.01.02.01.00.00.00", 0x4802, kString16, 0},         // TrackName
    {"06.0e.2b.34.01.01.01.02.06.01.01.04.02.04.00.00", 0x4803, kReference, 0},        // Sequence
    {"06.0e.2b.34.01.01.01.02.01.04.01.03.00.00.00.00", 0x4804, kUInt32, 0},           // TrackNumber
    {"06.0e.2b.34.01.01.01.02.05.30.04.05.00.00.00.00", 0x4b01, kRational, 0},         // EditRate
    {"06.0e.2b.34.01.01.01.02.07.02.01.03.01.03.00.00", 0x4b02, kPosition, 0},         // Origin
    {"06.0e.2b.34.01.01.01.02.04.07.01.00.00.00.00.00", 0x0201, kReference, 0},        // DataDefinition
    {"06.0e.2b.34.01.01.01.02.07.02.02.01.01.03.00.00", 0x0202, kLength, 0},           // Duration
    {"06.0e.2b.34.01.01.01.02.06.01.01.04.06.09.00.00", 0x1001, kArray, kReference},   // StructuralComponents
    {"06.0e.2b.34.01.01.01.02.06.01.01.03.01.00.00.00", 0x1101, kUMID, 0},             // SourcePackageID
    {"06.0e.2b.34.01.01.01.02.06.01.01.03.02.00.00.00", 0x1102, kUInt32, 0},           // SourceTrackID
    {"06.0e.2b.34.01.01.01.02.07.02.01.03.01.04.00.00", 0x1201, kPosition, 0},         // StartPosition
    {"06.0e.2b.34.01.01.01.02.07.02.01.03.01.05.00.00", 0x1501, kPosition, 0},         // StartTimecode
    {"06.0e.2b.34.01.01.01.02.04.04.01.01.02.06.00.00", 0x1502, kUInt16, 0},           // RoundedTimecodeBase
    {"06.0e.2b.34.01.01.01.01.04.04.01.01.05.00.00.00", 0x1503, kBoolean, 0},          // DropFrame
    {"06.0e.2b.34.01.01.01.05.06.01.01.04.02.0c.00.00", 0x6101, kReference, 0},        // DMFramework
    {"06.0e.2b.34.01.01.01.05.06.01.01.04.05.40.04.00", 0, kBatch, kReference},        // Titles references
    {"06.0e.2b.34.01.01.01.03.01.05.02.01.00.00.00.00", 0, kString16, 0},              // Main Title
    {"06.0e.2b.34.01.01.01.05.05.30.04.06.00.00.00.00", 0x3f0b, kRational, 0},         // IndexEditRate
    {"06.0e.2b.34.01.01.01.05.07.02.01.03.01.0a.00.00", 0x3f0c, kPosition, 0},         // IndexStartPosition
    {"06.0e.2b.34.01.01.01.05.07.02.02.01.01.02.00.00", 0x3f0d, kLength, 0},           // IndexDuration
    {"06.0e.2b.34.01.01.01.04.04.06.02.01.00.00.00.00", 0x3f05, kUInt32, 0},           // EditUnitByteCount
    {"06.0e.2b.34.01.01.01.05.04.04.04.01.01.00.00.00", 0x3f08, kUInt8, 0},            // SliceCount
    {"06.0e.2b.34.01.01.01.05.04.04.04.01.06.00.00.00", 0x3f09, kArray, kDeltaEntry},  // DeltaEntryArray
    {"06.0e.2b.34.01.01.01.05.04.04.04.02.05.00.00.00", 0x3f0a, kArray, kIndexEntry},  // IndexEntryArray
    {"06.0e.2b.34.01.01.01.05.04.04.04.01.07.00.00.00", 0x3f0e, kUInt8, 0},            // PosTableCount
    {"06.0e.2b.34.01.01.01.01.04.06.01.01.00.00.00.00", 0x3001, kRational, 0},         // SampleRate
    {"06.0e.2b.34.01.01.01.01.04.06.01.02.00.00.00.00", 0x3002, kLength, 0},           // ContainerDuration
    {"06.0e.2b.34.01.01.01.02.06.01.01.04.01.02.00.00", 0x3004, kUL, 0},               // EssenceContainer
    {"06.0e.2b.34.01.01.01.05.06.01.01.03.05.00.00.00", 0x3006, kUInt32, 0},           // LinkedTrackID
    {"06.0e.2b.34.01.01.01.02.04.01.06.01.00.00.00.00", 0x3201, kUL, 0},               // PictureEssenceCoding
    {"06.0e.2b.34.01.01.01.01.04.01.05.02.01.00.00.00", 0x3202, kUInt32, 0},           // StoredHeight
    {"06.0e.2b.34.01.01.01.01.04.01.05.02.02.00.00.00", 0x3203, kUInt32, 0},           // StoredWidth
    {"06.0e.2b.34.01.01.01.01.04.01.05.01.07.00.00.00", 0x3204, kUInt32, 0},           // SampledHeight
    {"06.0e.2b.34.01.01.01.01.04.01.05.01.08.00.00.00", 0x3205, kUInt32, 0},           // SampledWidth
    {"06.0e.2b.34.01.01.01.01.04.01.05.01.09.00.00.00", 0x3206, kInt32, 0},            // SampledXOffset
    {"06.0e.2b.34.01.01.01.01.04.01.05.01.0a.00.00.00", 0x3207, kInt32, 0},            // SampledYOffset
    {"06.0e.2b.34.01.01.01.01.04.01.05.01.0b.00.00.00", 0x3208, kUInt32, 0},           // DisplayHeight
    {"06.0e.2b.34.01.01.01.01.04.01.05.01.0c.00.00.00", 0x3209, kUInt32, 0},           // DisplayWidth
    {"06.0e.2b.34.01.01.01.01.04.01.05.01.0d.00.00.00", 0x320a, kInt32, 0},            // DisplayXOffset
    {"06.0e.2b.34.01.01.01.01.04.01.05.01.0e.00.00.00", 0x320b, kInt32, 0},            // DisplayYOffset
    {"06.0e.2b.34.01.01.01.01.04.01.03.01.04.00.00.00", 0x320c, kUInt8, 0},            // FrameLayout
    {"06.0e.2b.34.01.01.01.02.04.01.03.02.05.00.00.00", 0x320d, kBatch, kInt32},       // VideoLineMap
    {"06.0e.2b.34.01.01.01.01.04.01.01.01.01.00.00.00", 0x320e, kRational, 0},         // AspectRatio
    {"06.0e.2b.34.01.01.01.02.04.01.02.01.01.01.02.00", 0x3210, kUL, 0},               // CaptureGamma
    {"06.0e.2b.34.01.01.01.02.04.01.05.03.0a.00.00.00", 0x3301, kUInt32, 0},           // ComponentDepth
    {"06.0e.2b.34.01.01.01.01.04.01.05.03.05.00.00.00", 0x3302, kUInt32, 0},           // HorizontalSubsampling
    {"06.0e.2b.34.01.01.01.02.04.01.05.01.10.00.00.00", 0x3308, kUInt32, 0},           // VerticalSubsampling
    {"06.0e.2b.34.01.01.01.04.04.02.03.03.04.00.00.00", 0x3d01, kUInt32, 0},           // QuantizationBits
    {"06.0e.2b.34.01.01.01.05.04.02.03.01.01.01.00.00", 0x3d03, kRational, 0},         // AudioSamplingRate
    {"06.0e.2b.34.01.01.01.04.04.02.01.01.04.00.00.00", 0x3d07, kUInt32, 0},           // ChannelCount
    {"06.0e.2b.34.01.01.01.05.04.02.03.02.01.00.00.00", 0x3d0a, kUInt16, 0},           // BlockAlign
    {"06.0e.2b.34.01.01.01.05.04.02.03.03.05.00.00.00", 0x3d09, kUInt32, 0},           // AvgBps
    {"06.0e.2b.34.01.01.01.04.03.01.02.01.06.00.00.00", 0, kUInt16, 0},                // MajorVersion
    {"06.0e.2b.34.01.01.01.04.03.01.02.01.07.00.00.00", 0, kUInt16, 0},                // MinorVersion
    {"06.0e.2b.34.01.01.01.05.03.01.02.01.09.00.00.00", 0, kUInt32, 0},                // KAGSize
    {"06.0e.2b.34.01.01.01.04.06.10.10.03.01.00.00.00", 0, kUInt64, 0},                // ThisPartition
    {"06.0e.2b.34.01.01.01.04.06.10.10.02.01.00.00.00", 0, kUInt64, 0},                // PreviousPartition
    {"06.0e.2b.34.01.01.01.04.06.10.10.05.01.00.00.00", 0, kUInt64, 0},                // FooterPartition
    {"06.0e.2b.34.01.01.01.04.04.06.09.01.00.00.00.00", 0, kUInt64, 0},                // HeaderByteCount
    {"06.0e.2b.34.01.01.01.04.04.06.09.02.00.00.00.00", 0, kUInt64, 0},                // IndexByteCount
    {"06.0e.2b.34.01.01.01.04.06.08.01.02.01.03.00.00", 0, kUInt64, 0},                // BodyOffset
};

// Holds the same rows in two orders, so that both lookups can use a binary search. Rows are found
// by bytes 8-15 of the label alone, so a new row must not share these with an existing one, nor
// reuse a nonzero tag.
struct Tables {
    std::vector<DictionaryRow> byLabel;  // sorted by bytes 8-15
    std::vector<DictionaryRow> byTag;    // rows with a static tag, sorted by tag
    Tables() {
        for (const RowText& r : kRows)
            byLabel.push_back({MXKey16::FromText(r.label), r.tag, r.type, r.elementType});
        std::sort(byLabel.begin(), byLabel.end(),
                  [](const DictionaryRow& a, const DictionaryRow& b) { return a.label.Low() < b.label.Low(); });
        for (const DictionaryRow& r : byLabel)
            if (r.tag) byTag.push_back(r);
        std::sort(byTag.begin(), byTag.end(), [](const DictionaryRow& a, const DictionaryRow& b) { return a.tag < b.tag; });
    }
};

const Tables& GetTables() {
    // Built on the first call and not changed afterwards, so the row pointers that the Find
    // methods return stay valid until the program ends.
    static const Tables tables;
    return tables;
}

}  // namespace

// Ignores the first eight bytes of the label, including the version, so a label of another
// registry version finds the same row. An unknown label gives null.
const DictionaryRow* MXPropertyDictionary::Find(const MXKey16& label) {
    const auto& rows = GetTables().byLabel;
    auto it = std::lower_bound(rows.begin(), rows.end(), label.Low(),
                               [](const DictionaryRow& r, uint64_t low) { return r.label.Low() < low; });
    // lower_bound gives the first row that is not smaller, which may be a different label or the
    // end of the table, so equality has to be tested here.
    return it != rows.end() && it->label.Low() == label.Low() ? &*it : nullptr;
}

// Returns 0 both for an unknown label and for a known one without a static tag, such as the fields
// of the partition pack.
uint16_t MXPropertyDictionary::StaticTag(const MXKey16& label) {
    const DictionaryRow* row = Find(label);
    return row ? row->tag : 0;
}

size_t MXPropertyDictionary::RowCount() { return GetTables().byLabel.size(); }

const DictionaryRow* MXStaticTags::Find(uint16_t tag) {
    // Tags from 0x8000 up are the ones a primer pack hands out for each file, so their meaning
    // cannot come from a fixed table. The lowest tag in the rows above is 0x0201, so the lower
    // bound excludes none of them.
    if (tag <= 0x0100 || (tag & 0x8000)) return nullptr;
    const auto& rows = GetTables().byTag;
    auto it = std::lower_bound(rows.begin(), rows.end(), tag,
                               [](const DictionaryRow& r, uint16_t t) { return r.tag < t; });
    return it != rows.end() && it->tag == tag ? &*it : nullptr;
}

// Converts a count of units at one rate into units at another, with both rates packed as by
// MXRatio::Pack16. The result is count * fd * tn / (fn * td), rounded down: 48048 samples at
// 48000:1 give 30 frames at 30000:1001, and 48047 give 29. A result of -1 means that no conversion
// is possible.
int64_t ConvertEditUnits(int64_t count, uint32_t from, uint32_t to) {
    if (count == 0) return 0;
    if (count < 0) return -1;
    // Equal rates return before the parts are checked, so a count passes through unchanged even if
    // the rate has a zero in it. A count of 0 likewise gives 0 whatever the rates are.
    if (from == to) return count;
    int64_t fn = from >> 16, fd = from & 0xFFFF, tn = to >> 16, td = to & 0xFFFF;
    // A zero numerator or denominator would make the division below meaningless or divide by zero.
    if (fn == 0 || fd == 0 || tn == 0 || td == 0) return -1;
    // 128-bit product: counts of damaged files must not overflow into a wrong answer.
    __int128 r = static_cast<__int128>(count) * fd * tn / (static_cast<__int128>(fn) * td);
    // The count is below 2^63 and each rate part below 2^16, so the product stays under 2^95 and
    // fits 128 bits. Just the quotient can be too large for the return type, which is tested
    // before the cast.
    return r > INT64_MAX ? -1 : static_cast<int64_t>(r);
}

}  // namespace MXF
