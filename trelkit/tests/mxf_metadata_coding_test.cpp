// Header metadata and index segments between bytes and primed sets or segment records: ffmpeg's
// headers parse without a report and code back byte for byte, their Identification strings agree with
// ffprobe, their index segments cover every frame ffprobe counts; the primer, padding, order hint,
// index grid and hostile cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "ffmpeg_samples.h"
#include "mxf_file_support.h"
#include "metadata_test_sets.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"
#include "trelkit/metadata/value_coding.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/metadata_coding.h"
#include "trelkit/mxf/packs.h"

namespace {

using namespace klv_test;
using metadata_test::SetRecorder;

// Before the parser: the local tags of every collected set in the order they came.
class ItemOrder : public DullKLVFilter {
public:
    // One inner list per wanted set, in stream order, so that an index here can be used for the
    // sets that the parser hands on.
    std::vector<std::vector<uint32_t>> tags;
    using DullKLVFilter::DullKLVFilter;
    // The base class decides first, and a list is opened only for a set it wants. Opening one for
    // a skipped set would shift the later lists against the recorded sets.
    bool startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) override {
        const bool wanted = DullKLVFilter::startLocalSet(key, length, tagType, lengthType);
        if (wanted) tags.emplace_back();
        return wanted;
    }
    // Needs a list opened by startLocalSet, since back() on an empty vector is undefined. The tag
    // is noted before the call goes on to the parser.
    bool startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) override {
        tags.back().push_back(tag);
        return DullKLVFilter::startLocalItem(tag, length, buffer);
    }
};

// Drives `handler` with the packets of a byte buffer. With `seekable` false the stream behaves
// like a pipe, so the reader cannot learn its end by seeking. Exceptions pass through to the
// caller, which is what the tests using Failure() depend on.
void Read(const Bytes& bytes, KLVHandler& handler, ErrorRecorder* errors, bool seekable = true) {
    MemoryStream in(bytes, seekable);
    GenericKLVReader reader(&handler);
    reader.setErrorHandler(errors);
    reader.read(in);
}

// Everything one parse leaves behind. After a parse that ran to its end, tags[i] holds the item
// order of sets.sets[i].
struct Parsed {
    SetRecorder sets;
    ErrorRecorder errors;
    std::vector<std::vector<uint32_t>> tags;
};

// Builds the chain reader, ItemOrder, parser, SetRecorder, with the reader and the parser
// reporting to the same recorder. The tags are copied out only after Read returns: if it throws,
// out.tags stays as it was, while the sets, events and reports received so far can still be
// examined.
void Parse(const Bytes& bytes, Parsed& out) {
    MXFMetadataParser parser(&out.sets);
    parser.setErrorHandler(&out.errors);
    ItemOrder order(&parser);
    Read(bytes, order, &out.errors);
    out.tags = order.tags;
}

// Codes through `coder` into bytes.
template <typename Coder = MXFMetadataCoder>
Bytes Code(const MXFMetadataPrimer& primer, const std::vector<MXFPrimedSet>& sets) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    Coder coder(&writer);
    // The coder accepts only this order: start, one primer, the sets, end. The stream's text is
    // taken after endMetadata, so anything written at the end is included. The coder type is a
    // template parameter so that the format and index primer coders can be run through the same
    // steps.
    coder.startMetadata();
    coder.primer(primer);
    for (const MXFPrimedSet& set : sets) coder.primedSet(set);
    coder.endMetadata();
    const std::string text = out.str();
    return Bytes(text.begin(), text.end());
}

// One line per report, as kind and message. No reports give an empty string, so comparing with ""
// checks for silence and shows the unexpected reports when it fails.
std::string Reports(const ErrorRecorder& errors) {
    std::string text;
    for (const Report& report : errors.reports) text += report.kind + ": " + report.message + "\n";
    return text;
}

// Removes only the zeros at the end, which may terminate or pad a stored string; a zero inside the
// text is kept and would show up as a difference.
std::wstring Trimmed(std::wstring text) {
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// Cuts each character down to one char, which is right only for ASCII text. Other characters would
// be mangled and not match ffprobe's output.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Asks for the bare value, without key or section lines, and strips the line end that ffprobe
// prints. A tag the file does not have yields an empty string, which the caller has to test for.
std::string FfprobeTag(const std::string& path, const std::string& tag) {
    const auto run = vesk_test::Run("ffprobe -v error -show_entries format_tags=" + tag +
                                    " -of default=noprint_wrappers=1:nokey=1 " + vesk_test::ShellQuote(path));
    std::string text = run.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The packets other than fill items, each with its length in the long form of 4 bytes.
Bytes WithoutFillIn0x83Form(const Bytes& bytes) {
    Bytes out;
    for (const Packet& packet : Walk(bytes)) {
        if (mxfutil::isFillItemKey(packet.key)) continue;
        // The size of the value alone: the packet's size less its key and its length field,
        // whatever form that length had.
        const size_t length = packet.offset + packet.size - packet.valueOffset;
        Append(out, packet.key);
        // 0x83 announces three length bytes, so a value of 0x1234 bytes is written as 83 00 12 34.
        // With one common form, two streams that differ only in their length coding and padding
        // compare equal.
        Append(out, {0x83, static_cast<int>(length >> 16), static_cast<int>((length >> 8) & 0xFF),
                     static_cast<int>(length & 0xFF)});
        out.insert(out.end(), bytes.begin() + packet.valueOffset, bytes.begin() + packet.offset + packet.size);
    }
    return out;
}

// Returns 0 when there is no Preface, which would also pass a test for a multiple of 512. A caller
// that needs the set to exist must check for an offset above 0 as well; a primer pack in front
// keeps a real Preface away from 0.
size_t PrefaceOffset(const Bytes& bytes) {
    for (const Packet& packet : Walk(bytes)) {
        if (packet.key == mxfkeys::sets::Preface) return packet.offset;
    }
    return 0;
}

// Makes two round trips for each sample. The first adds order hints and compares bytes, the second
// goes without them and compares the parsed properties, where the order of the items has no
// influence.
TEST(MXFMetadataCoding, FfmpegHeadersParseAndCodeBack) {
    VESK_REQUIRE_TOOL("ffmpeg");
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        const HeaderSection header = HeaderMetadata(FileBytes(SampleFile(sample)));
        Parsed parsed;
        Parse(header.whole, parsed);
        // ffmpeg writes the shortest BER length form of each set: noticed, nothing else.
        int notices = 0;
        for (const Report& report : parsed.errors.reports) {
            EXPECT_TRUE(report.id == mxf_conditions::conditionId(mxf_conditions::NON_STANDARD_LENGTH));
            EXPECT_EQ(report.message.rfind("non-standard BER length form - 0x", 0), 0u) << report.message;
            ++notices;
        }
        EXPECT_GT(notices, 0);
        EXPECT_EQ(parsed.sets.events.front(), "start");
        EXPECT_EQ(parsed.sets.events.back(), "end");
        ASSERT_GT(parsed.sets.sets.size(), 8u);
        // The loop below uses one index for both lists, so the test must not go on if their
        // lengths differ.
        ASSERT_EQ(parsed.tags.size(), parsed.sets.sets.size());

        // With the file's item order as each set's order hint: the file's packets, every length
        // in the coder's 4-byte form, and the Preface on the same 512-byte grid.
        std::map<uint16_t, KLVKey> keyOfTag;
        for (const auto& entry : parsed.sets.primerEntries) keyOfTag[entry.first] = entry.second;
        // A copy, because the second round trip further down needs the sets without the hints.
        std::vector<MXFPrimedSet> hinted = parsed.sets.sets;
        for (size_t i = 0; i < hinted.size(); ++i) {
            std::vector<KLVKey> order;
            // Items carry tags but the hint is a list of keys, so each tag is translated through
            // the file's own primer. at() throws if a tag of the file is not in it.
            for (uint32_t tag : parsed.tags[i]) order.push_back(keyOfTag.at(static_cast<uint16_t>(tag)));
            mxfutil::externalize(hinted[i].properties[mxfkeys::PROPERTY_ORDER_HINT], order, true);
        }
        const Bytes coded = Code(parsed.sets.primerEntries, hinted);
        EXPECT_TRUE(WithoutFillIn0x83Form(coded) == WithoutFillIn0x83Form(header.sets));
        EXPECT_EQ(PrefaceOffset(header.sets) % 512, 0u);
        EXPECT_EQ(PrefaceOffset(coded) % 512, 0u);
        // Excludes the 0 that PrefaceOffset gives for a stream without a Preface and that the
        // check before would accept.
        EXPECT_GT(PrefaceOffset(coded), 0u);

        // parse -> code -> parse: the same sets; the coder's own forms raise no notice.
        Parsed again;
        Parse(Code(parsed.sets.primerEntries, parsed.sets.sets), again);
        EXPECT_EQ(Reports(again.errors), "");
        ASSERT_EQ(again.sets.sets.size(), parsed.sets.sets.size());
        for (size_t i = 0; i < again.sets.sets.size(); ++i) {
            EXPECT_TRUE(again.sets.sets[i].key.identical(parsed.sets.sets[i].key));
            EXPECT_TRUE(again.sets.sets[i].properties == parsed.sets.sets[i].properties) << "set " << i;
        }
    }
}

// Reads the strings out of the parsed properties and asks ffprobe for the same ones, so two
// independent readers have to agree on them.
TEST(MXFMetadataCoding, IdentificationStringsEqualFfprobe) {
    VESK_REQUIRE_TOOL("ffprobe");
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        const std::string& path = SampleFile(sample);
        Parsed parsed;
        Parse(HeaderMetadata(FileBytes(path)).whole, parsed);
        int identifications = 0;
        for (const MXFPrimedSet& set : parsed.sets.sets) {
            if (set.key != mxfkeys::sets::Identification) continue;
            ++identifications;
            const std::pair<const MXFPropertyKey*, const char*> strings[] = {
                {&mxfkeys::identification::companyName, "company_name"},
                {&mxfkeys::identification::productName, "product_name"},
                {&mxfkeys::identification::versionString, "product_version"},
                {&mxfkeys::identification::platform, "application_platform"},
            };
            for (const auto& [property, tag] : strings) {
                std::wstring text;
                mxfutil::internalize(set.properties.at(property->key), text);
                const std::string expected = FfprobeTag(path, tag);
                // Without this, a tag that ffprobe does not print and a property that decodes to
                // nothing would count as equal.
                EXPECT_FALSE(expected.empty()) << tag;
                EXPECT_EQ(Narrow(Trimmed(text)), expected) << tag;
            }
        }
        // Also shows that the comparisons above took place, as the loop would pass silently over a
        // file without this set.
        EXPECT_EQ(identifications, 1);
    }
}

// ---- primer and set conditions ------------------------------------------------------------------

const KLVKey kUid = mxfkeys::metadataRoot::instanceUID.key;

// Codes a primer pack with a length in the 0x83 form. One entry gives a value of 8 + 18 = 26
// bytes, so the length reads 83 00 00 1A. `extra` adds zero bytes after the last entry, which
// makes the value longer than its count says. The top length byte is fixed at 0, so the value must
// stay below 65,536 bytes.
Bytes PrimerPack(const std::vector<MXFPrimerEntry>& entries, size_t extra = 0) {
    Bytes value;
    mxfutil::externalize(value, entries, true);
    AppendZeros(value, extra);
    Bytes out;
    Append(out, mxfkeys::PRIMER_PACK);
    Append(out, {0x83, 0, static_cast<int>(value.size() >> 8), static_cast<int>(value.size() & 0xFF)});
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// A set coded by hand: items of (tag, value).
Bytes LocalSet(const KLVKey& key, const std::vector<std::pair<uint16_t, Bytes>>& items) {
    // An item is a 2-byte tag, a 2-byte length and the value: tag 8001 with the one byte 07
    // becomes 80 01 00 01 07. Items are written just as given, so a test can repeat a tag or use
    // one that the primer lacks, which the coder would not produce.
    Bytes value;
    for (const auto& item : items) {
        Append(value, {item.first >> 8, item.first & 0xFF, static_cast<int>(item.second.size() >> 8),
                       static_cast<int>(item.second.size() & 0xFF)});
        value.insert(value.end(), item.second.begin(), item.second.end());
    }
    Bytes out;
    Append(out, key);
    Append(out, {0x83, 0, static_cast<int>(value.size() >> 8), static_cast<int>(value.size() & 0xFF)});
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes Uid16(int n) { return metadata_test::UidBytes(metadata_test::Uid(n)); }

const KLVKey kDynamic1 = metadata_test::PropertyKey(0x801);
// Left out of SmallPrimer, so it can serve as the conflicting key in the primer tests.
const KLVKey kDynamic2 = metadata_test::PropertyKey(0x802);

// The smallest primer the tests need: the instance UID under its static tag and one property under
// a dynamic tag.
std::vector<MXFPrimerEntry> SmallPrimer() {
    return {{0x3C0A, kUid}, {0x8001, kDynamic1}};
}

// Parses one primer and one set per case and expects warnings only, with the set still handed on.
// The property counts show what became of the items: in the first case 3B05 is not in the small
// primer, so two properties mean that it was resolved through the static one; in the last case the
// unknown tag is dropped and one property is left.
TEST(MXFMetadataCoding, PrimerAndSetConditionsAreReportedAndParsingGoesOn) {
    auto code = [](int nn) { return mxf_conditions::conditionId(mxf_conditions::MXF_FAMILY | nn); };
    MXFPrimerEntry otherUid{0x3C0A, kDynamic2};
    // The static tag of this key is 3B05, so finding it under 8002 is what the parser should
    // notice.
    MXFPrimerEntry staticKeyElsewhere{0x8002, mxfkeys::preface::version.key};
    struct Case {
        const char* name;
        Bytes primer;
        std::vector<std::pair<uint16_t, Bytes>> items;
        std::vector<std::pair<int, std::string>> reports;  // condition nn, text
        size_t properties;                                 // in the set handed on
    };
    // The expected messages contain entries as their own stream operator prints them, so the texts
    // are built with it here and not spelled out.
    std::ostringstream printedOther, printedStatic;
    printedOther << otherUid;
    printedStatic << staticKeyElsewhere;
    const Case cases[] = {
        {"one byte too many: the static primer serves", PrimerPack(SmallPrimer(), 1),
         {{0x3C0A, Uid16(1)}, {0x3B05, {1, 3}}},
         {{0x0301, "invalid primer value - assertion failure: valid external length"}}, 2},
        {"3C0A with another key", PrimerPack({otherUid}), {{0x3C0A, Uid16(1)}},
         {{0x0302, "non-standard primer key - " + printedOther.str()}}, 1},
        {"a static key under a dynamic tag", PrimerPack({{0x3C0A, kUid}, staticKeyElsewhere}), {{0x3C0A, Uid16(1)}},
         {{0x0303, "non-standard primer tag - " + printedStatic.str()}}, 1},
        {"tag 8001 twice: the first key wins", PrimerPack({{0x3C0A, kUid}, {0x8001, kDynamic1}, {0x8001, kDynamic2}}),
         {{0x3C0A, Uid16(1)}, {0x8001, {7}}},
         {{0x0304, "inconsistent primer key - { 80.01, " + Text(kDynamic2) + " }"}}, 2},
        {"one key under two tags", PrimerPack({{0x3C0A, kUid}, {0x8001, kDynamic1}, {0x8003, kDynamic1}}),
         {{0x3C0A, Uid16(1)}}, {{0x0305, "inconsistent primer tag - { 80.03, " + Text(kDynamic1) + " }"}}, 1},
        {"a repeated tag: the first value stays", PrimerPack(SmallPrimer()),
         {{0x3C0A, Uid16(1)}, {0x8001, {1}}, {0x8001, {2, 2}}}, {{0x0401, "unexpected repeated property - 80.01"}}, 2},
        {"a tag the primer lacks", PrimerPack(SmallPrimer()), {{0x3C0A, Uid16(1)}, {0x8009, {1}}},
         {{0x0402, "tag missing in primer - 80.09"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.primer;
        const Bytes set = LocalSet(metadata_test::kFolderSet, c.items);
        bytes.insert(bytes.end(), set.begin(), set.end());
        Parsed parsed;
        Parse(bytes, parsed);
        // Must hold before the loop, which indexes both lists by the number of expected reports.
        ASSERT_EQ(parsed.errors.reports.size(), c.reports.size()) << Reports(parsed.errors);
        for (size_t i = 0; i < c.reports.size(); ++i) {
            EXPECT_EQ(parsed.errors.reports[i].kind, "warning");
            EXPECT_TRUE(parsed.errors.reports[i].id == code(c.reports[i].first));
            EXPECT_EQ(parsed.errors.reports[i].message, c.reports[i].second);
        }
        ASSERT_EQ(parsed.sets.sets.size(), 1u);
        const MXFPropertyMap& properties = parsed.sets.sets[0].properties;
        EXPECT_EQ(properties.size(), c.properties);
        // The UID is looked for by value and not by key, because in one case the primer maps 3C0A
        // to a different key.
        EXPECT_TRUE(std::any_of(properties.begin(), properties.end(), [](const auto& p) { return p.second == Uid16(1); }));
        // In the repeated tag case the first value has one byte and the second has two, so the
        // size tells which one was kept.
        if (properties.count(kDynamic1)) { EXPECT_EQ(properties.at(kDynamic1).size(), 1u); }
    }
}

TEST(MXFMetadataCoding, NonStandardLengthsAreNoticed) {
    // Two sets coded by the writer: one with BER item lengths, one with 4-byte ones.
    std::ostringstream out;
    GenericKLVWriter writer(out);
    writer.startStream(true);
    // The primer pack goes out with 4-byte lengths, the form that raises no notice, so the reports
    // checked below come from the two sets alone.
    writer.changeBERLengthForm(0x83);
    klvutil::codeFixedLengthPack(writer, mxfkeys::PRIMER_PACK, [] {
        Bytes value;
        mxfutil::externalize(value, SmallPrimer(), true);
        return value;
    }());
    KLVKey ber = metadata_test::kFolderSet, wide = metadata_test::kFolderSet;
    // Byte 5 of a set key tells how its item tags and lengths are coded. Replacing it by 0x13 or
    // 0x73 keeps the 2-byte tags and changes the lengths to BER or 4 bytes.
    ber[5] = 0x13;
    wide[5] = 0x73;
    writer.changeBERLengthForm(0x81);
    klvutil::codeLocalSet(writer, ber, {{0x3C0A, Uid16(1)}}, 0x81);
    klvutil::codeLocalSet(writer, wide, {{0x3C0A, Uid16(2)}}, 0x81);
    writer.endStream(false);
    const std::string text = out.str();
    Parsed parsed;
    Parse(Bytes(text.begin(), text.end()), parsed);
    // The notice about form 0x81 is expected once, although nothing here changes the form between
    // the two sets. The notices about item lengths come one for each of the two types.
    EXPECT_EQ(Reports(parsed.errors),
              "warning: non-standard BER length form - 0x81\n"
              "warning: non-standard local item length type - BER\n"
              "warning: non-standard local item length type - Fixed 4 byte\n");
    EXPECT_EQ(parsed.sets.sets.size(), 2u);
}

// Without a primer the tags of a set cannot be resolved, and unlike the conditions above this ends
// the parse with an exception. The handler is still sent its end call, so a receiver can rely on
// the pair of start and end.
TEST(MXFMetadataCoding, ASetBeforeThePrimerFails) {
    Parsed parsed;
    EXPECT_EQ(Failure([&] { Parse(LocalSet(metadata_test::kFolderSet, {{0x3C0A, Uid16(1)}}), parsed); }),
              "assertion failure: before primed set");
    EXPECT_EQ(parsed.sets.events.back(), "end");
}

TEST(MXFMetadataCoding, HostilePrimersAllocateLittle) {
    // A count of 0xFFFFFFFF in a value of 8 + 18 bytes: reported, the static primer used.
    Bytes forged = PrimerPack(SmallPrimer());
    // The count starts at byte 20, after the 16-byte key and the 4-byte length. The entries run
    // out while it is being worked off, hence the message about get(); bytes left over after the
    // last entry give the one about the external length instead.
    forged[20] = forged[21] = forged[22] = forged[23] = 0xFF;
    Parsed parsed;
    Parse(forged, parsed);
    ASSERT_EQ(parsed.errors.reports.size(), 1u);
    EXPECT_EQ(parsed.errors.reports[0].message, "invalid primer value - assertion failure: successful get()");
    EXPECT_EQ(parsed.sets.primerEntries.size(), mxfprimers::defaultPrimer().size());

    // A primer pack announcing 2^60 bytes on a pipe: the stream ends long before.
    Bytes huge;
    Append(huge, mxfkeys::PRIMER_PACK);
    // 0x88 announces eight length bytes, and a leading 0x10 followed by seven zeros is 2^60.
    Append(huge, {0x88, 0x10, 0, 0, 0, 0, 0, 0, 0});
    AppendZeros(huge, 5000);
    // A set item with a BER length of 2^60, after a good primer.
    Bytes hugeItem = PrimerPack(SmallPrimer());
    KLVKey berSet = metadata_test::kFolderSet;
    berSet[5] = 0x13;
    Append(hugeItem, berSet);
    // The set itself claims 0x2000 = 8,192 bytes. Its first item has tag 3C0A and a length in the
    // form 0x88, so the huge number sits inside a set whose own length looks ordinary.
    Append(hugeItem, {0x83, 0, 0x20, 0, 0x3C, 0x0A, 0x88, 0x10, 0, 0, 0, 0, 0, 0, 0});
    AppendZeros(hugeItem, 5000);
    for (const Bytes* input : {&huge, &hugeItem}) {
        // Both kinds of stream must end in the same failure, whether or not the reader could find
        // the stream's size by seeking.
        for (bool seekable : {false, true}) {
            Parsed piped;
            MXFMetadataParser parser(&piped.sets);
            const std::string failure = Failure([&] { Read(*input, parser, &piped.errors, seekable); });
            // The stream's end, found before any allocation of that size.
            EXPECT_EQ(failure, "unsuccessful read()");
            EXPECT_EQ(piped.sets.events.back(), "end");
        }
    }
}

// ---- coding ---------------------------------------------------------------------------------

MXFMetadataPrimer PrimerOf(const std::vector<MXFPrimerEntry>& entries) {
    // Turns primer entries into the tag and key pairs that the coders take, in the same order.
    MXFMetadataPrimer primer;
    for (const auto& entry : entries) primer.emplace_back(entry.localTag, entry.key);
    return primer;
}

TEST(MXFMetadataCoding, OrderHintComesFirstAndIsNotWritten) {
    const KLVKey a = metadata_test::PropertyKey(0x801), b = metadata_test::PropertyKey(0x802),
                 c = metadata_test::PropertyKey(0x803);
    MXFPrimedSet set;
    set.key = metadata_test::kFolderSet;
    set.properties[a] = {0xA};
    set.properties[b] = {0xB};
    set.properties[c] = {0xC};
    // The hint names c and a but not b. The named properties are written first in the hint's order
    // and the remaining one follows, which gives 8003, 8001, 8002.
    mxfutil::externalize(set.properties[mxfkeys::PROPERTY_ORDER_HINT], std::vector<KLVKey>{c, a}, true);
    set.properties[mxfkeys::PRIMED_SET_ORDER] = {1, 2, 3};  // private: never written
    // The primer holds neither of the private keys in the set. They are passed over, whereas an
    // ordinary property missing from the primer stops the coding, as the `unknown` set below
    // shows.
    const MXFMetadataPrimer primer = {{0x8001, a}, {0x8002, b}, {0x8003, c}};
    const Bytes coded = Code(primer, {set});
    const Bytes expected = [&] {
        Bytes out = PrimerPack({{0x8001, a}, {0x8002, b}, {0x8003, c}});
        const Bytes lset = LocalSet(set.key, {{0x8003, {0xC}}, {0x8001, {0xA}}, {0x8002, {0xB}}});
        out.insert(out.end(), lset.begin(), lset.end());
        return out;
    }();
    EXPECT_TRUE(coded == expected);

    MXFPrimedSet repeated = set;
    mxfutil::externalize(repeated.properties[mxfkeys::PROPERTY_ORDER_HINT], std::vector<KLVKey>{c, a, c}, true);
    EXPECT_EQ(Failure([&] { Code(primer, {repeated}); }), "assertion failure: no repeated properties in order hint");
    MXFPrimedSet unknown = set;
    unknown.properties[metadata_test::PropertyKey(0x804)] = {1};
    EXPECT_EQ(Failure([&] { Code(primer, {unknown}); }), "assertion failure: valid property key");
    // An empty result from Failure() means that nothing was thrown: a primer without sets is
    // valid.
    EXPECT_EQ(Failure([&] { Code(primer, {}); }), "");
    // The coder refuses a primer with one tag for two keys, or one key under two tags. The parser
    // only warns about the same contradictions and keeps going.
    EXPECT_EQ(Failure([&] { Code(MXFMetadataPrimer{{0x8001, a}, {0x8001, b}}, {}); }),
              "assertion failure: consistent primer tag -> key");
    EXPECT_EQ(Failure([&] { Code(MXFMetadataPrimer{{0x8001, a}, {0x8002, a}}, {}); }),
              "assertion failure: consistent primer key -> tag");
}

// Checks each call both too early and, for start and primer, a second time. The same coder is used
// throughout, so the test also shows that a refused call leaves the state alone: after the second
// start has failed, the primer is still accepted.
TEST(MXFMetadataCoding, CallsOutOfOrderFail) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    MXFMetadataCoder coder(&writer);
    MXFPrimedSet set;
    set.key = metadata_test::kFolderSet;
    EXPECT_EQ(Failure([&] { coder.primer({}); }), "assertion failure: before primer");
    coder.startMetadata();
    EXPECT_EQ(Failure([&] { coder.startMetadata(); }), "assertion failure: before start");
    EXPECT_EQ(Failure([&] { coder.primedSet(set); }), "assertion failure: before primed set");
    coder.primer({});
    EXPECT_EQ(Failure([&] { coder.primer({}); }), "assertion failure: before primer");
    KLVKey fourByteTags = set.key;
    // 0x5B in byte 5 stands for 4-byte tags. The primer has to be coded before this check, since
    // otherwise the call would already fail for being out of order.
    fourByteTags[5] = 0x5B;
    set.key = fourByteTags;
    EXPECT_EQ(Failure([&] { coder.primedSet(set); }), "assertion failure: supported tag type");
    coder.endMetadata();
}

TEST(MXFMetadataCoding, PrefaceOfVersion0103IsAlignedTo512) {
    // A primer of 1,000 bytes: 16 + 4 + 8 + 18 x 54 = 1,000.
    std::vector<MXFPrimerEntry> entries(mxfprimers::defaultPrimer().begin(), mxfprimers::defaultPrimer().begin() + 54);
    // From version 0x0103 on, a fill item of 1,024 - 1,000 = 24 bytes moves the Preface to the
    // next multiple of 512. With 0x0102 it follows the primer directly at 1,000.
    for (uint16_t version : {0x0103, 0x0104, 0x0102}) {
        SCOPED_TRACE(version);
        MXFPrimedSet preface;
        preface.key = mxfkeys::sets::Preface;
        preface.properties[kUid] = Uid16(1);
        // The version property is two big-endian bytes, so 0x0103 is stored as 01 03. The first 54
        // entries of the default primer include the tags for both properties set here, 3C0A and
        // 3B05.
        preface.properties[mxfkeys::preface::version.key] = {static_cast<unsigned char>(version >> 8),
                                                             static_cast<unsigned char>(version)};
        const Bytes coded = Code(PrimerOf(entries), {preface});
        const std::vector<Packet> packets = Walk(coded);
        ASSERT_EQ(packets[0].size, 1000u);
        if (version >= 0x0103) {
            ASSERT_EQ(packets.size(), 3u);
            EXPECT_TRUE(mxfutil::isFillItemKey(packets[1].key));
            EXPECT_EQ(packets[2].offset, 1024u);
        } else {
            ASSERT_EQ(packets.size(), 2u);
            EXPECT_EQ(packets[1].offset, 1000u);
        }
        EXPECT_TRUE(packets.back().key.identical(mxfkeys::sets::Preface));
    }
    // A version that does not decode asks for no padding.
    MXFPrimedSet odd;
    odd.key = mxfkeys::sets::Preface;
    // Three bytes where the version takes two. The result is just the primer and the set, with no
    // fill item between them.
    odd.properties[mxfkeys::preface::version.key] = {1, 3, 0};
    EXPECT_EQ(Walk(Code(PrimerOf(entries), {odd})).size(), 2u);
}

// Runs the two coders that extend the primer they are given. The format coder puts the static
// entries first and the caller's after them; the index coder keeps the caller's entries in front
// and appends the index tags that are not there yet.
TEST(MXFMetadataCoding, FormatAndIndexPrimerCoders) {
    const Bytes format = Code<MXFFormatMetadataCoder>({}, {});
    ASSERT_EQ(Walk(format).size(), 1u);
    // The value is 8 + 123 x 18 = 2,222 bytes, behind a 16-byte key and a 4-byte length, although
    // the primer passed in was empty.
    EXPECT_EQ(format.size(), 16u + 4 + 2222);
    Parsed parsed;
    Parse(format, parsed);
    EXPECT_EQ(Reports(parsed.errors), "");
    EXPECT_EQ(parsed.sets.primerEntries.size(), 123u);

    const Bytes withOne = Code<MXFFormatMetadataCoder>({{0x8001, kDynamic1}}, {});
    Parsed one;
    Parse(withOne, one);
    ASSERT_EQ(one.sets.primerEntries.size(), 124u);
    EXPECT_EQ(one.sets.primerEntries.back().first, 0x8001);

    const Bytes plus = Code<MXFMetadataPlusIndexPrimerCoder>({{0x3F07, mxfkeys::indexSegment::bodySID.key},
                                                              {0x8001, kDynamic1}},
                                                             {});
    Parsed index;
    Parse(plus, index);
    std::vector<uint16_t> tags;
    for (const auto& entry : index.sets.primerEntries) tags.push_back(entry.first);
    // 3F07 appears only once, at the place the caller gave it, and the added tags end at 3F0D:
    // 3F0E, which the static index primer does hold, is not among them.
    EXPECT_EQ(tags, (std::vector<uint16_t>{0x3F07, 0x8001, 0x3C0A, 0x3F05, 0x3F06, 0x3F08, 0x3F09, 0x3F0A, 0x3F0B,
                                           0x3F0C, 0x3F0D}));
    EXPECT_EQ(Reports(index.errors), "");
}

// ---- index segments -------------------------------------------------------------------------

class SegmentRecorder : public MXFIndexHandler {
public:
    // Keeps the order of the calls apart from the segments, so a test can check that a segment
    // came between start and end.
    std::vector<std::string> events;
    std::vector<MXFIndexTableSegment> segments;
    void startIndex() override { events.push_back("start"); }
    void endIndex() override { events.push_back("end"); }
    void handle(const MXFIndexTableSegment& segment) override {
        events.push_back("segment");
        // Stores a copy, so the segments can be examined after the parser is gone.
        segments.push_back(segment);
    }
};

struct IndexParsed {
    SegmentRecorder segments;
    ErrorRecorder errors;
};

// Parses without a primer in front, since index tags resolve through the static one. Results are
// added to `out`, so several calls with the same object collect their segments and reports in one
// place.
void ParseIndex(const Bytes& bytes, IndexParsed& out) {
    MXFIndexParser parser(&out.segments);
    parser.setErrorHandler(&out.errors);
    Read(bytes, parser, &out.errors);
}

// Codes the segments in one run from startIndex to endIndex. The alignment is set before the
// start; 0 turns the grid off, so that segments follow one another without fill items.
Bytes CodeIndex(const std::vector<MXFIndexTableSegment>& segments, uint64_t alignment = 512) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    MXFIndexCoder coder(&writer);
    coder.setAlignment(alignment);
    coder.startIndex();
    for (const auto& segment : segments) coder.handle(segment);
    coder.endIndex();
    const std::string text = out.str();
    return Bytes(text.begin(), text.end());
}

// A segment set in the 4-byte BER form with an empty index entry array item added at its end.
Bytes WithEmptyEntryArray(Bytes set) {
    // The code below overwrites bytes 17 to 19 as the length, which is right only for the 0x83
    // form. The set is taken by value, so the caller's bytes stay as they were.
    EXPECT_EQ(set.at(16), 0x83);
    // Twelve bytes: tag 3F0A, the length 8, and a count and an entry size that are both 0.
    Append(set, {0x3F, 0x0A, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0});
    // The key and the length field take 16 + 4 = 20 bytes that the length does not count. A set of
    // 100 bytes grows to 112 and its length becomes 92.
    const size_t length = set.size() - 20;
    set[17] = static_cast<unsigned char>(length >> 16);
    set[18] = static_cast<unsigned char>(length >> 8);
    set[19] = static_cast<unsigned char>(length);
    return set;
}

// The option -count_frames makes ffprobe read the stream through, which nb_read_frames needs. The
// output keeps its line end; the callers turn it into a number with atoi or atoll, which stop
// there.
std::string FfprobeStream(const std::string& path, const std::string& stream, const std::string& entry) {
    const auto run = vesk_test::Run("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries stream=" +
                                    entry + " -of default=noprint_wrappers=1:nokey=1 " + vesk_test::ShellQuote(path));
    return run.output;
}

TEST(MXFIndexCoding, FfmpegSegmentsCoverEveryFrameAndCodeBack) {
    VESK_REQUIRE_TOOL("ffprobe");
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        const std::string& path = SampleFile(sample);
        const Bytes file = FileBytes(path);
        IndexParsed parsed;
        int segmentPackets = 0;
        for (const Packet& packet : Walk(file)) {
            if (packet.key != mxfkeys::INDEX_TABLE_SEGMENT) continue;
            ++segmentPackets;
            // Each segment is cut out and parsed as a stream of its own, so that it can be
            // compared with its own bytes after coding it again.
            const Bytes one(file.begin() + packet.offset, file.begin() + packet.offset + packet.size);
            const size_t before = parsed.segments.segments.size();
            ParseIndex(one, parsed);
            ASSERT_EQ(parsed.segments.segments.size(), before + 1);
            // Coded back with the same properties, the same bytes; the coder writes an empty index entry
            // array where ffmpeg leaves it out.
            const MXFIndexTableSegment& segment = parsed.segments.segments.back();
            // Alignment 0 keeps fill items out of the comparison, which is for the one set alone.
            EXPECT_TRUE(CodeIndex({segment}, 0) == (segment.IndexEntryArray.empty() ? WithEmptyEntryArray(one) : one));
        }
        EXPECT_EQ(Reports(parsed.errors), "");
        ASSERT_GT(segmentPackets, 0);

        if (std::string(sample.name) == "opatom_pcm") {
            // Sound in edit units of one sample: the constant size times ffprobe's sample count is
            // the essence.
            ASSERT_EQ(parsed.segments.segments.size(), 1u);
            const MXFIndexTableSegment& segment = parsed.segments.segments[0];
            EXPECT_EQ(segment.IndexDuration, 0);
            uint64_t essence = 0;
            for (const Packet& packet : Walk(file)) {
                // Counts only the values of the essence packets, without their keys and lengths.
                // With 2 bytes per unit, for example, 48,000 samples would have to add up to
                // 96,000 bytes.
                if (mxfkeys::GC_ESSENCE_ELEMENT.matches(packet.key)) essence += packet.offset + packet.size - packet.valueOffset;
            }
            const long long samples = std::atoll(FfprobeStream(path, "a:0", "duration_ts").c_str());
            EXPECT_GT(samples, 0);
            EXPECT_EQ(segment.EditUnitByteCount * static_cast<uint64_t>(samples), essence);
            continue;
        }
        const int frames = std::atoi(FfprobeStream(path, "v:0", "nb_read_frames").c_str());
        ASSERT_GT(frames, 0);
        // A set of edit units, so units covered by more than one segment count once. A gap would
        // make it smaller than the number of frames, and the check of the last unit catches
        // coverage that runs on too far.
        std::set<long long> covered;
        for (const MXFIndexTableSegment& segment : parsed.segments.segments) {
            if (segment.EditUnitByteCount != 0) {
                // Constant size, no duration: the segment stands for every edit unit of its body.
                EXPECT_EQ(segment.IndexDuration, 0);
                for (long long unit = 0; unit < frames; ++unit) covered.insert(unit);
            } else {
                EXPECT_EQ(static_cast<long long>(segment.IndexEntryArray.size()), segment.IndexDuration);
                // Positions within a segment are relative, so its start is added: a segment
                // starting at 12 with a duration of 3 covers units 12, 13 and 14.
                for (long long unit = 0; unit < segment.IndexDuration; ++unit) covered.insert(segment.IndexStartPosition + unit);
            }
        }
        EXPECT_EQ(covered.size(), static_cast<size_t>(frames));
        EXPECT_EQ(*covered.rbegin(), frames - 1);
    }
}

// The grid test depends on this exact size. Changing the number of entries here also changes the
// offsets and sizes expected there.
MXFIndexTableSegment SegmentOfSize300() {
    // 16 + 4 + (3C0A 20, 3F0B 12, 3F0C 12, 3F0D 12, 3F05 8, 3F06 8, 3F07 8, 3F08 5, 3F09 4 + 8 + 6,
    // 3F0A 4 + 8 + 11 x 15) = 300.
    MXFIndexTableSegment segment;
    segment.IndexEditRate = {25, 1};
    segment.BodySID = 1;
    segment.DeltaEntryArray.resize(1);
    // Entries as constructed have no slice offsets and take 11 bytes each. The duration below is
    // set to the same 15, because the parser warns when the two disagree.
    segment.IndexEntryArray.resize(15);
    segment.IndexDuration = 15;
    return segment;
}

TEST(MXFIndexCoding, SegmentsStartOnTheAlignmentGrid) {
    const MXFIndexTableSegment segment = SegmentOfSize300();
    const Bytes aligned = CodeIndex({segment, segment});
    const std::vector<Packet> packets = Walk(aligned);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].size, 300u);
    EXPECT_TRUE(mxfutil::isFillItemKey(packets[1].key));
    // 512 - 300 = 212 bytes are left up to the next grid position. The second segment then ends at
    // 512 + 300 = 812.
    EXPECT_EQ(packets[1].size, 212u);
    EXPECT_EQ(packets[2].offset, 512u);
    EXPECT_EQ(aligned.size(), 812u);  // nothing after the last segment

    const std::vector<Packet> adjacent = Walk(CodeIndex({segment, segment}, 0));
    ASSERT_EQ(adjacent.size(), 2u);
    EXPECT_EQ(adjacent[1].offset, 300u);

    // An all-zero instance UID is replaced by a new one each time.
    IndexParsed parsed;
    MXFIndexTableSegment zero = segment;
    std::memset(zero.InstanceUID.bytes, 0, 16);
    ParseIndex(CodeIndex({zero, zero}), parsed);
    ASSERT_EQ(parsed.segments.segments.size(), 2u);
    EXPECT_TRUE(parsed.segments.segments[0].InstanceUID != parsed.segments.segments[1].InstanceUID);
    EXPECT_TRUE(parsed.segments.segments[0].InstanceUID != zero.InstanceUID);

    // Unequal entries cannot be coded.
    MXFIndexTableSegment unequal = segment;
    // One slice offset makes this entry 15 bytes long while the others have 11. The array states a
    // single entry size for all, so the coder refuses the segment.
    unequal.IndexEntryArray[1].SliceOffsets.push_back(1);
    EXPECT_EQ(Failure([&] { CodeIndex({unequal}); }), "assertion failure: valid entry externalize()");

    std::ostringstream out;
    GenericKLVWriter writer(out);
    MXFIndexCoder coder(&writer);
    // As with the metadata coder, a segment is accepted only after the start call, and a second
    // start before the end is refused.
    EXPECT_EQ(Failure([&] { coder.handle(segment); }), "assertion failure: before index table segment");
    coder.startIndex();
    EXPECT_EQ(Failure([&] { coder.startIndex(); }), "assertion failure: before start");
    coder.endIndex();
}

// A segment set coded by hand from (tag, value) items.
Bytes SegmentSet(const std::vector<std::pair<uint16_t, Bytes>>& items) { return LocalSet(mxfkeys::INDEX_TABLE_SEGMENT, items); }

// Big-endian with a chosen width: Be(1000, 5) gives 00 00 00 03 E8. A width of 0 gives no bytes,
// which the entry builder below uses for entries without slice offsets.
Bytes Be(uint64_t value, int bytes) {
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Parses one segment per case and compares the reports, the damage text and what is left in the
// segment. A value that cannot be decoded is reported and the segment is still handed on. Later
// checks then see the property as unset: the 5-byte EditUnitByteCount draws the same two warnings
// as a constant size of 0.
TEST(MXFIndexCoding, ParserReportsAndGoesOn) {
    typedef std::vector<std::pair<uint16_t, Bytes>> Items;
    // The positions in this list matter. Cases replace items[4], the EditUnitByteCount, and
    // items[2], the start position, and withoutBodySID drops the last item.
    const auto base = [](uint32_t editUnitByteCount, long long duration) {
        return Items{{0x3C0A, Uid16(1)}, {0x3F0B, Cat({Be(25, 4), Be(1, 4)})}, {0x3F0C, Be(0, 8)},
                     {0x3F0D, Be(duration, 8)}, {0x3F05, Be(editUnitByteCount, 4)}, {0x3F07, Be(1, 4)}};
    };
    auto with = [](Items items, std::initializer_list<std::pair<uint16_t, Bytes>> more) {
        items.insert(items.end(), more.begin(), more.end());
        return items;
    };
    auto withoutBodySID = [&] {
        Items items = base(1000, 0);
        items.pop_back();
        return items;
    };
    // `count` entries of `size` bytes, each with `sliceOffsets` offsets.
    auto entries = [](int count, int size, int sliceOffsets) {
        Bytes out = Cat({Be(count, 4), Be(size, 4)});
        for (int i = 0; i < count; ++i) {
            // Three leading bytes, an 8-byte stream offset and the slice offsets: 11 bytes without
            // any and 15 with one, whose value is 7. `size` must not be smaller than that, since
            // the padding is the difference of the two.
            const Bytes entry = Cat({Bytes{0, 0, 0x80}, Be(i * 100, 8), Be(7, 4 * sliceOffsets)});
            out.insert(out.end(), entry.begin(), entry.end());
            AppendZeros(out, size - entry.size());
        }
        return out;
    };
    // A delta entry array whose count and entry size say `count` and `size` over `held` bytes.
    auto deltas = [](int count, int size, size_t held) { return Cat({Be(count, 4), Be(size, 4), Bytes(held, 0)}); };
    struct Case {
        const char* name;
        Items items;
        std::string reports;
        size_t entries;
        // What the segment's Damage says after "the " and the property's name and byte; its tag.
        std::string damage = "";
        // The tag of the item that the damage text is about. 0 means that no damage is expected,
        // and DamageAt then has to be -1.
        uint16_t damagedTag = 0;
    };
    const Case cases[] = {
        {"constant size", base(1000, 0), "", 0},
        {"no bodySID", withoutBodySID(), "error 0403: missing bodySID\n", 0},
        {"a 3-byte IndexSID", with(base(1000, 0), {{0x3F06, Be(1, 3)}}),
         "error 0404: invalid indexSID value - assertion failure: successful get()\n", 0,
         "IndexSID is 3 bytes long, where it takes 4", 0x3F06},
        {"a 5-byte EditUnitByteCount", [&] { Items items = base(1000, 0); items[4].second = Be(1000, 5); return items; }(),
         "error 0404: invalid editUnitByteCount value - assertion failure: valid external length\n"
         "warning 0008: inconsistent indexDuration and editUnitByteCount\n"
         "warning 0008: inconsistent editUnitByteCount and indexEntryArray\n", 0,
         "EditUnitByteCount is 5 bytes long, where it takes 4", 0x3F05},
        {"three delta entries in the bytes of two", with(base(1000, 0), {{0x3F09, deltas(3, 6, 12)}}),
         "error 0404: invalid deltaEntryArray value - assertion failure: successful get()\n", 0,
         "DeltaEntryArray counts 3 entries of 6 bytes, but holds 12 bytes of entries", 0x3F09},
        {"two delta entries in the bytes of three", with(base(1000, 0), {{0x3F09, deltas(2, 6, 18)}}),
         "error 0404: invalid deltaEntryArray value - assertion failure: valid external length\n", 0,
         "DeltaEntryArray counts 2 entries of 6 bytes, but holds 18 bytes of entries", 0x3F09},
        {"delta entries of 5 bytes", with(base(1000, 0), {{0x3F09, deltas(2, 5, 10)}}),
         "error 0404: invalid deltaEntryArray value - assertion failure: valid external length\n", 0,
         "DeltaEntryArray gives entries of 5 bytes, where each takes at least 6", 0x3F09},
        {"a delta entry array of 7 bytes", with(base(1000, 0), {{0x3F09, Bytes(7, 0)}}),
         "error 0404: invalid deltaEntryArray value - assertion failure: successful get()\n", 0,
         "DeltaEntryArray is 7 bytes long, too short for its count and entry size", 0x3F09},
        {"two delta entries", with(base(1000, 0), {{0x3F09, deltas(2, 6, 12)}}), "", 0},
        {"constant size 0", base(0, 0),
         "warning 0008: inconsistent indexDuration and editUnitByteCount\n"
         "warning 0008: inconsistent editUnitByteCount and indexEntryArray\n", 0},
        {"ten entries over nine units", with(base(0, 9), {{0x3F0A, entries(10, 11, 0)}}),
         "warning 0008: inconsistent indexDuration and indexEntryArray\n", 10},
        {"constant size not at 0", [&] { Items items = base(1000, 0); items[2].second = Be(5, 8); return items; }(),
         "warning 0008: inconsistent editUnitByteCount and indexStartPosition\n", 0},
        {"entries of 15 bytes with one slice", with(base(0, 2), {{0x3F08, {1}}, {0x3F0A, entries(2, 15, 1)}}), "", 2},
        {"entries of 14 bytes with one slice", with(base(0, 2), {{0x3F08, {1}}, {0x3F0A, entries(2, 14, 0)}}),
         "error 0404: invalid indexEntryArray value - assertion failure: valid external length\n"
         "warning 0008: inconsistent editUnitByteCount and indexEntryArray\n", 0,
         "IndexEntryArray gives entries of 14 bytes, where each takes at least 15", 0x3F0A},
        {"three index entries in the bytes of two", with(base(0, 3), {{0x3F0A, [&] {
             Bytes two = entries(2, 11, 0);
             // Byte 3 is the lowest byte of the big-endian count, so the array now claims three
             // entries while it holds the 22 bytes of two.
             two[3] = 3;
             return two;
         }()}}),
         "error 0404: invalid indexEntryArray value - assertion failure: successful get()\n"
         "warning 0008: inconsistent editUnitByteCount and indexEntryArray\n", 0,
         "IndexEntryArray counts 3 entries of 11 bytes, but holds 22 bytes of entries", 0x3F0A},
        {"a repeated tag", with(base(1000, 0), {{0x3F07, Be(2, 4)}}), "warning 0401: unexpected repeated property - 3F.07\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexParsed parsed;
        ParseIndex(SegmentSet(c.items), parsed);
        std::string reports;
        for (const Report& report : parsed.errors.reports) {
            char nn[5];
            // Bytes 2 and 3 of the identifier carry the condition's number, so a missing property
            // prints as 0403. The buffer takes the four digits and the closing zero.
            std::snprintf(nn, sizeof nn, "%02X%02X", report.id[2], report.id[3]);
            reports += report.kind + " " + nn + ": " + report.message + "\n";
        }
        EXPECT_EQ(reports, c.reports);
        ASSERT_EQ(parsed.segments.segments.size(), 1u);
        EXPECT_EQ(parsed.segments.events, (std::vector<std::string>{"start", "segment", "end"}));
        const MXFIndexTableSegment& segment = parsed.segments.segments[0];
        // The damaged item's value follows its 2-byte tag and length.
        const Bytes set = SegmentSet(c.items);
        int64_t at = -1;
        for (size_t i = 0; c.damagedTag != 0 && i + 4 <= set.size(); ++i) {
            // Adds the item's 4 header bytes to reach its value. For the 3-byte IndexSID the set's
            // header takes 20 bytes and the six items before it 72, so the item starts at 92 and
            // `at` is 96.
            if (set[i] == c.damagedTag >> 8 && set[i + 1] == (c.damagedTag & 0xFF)) at = int64_t(i) + 4;
        }
        const std::string name = c.damage.substr(0, c.damage.find(' '));
        // Puts the position in behind the property's name, giving for instance "the IndexSID at
        // byte 96 is 3 bytes long, where it takes 4".
        EXPECT_EQ(segment.Damage, c.damage.empty() ? "" : "the " + name + " at byte " + std::to_string(at) +
                                                              c.damage.substr(name.size()));
        EXPECT_EQ(segment.DamageAt, at);
        EXPECT_EQ(segment.Position, 0);
        EXPECT_EQ(segment.IndexEntryArray.size(), c.entries);
        // Only the case without a bodySID has fewer than six items, and it leaves the field at 0.
        // In the repeated tag case the expected 1 shows that the first value stays, not the 2 that
        // follows.
        EXPECT_EQ(segment.BodySID, c.items.size() > 5 ? 1u : 0u);
        if (c.entries == 2) { EXPECT_EQ(segment.IndexEntryArray[1].SliceOffsets, std::vector<uint32_t>{7}); }
    }
    // A segment whose own primer would map 3F0D elsewhere: tags resolve through the static primer.
    Bytes withPrimer;
    Append(withPrimer, mxfkeys::PRIMER_PACK);
    // A primer with one entry, written by hand: length 26, count 1, entry size 18, then the tag
    // 3F0D, whose key is appended next.
    Append(withPrimer, {0x83, 0, 0, 26, 0, 0, 0, 1, 0, 0, 0, 18, 0x3F, 0x0D});
    Append(withPrimer, kDynamic1);
    const Bytes set = SegmentSet(base(0, 3));
    withPrimer.insert(withPrimer.end(), set.begin(), set.end());
    IndexParsed parsed;
    ParseIndex(withPrimer, parsed);
    ASSERT_EQ(parsed.segments.segments.size(), 1u);
    // The duration of 3 was stored under 3F0D. Had the parser followed the primer in front, the
    // item would have gone to another key and the duration would not have been set from it.
    EXPECT_EQ(parsed.segments.segments[0].IndexDuration, 3);
}

}  // namespace
