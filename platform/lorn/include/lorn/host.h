// The stand-in host's component framework, as the host program and its tests drive it.
// Bundles never include this: they reach the host only through the ILornUnknown handed to them.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "lorn/lorn_definition.h"
#include "lorn/lorn_factory.h"
#include "lorn/lorn_string.h"

namespace lorn {

// Makes one of the host's own components (the framework objects and whatever later joins them).
using ComponentCreator = int32_t (*)(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid,
                                     void** out);

// Adds a host component, process-wide, for every host's factory. A second creator for the same
// component id replaces the first. Returns false only when memory runs out.
bool RegisterHostComponent(const lornUID& componentId, ComponentCreator creator);

// Tests: the `n`-th lock object (LornCompID_CriticalSection) created from now on, counting the
// next as 1, is refused with `result`, which must be negative; n 0 withdraws the request.
// Process-wide; one creation fails per request.
void FailCriticalSectionCreation(uint32_t n, int32_t result);

// Hands out a class factory (one reference) for a component a loaded bundle registered.
using ClassFactoryProvider = int32_t (*)(void* context, const lornUID& componentId,
                                         ILornClassFactory** out);

struct ConsoleMessage {
    int32_t level = 0;
    std::string text;
};

// What a bundle put into a definition object, in call order.
struct DefinitionAttribute {
    lornUID attributeId{};
    lornUID valueTypeId{};
    int32_t size = 0;              // as passed: bytes, or -1 for NUL-terminated wide text
    std::vector<uint8_t> value;    // the bytes (wide text with its terminator for size -1)
};

enum class DefinitionStep { SetAttribute, Define };

struct PluginDefinitionRecord {
    bool defined = false;
    lornUID pluginId{};
    uint32_t major = 0;
    uint32_t minor = 0;
    std::wstring name;
    lornUID vendorId{};
    std::wstring vendorName;
    uint32_t componentCount = 0;
    uint32_t lastArgument = 0;
    std::vector<DefinitionAttribute> attributes;  // in the order they were set
    std::vector<DefinitionStep> steps;            // every call, in order
};

struct ComponentDefinitionRecord {
    bool defined = false;
    lornUID componentId{};
    lornUID componentType{};
    uint32_t major = 0;
    uint32_t minor = 0;
    lornUID classId{};
    std::wstring name;
    std::vector<DefinitionAttribute> attributes;
    std::vector<DefinitionStep> steps;
};

// Reads back a definition object this host made; LORN_E_INVALIDARG for any other object.
int32_t ReadPluginDefinition(ILornUnknown* definition, PluginDefinitionRecord* out);
int32_t ReadComponentDefinition(ILornUnknown* definition, ComponentDefinitionRecord* out);

// The text of a description attribute (LornTypeID_UnicodeString), or empty.
std::wstring AttributeText(const DefinitionAttribute& attribute);

// A new empty host string with one reference (LORN_E_POINTER for a null out).
int32_t CreateString(ILornString** out);

// One call a parameters writer received: its position in the writer interface (1 Begin ... 20)
// and the call written out, as in `BeginParameterSet({...}, "Vesk_Parameters", 1, 1, 1)`.
// Values are written as their type and data (`UInt32 2`, `UTF8String "/Users"`, `UID {...}`,
// `Boolean 0`, or the type id and hexadecimal bytes).
struct ParametersWriterCall {
    uint32_t operation = 0;
    std::string text;
    int32_t result = 0;  // what the writer answered
};

// Every call a parameters writer this host made has received, in order; LORN_E_INVALIDARG for
// any other object.
int32_t ReadParametersWriterCalls(ILornUnknown* writer, std::vector<ParametersWriterCall>* out);

// Tests: DOM attribute nodes whose value is exactly `marker` answer their value as absent (a
// null string with result 0), as a host's DOM may; an empty marker withdraws it. Process-wide.
void AnswerAttributeValuesAsAbsent(const std::string& marker);

// Tests: while withheld, parameters writers answer IID_IParametersWriter4 with
// LORN_E_NOINTERFACE, as an older host's do. Process-wide.
void WithholdParametersWriter4(bool withhold);

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lowercase.
std::string FormatUID(const lornUID& uid);

// Wide text as UTF-8 (invalid code points become U+FFFD).
std::string ToUTF8(const std::wstring& text);

// printf-style formatting into `text` that reports running out of memory (false) instead of
// throwing; shared by the host's console and the utility library's logger.
bool FormatText(std::string* text, const char* format, va_list args);

class HostObject;

// One host: its root unknown (which answers the component factory, the host's definition and the
// console), and the components loaded bundles registered with it. The handle owns one reference;
// the host lives on while components still hold theirs.
class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Borrowed pointers, valid while the handle lives.
    ILornUnknown* Unknown() const;
    ILornComponentFactory* Factory() const;

    // Makes `componentId` creatable through the factory; LORN_E_FAIL when another provider has it.
    int32_t RegisterComponent(const lornUID& componentId, ClassFactoryProvider provider, void* context);
    // Forgets every component registered with this context.
    void UnregisterComponents(void* context);

    std::vector<ConsoleMessage> ConsoleMessages() const;
    void ClearConsole();

    // The project settings the host's settings component (CompID_HostSettings) answers.
    void SetBooleanSetting(const lornUID& key, bool value);
    void SetUInt32Setting(const lornUID& key, int32_t value);
    void SetRationalSetting(const lornUID& key, lornRational32 value);
    void ClearSettings();

private:
    HostObject* m_Object;
};

}  // namespace lorn
