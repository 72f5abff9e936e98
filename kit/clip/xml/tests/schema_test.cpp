// The clip XML schemas (tests/schemas, one per configuration and version) against hand-written
// documents (tests/documents) and variants of them: each document passes its own schema and fails
// every earlier version's, and each variant passes or fails as the document format says.
// xmllint does the validating, so later tests can check every written document the same way.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hollin/xml/xml_convert.h"
#include "mostel/datetime.h"
#include "hollin/xml/xml_document.h"
#include "yorrin/timecode.h"
#include "vesk_test/support.h"

namespace {

// Checks RELAX NG schemas by feeding xmllint documents that are read from disk, edited as text or
// written by the production XML writer. The text helpers make one precise change and report a test
// failure when the fixture does not hold what they look for, so that a rejected document is
// rejected for the intended reason. The result goes through a single function that stores the text
// in the scratch folder, runs the tool and turns its exit code into a verdict. The tests keep no
// state between them, and each starts by requiring xmllint.
const std::string kData = HOLLIN_XML_TEST_DATA;
const std::string kUrn = "urn:schemas-Ardenwick:Kivo:ClipMetadata:";

// Configurations and versions in order; the schema and document files are named after them.
const std::vector<std::string> kIntra = {"intra-1.0", "intra-2.0", "intra-3.0", "intra-3.1",
                                         "intra-3.2"};

// The text is returned byte for byte, so the edits below depend on the fixture's exact indentation
// and line ends.
std::string Document(const std::string& name) {
    const auto bytes = vesk_test::ReadFileBytes(kData + "/documents/" + name + ".xml");
    return std::string(bytes.begin(), bytes.end());
}

// Maps a file name to the namespace its document declares: "intra-3.1" loses its first six
// characters and gives the URN ending in "v3.1". The long-GOP name needs its own line, because
// cutting it the same way would give "v1.0". An empty result means that the document declares no
// default namespace.
std::string NamespaceOf(const std::string& name) {
    if (name == "intra-1.0") return "";
    if (name == "longg-1.0") return kUrn + "LongG:v1.0";
    return kUrn + "v" + name.substr(6);
}

// Replaces the one occurrence of `from`; a test whose fixture lacks it fails loudly.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    // A failed expectation does not stop the test, so the text is returned unchanged below when
    // nothing was found.
    EXPECT_NE(at, std::string::npos) << "fixture lacks: " << from;
    // Searching from at + 1 also finds an overlapping repeat. When `from` is missing, at + 1 wraps
    // to 0 and the search again finds nothing, so only the first expectation fails.
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "fixture repeats: " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The document re-labelled as another configuration or version (namespace only).
std::string Relabel(const std::string& text, const std::string& from, const std::string& to) {
    const std::string oldNs = NamespaceOf(from), newNs = NamespaceOf(to);
    const std::string xsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    // Both forms include the xsi declaration, which gives version 1.0 something to anchor on:
    // going from 1.0 to 2.0 adds an xmlns after it, and the way back removes it. The document must
    // therefore declare xsi first and xmlns right after it, one space apart.
    const std::string oldAttrs = oldNs.empty() ? xsi : xsi + " xmlns=\"" + oldNs + "\"";
    const std::string newAttrs = newNs.empty() ? xsi : xsi + " xmlns=\"" + newNs + "\"";
    return Replace(text, oldAttrs, newAttrs);
}

// The first element `name` (its line of indentation through its end tag) repeated `count` times.
std::string Repeat(const std::string& text, const std::string& name, int count) {
    // The newline is part of the match, so the element's end tag has to be the last thing on its
    // line.
    const std::string close = "</" + name + ">\n";
    size_t open = text.find("<" + name + ">");
    // The tag is looked for without attributes first and then with them. Ending the search text in
    // ">" or a blank keeps "Proxy" from matching "ProxyFormat".
    if (open == std::string::npos) open = text.find("<" + name + " ");
    // The nearest end tag closes the block, so an element that contains another of the same name
    // would be cut short.
    const size_t closeAt = open == std::string::npos ? open : text.find(close, open);
    EXPECT_NE(closeAt, std::string::npos) << "fixture lacks element " << name;
    if (closeAt == std::string::npos) return text;
    // Goes back to the start of the line so that the indentation is copied too. On the first line
    // rfind finds nothing, and adding 1 gives 0, the start of the text.
    const size_t start = text.rfind('\n', open) + 1;
    const size_t end = closeAt + close.size();
    std::string block = text.substr(start, end - start), copies;
    // The count is the total and not the number added: 16 leaves sixteen in a row where there was
    // one, and 0 removes the element.
    for (int i = 0; i < count; ++i) copies += block;
    return text.substr(0, start) + copies + text.substr(end);
}

// Drops the first element `name` with its content and line.
std::string Drop(const std::string& text, const std::string& name) { return Repeat(text, name, 0); }

struct Verdict {
    bool valid = false;
    std::string output;
};

// Writes the text to a scratch file named after the label and validates that file; the label also
// appears in the failure message.
Verdict Validate(const std::string& schema, const std::string& text, const std::string& label) {
    std::string file = label;
    for (char& c : file) {
        // Makes the label usable as a file name: "3.0 edit unit 1/50" becomes
        // "3.0_edit_unit_1_50". The cast matters for non-ASCII labels, since isalnum is undefined
        // for negative values. Labels that differ only in replaced characters share one file.
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
    }
    const std::string path = vesk_test::ScratchDir() + "/" + file + ".xml";
    vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    // Both paths are quoted for the shell, and error output is merged into the captured text so
    // that a failed expectation can show xmllint's messages.
    const auto r = vesk_test::Run("xmllint --noout --relaxng " +
                                  vesk_test::ShellQuote(kData + "/schemas/" + schema + ".rng") +
                                  " " + vesk_test::ShellQuote(path) + " 2>&1");
    // Exit code 3 is a document that fails; anything else but 0 is a broken schema or call.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << label << ": " << r.output;
    // A code other than 0 gives an invalid verdict, so in a case that expects rejection only the
    // expectation above tells a broken call from a real refusal.
    return {r.exitCode == 0, r.output};
}

}  // namespace

// Runs each intra document against each intra schema, 25 pairs in all, and then crosses the intra
// and long-GOP families in both directions.
TEST(ClipSchemaTest, EachDocumentPassesItsVersionAndFailsEveryEarlierOne) {
    VESK_REQUIRE_TOOL("xmllint");
    for (size_t d = 0; d < kIntra.size(); ++d) {
        const std::string doc = Document(kIntra[d]);
        for (size_t s = 0; s < kIntra.size(); ++s) {
            const std::string label = kIntra[d] + " as " + kIntra[s];
            // The namespace is changed to that of the schema under test; otherwise the mismatch
            // alone would fail the document and the content rules would not be tested.
            const Verdict v = Validate(kIntra[s], Relabel(doc, kIntra[d], kIntra[s]), label);
            // Later schemas accept earlier content: the 3.0 document has index 2, so it must pass
            // as 3.0, 3.1 and 3.2 and fail as 1.0 and 2.0.
            EXPECT_EQ(v.valid, s >= d) << label << "\n" << v.output;
        }
        // An intra document is no long-GOP document, and the reverse.
        const Verdict asLongG =
            Validate("longg-1.0", Relabel(doc, kIntra[d], "longg-1.0"), kIntra[d] + " as longg");
        EXPECT_FALSE(asLongG.valid) << kIntra[d];
    }
    const std::string longG = Document("longg-1.0");
    // Confirms that the unedited long-GOP document is valid, so the refusals in the loop below
    // come from the change of family.
    EXPECT_TRUE(Validate("longg-1.0", longG, "longg").valid);
    for (const std::string& intra : kIntra) {
        EXPECT_FALSE(Validate(intra, Relabel(longG, "longg-1.0", intra), "longg as " + intra).valid)
            << intra;
    }
    // A version-1.0 namespace names no schema: read as an invalid version, valid for none.
    const std::string v10ns = Replace(
        Document("intra-1.0"), "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns=\"" + kUrn + "v1.0\"");
    // The 1.0 schema is in the list too: its own documents have no default namespace, so even
    // there the added one must be refused.
    for (const char* schema : {"intra-1.0", "intra-2.0", "intra-3.2", "longg-1.0"})
        EXPECT_FALSE(Validate(schema, v10ns, std::string("v1.0 namespace as ") + schema).valid);
}

// Each row applies one edit to a fixture and states whether the result still validates. A new row
// should change a single thing, so that its verdict can be traced to one rule.
TEST(ClipSchemaTest, VariantsPassOrFailAsTheFormatSays) {
    VESK_REQUIRE_TOOL("xmllint");
    using Edit = std::function<std::string(const std::string&)>;
    auto replace = [](std::string from, std::string to) -> Edit {
        // The strings are captured by copy because the edit runs in the loop at the end, long
        // after the parameters of the outer lambda are gone.
        return [=](const std::string& t) { return Replace(t, from, to); };
    };
    auto repeat = [](std::string name, int n) -> Edit {
        return [=](const std::string& t) { return Repeat(t, name, n); };
    };
    auto drop = [](std::string name) -> Edit {
        return [=](const std::string& t) { return Drop(t, name); };
    };
    // Ends with the closing root tag because it replaces that tag; the new element thus lands as
    // the root's last child.
    const std::string userArea = "  <UserArea><x/></UserArea>\n</KivoMain>";
    // Ends with the closing metadata tag for the same reason. The text it replaces includes that
    // tag's four blanks, so the indentation stays regular.
    const std::string proxy =
        "      <Proxy>\n"
        "        <ProxyFormat>MP4</ProxyFormat>\n"
        "        <ProxyElementList>\n"
        "          <ProxyVideo>\n"
        "            <ProxyVideoCodec>MPEG-4</ProxyVideoCodec>\n"
        "            <ProxyVideoBitRate>192000</ProxyVideoBitRate>\n"
        "            <ProxyFrameRate>29.97</ProxyFrameRate>\n"
        "            <ProxyResolution>QVGA</ProxyResolution>\n"
        "            <OnScreenTimecode>OFF</OnScreenTimecode>\n"
        "          </ProxyVideo>\n"
        "        </ProxyElementList>\n"
        "      </Proxy>\n"
        "    </ClipMetadata>";

    // Limits are tested on both sides where both matter: 16 audio elements pass and 17 fail, 65534
    // passes and 65535 fails. The accepted clip name has 91 letters and 9 Japanese characters,
    // which is 100 characters but 118 bytes in UTF-8, so its passing shows that the schema counts
    // characters and not bytes.
    const struct {
        const char* what;
        const char* document;  // validated against its own schema
        Edit edit;
        bool valid;
    } cases[] = {
        // Version 1.0: no 3.0 edit units, proxies or user area.
        {"1.0 edit unit 1/50", "intra-1.0", replace("1001/30000</EditUnit>", "1/50</EditUnit>"),
         false},
        {"1.0 proxy", "intra-1.0", replace("    </ClipMetadata>", proxy), false},
        {"2.0 proxy", "intra-2.0", drop("Proxy"), true},
        {"1.0 user area", "intra-1.0", replace("</KivoMain>", userArea), false},
        {"2.0 user area", "intra-2.0", replace("</KivoMain>", userArea), false},
        {"3.0 edit unit 1/50", "intra-3.0", replace("1001/60000", "1/50"), true},
        {"1.0 continuity flag", "intra-1.0",
         replace("<Previous>", "<Previous ContinuousFlag=\"true\">"), false},
        {"2.0 pulldown OTHER", "intra-2.0",
         replace("24</StartTimecode>", "24</StartTimecode><Pulldown>OTHER</Pulldown>"), false},
        {"2.0 pulldown 2:2", "intra-2.0",
         replace("24</StartTimecode>", "24</StartTimecode><Pulldown>2:2</Pulldown>"), true},
        {"2.0 frame rate 25p", "intra-2.0", replace(">50i<", ">25p<"), false},
        {"2.0 DV100", "intra-2.0", replace("DV50_422", "DV100_1080/50i"), false},
        {"3.0 AVC-Intra", "intra-3.0",
         replace("<Codec>DV100_720/59.94p", "<Codec Class=\"100\">AVC-I_720/59.94p"), false},
        {"3.0 proxy 23.98", "intra-3.0", replace(">29.97/2<", ">23.98<"), false},
        {"3.1 proxy 23.98/2", "intra-3.1", replace(">23.98<", ">23.98/2<"), true},
        // Edit units must match their table exactly.
        {"edit unit with blank", "intra-3.2", replace(">1/50<", "> 1/50<"), false},
        // Audio elements: at most 16 intra, one long-GOP.
        {"16 intra audio", "intra-3.1", repeat("Audio", 16), true},
        {"17 intra audio", "intra-3.1", repeat("Audio", 17), false},
        {"no intra audio", "intra-3.1", drop("Audio"), true},
        {"2 long-GOP audio", "longg-1.0", repeat("Audio", 2), false},
        {"long-GOP audio without channel", "longg-1.0",
         replace("        <Channel>4</Channel>\n", ""), false},
        {"long-GOP 17 channels", "longg-1.0", replace("<Channel>4<", "<Channel>17<"), false},
        // Long-GOP admits its own elements and no clip name.
        {"long-GOP clip name", "longg-1.0",
         replace("<ClipContent>\n", "<ClipContent>\n    <ClipName>C0001</ClipName>\n"), false},
        {"long-GOP without VFR ratio", "longg-1.0", drop("VFRRatio"), true},
        {"long-GOP without user area", "longg-1.0", replace("  <UserArea>opaque</UserArea>\n", ""),
         true},
        {"long-GOP drop-frame flag", "longg-1.0",
         replace("<FrameRate>", "<FrameRate DropFrameFlag=\"true\">"), false},
        {"long-GOP 5 proxy audio", "longg-1.0", repeat("ProxyAudio", 5), false},
        {"long-GOP active line 65535", "longg-1.0", replace(">1080<", ">65535<"), false},
        {"long-GOP active line 65534", "longg-1.0", replace(">1080<", ">65534<"), true},
        {"long-GOP intra connection", "longg-1.0",
         replace("<Top>\n", "<Top>\n          <ClipName>C0001</ClipName>\n"), false},
        {"intra essence list attribute", "intra-3.2",
         replace("<EssenceList>", "<EssenceList Anything=\"x\">"), false},
        // Proxy audio streams: 2 before 3.2, 4 from 3.2.
        {"3.1 proxy audio 2", "intra-3.1", repeat("ProxyAudio", 2), true},
        {"3.1 proxy audio 3", "intra-3.1", repeat("ProxyAudio", 3), false},
        {"3.2 proxy audio 5", "intra-3.2", repeat("ProxyAudio", 5), false},
        {"3.2 proxy resolution 0640x360", "intra-3.2", replace("1280x720", "0640x360"), false},
        {"3.2 proxy resolution 640X360", "intra-3.2", replace("1280x720", "640X360"), false},
        {"3.2 proxy resolution 12345x720", "intra-3.2", replace("1280x720", "12345x720"), false},
        {"3.1 proxy resolution 640x360", "intra-3.1", replace("SIF_NTSC", "640x360"), false},
        {"3.1 proxy bit rate 3000000", "intra-3.1", replace(">2000000<", ">3000000<"), false},
        {"3.1 proxy sampling 48000", "intra-3.1", replace(">24000<", ">48000<"), false},
        {"3.1 proxy LPCM", "intra-3.1", replace(">AAC<", ">LPCM<"), false},
        // Text forms.
        {"duration with blank", "intra-3.2", replace(">500<", "> 500<"), false},
        {"duration with plus", "intra-3.2", replace(">500<", ">+500<"), false},
        {"duration 0", "intra-3.2", replace(">500<", ">0<"), true},
        {"byte offset 0", "intra-3.1", replace("<DataSize>4804800<", "<DataSize>0<"), false},
        {"timecode 24:00:00:00", "intra-3.2", replace(">12:34:56:24<", ">24:00:00:00<"), false},
        {"timecode with semicolons", "intra-3.2", replace(">12:34:56:24<", ">12;34;56;24<"), false},
        {"binary group lower case", "intra-3.1", replace(">89ABCDEF<", ">89abcdef<"), false},
        {"binary group 7 digits", "intra-3.1", replace(">89ABCDEF<", ">89ABCDE<"), false},
        {"boolean TRUE", "intra-3.1", replace("ValidAudioFlag=\"true\"", "ValidAudioFlag=\"TRUE\""),
         false},
        {"date refused", "intra-3.2",
         replace("<CreationDate>2026-12-14T09:30:00+09:00", "<CreationDate>2026-12-14 09:30:00"),
         false},
        {"UMID of 63 characters", "intra-3.2",
         replace("FF</GlobalClipID>\n    <Duration>", "F</GlobalClipID>\n    <Duration>"), false},
        {"user clip name of 101 characters", "intra-3.2",
         replace("日本語のクリップ名", std::string(101, 'a')), false},
        {"user clip name of 100 characters", "intra-3.2",
         replace("日本語のクリップ名", std::string(91, 'a') + "日本語のクリップ名"), true},
        // Codecs and their class; frame rates and their drop-frame flag.
        {"AVC-Intra without class", "intra-3.2", replace(" Class=\"50\"", ""), false},
        {"AVC-Intra class 0", "intra-3.2", replace("Class=\"50\"", "Class=\"0\""), false},
        {"DV with class", "intra-2.0", replace("<Codec>", "<Codec Class=\"50\">"), false},
        {"25p with drop-frame flag", "intra-3.2",
         replace("<FrameRate>50p", "<FrameRate DropFrameFlag=\"false\">50p"), false},
        {"59.94i without drop-frame flag", "intra-3.1", replace(" DropFrameFlag=\"1\"", ""), false},
        {"video without essence", "intra-3.2",
         replace("        <VideoFormat>MXF</VideoFormat>\n        <Codec "
                 "Class=\"50\">AVC-I_720/50p</Codec>\n",
                 ""),
         false},
        // Clip content order and presence.
        {"clip name and id swapped", "intra-3.1",
         [](const std::string& t) {
             // Holds the whole line with its indentation and newline, so that taking it out leaves
             // no blank line and putting it back keeps the layout.
             const std::string name = "    <ClipName>0004GH</ClipName>\n";
             std::string out = Replace(t, name, "");
             // Inserted right before Duration, so both elements are still present and only their
             // order is wrong.
             return Replace(out, "    <Duration>1001", name + "    <Duration>1001");
         },
         false},
        {"no clip metadata", "intra-3.1",
         replace("<DataSource>RENDERING</DataSource>", "<Unknown/>"), false},
        {"shooting without shoot", "intra-3.2", drop("Shoot"), false},
        {"rendering without shoot", "intra-3.2",
         [](const std::string& t) {
             // The same removal fails in the case above, where the source is still SHOOTING;
             // changing that one value as well makes the document valid, which ties the rule to
             // the data source.
             return Replace(Drop(t, "Shoot"), ">SHOOTING<", ">RENDERING<");
         },
         true},
        {"rendering with shoot", "intra-3.2", replace(">SHOOTING<", ">RENDERING<"), true},
        {"unknown element", "intra-3.2", replace("<Duration>", "<Extra/>\n    <Duration>"), false},
        {"unknown attribute", "intra-3.2", replace("<ClipContent>", "<ClipContent a=\"1\">"),
         false},
        // Metadata containers with at least one child, locations, memos.
        {"empty device", "intra-3.0", replace("        <Manufacturer>Maker</Manufacturer>\n", ""),
         false},
        {"empty news", "intra-3.1",
         replace("        <Reporter>R. Vale</Reporter>\n        <Object>Bridge</Object>\n", ""),
         false},
        {"location with place name only", "intra-3.0", replace(">Studio B<", ">Studio C<"), true},
        {"empty location", "intra-3.0", replace("          <PlaceName>Studio B</PlaceName>\n", ""),
         false},
        {"location without source", "intra-3.2",
         replace("          <Source>DIVERSED</Source>\n", ""), false},
        {"location with altitude only", "intra-3.2",
         replace("          <Longitude>W180.00000</Longitude>\n          "
                 "<Latitude>S0.50000</Latitude>\n          <Source>DIVERSED</Source>\n",
                 "          <Altitude>+10</Altitude>\n"),
         false},
        {"latitude N035.12345", "intra-3.2", replace("S0.50000", "N035.12345"), false},
        {"latitude N90.00001", "intra-3.2", replace("S0.50000", "N90.00001"), false},
        {"longitude E180.00001", "intra-3.2", replace("W180.00000", "E180.00001"), false},
        {"memo with text and voice", "intra-1.0",
         replace("<Text>Good light from here</Text>",
                 "<Text>x</Text>\n          "
                 "<Voice><VoiceFormat>WAV</VoiceFormat><VoiceSamplingRate>12000</"
                 "VoiceSamplingRate><VoiceBitsPerSample>16</VoiceBitsPerSample></Voice>"),
         false},
        {"memo without text or voice", "intra-1.0",
         replace("          <Text>Good light from here</Text>\n", ""), false},
        {"memo id 100", "intra-1.0", replace("MemoID=\"1\"", "MemoID=\"100\""), false},
        {"memo without id", "intra-1.0", replace(" MemoID=\"1\"", ""), false},
        {"thumbnail 81 wide", "intra-1.0", replace("<Width>80<", "<Width>81<"), false},
    };
    for (const auto& c : cases) {
        // The fixture is read again for each case, so no edit carries over to the next one.
        const Verdict v = Validate(c.document, c.edit(Document(c.document)), c.what);
        // Expectations do not end the loop, so one run shows every case that disagrees.
        EXPECT_EQ(v.valid, c.valid) << c.what << "\n" << v.output;
    }
}

// A document written by the text writer with codes turned into texts by the vocabulary is one the
// schema of its version accepts; its escaped texts included.
TEST(ClipSchemaTest, WrittenDocumentPassesItsSchema) {
    // Builds a document in the order the schema demands, checks it as 3.0, and then makes sure
    // that it does not pass as 2.0.
    VESK_REQUIRE_TOOL("xmllint");
    using C = CXMLConvertClip;
    // Sixty-four characters, the length the ID needs; the variants above show that 63 are refused.
    const std::string umid(64, 'A');
    CXMLDocument doc;
    // The attribute list alternates names and values, here the xsi declaration followed by the
    // default namespace of version 3.0.
    doc.SetStartElement("KivoMain", {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance",
                                     "xmlns", NamespaceOf("intra-3.0")});
    doc.SetStartElement("ClipContent");
    // Contains the three characters that would break the markup if the writer did not escape them.
    doc.SetElement("ClipName", "0001<&>");
    doc.SetElement("GlobalClipID", umid);
    doc.SetElement("Duration", 0ul);
    // The arguments are the table, its number of entries and the code to look up; 6 matches the
    // size given for this table in the code table test below.
    doc.SetElement("EditUnit", CXMLConvert::CodeToStr(C::mx_pEditUnit, 6, 3));
    doc.SetStartElement("EssenceList");
    doc.SetStartElement("Video");
    doc.SetElement("VideoFormat", "MXF");
    doc.SetElement("Codec", "DV100_720/50p");
    std::string drop;
    const std::string rate = C::CodeToStrFrameRate(0x020000B2, drop);
    // This rate gives no drop-frame text, so FrameRate is written without the flag. The variants
    // above show the 3.2 schema refusing the flag on 50p.
    EXPECT_TRUE(drop.empty());
    doc.SetElement("FrameRate", rate);
    doc.SetElement("VFRRatio", "25/50",
                   {"VRFRState", CXMLConvert::CodeToStr(C::mx_pVRFRState, 2, 1)});
    std::string timecode;
    CTimecode tc;
    // Reads the timecode and writes it back, so the document holds the converter's own text. Both
    // steps are asserted, because going on without a timecode would only produce a misleading
    // schema failure.
    ASSERT_TRUE(CXMLConvert::StrToTC("10:00:00:00", tc));
    ASSERT_TRUE(CXMLConvert::TCToStr(tc, timecode));
    doc.SetElement("StartTimecode", timecode);
    doc.SetElement("Pulldown", CXMLConvert::CodeToStr(C::mx_pPulldown, 4, 0x140000));
    doc.SetStartElement("VideoIndex");
    doc.SetElement("StartByteOffset", 32768ul);
    doc.SetElement("DataSize", 1ul);
    // The three calls close VideoIndex, Video and EssenceList, innermost first; ClipContent stays
    // open for the metadata.
    doc.SetEndElement();
    doc.SetEndElement();
    doc.SetEndElement();
    doc.SetStartElement("ClipMetadata");
    // Mixes quotes, an ampersand, angle brackets and a CR LF pair, so escaping is tested in free
    // text as well as in the clip name.
    doc.SetElement("UserClipName", "Take \"one\" & <two>\r\nend");
    doc.SetElement("DataSource", CXMLConvert::CodeToStr(C::mx_pDataSource, 2, 1));
    doc.SetElement("ShotMark", CXMLConvert::BoolToStr(true));
    doc.SetStartElement("Access");
    doc.SetElement("CreationDate", "2026-12-14T09:30:00+09:00");
    doc.SetElement("LastUpdateDate", "2026-12-14T09:30:00+09:00");
    // Closes Access, ClipMetadata and ClipContent. The root stays open on purpose, as its end tag
    // comes with the raw text below.
    doc.SetEndElement();
    doc.SetEndElement();
    doc.SetEndElement();
    // Appended as finished markup, so this string has to supply the closing root tag itself; one
    // more SetEndElement before it would close the root twice.
    doc.SetLastString("<UserArea>\n    <own/>\n  </UserArea>\n</KivoMain>\n");
    const Verdict v = Validate("intra-3.0", doc.GetString(), "written");
    EXPECT_TRUE(v.valid) << v.output << "\n" << doc.GetString();
    // Only the namespace differs here. The text carries a user area, which the 2.0 schema refuses
    // in the variants above.
    EXPECT_FALSE(
        Validate("intra-2.0", Relabel(doc.GetString(), "intra-3.0", "intra-2.0"), "written as 2.0")
            .valid);
}

// The schemas and the code tables were both written from the document format; they must agree on
// every text: each entry's text is accepted where it serves, and a case change of it is not.
TEST(ClipSchemaTest, SchemasAcceptEveryTextOfTheCodeTables) {
    // Puts each table text into a fixture where that kind of value occurs and validates the
    // result, then does the same with a slightly altered text that must fail.
    VESK_REQUIRE_TOOL("xmllint");
    using C = CXMLConvertClip;
    const struct {
        const char* table;
        const CXMLConvert::Pair* entries;
        // Has to equal the table's length: a larger number reads past its end, and a smaller one
        // leaves entries untested.
        size_t count;
        const char* document;
        std::string element;  // "<Name>current value</Name>" in the document, once
    } uses[] = {
        {"EditUnit", C::mx_pEditUnit, 6, "intra-3.2", "<EditUnit>1/50</EditUnit>"},
        {"FrameRate", C::mx_pFrameRate, 10, "longg-1.0", "<FrameRate>59.94i</FrameRate>"},
        {"VRFRState", C::mx_pVRFRState, 2, "longg-1.0", "VRFRState=\"constant\""},
        {"Pulldown", C::mx_pPulldown, 4, "longg-1.0", "<Pulldown>2:3</Pulldown>"},
        {"AspectRatio", C::mx_pAspectRatio, 2, "intra-1.0", "<AspectRatio>4:3</AspectRatio>"},
        {"Data", C::mx_pData, 2, "longg-1.0", "<Data>ANC</Data>"},
        {"SamplingRate", C::mx_pSamplingRate, 1, "longg-1.0", "<SamplingRate>48000</SamplingRate>"},
        {"BitsPerSample", C::mx_pBitsPerSample, 2, "longg-1.0",
         "<BitsPerSample>24</BitsPerSample>"},
        {"DataSource", C::mx_pDataSource, 2, "intra-3.2", "<DataSource>SHOOTING</DataSource>"},
        {"Source", C::mx_pSource, 3, "intra-3.2", "<Source>DIVERSED</Source>"},
        {"VoiceSamplingRate", C::mx_pVoiceSamplingRate, 1, "intra-1.0",
         "<VoiceSamplingRate>12000</VoiceSamplingRate>"},
        {"VoiceBitsPerSample", C::mx_pVoiceBitsPerSample, 1, "intra-1.0",
         "<VoiceBitsPerSample>16</VoiceBitsPerSample>"},
        {"RecCondition", C::mx_pRecCondition, 2, "intra-1.0", "<RecCondition>STILL</RecCondition>"},
        {"ProxyFileFormat", C::mx_pProxyFileFormat, 2, "intra-3.2",
         "<ProxyFormat>MOV</ProxyFormat>"},
        {"ProxyVideoCodec", C::mx_pProxyVideoCodec, 2, "intra-3.2",
         "<ProxyVideoCodec>AVC</ProxyVideoCodec>"},
        {"ProxyAudioCodec", C::mx_pProxyAudioCodec, 2, "intra-3.2",
         "<ProxyAudioCodec>LPCM</ProxyAudioCodec>"},
        {"ProxyFrameRate", C::mx_pProxyFrameRate, 8, "intra-3.2",
         "<ProxyFrameRate>50</ProxyFrameRate>"},
        {"ProxyAspectRatio", C::mx_pProxyAspectRatio, 2, "intra-3.2",
         "<AspectRatio>16:9</AspectRatio>"},
        {"OnScreenTimecode", C::mx_pOnScreenTimecode, 2, "intra-3.2",
         "<OnScreenTimecode>OFF</OnScreenTimecode>"},
        {"ProxyAudioSamplingRate", C::mx_pProxyAudioSamplingRate, 3, "intra-3.2",
         "<ProxySamplingRate>16000</ProxySamplingRate>"},
        {"ProxyResolution", C::mx_pProxyResolution, 3, "intra-3.2",
         "<ProxyResolution>1280x720</ProxyResolution>"},
    };
    for (const auto& use : uses) {
        const std::string doc = Document(use.document);
        // The value sits between the first ">" or "=\"" and the next "<" or "\"".
        const bool attribute = use.element.back() == '"';
        // For "<EditUnit>1/50</EditUnit>" the value runs from 10 up to 14; for the attribute
        // VRFRState="constant" it runs from 11 up to 19. A closing quote at the very end is what
        // marks the attribute form.
        const size_t valueStart = attribute ? use.element.find('"') + 1 : use.element.find('>') + 1;
        const size_t valueEnd = use.element.find(attribute ? '"' : '<', valueStart);
        auto with = [&](const std::string& value) {
            std::string element = use.element;
            element.replace(valueStart, valueEnd - valueStart, value);
            // Replaces the whole element and not the bare value, because a short value such as 50
            // could occur elsewhere and Replace insists on a single match.
            return Replace(doc, use.element, element);
        };
        for (size_t i = 0; i < use.count; ++i) {
            const std::string text = use.entries[i].text;
            const std::string label = std::string(use.table) + " " + text;
            const Verdict v = Validate(use.document, with(text), label);
            EXPECT_TRUE(v.valid) << label << "\n" << v.output;
            std::string changed = text;
            // Swaps the case of each letter, so "MOV" becomes "mov" and "59.94i" becomes "59.94I";
            // digits and signs stay as they are.
            for (char& c : changed) c = islower(c) ? toupper(c) : tolower(c);
            // A text without letters survives the swap, so it gets a leading blank instead: "16:9"
            // becomes " 16:9". Without this the valid text would be tested again and the refusal
            // below could not occur.
            if (changed == text) changed = " " + text;
            EXPECT_FALSE(Validate(use.document, with(changed), label + " changed").valid)
                << label << " as " << changed;
        }
    }
    // A resolution written from a size that has no name.
    const std::string other = CXMLConvertClip::CodeToStrProxyResolution(640, 360);
    // The variants above refuse "0640x360" and "640X360", so this passes only if the size is
    // written without leading zeros and with a small x.
    EXPECT_TRUE(Validate("intra-3.2",
                         Replace(Document("intra-3.2"), ">1280x720<", ">" + other + "<"),
                         "resolution 640x360")
                    .valid);
}

// A date is valid exactly when the common base's date-time reads it.
TEST(ClipSchemaTest, DatesAreTheTextsTheDateTimeReads) {
    // The list holds no expected results: for each text the date-time reader gives the answer and
    // the schema has to agree, whether that is yes or no.
    VESK_REQUIRE_TOOL("xmllint");
    CDateTime now;
    now.SetTime(1709249415, 0, 330);
    std::string written;
    // Asserted because the text becomes the first entry below, where the writer's own output goes
    // through the reader and the schema.
    ASSERT_EQ(now.GetLocalTimeString(written), 0);
    // The texts sit around the edges of the calendar and the clock: 29 February in 2000 and in
    // 1900, 30 and 31 April, hour 24, second 60, offsets of 23:59 and 24:00, years 0000 and 9999.
    // Others break the form, with a blank for the T, no zone, a trailing letter or a one-digit
    // month.
    const std::string texts[] = {
        written,
        "2024-02-29T23:30:15Z",
        "2024-02-29T18:30:15-0500",
        "2023-02-29T00:00:00+00:00",
        "2000-02-29T00:00:00+00:00",
        "1900-02-29T00:00:00+00:00",
        "2024-02-30T00:00:00+00:00",
        "2024-04-30T00:00:00+00:00",
        "2024-04-31T00:00:00+00:00",
        "2024-12-31T23:59:59+23:59",
        "2024-13-01T00:00:00+00:00",
        "2024-01-01T24:00:00+00:00",
        "2024-01-01T00:60:00+00:00",
        "2024-01-01T00:00:60+00:00",
        "2024-01-01 00:00:00+00:00",
        "2024-01-01T00:00:00",
        "2024-01-01T00:00:00+24:00",
        "2024-01-01T00:00:00+09:00x",
        "0000-01-01T00:00:00Z",
        "0001-01-01T00:00:00Z",
        "9999-12-31T23:59:59Z",
        "2024-1-01T00:00:00+00:00",
    };
    const std::string current = "<CreationDate>2026-12-14T09:30:00+09:00</CreationDate>";
    for (const std::string& text : texts) {
        // A new object for each text, so that a refused text cannot leave a value behind for the
        // next one.
        CDateTime value;
        // Zero is the reader's success code, so it has to be turned into the yes or no that the
        // schema verdict is compared with.
        const bool read = value.SetLocalTimeString(text) == 0;
        const std::string doc =
            Replace(Document("intra-3.2"), current, "<CreationDate>" + text + "</CreationDate>");
        // Equality catches both kinds of disagreement: a schema that refuses a readable date and
        // one that accepts a date the reader rejects.
        EXPECT_EQ(Validate("intra-3.2", doc, "date " + text).valid, read) << text;
    }
}
