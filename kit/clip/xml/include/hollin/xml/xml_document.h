// The text of one clip XML document, built in memory element by element in the document's fixed
// layout: the declaration line, one element per line, two blanks of indentation per open element.
//
// After every operation but SetLastString and CopyLastString the text ends with a line end and the
// indentation of the next line, so the next tag is appended directly. The class knows nothing of
// the clip schema and does no file input or output.
//
// Escaping (ReplaceString): "&", "<" and ">" in element text become entities, and CR becomes
// "&#13;" since a reader turns a raw CR into LF. Attribute values are escaped the same way and
// their quotation marks too. Nothing else is changed: check a text with CXMLConvert::IsXMLText
// before it is handed in.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

class CXMLDocument {
public:
    CXMLDocument();
    virtual ~CXMLDocument();

    // Replaces the text with the declaration line (the stack is left alone).
    void Init();
    // Empties the stack, then Init.
    void Clear();
    // Valid until the next change.
    const std::string& GetString() const { return mx_strText; }
    static const std::string& GetNewLine();

    // Attributes are a flat sequence: name, value, name, value, ... (an odd last name is ignored).
    void SetStartElement(const std::string& name);
    void SetStartElement(const std::string& name, const std::vector<std::string>& attributes);
    // A leaf on one line, self-closing when the text is empty.
    void SetElement(const std::string& name, const std::string& text);
    void SetElement(const std::string& name, const std::string& text,
                    const std::vector<std::string>& attributes);
    void SetElement(const std::string& name, unsigned long value);
    // Closes the innermost open element; nothing when none is open.
    void SetEndElement();

    // Append a tail that closes the document by itself and forget the open elements.
    void SetLastString(const std::string& text);
    // The other document's text from `position` to its end (nothing when position is past it).
    void CopyLastString(const CXMLDocument& other, std::size_t position);

    // Open elements.
    std::size_t GetDepth() const { return mx_elements.size(); }
    // A point the text can be cut back to, dropping whatever was written after it.
    struct Mark {
        std::size_t length;
        std::size_t depth;
    };
    Mark GetMark() const { return {mx_strText.size(), mx_elements.size()}; }
    // Nothing when the text is already shorter than the mark (cleared since).
    void RollBack(const Mark& mark);

    // The escaped copy of an element text.
    static std::string ReplaceString(const std::string& text);

private:
    void AppendTag(const std::string& name, const std::vector<std::string>& attributes);
    void AppendLineEnd();

    static const std::string mx_strNewLine;
    static const unsigned long mx_ulIndent;

    std::string mx_strText;
    std::deque<std::string> mx_elements;
};
