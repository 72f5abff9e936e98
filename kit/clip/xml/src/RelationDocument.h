// The relation ("Relation") of a clip XML: the clip's place in its shot and its connections to
// the top, previous and next clip.
#pragma once

#include <string>
#include <vector>

#include <hollin/items.h>

class CXMLDocument;

namespace kivo_middle_clip_manager {

class CClipImp;

class CRelationDocument {
public:
    // `blankSerial`: every "KivoSerialNo." is written empty.
    CRelationDocument(CXMLDocument& document, bool blankSerial)
        : mx_document(document), mx_bBlankSerial(blankSerial) {}

    // Nothing for a clip without relation; 0 or the code of the first failure, with every
    // started element ended.
    long SetClip(CClipImp& clip);

private:
    using TextGetter = long (IRelation::*)(std::string&);
    // Name, UMID and card serial number of one connected clip.
    struct Link {
        TextGetter name;
        TextGetter umid;
        TextGetter serial;
    };

    void SaveRelation();
    void SaveRelationTop();
    void SaveRelationPrev();
    void SaveRelationNext();
    void SaveRelationOptional(const Link& link, const char* element,
                              const std::vector<std::string>& attributes);
    // The link's values in writing order; false when one of them is absent.
    bool CollectRelation(const Link& link, std::vector<std::string>& values);
    void GetPrevCountinuousFlag(std::vector<std::string>& attributes);
    void SaveLinkElements(const std::vector<std::string>& values);

    CXMLDocument& mx_document;
    bool mx_bBlankSerial;
    bool mx_bLongGop = false;
    CRelation mx_relation;
};

}  // namespace kivo_middle_clip_manager
