/*
 * Reads XML into a tree of XMLNode values through expat callbacks, writes such a tree as text, and
 * replaces files in one step. Both readers drive a TreeBuilder in a fixed order: Create, Feed
 * until the final piece, then Take. The callbacks keep the open elements on a stack and move each
 * finished one into its parent. The first failure is printed and sticks, so later calls and
 * callbacks do nothing more. Writing goes recursively through AppendNode and needs no parser.
 */
#include "cocoa/xml.h"

#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace cocoa {

namespace {

constexpr size_t kChunk = 64 * 1024;
// 64 << 20 is 67,108,864 bytes, counted over all pieces of a document.
constexpr uint64_t kMaxInputBytes = 64ull << 20;
// Bounds the recursion of code that later walks the tree, AppendNode among it.
constexpr size_t kMaxDepth = 1000;

bool IsBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Builds one document and is then used up, since Take moves the tree out. It owns the parser,
// which holds a pointer back to it, so it must be neither copied nor moved.
class TreeBuilder {
public:
    explicit TreeBuilder(std::string name) : m_Name(std::move(name)) {
        // The document node lies at the bottom of the stack for the whole parse, so OnEnd finds a
        // parent even for the root element.
        m_Stack.emplace_back();
        m_Stack.back().kind = XMLNodeKind::Document;
    }
    ~TreeBuilder() {
        if (m_Parser != nullptr) {
            XML_ParserFree(m_Parser);
        }
    }
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    bool Create() {
        m_Parser = XML_ParserCreate(nullptr);
        if (m_Parser == nullptr) {
            return Fail("cannot create a parser");
        }
        XML_SetUserData(m_Parser, this);
        XML_SetElementHandler(m_Parser, &TreeBuilder::OnStart, &TreeBuilder::OnEnd);
        XML_SetCharacterDataHandler(m_Parser, &TreeBuilder::OnCharacters);
        XML_SetCommentHandler(m_Parser, &TreeBuilder::OnComment);
        XML_SetProcessingInstructionHandler(m_Parser, &TreeBuilder::OnInstruction);
        // This handler refuses the document as soon as a type declaration starts, before its
        // entities could be used. The settings below limit entity handling separately.
        XML_SetStartDoctypeDeclHandler(m_Parser, &TreeBuilder::OnDoctype);
        XML_SetExternalEntityRefHandler(m_Parser, &TreeBuilder::OnExternalEntity);
        XML_SetParamEntityParsing(m_Parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(m_Parser, 100.0f);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(m_Parser, 1u << 20);
        return true;
    }

    bool Feed(const char* data, size_t size, bool final) {
        if (m_Failed) {
            return false;
        }
        m_InputBytes += size;
        // Checked before parsing, so the piece that crosses the limit is not parsed at all.
        if (m_InputBytes > kMaxInputBytes) {
            return Fail("the document is larger than " + std::to_string(kMaxInputBytes) + " bytes");
        }
        if (XML_Parse(m_Parser, data, static_cast<int>(size), final ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            // When a callback has already failed, its reason has been printed and expat's error
            // merely says that parsing was stopped, so it is not reported as well.
            if (!m_Failed) {
                const char* text = XML_ErrorString(XML_GetErrorCode(m_Parser));
                Fail("line " + std::to_string(XML_GetCurrentLineNumber(m_Parser)) + ": " +
                     (text != nullptr ? text : "XML error"));
            }
            return false;
        }
        return true;
    }

    std::unique_ptr<XMLNode> Take() {
        // With the root closed, the stack holds just the document, and the document holds just the
        // root.
        if (m_Failed || m_Stack.size() != 1 || m_Stack.front().children.size() != 1) {
            if (!m_Failed) {
                Fail("no root element");
            }
            return nullptr;
        }
        return std::make_unique<XMLNode>(std::move(m_Stack.front()));
    }

    // Prints the first reason only and returns false so that callers can return its result
    // directly. It also works before Create, when there is no parser to stop.
    bool Fail(const std::string& reason) {
        if (!m_Failed) {
            m_Failed = true;
            std::fprintf(stderr, "XML: %s: %s\n", m_Name.c_str(), reason.c_str());
            if (m_Parser != nullptr) {
                // The false argument makes the stop final, so the running XML_Parse returns an
                // error. Expat may still deliver a few callbacks after it, which is why they test
                // m_Failed.
                XML_StopParser(m_Parser, XML_FALSE);
            }
        }
        return false;
    }

private:
    // Turns the collected characters into one text node of the innermost open element. Blankness
    // is judged on the whole run: "a b" keeps its space, while the line breaks between elements
    // vanish.
    void FlushText() {
        if (!m_Pending.empty() && !IsBlank(m_Pending) && m_Stack.size() > 1) {
            XMLNode text;
            text.kind = XMLNodeKind::Text;
            text.value = std::move(m_Pending);
            m_Stack.back().children.push_back(std::move(text));
        }
        m_Pending.clear();
    }

    // The text before the new element is flushed first, so that it lands in the parent and ahead
    // of the element.
    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<TreeBuilder*>(data);
        if (self->m_Failed) {
            return;
        }
        self->FlushText();
        // The stack also counts the document, so a size of 1001 means 1000 open elements, and the
        // next one is refused.
        if (self->m_Stack.size() > kMaxDepth) {
            self->Fail("elements are nested deeper than " + std::to_string(kMaxDepth) + " levels");
            return;
        }
        XMLNode element;
        element.kind = XMLNodeKind::Element;
        element.name = name;
        // Expat passes names and values alternately in one array closed by a null pointer.
        for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
            XMLNode attribute;
            attribute.kind = XMLNodeKind::Attribute;
            attribute.name = attributes[i];
            attribute.value = attributes[i + 1];
            element.attributes.push_back(std::move(attribute));
        }
        self->m_Stack.push_back(std::move(element));
    }

    static void XMLCALL OnEnd(void* data, const XML_Char*) {
        auto* self = static_cast<TreeBuilder*>(data);
        // After a refused start its end may still arrive, and with nothing pushed for it the pop
        // would take the parent.
        if (self->m_Failed) {
            return;
        }
        self->FlushText();
        XMLNode done = std::move(self->m_Stack.back());
        self->m_Stack.pop_back();
        // The element is attached when it ends, by which time its own children are complete. It is
        // moved, so the subtree is not copied.
        self->m_Stack.back().children.push_back(std::move(done));
    }

    static void XMLCALL OnCharacters(void* data, const XML_Char* text, int length) {
        auto* self = static_cast<TreeBuilder*>(data);
        if (!self->m_Failed && self->m_Stack.size() > 1 && length > 0) {
            // Expat may split one text over several calls, and the pointer has no terminating
            // zero, so pieces are gathered by length. Character data sections arrive here too and
            // merge with the text around them.
            self->m_Pending.append(text, static_cast<size_t>(length));
        }
    }

    // Comments and instructions are not nodes of the tree but still separate the texts around them.
    static void XMLCALL OnComment(void* data, const XML_Char*) { static_cast<TreeBuilder*>(data)->FlushText(); }
    static void XMLCALL OnInstruction(void* data, const XML_Char*, const XML_Char*) {
        static_cast<TreeBuilder*>(data)->FlushText();
    }

    static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<TreeBuilder*>(data)->Fail("document type declarations are not accepted");
    }

    static int XMLCALL OnExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                        const XML_Char*) {
        static_cast<TreeBuilder*>(XML_GetUserData(parser))->Fail("external entities are not loaded");
        return XML_STATUS_ERROR;
    }

    std::string m_Name;
    XML_Parser m_Parser = nullptr;
    std::vector<XMLNode> m_Stack;  // the document, then the open elements
    // Characters since the last flush; not yet part of the tree.
    std::string m_Pending;
    uint64_t m_InputBytes = 0;
    bool m_Failed = false;
};

// A reader turns raw return characters into line feeds, and line feeds and tabs in attributes into
// spaces. Those are written as character references so that the value comes back unchanged.
void AppendEscaped(std::string& out, const std::string& text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#xD;"; break;
            case '"': out += attribute ? "&quot;" : "\""; break;
            case '\n': out += attribute ? "&#xA;" : "\n"; break;
            case '\t': out += attribute ? "&#x9;" : "\t"; break;
            default: out += c;
        }
    }
}

// Writes an element at the given depth with four spaces per level. Once indent is false it stays
// false for everything below, so no white space is added anywhere inside mixed content.
void AppendNode(std::string& out, const XMLNode& node, size_t depth, bool indent) {
    if (node.kind == XMLNodeKind::Text) {
        AppendEscaped(out, node.value, false);
        return;
    }
    if (node.kind != XMLNodeKind::Element) {
        return;
    }
    const std::string pad = indent ? std::string(depth * 4, ' ') : std::string();
    out += pad;
    out += '<';
    out += node.name;
    for (const XMLNode& attribute : node.attributes) {
        out += ' ';
        out += attribute.name;
        out += "=\"";
        AppendEscaped(out, attribute.value, true);
        out += '"';
    }
    if (node.children.empty()) {
        out += "/>";
    } else {
        // Indenting inside mixed content would change its text, so only element-only content is indented.
        bool hasText = false;
        for (const XMLNode& child : node.children) {
            hasText = hasText || child.kind == XMLNodeKind::Text;
        }
        // An element holding "a" and then a child is written on one line, whereas one holding only
        // elements puts each child on a line of its own.
        const bool indentChildren = indent && !hasText;
        out += '>';
        for (const XMLNode& child : node.children) {
            if (indentChildren) {
                out += '\n';
            }
            AppendNode(out, child, depth + 1, indentChildren);
        }
        if (indentChildren) {
            out += '\n';
            out += pad;
        }
        out += "</";
        out += node.name;
        out += '>';
    }
}

}  // namespace

std::unique_ptr<XMLNode> XMLDocumentWithContentsOfFile(const std::string& path) {
    TreeBuilder builder(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        builder.Fail("cannot be opened");
        return nullptr;
    }
    if (!builder.Create()) {
        return nullptr;
    }
    std::vector<char> buffer(kChunk);
    for (;;) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (in.bad()) {
            builder.Fail("read error");
            return nullptr;
        }
        // A short read marks the end. A file of exactly 65,536 bytes fills the first buffer, so a
        // second read of 0 bytes tells the parser that the document is complete.
        const bool final = got < buffer.size();
        if (!builder.Feed(buffer.data(), got, final)) {
            return nullptr;
        }
        if (final) {
            break;
        }
    }
    return builder.Take();
}

std::unique_ptr<XMLNode> XMLDocumentWithString(std::string_view text) {
    TreeBuilder builder("text");
    if (!builder.Create()) {
        return nullptr;
    }
    // The body runs at least once, so an empty text still reaches the parser as a final piece and
    // is reported as an error. A text of 100,000 bytes goes in as 65,536 and then 34,464, the
    // second marked final.
    do {
        const size_t piece = std::min(text.size(), kChunk);
        if (!builder.Feed(text.data(), piece, piece == text.size())) {
            return nullptr;
        }
        text.remove_prefix(piece);
    } while (!text.empty());
    return builder.Take();
}

std::string XMLStringWithPrettyPrint(const XMLNode& document) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    for (const XMLNode& child : document.children) {
        AppendNode(out, child, 0, true);
        out += '\n';
    }
    return out;
}

bool WriteFileAtomically(const std::string& path, std::string_view data) {
    // The temporary file lies beside the target because rename cannot cross file systems. The
    // process id keeps two processes writing the same path apart, but not two threads of one
    // process.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    while (ok && !data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        ok = written > 0;
        if (ok) {
            // A short write is continued with the bytes still left.
            data.remove_prefix(static_cast<size_t>(written));
        }
    }
    ok = ::close(fd) == 0 && ok;
    // Closed before the rename, so an error reported at close leaves the old file untouched. The
    // rename replaces the entry at path itself: a link there gives way to the new file, and its
    // target is not written.
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace cocoa
