// The host's SAX and DOM parsers: event order, node kinds, failures and limits.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_xml.h"
#include "vesk_test/support.h"

namespace {

using namespace lorn::id;

// Both the SAX and the DOM tests read this document, so a change here alters the expected events
// of one and the expected names of the other. It mixes comments, an entity reference, CDATA, a
// processing instruction, a leaf holding one space and an empty element.
const char kClipXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- a clip -->\n"
    "<KivoMain version=\"3.1\" xmlns=\"urn:example:clip\">\n"
    "  <ClipContent>\n"
    "    <ClipName>0001AB</ClipName>\n"
    "    <!-- between children -->\n"
    "    <Duration>1<!-- inside -->25</Duration>\n"
    "    <Memo MemoID=\"1\" Class=\"A &amp; B\"><Text><![CDATA[a <b> & c]]> tail</Text></Memo>\n"
    "    <?pi ignored?>\n"
    "    <ClipMetadata> </ClipMetadata>\n"
    "    <Empty/>\n"
    "  </ClipContent>\n"
    "</KivoMain>\n";

// A null string becomes "(null)", which keeps a missing value apart from an empty one in the
// comparisons. The reference stays with the caller.
std::string Str(ILornString* string) { return string == nullptr ? "(null)" : string->GetUTF8Text(); }

// The returned string carries one reference, which the caller must release.
ILornString* MakeString(const std::string& text) {
    ILornString* string = nullptr;
    EXPECT_EQ(lorn::CreateString(&string), LORN_OK);
    string->SetText(kLornUTF8, text.c_str(), -1);
    return string;
}

// Records every event as text; can fail the event whose record equals failAt.
class Recorder final : public UTIL::ILornSaxDocumentHandler, public UTIL::ILornSaxErrorHandler {
public:
    int32_t QueryInterface(const lornUID&, void**) override { return LORN_E_NOINTERFACE; }
    uint32_t AddRef() override { return ++m_Refs; }
    // Release only counts and does not delete, because the recorders are local variables of the
    // tests. With the count starting at 1 for the test itself, a parser that drops what it took
    // brings it back to 1.
    uint32_t Release() override { return --m_Refs; }

    int32_t Start() override { return Record("Start"); }
    int32_t End() override { return Record("End"); }
    int32_t Element(ILornString* name) override { return Record("Element " + Str(name)); }
    int32_t Attribute(ILornString* name, ILornString* value) override {
        return Record("Attribute " + Str(name) + "=" + Str(value));
    }
    int32_t Text(ILornString* text) override { return Record("Text [" + Str(text) + "]"); }
    // The three error calls go to their own list and return LORN_OK, so events holds document
    // events only and the recorder does not stop a parse from here.
    int32_t Warning(ILornString* message) override { return Note("Warning", message); }
    int32_t Error(ILornString* message) override { return Note("Error", message); }
    int32_t FatalError(ILornString* message) override { return Note("FatalError", message); }

    std::vector<std::string> events;
    std::vector<std::string> problems;
    // Left at its default it matches no event, since each record contains at least a word.
    std::string failAt;
    std::atomic<uint32_t> m_Refs{1};

private:
    // The event is stored before it is compared, so the one that fails is the last entry in
    // events.
    int32_t Record(const std::string& event) {
        events.push_back(event);
        return event == failAt ? LORN_E_INVALIDARG : LORN_OK;
    }
    int32_t Note(const char* kind, ILornString* message) {
        problems.push_back(std::string(kind) + ": " + Str(message));
        return LORN_OK;
    }
};

// The caller must release the result, and T must be the interface that iid names because the cast
// is unchecked.
template <class T>
T* Create(lorn::Host& host, const lornUID& component, const lornUID& iid) {
    void* out = nullptr;
    EXPECT_EQ(host.Factory()->CreateInstance(component, nullptr, iid, &out), LORN_OK);
    return static_cast<T*>(out);
}

// The running test's scratch folder, made empty once per test.
const std::string& Scratch() {
    // The statics remember the last test's name, so the folder is made anew only when the name
    // changes. Several fixtures of one test can then live side by side, such as secret.txt and
    // doc.xml in the external entity test. It must be called from a running test, as there is no
    // current test info outside one.
    static std::string test;
    static std::string folder;
    const std::string current = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (current != test) {
        test = current;
        folder = vesk_test::ScratchDir();
    }
    return folder;
}

std::string WriteFixture(const std::string& name, const std::string& text) {
    const std::string path = Scratch() + "/" + name;
    vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

// Parses `xml` from a file with a fresh SAX parser; the parser's answer.
int32_t SaxParse(const std::string& xml, Recorder& recorder) {
    // The one recorder serves as both document and error handler. The parser is released before
    // returning, which is what lets a test check the recorder's reference count afterwards.
    lorn::Host host;
    UTIL::ILornXmlSaxParser* parser = Create<UTIL::ILornXmlSaxParser>(host, CompID_LornXmlSaxReader, IID_ILornXmlSaxParser);
    EXPECT_EQ(parser->SetDocumentHandler(&recorder), LORN_OK);
    EXPECT_EQ(parser->SetErrorHandler(&recorder), LORN_OK);
    ILornString* path = MakeString(WriteFixture("doc.xml", xml));
    const int32_t result = parser->Parse(0, path);
    path->Release();
    parser->Release();
    return result;
}

// Builds a small document that would expand enormously. Level 1 holds ten references to lol and
// each further level holds ten to the level below, so &lol9; stands for 10^9 copies of "lol",
// about 3 GB of text, from less than a kilobyte of XML.
std::string BillionLaughs() {
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        xml += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) {
            xml += level == 1 ? "&lol;" : "&lol" + std::to_string(level - 1) + ";";
        }
        xml += "\">\n";
    }
    return xml + "]>\n<lolz>&lol9;</lolz>\n";
}

TEST(SaxParser, DeliversEventsInDocumentOrder) {
    Recorder recorder;
    ASSERT_EQ(SaxParse(kClipXml, recorder), LORN_OK);
    // Attributes follow their element in document order. White space between child elements,
    // comments, the processing instruction and end tags produce no event, so the list shows order
    // but not nesting.
    const std::vector<std::string> expected = {
        "Start",
        "Element KivoMain",
        "Attribute version=3.1",
        "Attribute xmlns=urn:example:clip",
        "Element ClipContent",
        "Element ClipName",
        "Text [0001AB]",
        "Element Duration",
        "Text [125]",  // a comment does not split the run
        "Element Memo",
        "Attribute MemoID=1",
        "Attribute Class=A & B",
        "Element Text",
        "Text [a <b> & c tail]",  // CDATA joins the run
        "Element ClipMetadata",
        "Text [ ]",  // the only character data of a leaf element
        "Element Empty",
        "End",
    };
    EXPECT_EQ(recorder.events, expected);
    EXPECT_TRUE(recorder.problems.empty());
    EXPECT_EQ(recorder.m_Refs.load(), 1u);  // the parser let its references go
}

TEST(SaxParser, StopsAtTheFirstFailingEvent) {
    Recorder recorder;
    recorder.failAt = "Text [125]";
    // The code returned by the handler must come back unchanged as the result of Parse.
    EXPECT_EQ(SaxParse(kClipXml, recorder), LORN_E_INVALIDARG);
    ASSERT_FALSE(recorder.events.empty());
    EXPECT_EQ(recorder.events.back(), "Text [125]");
    // The nine are Start, KivoMain, its two attributes, ClipContent, ClipName, its text, Duration
    // and the failing text. Nothing may follow, not even End.
    EXPECT_EQ(recorder.events.size(), 9u);
}

// One row of the broken document table. The name also becomes part of the test's name, so it may
// hold only letters, digits and underscores and must be unique.
struct BadDocument {
    const char* name;
    std::string xml;
    const char* problem;  // the error handler's kind of call
};

// GoogleTest finds this overload by argument type and uses it to print the parameter. Failure
// messages then show the short name instead of the whole structure.
void PrintTo(const BadDocument& document, std::ostream* out) { *out << document.name; }

class BrokenXml : public ::testing::TestWithParam<BadDocument> {};

// Runs the same bad text through the SAX parser and then the DOM parser. Only the sign of the
// results is checked, so the exact error codes are free to differ between the documents.
TEST_P(BrokenXml, EndsWithTheErrorHandlerAndANegativeResult) {
    const BadDocument& bad = GetParam();
    Recorder recorder;
    EXPECT_LT(SaxParse(bad.xml, recorder), 0);
    ASSERT_FALSE(recorder.problems.empty());
    // rfind with position 0 tests for a prefix. The expected "Error" is thus not satisfied by
    // "FatalError", which merely contains it.
    EXPECT_EQ(recorder.problems.back().rfind(bad.problem, 0), 0u) << recorder.problems.back();
    // The list may be empty, as a document can fail before the first event, but a failed parse
    // must not finish with End.
    EXPECT_TRUE(recorder.events.empty() || recorder.events.back() != "End");

    lorn::Host host;
    UTIL::ILornXmlParser* dom = Create<UTIL::ILornXmlParser>(host, CompID_LornXmlReader, IID_ILornXmlParser);
    ILornString* path = MakeString(WriteFixture("dom.xml", bad.xml));
    EXPECT_LT(dom->OpenFile(path), 0);
    EXPECT_EQ(dom->HasDocument(), 0);
    // A non-null start value shows that the failing call sets the output to null.
    UTIL::ILornXmlDomElement* root = reinterpret_cast<UTIL::ILornXmlDomElement*>(1);
    EXPECT_LT(dom->GetDocumentElement(&root), 0);
    EXPECT_EQ(root, nullptr);
    ILornString* error = nullptr;
    ASSERT_EQ(dom->GetLastError(&error), LORN_OK);
    // The message must name the file, so that a user can tell which document failed.
    EXPECT_NE(Str(error).find("dom.xml"), std::string::npos) << Str(error);
    error->Release();
    path->Release();
    dom->Release();
}

// Nested(2) gives <a><a></a></a>. The result is well formed for any depth above 0, so a refusal
// can only come from the depth.
std::string Nested(int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<a>";
    for (int i = 0; i < depth; ++i) xml += "</a>";
    return xml;
}

// Most rows break a rule of XML syntax. EntityBomb and TooDeep are the ones that test limits, and
// TooDeep is also the only row reported through Error and not FatalError. The lambda turns each
// row's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Documents, BrokenXml,
    ::testing::Values(BadDocument{"Mismatched", "<a><b></a>", "FatalError"},
                      BadDocument{"Unclosed", "<a><b>text</b>", "FatalError"},
                      BadDocument{"Empty", "", "FatalError"},
                      BadDocument{"DuplicateAttribute", "<a x='1' x='2'/>", "FatalError"},
                      BadDocument{"UndefinedEntity", "<a>&nothing;</a>", "FatalError"},
                      BadDocument{"TwoRoots", "<a/><b/>", "FatalError"},
                      BadDocument{"EntityBomb", BillionLaughs(), "FatalError"},
                      BadDocument{"TooDeep", Nested(5000), "Error"}),
    [](const ::testing::TestParamInfo<BadDocument>& info) { return std::string(info.param.name); });

TEST(SaxParser, MissingFileReachesOnlyTheErrorHandler) {
    lorn::Host host;
    Recorder recorder;
    UTIL::ILornXmlSaxParser* parser = Create<UTIL::ILornXmlSaxParser>(host, CompID_LornXmlSaxReader, IID_ILornXmlSaxParser);
    parser->SetDocumentHandler(&recorder);
    parser->SetErrorHandler(&recorder);
    // The scratch folder was emptied for this test, so the file cannot be left over from another
    // one.
    ILornString* path = MakeString(Scratch() + "/missing.xml");
    EXPECT_EQ(parser->Parse(0, path), LORN_E_FAIL);
    // Opening fails before the document starts, so not even Start is delivered.
    EXPECT_TRUE(recorder.events.empty());
    ASSERT_EQ(recorder.problems.size(), 1u);
    EXPECT_NE(recorder.problems[0].find("cannot open"), std::string::npos);
    ILornString* error = nullptr;
    parser->GetLastError(&error);
    EXPECT_NE(Str(error).find("missing.xml"), std::string::npos);
    error->Release();
    // A null path gets LORN_E_POINTER, distinct from the LORN_E_FAIL of a file that cannot be
    // opened.
    EXPECT_EQ(parser->Parse(0, nullptr), LORN_E_POINTER);
    path->Release();
    parser->Release();
}

TEST(SaxParser, NeverLoadsExternalEntities) {
    // The file really exists, so its missing text shows that the parser did not read it, not that
    // it failed to find it.
    const std::string secret = WriteFixture("secret.txt", "SECRET");
    Recorder recorder;
    const std::string xml = "<!DOCTYPE a [<!ENTITY ext SYSTEM \"file://" + secret + "\">]><a>x&ext;y</a>";
    ASSERT_EQ(SaxParse(xml, recorder), LORN_OK);
    // The skipped reference leaves nothing behind and does not split the run: "x" and "y" arrive
    // as one text. The parse still succeeds, with a single warning.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"Start", "Element a", "Text [xy]", "End"}));
    ASSERT_EQ(recorder.problems.size(), 1u);
    EXPECT_EQ(recorder.problems[0].rfind("Warning", 0), 0u) << recorder.problems[0];
}

// The element names met walking `element`'s children in order, and every node kind seen.
void Walk(UTIL::ILornXmlDomElement* element, std::vector<std::string>* names, std::vector<int32_t>* kinds) {
    for (uint32_t i = 0; i < element->GetChildCount(); ++i) {
        UTIL::ILornXmlDomNode* node = nullptr;
        ASSERT_EQ(element->GetChild(i, &node), LORN_OK);
        kinds->push_back(node->GetNodeType());
        UTIL::ILornXmlDomElement* child = nullptr;
        // The node type must be tested first. A text node also answers the element interface, so
        // QueryInterface alone would add text to the names.
        if (node->GetNodeType() == UTIL::kLornXmlElementNode &&
            node->QueryInterface(IID_ILornXmlDomElement, reinterpret_cast<void**>(&child)) == LORN_OK) {
            ILornString* tag = nullptr;
            child->GetTagName(&tag);
            names->push_back(Str(tag));
            tag->Release();
            Walk(child, names, kinds);
            // The child pointer and the node pointer each hold a reference, so both are released
            // on every pass that got them.
            child->Release();
        }
        node->Release();
    }
}

TEST(DomParser, ExposesElementsAttributesAndTextInOrder) {
    lorn::Host host;
    UTIL::ILornXmlParser* parser = Create<UTIL::ILornXmlParser>(host, CompID_LornXmlReader, IID_ILornXmlParser);
    ILornString* path = MakeString(WriteFixture("clip.xml", kClipXml));
    ASSERT_EQ(parser->OpenFile(path), LORN_OK);
    EXPECT_EQ(parser->HasDocument(), 1);

    UTIL::ILornXmlDomElement* root = nullptr;
    ASSERT_EQ(parser->GetDocumentElement(&root), LORN_OK);
    EXPECT_EQ(root->GetNodeType(), UTIL::kLornXmlElementNode);
    EXPECT_EQ(root->HasAttributes(), 1);
    EXPECT_EQ(root->HasChildNodes(), 1);

    UTIL::ILornXmlDomNameNodeList* attributes = nullptr;
    ASSERT_EQ(root->GetAttributes(&attributes), LORN_OK);
    ASSERT_EQ(attributes->GetLength(), 2u);
    UTIL::ILornXmlDomNode* first = nullptr;
    ASSERT_EQ(attributes->Item(0, &first), LORN_OK);
    EXPECT_EQ(first->GetNodeType(), UTIL::kLornXmlAttributeNode);
    UTIL::ILornXmlDomAttribute* attribute = nullptr;
    // Item returns a plain node; the name and value are read through the attribute interface,
    // which has to be asked for and released separately.
    ASSERT_EQ(first->QueryInterface(IID_ILornXmlDomAttribute, reinterpret_cast<void**>(&attribute)), LORN_OK);
    ILornString* name = nullptr;
    ILornString* value = nullptr;
    attribute->GetName(&name);
    attribute->GetValue(&value);
    EXPECT_EQ(Str(name), "version");
    EXPECT_EQ(Str(value), "3.1");
    UTIL::ILornXmlDomNode* past = nullptr;
    // Two attributes give the valid indexes 0 and 1, so 2 is the first one out of bounds.
    EXPECT_EQ(attributes->Item(2, &past), LORN_E_BOUNDS);
    for (ILornUnknown* object : std::initializer_list<ILornUnknown*>{name, value, attribute, first, attributes}) {
        object->Release();
    }

    std::vector<std::string> names;
    std::vector<int32_t> kinds;
    // The walk starts at the root's children, so KivoMain itself is not among the names.
    Walk(root, &names, &kinds);
    EXPECT_EQ(names, (std::vector<std::string>{"ClipContent", "ClipName", "Duration", "Memo", "Text", "ClipMetadata",
                                               "Empty"}));
    // The document contains comments and a processing instruction, but the tree must show only
    // elements and text.
    for (int32_t kind : kinds) {
        EXPECT_TRUE(kind == UTIL::kLornXmlElementNode || kind == UTIL::kLornXmlTextNode) << kind;
    }

    // White space between elements stays as text nodes; the root's first child is one.
    UTIL::ILornXmlDomNode* blank = nullptr;
    ASSERT_EQ(root->GetChild(0, &blank), LORN_OK);
    EXPECT_EQ(blank->GetNodeType(), UTIL::kLornXmlTextNode);
    ILornString* blankText = nullptr;
    blank->GetNodeValue(&blankText);
    // This is the line break and the two spaces between the root's start tag and ClipContent. The
    // SAX parser leaves the same white space out.
    EXPECT_EQ(Str(blankText), "\n  ");
    // Asked through the element interface, a text node names itself by its text.
    UTIL::ILornXmlDomElement* asElement = nullptr;
    ASSERT_EQ(blank->QueryInterface(IID_ILornXmlDomElement, reinterpret_cast<void**>(&asElement)), LORN_OK);
    ILornString* textAsTag = nullptr;
    ASSERT_EQ(asElement->GetTagName(&textAsTag), LORN_OK);
    EXPECT_EQ(Str(textAsTag), "\n  ");
    // Reaching the node through the element interface does not change its type, so callers must
    // check the type to tell text from elements.
    EXPECT_EQ(asElement->GetNodeType(), UTIL::kLornXmlTextNode);
    textAsTag->Release();
    asElement->Release();
    blankText->Release();
    blank->Release();

    ILornString* rootName = MakeString("KivoMain");
    ILornString* otherName = MakeString("EditList");
    // The call has three answers: 1 when the root has this name, 0 when it does not, and
    // LORN_E_FAIL once the document is closed. Treating the result as a plain yes or no would lose
    // the last case.
    EXPECT_EQ(parser->ParseWithRoot(rootName), 1);
    EXPECT_EQ(parser->ParseWithRoot(otherName), 0);

    // Nodes outlive the parser's document.
    ASSERT_EQ(parser->Close(), LORN_OK);
    EXPECT_EQ(parser->ParseWithRoot(rootName), LORN_E_FAIL);
    UTIL::ILornXmlDomElement* gone = nullptr;
    EXPECT_EQ(parser->GetDocumentElement(&gone), LORN_E_FAIL);
    ILornString* tag = nullptr;
    // The reference taken before Close keeps the root usable, while the parser itself no longer
    // hands it out.
    ASSERT_EQ(root->GetTagName(&tag), LORN_OK);
    EXPECT_EQ(Str(tag), "KivoMain");
    tag->Release();

    rootName->Release();
    otherName->Release();
    root->Release();
    path->Release();
    parser->Release();
}

TEST(DomParser, ParsesTextAndKeepsLeafWhiteSpace) {
    lorn::Host host;
    UTIL::ILornXmlParser* parser = Create<UTIL::ILornXmlParser>(host, CompID_LornXmlReader, IID_ILornXmlParser);
    // The only white space is the blank inside ClipMetadata, so the root has exactly two children
    // and index 2 is out of bounds.
    ILornString* xml = MakeString("<Clip><ClipMetadata> </ClipMetadata><Duration>25</Duration></Clip>");
    ASSERT_EQ(parser->ParseText(xml), LORN_OK);
    UTIL::ILornXmlDomElement* root = nullptr;
    ASSERT_EQ(parser->GetDocumentElement(&root), LORN_OK);
    ASSERT_EQ(root->GetChildCount(), 2u);
    UTIL::ILornXmlDomNode* metadata = nullptr;
    ASSERT_EQ(root->GetChild(0, &metadata), LORN_OK);
    // A blank that is the whole content of a leaf must be kept as a text node and not dropped as
    // formatting.
    ASSERT_EQ(metadata->GetChildCount(), 1u);
    UTIL::ILornXmlDomNode* blank = nullptr;
    ASSERT_EQ(metadata->GetChild(0, &blank), LORN_OK);
    EXPECT_EQ(blank->GetNodeType(), UTIL::kLornXmlTextNode);
    UTIL::ILornXmlDomNode* parent = nullptr;
    ASSERT_EQ(blank->GetParentNode(&parent), LORN_OK);
    EXPECT_EQ(parent->GetNodeType(), UTIL::kLornXmlElementNode);
    UTIL::ILornXmlDomNode* beyond = nullptr;
    EXPECT_EQ(root->GetChild(2, &beyond), LORN_E_BOUNDS);
    UTIL::ILornXmlDomNode* none = nullptr;
    // The root answers LORN_E_FAIL for its parent; no document node is exposed above it.
    EXPECT_EQ(root->GetParentNode(&none), LORN_E_FAIL);

    ILornString* bad = MakeString("<Clip>");
    // A failed parse also discards the document that was loaded before, so the parser is left
    // empty. The nodes already held are still released below.
    EXPECT_LT(parser->ParseText(bad), 0);
    EXPECT_EQ(parser->HasDocument(), 0);

    for (ILornUnknown* object : std::initializer_list<ILornUnknown*>{bad, parent, blank, metadata, root, xml, parser}) {
        object->Release();
    }
}

}  // namespace

namespace {

// The value of the element's attribute `index`, "(null)" when answered as absent.
std::string AttributeValue(UTIL::ILornXmlDomElement* element, uint32_t index, int32_t* result) {
    UTIL::ILornXmlDomNameNodeList* attributes = nullptr;
    EXPECT_EQ(element->GetAttributes(&attributes), LORN_OK);
    UTIL::ILornXmlDomNode* node = nullptr;
    EXPECT_EQ(attributes->Item(index, &node), LORN_OK);
    UTIL::ILornXmlDomAttribute* attribute = nullptr;
    EXPECT_EQ(node->QueryInterface(IID_ILornXmlDomAttribute, reinterpret_cast<void**>(&attribute)), LORN_OK);
    // It starts as null, so a value answered as absent turns into "(null)" in the text below.
    ILornString* value = nullptr;
    *result = attribute->GetValue(&value);
    const std::string text = Str(value);
    for (ILornUnknown* object : std::initializer_list<ILornUnknown*>{value, attribute, node, attributes}) {
        // The check is needed for value, which stays null when the hook answers it as absent.
        if (object != nullptr) object->Release();
    }
    return text;
}

}  // namespace

TEST(DomParser, TestHookAnswersMarkedAttributeValuesAsAbsent) {
    lorn::Host host;
    UTIL::ILornXmlParser* parser = Create<UTIL::ILornXmlParser>(host, CompID_LornXmlReader, IID_ILornXmlParser);
    // Both attributes are in one element, so the test can show that only the value equal to the
    // marker is affected.
    ILornString* path = MakeString(WriteFixture("absent.xml", "<a x=\"#absent\" y=\"kept\"/>"));
    ASSERT_EQ(parser->OpenFile(path), LORN_OK);
    UTIL::ILornXmlDomElement* root = nullptr;
    ASSERT_EQ(parser->GetDocumentElement(&root), LORN_OK);
    int32_t result = -1;
    // The hook is set after the document was parsed and still takes effect, so the value is
    // compared when it is asked for. It names no host or parser, so a setting left in place could
    // reach later tests.
    lorn::AnswerAttributeValuesAsAbsent("#absent");
    EXPECT_EQ(AttributeValue(root, 0, &result), "(null)");
    // An absent value is a success with a null string, not an error. The result started at -1, so
    // this also shows it was written.
    EXPECT_EQ(result, LORN_OK);
    EXPECT_EQ(AttributeValue(root, 1, &result), "kept");
    // This call ends the hook: the same attribute of the same document gives its real text again,
    // so the tree itself was not changed.
    lorn::AnswerAttributeValuesAsAbsent("");
    EXPECT_EQ(AttributeValue(root, 0, &result), "#absent");
    root->Release();
    parser->Release();
    path->Release();
}
