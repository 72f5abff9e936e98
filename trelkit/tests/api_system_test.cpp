// System items and package metadata: the writer's system coder pair and the readers' system
// parser routing elements between the SDTI-CP and proxy parsers, package metadata items both ways,
// and essence marks as KLV (narrow, UTF-16BE as iconv writes it, surrogate pairs, bytes above 0x7F).
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/system.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"
#include "vesk_test/support.h"

namespace {

using namespace klv_test;

// Stands in for the receiving side of both system parsers. One object implements both handler
// interfaces, so the same pointer can be set twice and calls from either parser land in one shared
// log, in the order they arrive. Only the arguments that the tests look at are kept; the others
// leave just their word in the log.
class SystemRecorder : public MXFSDTICPSystemHandler, public MXFPDProxySystemHandler {
public:
    // One word and a semicolon for each call, so a single string comparison checks the order, the
    // number and the kind of calls at once.
    std::string events;
    std::vector<MXFSDTICPSystemMetadata> packs;
    std::vector<TrelkitPackageMetadata> packages;
    std::vector<uint32_t> frameCounts;

    void systemMetadata(const MXFSDTICPSystemMetadata& metadata) override {
        events += "pack;";
        packs.push_back(metadata);
    }
    // The items are copied, so a test can still parse them after the reader has finished.
    void packageMetadata(const klvutil::local_items_t& items) override {
        events += "package;";
        packages.push_back(items);
    }
    void pictureMetadata(const klvutil::local_items_t&) override { events += "picture;"; }
    void soundMetadata(const klvutil::local_items_t&) override { events += "sound;"; }
    void dataMetadata(const klvutil::local_items_t&) override { events += "data;"; }
    void controlData(uint32_t, const std::vector<unsigned char>&) override { events += "control;"; }
    void systemItem(uint32_t frameCount, const std::vector<MXFProxyTimecode>&) override {
        events += "proxy;";
        frameCounts.push_back(frameCount);
    }
};

// Fills the UMID with a pattern that depends on the position: bytes 0, 1 and 2 become 1, 8 and 15,
// and byte 37 wraps from 260 to 4. No two bytes of one UMID are equal, so a shifted or swapped
// copy can't compare equal.
UMID TestUMID(bool extended) {
    UMID umid;
    umid.extended = extended;
    for (size_t i = 0; i < umid.size(); ++i) umid.bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return umid;
}

TEST(TrelkitPackageMetadata, CreatedAndParsed) {
    const UMID basic = TestUMID(false), extended = TestUMID(true);
    // With no KLV bytes given there is no second item at all, rather than an empty one.
    TrelkitPackageMetadata items = createTrelkitPackageMetadata(basic, {});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, 0x83u);
    EXPECT_EQ(items[0].second, Bytes(basic.bytes, basic.bytes + 32));
    items = createTrelkitPackageMetadata(extended, {1, 2, 3});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].second.size(), 64u);
    // The UMID item comes first and the KLV bytes follow under their own tag, copied unchanged.
    EXPECT_EQ(items[1], (std::pair<uint32_t, Bytes>(0x88, {1, 2, 3})));

    auto parsed = parseTrelkitPackageMetadata(items);
    EXPECT_TRUE(parsed.first == extended);
    EXPECT_EQ(parsed.second, (Bytes{1, 2, 3}));
    // No UMID item: a basic UMID of zeros; other tags skipped; the last item of a tag wins.
    parsed = parseTrelkitPackageMetadata({{0x81, {9}}, {0x88, {4}}, {0x88, {5, 6}}});
    EXPECT_FALSE(parsed.first.extended);
    EXPECT_EQ(Bytes(parsed.first.bytes, parsed.first.bytes + 64), Bytes(64, 0));
    EXPECT_EQ(parsed.second, (Bytes{5, 6}));
    // The extended UMID comes first and the basic one last, so the result must also give up the
    // longer form.
    parsed = parseTrelkitPackageMetadata({{0x83, Bytes(extended.bytes, extended.bytes + 64)},
                                          {0x83, Bytes(basic.bytes, basic.bytes + 32)}});
    EXPECT_TRUE(parsed.first == basic);
    // A UMID item must hold 32 or 64 bytes; 16 is refused instead of being padded.
    EXPECT_EQ(Failure([] { parseTrelkitPackageMetadata({{0x83, Bytes(16, 1)}}); }), "assertion failure: valid size");
}

// Turns pairs of hex digits into bytes, so "00e8" gives 0x00 0xE8. A single digit left at the end
// is dropped, and empty text gives no bytes.
Bytes Hex(const std::string& text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(TrelkitPackageKLVMetadata, NarrowEssenceMarks) {
    // A mark is a 16-byte key, a BER length and the text, here one length byte of 3 and three
    // characters.
    Bytes expected(trelkit::KEY_ESSENCE_MARK.bytes, trelkit::KEY_ESSENCE_MARK.bytes + 16);
    expected.insert(expected.end(), {0x03, 'a', 'b', 'c'});
    EXPECT_EQ(createTrelkitPackageKLVMetadata(std::string("abc")), expected);
    EXPECT_EQ(parseTrelkitPackageKLVMetadata(expected), L"abc");

    // 200 is above 127, so the length takes the long form: 0x83 announces three length bytes, 00
    // 00 C8, and the text starts at offset 20.
    const Bytes long_ = createTrelkitPackageKLVMetadata(std::string(200, 'x'));
    ASSERT_EQ(long_.size(), 16u + 4 + 200);
    EXPECT_EQ(Bytes(long_.begin() + 16, long_.begin() + 20), (Bytes{0x83, 0x00, 0x00, 0xC8}));
    EXPECT_EQ(parseTrelkitPackageKLVMetadata(long_), std::wstring(200, L'x'));
    // 127 bytes still take the short form.
    EXPECT_EQ(createTrelkitPackageKLVMetadata(std::string(127, 'y'))[16], 127);

    // Bytes above 0x7F read as the code points of the same value.
    EXPECT_EQ(parseTrelkitPackageKLVMetadata(createTrelkitPackageKLVMetadata(std::string("caf\xE9 \x80\xFF"))),
              std::wstring(L"caf\u00E9 \u0080\u00FF"));
    // Empty text makes no packet, not even a key with length zero. Parsing no bytes gives an empty
    // string again, so the round trip holds.
    EXPECT_TRUE(createTrelkitPackageKLVMetadata(std::string()).empty());
    EXPECT_TRUE(createTrelkitPackageKLVMetadata(std::wstring()).empty());
    EXPECT_EQ(parseTrelkitPackageKLVMetadata({}), L"");
}

TEST(TrelkitPackageKLVMetadata, WideEssenceMarksAsIconvWritesThem) {
    const std::wstring text = L"Sc\u00E8ne 12 \u6F22\u5B57 \U0001F600 fin";
    const Bytes made = createTrelkitPackageKLVMetadata(text);
    // Guards the reads below, which need the key, the length byte at 16 and at least one byte of
    // value.
    ASSERT_GT(made.size(), 17u);
    EXPECT_TRUE(KLVKey(trelkit::KEY_ESSENCE_MARK_WIDE).identical(*reinterpret_cast<const KLVKey*>(made.data())));
    const Bytes value(made.begin() + 17, made.end());
    // The text is 18 UTF-16 units, the emoji counting as two, hence 36 bytes. That fits the short
    // form, so the value starts right after one length byte.
    EXPECT_EQ(made[16], value.size());
    // Without iconv only this comparison is left out; the round trip below still runs.
    if (vesk_test::HaveTool("iconv")) {
        const std::string folder = vesk_test::ScratchDir();
        // The same text as above, spelled as UTF-8 bytes.
        const std::string utf8 = "Sc\xC3\xA8ne 12 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80 fin";
        vesk_test::WriteFileBytes(folder + "/mark.txt", std::vector<uint8_t>(utf8.begin(), utf8.end()));
        // In od, -An drops the offsets and -v stops repeated lines from being folded into an
        // asterisk; tr then removes the spacing, which leaves plain digit pairs for Hex.
        const auto run = vesk_test::Run("iconv -f UTF-8 -t UTF-16BE " + vesk_test::ShellQuote(folder + "/mark.txt") +
                                        " | od -An -v -tx1 | tr -d ' \\n'");
        EXPECT_EQ(value, Hex(run.output));
    }
    EXPECT_EQ(parseTrelkitPackageKLVMetadata(made), text);

    // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the lead D83D and its lower
    // ten, 0x200, the trail DE00, so the value is four bytes, high byte first.
    const Bytes emoji = createTrelkitPackageKLVMetadata(std::wstring(1, wchar_t(0x1F600)));
    EXPECT_EQ(Bytes(emoji.begin() + 16, emoji.end()), (Bytes{0x04, 0xD8, 0x3D, 0xDE, 0x00}));
    // 0x10FFFF is the last code point a surrogate pair can express; this is one past it.
    EXPECT_EQ(Failure([] { createTrelkitPackageKLVMetadata(std::wstring(1, wchar_t(0x110000))); }),
              "assertion failure: expected legal UTF-32 code point");
}

TEST(TrelkitPackageKLVMetadata, LastMarkAmongPacketsAndBadValues) {
    Bytes two = createTrelkitPackageKLVMetadata(std::string("first"));
    const Bytes second = createTrelkitPackageKLVMetadata(std::wstring(L"second"));
    const Bytes other = createTrelkitPackageKLVMetadata(std::string("zz"));
    Bytes otherKey = other;
    otherKey[13] = 0x7E;  // some other individual item: skipped
    two.insert(two.end(), second.begin(), second.end());
    two.insert(two.end(), otherKey.begin(), otherKey.end());
    // The first mark is narrow and the second wide, so the last one wins across both keys, and the
    // unknown packet after it doesn't clear the result.
    EXPECT_EQ(parseTrelkitPackageKLVMetadata(two), L"second");
    EXPECT_EQ(parseTrelkitPackageKLVMetadata(otherKey), L"");

    // Values that break UTF-16 in one way each: half a unit at the end, a trail with no lead
    // before it, and a lead followed by an ordinary letter.
    struct Case {
        const char* name;
        Bytes value;
        const char* failure;
    } cases[] = {
        {"odd", {0x00, 0x41, 0x00}, "assertion failure: correct size of UTF-16 string"},
        {"lone trail", {0xDC, 0x00}, "assertion failure: expected UTF-16 character or leading surrogate"},
        {"lone lead", {0xD8, 0x3D, 0x00, 0x41}, "assertion failure: expected UTF-16 trailing surrogate"},
    };
    for (const Case& c : cases) {
        // The packet is put together by hand because the values are malformed; they are short
        // enough for a single length byte.
        Bytes bytes(trelkit::KEY_ESSENCE_MARK_WIDE.bytes, trelkit::KEY_ESSENCE_MARK_WIDE.bytes + 16);
        bytes.push_back(static_cast<unsigned char>(c.value.size()));
        bytes.insert(bytes.end(), c.value.begin(), c.value.end());
        EXPECT_EQ(Failure([&] { parseTrelkitPackageKLVMetadata(bytes); }), c.failure) << c.name;
    }
    // A length far past the bytes fails as a short read.
    Bytes absurd(trelkit::KEY_ESSENCE_MARK.bytes, trelkit::KEY_ESSENCE_MARK.bytes + 16);
    // 0x88 announces eight length bytes, which claim 0x00FFFFFFFFFFFFF0 bytes of text where only
    // one follows.
    absurd.insert(absurd.end(), {0x88, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 'a'});
    bool badAlloc = false;
    std::string failure;
    // std::bad_alloc derives from std::exception, so it has to be caught first to be told apart
    // from the expected failure.
    try {
        parseTrelkitPackageKLVMetadata(absurd);
    } catch (const std::bad_alloc&) {
        badAlloc = true;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    EXPECT_FALSE(badAlloc);
    EXPECT_NE(failure, "");
}

// The writer's two system coders over one generic-container system coder, read back through the
// splitter into the kit's system parser: each element reaches the parser its key belongs to.
TEST(TrelkitSystemParser, RoutesSDTICPAndProxyElements) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    writer.startStream(true);
    MXFGCSystemCoder gcCoder(&writer);
    // Both handlers write through the one gcCoder, so their packets share a stream and keep the
    // order of the calls below.
    TrelkitSystemCoder coder(&gcCoder);
    MXFSDTICPSystemMetadata pack;
    pack.continuityCount = 7;
    coder.getSDTICPSystemHandler()->systemMetadata(pack);
    coder.getSDTICPSystemHandler()->packageMetadata(createTrelkitPackageMetadata(TestUMID(false), {}));
    coder.getPDProxySystemHandler()->systemItem(3, std::vector<MXFProxyTimecode>(3));
    writer.endStream(false);
    const std::string text = out.str();
    const Bytes bytes(text.begin(), text.end());
    const std::vector<Packet> packets = Walk(bytes);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_TRUE(packets[0].key == mxfkeys::SYSTEM_METADATA_PACK);
    EXPECT_TRUE(trelkit::MASK_GC_SYSTEM_ITEM_ELEMENT.matches(packets[2].key));

    SystemRecorder recorder;
    ErrorRecorder errors;
    TrelkitSystemParser parser;
    parser.setSDTICPSystemHandler(&recorder);
    parser.setPDProxySystemHandler(&recorder);
    parser.setErrorHandler(&errors);
    // Only the system parser is plugged in, as the stream holds nothing but system elements.
    MXFGCSplitter splitter(nullptr, &parser, nullptr);
    MemoryStream in(bytes, true);
    GenericKLVReader reader(&splitter);
    reader.read(in);
    // The order matches the writing calls, with the proxy element reaching its own parser after
    // two SDTI-CP ones.
    EXPECT_EQ(recorder.events, "pack;package;proxy;");
    ASSERT_EQ(recorder.packs.size(), 1u);
    EXPECT_EQ(recorder.packs[0].continuityCount, 7);
    ASSERT_EQ(recorder.packages.size(), 1u);
    EXPECT_TRUE(parseTrelkitPackageMetadata(recorder.packages[0]).first == TestUMID(false));
    EXPECT_EQ(recorder.frameCounts, std::vector<uint32_t>{3});
    EXPECT_EQ(ReportText(errors.reports), "");

    // Without a proxy parser the proxy element is not wanted, and nothing may follow it.
    TrelkitSystemParser sdtiOnly;
    sdtiOnly.setSDTICPSystemHandler(&recorder);
    // This question also chooses the parser for the element that follows. A refusal leaves none
    // chosen, so passing the value on regardless trips the assertion below.
    EXPECT_FALSE(sdtiOnly.wantsSystemElement(packets[2].key));
    EXPECT_EQ(Failure([&] { sdtiOnly.systemLocalSet(packets[2].key, {}); }), "assertion failure: current handler is present");
}

// The three ways of delivering an element all depend on an earlier wantsSystemElement that said
// yes. With no handlers set even that question is answered with no, so nothing can be chosen.
TEST(TrelkitSystemParser, NothingBeforeAnElementIsChosen) {
    TrelkitSystemParser parser;
    EXPECT_EQ(Failure([&] { parser.systemLocalSet(mxfkeys::SYSTEM_METADATA_PACK, {}); }),
              "assertion failure: current handler is present");
    EXPECT_EQ(Failure([&] { parser.systemFixedLengthPack(mxfkeys::SYSTEM_METADATA_PACK, {}); }),
              "assertion failure: current handler is present");
    EXPECT_EQ(Failure([&] { parser.systemVariableLengthPack(mxfkeys::SYSTEM_METADATA_PACK, {}); }),
              "assertion failure: current handler is present");
    EXPECT_FALSE(parser.wantsSystemElement(mxfkeys::SYSTEM_METADATA_PACK));
}

// The readers set the handlers first and the error handler last: the parsers made before still
// report to it.
TEST(TrelkitSystemParser, ErrorHandlerReachesParsersMadeBefore) {
    SystemRecorder recorder;
    ErrorRecorder errors;
    TrelkitSystemParser parser;
    parser.setSDTICPSystemHandler(&recorder);
    parser.setPDProxySystemHandler(&recorder);
    // Set after both handlers on purpose; the reports expected below must still arrive.
    parser.setErrorHandler(&errors);
    const KLVKey stranger = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x7F, 0x00, 0x00});
    // Neither parser takes this key, and the refusal gives one warning in total, not one for each
    // parser.
    EXPECT_FALSE(parser.wantsSystemElement(stranger));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0].kind, "warning");
    // The proxy parser reports a missing item of its set.
    KLVKey proxyKey = mxfkeys::PROXY_SYSTEM_ITEM;
    // Must succeed before the set is handed over, since it is what selects the proxy parser.
    ASSERT_TRUE(parser.wantsSystemElement(proxyKey));
    // An empty set lacks its items, which adds reports beyond the first warning, yet the handler
    // is still called, as the log shows.
    parser.systemLocalSet(proxyKey, {});
    EXPECT_GT(errors.reports.size(), 1u);
    EXPECT_EQ(recorder.events, "proxy;");
}

}  // namespace
