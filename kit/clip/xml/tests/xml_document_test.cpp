// The XML text writer: exact bytes of its layout and escaping, and documents that an outside parser
// (xmllint) reads back with the same texts, CR included. Also the test whether XML 1.0 can carry a
// text, answered against xmllint for every text of a table.
#include "hollin/xml/xml_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hollin/xml/xml_convert.h"
#include "vesk_test/support.h"

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

std::string WriteScratch(const std::string& name, const std::string& text) {
    const std::string path = vesk_test::ScratchDir() + "/" + name;
    vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

// xmllint's verdict on a document, and its serialisation of the document.
vesk_test::CommandResult Lint(const std::string& path, const std::string& options = "--noout") {
    return vesk_test::Run("xmllint " + options + " " + vesk_test::ShellQuote(path) + " 2>&1");
}

// A string xmllint reads from the document (an XPath expression), in hexadecimal so every byte
// shows; xmllint ends it with a line end of its own, which is dropped.
std::string ReadBack(const std::string& path, const std::string& xpath) {
    const auto r = vesk_test::Run("xmllint --xpath 'string(" + xpath + ")' " +
                                  vesk_test::ShellQuote(path) + " | od -An -v -tx1 | tr -d ' \\n'");
    if (r.output.size() < 2 || r.output.substr(r.output.size() - 2) != "0a") return "?" + r.output;
    return r.output.substr(0, r.output.size() - 2);
}

std::string Hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

TEST(XMLDocumentTest, DeclarationAndLayoutAreExact) {
    CXMLDocument doc;
    EXPECT_EQ(doc.GetString(), kDecl);
    EXPECT_EQ(CXMLDocument::GetNewLine(), "\n");

    doc.SetStartElement("A");
    doc.SetElement("B", "1");
    doc.SetEndElement();
    EXPECT_EQ(doc.GetString(), kDecl + "<A>\n  <B>1</B>\n</A>\n");

    // Nesting, attributes, self-closing leaves and numbers.
    doc.Clear();
    doc.SetStartElement("KivoMain", {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"});
    doc.SetStartElement("ClipContent");
    doc.SetElement("Duration", 100ul);
    doc.SetElement("Empty", "");
    doc.SetElement("Flag", "", {"DropFrameFlag", "true"});
    doc.SetElement("FrameRate", "59.94i", {"DropFrameFlag", "false", "Other", "x"});
    doc.SetStartElement("Open");
    doc.SetEndElement();
    doc.SetEndElement();
    doc.SetEndElement();
    EXPECT_EQ(doc.GetString(),
              kDecl +
                  "<KivoMain xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                  "  <ClipContent>\n"
                  "    <Duration>100</Duration>\n"
                  "    <Empty/>\n"
                  "    <Flag DropFrameFlag=\"true\"/>\n"
                  "    <FrameRate DropFrameFlag=\"false\" Other=\"x\">59.94i</FrameRate>\n"
                  "    <Open>\n"
                  "    </Open>\n"
                  "  </ClipContent>\n"
                  "</KivoMain>\n");

    // No open element: nothing happens.
    const std::string closed = doc.GetString();
    doc.SetEndElement();
    EXPECT_EQ(doc.GetString(), closed);

    // Clear forgets whatever depth was open.
    doc.SetStartElement("X");
    doc.SetStartElement("Y");
    doc.Clear();
    EXPECT_EQ(doc.GetString(), kDecl);
    doc.SetElement("Z", "1");
    EXPECT_EQ(doc.GetString(), kDecl + "<Z>1</Z>\n");
}

TEST(XMLDocumentTest, TailsCloseTheDocumentThemselves) {
    CXMLDocument first;
    first.SetStartElement("KivoMain");
    first.SetStartElement("ClipContent");
    first.SetElement("Duration", 5ul);
    first.SetEndElement();
    const std::size_t tailStart = first.GetString().size();
    first.SetLastString("<UserArea>\n<a/>\n</UserArea>\n</KivoMain>\n");
    const std::string written = first.GetString();
    first.SetEndElement();  // the stack was emptied: no end tag
    EXPECT_EQ(first.GetString(), written);
    EXPECT_EQ(written, kDecl +
                           "<KivoMain>\n"
                           "  <ClipContent>\n"
                           "    <Duration>5</Duration>\n"
                           "  </ClipContent>\n"
                           "  <UserArea>\n<a/>\n</UserArea>\n</KivoMain>\n");

    CXMLDocument second;
    second.SetStartElement("KivoMain");
    second.SetStartElement("ClipContent");
    second.SetElement("Duration", 5ul);
    second.SetEndElement();
    second.CopyLastString(first, tailStart);
    EXPECT_EQ(second.GetString(), written);
    second.SetEndElement();
    EXPECT_EQ(second.GetString(), written);

    const std::string path = WriteScratch("tail.xml", written);
    EXPECT_EQ(Lint(path).exitCode, 0) << Lint(path).output;

    // A position at or past the end appends nothing.
    CXMLDocument third;
    third.SetStartElement("R");
    third.CopyLastString(first, written.size());
    third.CopyLastString(first, written.size() + 100);
    EXPECT_EQ(third.GetString(), kDecl + "<R>\n  ");
}

TEST(XMLDocumentTest, EscapingOfTextAndAttributes) {
    const struct {
        std::string text, escaped;
    } cases[] = {
        {"a<b&c>d", "a&lt;b&amp;c&gt;d"},
        {"&amp;", "&amp;amp;"},  // nine characters
        {"\"'\t\n", "\"'\t\n"},
        {"line\r\nnext\r", "line&#13;\nnext&#13;"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"<<>>&&", "&lt;&lt;&gt;&gt;&amp;&amp;"},
    };
    for (const auto& c : cases) EXPECT_EQ(CXMLDocument::ReplaceString(c.text), c.escaped);
    EXPECT_EQ(CXMLDocument::ReplaceString("&amp;").size(), 9u);

    CXMLDocument doc;
    doc.SetElement("E", "x", {"A", "say \"a<b&c>\"\r"});
    EXPECT_EQ(doc.GetString(), kDecl + "<E A=\"say &quot;a&lt;b&amp;c&gt;&quot;&#13;\">x</E>\n");
}

// Every text goes through xmllint unchanged: what the document says is what a reader gets, CR
// included (a raw CR would come back as LF).
TEST(XMLDocumentTest, TextsSurviveAReloadByAnOutsideParser) {
    VESK_REQUIRE_TOOL("xmllint");
    const std::vector<std::string> texts = {
        "plain",
        "a<b&c>d",
        "&amp;",
        "]]>",
        "cr\r only",
        "crlf\r\nline",
        "tab\tand \"quotes\" 'single'",
        "\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9 \xF0\x9F\x8E\xA5",
        "\x7F and \xC2\x85",
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        CXMLDocument doc;
        doc.SetStartElement("KivoMain");
        doc.SetElement("UserClipName", texts[i], {"Attr", texts[i]});
        doc.SetEndElement();
        const std::string path =
            WriteScratch("reload" + std::to_string(i) + ".xml", doc.GetString());
        const auto lint = Lint(path);
        ASSERT_EQ(lint.exitCode, 0) << lint.output;
        EXPECT_EQ(ReadBack(path, "//UserClipName"), Hex(texts[i]));
        // Readers turn a raw TAB or LF in an attribute into a blank; only vocabulary texts
        // without them reach attributes.
        std::string attr = texts[i];
        for (char& c : attr) {
            if (c == '\t' || c == '\n') c = ' ';
        }
        EXPECT_EQ(ReadBack(path, "//UserClipName/@Attr"), Hex(attr));
    }
}

TEST(XMLDocumentTest, LargeDocumentGrowsPastTheReservedRoom) {
    CXMLDocument doc;
    doc.SetStartElement("KivoMain");
    std::string expected = kDecl + "<KivoMain>\n";
    for (unsigned long i = 0; i < 4000; ++i) {
        doc.SetElement("N", i);
        expected += "  <N>" + std::to_string(i) + "</N>\n";
    }
    doc.SetEndElement();
    expected += "</KivoMain>\n";
    EXPECT_GT(expected.size(), 0x8000u);
    EXPECT_EQ(doc.GetString(), expected);
}

// The carry test answers as xmllint does for each text as the content of one element.
TEST(XMLConvertTest, CarryTestAgreesWithAnOutsideParser) {
    VESK_REQUIRE_TOOL("xmllint");
    const struct {
        const char* name;
        std::string text;
        bool carried;
    } cases[] = {
        {"empty", "", true},
        {"ascii", "Clip 001", true},
        {"tab lf cr", "a\tb\nc\rd", true},
        {"NUL", std::string("a\0b", 3), false},
        {"SOH", "\x01", false},
        {"BS", "\x08", false},
        {"VT", "\x0B", false},
        {"FF", "\x0C", false},
        {"US", "\x1F", false},
        {"ESC", "x\x1By", false},
        {"DEL", "\x7F", true},
        {"C1 NEL", "\xC2\x85", true},
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE6\x97\xA5", true},
        {"four bytes", "\xF0\x9F\x8E\xA5", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"FF byte", "\xFF", false},
        {"lone continuation", "\x80", false},
        {"cut two bytes", "a\xC3", false},
        {"cut three bytes", "\xE6\x97", false},
        {"cut four bytes", "\xF0\x9F\x8E", false},
        {"cut then ascii", "\xE6\x97x", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong C1", "\xC1\xBF", false},
        {"overlong three", "\xE0\x80\xAF", false},
        {"overlong four", "\xF0\x80\x80\xAF", false},
        {"surrogate high", "\xED\xA0\x80", false},
        {"surrogate low", "\xED\xBF\xBF", false},
        {"U+D7FF", "\xED\x9F\xBF", true},
        {"U+E000", "\xEE\x80\x80", true},
        {"U+FFFD", "\xEF\xBF\xBD", true},
        {"U+FFFE", "\xEF\xBF\xBE", false},
        {"U+FFFF", "\xEF\xBF\xBF", false},
        {"U+1FFFE", "\xF0\x9F\xBF\xBE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CXMLConvert::IsXMLText(c.text), c.carried);
        // The document carries the text as escaped by the writer, as any clip XML would.
        CXMLDocument doc;
        doc.SetElement("Text", c.text);
        const std::string path = WriteScratch("carry.xml", doc.GetString());
        EXPECT_EQ(Lint(path).exitCode == 0, c.carried) << Lint(path).output;
    }
}
