// The host's XML parsers: the DOM parser (CompID_LornXmlReader, IID_ILornXmlParser) with its node,
// element, attribute and attribute-list objects, and the SAX parser (CompID_LornXmlSaxReader,
// IID_ILornXmlSaxParser) with the document and error handlers its callers implement.
//
// Both read UTF-8 (or declared-encoding) XML through expat with its entity-expansion limits on;
// neither loads external entities or DTDs. Names are given as written in the document, prefix
// included. Host strings handed to callers carry one reference each.
#pragma once

#include "lorn/lorn_string.h"

namespace UTIL {

// Node kinds of the DOM. Only these three exist: comments and processing instructions are not
// kept, CDATA sections join the surrounding text.
inline constexpr int32_t kLornXmlElementNode = 1;
inline constexpr int32_t kLornXmlAttributeNode = 2;
inline constexpr int32_t kLornXmlTextNode = 3;

class ILornXmlDomNameNodeList;

// Any node of a parsed document. Nodes keep their document alive, so they stay usable after the
// parser is closed or released.
class ILornXmlDomNode : public ILornUnknown {
public:
    virtual int32_t HasAttributes() = 0;  // 1 for an element with attributes, else 0
    virtual int32_t HasChildNodes() = 0;  // 1 when the node has child nodes, else 0
    virtual int32_t GetNodeType() = 0;    // kLornXmlElementNode, kLornXmlAttributeNode or kLornXmlTextNode
    // Element and attribute: its name; text: "#text".
    virtual int32_t GetNodeName(ILornString** out) = 0;
    // Text: its text; attribute: its value; element: the text of its direct text children.
    virtual int32_t GetNodeValue(ILornString** out) = 0;
    virtual uint32_t GetChildCount() = 0;
    // LORN_E_BOUNDS past the last child.
    virtual int32_t GetChild(uint32_t index, ILornXmlDomNode** out) = 0;
    // The attributes of an element (an empty list for other nodes).
    virtual int32_t GetAttributes(ILornXmlDomNameNodeList** out) = 0;
    // LORN_E_FAIL for the document element.
    virtual int32_t GetParentNode(ILornXmlDomNode** out) = 0;

protected:
    ~ILornXmlDomNode() = default;
};

// Text nodes answer this interface too: their tag name is their text.
class ILornXmlDomElement : public ILornXmlDomNode {
public:
    virtual int32_t GetTagName(ILornString** out) = 0;
    // LORN_E_FAIL when the element has no attribute of that name.
    virtual int32_t GetAttribute(ILornString* name, ILornString** value) = 0;

protected:
    ~ILornXmlDomElement() = default;
};

class ILornXmlDomAttribute : public ILornXmlDomNode {
public:
    virtual int32_t GetName(ILornString** out) = 0;
    virtual int32_t GetValue(ILornString** out) = 0;

protected:
    ~ILornXmlDomAttribute() = default;
};

// The attributes of an element, in document order.
class ILornXmlDomNameNodeList : public ILornUnknown {
public:
    virtual uint32_t GetLength() = 0;
    virtual int32_t Item(uint32_t index, ILornXmlDomNode** out) = 0;  // LORN_E_BOUNDS past the end
    virtual int32_t GetNamedItem(ILornString* name, ILornXmlDomNode** out) = 0;

protected:
    ~ILornXmlDomNameNodeList() = default;
};

// The DOM parser: one document at a time.
class ILornXmlParser : public ILornUnknown {
public:
    // Reads and parses the file; the document is then available. Negative when the file cannot
    // be read or is not well-formed XML.
    virtual int32_t OpenFile(ILornString* path) = 0;
    // Ends the use of the document (nodes handed out stay valid).
    virtual int32_t Close() = 0;
    virtual int32_t HasDocument() = 0;  // 1 while a document is held
    // Parses the file again, replacing the document.
    virtual int32_t ParseFile(ILornString* path) = 0;
    // Parses XML text held in memory, replacing the document.
    virtual int32_t ParseText(ILornString* text) = 0;
    // The document held: 1 when its root element is named `rootName`, 0 when it is not;
    // LORN_E_FAIL without a document.
    virtual int32_t ParseWithRoot(ILornString* rootName) = 0;
    // The text of the last failure (empty after a success).
    virtual int32_t GetLastError(ILornString** out) = 0;
    virtual int32_t GetDocumentElement(ILornXmlDomElement** out) = 0;

protected:
    ~ILornXmlParser() = default;
};

// Called by the SAX parser in document order: Start (just before the first element, so a file
// that cannot be read or breaks before its first element reaches only the error handler), then
// per element its Element event and one Attribute event per attribute, Text for character data,
// and End after the whole document (never after an error).
// There is no element-end event. Character data between two pieces of markup comes as one Text
// event (comments, processing instructions and CDATA boundaries do not split it); runs of only
// white space next to a child element are not delivered. A non-zero result stops the parse: no
// further event follows.
class ILornSaxDocumentHandler : public ILornUnknown {
public:
    virtual int32_t Start() = 0;
    virtual int32_t End() = 0;
    virtual int32_t Element(ILornString* name) = 0;
    virtual int32_t Attribute(ILornString* name, ILornString* value) = 0;
    virtual int32_t Text(ILornString* text) = 0;

protected:
    ~ILornSaxDocumentHandler() = default;
};

// Warning: something was passed over (an entity that was not expanded); the parse goes on.
// Error: the document breaks a limit of the parser or cannot be read; the parse ends.
// FatalError: the document is not well-formed XML; the parse ends.
class ILornSaxErrorHandler : public ILornUnknown {
public:
    virtual int32_t Warning(ILornString* message) = 0;
    virtual int32_t Error(ILornString* message) = 0;
    virtual int32_t FatalError(ILornString* message) = 0;

protected:
    ~ILornSaxErrorHandler() = default;
};

class ILornXmlSaxParser : public ILornUnknown {
public:
    // The parser keeps a reference to each handler; null removes it.
    virtual int32_t SetDocumentHandler(ILornSaxDocumentHandler* handler) = 0;
    virtual int32_t SetErrorHandler(ILornSaxErrorHandler* handler) = 0;
    // Parses a file (flags 0). 0 after End; the document handler's result when it stopped the
    // parse with a negative one, LORN_E_FAIL for every other failure.
    virtual int32_t Parse(uint32_t flags, ILornString* path) = 0;
    virtual int32_t GetLastError(ILornString** out) = 0;
    // As Parse, over XML text held in memory.
    virtual int32_t ParseText(uint32_t flags, ILornString* text) = 0;

protected:
    ~ILornXmlSaxParser() = default;
};

}  // namespace UTIL
