// The host's DOM parser and its node objects over the plain tree of xml_tree.h.
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "components.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_xml.h"
#include "refcounted.h"
#include "xml_tree.h"

namespace lorn {

namespace {

using xml::Document;
using xml::Node;

// Guards the marker, which is shared by every parser and node object in the process.
std::mutex g_AbsentMutex;
std::string g_AbsentMarker;  // empty: every value is answered

// The test for an empty marker comes first because an attribute with an empty value would
// otherwise match while no marker is set. AttributeObject::GetValue is the one place that asks;
// GetNodeValue and GetAttribute give the stored text even when it equals the marker.
bool AnsweredAsAbsent(const std::string& value) {
    const std::lock_guard<std::mutex> lock(g_AbsentMutex);
    return !g_AbsentMarker.empty() && value == g_AbsentMarker;
}

// Declared early because the node template calls it, while its body needs the classes derived from
// that template. Neither node nor out may be null.
int32_t MakeNode(const std::shared_ptr<Document>& document, Node* node, UTIL::ILornXmlDomNode** out);

// The node operations every node object shares; `Interface` is the node's most derived interface.
template <class Interface>
class NodeObject : public RefCounted<Interface> {
public:
    // Node objects are thin views made on demand. Asking twice for the same child gives two
    // objects over one tree node, so object pointers cannot be compared to tell whether nodes are
    // the same.
    NodeObject(std::shared_ptr<Document> document, Node* node) : m_Document(std::move(document)), m_Node(node) {}

    // This and HasChildNodes answer 1 or 0 as a truth value, not a status code.
    int32_t HasAttributes() override { return m_Node->attributes.empty() ? 0 : 1; }
    int32_t HasChildNodes() override { return m_Node->children.empty() ? 0 : 1; }
    int32_t GetNodeType() override { return m_Node->kind; }
    int32_t GetNodeName(ILornString** out) override { return NewString(m_Node->name, out); }
    // Text and attribute nodes give their own value. An element joins the text of its direct
    // children and skips nested elements: with the children "x", an element holding "y", and "z",
    // the result is "xz". An element without text children gives an empty string.
    int32_t GetNodeValue(ILornString** out) override {
        if (m_Node->kind != UTIL::kLornXmlElementNode) {
            return NewString(m_Node->value, out);
        }
        try {
            std::string text;
            for (const auto& child : m_Node->children) {
                if (child->kind == UTIL::kLornXmlTextNode) {
                    text += child->value;
                }
            }
            return NewString(text, out);
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }
    uint32_t GetChildCount() override { return static_cast<uint32_t>(m_Node->children.size()); }
    // Valid indexes run from 0 to GetChildCount() - 1; the count itself already gives
    // LORN_E_BOUNDS, with *out set to null.
    int32_t GetChild(uint32_t index, UTIL::ILornXmlDomNode** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = nullptr;
        if (index >= m_Node->children.size()) {
            return LORN_E_BOUNDS;
        }
        return MakeNode(m_Document, m_Node->children[index].get(), out);
    }
    int32_t GetAttributes(UTIL::ILornXmlDomNameNodeList** out) override;
    int32_t GetParentNode(UTIL::ILornXmlDomNode** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = nullptr;
        // A node with no parent gives LORN_E_FAIL and a null *out, so a caller walking upwards
        // should take this result as the top of the tree.
        if (m_Node->parent == nullptr) {
            return LORN_E_FAIL;
        }
        return MakeNode(m_Document, m_Node->parent, out);
    }

protected:
    // Shares ownership of the whole tree, so a node object stays usable after the parser is
    // closed, parses something else or is released.
    std::shared_ptr<Document> m_Document;
    // Points into the tree that m_Document keeps alive and is never freed here.
    Node* m_Node;
};

// A text node also answers the element interface, as the host's DOM does: asked for its tag name
// it gives its text, which is how callers read an element's text child through it.
class TextObject final : public NodeObject<UTIL::ILornXmlDomElement> {
public:
    using NodeObject::NodeObject;
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        return Answer(iid, out, id::IID_ILornXmlDomElement);
    }
    int32_t GetTagName(ILornString** out) override { return NewString(m_Node->value, out); }
    // A text node has no attributes, so whatever the name, the answer is the same as for a missing
    // attribute on an element.
    int32_t GetAttribute(ILornString*, ILornString** value) override {
        if (value == nullptr) {
            return LORN_E_POINTER;
        }
        *value = nullptr;
        return LORN_E_FAIL;
    }
};

class ElementObject final : public NodeObject<UTIL::ILornXmlDomElement> {
public:
    using NodeObject::NodeObject;
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        return Answer(iid, out, id::IID_ILornXmlDomElement);
    }
    int32_t GetTagName(ILornString** out) override { return NewString(m_Node->name, out); }
    // A missing attribute gives LORN_E_FAIL with a null *value, which tells it from an attribute
    // that is present but empty. The conversion of the name can throw, hence the catch: no
    // exception may leave an interface method.
    int32_t GetAttribute(ILornString* name, ILornString** value) override {
        if (value == nullptr) {
            return LORN_E_POINTER;
        }
        *value = nullptr;
        try {
            const std::string* found = m_Node->Attribute(UTF8Of(name));
            return found == nullptr ? LORN_E_FAIL : NewString(*found, value);
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }
};

class AttributeObject final : public NodeObject<UTIL::ILornXmlDomAttribute> {
public:
    using NodeObject::NodeObject;
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        return Answer(iid, out, id::IID_ILornXmlDomAttribute);
    }
    int32_t GetName(ILornString** out) override { return NewString(m_Node->name, out); }
    // A value equal to the marker is answered with LORN_OK and a null string, so callers must test
    // the pointer as well as the result. A null out skips this branch and is left to NewString.
    int32_t GetValue(ILornString** out) override {
        if (out != nullptr && AnsweredAsAbsent(m_Node->value)) {
            *out = nullptr;
            return LORN_OK;
        }
        return NewString(m_Node->value, out);
    }
};

// Reads the node's attributes live and holds its own share of the document, so the list can
// outlive the node object that made it.
class AttributeList final : public RefCounted<UTIL::ILornXmlDomNameNodeList> {
public:
    AttributeList(std::shared_ptr<Document> document, Node* node) : m_Document(std::move(document)), m_Node(node) {}
    int32_t QueryInterface(const lornUID& iid, void** out) override { return Answer(iid, out); }
    uint32_t GetLength() override { return static_cast<uint32_t>(m_Node->attributes.size()); }
    int32_t Item(uint32_t index, UTIL::ILornXmlDomNode** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = nullptr;
        if (index >= m_Node->attributes.size()) {
            return LORN_E_BOUNDS;
        }
        return MakeNode(m_Document, m_Node->attributes[index].get(), out);
    }
    // Searches in stored order and returns the first attribute whose UTF-8 name is equal byte for
    // byte, so case matters.
    int32_t GetNamedItem(ILornString* name, UTIL::ILornXmlDomNode** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = nullptr;
        try {
            const std::string wanted = UTF8Of(name);
            for (const auto& attribute : m_Node->attributes) {
                if (attribute->name == wanted) {
                    return MakeNode(m_Document, attribute.get(), out);
                }
            }
            return LORN_E_FAIL;
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }

private:
    std::shared_ptr<Document> m_Document;
    Node* m_Node;
};

// Defined after AttributeList because creating one needs its complete type. A node without
// attributes still gets a list, of length 0.
template <class Interface>
int32_t NodeObject<Interface>::GetAttributes(UTIL::ILornXmlDomNameNodeList** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = new (std::nothrow) AttributeList(m_Document, m_Node);
    return *out == nullptr ? LORN_E_OUTOFMEMORY : LORN_OK;
}

// The object's class follows the node's kind. Kinds other than element and attribute share the
// text object, so a new kind in the tree would be shown as text until it gets its own case.
int32_t MakeNode(const std::shared_ptr<Document>& document, Node* node, UTIL::ILornXmlDomNode** out) {
    switch (node->kind) {
        case UTIL::kLornXmlElementNode:
            *out = new (std::nothrow) ElementObject(document, node);
            break;
        case UTIL::kLornXmlAttributeNode:
            *out = new (std::nothrow) AttributeObject(document, node);
            break;
        default:
            *out = new (std::nothrow) TextObject(document, node);
            break;
    }
    return *out == nullptr ? LORN_E_OUTOFMEMORY : LORN_OK;
}

// Problems of the last parse, kept as the parser's last error.
class MessageSink final : public xml::ProblemSink {
public:
    // Warnings are ignored, and a later error replaces an earlier one.
    void Report(xml::Severity severity, const std::string& message) override {
        if (severity != xml::Severity::Warning) {
            text = message;
        }
    }
    std::string text;
};

// Holds at most one document. Each parse replaces it, and a parse that fails leaves none, so
// HasDocument speaks of the latest attempt.
class XmlParser final : public RefCounted<UTIL::ILornXmlParser> {
public:
    int32_t QueryInterface(const lornUID& iid, void** out) override { return Answer(iid, out, id::IID_ILornXmlParser); }

    int32_t OpenFile(ILornString* path) override { return ParseFile(path); }
    // Gives up only the parser's share of the tree; node objects already handed out keep theirs.
    // The last error is left as it was.
    int32_t Close() override {
        m_Document.reset();
        return LORN_OK;
    }
    int32_t HasDocument() override { return m_Document ? 1 : 0; }
    int32_t ParseFile(ILornString* path) override {
        if (path == nullptr) {
            return LORN_E_POINTER;
        }
        try {
            MessageSink sink;
            xml::Outcome outcome;
            m_Document = xml::BuildFromFile(UTF8Of(path), &sink, &outcome);
            return Finish(outcome);
        } catch (...) {
            // An exception can strike before the assignment, with the previous document still in
            // place; it is dropped so that it cannot pass for the result of this call.
            m_Document.reset();
            return LORN_E_OUTOFMEMORY;
        }
    }
    int32_t ParseText(ILornString* text) override {
        if (text == nullptr) {
            return LORN_E_POINTER;
        }
        try {
            xml::Outcome outcome;
            m_Document = xml::BuildFromText(UTF8Of(text), "XML text", nullptr, &outcome);
            return Finish(outcome);
        } catch (...) {
            m_Document.reset();
            return LORN_E_OUTOFMEMORY;
        }
    }
    // Parses nothing: it compares the root element's name of the document already loaded and
    // answers 1 or 0. Errors are negative, so callers must not treat every non-zero result as a
    // match.
    int32_t ParseWithRoot(ILornString* rootName) override {
        if (rootName == nullptr) {
            return LORN_E_POINTER;
        }
        if (!m_Document) {
            return LORN_E_FAIL;
        }
        try {
            return m_Document->root->name == UTF8Of(rootName) ? 1 : 0;
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }
    int32_t GetLastError(ILornString** out) override { return NewString(m_LastError, out); }
    int32_t GetDocumentElement(UTIL::ILornXmlDomElement** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = nullptr;
        if (!m_Document) {
            return LORN_E_FAIL;
        }
        *out = new (std::nothrow) ElementObject(m_Document, m_Document->root.get());
        return *out == nullptr ? LORN_E_OUTOFMEMORY : LORN_OK;
    }

private:
    // Success is judged by whether a document was built. Without one, a negative result is passed
    // on, while 0 or a positive result becomes LORN_E_FAIL so that a failure never looks like
    // success. The message is copied either way, replacing the one from the parse before.
    int32_t Finish(const xml::Outcome& outcome) {
        m_LastError = outcome.message;
        return m_Document ? LORN_OK : (outcome.result < 0 ? outcome.result : LORN_E_FAIL);
    }

    std::shared_ptr<Document> m_Document;
    std::string m_LastError;
};

}  // namespace

// Takes effect at once and for documents already parsed, because the marker is read when a value
// is asked for. An empty marker switches the behaviour off.
void AnswerAttributeValuesAsAbsent(const std::string& marker) {
    const std::lock_guard<std::mutex> lock(g_AbsentMutex);
    g_AbsentMarker = marker;
}

int32_t CreateXmlParser(ILornUnknown*, ILornUnknown* outer, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    // The parser cannot be part of an outer object, so a non-null outer is refused; *out is
    // already null by then.
    if (outer != nullptr) {
        return LORN_E_NOAGGREGATION;
    }
    return HandOut(new (std::nothrow) XmlParser(), iid, out);
}

}  // namespace lorn
