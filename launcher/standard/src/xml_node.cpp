/*
 * Implements an XML tree of documents, elements, attributes and text nodes, with factory methods
 * that give new nodes to the caller. Adding a node to an element or making it a document's root
 * passes its ownership on, and deleting the owner deletes the nodes below it. Lookups return
 * pointers that the tree still owns. Reading and writing go through one shared parser, created on
 * first use and deleted by Finalize.
 */
#include "ulvin/xml_node.h"

#include <algorithm>
#include <cstring>

#include "platform/mac_xml_parser.h"
#include "ulvin/ulvin_assert.h"

namespace merrow_ulvin {

// Returned by reference when an element has no text, so it has to outlive the callers' use of it.
const std::string CXMLNode::s_NullString;
CXMLParser* CXMLParser::s_DefaultParser = nullptr;

namespace {

void DeleteAll(CXMLNodeList& list) {
    for (CXMLNode* node : list) {
        delete node;
    }
    list.clear();
}

bool NameIs(const CXMLNode* node, const char* name) {
    return node->GetNameString() == name;
}

}  // namespace

const CXMLDocument* CXMLNode::GetRootDocument() const {
    for (const CXMLNode* node = this; node != nullptr; node = node->m_Parent) {
        if (node->GetKind() == XMLKIND_DOCUMENT) {
            return static_cast<const CXMLDocument*>(node);
        }
    }
    return nullptr;
}

CXMLDocument* CXMLNode::CreateDocumentWithPath(const char* path) {
    return CXMLParser::GetDefaultParser()->CreateXMLDocumentWithPath(path);
}

CXMLDocument* CXMLNode::CreateDocumentWithXMLContents(const char* text) {
    return CXMLParser::GetDefaultParser()->CreateXMLDocumentWithXMLContents(text);
}

// The document takes over the root, which may be null.
CXMLDocument* CXMLNode::CreateDocumentWithRootElement(CXMLElement* root) {
    auto* document = new CXMLDocument;
    document->InitWithRootElement(root);
    return document;
}

CXMLElement* CXMLNode::CreateElementWithName(const char* name) {
    auto* element = new CXMLElement;
    element->InitWithName(name);
    return element;
}

CXMLElement* CXMLNode::CreateElementWithNameWithURI(const char* name, const char* uri) {
    auto* element = new CXMLElement;
    element->InitWithNameWithURI(name, uri);
    return element;
}

CXMLElement* CXMLNode::CreateElementWithNameWithStringValue(const char* name, const char* value) {
    auto* element = new CXMLElement;
    element->InitWithNameWithStringValue(name, value);
    return element;
}

CXMLNode* CXMLNode::CreateAttributeWithNameWithStringValue(const char* name, const char* value) {
    auto* attribute = new CXMLAttribute;
    attribute->InitWithKind(XMLKIND_ATTRIBUTE);
    attribute->SetName(name);
    attribute->SetStringValue(value);
    return attribute;
}

CXMLNode* CXMLNode::CreateTextWithStringValue(const char* value) {
    auto* text = new CXMLText;
    text->InitWithKind(XMLKIND_TEXT);
    text->SetStringValue(value);
    return text;
}

CXMLElement::~CXMLElement() {
    DeleteAll(m_Children);
    DeleteAll(m_Attributes);
}

void CXMLElement::InitWithName(const char* name) {
    InitWithKind(XMLKIND_ELEMENT);
    SetName(name);
}

void CXMLElement::InitWithNameWithURI(const char* name, const char* uri) {
    InitWithName(name);
    m_URI = uri != nullptr ? uri : "";
}

// The value is stored as a text child, so GetTextString finds it.
void CXMLElement::InitWithNameWithStringValue(const char* name, const char* value) {
    InitWithName(name);
    AddChild(CreateTextWithStringValue(value));
}

void CXMLElement::SetName(const char* name) {
    m_Name = name != nullptr ? name : "";
}

// An index past the end answers null instead of failing.
CXMLNode* CXMLElement::GetChildAtIndex(unsigned index) {
    return index < m_Children.size() ? m_Children[index] : nullptr;
}

// Copies the whole subtree. The copy is not attached anywhere and belongs to the caller; AddChild
// and AddAttribute point the copied nodes at the new element.
CXMLNode* CXMLElement::Clone() const {
    CXMLElement* copy = CreateElementWithNameWithURI(m_Name.c_str(), m_URI.c_str());
    for (const CXMLNode* child : m_Children) {
        copy->AddChild(child->Clone());
    }
    for (const CXMLNode* attribute : m_Attributes) {
        copy->AddAttribute(attribute->Clone());
    }
    return copy;
}

CXMLNode* CXMLElement::GetAttributeForName(const char* inName) const {
    ULVIN_ASSERT(inName);
    for (CXMLNode* attribute : m_Attributes) {
        if (NameIs(attribute, inName)) {
            return attribute;
        }
    }
    return nullptr;
}

void CXMLElement::RemoveAttributeForName(const char* name) {
    ULVIN_ASSERT(name);
    const auto found = std::find_if(m_Attributes.begin(), m_Attributes.end(),
                                    [name](const CXMLNode* attribute) { return NameIs(attribute, name); });
    if (found != m_Attributes.end()) {
        CXMLNode* attribute = *found;
        m_Attributes.erase(found);
        delete attribute;
    }
}

void CXMLElement::RemoveAllAttributes() {
    DeleteAll(m_Attributes);
}

void CXMLElement::RemoveAllChildren() {
    DeleteAll(m_Children);
}

// Takes ownership and keeps names unique: an attribute with the same name is deleted first, and
// the new one goes to the end of the list. Adding a second "id" therefore changes its position as
// well as its value.
void CXMLElement::AddAttribute(CXMLNode* inAtt) {
    ULVIN_ASSERT(dynamic_cast<CXMLAttribute*>(inAtt));
    ULVIN_ASSERT(inAtt->GetKind()==XMLKIND_ATTRIBUTE);
    // Adding the attribute that is already there must not delete it.
    if (std::find(m_Attributes.begin(), m_Attributes.end(), inAtt) != m_Attributes.end()) {
        return;
    }
    RemoveAttributeForName(inAtt->GetName());
    m_Attributes.push_back(inAtt);
    inAtt->SetParent(this);
}

// Takes ownership without looking for duplicates, so a node must be added once and to one element;
// otherwise it would be deleted twice.
void CXMLElement::AddChild(CXMLNode* inChild) {
    ULVIN_ASSERT(inChild);
    m_Children.push_back(inChild);
    inChild->SetParent(this);
}

CXMLElement* CXMLElement::GetFirstElementForName(const char* inName) const {
    ULVIN_ASSERT(inName);
    for (CXMLNode* child : m_Children) {
        if (child->GetKind() == XMLKIND_ELEMENT && NameIs(child, inName)) {
            return static_cast<CXMLElement*>(child);
        }
    }
    return nullptr;
}

// Earlier content of the list is dropped, and just direct children are searched. The elements
// found still belong to this element.
void CXMLElement::GetElementsForName(const char* inName, CXMLElementList& list) const {
    ULVIN_ASSERT(inName);
    list.clear();
    for (CXMLNode* child : m_Children) {
        if (child->GetKind() == XMLKIND_ELEMENT && NameIs(child, inName)) {
            list.push_back(static_cast<CXMLElement*>(child));
        }
    }
}

CXMLNode* CXMLElement::GetFirstChildText() const {
    for (CXMLNode* child : m_Children) {
        if (child->GetKind() == XMLKIND_TEXT) {
            return child;
        }
    }
    return nullptr;
}

const std::string& CXMLElement::GetTextString() const {
    const CXMLNode* text = GetFirstChildText();
    return text != nullptr ? text->GetStringValueString() : s_NullString;
}

// Changes the first text child and leaves the other children alone, whereas SetInnerText replaces
// them all.
void CXMLElement::SetText(const char* text) {
    ULVIN_ASSERT(text);
    CXMLNode* node = GetFirstChildText();
    if (node != nullptr) {
        node->SetStringValue(text);
    } else {
        AddChild(CreateTextWithStringValue(text));
    }
}

// The children are deleted before the text is read, so the text must not point into one of them.
void CXMLElement::SetInnerText(const char* text) {
    ULVIN_ASSERT(text);
    RemoveAllChildren();
    AddChild(CreateTextWithStringValue(text));
}

// Walks the tree depth first in document order: text "x", a child element with text "y" and then
// text "z" give "xyz". It appends without clearing because the recursion shares one string;
// GetInnerText does the clearing.
void CXMLElement::AppendInnerText(std::string& out) const {
    for (const CXMLNode* child : m_Children) {
        if (child->GetKind() == XMLKIND_TEXT) {
            out += child->GetStringValueString();
        } else if (child->GetKind() == XMLKIND_ELEMENT) {
            static_cast<const CXMLElement*>(child)->AppendInnerText(out);
        }
    }
}

void CXMLElement::GetInnerText(std::string& out) const {
    out.clear();
    AppendInnerText(out);
}

CXMLNode* CXMLAttribute::Clone() const {
    return CreateAttributeWithNameWithStringValue(m_Name.c_str(), m_Value.c_str());
}

CXMLNode* CXMLText::Clone() const {
    return CreateTextWithStringValue(m_Value.c_str());
}

CXMLDocument::~CXMLDocument() {
    delete m_Root;
}

// Does not delete an earlier root, so it is for new documents; SetRootElement does the replacing.
void CXMLDocument::InitWithRootElement(CXMLElement* element) {
    InitWithKind(XMLKIND_DOCUMENT);
    m_Root = element;
}

void CXMLDocument::SetRootElement(CXMLNode* node) {
    // Setting the root that is already there must not delete it.
    if (node == m_Root) {
        return;
    }
    // The old root goes even when the new node is then refused, which leaves a document without a
    // root. The node must not lie inside the old root, or it would be deleted with it.
    delete m_Root;
    m_Root = nullptr;
    if (node != nullptr && node->GetKind() == XMLKIND_ELEMENT && dynamic_cast<CXMLElement*>(node) != nullptr) {
        m_Root = static_cast<CXMLElement*>(node);
    } else {
        delete node;  // ownership was passed; a node that cannot be the root is not kept
    }
}

CXMLNode* CXMLDocument::Clone() const {
    return CreateDocumentWithRootElement(m_Root != nullptr ? static_cast<CXMLElement*>(m_Root->Clone()) : nullptr);
}

void CXMLDocument::WriteToFile(const char* path) {
    CXMLParser::GetDefaultParser()->WriteXMLDocumentToFile(this, path);
}

void CXMLDocument::WriteXMLContents(std::string& out) {
    CXMLParser::GetDefaultParser()->WriteXMLDocumentToString(this, out);
}

CXMLParser* CXMLParser::GetDefaultParser() {
    if (s_DefaultParser == nullptr) {
        s_DefaultParser = new CMacXMLParser;
    }
    return s_DefaultParser;
}

// A second call in a row does nothing, as deleting null has no effect. Pointers from
// GetDefaultParser are invalid afterwards, and the next call there creates a new parser.
void CXMLParser::Finalize() {
    delete s_DefaultParser;
    s_DefaultParser = nullptr;
}

}  // namespace merrow_ulvin
