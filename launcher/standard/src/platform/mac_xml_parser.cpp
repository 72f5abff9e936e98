/*
 * Converts between the platform's XML tree and the launcher's model by walking each recursively.
 * Reading goes from a cocoa document through FromPlatform and ToModel to a CXMLDocument that the
 * caller owns. Writing goes through Serialise, which builds a platform tree with ToPlatform and
 * prints it; the file and string writers share that text. Node kinds that the model lacks are
 * dropped on the way.
 */
#include "platform/mac_xml_parser.h"

#include <memory>

#include "cocoa/xml.h"

namespace merrow_ulvin {

namespace {

// Returns a new node that the caller must attach or delete, or null for a kind with no counterpart
// in the model.
CXMLNode* ToModel(const cocoa::XMLNode& node) {
    switch (node.kind) {
        case cocoa::XMLNodeKind::Element: {
            CXMLElement* element = CXMLNode::CreateElementWithName(node.name.c_str());
            for (const cocoa::XMLNode& child : node.children) {
                // Unsupported children give null and are skipped, so they never reach AddChild.
                if (CXMLNode* converted = ToModel(child)) {
                    element->AddChild(converted);
                }
            }
            for (const cocoa::XMLNode& attribute : node.attributes) {
                element->AddAttribute(ToModel(attribute));
            }
            return element;
        }
        case cocoa::XMLNodeKind::Document: {
            CXMLElement* root = nullptr;
            for (const cocoa::XMLNode& child : node.children) {
                // The first element becomes the root. Other top-level nodes are not converted,
                // since a model document has room for one root only.
                if (child.kind == cocoa::XMLNodeKind::Element && root == nullptr) {
                    // The cast holds because the Element case above returns a CXMLElement.
                    root = static_cast<CXMLElement*>(ToModel(child));
                }
            }
            return CXMLNode::CreateDocumentWithRootElement(root);
        }
        case cocoa::XMLNodeKind::Attribute:
            return CXMLNode::CreateAttributeWithNameWithStringValue(node.name.c_str(), node.value.c_str());
        case cocoa::XMLNodeKind::Text:
            return CXMLNode::CreateTextWithStringValue(node.value.c_str());
        default:
            return nullptr;
    }
}

// Fills `out` and returns true, or returns false for an unknown kind so that the caller leaves the
// node out. The model tree is only read and keeps its nodes.
bool ToPlatform(CXMLNode* node, cocoa::XMLNode& out) {
    switch (node->GetKind()) {
        case XMLKIND_ELEMENT: {
            auto* element = static_cast<CXMLElement*>(node);
            out.kind = cocoa::XMLNodeKind::Element;
            out.name = element->GetNameString();
            for (unsigned i = 0; i < element->GetChildCount(); ++i) {
                cocoa::XMLNode child;
                if (ToPlatform(element->GetChildAtIndex(i), child)) {
                    out.children.push_back(std::move(child));
                }
            }
            for (CXMLNode* attribute : element->GetAttributes()) {
                cocoa::XMLNode converted;
                if (ToPlatform(attribute, converted)) {
                    out.attributes.push_back(std::move(converted));
                }
            }
            return true;
        }
        case XMLKIND_DOCUMENT: {
            out.kind = cocoa::XMLNodeKind::Document;
            CXMLElement* root = static_cast<CXMLDocument*>(node)->GetRootElement();
            cocoa::XMLNode converted;
            // A document without a root still converts, to a platform document with no children.
            if (root != nullptr && ToPlatform(root, converted)) {
                out.children.push_back(std::move(converted));
            }
            return true;
        }
        case XMLKIND_ATTRIBUTE:
        case XMLKIND_TEXT:
            out.kind = node->GetKind() == XMLKIND_TEXT ? cocoa::XMLNodeKind::Text : cocoa::XMLNodeKind::Attribute;
            // Text nodes have no name, so this copies an empty string for them.
            out.name = node->GetNameString();
            out.value = node->GetStringValueString();
            return true;
        default:
            return false;
    }
}

// The platform tree is only read; the model gets its own copies, so the platform document can be
// freed afterwards.
CXMLDocument* FromPlatform(const std::unique_ptr<cocoa::XMLNode>& document) {
    if (!document) {
        return nullptr;
    }
    CXMLNode* converted = ToModel(*document);
    // The kind is checked before the downcast, as the platform could hand over a node that is not
    // a document; such a result is deleted rather than returned. Deleting null is harmless.
    if (converted != nullptr && converted->GetKind() == XMLKIND_DOCUMENT) {
        return static_cast<CXMLDocument*>(converted);
    }
    delete converted;
    return nullptr;
}

std::string Serialise(CXMLDocument* document) {
    cocoa::XMLNode platform;
    // A null document yields an empty string, which the file writer then passes on as the file's
    // contents.
    if (document == nullptr || !ToPlatform(document, platform)) {
        return std::string();
    }
    std::string text = cocoa::XMLStringWithPrettyPrint(platform);
    // Return characters would come back as line feeds; the writer gives them as references.
    std::string out;
    // A minimum only: each return character grows from one to five, so `a`, return, `b` goes from
    // 3 characters to 7.
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r') {
            out += "&#xD;";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

CXMLDocument* CMacXMLParser::CreateXMLDocumentWithPath(const char* path) {
    return path != nullptr ? FromPlatform(cocoa::XMLDocumentWithContentsOfFile(path)) : nullptr;
}

CXMLDocument* CMacXMLParser::CreateXMLDocumentWithXMLContents(const char* text) {
    return text != nullptr ? FromPlatform(cocoa::XMLDocumentWithString(text)) : nullptr;
}

void CMacXMLParser::WriteXMLDocumentToFile(CXMLDocument* document, const char* path) {
    if (path != nullptr) {
        cocoa::WriteFileAtomically(path, Serialise(document));
    }
}

void CMacXMLParser::WriteXMLDocumentToString(CXMLDocument* document, std::string& out) {
    out = Serialise(document);
}

}  // namespace merrow_ulvin
