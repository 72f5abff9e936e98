// The parser over the platform's XML document classes: copies their tree into the model and back.
#pragma once

#include "ulvin/xml_node.h"

namespace merrow_ulvin {

class CMacXMLParser : public CXMLParser {
public:
    CXMLDocument* CreateXMLDocumentWithPath(const char* path) override;
    CXMLDocument* CreateXMLDocumentWithXMLContents(const char* text) override;
    void WriteXMLDocumentToFile(CXMLDocument* document, const char* path) override;
    void WriteXMLDocumentToString(CXMLDocument* document, std::string& out) override;
};

}  // namespace merrow_ulvin
