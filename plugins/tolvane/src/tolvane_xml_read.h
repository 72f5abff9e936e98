// Reading a Tolvane volume's XML into clip records (TOLVANE_XML) over the host's DOM: the
// media-profile index's Material elements and a clip's non-real-time metadata XML. Free functions
// over one record, driven by a dialect's tables, so every bundle that reads this XML shares them.
//
// Every failed DOM call throws its negative code; callers decide how far a failure reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lorn/lorn_xml.h"
#include "tolvane_xml.h"

namespace Vesk::Impl {

// Walks deeper than this are refused (thrown LORN_E_FAIL) instead of followed.
inline constexpr uint32_t kMaxXmlWalkDepth = 1000;

// Visits `root` and every element below it in document order (an element before its children),
// with an explicit stack, so hostile nesting costs no call depth.
void WalkElements(UTIL::ILornXmlDomElement* root,
                  const std::function<void(UTIL::ILornXmlDomElement* element, const std::wstring& tag)>& visit);

// One clip-XML element parser: fills `record` from `element`.
using ClipElementParser = void (*)(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record);

struct ClipElementRule {
    const wchar_t* tag;  // compared exactly, prefix included
    ClipElementParser parse;
};

// What differs between the bundles that read this XML.
struct XmlDialect {
    const wchar_t* const* videoTypes;  // the Material picture formats kept, in comparison order
    size_t videoTypeCount;
    const ClipElementRule* clipRules;  // each rule whose tag matches runs, in table order
    size_t clipRuleCount;
    const char* sourceName;  // the source file name in log records
    const char* className;   // the class name in the parser-message records
};

extern const XmlDialect kTolvaneDialect;

bool IsAcceptedVideoType(const XmlDialect& dialect, const std::wstring& videoType);

// A path from the XML may only name something below the volume root: a remainder that is
// absolute or has a ".." component counts as absent.
bool StaysOnVolume(const std::wstring& remainder);

// The Material's attributes and its Component and RelevantInfo children, into `record`.
// `volumeFullPath` ends in the separator.
void ReadMaterial(UTIL::ILornXmlDomElement* element, const std::wstring& volumeFullPath, TOLVANE_XML& record);

// The full path of the clip's metadata XML, or empty when the record names none on the volume.
std::wstring ClipMetadataPath(const TOLVANE_XML& record, const std::wstring& volumeFullPath);

// Runs every matching rule of `dialect` on `element` (one step of the clip walk).
void ApplyClipRules(const XmlDialect& dialect, UTIL::ILornXmlDomElement* element, const std::wstring& tag,
                    TOLVANE_XML& record);

// The clip-XML element parsers of the Tolvane tables.
void ReadDevice(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record);
void ReadUserDescriptiveMetadata(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record);
// The raw bundle's forms of the two above: an attribute value the DOM answers as absent leaves
// the field as it was instead of emptying it, and a Meta's "content" may come before its "name".
void ReadDeviceKeepingAbsent(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record);
void ReadUserDescriptiveMetadataInAnyOrder(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record);
void ReadAcquisitionRecord(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record);
void ReadStereoscopic3D(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record);
void ReadCdlSlope(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record);
void ReadCdlOffset(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record);
void ReadCdlPower(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record);
void ReadCdlSaturation(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record);

// DOM access the parsers share; each throws a failed call's code.
std::wstring TagName(UTIL::ILornXmlDomElement* element);
// Calls `each(name, value)` for every attribute node of `element`, in document order, while it
// answers true. Does nothing for an element without attributes. A name or value the DOM answers
// as absent (no string) reads as the empty text.
void ForEachAttribute(UTIL::ILornXmlDomElement* element,
                      const std::function<bool(const std::wstring& name, const std::wstring& value)>& each);
// The same with the value as the DOM answered it: nullopt when absent. Attributes whose name is
// absent are read but not handed to `each`.
void ForEachAttributeAsAnswered(
    UTIL::ILornXmlDomElement* element,
    const std::function<bool(const std::wstring& name, const std::optional<std::wstring>& value)>& each);
// Calls `each(child, tag)` for every child element of `element` that has attributes.
void ForEachChildWithAttributes(
    UTIL::ILornXmlDomElement* element,
    const std::function<void(UTIL::ILornXmlDomElement* child, const std::wstring& tag)>& each);

}  // namespace Vesk::Impl
