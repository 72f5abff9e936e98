// The relation of a clip XML.
#include "RelationDocument.h"

#include <hollin/clip_status.h>
#include <hollin/config.h>
#include <hollin/xml/xml_convert.h>
#include <hollin/xml/xml_document.h>

#include "ClipImp.h"
#include "SaveErrorDecider.h"

namespace kivo_middle_clip_manager {

namespace {

// The relation's items are required in either mode.
const SaveErrorDecider kStrict(true);

// The name serves twice: as the item the log reports when the top clip's serial number is missing,
// and as the name of the element that holds the serial number.
const char* serialElement() { return Configuration::GetKivoSerialNo(); }

}  // namespace

// GetRelation fills mx_relation, which the Save methods read together with mx_bLongGop, so both
// are set before any element is started. CLIP_ERR_NOT_SET means a clip without relation and counts
// as success; any other failure is raised inside the try block and comes back as
// CLIP_ERR_INTERNAL.
long CRelationDocument::SetClip(CClipImp& clip) {
    const long status = clip.GetRelation(mx_relation);
    if (status == CLIP_ERR_NOT_SET) return CLIP_SUCCESS;
    // Noted so that a failure ends only the elements started here, such as "Relation" and
    // "Connection", and none of the caller's. Text written before the failure stays in the
    // document.
    const std::size_t depth = mx_document.GetDepth();
    try {
        if (status != CLIP_SUCCESS) DOC_INTERNAL(status);
        mx_bLongGop = clip.IsLongGop();
        bool flag = false;
        unsigned long source = 0;
        // The presence of the flag counts, not its value: a flag of false is refused too when the
        // data source is 0. The test precedes SaveRelation, so a refusal leaves the document
        // untouched.
        if (mx_relation.GetPrevContinuousFlag(flag) == CLIP_SUCCESS &&
            clip.GetDataSource(source) == CLIP_SUCCESS && source == 0) {
            DOC_REFUSED("Fail to save because DataSource is SHOOTING and ContinuousFlag exists.");
        }
        SaveRelation();
    } catch (const DocException& e) {
        while (mx_document.GetDepth() > depth) mx_document.SetEndElement();
        return e.code;
    }
    return CLIP_SUCCESS;
}

void CRelationDocument::SaveRelation() {
    mx_document.SetStartElement("Relation");
    unsigned long offset = 0;
    DOC_REQUIRED(kStrict, mx_relation.GetOffsetInShot(offset), "OffsetInShot");
    mx_document.SetElement("OffsetInShot", offset);
    std::string shot;
    DOC_REQUIRED(kStrict, mx_relation.GetShotUMID(shot), "GlobalShotID");
    DOC_TEXT(mx_document, "GlobalShotID", shot);
    mx_document.SetStartElement("Connection");
    SaveRelationTop();
    SaveRelationPrev();
    SaveRelationNext();
    mx_document.SetEndElement();
    mx_document.SetEndElement();
}

// Reads the values before "Top" is started, so a missing one raises without leaving that element
// open. SaveLinkElements picks values by index, hence the fixed order name, UMID, serial number.
void CRelationDocument::SaveRelationTop() {
    const Link top{&IRelation::GetTopClipName, &IRelation::GetTopUMID,
                   &IRelation::GetTopKivoSerialNo};
    std::vector<std::string> values;
    std::string value;
    if (!mx_bLongGop) {
        DOC_REQUIRED(kStrict, (mx_relation.*top.name)(value), "ClipName");
        values.push_back(value);
    }
    DOC_REQUIRED(kStrict, (mx_relation.*top.umid)(value), "GlobalClipID");
    values.push_back(value);
    if (!mx_bLongGop) {
        DOC_REQUIRED(kStrict, (mx_relation.*top.serial)(value), serialElement());
        values.push_back(value);
    }
    mx_document.SetStartElement("Top");
    SaveLinkElements(values);
    mx_document.SetEndElement();
}

void CRelationDocument::SaveRelationPrev() {
    std::vector<std::string> attributes;
    GetPrevCountinuousFlag(attributes);
    SaveRelationOptional({&IRelation::GetPrevClipName, &IRelation::GetPrevUMID,
                          &IRelation::GetPrevKivoSerialNo},
                         "Previous", attributes);
}

void CRelationDocument::SaveRelationNext() {
    SaveRelationOptional({&IRelation::GetNextClipName, &IRelation::GetNextUMID,
                          &IRelation::GetNextKivoSerialNo},
                         "Next", {});
}

void CRelationDocument::SaveRelationOptional(const Link& link, const char* element,
                                             const std::vector<std::string>& attributes) {
    std::vector<std::string> values;
    // Collecting comes first because an absent value drops the whole element, its attributes
    // included; once the start tag is written it could not be left out.
    if (!CollectRelation(link, values)) return;
    mx_document.SetStartElement(element, attributes);
    SaveLinkElements(values);
    mx_document.SetEndElement();
}

bool CRelationDocument::CollectRelation(const Link& link, std::vector<std::string>& values) {
    std::vector<TextGetter> getters;
    if (!mx_bLongGop) getters = {link.name, link.umid, link.serial};
    else getters = {link.umid};
    // ThrowIfErrorOption does not consult the strict setting, so an absent value gives false here,
    // while any failure other than CLIP_ERR_NOT_SET still raises.
    const SaveErrorDecider lenient(false);
    for (TextGetter getter : getters) {
        std::string value;
        if (!DOC_OPTIONAL(lenient, (mx_relation.*getter)(value))) return false;
        values.push_back(value);
    }
    return true;
}

void CRelationDocument::GetPrevCountinuousFlag(std::vector<std::string>& attributes) {
    bool flag = false;
    if (mx_relation.GetPrevContinuousFlag(flag) != CLIP_SUCCESS) return;
    // Attributes travel as a flat list of name and value in turn, the form AppendTag expects; an
    // empty list writes none.
    attributes = {"ContinuousFlag", CXMLConvert::BoolToStr(flag)};
}

// Intra: clip name, UMID, serial number; long GOP: the UMID alone.
void CRelationDocument::SaveLinkElements(const std::vector<std::string>& values) {
    if (mx_bLongGop) {
        DOC_TEXT(mx_document, "GlobalClipID", values.at(0));
        return;
    }
    DOC_TEXT(mx_document, "ClipName", values.at(0));
    DOC_TEXT(mx_document, "GlobalClipID", values.at(1));
    // A blanked serial number still gets its element, written without content. The value must have
    // been collected all the same, since blanking happens only here.
    DOC_TEXT(mx_document, serialElement(), mx_bBlankSerial ? std::string() : values.at(2));
}

}  // namespace kivo_middle_clip_manager
