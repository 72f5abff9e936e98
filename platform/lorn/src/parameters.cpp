// The host's parameter documents. The writer turns its calls into XML and records every call; the
// reader parses that XML and calls a component's IParametersHandler back.
//
//   <Parameters component="{id}" version="1">
//     <Track index="0">
//       <Descriptions version="1">
//         <Group id="{id}" name=".." displayName=".." flags="1">
//           <Parameter id="{id}" name=".." displayName=".." flags="0" type="{type}">
//             <Default type="{type}" data="hex"/> <Choice number="1" selected="1" label=".."/>
//             <Dependency kind="1" flags="1" target="{id}" type="{type}" data="hex"/>
//             <Layout op="17" a="4" b="0"/>
//       <ParameterSet id="{id}" name=".." version="1" flags="1" options="1">
//         <Value id="{id}" type="{type}" data="hex"/>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

#include "components.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_parameters.h"
#include "refcounted.h"
#include "values.h"
#include "xml_tree.h"

namespace lorn {

namespace {

// Host-private id under which a parameters writer of this host answers with itself.
constexpr lornUID kWriterSelf{0x2c7f4e10, 0x9a3b, 0x4d61, {0x8e, 0x05, 0x71, 0xd2, 0x3a, 0xb4, 0x66, 0x19}};

// Values larger than this do not belong in a parameter document.
constexpr size_t kMaxValueBytes = 1u << 20;

// Each byte becomes two lowercase digits, high half first: the bytes 0x2A 0xFF give "2aff". With
// `size` 0 the pointer is not read, so callers may pass null together with 0.
std::string Hex(const void* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The value 0 to 15 of one digit in either case, or -1, which callers must test before they use
// the result.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The inverse of Hex, also taking uppercase digits: "2aFF" gives 2 * 16 + 10 = 42 and 255. An odd
// length or more than 1048576 bytes is refused before `out` is touched, but a bad digit leaves the
// bytes read so far in it. Empty text succeeds with no bytes, which is how a value without data
// comes back.
bool FromHex(const std::string& text, std::vector<uint8_t>* out) {
    if (text.size() % 2 != 0 || text.size() / 2 > kMaxValueBytes) {
        return false;
    }
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", either case.
bool ParseUID(const std::string& text, lornUID* out) {
    // 38 characters are 2 braces, 32 digits and 4 dashes. `out` is written only after the whole
    // text has passed, so a refusal leaves it as it was.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') {
        return false;
    }
    std::string digits;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        // One comparison refuses both a missing dash and a dash in the wrong place. The first dash
        // is at 9 because the brace is at 0 and eight digits follow it.
        if (dash != (text[i] == '-')) {
            return false;
        }
        if (!dash) {
            if (HexDigit(text[i]) < 0) {
                return false;
            }
            digits += text[i];
        }
    }
    // `digits` now holds exactly 32 checked hex digits, so strtoul cannot stop early and at most 8
    // digits fit 32 bits. The offsets count digits without dashes: the last byte of Data4 is read
    // at 16 + 2 * 7 = 30.
    auto field = [&digits](size_t at, size_t count) { return std::strtoul(digits.substr(at, count).c_str(), nullptr, 16); };
    out->Data1 = static_cast<uint32_t>(field(0, 8));
    out->Data2 = static_cast<uint16_t>(field(8, 4));
    out->Data3 = static_cast<uint16_t>(field(12, 4));
    for (int i = 0; i < 8; ++i) {
        out->Data4[i] = static_cast<uint8_t>(field(16 + 2 * size_t(i), 2));
    }
    return true;
}

std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Text for an XML attribute value. Characters XML 1.0 cannot carry become '?'.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // Tab, line feed and carriage return go out as character references because an XML
            // parser turns the raw characters in an attribute value into spaces.
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            // The cast keeps UTF-8 text whole: where char is signed, a byte such as 0xC3 is
            // negative and would otherwise compare below 0x20 and become '?'.
            default: out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
        }
    }
    return out;
}

// For the call log only, so nothing is escaped. A null string shows as null without quotes, which
// keeps it apart from an empty one, shown as "".
std::string Quote(ILornString* string) { return string == nullptr ? "null" : "\"" + UTF8Of(string) + "\""; }

// A value as the call log writes it.
std::string ValueText(ILornValue* value) {
    if (value == nullptr) {
        return "null";
    }
    lornUID type{};
    value->GetTypeID(&type);
    const uint8_t* data = static_cast<const uint8_t*>(value->GetData());
    const uint32_t size = value->GetSize();
    // The number forms below need exactly four bytes. A value of a number type with another size
    // falls through to the last line, which shows its type id and raw bytes, so the log still
    // tells what was passed.
    const bool fourBytes = size == 4 && data != nullptr;
    int32_t number = 0;
    if (fourBytes) {
        // Copied rather than read through a cast pointer, since the value's bytes need not be
        // aligned for an int32_t. The bits are then shown by type: FF FF FF FF is 4294967295 as
        // UInt32 and -1 as SInt32.
        std::memcpy(&number, data, 4);
    }
    if (type == id::LornTypeID_UInt32 && fourBytes) return "UInt32 " + std::to_string(uint32_t(number));
    if (type == id::LornTypeID_SInt32 && fourBytes) return "SInt32 " + std::to_string(number);
    if (type == id::LornTypeID_Boolean && fourBytes) return "Boolean " + std::to_string(number);
    if (type == id::VeskTypeID_Discrete && fourBytes) return "Discrete " + std::to_string(uint32_t(number));
    if (type == id::LornTypeID_UTF8String) {
        return "UTF8String \"" + std::string(reinterpret_cast<const char*>(data), data != nullptr ? size : 0) + "\"";
    }
    if (type == id::LornTypeID_UID && size == 16 && data != nullptr) {
        lornUID uid{};
        std::memcpy(&uid, data, 16);
        return "UID " + FormatUID(uid);
    }
    return FormatUID(type) + " " + Hex(data, data != nullptr ? size : 0);
}

// type="{..}" data="hex" of a value.
std::string ValueAttributes(ILornValue* value) {
    lornUID type{};
    value->GetTypeID(&type);
    const void* data = value->GetData();
    // The size is asked for only when there is data; null data gives data="", which FromHex reads
    // as zero bytes.
    return "type=\"" + FormatUID(type) + "\" data=\"" + Hex(data, data != nullptr ? value->GetSize() : 0) + "\"";
}

// An older host: writers that do not answer their fourth interface.
std::atomic<bool> g_WithholdWriter4{false};

// Builds the document as text while the calls come in. m_Text holds what is written so far and
// m_Open the names of the elements still open, and each method checks or closes that stack before
// it adds an element. The interface's document methods all run through Call, which locks, enforces
// Begin first and Finish last, and logs. Many elements are closed implicitly by the next call, so
// callers need not pair every begin with an end.
class ParametersWriter final : public RefCounted<Vesk::IParametersWriter4> {
public:
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        // Tested before the withholding switch, so the call log stays readable while the fourth
        // interface is withheld. The pointer is stored as IParametersWriter4 because
        // ReadParametersWriterCalls casts the void pointer back through that same type.
        if (out != nullptr && iid == kWriterSelf) {
            AddRef();
            *out = static_cast<Vesk::IParametersWriter4*>(this);
            return LORN_OK;
        }
        // Only the query for the fourth interface is refused; the first and third still reach
        // Answer. The switch is read at each query, so a pointer handed out earlier keeps working.
        if (g_WithholdWriter4.load() && out != nullptr && iid == id::IID_IParametersWriter4) {
            *out = nullptr;
            return LORN_E_NOINTERFACE;
        }
        return Answer(iid, out, id::IID_IParametersWriter, id::IID_IParametersWriter3, id::IID_IParametersWriter4);
    }

    int32_t Begin(const lornUID& componentId, float version) override {
        return Call(1, "Begin(" + FormatUID(componentId) + ", " + Number(version) + ")", [&]() -> int32_t {
            // m_Begun is never reset, so one writer makes one document and a second Begin fails
            // without touching the text.
            if (m_Begun) {
                return LORN_E_FAIL;
            }
            m_Begun = true;
            m_Text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
            Open("Parameters", "component=\"" + FormatUID(componentId) + "\" version=\"" + Number(version) + "\"");
            return LORN_OK;
        });
    }
    // Closes whatever is still open, innermost first, then hands out the text. A null `out` is
    // refused before anything is closed, so the document can still be continued. Finish is allowed
    // again afterwards: the stack is empty by then, and the same text is handed out once more.
    int32_t Finish(ILornString** out) override {
        return Call(2, "Finish()", [&]() -> int32_t {
            if (out == nullptr) {
                return LORN_E_POINTER;
            }
            *out = nullptr;
            if (!m_Begun) {
                return LORN_E_FAIL;
            }
            while (!m_Open.empty()) {
                Close();
            }
            m_Finished = true;
            return NewString(m_Text, out);
        }, true);
    }
    int32_t Track(uint32_t index) override {
        return Call(3, "Track(" + std::to_string(index) + ")", [&]() -> int32_t {
            // Tracks do not nest: an earlier track and everything open inside it is closed first,
            // so the new one is always a child of the root.
            CloseDownTo({"Parameters"});
            Open("Track", "index=\"" + std::to_string(index) + "\"");
            return LORN_OK;
        });
    }
    int32_t BeginDescriptions(float version) override {
        return Call(4, "BeginDescriptions(" + Number(version) + ")", [&]() -> int32_t {
            // The descriptions go into the open track, or directly under the root when there is
            // none. Descriptions or a parameter set left open are closed on the way.
            CloseDownTo({"Track", "Parameters"});
            Open("Descriptions", "version=\"" + Number(version) + "\"");
            return LORN_OK;
        });
    }
    int32_t EndDescriptions() override {
        return Call(5, "EndDescriptions()", [&]() -> int32_t { return CloseThrough("Descriptions"); });
    }
    int32_t BeginGroup(const lornUID& groupId, ILornString* name, ILornString* displayName, int32_t flags) override {
        return Call(6,
                    "BeginGroup(" + FormatUID(groupId) + ", " + Quote(name) + ", " + Quote(displayName) + ", " +
                        std::to_string(flags) + ")",
                    [&]() -> int32_t {
                        // A parameter stays open until a later call ends it, so it must be closed
                        // before its parent can take another child. Groups may nest: the new one
                        // goes into the group on top, if any. With a track, a parameter set or the
                        // root on top the call fails.
                        CloseParameter();
                        if (!Top("Descriptions") && !Top("Group")) {
                            return LORN_E_FAIL;
                        }
                        Open("Group", "id=\"" + FormatUID(groupId) + "\" name=\"" + Escape(UTF8Of(name)) +
                                          "\" displayName=\"" + Escape(UTF8Of(displayName)) + "\" flags=\"" +
                                          std::to_string(flags) + "\"");
                        return LORN_OK;
                    });
    }
    int32_t EndGroup() override {
        return Call(7, "EndGroup()", [&]() -> int32_t {
            CloseParameter();
            // Ends the innermost group only. Unlike the ends built on CloseThrough, it closes
            // nothing but an open parameter on the way.
            if (!Top("Group")) {
                return LORN_E_FAIL;
            }
            Close();
            return LORN_OK;
        });
    }
    int32_t DeclareParameter(const lornUID& parameterId, ILornString* name, ILornString* displayName, int32_t flags,
                             const lornUID& valueTypeId) override {
        return Call(8,
                    "DeclareParameter(" + FormatUID(parameterId) + ", " + Quote(name) + ", " + Quote(displayName) +
                        ", " + std::to_string(flags) + ", " + FormatUID(valueTypeId) + ")",
                    [&]() -> int32_t {
                        CloseParameter();
                        if (!Top("Descriptions") && !Top("Group")) {
                            return LORN_E_FAIL;
                        }
                        // Left open on purpose: SetDefaultValue, AddChoice and AddDependency need
                        // the parameter on top of the stack to add their elements to it. The next
                        // parameter, group call or enclosing end closes it.
                        Open("Parameter", "id=\"" + FormatUID(parameterId) + "\" name=\"" + Escape(UTF8Of(name)) +
                                              "\" displayName=\"" + Escape(UTF8Of(displayName)) + "\" flags=\"" +
                                              std::to_string(flags) + "\" type=\"" + FormatUID(valueTypeId) + "\"");
                        return LORN_OK;
                    });
    }
    int32_t SetDefaultValue(ILornValue* value) override {
        return Call(9, "SetDefaultValue(" + ValueText(value) + ")", [&]() -> int32_t {
            // The null check comes before the position check, so a null value gives LORN_E_POINTER
            // even where no parameter is open.
            if (value == nullptr) {
                return LORN_E_POINTER;
            }
            if (!Top("Parameter")) {
                return LORN_E_FAIL;
            }
            Empty("Default", ValueAttributes(value));
            return LORN_OK;
        });
    }
    int32_t AddChoice(ILornString* label, int32_t number, int32_t selected) override {
        return Call(10,
                    "AddChoice(" + Quote(label) + ", " + std::to_string(number) + ", " + std::to_string(selected) + ")",
                    [&]() -> int32_t {
                        if (label == nullptr) {
                            return LORN_E_POINTER;
                        }
                        if (!Top("Parameter")) {
                            return LORN_E_FAIL;
                        }
                        Empty("Choice", "number=\"" + std::to_string(number) + "\" selected=\"" +
                                            std::to_string(selected) + "\" label=\"" + Escape(UTF8Of(label)) + "\"");
                        return LORN_OK;
                    });
    }
    int32_t AddDependency(int32_t kind, const lornUID* target, ILornValue* trigger, int32_t flags) override {
        return Call(11,
                    "AddDependency(" + std::to_string(kind) + ", " + (target != nullptr ? FormatUID(*target) : "null") +
                        ", " + ValueText(trigger) + ", " + std::to_string(flags) + ")",
                    [&]() -> int32_t {
                        if (!Top("Parameter")) {
                            return LORN_E_FAIL;
                        }
                        // Target and trigger are both optional. A null one leaves its attributes
                        // out altogether, so a reader can tell "none" from an empty value.
                        std::string attributes = "kind=\"" + std::to_string(kind) + "\" flags=\"" + std::to_string(flags) + "\"";
                        if (target != nullptr) {
                            attributes += " target=\"" + FormatUID(*target) + "\"";
                        }
                        if (trigger != nullptr) {
                            attributes += " " + ValueAttributes(trigger);
                        }
                        Empty("Dependency", attributes);
                        return LORN_OK;
                    });
    }
    int32_t BeginParameterSet(const lornUID& setId, ILornString* name, float version, int32_t flags,
                              int32_t options) override {
        return Call(12,
                    "BeginParameterSet(" + FormatUID(setId) + ", " + Quote(name) + ", " + Number(version) + ", " +
                        std::to_string(flags) + ", " + std::to_string(options) + ")",
                    [&]() -> int32_t {
                        // Ends open descriptions or an earlier set. The set lands in the open
                        // track, else directly under the root; ReadDocument accepts both places.
                        CloseDownTo({"Track", "Parameters"});
                        Open("ParameterSet", "id=\"" + FormatUID(setId) + "\" name=\"" + Escape(UTF8Of(name)) +
                                                 "\" version=\"" + Number(version) + "\" flags=\"" +
                                                 std::to_string(flags) + "\" options=\"" + std::to_string(options) + "\"");
                        return LORN_OK;
                    });
    }
    int32_t WriteParameter(const lornUID& parameterId, ILornValue* value) override {
        return Call(13, "WriteParameter(" + FormatUID(parameterId) + ", " + ValueText(value) + ")", [&]() -> int32_t {
            if (value == nullptr) {
                return LORN_E_POINTER;
            }
            // Values are taken only directly inside a set, which keeps each one after the set it
            // belongs to when the reader turns the document into handler calls.
            if (!Top("ParameterSet")) {
                return LORN_E_FAIL;
            }
            Empty("Value", "id=\"" + FormatUID(parameterId) + "\" " + ValueAttributes(value));
            return LORN_OK;
        });
    }
    int32_t EndParameterSet() override {
        return Call(14, "EndParameterSet()", [&]() -> int32_t { return CloseThrough("ParameterSet"); });
    }
    int32_t EndTrack() override {
        return Call(15, "EndTrack()", [&]() -> int32_t { return CloseThrough("Track"); });
    }
    // This and the next four methods differ only in their number, 16 to 20, which serves both as
    // the log's operation and as the op attribute. Those with one argument pass 0 as the second:
    // BeginRow(3) writes op="16" a="3" b="0".
    int32_t BeginRow(int32_t columns) override {
        return Layout(16, "BeginRow(" + std::to_string(columns) + ")", columns, 0);
    }
    int32_t SetColumns(int32_t columns, int32_t span) override {
        return Layout(17, "SetColumns(" + std::to_string(columns) + ", " + std::to_string(span) + ")", columns, span);
    }
    int32_t SetAlignment(int32_t horizontal, int32_t vertical) override {
        return Layout(18, "SetAlignment(" + std::to_string(horizontal) + ", " + std::to_string(vertical) + ")",
                      horizontal, vertical);
    }
    int32_t SetIndent(int32_t indent) override {
        return Layout(19, "SetIndent(" + std::to_string(indent) + ")", indent, 0);
    }
    int32_t SetLayoutOption(int32_t option, int32_t value) override {
        return Layout(20, "SetLayoutOption(" + std::to_string(option) + ", " + std::to_string(value) + ")", option,
                      value);
    }

    // A copy made under the lock, so the caller can walk it while other threads go on using the
    // writer.
    std::vector<ParametersWriterCall> Calls() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Calls;
    }

private:
    // Records the call and runs it; a finished document takes no more calls but Finish.
    int32_t Call(uint32_t operation, std::string text, const std::function<int32_t()>& body, bool afterFinish = false) {
        // Held while the body runs, so the log has the calls in the order in which they changed
        // the text. The mutex is not recursive: a body must use the private helpers and not call
        // another interface method of this writer.
        std::lock_guard<std::mutex> lock(m_Lock);
        int32_t result;
        try {
            if (m_Finished && !afterFinish) {
                result = LORN_E_FAIL;
            } else if (!m_Begun && operation != 1 && operation != 2) {
                // Before Begin only operations 1 and 2, Begin and Finish, reach their bodies. This
                // is what lets the other bodies rely on the root element being open.
                result = LORN_E_FAIL;
            } else {
                result = body();
            }
        } catch (...) {
            // No exception may leave through the interface, so whatever a body throws becomes a
            // result code.
            result = LORN_E_OUTOFMEMORY;
        }
        try {
            // Logged after the body because the entry carries its result. Refused calls are logged
            // too, with their failure code.
            m_Calls.push_back({operation, std::move(text), result});
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
        return result;
    }

    int32_t Layout(uint32_t operation, std::string text, int32_t a, int32_t b) {
        return Call(operation, std::move(text), [&]() -> int32_t {
            bool inDescriptions = false;
            // The whole stack is searched, not just its top, because layout may be given inside a
            // group or a parameter. The element becomes a child of whatever is on top.
            for (const std::string& open : m_Open) {
                inDescriptions = inDescriptions || open == "Descriptions";
            }
            if (!inDescriptions) {
                return LORN_E_FAIL;
            }
            Empty("Layout", "op=\"" + std::to_string(operation) + "\" a=\"" + std::to_string(a) + "\" b=\"" +
                                std::to_string(b) + "\"");
            return LORN_OK;
        });
    }

    bool Top(const char* name) const { return !m_Open.empty() && m_Open.back() == name; }
    // Two spaces for each open element. Open indents before it pushes and Close after it pops, so
    // both tags of an element start in the same column.
    void Indent() { m_Text.append(2 * m_Open.size(), ' '); }
    // `attributes` goes into the text as it is, so callers must have passed free text through
    // Escape.
    void Open(const std::string& name, const std::string& attributes) {
        Indent();
        m_Text += "<" + name + " " + attributes + ">\n";
        m_Open.push_back(name);
    }
    // Writes a childless element and leaves m_Open alone, so the next element goes into the same
    // parent.
    void Empty(const std::string& name, const std::string& attributes) {
        Indent();
        m_Text += "<" + name + " " + attributes + "/>\n";
    }
    void Close() {
        // A copy, not a reference, since pop_back destroys the string that is still needed for the
        // end tag. The stack must not be empty here.
        const std::string name = m_Open.back();
        m_Open.pop_back();
        Indent();
        m_Text += "</" + name + ">\n";
    }
    void CloseParameter() {
        if (Top("Parameter")) {
            Close();
        }
    }
    // Closes elements until one of `names` is on top (or nothing is open).
    void CloseDownTo(std::initializer_list<const char*> names) {
        // With Parameters, Track, Descriptions and Group open, the names Track and Parameters
        // close Group and Descriptions and stop at Track; the order of the names does not matter.
        // Every caller includes Parameters, which stays open from Begin to Finish, so the root is
        // not closed here.
        while (!m_Open.empty()) {
            for (const char* name : names) {
                if (m_Open.back() == name) {
                    return;
                }
            }
            Close();
        }
    }
    int32_t CloseThrough(const char* name) {
        // Looks before closing anything, so an end without its begin fails and leaves the document
        // unchanged. It also guarantees that the loop below meets the name before the stack runs
        // empty.
        bool open = false;
        for (const std::string& element : m_Open) {
            open = open || element == name;
        }
        if (!open) {
            return LORN_E_FAIL;
        }
        while (m_Open.back() != name) {
            Close();
        }
        Close();
        return LORN_OK;
    }

    // Guards all the members below; Call and Calls take it, and the private helpers expect it to
    // be held.
    std::mutex m_Lock;
    std::vector<ParametersWriterCall> m_Calls;
    std::string m_Text;
    // Names of the open elements, root first. Its size is also the indentation depth.
    std::vector<std::string> m_Open;
    bool m_Begun = false;
    bool m_Finished = false;
};

// One handler call the reader will make.
struct HandlerCall {
    // The kind decides which fields count: Component uses id; Track uses index; ParameterSet uses
    // id, name, version and flags; Parameter uses id, type and data. The others keep their
    // defaults.
    enum Kind { Component, Track, ParameterSet, Parameter };
    explicit HandlerCall(Kind k) : kind(k) {}
    Kind kind;
    lornUID id{};
    uint32_t index = 0;
    std::string name;
    float version = 0;
    int32_t flags = 0;
    lornUID type{};
    std::vector<uint8_t> data;
};

bool ReadInt(const xml::Node& node, const char* name, int64_t* out) {
    const std::string* text = node.Attribute(name);
    // Empty text needs its own test: strtoll would stop at once on the terminator, and the check
    // at the end would take that for a valid 0.
    if (text == nullptr || text->empty()) {
        return false;
    }
    char* end = nullptr;
    *out = std::strtoll(text->c_str(), &end, 10);
    // The number must fill the whole text, so "12x" is refused. `out` has been written even then
    // and counts only when the result is true.
    return *end == '\0';
}

bool ReadUID(const xml::Node& node, const char* name, lornUID* out) {
    const std::string* text = node.Attribute(name);
    return text != nullptr && ParseUID(*text, out);
}

bool ReadVersion(const xml::Node& node, float* out) {
    const std::string* text = node.Attribute("version");
    if (text == nullptr || text->empty()) {
        return false;
    }
    char* end = nullptr;
    *out = std::strtof(text->c_str(), &end);
    return *end == '\0';
}

// Whether the host can make a value of that type from those bytes.
bool ValueFits(const lornUID& type, const std::vector<uint8_t>& data) {
    ILornTypeDefinition* definition = nullptr;
    // A type the host has no definition for counts as not fitting. Testing here lets a bad value
    // refuse the document before the handler has heard anything.
    if (GetTypeDefinition(type, id::IID_ILornTypeDefinition, reinterpret_cast<void**>(&definition)) < 0) {
        return false;
    }
    const bool fits = definition->ValidateData(data.data(), static_cast<uint32_t>(data.size())) >= 0;
    definition->Release();
    return fits;
}

// The handler calls of one parameter set, appended to `calls`.
bool ReadParameterSet(const xml::Node& set, std::vector<HandlerCall>* calls) {
    HandlerCall call(HandlerCall::ParameterSet);
    int64_t flags = 0;
    const std::string* name = set.Attribute("name");
    // A missing or malformed id, version or flags refuses the set, as does a missing name; an
    // empty name is accepted. The options attribute is not read.
    if (!ReadUID(set, "id", &call.id) || name == nullptr || !ReadVersion(set, &call.version) ||
        !ReadInt(set, "flags", &flags)) {
        return false;
    }
    call.name = *name;
    call.flags = static_cast<int32_t>(flags);
    // Pushed before the values, because Deliver works through the list in order and the handler
    // must hear of a set before its parameters.
    calls->push_back(call);
    for (const auto& child : set.children) {
        if (child->kind != 1 || child->name != "Value") {
            continue;
        }
        HandlerCall value(HandlerCall::Parameter);
        const std::string* data = child->Attribute("data");
        // One bad value refuses the whole document rather than being skipped.
        if (!ReadUID(*child, "id", &value.id) || !ReadUID(*child, "type", &value.type) || data == nullptr ||
            !FromHex(*data, &value.data) || !ValueFits(value.type, value.data)) {
            return false;
        }
        calls->push_back(std::move(value));
    }
    return true;
}

// Every handler call of a document, checked before any is made. False for a document this
// host's writer cannot have made.
bool ReadDocument(const xml::Document& document, std::vector<HandlerCall>* calls) {
    const xml::Node& root = *document.root;
    HandlerCall component(HandlerCall::Component);
    if (root.name != "Parameters" || !ReadUID(root, "component", &component.id)) {
        return false;
    }
    calls->push_back(component);
    for (const auto& child : root.children) {
        // Children that are neither sets nor tracks are passed over without an error. Descriptions
        // are among them, so they cause no handler calls.
        if (child->kind != 1) {
            continue;
        }
        if (child->name == "ParameterSet") {
            if (!ReadParameterSet(*child, calls)) {
                return false;
            }
        } else if (child->name == "Track") {
            HandlerCall track(HandlerCall::Track);
            int64_t index = 0;
            // The range is checked before the cast: 4294967296 would otherwise become track 0.
            // Larger numbers are clamped by strtoll and still fail here.
            if (!ReadInt(*child, "index", &index) || index < 0 || index > 0xFFFFFFFFll) {
                return false;
            }
            track.index = static_cast<uint32_t>(index);
            calls->push_back(track);
            for (const auto& set : child->children) {
                // Sets follow their track in the list, so a handler assigns each set to the track
                // it was last told of.
                if (set->kind == 1 && set->name == "ParameterSet" && !ReadParameterSet(*set, calls)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// On success the caller owns the value in `out` and must release it. Any failure to find the type
// is reported as LORN_E_INVALIDARG.
int32_t MakeValue(const lornUID& type, const std::vector<uint8_t>& data, ILornValue** out) {
    ILornTypeDefinition* definition = nullptr;
    int32_t result = GetTypeDefinition(type, id::IID_ILornTypeDefinition, reinterpret_cast<void**>(&definition));
    if (result < 0) {
        return LORN_E_INVALIDARG;
    }
    result = definition->CreateValueFromData(data.data(), static_cast<uint32_t>(data.size()), out);
    definition->Release();
    return result;
}

// Needs SetHandler before Parse. Parse builds the XML tree, turns it into a checked list of
// HandlerCall entries and lets Deliver play that list to the handler. Unlike the writer it has no
// lock, so calls on one reader must not overlap.
class ParametersReader final : public RefCounted<Vesk::IParametersReader> {
public:
    ~ParametersReader() override { SetHandler(nullptr); }

    int32_t QueryInterface(const lornUID& iid, void** out) override {
        return Answer(iid, out, id::IID_IParametersReader);
    }
    int32_t SetHandler(Vesk::IParametersHandler* handler) override {
        // The new handler is referenced before the old one is released, so setting the same
        // handler again cannot drop its last reference. Null just lets go of the current one, as
        // the destructor does.
        if (handler != nullptr) {
            handler->AddRef();
        }
        if (m_Handler != nullptr) {
            m_Handler->Release();
        }
        m_Handler = handler;
        return LORN_OK;
    }
    int32_t Parse(const ILornString* document) override {
        if (document == nullptr || m_Handler == nullptr) {
            return LORN_E_POINTER;
        }
        try {
            xml::Outcome outcome;
            const std::shared_ptr<xml::Document> tree = xml::BuildFromText(
                UTF8Of(const_cast<ILornString*>(document)), "parameter document", nullptr, &outcome);
            std::vector<HandlerCall> calls;
            // Text that does not parse and a document with wrong content end alike, before the
            // handler has received even Start.
            if (!tree || !ReadDocument(*tree, &calls)) {
                return LORN_E_INVALIDARG;
            }
            Vesk::IParametersHandler* handler = m_Handler;
            // A reference for the duration of the delivery: a handler that calls SetHandler from
            // one of its methods makes the reader release its own, and must not be destroyed while
            // still running.
            handler->AddRef();
            const int32_t result = Deliver(handler, calls);
            handler->Release();
            return result;
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }

private:
    static int32_t Deliver(Vesk::IParametersHandler* handler, const std::vector<HandlerCall>& calls) {
        int32_t result = handler->Start();
        // The first negative result ends the delivery and becomes Parse's result; End is then not
        // called. Positive results count as success.
        for (size_t i = 0; result >= 0 && i < calls.size(); ++i) {
            const HandlerCall& call = calls[i];
            switch (call.kind) {
                case HandlerCall::Component:
                    result = handler->Component(call.id);
                    break;
                case HandlerCall::Track:
                    result = handler->Track(call.index);
                    break;
                case HandlerCall::ParameterSet: {
                    ILornString* name = nullptr;
                    result = NewString(call.name, &name);
                    if (result >= 0) {
                        result = handler->ParameterSet(call.id, name, call.version, call.flags);
                        // The reader gives up its own reference right after the call, so a handler
                        // that wants to keep the name must take one. The same holds for the value
                        // below.
                        name->Release();
                    }
                    break;
                }
                case HandlerCall::Parameter: {
                    ILornValue* value = nullptr;
                    result = MakeValue(call.type, call.data, &value);
                    if (result >= 0) {
                        result = handler->Parameter(call.id, value);
                        value->Release();
                    }
                    break;
                }
            }
        }
        if (result < 0) {
            return result;
        }
        result = handler->End();
        // A positive result from End is folded into LORN_OK.
        return result < 0 ? result : LORN_OK;
    }

    // An owned reference, null until SetHandler is called.
    Vesk::IParametersHandler* m_Handler = nullptr;
};

}  // namespace

int32_t CreateParametersWriter(ILornUnknown*, ILornUnknown* outer, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    // These objects cannot be part of an aggregate, so an outer object is refused. `out` is
    // already null by then, and the caller finds no stale pointer after the failure.
    if (outer != nullptr) {
        return LORN_E_NOAGGREGATION;
    }
    return HandOut(new (std::nothrow) ParametersWriter(), iid, out);
}

int32_t CreateParametersReader(ILornUnknown*, ILornUnknown* outer, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    if (outer != nullptr) {
        return LORN_E_NOAGGREGATION;
    }
    return HandOut(new (std::nothrow) ParametersReader(), iid, out);
}

// The switch is global: it applies to every writer in the process, including those already made,
// from their next query on.
void WithholdParametersWriter4(bool withhold) { g_WithholdWriter4.store(withhold); }

int32_t ReadParametersWriterCalls(ILornUnknown* writer, std::vector<ParametersWriterCall>* out) {
    if (writer == nullptr || out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    void* self = nullptr;
    // Only this file's writer answers the private id, which makes the cast below valid. An object
    // that does not know the id ends as LORN_E_INVALIDARG.
    if (writer->QueryInterface(kWriterSelf, &self) < 0 || self == nullptr) {
        return LORN_E_INVALIDARG;
    }
    ParametersWriter* object = static_cast<ParametersWriter*>(static_cast<Vesk::IParametersWriter4*>(self));
    try {
        *out = object->Calls();
    } catch (...) {
        // QueryInterface added a reference, so it is given back on this path as well as on the
        // normal one.
        object->Release();
        return LORN_E_OUTOFMEMORY;
    }
    object->Release();
    return LORN_OK;
}

}  // namespace lorn
