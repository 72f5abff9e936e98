/*
 * Exercises the XML node tree: parsing from a file or from memory, editing elements and
 * attributes, writing back, and refusing bad input. Nodes come from the static Create functions of
 * CXMLNode; a test holds the topmost node in a unique_ptr, and nodes handed to AddChild,
 * AddAttribute or SetRootElement belong to the tree from then on. Written documents are compared
 * with their source through xmllint, so the check does not rest on the parser under test alone.
 * Broken input has to give a null document with a complaint on stderr.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ulvin/xml_node.h"
#include "vesk_test/support.h"

namespace merrow_ulvin {
namespace {

using vesk_test::ShellQuote;

// Files of one test share its scratch folder, made once.
const std::string& Scratch() {
    // The TestInfo pointer identifies the running test. When it differs from the stored owner, a
    // folder is requested again; otherwise the stored path is returned. Call this only while a
    // test runs: outside one the pointer is null, equals the initial owner, and the path stays
    // empty.
    static std::string dir;
    static const testing::TestInfo* owner = nullptr;
    const testing::TestInfo* current = testing::UnitTest::GetInstance()->current_test_info();
    if (owner != current) {
        owner = current;
        dir = vesk_test::ScratchDir();
    }
    return dir;
}

std::string WriteText(const std::string& name, const std::string& text) {
    const std::string path = Scratch() + "/" + name;
    vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

// The text is passed as a C string, so it would end at an embedded null byte. The caller owns the
// result, which is null when parsing fails.
std::unique_ptr<CXMLDocument> Parse(const std::string& text) {
    return std::unique_ptr<CXMLDocument>(CXMLNode::CreateDocumentWithXMLContents(text.c_str()));
}

TEST(XMLModelTest, ParsedFileKeepsOnlyElementsAttributesAndNonBlankTexts) {
    const std::string path = WriteText("in.xml",
                                       "<?xml version=\"1.0\"?>\n<!-- note -->\n<?app run?>\n<Root a=\"1\" b=\"x&amp;y\">\n"
                                       "  <Item>one</Item>\n  <!-- inside -->\n  <Item><![CDATA[<two>]]></Item>\n"
                                       "  <?pi here?>\n  <Empty/>\n</Root>\n");
    std::unique_ptr<CXMLDocument> document(CXMLNode::CreateDocumentWithPath(path.c_str()));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->GetKind(), XMLKIND_DOCUMENT);
    // The root element is reached through GetRootElement and is not counted as a child, nor are
    // the comment and the instruction in front of it.
    EXPECT_EQ(document->GetChildCount(), 0u);
    CXMLElement* root = document->GetRootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetNameString(), "Root");
    // The two Item elements and Empty remain. The line breaks between them, the comment and the
    // instruction would otherwise shift the indexes used below.
    ASSERT_EQ(root->GetChildCount(), 3u);
    // An index equal to the count is answered with null, so the valid range here is 0 to 2.
    EXPECT_EQ(root->GetChildAtIndex(3), nullptr);
    EXPECT_EQ(std::string(root->GetChildAtIndex(0)->GetStringValue()), "one");
    EXPECT_EQ(root->GetChildAtIndex(1)->GetStringValueString(), "<two>");
    EXPECT_EQ(root->GetChildAtIndex(2)->GetChildCount(), 0u);
    ASSERT_EQ(root->GetAttributes().size(), 2u);
    EXPECT_EQ(root->GetAttributeForName("b")->GetStringValueString(), "x&y");
    EXPECT_EQ(root->GetAttributeForName("B"), nullptr);
    // A document answers itself, but the root and its child both give null even though the
    // document holds them. Parent links inside the tree do work, as the last check shows.
    EXPECT_EQ(root->GetRootDocument(), nullptr);
    EXPECT_EQ(root->GetChildAtIndex(0)->GetRootDocument(), nullptr);
    EXPECT_EQ(document->GetRootDocument(), document.get());
    EXPECT_EQ(root->GetChildAtIndex(0)->GetParent(), root);
}

TEST(XMLModelTest, ElementOperations) {
    std::unique_ptr<CXMLElement> element(CXMLNode::CreateElementWithName("E"));
    element->AddAttribute(CXMLNode::CreateAttributeWithNameWithStringValue("a", "1"));
    element->AddAttribute(CXMLNode::CreateAttributeWithNameWithStringValue("b", "2"));
    element->AddAttribute(CXMLNode::CreateAttributeWithNameWithStringValue("a", "3"));
    ASSERT_EQ(element->GetAttributes().size(), 2u);
    // Adding a second "a" removes the first and appends the new one instead of reusing its slot:
    // a=1, b=2 becomes b=2, a=3.
    EXPECT_EQ(element->GetAttributes()[1]->GetNameString(), "a");
    EXPECT_EQ(element->GetAttributes()[1]->GetStringValueString(), "3");
    // The attribute already there: nothing changes (and nothing is freed twice).
    CXMLNode* same = element->GetAttributes()[0];
    element->AddAttribute(same);
    ASSERT_EQ(element->GetAttributes().size(), 2u);
    EXPECT_EQ(element->GetAttributes()[0], same);

    element->AddChild(CXMLNode::CreateTextWithStringValue("t1"));
    element->AddChild(CXMLNode::CreateElementWithNameWithStringValue("C", "inner"));
    element->AddChild(CXMLNode::CreateTextWithStringValue("t2"));
    // Changes the first text child and leaves the other children alone, unlike SetInnerText
    // further down.
    element->SetText("T1");
    EXPECT_EQ(element->GetChildAtIndex(0)->GetStringValueString(), "T1");
    EXPECT_EQ(element->GetChildAtIndex(2)->GetStringValueString(), "t2");
    EXPECT_EQ(element->GetTextString(), "T1");
    // The old content shows that GetInnerText replaces the string. The result joins all texts in
    // document order, nested ones included: T1, inner, t2.
    std::string inner = "old";
    element->GetInnerText(inner);
    EXPECT_EQ(inner, "T1innert2");
    // The list starts with one null entry, so a size of 1 afterwards shows that it is emptied
    // before being filled. What it receives are pointers to the nodes in the tree, not copies.
    CXMLElementList found{nullptr};
    element->GetElementsForName("C", found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], element->GetFirstElementForName("C"));

    // Clone answers a base class pointer, hence the casts. The copy carries the attributes and the
    // nested text as well.
    std::unique_ptr<CXMLNode> copy(element->Clone());
    std::string copyText;
    static_cast<CXMLElement*>(copy.get())->GetInnerText(copyText);
    EXPECT_EQ(copyText, "T1innert2");
    EXPECT_EQ(static_cast<CXMLElement*>(copy.get())->GetAttributes().size(), 2u);

    // All three children give way to a single text node.
    element->SetInnerText("only");
    EXPECT_EQ(element->GetChildCount(), 1u);
    EXPECT_EQ(element->GetTextString(), "only");
    element->RemoveAttributeForName("a");
    EXPECT_EQ(element->GetAttributes().size(), 1u);
}

TEST(XMLModelTest, SetRootElementTakesElementsAndDeletesOtherNodes) {
    std::unique_ptr<CXMLDocument> document(CXMLNode::CreateDocumentWithRootElement(nullptr));
    document->SetRootElement(CXMLNode::CreateElementWithName("A"));
    ASSERT_NE(document->GetRootElement(), nullptr);
    // Setting the root that is already there has to leave it alive; freeing the old root before
    // storing the new one would leave a dangling pointer.
    document->SetRootElement(document->GetRootElement());
    EXPECT_EQ(document->GetRootElement()->GetNameString(), "A");
    document->SetRootElement(CXMLNode::CreateTextWithStringValue("x"));  // freed, not leaked (ASan)
    EXPECT_EQ(document->GetRootElement(), nullptr);
}

// EXPECT_DEATH runs its statement in a child process, so the element here survives each call. The
// second argument is a regular expression searched for in the child's stderr, which is why the
// star and brackets are escaped.
TEST(XMLModelDeathTest, ContractViolationsName) {
    std::unique_ptr<CXMLElement> element(CXMLNode::CreateElementWithName("E"));
    EXPECT_DEATH(element->GetAttributeForName(nullptr), "inName");
    EXPECT_DEATH(element->RemoveAttributeForName(nullptr), "name");
    EXPECT_DEATH(element->AddChild(nullptr), "inChild");
    EXPECT_DEATH(element->SetText(nullptr), "text");
    EXPECT_DEATH(element->AddAttribute(CXMLNode::CreateTextWithStringValue("x")),
                 "dynamic_cast<CXMLAttribute\\*>\\(inAtt\\)");
}

TEST(XMLModelTest, WrittenDocumentPassesXmllintAndCanonicalFormIsKept) {
    VESK_REQUIRE_TOOL("xmllint");
    const std::string input = WriteText("source.xml",
                                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c --><a x=\"1 &lt; 2\" y=\"q&quot;\">"
                                        "<b>text &amp; more</b><c/><d k=\"v\"><e>\xC3\xA9t\xC3\xA9</e><?p i?></d>"
                                        "<f>mixed <g>inner</g> tail</f></a>");
    std::unique_ptr<CXMLDocument> document(CXMLNode::CreateDocumentWithPath(input.c_str()));
    ASSERT_TRUE(document);
    const std::string output = Scratch() + "/out.xml";
    document->WriteToFile(output.c_str());
    std::string text;
    document->WriteXMLContents(text);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n    <c/>\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("<!--"), std::string::npos);
    EXPECT_EQ(text.find("<?p"), std::string::npos);

    // Well-formedness gets its own run, because the pipeline below answers with the exit code of
    // its last command, tr.
    EXPECT_EQ(vesk_test::Run("xmllint --noout " + ShellQuote(output)).exitCode, 0);
    // The source's comment and instruction are dropped by both sides of the comparison.
    const auto canonical = [](const std::string& path) {
        // Blank nodes added by indenting are removed, and the canonical form evens out quoting,
        // attribute order and the two ways to write an empty element. Line breaks are deleted
        // last, so that only real content can differ.
        return vesk_test::Run("xmllint --noblanks --c14n " + ShellQuote(path) + " | sed -e 's/<!--[^>]*-->//g' -e 's/<?p i?>//g' | tr -d '\\n'");
    };
    const auto expected = canonical(input);
    const auto actual = canonical(output);
    EXPECT_EQ(actual.exitCode, 0);
    EXPECT_EQ(actual.output, expected.output);
}

// A parser must turn a literal carriage return in its input into a line feed (or a space in an
// attribute), so the character survives a round trip only as a reference.
TEST(XMLModelTest, ReturnCharacterIsWrittenAsReferenceAndReadBack) {
    std::unique_ptr<CXMLDocument> document(
        CXMLNode::CreateDocumentWithRootElement(CXMLNode::CreateElementWithNameWithStringValue("r", "a\rb")));
    document->GetRootElement()->AddAttribute(CXMLNode::CreateAttributeWithNameWithStringValue("k", "1\r2"));
    std::string text;
    document->WriteXMLContents(text);
    EXPECT_NE(text.find("a&#xD;b"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    std::unique_ptr<CXMLDocument> back = Parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetRootElement()->GetTextString(), "a\rb");
    EXPECT_EQ(back->GetRootElement()->GetAttributeForName("k")->GetStringValueString(), "1\r2");
}

TEST(XMLModelTest, HostileAndBrokenInputGivesNullWithOneLine) {
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<a>";
    for (int i = 0; i < 10000; ++i) deep += "</a>";
    // Each entity repeats the one before it ten times: a is 10 characters, b 100, and so on up to
    // f with 1,000,000. The three references in r would expand to 3,000,000 characters.
    const std::string bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]><r>&f;&f;&f;</r>";
    const std::string secret = WriteText("secret.txt", "SECRET");
    // The entity points at a readable file, so expanding it would bring SECRET into the document
    // or the complaint.
    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>&x;</r>";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"truncated", "<a><b>x</b"},
        {"two roots", "<a/><b/>"},
        {"non-UTF-8", "<a>\xff\xfe</a>"},
        {"deep", deep},
        {"entity bomb", bomb},
        {"external entity", external},
        {"undefined entity", "<a>&nope;</a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteText("bad.xml", c.text);
        testing::internal::CaptureStderr();
        std::unique_ptr<CXMLDocument> fromFile(CXMLNode::CreateDocumentWithPath(path.c_str()));
        const std::string complaint = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fromFile);
        // Counting line breaks holds the complaint to one line, even for input with many errors.
        EXPECT_EQ(std::count(complaint.begin(), complaint.end(), '\n'), 1) << complaint;
        EXPECT_EQ(complaint.find("SECRET"), std::string::npos);
        // The same text is parsed again from memory, where only the null result is checked.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Parse(c.text));
        testing::internal::GetCapturedStderr();
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(CXMLNode::CreateDocumentWithPath((Scratch() + "/missing.xml").c_str()), nullptr);
    // A folder in place of a file also has to give null.
    EXPECT_EQ(CXMLNode::CreateDocumentWithPath(Scratch().c_str()), nullptr);
    EXPECT_EQ(CXMLNode::CreateDocumentWithXMLContents(nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace merrow_ulvin
