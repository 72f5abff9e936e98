// The text dump of a file or object: every present property in class-definition order, nested
// objects indented beneath their property.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "aaf/Cravel.h"
#include "classes.h"

namespace cravel {
namespace detail {

namespace {

std::string Hex(const uint8_t* bytes, size_t size) {
    std::string out;
    // Room for two digits and the terminator. Zero padding keeps each byte at two characters, so
    // 0x0a becomes 0a and the output stays aligned.
    char digits[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        out += digits;
    }
    return out;
}

std::string FormatUID(const aafUID_t& id) {
    // The text is 38 characters long: 32 digits, four dashes and two braces.
    char text[64];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", id.Data1, id.Data2,
                  id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                  id.Data4[6], id.Data4[7]);
    return text;
}

std::string FormatMobID(const aafMobID_t& id) {
    char text[128];
    // The 12-byte label is printed in three groups of four. The strings returned by Hex are
    // temporaries, but they live until the end of this full expression, so their c_str() pointers
    // stay valid throughout the snprintf call.
    std::snprintf(text, sizeof text, "urn:smpte:umid:%s.%s.%s.%02x%02x%02x%02x.%08x.%04x.%04x.%s",
                  Hex(id.SMPTELabel, 4).c_str(), Hex(id.SMPTELabel + 4, 4).c_str(), Hex(id.SMPTELabel + 8, 4).c_str(),
                  id.length, id.instanceHigh, id.instanceMid, id.instanceLow, id.material.Data1, id.material.Data2,
                  id.material.Data3, Hex(id.material.Data4, 8).c_str());
    return text;
}

// Quotes a string so that it stays on one line of the dump and its end can be recognised: quotes
// and backslashes get a backslash in front, and control characters become hex escapes. A newline,
// for example, is written as \x0a.
std::string Quote(const std::wstring& text) {
    std::string out = "\"";
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += ToUtf8(std::wstring(1, c));
        }
    }
    return out + "\"";
}

// Widens a stored integer to 64 bits, reading it in the machine's byte order. The two bytes ff ff
// give -1 when signed and 65535 when unsigned. memcpy is used because the bytes may lie at any
// offset within a record or array and need not be aligned.
int64_t ReadInt(const uint8_t* bytes, size_t size, bool isSigned) {
    switch (size) {
        case 1:
            return isSigned ? static_cast<int8_t>(bytes[0]) : bytes[0];
        case 2: {
            uint16_t v;
            std::memcpy(&v, bytes, 2);
            return isSigned ? static_cast<int16_t>(v) : v;
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, bytes, 4);
            return isSigned ? static_cast<int32_t>(v) : static_cast<int64_t>(v);
        }
        // Any size other than 1, 2 or 4 is read as eight bytes, so callers must pass a real
        // integer width with that much data behind it. The size check in Value provides this for
        // fixed-size types.
        default: {
            uint64_t v;
            std::memcpy(&v, bytes, 8);
            return static_cast<int64_t>(v);
        }
    }
}

// Collects the dump in text. Object and Property call each other to walk down through owned
// objects, while Value, Record and Array do the same for raw bytes and return strings without
// touching text.
class Dumper {
public:
    explicit Dumper(const DumpOptions& options) : m_Options(options) {}

    std::string text;

    void Line(int indent, const std::string& content) {
        // Two spaces per level. A negative indent would turn into a huge count in the cast, so
        // levels must start at zero.
        text.append(static_cast<size_t>(indent) * 2, ' ');
        text += content;
        text += '\n';
    }

    // The head is whatever leads up to the object on its first line: a property name, a list index
    // such as "[0] ", or nothing for the outermost object.
    void Object(int indent, CObject* object, const std::string& head) {
        Line(indent, head + ToUtf8(object->Class()->name));
        // Walking the class's properties, not the object's stored values, makes the order
        // independent of the order in which values were set. Find returns null for a property the
        // object lacks, and it is skipped.
        for (PropertyDef* def : object->Class()->AllProperties()) {
            if (const ValueData* data = object->Find(def)) {
                Property(indent + 1, def->name, def->type, *data);
            }
        }
    }

    void Property(int indent, const std::wstring& wname, const TypeDef* type, const ValueData& data) {
        const std::string name = ToUtf8(wname);
        // Storage decides which part of the data holds the value: objects for references, bytes
        // for plain values, and bytes together with actual for indirect ones.
        switch (type->GetStorage()) {
            case Storage::Strong:
                if (data.objects.empty()) {
                    Line(indent, name + ": (none)");
                } else {
                    Object(indent, data.objects.front().get(), name + ": ");
                }
                break;
            case Storage::StrongList:
                Line(indent, name + "[" + std::to_string(data.objects.size()) + "]:");
                for (size_t i = 0; i < data.objects.size(); ++i) {
                    // Elements go one level below the list's own line, and their properties one
                    // level below that.
                    Object(indent + 1, data.objects[i].get(), "[" + std::to_string(i) + "] ");
                }
                break;
            // Referenced objects are named and not entered. They are owned elsewhere, and
            // following them could repeat whole definitions or loop where references form a cycle.
            case Storage::Weak:
            case Storage::WeakList: {
                std::string names;
                for (const Ref<CObject>& def : data.objects) {
                    names += (names.empty() ? "" : ", ") + DefName(def.get());
                }
                Line(indent, name + ": " + names);
                break;
            }
            case Storage::Indirect:
                if (data.actual == nullptr) {
                    Line(indent, name + ": (untyped)");
                } else {
                    // An indirect value carries its own type, so the bytes are decoded with that
                    // type and its name is printed in front; the declared type says nothing about
                    // their layout.
                    Line(indent, name + ": " + ToUtf8(data.actual->name) + " " +
                                     Value(data.actual, data.bytes.data(), data.bytes.size()));
                }
                break;
            case Storage::Bytes:
                Line(indent, name + ": " + Value(type, data.bytes.data(), data.bytes.size()));
                break;
            case Storage::None:
                Line(indent, name + ": (" + std::to_string(data.bytes.size()) + " bytes)");
                break;
        }
    }

    // Falls back from a non-empty name to the id and then to a fixed text, so a half-initialised
    // definition can still be shown.
    std::string DefName(CObject* def) const {
        if (def->Has(P::DefinitionObject_Name)) {
            const std::wstring name = def->GetString(P::DefinitionObject_Name);
            if (!name.empty()) {
                return ToUtf8(name);
            }
        }
        return def->Has(P::DefinitionObject_Identification)
                   ? FormatUID(def->Get<aafUID_t>(P::DefinitionObject_Identification))
                   : std::string("(unidentified)");
    }

    std::string Value(const TypeDef* declared, const uint8_t* bytes, size_t size) const {
        // Renamed types are followed to the underlying type first, so the switch below needs no
        // case for them.
        const TypeDef* type = declared->Unrenamed();
        const aafUInt32 fixed = type->FixedSize();
        // A fixed size of zero marks a type of variable length. For the rest, a mismatch is
        // printed as a byte count, because the readers below take the full width for granted:
        // three bytes stored for a four-byte integer give "(3 bytes)".
        if (fixed > 0 && size != fixed) {
            return "(" + std::to_string(size) + " bytes)";
        }
        switch (type->category) {
            case kAAFTypeCatInt:
                return std::to_string(ReadInt(bytes, size, type->isSigned));
            case kAAFTypeCatCharacter: {
                aafCharacter c;
                std::memcpy(&c, bytes, sizeof c);
                return Quote(std::wstring(1, c));
            }
            case kAAFTypeCatEnum: {
                const TypeDef* base = type->base->Unrenamed();
                // Signedness comes from the base integer type. It has to be right for the
                // comparison with the listed values to match a negative one.
                const int64_t value = ReadInt(bytes, size, base->isSigned);
                for (const auto& [name, known] : type->enumValues) {
                    if (known == value) {
                        return ToUtf8(name);
                    }
                }
                // A value with no listed name is shown as its number.
                return std::to_string(value);
            }
            case kAAFTypeCatRecord:
                return Record(type, bytes);
            case kAAFTypeCatFixedArray:
            case kAAFTypeCatVariableArray:
            case kAAFTypeCatSet:
                return Array(type, bytes, size);
            case kAAFTypeCatString: {
                // The division drops an incomplete last character. The copy goes straight into the
                // wstring, so aafCharacter and wchar_t must have the same width.
                std::wstring chars(size / sizeof(aafCharacter), L'\0');
                std::memcpy(chars.data(), bytes, chars.size() * sizeof(aafCharacter));
                // The text ends at the first null character if there is one; stored bytes without
                // a terminator are used in full.
                const size_t end = chars.find(L'\0');
                if (end != std::wstring::npos) {
                    chars.resize(end);
                }
                return Quote(chars);
            }
            default:
                return "(" + std::to_string(size) + " bytes)";
        }
    }

    // Receives no size and relies on Value having matched the byte count to the record's fixed
    // size.
    std::string Record(const TypeDef* type, const uint8_t* bytes) const {
        const std::wstring& name = type->name;
        // The builtin test keeps a registered type that merely shares this name out of the special
        // format, since its layout could differ.
        if (type->builtin && name == L"AUID") {
            aafUID_t id;
            std::memcpy(&id, bytes, sizeof id);
            return FormatUID(id);
        }
        if (type->builtin && name == L"MobIDType") {
            aafMobID_t id;
            std::memcpy(&id, bytes, sizeof id);
            return FormatMobID(id);
        }
        if (type->builtin && name == L"Rational") {
            aafRational_t r;
            std::memcpy(&r, bytes, sizeof r);
            return std::to_string(r.numerator) + "/" + std::to_string(r.denominator);
        }
        if (type->builtin && name == L"TimeStamp") {
            // With timestamps turned off a dash takes the place of the value, so dumps that differ
            // only in such values come out identical.
            if (!m_Options.timestamps) {
                return "-";
            }
            aafTimeStamp_t t;
            std::memcpy(&t, bytes, sizeof t);
            char text[48];
            std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%02u", t.date.year, t.date.month,
                          t.date.day, t.time.hour, t.time.minute, t.time.second, t.time.fraction);
            return text;
        }
        std::string out = "{";
        for (size_t i = 0; i < type->members.size(); ++i) {
            const TypeDef* member = type->members[i].type;
            // Members are decoded through Value, so nested records and arrays work here too.
            // MemberOffset finds each member's bytes within the record.
            out += (i == 0 ? "" : ", ") + ToUtf8(type->members[i].name) + ": " +
                   Value(member, bytes + type->MemberOffset(i), member->FixedSize());
        }
        return out + "}";
    }

    std::string Array(const TypeDef* type, const uint8_t* bytes, size_t size) const {
        const TypeDef* element = type->element;
        const aafUInt32 unit = element->FixedSize();
        // Elements without a fixed size give no step to advance by; the loop below would not move
        // forward with a unit of zero.
        if (unit == 0) {
            return "(" + std::to_string(size) + " bytes)";
        }
        // Unsigned single-byte elements are treated as raw data: the total length, then at most 32
        // bytes in hex. An array of 40 bytes prints "40 bytes", 64 digits and "...".
        if (element->Unrenamed()->category == kAAFTypeCatInt && unit == 1 && !element->Unrenamed()->isSigned) {
            constexpr size_t shown = 32;
            std::string out = std::to_string(size) + " bytes";
            if (size > 0) {
                out += " " + Hex(bytes, std::min(size, shown)) + (size > shown ? "..." : "");
            }
            return out;
        }
        std::string out = "[";
        // Stops once less than a whole element is left, so 10 bytes of four-byte elements show two
        // values.
        for (size_t at = 0; at + unit <= size; at += unit) {
            out += (at == 0 ? "" : ", ") + Value(element, bytes + at, unit);
        }
        return out + "]";
    }

    void Registrations(CHeader* header) {
        Model* model = header->GetModel();
        Line(0, "Registered definitions:");
        for (ClassDef* c : model->Classes()) {
            if (!c->builtin) {
                Line(1, "Class " + ToUtf8(c->name) + " " + FormatUID(c->id) + " parent " +
                            (c->parent != nullptr ? ToUtf8(c->parent->name) : std::string("-")) +
                            (c->concrete ? " concrete" : " abstract"));
            }
            // Stands outside the class test above, so properties added to a built-in class are
            // listed as well.
            for (PropertyDef* p : c->properties) {
                if (!p->builtin) {
                    Line(1, "Property " + ToUtf8(p->name) + " " + FormatUID(p->id) + " of " + ToUtf8(c->name) +
                                " type " + ToUtf8(p->type->name) + (p->optional ? " optional" : " required"));
                }
            }
        }
        for (TypeDef* t : model->Types()) {
            if (!t->builtin) {
                std::string members;
                for (const TypeDef::Member& m : t->members) {
                    // The first member gets a plain space, since it follows the category number on
                    // the same line; later ones get a comma.
                    members += (members.empty() ? " " : ", ") + ToUtf8(m.name) + ": " + ToUtf8(m.type->name);
                }
                Line(1, "Type " + ToUtf8(t->name) + " " + FormatUID(t->id) + " category " +
                            std::to_string(t->category) + members);
            }
        }
        auto* dictionary = static_cast<CDictionary*>(header->GetStrong(P::Header_Dictionary));
        // The start indexes recorded by AddBuiltins separate built-in definitions from added ones,
        // as these objects are not tested for a builtin flag like classes and types. RegisterDef
        // appends, so entries from the start index onwards are the added ones.
        const struct {
            P list;
            size_t builtin;
            const char* kind;
        } lists[] = {{P::Dictionary_DataDefinitions, dictionary->builtinDataDefs, "DataDefinition"},
                     {P::Dictionary_ContainerDefinitions, dictionary->builtinContainerDefs, "ContainerDefinition"},
                     {P::Dictionary_CodecDefinitions, dictionary->builtinCodecDefs, "CodecDefinition"}};
        for (const auto& entry : lists) {
            const std::vector<Ref<CObject>>& defs = dictionary->List(entry.list);
            for (size_t i = entry.builtin; i < defs.size(); ++i) {
                Line(1, std::string(entry.kind) + " " + Quote(defs[i]->GetString(P::DefinitionObject_Name)) + " " +
                            FormatUID(defs[i]->Get<aafUID_t>(P::DefinitionObject_Identification)));
            }
        }
    }

private:
    const DumpOptions& m_Options;
};

}  // namespace

}  // namespace detail

HRESULT DumpFile(IAAFFile* file, const DumpOptions& options, std::string* out) {
    using namespace detail;
    // The result is assigned in the last step, so a dump that fails part way leaves *out
    // unchanged.
    return Guard([&] {
        NotNull(out);
        CHeader* header = OpenHeaderOf(file);
        Dumper dumper(options);
        dumper.Line(0, "Header");
        for (PropertyDef* def : header->Class()->AllProperties()) {
            // Both are handled separately: the content's properties follow below, and the
            // dictionary appears only as the list of registered definitions, if that is requested.
            if (def == header->Prop(P::Header_Content) || def == header->Prop(P::Header_Dictionary)) {
                continue;
            }
            if (const ValueData* data = header->Find(def)) {
                dumper.Property(1, def->name, def->type, *data);
            }
        }
        CObject* content = header->Content();
        // The content's properties are printed at the same level as the header's own, with no line
        // for the content object itself.
        for (PropertyDef* def : content->Class()->AllProperties()) {
            if (const ValueData* data = content->Find(def)) {
                dumper.Property(1, def->name, def->type, *data);
            }
        }
        if (options.dictionary) {
            dumper.Registrations(header);
        }
        *out = std::move(dumper.text);
    });
}

HRESULT DumpObject(IUnknown* object, const DumpOptions& options, std::string* out) {
    using namespace detail;
    return Guard([&] {
        NotNull(out);
        // An interface with no implementation object behind it ends here, before any text is
        // produced.
        CObject* impl = NotNull(ObjectImpl(object));
        Dumper dumper(options);
        dumper.Object(0, impl, "");
        *out = std::move(dumper.text);
    });
}

}  // namespace cravel
