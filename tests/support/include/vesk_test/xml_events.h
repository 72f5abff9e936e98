// XML bytes to and from the content events of Trelkit's non-real-time metadata: a namespace-aware
// reader over expat and a writer. Test tooling: the kit itself never handles XML bytes.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "trelkit/nrt/document.h"

namespace vesk_test {

// The reader's refusal of a document: malformed XML (with expat's message and the line), an entity
// declaration (so no entity expansion and no external entity is ever read) or a document too large
// for one expat call.
class XmlSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sends the events of one whole document to `handler`: startDocument, each prefix mapping before
// its element's startElement and after its endElement, elements and attributes with namespace URI,
// local and qualified name, one characters event per run of character data between two tags
// (comments do not split a run), endDocument. Exceptions thrown by the handler leave the reader
// and pass through unchanged; no event follows them.
void ReadXmlEvents(const std::string& bytes, XMLContentHandler& handler);

// Writes the events it receives as a document (declaration, namespace declarations from the
// prefix mappings, escaped attribute values and text); startDocument starts a new one.
class XmlEventWriter : public XMLContentHandler {
public:
    const std::string& Text() const { return m_Text; }

    void startDocument() override;
    void endDocument() override;
    void startPrefixMapping(const std::string& prefix, const std::string& uri) override;
    void endPrefixMapping(const std::string&) override {}
    void startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                      const XMLAttributes& attributes) override;
    void endElement(const std::string& uri, const std::string& localName, const std::string& qName) override;
    void characters(const std::string& text) override;
    void ignorableWhitespace(const std::string& text) override;
    void processingInstruction(const std::string& target, const std::string& data) override;
    void skippedEntity(const std::string&) override {}

private:
    void closeStartTag();

    std::string m_Text;
    std::vector<std::pair<std::string, std::string>> m_Pending;  // mappings for the next element
    bool m_StartTagOpen = false;
};

}  // namespace vesk_test
