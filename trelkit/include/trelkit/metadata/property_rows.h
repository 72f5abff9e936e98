// Sets whose properties are plain values, described once as a list of rows and expanded into keys,
// members, accessors, primer entries and the parse and code steps. A row is
//   X(Set, Type, Name, name, Kind, tag, version, (label bytes 8 to 15))
// with Kind REQUIRED or OPTIONAL; "Set.name" is the property's name in messages, Name the stem
// of its accessors, and tag 0 leaves the local tag to the model coder. The parse and code steps
// name the set's key namespace KEYS and the cast object `set`, both in scope where they expand.
#pragma once

#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/properties.h"

#define TRELKIT_UNPAREN(...) __VA_ARGS__

#define TRELKIT_ROW_KEY(Set, Type, Name, name, Kind, tag, version, bytes) \
    inline constexpr MXFPropertyKey name{tag, mxfkeys::propertyKey(version, {TRELKIT_UNPAREN bytes})};

#define TRELKIT_ROW_ACCESSORS(Set, Type, Name, name, Kind, ...) TRELKIT_ROW_ACCESSORS_##Kind(Set, Type, Name, name)
#define TRELKIT_ROW_ACCESSORS_REQUIRED(Set, Type, Name, name) TRELKIT_REQUIRED_VALUE(Type, Name, m_##Name)
#define TRELKIT_ROW_ACCESSORS_OPTIONAL(Set, Type, Name, name) \
    TRELKIT_OPTIONAL_VALUE(Type, Name, m_##Name, #Set "." #name)

#define TRELKIT_ROW_MEMBER(Set, Type, Name, name, Kind, ...) TRELKIT_ROW_MEMBER_##Kind(Type, Name)
#define TRELKIT_ROW_MEMBER_REQUIRED(Type, Name) Type m_##Name{};
#define TRELKIT_ROW_MEMBER_OPTIONAL(Type, Name) OptionalValue<Type> m_##Name;

#define TRELKIT_ROW_PRIMER(Set, Type, Name, name, ...) addToPrimer(KEYS::name);

#define TRELKIT_ROW_IS_REQUIRED_REQUIRED true
#define TRELKIT_ROW_IS_REQUIRED_OPTIONAL false
#define TRELKIT_ROW_PARSE(Set, Type, Name, name, Kind, ...)                                        \
    parseValue<Type>(properties, KEYS::name.key, #Set "." #name, TRELKIT_ROW_IS_REQUIRED_##Kind, \
                     [&](const Type& value) { set->set##Name(value); });

#define TRELKIT_ROW_CODE(Set, Type, Name, name, Kind, ...) TRELKIT_ROW_CODE_##Kind(Name, name)
#define TRELKIT_ROW_CODE_REQUIRED(Name, name) codeValue(properties, KEYS::name.key, set->get##Name());
#define TRELKIT_ROW_CODE_OPTIONAL(Name, name) \
    if (set->has##Name()) codeValue(properties, KEYS::name.key, set->get##Name());

// The factory of a set class whose properties are all rows: primer entries in row order, parsing
// its own rows before the base's, coding them after the base's.
#define TRELKIT_ROW_SET_FACTORY_DEFINITION(Factory, Base, Set, ROWS, KeysNamespace, setKey)                  \
    Factory::Factory() {                                                                                      \
        namespace KEYS = KeysNamespace;                                                                       \
        ROWS(TRELKIT_ROW_PRIMER)                                                                              \
    }                                                                                                         \
    const KLVKey& Factory::getSetKey() const { return setKey; }                                               \
    void Factory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,   \
                                  dangling_refs_t& references) {                                              \
        namespace KEYS = KeysNamespace;                                                                       \
        auto set = castTo<Set>(object, "object is a " #Set);                                                  \
        ROWS(TRELKIT_ROW_PARSE)                                                                               \
        Base::parseProperties(properties, object, references);                                                \
    }                                                                                                         \
    void Factory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,    \
                                 MXFCodedChildren& children) {                                                \
        namespace KEYS = KeysNamespace;                                                                       \
        auto set = castTo<Set>(object, "object is a " #Set);                                                  \
        Base::codeProperties(object, properties, children);                                                   \
        ROWS(TRELKIT_ROW_CODE)                                                                                \
    }
