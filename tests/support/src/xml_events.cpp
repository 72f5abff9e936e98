/*
 * Turns an XML document into handler calls by running expat over the whole text, and turns such
 * calls back into text. ReadXmlEvents uses a Reader, whose static callbacks find it again through
 * expat's user data, split the names and pass events on through Deliver. The first handler
 * exception or refused construct silences all later events, and Read throws it once expat has
 * returned. XmlEventWriter leaves a start tag open until the next call shows whether the element
 * has content.
 */
#include "vesk_test/xml_events.h"

#include <expat.h>

#include <climits>
#include <exception>
#include <memory>

namespace vesk_test {

namespace {

// XML 1.0 does not allow this character in a document, so it cannot be part of a URI or name.
const char kSeparator = '\x01';

struct Name {
    std::string uri, localName, qName;
};

// Expat's "uri SEP local [SEP prefix]" (or a bare local name) as the three names of an event.
Name SplitName(const XML_Char* raw) {
    const std::string text(raw);
    const size_t first = text.find(kSeparator);
    // A name without a separator belongs to no namespace.
    if (first == std::string::npos) return {"", text, text};
    const size_t second = text.find(kSeparator, first + 1);
    Name name;
    name.uri = text.substr(0, first);
    // Without a prefix the element is in a default namespace, so its qualified name is the local
    // name. With prefix p and local name a it is p:a.
    if (second == std::string::npos) {
        name.localName = text.substr(first + 1);
        name.qName = name.localName;
    } else {
        name.localName = text.substr(first + 1, second - first - 1);
        name.qName = text.substr(second + 1) + ":" + name.localName;
    }
    return name;
}

// Serves one document: the expat parser is never reset, so each Read needs a new Reader. The
// handler is held by reference and must outlive it.
class Reader {
public:
    explicit Reader(XMLContentHandler& handler)
        : m_Handler(handler), m_Parser(XML_ParserCreateNS(nullptr, kSeparator), XML_ParserFree) {
        if (!m_Parser) throw std::bad_alloc();
        XML_Parser p = m_Parser.get();
        XML_SetUserData(p, this);
        // Makes expat add the prefix as a third part; without it SplitName could not rebuild the
        // qualified name.
        XML_SetReturnNSTriplet(p, 1);
        XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetElementHandler(p, &Reader::OnStart, &Reader::OnEnd);
        XML_SetCharacterDataHandler(p, &Reader::OnText);
        XML_SetNamespaceDeclHandler(p, &Reader::OnStartMapping, &Reader::OnEndMapping);
        XML_SetEntityDeclHandler(p, &Reader::OnEntityDeclaration);
        XML_SetExternalEntityRefHandler(p, &Reader::OnExternalEntity);
        XML_SetSkippedEntityHandler(p, &Reader::OnSkippedEntity);
    }

    void Read(const std::string& bytes) {
        // XML_Parse takes its length as an int, so a larger size would be cut by the cast below.
        if (bytes.size() > static_cast<size_t>(INT_MAX)) throw XmlSourceError("XML document too large");
        Deliver([&] { m_Handler.startDocument(); });
        const XML_Status status = XML_Parse(m_Parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
        // Stopping the parser also makes XML_Parse report an error, so the handler's exception and
        // the refusal are checked before the status; otherwise their cause would be hidden behind
        // a malformed-XML message.
        if (m_Failure) std::rethrow_exception(m_Failure);
        if (!m_Refusal.empty()) throw XmlSourceError(m_Refusal);
        if (status != XML_STATUS_OK)
            throw XmlSourceError(std::string("malformed XML: ") + XML_ErrorString(XML_GetErrorCode(m_Parser.get())) +
                                 " at line " + std::to_string(XML_GetCurrentLineNumber(m_Parser.get())));
        // Reached only after the whole document has parsed. An exception from endDocument is
        // stored like any other, hence the second rethrow.
        Deliver([&] { m_Handler.endDocument(); });
        if (m_Failure) std::rethrow_exception(m_Failure);
    }

private:
    static Reader& Of(void* data) { return *static_cast<Reader*>(data); }

    // Runs one handler call unless the document has already stopped; an exception stops expat and
    // waits to be rethrown once XML_Parse has returned (it must not unwind through C frames).
    template <typename F>
    void Deliver(F call) {
        // Expat may still make some callbacks after XML_StopParser, so events are also blocked
        // here.
        if (m_Failure || !m_Refusal.empty()) return;
        try {
            call();
        } catch (...) {
            m_Failure = std::current_exception();
            XML_StopParser(m_Parser.get(), XML_FALSE);
        }
    }

    void Refuse(const std::string& why) {
        if (m_Failure || !m_Refusal.empty()) return;
        // The line number is taken at the moment of refusal. The text is never empty, which lets
        // m_Refusal serve as the flag too.
        m_Refusal = why + " at line " + std::to_string(XML_GetCurrentLineNumber(m_Parser.get()));
        XML_StopParser(m_Parser.get(), XML_FALSE);
    }

    // Expat may deliver one run of text in several pieces. They collect in m_PendingText and reach
    // the handler as one call, made before the next event so that document order is kept.
    void FlushText() {
        if (m_PendingText.empty()) return;
        std::string text;
        text.swap(m_PendingText);
        Deliver([&] { m_Handler.characters(text); });
    }

    static void OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
        Reader& r = Of(data);
        r.FlushText();
        const Name element = SplitName(name);
        XMLAttributes attributes;
        // Expat passes names and values in turn, ended by a null name.
        for (size_t i = 0; atts[i] != nullptr; i += 2) {
            const Name attribute = SplitName(atts[i]);
            attributes.insert(attribute.uri, attribute.localName, attribute.qName, atts[i + 1]);
        }
        r.Deliver([&] { r.m_Handler.startElement(element.uri, element.localName, element.qName, attributes); });
    }
    static void OnEnd(void* data, const XML_Char* name) {
        Reader& r = Of(data);
        r.FlushText();
        const Name element = SplitName(name);
        r.Deliver([&] { r.m_Handler.endElement(element.uri, element.localName, element.qName); });
    }
    static void OnText(void* data, const XML_Char* text, int length) {
        Of(data).m_PendingText.append(text, static_cast<size_t>(length));
    }
    static void OnStartMapping(void* data, const XML_Char* prefix, const XML_Char* uri) {
        Reader& r = Of(data);
        // A namespace declaration is reported before its element's start, so text before the
        // element must go out here already.
        r.FlushText();
        // Expat passes a null prefix for the default namespace and a null URI when that namespace
        // is undeclared.
        r.Deliver([&] { r.m_Handler.startPrefixMapping(prefix ? prefix : "", uri ? uri : ""); });
    }
    static void OnEndMapping(void* data, const XML_Char* prefix) {
        // No flush is needed: this follows the element's end, where OnEnd has already sent the
        // text.
        Reader& r = Of(data);
        r.Deliver([&] { r.m_Handler.endPrefixMapping(prefix ? prefix : ""); });
    }
    // Refuses every entity declaration, internal ones included, so a document cannot define
    // entities that expand.
    static void OnEntityDeclaration(void* data, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                                    const XML_Char*, const XML_Char*, const XML_Char*) {
        Of(data).Refuse(std::string("entity declaration \"") + name + "\" refused");
    }
    static int OnExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char* systemId,
                                const XML_Char*) {
        Of(XML_GetUserData(parser)).Refuse(std::string("external entity \"") + (systemId ? systemId : "") + "\" refused");
        // This return value makes expat end the parse with an error; Read reports the refusal
        // instead.
        return XML_STATUS_ERROR;
    }
    static void OnSkippedEntity(void* data, const XML_Char* name, int) {
        Reader& r = Of(data);
        r.FlushText();
        r.Deliver([&] { r.m_Handler.skippedEntity(name); });
    }

    XMLContentHandler& m_Handler;
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> m_Parser;
    // Text received but not yet passed to the handler.
    std::string m_PendingText;
    std::exception_ptr m_Failure;
    std::string m_Refusal;
};

std::string Escape(const std::string& text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        // Escaping this everywhere also keeps the sequence that ends a CDATA section out of plain
        // text, where XML forbids it.
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        // Attribute values would have these normalised to spaces; a return would become a newline.
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

void ReadXmlEvents(const std::string& bytes, XMLContentHandler& handler) { Reader(handler).Read(bytes); }

// Clears all state, so one writer can be used for several documents in turn.
void XmlEventWriter::startDocument() {
    m_Text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    m_Pending.clear();
    m_StartTagOpen = false;
}

void XmlEventWriter::endDocument() { m_Text += "\n"; }

// Holds the mapping until the next startElement writes it as an xmlns attribute, so it must be
// called before that element's start.
void XmlEventWriter::startPrefixMapping(const std::string& prefix, const std::string& uri) {
    m_Pending.emplace_back(prefix, uri);
}

void XmlEventWriter::closeStartTag() {
    if (!m_StartTagOpen) return;
    m_Text += ">";
    m_StartTagOpen = false;
}

void XmlEventWriter::startElement(const std::string&, const std::string&, const std::string& qName,
                                  const XMLAttributes& attributes) {
    // The parent's start tag may still be open and must be closed before a child is written.
    closeStartTag();
    m_Text += "<" + qName;
    for (const auto& mapping : m_Pending)
        m_Text += " xmlns" + (mapping.first.empty() ? "" : ":" + mapping.first) + "=\"" + Escape(mapping.second, true) + "\"";
    m_Pending.clear();
    for (const XMLAttribute& attribute : attributes)
        m_Text += " " + attribute.qName + "=\"" + Escape(attribute.value, true) + "\"";
    m_StartTagOpen = true;
}

void XmlEventWriter::endElement(const std::string&, const std::string&, const std::string& qName) {
    // A tag still open here means the element had no content, so it is closed in the short form.
    if (m_StartTagOpen) {
        m_Text += "/>";
        m_StartTagOpen = false;
    } else {
        m_Text += "</" + qName + ">";
    }
}

void XmlEventWriter::characters(const std::string& text) {
    // Even an empty text closes the start tag, so the element then gets a separate end tag.
    closeStartTag();
    m_Text += Escape(text, false);
}

void XmlEventWriter::ignorableWhitespace(const std::string& text) { characters(text); }

void XmlEventWriter::processingInstruction(const std::string& target, const std::string& data) {
    closeStartTag();
    m_Text += "<?" + target + (data.empty() ? "" : " " + data) + "?>";
}

}  // namespace vesk_test
