// Text-based descriptive metadata: a framework that owns one text-based object, which names the
// kind of text (payload scheme), its MIME type and language, and holds the text in UTF-8 or UTF-16
// or names the generic stream that carries it. The three concrete text sets switch to BER item
// lengths when a value outgrows 65,535 bytes.
#pragma once

#include <string>
#include <vector>

#include "trelkit/metadata/events.h"
#include "trelkit/metadata/model_factory.h"
#include "trelkit/metadata/property_rows.h"

// One list feeds the keys, accessors and members below, so a property is added or changed in a
// single place. The label bytes stand in parentheses so that their commas do not split them into
// separate macro arguments. Kind decides the shape: the three REQUIRED rows give a plain member
// with set and get, while the OPTIONAL textDataDescription gives an OptionalValue with has and
// remove as well.
#define TRELKIT_TEXT_BASED_OBJECT_ROWS(X)                                                                            \
    X(TextBasedObject, KLVKey, TextBasedMetadataPayloadSchemeID, textBasedMetadataPayloadSchemeID, REQUIRED, 0, 0x0D, \
      (0x04, 0x06, 0x08, 0x06, 0x00, 0x00, 0x00, 0x00))                                                               \
    X(TextBasedObject, std::wstring, TextMIMEMediaType, textMIMEMediaType, REQUIRED, 0, 0x0D,                         \
      (0x04, 0x09, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00))                                                               \
    X(TextBasedObject, std::wstring, TextLanguageCode, textLanguageCode, REQUIRED, 0, 0x0D,                           \
      (0x03, 0x01, 0x01, 0x02, 0x02, 0x14, 0x00, 0x00))                                                               \
    X(TextBasedObject, std::wstring, TextDataDescription, textDataDescription, OPTIONAL, 0, 0x0D,                     \
      (0x03, 0x02, 0x01, 0x06, 0x03, 0x02, 0x00, 0x00))
#define TRELKIT_GENERIC_STREAM_TEXT_ROWS(X)                                                                          \
    X(GenericStreamTextBasedSet, unsigned int, GenericStreamSID, genericStreamSID, REQUIRED, 0, 0x0D,                 \
      (0x01, 0x03, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00))
#define TRELKIT_UTF8_TEXT_ROWS(X)                                                                                    \
    X(UTF8TextBasedSet, std::string, UTF8TextData, utf8TextData, REQUIRED, 0, 0x0D,                                   \
      (0x03, 0x01, 0x02, 0x20, 0x03, 0x01, 0x00, 0x00))
// Held as wide characters, unlike the UTF-8 row's byte string. The width of wchar_t depends on the
// platform (16 bits on Windows, 32 on Linux), so the string's length need not equal the number of
// UTF-16 units.
#define TRELKIT_UTF16_TEXT_ROWS(X)                                                                                   \
    X(UTF16TextBasedSet, std::wstring, UTF16TextData, utf16TextData, REQUIRED, 0, 0x0D,                               \
      (0x03, 0x01, 0x02, 0x20, 0x03, 0x02, 0x00, 0x00))

namespace mxfkeys {
// The DM scheme label that a Preface lists for text-based descriptive metadata.
inline constexpr KLVKey TEXT_BASED_DM_SCHEME =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0C, 0x0D, 0x01, 0x04, 0x01, 0x04, 0x01, 0x01, 0x00});

namespace sets {
// The arguments land at offsets 13 and 14, counting from zero; all other bytes are shared by the
// family. For example, (0x02, 0x03) gives a key that ends in 04 02 03 00.
constexpr KLVKey textBasedSetKey(unsigned char b12, unsigned char b13) {
    return makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x01, 0x04, b12, b13, 0x00});
}
inline constexpr KLVKey TextBasedDMFramework = textBasedSetKey(0x01, 0x01);
inline constexpr KLVKey TextBasedObject = textBasedSetKey(0x03, 0x01);
// The three text carriers share the first argument 0x02 and differ only in the second, which must
// stay unique among them.
inline constexpr KLVKey GenericStreamTextBasedSet = textBasedSetKey(0x02, 0x01);
inline constexpr KLVKey UTF8TextBasedSet = textBasedSetKey(0x02, 0x02);
inline constexpr KLVKey UTF16TextBasedSet = textBasedSetKey(0x02, 0x03);
}  // namespace sets
namespace textBasedDMFramework {
// Written by hand because this property is an owned reference, and the row lists describe plain
// values only. Tag 0 leaves the local tag to the model coder, as in the rows.
inline constexpr MXFPropertyKey textBasedObject{0, propertyKey(0x0D, {0x06, 0x01, 0x01, 0x04, 0x05, 0x41, 0x01, 0x00})};
}  // namespace textBasedDMFramework
namespace textBasedObject {
// Makes one constant for each row, named by the row's lower-case name. The row parse and code
// steps look these names up through KEYS, so each set's keys sit in a namespace of their own.
TRELKIT_TEXT_BASED_OBJECT_ROWS(TRELKIT_ROW_KEY)
}  // namespace textBasedObject
namespace genericStreamTextBasedSet {
TRELKIT_GENERIC_STREAM_TEXT_ROWS(TRELKIT_ROW_KEY)
}  // namespace genericStreamTextBasedSet
namespace utf8TextBasedSet {
TRELKIT_UTF8_TEXT_ROWS(TRELKIT_ROW_KEY)
}  // namespace utf8TextBasedSet
namespace utf16TextBasedSet {
TRELKIT_UTF16_TEXT_ROWS(TRELKIT_ROW_KEY)
}  // namespace utf16TextBasedSet
}  // namespace mxfkeys

// Holds what the three carriers have in common but no text; the text, or the stream that has it,
// is added by the derived sets.
class TextBasedObject : public DescriptiveMetadataObject {
public:
    static boost::shared_ptr<TextBasedObject> create();
    ~TextBasedObject() override;

    // Only the description may be absent: test hasTextDataDescription before reading it, or the
    // check "TextBasedObject.textDataDescription is present" fails.
    TRELKIT_TEXT_BASED_OBJECT_ROWS(TRELKIT_ROW_ACCESSORS)

private:
    TRELKIT_TEXT_BASED_OBJECT_ROWS(TRELKIT_ROW_MEMBER)
};

class GenericStreamTextBasedSet : public TextBasedObject {
public:
    static boost::shared_ptr<GenericStreamTextBasedSet> create();
    ~GenericStreamTextBasedSet() override;

    TRELKIT_GENERIC_STREAM_TEXT_ROWS(TRELKIT_ROW_ACCESSORS)

private:
    // Value-initialized by the row macro, so the stream number reads 0 until it is set.
    TRELKIT_GENERIC_STREAM_TEXT_ROWS(TRELKIT_ROW_MEMBER)
};

class UTF8TextBasedSet : public TextBasedObject {
public:
    static boost::shared_ptr<UTF8TextBasedSet> create();
    ~UTF8TextBasedSet() override;

    // The setter copies the whole text, while the getter returns a reference to the stored string,
    // which a later set changes and which must not outlive the object.
    TRELKIT_UTF8_TEXT_ROWS(TRELKIT_ROW_ACCESSORS)

private:
    TRELKIT_UTF8_TEXT_ROWS(TRELKIT_ROW_MEMBER)
};

class UTF16TextBasedSet : public TextBasedObject {
public:
    static boost::shared_ptr<UTF16TextBasedSet> create();
    ~UTF16TextBasedSet() override;

    TRELKIT_UTF16_TEXT_ROWS(TRELKIT_ROW_ACCESSORS)

private:
    TRELKIT_UTF16_TEXT_ROWS(TRELKIT_ROW_MEMBER)
};

class TextBasedDMFramework : public DescriptiveMetadataFramework {
public:
    static boost::shared_ptr<TextBasedDMFramework> create();
    ~TextBasedDMFramework() override;

    // Owns the object (an empty pointer: none), giving up the one it held.
    void setTextBasedObject(boost::shared_ptr<TextBasedObject> object) { m_TextBasedObject.set(*this, object); }
    // Returns the base type whichever carrier is held, so a caller that wants the text must cast
    // dynamically, for instance to UTF8TextBasedSet, and handle an empty result. The pointer is
    // also empty when no object is set.
    boost::shared_ptr<TextBasedObject> getTextBasedObject() { return m_TextBasedObject.get(); }
    boost::shared_ptr<TextBasedObject const> getTextBasedObject() const { return m_TextBasedObject.get(); }

private:
    StrongReference<TextBasedObject> m_TextBasedObject;
};

class TextBasedDMFrameworkFactory : public DescriptiveMetadataFrameworkFactory {
public:
    TextBasedDMFrameworkFactory();
    boost::shared_ptr<MetadataRoot> create() override { return TextBasedDMFramework::create(); }
    const std::type_info& getType() const override { return typeid(TextBasedDMFramework); }
    TRELKIT_SET_FACTORY_STEPS
};

class TextBasedObjectFactory : public DescriptiveMetadataObjectFactory {
public:
    TextBasedObjectFactory();
    boost::shared_ptr<MetadataRoot> create() override { return TextBasedObject::create(); }
    const std::type_info& getType() const override { return typeid(TextBasedObject); }
    TRELKIT_SET_FACTORY_STEPS
};

// Every derived factory repeats the steps macro: without it, it would inherit getSetKey from the
// text-based object factory and report that set's key instead of its own.
class GenericStreamTextBasedSetFactory : public TextBasedObjectFactory {
public:
    GenericStreamTextBasedSetFactory();
    boost::shared_ptr<MetadataRoot> create() override { return GenericStreamTextBasedSet::create(); }
    const std::type_info& getType() const override { return typeid(GenericStreamTextBasedSet); }
    bool allowBERLengths() override { return true; }
    TRELKIT_SET_FACTORY_STEPS
};

class UTF8TextBasedSetFactory : public TextBasedObjectFactory {
public:
    UTF8TextBasedSetFactory();
    boost::shared_ptr<MetadataRoot> create() override { return UTF8TextBasedSet::create(); }
    const std::type_info& getType() const override { return typeid(UTF8TextBasedSet); }
    // The limit counts bytes, not characters: 22,000 characters of three bytes each take 66,000
    // bytes, too many for a two-byte length.
    bool allowBERLengths() override { return true; }
    TRELKIT_SET_FACTORY_STEPS
};

class UTF16TextBasedSetFactory : public TextBasedObjectFactory {
public:
    UTF16TextBasedSetFactory();
    boost::shared_ptr<MetadataRoot> create() override { return UTF16TextBasedSet::create(); }
    const std::type_info& getType() const override { return typeid(UTF16TextBasedSet); }
    // Each UTF-16 unit takes two bytes, so 32,767 units (65,534 bytes) still fit a two-byte length
    // and 32,768 units (65,536 bytes) do not.
    bool allowBERLengths() override { return true; }
    TRELKIT_SET_FACTORY_STEPS
};

// The framework, text-based object, generic-stream, UTF-8 and UTF-16 factories, in this order.
class MXFTextBasedDMModelFactory : public MXFMetadataModelFactory {
public:
    MXFTextBasedDMModelFactory();
    // Hands out the member itself, so changes made through the reference alter this model factory,
    // and the reference is valid only as long as it lives.
    std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() override { return m_Factories; }

private:
    std::vector<boost::shared_ptr<MXFMetadataFactory>> m_Factories;
};
