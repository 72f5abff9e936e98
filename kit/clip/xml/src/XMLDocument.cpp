// Text of one clip XML document in its fixed layout.
#include "hollin/xml/xml_document.h"

#include "hollin/xml/xml_convert.h"

namespace {

// Builds the document by appending to one string while a stack holds the names of the open
// elements. Each finished line is followed at once by the indentation of the next, and
// SetEndElement relies on this when it takes one level back. Element text and attribute values are
// escaped on the way in, names are not. SetLastString and CopyLastString append raw text and empty
// the stack, after which SetEndElement does nothing until a new element is started.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

// One pass over the text, so an inserted entity is never escaped again.
std::string Escape(const std::string& text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // Written as a character reference because an XML parser turns a literal carriage return
        // into a line feed.
        case '\r': out += "&#13;"; break;
        case '"':
            // A quote would end an attribute value early; in element text it is harmless and falls
            // through to be copied as it is.
            if (attribute) {
                out += "&quot;";
                break;
            }
            [[fallthrough]];
        default: out += c; break;
        }
    }
    return out;
}

}  // namespace

const std::string CXMLDocument::mx_strNewLine = "\n";
const unsigned long CXMLDocument::mx_ulIndent = 2;

CXMLDocument::CXMLDocument() {
    mx_strText.reserve(0x8000);
    Init();
}

CXMLDocument::~CXMLDocument() = default;

void CXMLDocument::Init() {
    mx_strText = kDeclaration;
    mx_strText += mx_strNewLine;
}

void CXMLDocument::Clear() {
    mx_elements.clear();
    Init();
}

const std::string& CXMLDocument::GetNewLine() { return mx_strNewLine; }

void CXMLDocument::SetStartElement(const std::string& name) { SetStartElement(name, {}); }

void CXMLDocument::SetStartElement(const std::string& name,
                                   const std::vector<std::string>& attributes) {
    AppendTag(name, attributes);
    mx_strText += '>';
    // Pushed before the line end, so that the next line is indented as a child of this element.
    mx_elements.push_back(name);
    AppendLineEnd();
}

void CXMLDocument::SetElement(const std::string& name, const std::string& text) {
    SetElement(name, text, {});
}

void CXMLDocument::SetElement(const std::string& name, const std::string& text,
                              const std::vector<std::string>& attributes) {
    AppendTag(name, attributes);
    // An empty text gives a self-closing tag, so the element is still present in the document.
    if (text.empty()) {
        mx_strText += "/>";
    } else {
        mx_strText += '>';
        mx_strText += ReplaceString(text);
        mx_strText += "</";
        mx_strText += name;
        mx_strText += '>';
    }
    AppendLineEnd();
}

void CXMLDocument::SetElement(const std::string& name, unsigned long value) {
    SetElement(name, CXMLConvert::ToStr(value));
}

void CXMLDocument::SetEndElement() {
    if (mx_elements.empty()) return;
    // The line being closed was indented one level deeper than its end tag.
    mx_strText.resize(mx_strText.size() - mx_ulIndent);
    mx_strText += "</";
    mx_strText += mx_elements.back();
    mx_strText += '>';
    // Popped before the line end, so that the next line starts at the level of the closed element.
    mx_elements.pop_back();
    AppendLineEnd();
}

void CXMLDocument::SetLastString(const std::string& text) {
    mx_strText += text;
    mx_elements.clear();
}

void CXMLDocument::CopyLastString(const CXMLDocument& other, std::size_t position) {
    const std::string& source = other.GetString();
    // A position at or past the end copies nothing, yet the open elements are forgotten all the
    // same.
    if (position < source.size()) mx_strText.append(source, position, std::string::npos);
    mx_elements.clear();
}

void CXMLDocument::RollBack(const Mark& mark) {
    // Can only shorten: a mark longer or deeper than the present state is ignored. The stack is
    // cut by depth, so the elements open at the mark must still be the ones at the bottom of it.
    if (mark.length > mx_strText.size() || mark.depth > mx_elements.size()) return;
    mx_strText.resize(mark.length);
    mx_elements.resize(mark.depth);
}

std::string CXMLDocument::ReplaceString(const std::string& text) { return Escape(text, false); }

void CXMLDocument::AppendTag(const std::string& name, const std::vector<std::string>& attributes) {
    mx_strText += '<';
    mx_strText += name;
    // Steps through name and value pairs; a last name without a value is left out.
    for (std::size_t i = 0; i + 1 < attributes.size(); i += 2) {
        mx_strText += ' ';
        mx_strText += attributes[i];
        mx_strText += "=\"";
        mx_strText += Escape(attributes[i + 1], true);
        mx_strText += '"';
    }
}

void CXMLDocument::AppendLineEnd() {
    mx_strText += mx_strNewLine;
    // With two elements open this adds four spaces, and the next tag follows directly after them.
    mx_strText.append(mx_elements.size() * mx_ulIndent, ' ');
}
