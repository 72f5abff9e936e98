/*
 * Fills a TOLVANE_XML record from DOM elements, in two stages. ReadMaterial takes one clip's entry
 * with its Component and RelevantInfo children, and the uri it stores there is what
 * ClipMetadataPath turns into the path of the clip's own XML. For that second XML, WalkElements
 * visits the elements in document order and ApplyClipRules picks the parsers for a tag from a
 * dialect's table. The parsers share the attribute and child iterators, which call back with plain
 * strings. Paths taken from the XML are joined to the volume root only after StaysOnVolume has
 * accepted them. DOM errors are not handled here but leave through lorncheck or as a thrown int,
 * so a record may be partly filled when a call fails.
 */
#include "tolvane_xml_read.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "frame/lorn_strings.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"

namespace Vesk::Impl {

namespace {

using UTIL::ILornXmlDomElement;
using UTIL::ILornXmlDomNode;
using Meta = TOLVANE_XML::NONREALTIMEMETADATAXML::UserMeta;

// Takes the string a DOM call handed out; a null one reads as the empty text.
std::wstring Take(ILornString* string) { return Vesk::GetWStringFromILornStringAndRelease(string); }

// Never returns null: a query that succeeds without giving an object is thrown as
// LORN_E_UNEXPECTED, so callers use the result untested.
LornPtr<ILornXmlDomElement> AsElement(ILornXmlDomNode* node) {
    LornPtr<ILornXmlDomElement> element;
    lorncheck(node->QueryInterface(IID_ILornXmlDomElement, element.OutArg()));
    if (!element) {
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    return element;
}

// Throws likewise when the DOM answers success but no node. The index must be below the element's
// child count.
LornPtr<ILornXmlDomNode> Child(ILornXmlDomElement* element, uint32_t index) {
    LornPtr<ILornXmlDomNode> node;
    lorncheck(element->GetChild(index, &node));
    if (!node) {
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    return node;
}

// The length test comes first because the index below subtracts the suffix length, which would
// wrap around for a shorter text.
bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix) {
    const std::wstring tail(suffix);
    if (text.size() < tail.size()) {
        return false;
    }
    for (size_t i = 0; i < tail.size(); ++i) {
        const wchar_t a = text[text.size() - tail.size() + i];
        if (std::towlower(static_cast<wint_t>(a)) != std::towlower(static_cast<wint_t>(tail[i]))) {
            return false;
        }
    }
    return true;
}

// The text from the last "/" on, the "/" included (all of it without one).
std::wstring Tail(const std::wstring& text) {
    const size_t slash = text.rfind(L'/');
    return slash == std::wstring::npos ? text : text.substr(slash);
}

// The eye a clip file's name gives: "_L.mxf" or "_R.mxf" at the end of a name of more than the
// suffix, in any case.
void EyeFromUri(const std::wstring& uri, std::wstring& eye) {
    // Only the part from the last "/" is examined, so a folder name cannot decide the eye.
    // "Clip/C0001_r.MXF" gives "right"; a name with neither ending leaves `eye` as it was.
    const std::wstring tail = Tail(uri);
    if (tail.size() < 7) {
        return;
    }
    if (EndsWithNoCase(tail, L"_L.mxf")) {
        eye = L"left";
    } else if (EndsWithNoCase(tail, L"_R.mxf")) {
        eye = L"right";
    }
}

// A Component's uri made relative to the volume root: a leading "." drops the first two
// characters (the "./"), and "file:///Take" becomes "Take".
std::wstring TreatComponentUri(std::wstring uri) {
    // "./Take001.mxf" becomes "Take001.mxf". The result is not yet checked; ReadComponent passes
    // it to StaysOnVolume before using it.
    if (!uri.empty() && uri[0] == L'.') {
        uri.erase(0, 2);
    }
    const std::wstring from = L"file:///Take";
    // The search resumes 4 characters on, just past the "Take" put in, so replaced text is not
    // scanned again.
    for (size_t at = uri.find(from); at != std::wstring::npos; at = uri.find(from, at + 4)) {
        uri.replace(at, from.size(), L"Take");
    }
    return uri;
}

// Needs the clipPath that ReadMaterial took from the parent's attributes. Attributes overwrite
// `scratch` one by one and a copy of it is appended at the end, so an element is added even when
// no attribute was recognised.
void ReadComponent(ILornXmlDomElement* element, const std::wstring& volumeFullPath, TOLVANE_XML& record,
                   TOLVANE_XML::DORIDOZECLIP::COMPONENT::COMPONENTELEMENTS& scratch) {
    auto& clip = record.doridozeClip;
    ForEachAttribute(element, [&](const std::wstring& name, const std::wstring& value) {
        if (name == L"offset") {
            scratch.offset = value;
        } else if (name == L"type") {
            scratch.type = value;
        } else if (name == L"uri") {
            const std::wstring treated = TreatComponentUri(value);
            // When this test fails, path, clipFileName and clipName keep what an earlier Component
            // left in `scratch`.
            if (clip.clipPath.find(L"Take") != std::wstring::npos && StaysOnVolume(treated)) {
                const size_t slash = clip.clipPath.rfind(L'/');
                scratch.clipFileName = slash == std::wstring::npos ? clip.clipPath : clip.clipPath.substr(slash + 1);
                const size_t dot = scratch.clipFileName.find(L'.');
                // "C0001.mxf" gives "C0001". The first dot counts, so "A.B.mxf" gives "A", and a
                // name without a dot gives the empty text.
                scratch.clipName = dot == std::wstring::npos ? std::wstring() : scratch.clipFileName.substr(0, dot);
                scratch.path = volumeFullPath + treated;
            }
        } else if (name == L"mediaId") {
            scratch.mediaId = value;
        } else if (name == L"umid") {
            scratch.umid = value;
            clip.componentUmid = value;
            clip.componentUmids.push_back({clip.componentUmid});
        }
        return true;
    });
    clip.components.elements.push_back(scratch);
}

// A uri counts only when the last type seen was "XML", so within an element the type has to
// precede the uri. `lastType` belongs to the caller and carries over to the next RelevantInfo of
// the same clip. Of several accepted uris the last one stays.
void ReadRelevantInfo(ILornXmlDomElement* element, TOLVANE_XML& record, std::wstring& lastType) {
    auto& clip = record.doridozeClip;
    ForEachAttribute(element, [&](const std::wstring& name, const std::wstring& value) {
        if (name == L"type") {
            lastType = value;
            if (value == L"XML") {
                clip.relevantInfoType = L"XML";
            }
        } else if (name == L"uri" && lastType == L"XML") {
            clip.relevantInfoUri = value;
        }
        return true;
    });
}

// Reads the attributes and drops them: the parsers that do so fail where the DOM fails.
void ReadOwnAttributes(ILornXmlDomElement* element) {
    ForEachAttribute(element, [](const std::wstring&, const std::wstring&) { return true; });
}

// How a parser treats what the DOM answers as absent, and the order of a Meta's attributes.
enum class Reading {
    Strict,    // an absent value is the empty text; a value before the name does not count
    Tolerant,  // an absent value leaves the field as it was; a Meta's value may come first
};

// A Meta or an Item: its "name" and `valueName`; the scan ends once both were read. Without a
// name nothing is appended.
void ReadNamedValue(ILornXmlDomElement* element, const wchar_t* valueName, TOLVANE_XML& record, Reading reading) {
    // Take value="x" before name="n": reading strictly, the value is skipped and the Meta is n
    // with an empty value; reading tolerantly it is n with x. A name the DOM answers as absent
    // still counts as a name and is stored empty.
    Meta meta;
    bool named = false;
    bool valued = false;
    ForEachAttributeAsAnswered(element, [&](const std::wstring& name, const std::optional<std::wstring>& value) {
        if (name == L"name") {
            meta.name = value.value_or(std::wstring());
            named = true;
        } else if (name == valueName && (named || reading == Reading::Tolerant)) {
            if (value) {
                meta.value = *value;
            }
            valued = true;
        }
        return !(named && valued);
    });
    if (named) {
        record.nonRealTimeMetadataXml.userDescriptiveMetadata.metas.push_back(std::move(meta));
    }
}

// `field` = the answered value; an absent one empties it only when reading strictly.
void Store(const std::optional<std::wstring>& value, Reading reading, std::wstring& field) {
    if (value) {
        field = *value;
    } else if (reading == Reading::Strict) {
        field.clear();
    }
}

// Fields whose attribute does not occur at all are left alone in both readings; `reading` decides
// only about an attribute that is there with an absent value.
void ReadDeviceAs(ILornXmlDomElement* element, TOLVANE_XML& record, Reading reading) {
    auto& device = record.nonRealTimeMetadataXml.device;
    ForEachAttributeAsAnswered(element, [&](const std::wstring& name, const std::optional<std::wstring>& value) {
        if (name == L"manufacturer") {
            // An absent or empty manufacturer gets the fixed default in both readings, so Store is
            // not used here.
            device.manufacturer = value && !value->empty() ? *value : L"Orvane";
        } else if (name == L"modelName") {
            Store(value, reading, device.modelName);
        } else if (name == L"serialNo") {
            Store(value, reading, device.serialNo);
        }
        return true;
    });
    ForEachChildWithAttributes(element, [&](ILornXmlDomElement* child, const std::wstring& tag) {
        if (tag != L"Element") {
            return;
        }
        bool hardwareAccepted = false;
        ForEachAttributeAsAnswered(child, [&](const std::wstring& name, const std::optional<std::wstring>& value) {
            // The comparison is exact, the four trailing spaces included. The hardware attribute
            // must come before software, because it is what admits the software; an Element with
            // other hardware changes nothing.
            if (name == L"hardware" && value && (*value == L"PACKAGE    " || *value == L"WIN")) {
                device.hardware = *value;
                hardwareAccepted = true;
            } else if (name == L"software" && hardwareAccepted) {
                Store(value, reading, device.software);
                return false;
            }
            return true;
        });
    });
}

void ReadUserDescriptiveMetadataAs(ILornXmlDomElement* element, TOLVANE_XML& record, Reading reading) {
    ReadOwnAttributes(element);
    ForEachChildWithAttributes(element, [&](ILornXmlDomElement* child, const std::wstring& tag) {
        if (tag == L"Meta") {
            ReadNamedValue(child, L"content", record, reading);
        }
    });
}

// The text of the element's first text child, asked through the element interface as the host's
// DOM answers it. No child, or no text child, leaves `field` as it was.
void ReadCdlValue(ILornXmlDomElement* element, std::wstring& field) {
    if (!element->HasChildNodes()) {
        return;
    }
    // The list itself is not used; the call is made for its result, so a DOM failure here ends the
    // parse.
    LornPtr<UTIL::ILornXmlDomNameNodeList> attributes;
    lorncheck(element->GetAttributes(&attributes));
    const uint32_t count = element->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        LornPtr<ILornXmlDomNode> node = Child(element, i);
        if (node->GetNodeType() == UTIL::kLornXmlTextNode) {
            // The text node is queried for the element interface and its tag name is taken as the
            // text. Only the first text child is used, even if it is empty.
            LornPtr<ILornXmlDomElement> text = AsElement(node.get());
            ILornString* value = nullptr;
            lorncheck(text->GetTagName(&value));
            field = Take(value);
            return;
        }
    }
}

// Compared by IsAcceptedVideoType as whole strings, so case and each underscore count.
const wchar_t* const kTolvaneVideoTypes[] = {
    L"MPEG4SStP_Lite_1920_1080_422",  L"MPEG4SStP_SQ_1920_1080_422",      L"MPEG4SStP_SQ_1280_720_422",
    L"MPEG4SStP_Lite_1280_720_422",   L"MPEG4SStP_SQ_1920_1080_444RGB",   L"MPEG4SStP_HQ_1920_1080_444RGB12",
    L"MPEG4SStP_HQ_1920_1080_444RGB",
};

// Tags are matched as written, so the "cdl:" prefix is part of the name. To have another element
// read, add a row here; the count in the dialect follows by itself.
const ClipElementRule kTolvaneClipRules[] = {
    {L"Device", &ReadDevice},
    {L"UserDescriptiveMetadata", &ReadUserDescriptiveMetadata},
    {L"AcquisitionRecord", &ReadAcquisitionRecord},
    {L"Stereoscopic3D", &ReadStereoscopic3D},
    {L"cdl:Slope", &ReadCdlSlope},
    {L"cdl:Offset", &ReadCdlOffset},
    {L"cdl:Power", &ReadCdlPower},
    {L"cdl:Saturation", &ReadCdlSaturation},
};

}  // namespace

// The members are filled by position. The sizeof counts are right only while both tables are
// arrays in this scope, not pointers.
const XmlDialect kTolvaneDialect = {
    kTolvaneVideoTypes,      sizeof kTolvaneVideoTypes / sizeof kTolvaneVideoTypes[0],
    kTolvaneClipRules,       sizeof kTolvaneClipRules / sizeof kTolvaneClipRules[0],
    "TolvaneMetadataHandler", "TolvaneMetadataHandler",
};

// Take releases the string that GetTagName handed out, so nothing is left for the caller to free.
std::wstring TagName(ILornXmlDomElement* element) {
    ILornString* tag = nullptr;
    lorncheck(element->GetTagName(&tag));
    return Take(tag);
}

// Tells an attribute with no value (nullopt) from one with an empty value, which Store and
// ReadNamedValue depend on. The callback returns false to end the scan early.
void ForEachAttributeAsAnswered(
    ILornXmlDomElement* element,
    const std::function<bool(const std::wstring& name, const std::optional<std::wstring>& value)>& each) {
    if (!element->HasAttributes()) {
        return;
    }
    LornPtr<UTIL::ILornXmlDomNameNodeList> attributes;
    lorncheck(element->GetAttributes(&attributes));
    const uint32_t count = attributes->GetLength();
    for (uint32_t i = 0; i < count; ++i) {
        LornPtr<ILornXmlDomNode> node;
        lorncheck(attributes->Item(i, &node));
        if (node->GetNodeType() != UTIL::kLornXmlAttributeNode) {
            continue;
        }
        LornPtr<UTIL::ILornXmlDomAttribute> attribute;
        lorncheck(node->QueryInterface(IID_ILornXmlDomAttribute, attribute.OutArg()));
        ILornString* name = nullptr;
        lorncheck(attribute->GetName(&name));
        // Noted before Take, which releases the string and turns null into empty text; afterwards
        // a missing name could not be told from an empty one.
        const bool named = name != nullptr;
        const std::wstring nameText = Take(name);
        ILornString* value = nullptr;
        lorncheck(attribute->GetValue(&value));
        const std::optional<std::wstring> valueText =
            value != nullptr ? std::optional<std::wstring>(Take(value)) : std::nullopt;
        // A nameless attribute matches no rule.
        if (named && !each(nameText, valueText)) {
            return;
        }
    }
}

// For callers that need no such distinction: an absent value arrives as the empty text.
void ForEachAttribute(ILornXmlDomElement* element,
                      const std::function<bool(const std::wstring& name, const std::wstring& value)>& each) {
    ForEachAttributeAsAnswered(element, [&](const std::wstring& name, const std::optional<std::wstring>& value) {
        return each(name, value.value_or(std::wstring()));
    });
}

// Visits direct children only. An element without attributes is skipped, even if it has children
// of its own, so parsers built on this never see it.
void ForEachChildWithAttributes(ILornXmlDomElement* element,
                                const std::function<void(ILornXmlDomElement* child, const std::wstring& tag)>& each) {
    if (!element->HasChildNodes()) {
        return;
    }
    const uint32_t count = element->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        LornPtr<ILornXmlDomNode> node = Child(element, i);
        if (node->GetNodeType() != UTIL::kLornXmlElementNode) {
            continue;
        }
        LornPtr<ILornXmlDomElement> child = AsElement(node.get());
        // Read before the attribute test, so a failing tag name ends the scan even for a child
        // that would be skipped.
        const std::wstring tag = TagName(child.get());
        if (child->HasAttributes()) {
            each(child.get(), tag);
        }
    }
}

// Calls `visit` for the root and every element below it, each parent before its children. An
// explicit stack replaces recursion, so a deeply nested document uses heap rather than call stack.
void WalkElements(ILornXmlDomElement* root,
                  const std::function<void(ILornXmlDomElement* element, const std::wstring& tag)>& visit) {
    struct Level {
        LornPtr<ILornXmlDomElement> element;
        uint32_t next;
        uint32_t count;
    };
    std::vector<Level> stack;
    const auto enter = [&](LornPtr<ILornXmlDomElement> element) {
        // Bounds the nesting, not the number of elements: siblings reuse a level. The test
        // precedes the visit, so an element that is too deep is never passed to `visit`.
        if (stack.size() >= kMaxXmlWalkDepth) {
            throw static_cast<int>(LORN_E_FAIL);
        }
        visit(element.get(), TagName(element.get()));
        // Taken after the visit and then fixed for this level, so the tree should not lose
        // children while it is being walked.
        const uint32_t count = element->GetChildCount();
        stack.push_back({std::move(element), 0, count});
    };
    LornPtr<ILornXmlDomElement> first;
    first = root;
    enter(std::move(first));
    while (!stack.empty()) {
        Level& level = stack.back();
        // All children are done; `level` dangles after the pop, hence the immediate continue.
        if (level.next == level.count) {
            stack.pop_back();
            continue;
        }
        // Moves `next` on before enter() is called. enter() may grow the vector and so invalidate
        // `level`, which must not be used after that call.
        LornPtr<ILornXmlDomNode> node = Child(level.element.get(), level.next++);
        if (node->GetNodeType() == UTIL::kLornXmlElementNode) {
            enter(AsElement(node.get()));
        }
    }
}

bool IsAcceptedVideoType(const XmlDialect& dialect, const std::wstring& videoType) {
    for (size_t i = 0; i < dialect.videoTypeCount; ++i) {
        if (videoType == dialect.videoTypes[i]) {
            return true;
        }
    }
    return false;
}

// Accepts a relative path that has no ".." part, so that joining it to the root cannot climb out.
// "Clip/../x" and "/Clip/x" are refused, while "Clip/a..b" passes because only a whole part equal
// to ".." counts. The empty text is accepted.
bool StaysOnVolume(const std::wstring& remainder) {
    if (!remainder.empty() && remainder[0] == L'/') {
        return false;
    }
    size_t start = 0;
    while (start <= remainder.size()) {
        // After the last "/" the search gives npos; the minimum makes the end of the text close
        // the final part. Then `start` becomes size + 1 and the loop ends.
        const size_t end = std::min(remainder.find(L'/', start), remainder.size());
        if (remainder.compare(start, end - start, L"..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The attributes are read before the children because ReadComponent derives its names from
// clipPath. volumeFullPath must end in a separator, as none is inserted.
void ReadMaterial(ILornXmlDomElement* element, const std::wstring& volumeFullPath, TOLVANE_XML& record) {
    auto& clip = record.doridozeClip;
    ForEachAttribute(element, [&](const std::wstring& name, const std::wstring& value) {
        if (name == L"videoType") {
            clip.videoType = value;
        } else if (name == L"uri") {
            // "./Clip/C0001.mxf" is stored as the root followed by "Clip/C0001.mxf". The path is
            // emptied first, so a uri without "Clip/" or one that is refused leaves no path from
            // an earlier read.
            const size_t at = value.find(L"Clip/");
            clip.clipPath.clear();
            if (at != std::wstring::npos && StaysOnVolume(value.substr(at))) {
                clip.clipPath = volumeFullPath + value.substr(at);
                // ReadStereoscopic3D writes the same field, so whichever of the two runs later
                // decides the eye.
                EyeFromUri(value, record.nonRealTimeMetadataXml.eye);
            }
        } else if (name == L"umid") {
            clip.umid = value;
        }
        return true;
    });
    if (!element->HasChildNodes()) {
        return;
    }
    // Reached only when there are children; a Material without any keeps the elements already in
    // the record.
    clip.components.elements.clear();
    // Carried from one Component to the next: a field a later one does not set keeps its value.
    TOLVANE_XML::DORIDOZECLIP::COMPONENT::COMPONENTELEMENTS scratch;
    std::wstring lastRelevantInfoType;
    ForEachChildWithAttributes(element, [&](ILornXmlDomElement* child, const std::wstring& tag) {
        if (tag == L"Component") {
            ReadComponent(child, volumeFullPath, record, scratch);
        }
        if (tag == L"RelevantInfo") {
            ReadRelevantInfo(child, record, lastRelevantInfoType);
        }
    });
}

// Needs relevantInfoUri from ReadMaterial. The empty text means there is no usable path: either no
// uri was stored or StaysOnVolume refused it. A uri without "Clip" is taken whole as relative to
// the root.
std::wstring ClipMetadataPath(const TOLVANE_XML& record, const std::wstring& volumeFullPath) {
    const std::wstring& uri = record.doridozeClip.relevantInfoUri;
    if (uri.empty()) {
        return std::wstring();
    }
    const size_t at = uri.find(L"Clip");
    const std::wstring part = at == std::wstring::npos ? uri : uri.substr(at);
    return StaysOnVolume(part) ? volumeFullPath + part : std::wstring();
}

// Runs every row whose tag matches, in table order, and does nothing for an unknown tag. It suits
// the callback of WalkElements, which supplies the element and its tag.
void ApplyClipRules(const XmlDialect& dialect, ILornXmlDomElement* element, const std::wstring& tag,
                    TOLVANE_XML& record) {
    for (size_t i = 0; i < dialect.clipRuleCount; ++i) {
        if (tag == dialect.clipRules[i].tag) {
            dialect.clipRules[i].parse(element, record);
        }
    }
}

void ReadDevice(ILornXmlDomElement* element, TOLVANE_XML& record) { ReadDeviceAs(element, record, Reading::Strict); }

// The tolerant forms are not in this file's table; a dialect that wants them names them in its own
// rules.
void ReadDeviceKeepingAbsent(ILornXmlDomElement* element, TOLVANE_XML& record) {
    ReadDeviceAs(element, record, Reading::Tolerant);
}

void ReadUserDescriptiveMetadata(ILornXmlDomElement* element, TOLVANE_XML& record) {
    ReadUserDescriptiveMetadataAs(element, record, Reading::Strict);
}

void ReadUserDescriptiveMetadataInAnyOrder(ILornXmlDomElement* element, TOLVANE_XML& record) {
    ReadUserDescriptiveMetadataAs(element, record, Reading::Tolerant);
}

// Items are appended to the same list as the Metas of UserDescriptiveMetadata, so the order of the
// calls is the order of the entries.
void ReadAcquisitionRecord(ILornXmlDomElement* element, TOLVANE_XML& record) {
    ReadOwnAttributes(element);
    ForEachChildWithAttributes(element, [&](ILornXmlDomElement* group, const std::wstring& tag) {
        if (tag != L"Group") {
            return;
        }
        // Only a named Group's items count.
        ForEachAttribute(group, [&](const std::wstring& name, const std::wstring&) {
            if (name == L"name") {
                // Nested inside the attribute scan, so a Group without a name attribute adds
                // nothing. The name's value is not looked at and is not stored.
                ForEachChildWithAttributes(group, [&](ILornXmlDomElement* item, const std::wstring& itemTag) {
                    if (itemTag == L"Item") {
                        ReadNamedValue(item, L"value", record, Reading::Strict);
                    }
                });
            }
            return true;
        });
    });
}

// Both values are taken as written, without mapping; an attribute that does not occur leaves its
// field alone, so an eye found from the file name survives.
void ReadStereoscopic3D(ILornXmlDomElement* element, TOLVANE_XML& record) {
    auto& metadata = record.nonRealTimeMetadataXml;
    ForEachAttribute(element, [&](const std::wstring& name, const std::wstring& value) {
        if (name == L"pairWith") {
            metadata.pairWith = value;
        } else if (name == L"eye") {
            metadata.eye = value;
        }
        return true;
    });
}

// This and the three readers below differ only in the field they fill. They are separate functions
// because a clip rule holds a plain function of element and record.
void ReadCdlSlope(ILornXmlDomElement* element, TOLVANE_XML& record) {
    ReadCdlValue(element, record.nonRealTimeMetadataXml.cdlSlope);
}

void ReadCdlOffset(ILornXmlDomElement* element, TOLVANE_XML& record) {
    ReadCdlValue(element, record.nonRealTimeMetadataXml.cdlOffset);
}

void ReadCdlPower(ILornXmlDomElement* element, TOLVANE_XML& record) {
    ReadCdlValue(element, record.nonRealTimeMetadataXml.cdlPower);
}

void ReadCdlSaturation(ILornXmlDomElement* element, TOLVANE_XML& record) {
    ReadCdlValue(element, record.nonRealTimeMetadataXml.cdlSaturation);
}

}  // namespace Vesk::Impl
