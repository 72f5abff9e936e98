// The launcher's XML document model: document, element, attribute and text nodes with owned
// children, and the parser interface that reads and writes it.
#pragma once

#include <string>
#include <vector>

namespace merrow_ulvin {

// The kind tells a tree walker which class a node really is; the platform parser switches on it
// and then uses `static_cast` without a further check.
enum XMLKIND {
    XMLKIND_NONE = 0,
    XMLKIND_DOCUMENT = 1,
    XMLKIND_ELEMENT = 2,
    XMLKIND_ATTRIBUTE = 3,
    XMLKIND_TEXT = 7,
};

class CXMLDocument;
class CXMLElement;

// The defaults here describe a node with no name, no value and no children. Code can therefore
// query a node through the base class without knowing its type, and a subclass overrides just what
// it really stores. Copying is disabled because nodes refer to each other by raw pointer;
// duplicates are made through Clone.
class CXMLNode {
public:
    CXMLNode() = default;
    CXMLNode(const CXMLNode&) = delete;
    CXMLNode& operator=(const CXMLNode&) = delete;
    virtual ~CXMLNode() = default;

    virtual void SetName(const char*) {}
    virtual const char* GetName() const { return ""; }
    // Returns a reference, so the empty answer must be an object that outlives the call; the
    // shared static string serves for that.
    virtual const std::string& GetNameString() const { return s_NullString; }
    virtual void SetStringValue(const char*) {}
    virtual const char* GetStringValue() const { return ""; }
    virtual const std::string& GetStringValueString() const { return s_NullString; }
    virtual unsigned GetChildCount() const { return 0; }
    virtual CXMLNode* GetChildAtIndex(unsigned) { return nullptr; }
    // Pure virtual, so the copy has the dynamic type of the source even when the caller holds only
    // a base pointer.
    virtual CXMLNode* Clone() const = 0;

    XMLKIND GetKind() const { return m_Kind; }
    // Sets the tag alone and does not check it against the class. It must match the real type, or
    // casts chosen by GetKind would treat the object as the wrong class.
    void InitWithKind(XMLKIND kind) { m_Kind = kind; }
    // Records the back pointer and nothing more: the node is not added to the parent's lists by
    // this call.
    void SetParent(CXMLNode* parent) { m_Parent = parent; }
    CXMLNode* GetParent() const { return m_Parent; }
    const CXMLDocument* GetRootDocument() const;

    // These factories hand back raw pointers. A node that is not then given to an owning parent or
    // document has to be deleted by whoever asked for it.
    static CXMLDocument* CreateDocumentWithPath(const char* path);
    static CXMLDocument* CreateDocumentWithXMLContents(const char* text);
    static CXMLDocument* CreateDocumentWithRootElement(CXMLElement* root);
    static CXMLElement* CreateElementWithName(const char* name);
    static CXMLElement* CreateElementWithNameWithURI(const char* name, const char* uri);
    static CXMLElement* CreateElementWithNameWithStringValue(const char* name, const char* value);
    static CXMLNode* CreateAttributeWithNameWithStringValue(const char* name, const char* value);
    static CXMLNode* CreateTextWithStringValue(const char* value);

    static const std::string s_NullString;

private:
    XMLKIND m_Kind = XMLKIND_NONE;
    CXMLNode* m_Parent = nullptr;
};

using CXMLNodeList = std::vector<CXMLNode*>;
using CXMLElementList = std::vector<CXMLElement*>;

// Attributes and children live in separate lists. GetChildCount and GetChildAtIndex cover the
// children only, so a full walk must also go through GetAttributes.
class CXMLElement : public CXMLNode {
public:
    ~CXMLElement() override;

    void InitWithName(const char* name);
    void InitWithNameWithURI(const char* name, const char* uri);
    void InitWithNameWithStringValue(const char* name, const char* value);

    void SetName(const char* name) override;
    const char* GetName() const override { return m_Name.c_str(); }
    const std::string& GetNameString() const override { return m_Name; }
    // An element's string value is its text, so the generic value calls of the base class go to
    // the text methods.
    void SetStringValue(const char* value) override { SetText(value); }
    const char* GetStringValue() const override { return GetText(); }
    const std::string& GetStringValueString() const override { return GetTextString(); }
    unsigned GetChildCount() const override { return static_cast<unsigned>(m_Children.size()); }
    CXMLNode* GetChildAtIndex(unsigned index) override;
    CXMLNode* Clone() const override;

    // The vector and the nodes in it stay with the element; adding or removing attributes while
    // iterating over it invalidates the iterators.
    const CXMLNodeList& GetAttributes() const { return m_Attributes; }
    CXMLNode* GetAttributeForName(const char* inName) const;
    void RemoveAttributeForName(const char* name);
    void RemoveAllAttributes();
    void RemoveAllChildren();
    void AddAttribute(CXMLNode* inAtt);
    void AddChild(CXMLNode* inChild);
    CXMLElement* GetFirstElementForName(const char* inName) const;
    void GetElementsForName(const char* inName, CXMLElementList& list) const;
    CXMLNode* GetFirstChildText() const;
    const std::string& GetTextString() const;
    // The pointer belongs to the string that GetTextString refers to and stops being valid once
    // that string changes or is destroyed.
    const char* GetText() const { return GetTextString().c_str(); }
    void SetText(const char* text);
    void SetInnerText(const char* text);
    void AppendInnerText(std::string& out) const;
    void GetInnerText(std::string& out) const;
    const std::string& GetURI() const { return m_URI; }

private:
    std::string m_Name;
    CXMLNodeList m_Attributes;
    CXMLNodeList m_Children;
    std::string m_URI;
};

class CXMLAttribute : public CXMLNode {
public:
    // A null argument is stored as an empty string, since assigning a null `char*` to
    // `std::string` is undefined; SetStringValue does the same.
    void SetName(const char* name) override { m_Name = name != nullptr ? name : ""; }
    const char* GetName() const override { return m_Name.c_str(); }
    const std::string& GetNameString() const override { return m_Name; }
    void SetStringValue(const char* value) override { m_Value = value != nullptr ? value : ""; }
    const char* GetStringValue() const override { return m_Value.c_str(); }
    const std::string& GetStringValueString() const override { return m_Value; }
    CXMLNode* Clone() const override;

private:
    std::string m_Name;
    std::string m_Value;
};

// Has no name of its own: SetName is ignored and GetNameString gives the base class's empty
// string.
class CXMLText : public CXMLNode {
public:
    void SetStringValue(const char* value) override { m_Value = value != nullptr ? value : ""; }
    const char* GetStringValue() const override { return m_Value.c_str(); }
    const std::string& GetStringValueString() const override { return m_Value; }
    CXMLNode* Clone() const override;

private:
    std::string m_Value;
};

// The root is a separate member and GetChildCount is not overridden, so a document reports no
// children; walkers must start from GetRootElement.
class CXMLDocument : public CXMLNode {
public:
    ~CXMLDocument() override;

    void InitWithRootElement(CXMLElement* element);
    // Takes ownership of the node; a node that is not an element is deleted and leaves no root.
    void SetRootElement(CXMLNode* node);
    // Null for a document without a root, so check it before descending.
    CXMLElement* GetRootElement() const { return m_Root; }
    CXMLNode* Clone() const override;
    void WriteToFile(const char* path);
    void WriteXMLContents(std::string& out);

private:
    CXMLElement* m_Root = nullptr;
};

// Keeps the model apart from the platform: an implementation builds model trees from a path or a
// string and writes them back. Copying is disabled, as parsers are used through pointers to this
// base.
class CXMLParser {
public:
    CXMLParser() = default;
    CXMLParser(const CXMLParser&) = delete;
    CXMLParser& operator=(const CXMLParser&) = delete;
    virtual ~CXMLParser() = default;
    virtual CXMLDocument* CreateXMLDocumentWithPath(const char* path) = 0;
    virtual CXMLDocument* CreateXMLDocumentWithXMLContents(const char* text) = 0;
    virtual void WriteXMLDocumentToFile(CXMLDocument* document, const char* path) = 0;
    virtual void WriteXMLDocumentToString(CXMLDocument* document, std::string& out) = 0;

    static CXMLParser* GetDefaultParser();
    static void Finalize();

private:
    static CXMLParser* s_DefaultParser;
};

}  // namespace merrow_ulvin
