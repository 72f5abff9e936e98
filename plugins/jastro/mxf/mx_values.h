// Values of the plug-in's own MXF reader: one small object per decoded value, the property
// dictionary behind the value factory, and the reader's one exception.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MXF {

enum MXValueType : uint32_t {
    kRaw = 0, kBoolean = 1, kInt8 = 2, kUInt8 = 3, kInt16 = 4, kUInt16 = 5, kInt32 = 6, kUInt32 = 7,
    kInt64 = 8, kUInt64 = 9, kString8 = 10, kString16 = 11, kLength = 12, kPosition = 13,
    kRational = 14, kVersion = 15, kProductVersion = 16, kTimeStamp = 17, kUUID = 18, kUL = 19,
    kReference = 20, kOtherKey = 21, kUMID = 22, kExtUMID = 23, kDateTimeStamp = 24,
    kIndexEntry = 25, kDeltaEntry = 26, kBer = 28, kKLV = 29, kArray = 36, kBatch = 37, kTrack = 38,
    kPartitionHeader = 39, kRawArray40 = 40, kRawArray41 = 41, kPackage = 42, kGroup = 43,
    kPrimerPack = 44, kMetadata = 45, kPictureComponentSizing = 46
};

// The reader's exception: a function tag, an optional text, a code and an owned inner error.
class MXError {
public:
    MXError(std::string tag, std::string text);
    MXError(std::string tag, const MXError& inner);
    MXError(std::string tag, const MXError& inner, std::string text);
    MXError(const MXError& other);
    MXError& operator=(const MXError& other);

    const std::string& Tag() const { return tag_; }
    const std::string& Text() const { return text_; }
    bool HasText() const { return hasText_; }
    uint16_t Code() const { return code_; }
    const MXError* Inner() const { return inner_.get(); }
    bool HasError() const;
    // The chain, outermost first, as it is written to the standard error stream.
    std::string Format() const;
    void Print() const;

private:
    std::string tag_;
    std::string text_;
    bool hasText_ = false;
    uint16_t code_ = 0;
    std::unique_ptr<MXError> inner_;
};

// Rethrows e under the step's own tag unless it already carries that tag.
[[noreturn]] void WrapCompare(const std::string& tag, const MXError& e);
[[noreturn]] inline void WrapAlways(const std::string& tag, const MXError& e) { throw MXError(tag, e); }

std::string Hex(uint64_t value);  // "0x" and lower-case digits without leading zeros

class MXObject {
public:
    MXObject() = default;
    MXObject(uint32_t type, const uint8_t* bytes, uint64_t size);
    virtual ~MXObject() = default;
    virtual bool IsValid() const { return type_ != 0; }
    virtual uint64_t GetSize() const { return bytes_.size(); }
    virtual uint8_t* Pack(uint8_t* at) const;
    virtual std::unique_ptr<MXObject> Clone() const { return std::make_unique<MXObject>(*this); }
    virtual std::string ToString() const { return "Unknown Object"; }

    uint32_t GetType() const { return type_; }
    const uint8_t* Bytes() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    uint64_t ByteCount() const { return bytes_.size(); }

protected:
    uint32_t type_ = kRaw;
    std::vector<uint8_t> bytes_;
};

using ObjectPtr = std::unique_ptr<MXObject>;

class MXSimpleType : public MXObject {
public:
    // From file bytes; fewer bytes than the type needs keep none (readers then answer 0).
    MXSimpleType(uint32_t type, const uint8_t* bytes, uint64_t size);
    MXSimpleType(uint32_t type, uint64_t value);
    static uint32_t SizeOf(uint32_t type);
    ObjectPtr Clone() const override { return std::make_unique<MXSimpleType>(*this); }
    std::string ToString() const override;

    bool GetBoolean() const;
    uint8_t GetUInt8() const;
    uint16_t GetUInt16() const;
    int32_t GetInt32() const;
    uint32_t GetUInt32() const;
    uint64_t GetUInt64() const;
    int64_t GetLength() const;
    int64_t GetPosition() const;

private:
    uint64_t Raw() const;
};

class MXString : public MXObject {
public:
    MXString(uint32_t type, const uint8_t* bytes, uint64_t size) : MXObject(type, bytes, size) {}
    ObjectPtr Clone() const override { return std::make_unique<MXString>(*this); }
    // UTF-8 text: 8-bit strings as they are, UTF-16 strings decoded up to the first 0 unit.
    std::string GetText() const;
};

class MXRatio : public MXObject {
public:
    MXRatio(const uint8_t* bytes, uint64_t size);
    MXRatio(uint32_t numerator, uint32_t denominator);
    ObjectPtr Clone() const override { return std::make_unique<MXRatio>(*this); }
    std::string ToString() const override;
    uint32_t Numerator() const;
    uint32_t Denominator() const;
    // Numerator in the high 16 bits, denominator in the low 16, after reducing by the gcd.
    uint32_t Pack16() const;
    // Whether Pack16 holds the ratio exactly.
    bool FitsPack16() const;
};

class TimeStamp : public MXObject {
public:
    TimeStamp(const uint8_t* bytes, uint64_t size);
    ObjectPtr Clone() const override { return std::make_unique<TimeStamp>(*this); }
    std::string ToString() const override;
};

class MXKey16 : public MXObject {
public:
    MXKey16() : MXKey16(kUL, nullptr, 0) {}
    MXKey16(uint32_t type, const uint8_t* bytes, uint64_t size);
    // From a dotted text "06.0e.2b.34...." (16 pairs).
    static MXKey16 FromText(const char* text, uint32_t type = kUL);
    ObjectPtr Clone() const override { return std::make_unique<MXKey16>(*this); }
    std::string ToString() const override;

    uint64_t High() const { return hi_; }
    uint64_t Low() const { return lo_; }
    uint8_t GetByte(unsigned i) const;
    bool operator==(const MXKey16& o) const { return hi_ == o.hi_ && lo_ == o.lo_; }
    bool operator!=(const MXKey16& o) const { return !(*this == o); }

    bool Matches(const char* pattern) const;
    bool MatchesAnyVersion(const char* pattern) const;
    bool MatchesUpToVersion(const char* pattern) const;

private:
    enum class Version { Exact, Any, UpTo };
    bool Match(const char* pattern, Version version) const;
    uint64_t hi_ = 0;
    uint64_t lo_ = 0;
};

// Map order of labels: bytes 0-6, then 8-15; the version byte takes no part.
struct KeyLess {
    bool operator()(const MXKey16& a, const MXKey16& b) const;
};

class MXKey : public MXObject {
public:
    MXKey(uint32_t type, const uint8_t* bytes, uint64_t size);
    static uint32_t SizeOf(uint32_t type);  // throws "M_K_gKS"
    ObjectPtr Clone() const override { return std::make_unique<MXKey>(*this); }
    std::string ToString() const override;
    bool operator==(const MXKey& o) const;
};

class Ber : public MXObject {
public:
    Ber(const uint8_t* bytes, uint64_t available);
    uint64_t GetValue() const { return value_; }
    uint32_t CodedSize() const { return static_cast<uint32_t>(bytes_.size()); }
    ObjectPtr Clone() const override { return std::make_unique<Ber>(*this); }

    // Reads a BER length at p with `available` bytes readable; a coding that is longer than
    // 9 bytes or longer than what is readable gives coded size 0 and value 0.
    static void Read(const uint8_t* p, uint64_t available, uint32_t& codedSize, uint64_t& value);
    // Writes v in s bytes (1 to 9); other sizes write nothing. Returns the bytes written.
    static uint32_t Write(uint8_t* at, uint32_t s, uint64_t v);

private:
    uint64_t value_ = 0;
};

class MXPictureComponentSizing : public MXObject {
public:
    MXPictureComponentSizing(const uint8_t* bytes, uint64_t size);
    ObjectPtr Clone() const override { return std::make_unique<MXPictureComponentSizing>(*this); }
};

// An ordered list of owned child objects.
class MXGroup : public MXObject {
public:
    explicit MXGroup(uint32_t type = kGroup) { type_ = type; }
    MXGroup(const MXGroup& other);
    MXGroup& operator=(const MXGroup&) = delete;
    uint64_t GetSize() const override;
    uint8_t* Pack(uint8_t* at) const override;
    ObjectPtr Clone() const override { return std::make_unique<MXGroup>(*this); }

    void Add(ObjectPtr object) { children_.push_back(std::move(object)); }
    ObjectPtr Take(size_t i);
    void Replace(size_t i, ObjectPtr object);
    size_t Count() const { return children_.size(); }
    MXObject* At(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
    void Clear() { children_.clear(); }

protected:
    std::vector<ObjectPtr> children_;
};

class MXArray : public MXGroup {
public:
    // From bytes: count, element size, elements. Throws on a count that does not fit the bytes.
    MXArray(uint32_t type, uint32_t elementType, const uint8_t* bytes, uint64_t size);
    MXArray(const MXArray& other) = default;
    uint64_t GetSize() const override { return 8 + Count() * uint64_t(elementSize_); }
    uint8_t* Pack(uint8_t* at) const override;
    ObjectPtr Clone() const override { return std::make_unique<MXArray>(*this); }
    std::string ToString() const override;
    void AddElement(ObjectPtr object);  // throws "M_A_aNO" on a second type
    uint32_t ElementSize() const { return elementSize_; }

private:
    uint32_t elementType_;
    uint32_t elementSize_ = 0;
};

// One entry of an index table's delta entry array.
class MXDeltaEntry : public MXObject {
public:
    MXDeltaEntry(const uint8_t* bytes, uint64_t size);
    ObjectPtr Clone() const override { return std::make_unique<MXDeltaEntry>(*this); }
    int8_t PosTableIndex() const { return bytes_.size() == 6 ? int8_t(bytes_[0]) : 0; }
    uint8_t Slice() const { return bytes_.size() == 6 ? bytes_[1] : 0; }
    uint32_t ElementDelta() const;
};

// One entry of an index table's index entry array.
class MXIndexEntry : public MXObject {
public:
    MXIndexEntry(const uint8_t* bytes, uint64_t size);
    ObjectPtr Clone() const override { return std::make_unique<MXIndexEntry>(*this); }
    uint64_t StreamOffset() const;
};

struct MXObjectFactory {
    static ObjectPtr CreateByType(uint32_t type, const uint8_t* bytes, uint64_t size);
    static ObjectPtr CreateByKey(const MXKey16& label, const uint8_t* bytes, uint64_t size);
};

struct DictionaryRow {
    MXKey16 label;
    uint16_t tag;
    uint32_t type;
    uint32_t elementType;
};

struct MXPropertyDictionary {
    static const DictionaryRow* Find(const MXKey16& label);  // on bytes 8-15 only
    static uint16_t StaticTag(const MXKey16& label);
    static size_t RowCount();
};

struct MXStaticTags {
    static const DictionaryRow* Find(uint16_t tag);
};

// Converts a count between two packed edit rates; -1 for negative counts or zero rates.
int64_t ConvertEditUnits(int64_t count, uint32_t from, uint32_t to);

inline uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint64_t Read64(const uint8_t* p) { return uint64_t(Read32(p)) << 32 | Read32(p + 4); }

}  // namespace MXF
