/*
 * Converts acquisition metadata sets between objects and the key-to-bytes property maps of MXF
 * header metadata, for camera units, lens units and user-defined sets. The factory constructors
 * enter property keys and local tags in the primer, parseProperties fills an object from a map,
 * and codeProperties does the reverse. Both directions check the object's type and pass through
 * the common level to MetadataRootFactory. The camera and lens factories expand one property list
 * with several step macros, so primer, parsing, order hint and coding follow the same list.
 */
#include "trelkit/acquisition/sets.h"

#include <boost/make_shared.hpp>

#include "trelkit/metadata/value_coding.h"
#include "trelkit/mxf/structure.h"

using util::assertion_check;

namespace acquisition_keys {

namespace {
// A template: bytes 10 and 11 are zero here and take the tag in darkKey.
const unsigned char kDark[16] = {0x9C, 0xEF, 0x38, 0xE7, 0xD8, 0x04, 0x25, 0xC1,
                                 0xC3, 0xD1, 0x00, 0x00, 0x9C, 0xAD, 0x11, 0xE0};
// Bytes 10 and 11 are not compared, so their values here have no effect.
const unsigned char kPrivateIdentifier[16] = {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C,
                                              0x20, 0x4F, 0x00, 0x00, 0xF0, 0xC0, 0x11, 0x81};
}  // namespace

// Puts the tag into the template with its high byte first: 0xE203 gives 0xE2 in byte 10 and 0x03
// in byte 11.
KLVKey darkKey(uint16_t tag) {
    KLVKey key;
    std::memcpy(key.bytes, kDark, 16);
    key[10] = static_cast<unsigned char>(tag >> 8);
    key[11] = static_cast<unsigned char>(tag);
    return key;
}

// Accepts the template with whatever tag it carries. Byte 7 is ignored as well, so a key that
// differs from darkKey's result just there still matches.
bool isDarkKey(const KLVKey& key) {
    for (size_t i = 0; i < 16; ++i) {
        if (i != 7 && i != 10 && i != 11 && key[i] != kDark[i]) return false;
    }
    return true;
}

// Stricter than isDarkKey: byte 7 has to match here, and bytes 10 and 11 alone are free. The
// user-defined set's codeProperties uses the answer to decide whether dark keys join its order
// hint.
bool isPrivateUserDefinedIdentifier(const KLVKey& identifier) {
    for (size_t i = 0; i < 16; ++i) {
        if (i != 10 && i != 11 && identifier[i] != kPrivateIdentifier[i]) return false;
    }
    return true;
}

}  // namespace acquisition_keys

AcquisitionMetadataObject::~AcquisitionMetadataObject() = default;
CameraUnitMetadata::~CameraUnitMetadata() = default;
LensUnitMetadata::~LensUnitMetadata() = default;
UserDefinedAcquisitionMetadata::~UserDefinedAcquisitionMetadata() = default;

boost::shared_ptr<CameraUnitMetadata> CameraUnitMetadata::create() { return boost::make_shared<CameraUnitMetadata>(); }
boost::shared_ptr<LensUnitMetadata> LensUnitMetadata::create() { return boost::make_shared<LensUnitMetadata>(); }
boost::shared_ptr<UserDefinedAcquisitionMetadata> UserDefinedAcquisitionMetadata::create() {
    return boost::make_shared<UserDefinedAcquisitionMetadata>();
}

namespace {

namespace keys = acquisition_keys;

// Downcasts while keeping constness: parsing passes a writable object and gets a Set, coding
// passes a const one and gets a const Set. The dynamic cast yields null for a null object as well
// as for one of another type, so a single check covers both.
template <typename Set, typename Object>
auto castTo(const boost::shared_ptr<Object>& object, const char* check) {
    auto cast = boost::dynamic_pointer_cast<std::conditional_t<std::is_const_v<Object>, const Set, Set>>(object);
    assertion_check(cast != nullptr, check);
    return cast;
}

// The codings the value layer does not write: strings as their bytes, Decimal16 as a 4-bit
// exponent over a 12-bit mantissa (significant bits only).
void putValue(std::vector<unsigned char>& out, const std::string& value) { out.assign(value.begin(), value.end()); }
// An exponent of 2 with a mantissa of 0x123 becomes the bytes 0x21 0x23. Bits above the two widths
// are masked off, so values have to fit them to survive.
void putValue(std::vector<unsigned char>& out, const Decimal16& value) {
    out.assign({static_cast<unsigned char>((value.exponent & 0x0F) << 4 | (value.mantissa >> 8 & 0x0F)),
                static_cast<unsigned char>(value.mantissa & 0xFF)});
}
// Takes the types without an overload of their own; for strings and Decimal16 the plain functions
// above win over the template.
template <typename T>
void putValue(std::vector<unsigned char>& out, const T& value) {
    mxfutil::externalize(out, value, true);
}

// Takes the list by value because it puts the instance UID key in front of it. The result is
// stored in the map as a property of its own.
void codeOrderHint(MXFPropertyMap& properties, std::vector<KLVKey> order) {
    order.insert(order.begin(), MetadataRootFactory::INSTANCE_UID_KEY);
    mxfutil::externalize(properties[mxfkeys::PROPERTY_ORDER_HINT], order, true);
}

}  // namespace

// ---- The common level -------------------------------------------------------------------------------

void AcquisitionMetadataObjectFactory::parseProperties(const MXFPropertyMap& properties,
                                                       boost::shared_ptr<MetadataRoot> object,
                                                       dangling_refs_t& references) {
    // The cast result is dropped; the call is there for its type check.
    castTo<AcquisitionMetadataObject>(object, "object is a AcquisitionMetadataObject");
    MetadataRootFactory::parseProperties(properties, object, references);
}

void AcquisitionMetadataObjectFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                                      MXFPropertyMap& properties, MXFCodedChildren& children) {
    castTo<AcquisitionMetadataObject>(object, "object is a AcquisitionMetadataObject");
    MetadataRootFactory::codeProperties(object, properties, children);
}

// ---- Camera and lens units: one step per property of the list, in its order ----------------------------

#define TRELKIT_PRIMER_ENTRY(Type, Stem, vocab, localTag, bytes) getSetPrimer()[SET_KEYS::Stem.key] = localTag;
// One block per property, so that each step has its own value variable of the listed type. The
// names set and properties come from the method that expands the macro. When readProperty returns
// false the setter is skipped and the object's field stays as it was. The text names join by
// literal concatenation, as in "CameraUnitMetadata." followed by the vocab name.
#define TRELKIT_PARSE_STEP(Type, Stem, vocab, tag, bytes)                                         \
    {                                                                                             \
        Type value{};                                                                             \
        if (readProperty(properties, SET_KEYS::Stem.key, SET_NAME "." #vocab, value, false)) {    \
            set->set##Stem(value);                                                                \
        }                                                                                         \
    }
// The has test comes before properties[...] because indexing the map would create an entry even
// for an unset property.
#define TRELKIT_CODE_STEP(Type, Stem, vocab, tag, bytes) \
    if (set->has##Stem()) putValue(properties[SET_KEYS::Stem.key], set->get##Stem());
// Ends in a comma, which a braced list allows after its last element.
#define TRELKIT_ORDER_ENTRY(Type, Stem, vocab, tag, bytes) SET_KEYS::Stem.key,

// Both names are looked up where a step macro is expanded, not where it is defined. Redefining
// them further down therefore turns the same steps from the camera keys to the lens keys.
#define SET_KEYS keys::camera
#define SET_NAME "CameraUnitMetadata"

CameraUnitMetadataFactory::CameraUnitMetadataFactory() { TRELKIT_CAMERA_UNIT_PROPERTIES(TRELKIT_PRIMER_ENTRY) }

const KLVKey& CameraUnitMetadataFactory::getSetKey() const { return keys::CAMERA_UNIT; }

void CameraUnitMetadataFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                                dangling_refs_t& references) {
    // The expanded steps refer to this variable as set, so the name has to stay.
    auto set = castTo<CameraUnitMetadata>(object, "object is a CameraUnitMetadata");
    TRELKIT_CAMERA_UNIT_PROPERTIES(TRELKIT_PARSE_STEP)
    AcquisitionMetadataObjectFactory::parseProperties(properties, object, references);
}

void CameraUnitMetadataFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                               MXFPropertyMap& properties, MXFCodedChildren& children) {
    auto set = castTo<CameraUnitMetadata>(object, "object is a CameraUnitMetadata");
    AcquisitionMetadataObjectFactory::codeProperties(object, properties, children);
    // The hint names the whole list, including properties that are unset and get no value below.
    codeOrderHint(properties, {TRELKIT_CAMERA_UNIT_PROPERTIES(TRELKIT_ORDER_ENTRY)});
    TRELKIT_CAMERA_UNIT_PROPERTIES(TRELKIT_CODE_STEP)
}

#undef SET_KEYS
#undef SET_NAME
#define SET_KEYS keys::lens
#define SET_NAME "LensUnitMetadata"

LensUnitMetadataFactory::LensUnitMetadataFactory() { TRELKIT_LENS_UNIT_PROPERTIES(TRELKIT_PRIMER_ENTRY) }

const KLVKey& LensUnitMetadataFactory::getSetKey() const { return keys::LENS_UNIT; }

void LensUnitMetadataFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                              dangling_refs_t& references) {
    auto set = castTo<LensUnitMetadata>(object, "object is a LensUnitMetadata");
    TRELKIT_LENS_UNIT_PROPERTIES(TRELKIT_PARSE_STEP)
    AcquisitionMetadataObjectFactory::parseProperties(properties, object, references);
}

void LensUnitMetadataFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                             MXFCodedChildren& children) {
    // Const here, unlike in parseProperties, since the object arrives as a pointer to const; the
    // code steps need just the has and get methods.
    auto set = castTo<LensUnitMetadata>(object, "object is a LensUnitMetadata");
    AcquisitionMetadataObjectFactory::codeProperties(object, properties, children);
    codeOrderHint(properties, {TRELKIT_LENS_UNIT_PROPERTIES(TRELKIT_ORDER_ENTRY)});
    TRELKIT_LENS_UNIT_PROPERTIES(TRELKIT_CODE_STEP)
}

#undef SET_KEYS
#undef SET_NAME
#undef TRELKIT_PRIMER_ENTRY
#undef TRELKIT_PARSE_STEP
#undef TRELKIT_CODE_STEP
#undef TRELKIT_ORDER_ENTRY

// ---- User-defined set ---------------------------------------------------------------------------------

UserDefinedAcquisitionMetadataFactory::UserDefinedAcquisitionMetadataFactory() {
    // The identifier is the one key entered here; the dark keys that codeProperties may list get
    // no entry from this constructor.
    getSetPrimer()[keys::UDAM_SET_IDENTIFIER.key] = keys::UDAM_SET_IDENTIFIER.tag;
}

const KLVKey& UserDefinedAcquisitionMetadataFactory::getSetKey() const { return keys::USER_DEFINED; }

void UserDefinedAcquisitionMetadataFactory::parseProperties(const MXFPropertyMap& properties,
                                                            boost::shared_ptr<MetadataRoot> object,
                                                            dangling_refs_t& references) {
    auto set = castTo<UserDefinedAcquisitionMetadata>(object, "object is a UserDefinedAcquisitionMetadata");
    KLVKey identifier;
    // Passes true where the camera and lens steps pass false. The identifier is used just when the
    // read succeeds.
    if (readProperty(properties, keys::UDAM_SET_IDENTIFIER.key, "UserDefinedAcquisitionMetadata.udamSetIdentifier",
                     identifier, true)) {
        set->setUDAMSetIdentifier(identifier);
    }
    AcquisitionMetadataObjectFactory::parseProperties(properties, object, references);
}

void UserDefinedAcquisitionMetadataFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                                           MXFPropertyMap& properties, MXFCodedChildren& children) {
    auto set = castTo<UserDefinedAcquisitionMetadata>(object, "object is a UserDefinedAcquisitionMetadata");
    AcquisitionMetadataObjectFactory::codeProperties(object, properties, children);
    std::vector<KLVKey> order = {keys::UDAM_SET_IDENTIFIER.key};
    // A private identifier adds four dark keys to the hint, in this order and not sorted by tag.
    // No values are stored for them here. With the instance UID in front, the hint then has six
    // keys instead of two.
    if (keys::isPrivateUserDefinedIdentifier(set->getUDAMSetIdentifier())) {
        for (const uint16_t tag : {0xE203, 0xE201, 0xE202, 0x8007}) order.push_back(keys::darkKey(tag));
    }
    codeOrderHint(properties, order);
    // Coded without a has test, unlike the properties of the camera and lens units.
    putValue(properties[keys::UDAM_SET_IDENTIFIER.key], set->getUDAMSetIdentifier());
}
