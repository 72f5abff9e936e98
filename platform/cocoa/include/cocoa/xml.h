// The platform's XML document classes, headless: a plain tree read by expat and written back as
// indented UTF-8 text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cocoa {

// Values equal the platform's node kinds.
enum class XMLNodeKind { Invalid = 0, Document = 1, Element = 2, Attribute = 3, Text = 7 };

struct XMLNode {
    XMLNodeKind kind = XMLNodeKind::Invalid;
    std::string name;                 // elements and attributes
    std::string value;                // attributes and texts
    std::vector<XMLNode> attributes;  // elements, in document order
    std::vector<XMLNode> children;    // documents (the root) and elements: elements and texts
};

// Parse defaults: white-space-only text dropped, character data sections as text, comments and
// processing instructions left out. Documents with a document type declaration are refused, so no
// entity is ever expanded or loaded. On failure: null and one line on standard error.
std::unique_ptr<XMLNode> XMLDocumentWithContentsOfFile(const std::string& path);
std::unique_ptr<XMLNode> XMLDocumentWithString(std::string_view text);

// Declaration with version "1.0" and encoding "UTF-8", indented elements, empty elements compact.
// Return characters are written as "&#xD;" so that they survive a reading.
std::string XMLStringWithPrettyPrint(const XMLNode& document);

// Writes through a temporary file renamed into place; false on any failure.
bool WriteFileAtomically(const std::string& path, std::string_view data);

}  // namespace cocoa
