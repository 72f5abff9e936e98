/*
 * Holds the base of the set factories, which turns one primed set into one object and back, along
 * with the error codes and UID printing used in reports. Parsing creates the object, lets the
 * virtual parseProperties fill it and returns it with its unresolved references; coding returns a
 * set with the children still to be written. The set primer decides which properties are known,
 * and the rest travel through unchanged as dark properties.
 */
#include "trelkit/metadata/factory.h"

#include <cstdio>
#include <cstring>

#include "trelkit/klv/errors.h"

using util::assertion_check;

namespace metadata_errors {

// The codes differ only in this last argument, so a new code needs a number that is not used
// below.
MXFUID code(uint8_t nn) { return klvutil::conditionId(0x4f, 0x00, nn); }

const MXFUID UNRECOGNIZED_SET = code(0x01);
const MXFUID MISSING_PROPERTY = code(0x02);
const MXFUID INVALID_PROPERTY = code(0x03);
const MXFUID DUPLICATE_UID = code(0x04);
const MXFUID ALREADY_OWNED = code(0x05);
const MXFUID INVALID_REFERENCE = code(0x06);
const MXFUID BACKWARD_REFERENCE = code(0x07);
const MXFUID UNREFERENCED_OBJECTS = code(0x08);
const MXFUID DANGLING_REFERENCES = code(0x09);
const MXFUID FIRST_NOT_ROOT = code(0x0A);

// Writes 32 lowercase hex digits grouped 8-4-4-4-12. The bytes 00, 01 up to 0f give
// 00010203-0405-0607-0809-0a0b0c0d0e0f.
std::string printUID(const MXFUID& uid) {
    std::string text;
    // Two hex digits and the terminating null.
    char digits[3];
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::snprintf(digits, sizeof digits, "%02x", uid[i]);
        text += digits;
    }
    return text;
}

}  // namespace metadata_errors

namespace {

const unsigned char kInstanceUIDKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                                           0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00};

KLVKey keyOf(const unsigned char (&bytes)[16]) {
    KLVKey key;
    std::memcpy(key.bytes, bytes, 16);
    return key;
}

std::vector<unsigned char> bytesOf(const MXFUID& uid) { return std::vector<unsigned char>(uid.bytes, uid.bytes + 16); }

}  // namespace

const KLVKey MetadataRootFactory::INSTANCE_UID_KEY = keyOf(kInstanceUIDKey);

// Builds the key from the constant bytes, not from INSTANCE_UID_KEY, which may still be
// uninitialized when a static object in another translation unit constructs a factory.
MetadataRootFactory::MetadataRootFactory() { m_SetPrimer[keyOf(kInstanceUIDKey)] = 0x3C0A; }

bool MetadataRootFactory::canParse(const KLVKey& setKey) {
    const KLVKey& own = getSetKey();
    if (setKey == own) return true;
    // The second accepted form differs from the own key in byte 5 alone, 0x13 in place of 0x53,
    // and counts only if this factory allows BER lengths. The full comparison below still has to
    // match.
    if (!allowBERLengths() || own[5] != 0x53 || setKey[5] != 0x13) return false;
    KLVKey berForm = own;
    berForm[5] = 0x13;
    return setKey == berForm;
}

const std::type_info& MetadataRootFactory::getType(const KLVKey& setKey) {
    assertion_check(canParse(setKey), "expected set key");
    return getType();
}

// Type records compared as types: their addresses may differ between shared objects.
bool MetadataRootFactory::canCode(const std::type_info& type) { return getType() == type; }

const MXFSetPrimer& MetadataRootFactory::getSetPrimer(const std::type_info& type) {
    assertion_check(canCode(type), "expected type");
    return m_SetPrimer;
}

const KLVKey& MetadataRootFactory::getSetKey(const std::type_info& type) {
    assertion_check(canCode(type), "expected type");
    return getSetKey();
}

MXFParseResult MetadataRootFactory::parse(const MXFPrimedSet& set) {
    // The references are returned rather than resolved, because their targets may belong to sets
    // that come later.
    MXFParseResult result(create(), dangling_refs_t());
    parseProperties(set.properties, result.first, result.second);
    // A position of -1 means that the place in the stream is unknown, so the object's own value is
    // left alone.
    if (std::streamoff(set.position) != -1) result.first->setStreampos(set.position);
    return result;
}

MXFCodeResult MetadataRootFactory::code(boost::shared_ptr<MetadataRoot const> object) {
    MXFCodeResult result;
    result.first.key = getSetKey();
    codeProperties(object, result.first.properties, result.second);
    if (allowBERLengths()) {
        for (const auto& property : result.first.properties) {
            // A two-byte length field ends at 0xFFFF: a value of 65535 bytes keeps the normal key,
            // while one of 65536 switches the whole set to the BER form that canParse also
            // accepts.
            if (property.second.size() > 0xFFFF) {
                result.first.key[5] = 0x13;
                break;
            }
        }
    }
    return result;
}

void MetadataRootFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                          dangling_refs_t&) {
    // Starts from the UID the object already has, which it keeps if the property cannot be read.
    MXFUID uid = object->getInstanceUID();
    if (readProperty(properties, INSTANCE_UID_KEY, "MetadataRoot.instanceUID", uid, true)) {
        object->setInstanceUID(uid);
    }
    for (const auto& property : properties) {
        // Unknown keys are kept as raw bytes so that they can be written back. Derived factories
        // must register their keys first, or their own properties would land here too.
        if (m_SetPrimer.count(property.first) == 0) object->setDarkProperty(property.first, property.second);
    }
}

void MetadataRootFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                         MXFCodedChildren& children) {
    properties[INSTANCE_UID_KEY] = bytesOf(object->getInstanceUID());
    for (const KLVKey& key : object->getDarkPropertyKeys()) {
        assertion_check(object->hasDarkProperty(key), "property is present");
        // A dark reference is written with the target's current UID instead of stored bytes, and
        // the target joins the children so that its set is written as well.
        if (object->isReferenceDarkProperty(key)) {
            boost::shared_ptr<MetadataRoot const> target = object->getDarkProperty<MetadataRoot>(key);
            children.push_back(target);
            properties[key] = bytesOf(target->getInstanceUID());
        } else {
            properties[key] = object->getDarkProperty(key);
        }
    }
}

void MetadataRootFactory::firePropertyRequiredError(const std::string& name) {
    // With no handler set the report is dropped. Nothing is thrown here, so parsing goes on after
    // a missing property.
    if (boost::shared_ptr<ErrorHandler> handler = getErrorHandler()) {
        handler->error(metadata_errors::MISSING_PROPERTY, "missing " + name);
    }
}

void MetadataRootFactory::firePropertyInternalizeError(const std::string& name, const std::exception& exception) {
    if (boost::shared_ptr<ErrorHandler> handler = getErrorHandler()) {
        handler->error(metadata_errors::INVALID_PROPERTY, "invalid " + name + " value - " + exception.what());
    }
}
