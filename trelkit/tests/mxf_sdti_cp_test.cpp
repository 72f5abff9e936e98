// The SDTI-CP system item: coded bytes, the parser's order and count checks, and the system items
// of ffmpeg's files parsed and coded again.
#include <gtest/gtest.h>

#include <sstream>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/reader.h"
#include "trelkit/mxf/sdti_cp.h"

namespace {

using namespace klv_test;

// Records what the parser hands on, as text and as the values.
class SystemRecorder : public MXFSDTICPSystemHandler {
public:
    // One running log of calls in arrival order, so a single string comparison checks the order
    // across packs, sets and control data.
    std::string events;
    std::vector<MXFSDTICPSystemMetadata> packs;
    // Metadata sets of the four kinds in arrival order, each under the name that the log also
    // uses.
    std::vector<std::pair<std::string, klvutil::local_items_t>> sets;
    std::vector<std::pair<uint32_t, Bytes>> controls;
    // Not owned, and null means record only. The ffmpeg test points it at a coder, so that each
    // parsed value is coded again as soon as it has been recorded.
    MXFSDTICPSystemHandler* forward = nullptr;

    void systemMetadata(const MXFSDTICPSystemMetadata& m) override {
        packs.push_back(m);
        events += "pack;";
        if (forward) forward->systemMetadata(m);
    }
    void packageMetadata(const klvutil::local_items_t& items) override {
        Set("package", items);
        if (forward) forward->packageMetadata(items);
    }
    void pictureMetadata(const klvutil::local_items_t& items) override {
        Set("picture", items);
        if (forward) forward->pictureMetadata(items);
    }
    void soundMetadata(const klvutil::local_items_t& items) override {
        Set("sound", items);
        if (forward) forward->soundMetadata(items);
    }
    void dataMetadata(const klvutil::local_items_t& items) override {
        Set("data", items);
        if (forward) forward->dataMetadata(items);
    }
    void controlData(uint32_t tag, const std::vector<unsigned char>& bytes) override {
        controls.emplace_back(tag, bytes);
        // The tag is logged in decimal, so tag 0x11 reads "control 17" and tag 0x21 reads "control
        // 33".
        events += "control " + std::to_string(tag) + ";";
        if (forward) forward->controlData(tag, bytes);
    }

private:
    // Logs the number of items really handed on, not the count byte of the key. A set whose key
    // says 3 but which holds 2 items reads "package 2".
    void Set(const std::string& name, const klvutil::local_items_t& items) {
        sets.emplace_back(name, items);
        events += name + " " + std::to_string(items.size()) + ";";
    }
};

// Runs the callback against a coder that writes through the system coder into a memory stream, and
// returns all the bytes written. The coder refers to locals of this function, so the callback must
// not keep a pointer to it.
Bytes Coded(const std::function<void(MXFSDTICPSystemCoder&)>& code) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    writer.startStream(true);
    MXFGCSystemCoder system(&writer);
    MXFSDTICPSystemCoder coder(&system);
    code(coder);
    writer.endStream(false);
    const std::string text = out.str();
    return Bytes(text.begin(), text.end());
}

// Equal bytes, or where they first differ.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
    // Stops at the first unequal byte or at the end of the shorter input. If one input is a prefix
    // of the other, the reported position is the shorter length, for example "differ at 3 of 3 and
    // 5".
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return "equal";
    return "differ at " + std::to_string(i) + " of " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

// Builds the key of a set. The `lengths` byte is 0x43 for metadata sets with 2-byte item lengths
// and 0x63 for control data with 4-byte ones. `kind` lands in byte 14 and `count` in byte 15.
KLVKey SetKey(unsigned char lengths, unsigned char kind, unsigned char count) {
    return makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, lengths, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, kind, count});
}

// The two 16-bit values have different high and low bytes, so a swapped byte order shows up in the
// comparison. Only the bitmap varies between callers.
MXFSDTICPSystemMetadata SamplePack(uint8_t bitmap) {
    MXFSDTICPSystemMetadata m;
    m.bitmap = bitmap;
    m.contentPackageRate = 0x04;
    m.contentPackageType = 0x21;
    m.channelHandle = 0x1234;
    m.continuityCount = 0xFEDC;
    m.essenceContainer = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x01, 0x01});
    // The stamps run from 0x80 to 0x90 and from 0x40 to 0x50. They share no byte value, so
    // exchanged or shifted stamps cannot compare equal.
    for (int i = 0; i < 17; ++i) {
        m.creationStamp[i] = uint8_t(0x80 + i);
        m.userStamp[i] = uint8_t(0x40 + i);
    }
    return m;
}

// The coded bytes are first compared with bytes built by hand and only then parsed. A mistake made
// the same way in coder and parser would survive a plain round trip, but not this.
TEST(MXFSDTICPSystem, CodedBytesSplitBackToTheSameValues) {
    // Bit 0 of the bitmap announces control data. It is set in 0x5D, so the control data coded
    // below draws no warning.
    const MXFSDTICPSystemMetadata pack = SamplePack(0x5D);
    const klvutil::local_items_t package = {{0x83, Bytes(32, 0xAB)}, {0x88, {1, 2, 3}}};
    // Two empty cases: a sound set without items, which is still written as a key and a zero
    // length, and a data item without a value, which is written as its tag and a zero length.
    const klvutil::local_items_t picture = {{0x01, {9}}}, sound = {}, data = {{0x02, {7, 7}}, {0x03, {}}, {0x04, {5}}};
    const Bytes control = {0xC0, 0xC1, 0xC2};
    const Bytes bytes = Coded([&](MXFSDTICPSystemCoder& coder) {
        coder.systemMetadata(pack);
        coder.packageMetadata(package);
        coder.pictureMetadata(picture);
        coder.soundMetadata(sound);
        coder.dataMetadata(data);
        coder.controlData(0x11, control);
    });
    Bytes expected;
    Append(expected, mxfkeys::SYSTEM_METADATA_PACK);
    // The length takes four bytes, 0x83 and a 3-byte number. The value is 1 + 1 + 1 + 2 + 2 bytes
    // of numbers, a 16-byte label and two 17-byte stamps, 57 in all.
    Append(expected, {0x83, 0, 0, 57, 0x5D, 0x04, 0x21, 0x12, 0x34, 0xFE, 0xDC});
    Append(expected, pack.essenceContainer);
    expected.insert(expected.end(), pack.creationStamp.begin(), pack.creationStamp.end());
    expected.insert(expected.end(), pack.userStamp.begin(), pack.userStamp.end());
    // Metadata sets: 1-byte tags, 2-byte lengths, the item count in the key.
    Append(expected, SetKey(0x43, 0x02, 2));
    // Each item costs 3 bytes of tag and length besides its value: 3 + 32 for the first and 3 + 3
    // for the second, 41 in all.
    Append(expected, {0x83, 0, 0, 3 + 32 + 3 + 3, 0x83, 0, 32});
    expected.insert(expected.end(), 32, 0xAB);
    Append(expected, {0x88, 0, 3, 1, 2, 3});
    Append(expected, SetKey(0x43, 0x03, 1));
    Append(expected, {0x83, 0, 0, 4, 0x01, 0, 1, 9});
    Append(expected, SetKey(0x43, 0x04, 0));
    Append(expected, {0x83, 0, 0, 0});
    Append(expected, SetKey(0x43, 0x05, 3));
    // Three items of 2, 0 and 1 value bytes give 5 + 3 + 4 = 12.
    Append(expected, {0x83, 0, 0, 12, 0x02, 0, 2, 7, 7, 0x03, 0, 0, 0x04, 0, 1, 5});
    // Control data: 4-byte lengths.
    Append(expected, SetKey(0x63, 0x06, 0));
    // One tag byte, four length bytes and three value bytes make 8. The count byte in the key of
    // control data is 0, although an item follows.
    Append(expected, {0x83, 0, 0, 8, 0x11, 0, 0, 0, 3, 0xC0, 0xC1, 0xC2});
    EXPECT_EQ(FirstDifference(bytes, expected), "equal");

    SystemRecorder values;
    MXFSDTICPSystemParser parser(&values);
    ErrorRecorder errors;
    parser.setErrorHandler(&errors);
    TrelkitEssenceSplitter splitter(nullptr, &parser, nullptr);
    MemoryStream in(bytes, true);
    GenericKLVReader reader(&splitter);
    reader.read(in);
    EXPECT_EQ(ReportText(errors.reports), "");
    EXPECT_EQ(values.events, "pack;package 2;picture 1;sound 0;data 3;control 17;");
    ASSERT_EQ(values.packs.size(), 1u);
    const MXFSDTICPSystemMetadata& m = values.packs[0];
    EXPECT_EQ(m.bitmap, 0x5D);
    EXPECT_EQ(m.contentPackageRate, 0x04);
    EXPECT_EQ(m.contentPackageType, 0x21);
    EXPECT_EQ(m.channelHandle, 0x1234);
    EXPECT_EQ(m.continuityCount, 0xFEDC);
    EXPECT_TRUE(m.essenceContainer.identical(pack.essenceContainer));
    EXPECT_EQ(m.creationStamp, pack.creationStamp);
    EXPECT_EQ(m.userStamp, pack.userStamp);
    ASSERT_EQ(values.sets.size(), 4u);
    EXPECT_EQ(values.sets[0].second, package);
    EXPECT_EQ(values.sets[1].second, picture);
    // The sound set at index 2 is empty, and "sound 0" in the log has already covered it.
    EXPECT_EQ(values.sets[3].second, data);
    ASSERT_EQ(values.controls.size(), 1u);
    EXPECT_EQ(values.controls[0].second, control);

    // The item count in the key wraps: 300 items give 44.
    const klvutil::local_items_t many(300, {0x01, {0}});
    // The count has a single byte in the key, and 300 - 256 = 44. The set is still written, with
    // no failure for the large count.
    const Bytes large = Coded([&](MXFSDTICPSystemCoder& coder) { coder.packageMetadata(many); });
    ASSERT_GE(large.size(), 16u);
    EXPECT_EQ(large[14], 0x02);
    EXPECT_EQ(large[15], 44);
}

// What a parser reports and hands on for a sequence of elements.
struct Step {
    enum Kind { PACK, SET } kind;
    KLVKey key;
    Bytes pack;
    klvutil::local_items_t items;
};

// Codes a whole pack, then drops the 16-byte key and the 4-byte length so that only the value is
// left. A size other than 57 damages it on purpose: 58 appends a zero, 56 cuts the last byte of
// the user stamp, and 4 ends in the middle of the channel handle.
Bytes PackBytes(uint8_t bitmap, size_t size = 57) {
    Bytes bytes = Coded([&](MXFSDTICPSystemCoder& coder) { coder.systemMetadata(SamplePack(bitmap)); });
    bytes.erase(bytes.begin(), bytes.begin() + 20);
    bytes.resize(size, 0x00);
    return bytes;
}

Step Pack(uint8_t bitmap, size_t size = 57) { return {Step::PACK, mxfkeys::SYSTEM_METADATA_PACK, PackBytes(bitmap, size), {}}; }
// The count in the key and the real number of items are separate arguments, so that a case can
// make them disagree.
Step Set(unsigned char kind, unsigned char count, size_t items) {
    return {Step::SET, SetKey(0x43, kind, count), {}, klvutil::local_items_t(items, {0x01, {1}})};
}
Step Control(size_t items) { return {Step::SET, SetKey(0x63, 0x06, 0), {}, klvutil::local_items_t(items, {0x21, {4, 5}})}; }

TEST(MXFSDTICPSystem, ParserReportsOrderAndCountsAndGoesOn) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* events;
        // Expected only when an error handler is installed; without one the same steps must leave
        // the recorder of reports empty.
        const char* reports;
    };
    // What the cases pin down: a warning does not stop the parser, and sets with a wrong count or
    // in excess are still handed on. A damaged pack is dropped but still opens a package, so the
    // set after it is not reported as lacking one. A missing pack is reported once, then taken as
    // present. Control data closes the package even when its count is wrong, so whatever follows
    // needs a new pack. Two control items yield one call, and none yields no call.
    const Case cases[] = {
        {"whole packages", {Pack(0), Set(2, 1, 1), Set(3, 1, 1), Pack(1), Set(4, 2, 2), Control(1), Pack(0)},
         "pack;package 1;picture 1;pack;sound 2;control 33;pack;", ""},
        {"58-byte pack", {Pack(0, 58), Set(2, 1, 1)}, "package 1;",
         "warning 4c4e0002 invalid SDTI-CP system metadata value - assertion failure: valid external length;"},
        {"56-byte pack", {Pack(0, 56)}, "",
         "warning 4c4e0002 invalid SDTI-CP system metadata value - assertion failure: successful read();"},
        {"4-byte pack", {Pack(0, 4)}, "",
         "warning 4c4e0002 invalid SDTI-CP system metadata value - assertion failure: successful get();"},
        {"two picture sets", {Pack(0), Set(3, 1, 1), Set(3, 1, 1), Pack(0), Set(3, 1, 1)},
         "pack;picture 1;picture 1;pack;picture 1;", "warning 4c4e0003 unexpected extra SDTI-CP picture metadata;"},
        {"nn 3 with 2 items", {Pack(0), Set(2, 3, 2), Set(5, 0, 1)}, "pack;package 2;data 1;",
         "warning 4c4e0005 incorrect SDTI-CP package metadata block count;"
         "warning 4c4e0005 incorrect SDTI-CP data metadata block count;"},
        {"set before any pack", {Set(4, 1, 1), Set(4, 1, 1)}, "sound 1;sound 1;",
         "warning 4c4e0002 missing SDTI-CP system metadata;warning 4c4e0003 unexpected extra SDTI-CP sound metadata;"},
        {"announced control data missing", {Pack(1), Pack(0), Control(1)}, "pack;pack;control 33;",
         "warning 4c4e0004 missing SDTI-CP control data;warning 4c4e0004 unexpected SDTI-CP control data;"},
        {"control data twice", {Pack(1), Control(1), Control(1)}, "pack;control 33;control 33;",
         "warning 4c4e0002 missing SDTI-CP system metadata;warning 4c4e0004 unexpected SDTI-CP control data;"},
        {"control data of two items and of none", {Pack(1), Control(2), Pack(1), Control(0), Set(2, 1, 1)},
         "pack;control 33;pack;package 1;",
         "warning 4c4e0004 incorrect SDTI-CP control data block count;"
         "warning 4c4e0004 incorrect SDTI-CP control data block count;"
         "warning 4c4e0002 missing SDTI-CP system metadata;"},
        {"unknown kinds", {Pack(0), {Step::SET, SetKey(0x43, 0x06, 1), {}, {{1, {}}}}, {Step::SET, SetKey(0x63, 0x02, 1), {}, {{1, {}}}}},
         "pack;",
         "warning 4c4e0001 invalid SDTI-CP system element - 06.0E.2B.34.02.43.01.01.0D.01.03.01.04.01.06.01;"
         "warning 4c4e0001 invalid SDTI-CP system element - 06.0E.2B.34.02.63.01.01.0D.01.03.01.04.01.02.01;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second round runs without an error handler. The events must be the same, which shows
        // that reporting has no influence on what is handed on.
        for (bool withErrors : {true, false}) {
            SystemRecorder values;
            ErrorRecorder errors;
            MXFSDTICPSystemParser parser(&values);
            if (withErrors) parser.setErrorHandler(&errors);
            for (const Step& step : c.steps) {
                // Even the unknown kinds pass this question; they are reported only when the set
                // itself arrives.
                ASSERT_TRUE(parser.wantsSystemElement(step.key));
                if (step.kind == Step::PACK) {
                    parser.systemFixedLengthPack(step.key, step.pack);
                } else {
                    parser.systemLocalSet(step.key, step.items);
                }
            }
            EXPECT_EQ(values.events, c.events);
            EXPECT_EQ(ReportText(errors.reports), withErrors ? c.reports : "");
        }
    }

    SystemRecorder values;
    ErrorRecorder errors;
    MXFSDTICPSystemParser parser(&values);
    parser.setErrorHandler(&errors);
    KLVKey otherVersion = mxfkeys::SYSTEM_METADATA_PACK;
    // Byte 7 is the version of the key's registry, and a different value there must not make the
    // parser refuse the pack.
    otherVersion[7] = 0x05;
    EXPECT_TRUE(parser.wantsSystemElement(otherVersion));
    // An unknown kind is accepted here without a report, as the single report expected below
    // confirms.
    EXPECT_TRUE(parser.wantsSystemElement(SetKey(0x43, 0x09, 0x77)));
    const KLVKey essence = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x01});
    EXPECT_FALSE(parser.wantsSystemElement(essence));
    EXPECT_EQ(ReportText(errors.reports),
              "warning 4c4e0001 invalid SDTI-CP system element - 06.0E.2B.34.01.02.01.01.0D.01.03.01.05.01.01.01;");
    // A key given to the wrong method is an error of the caller, not of the stream, so the call
    // fails with an assertion instead of a warning.
    EXPECT_EQ(Failure([&] { parser.systemFixedLengthPack(SetKey(0x43, 0x02, 0), PackBytes(0)); }),
              "assertion failure: valid SDTI-CP fixed length pack");
    EXPECT_EQ(Failure([&] { parser.systemVariableLengthPack(mxfkeys::SYSTEM_METADATA_PACK, {}); }),
              "assertion failure: valid SDTI-CP variable length pack");
    EXPECT_EQ(values.events, "");
}

// The BCD frame count of a SMPTE 12M time stamp (byte 0: its kind, bytes 1 to 4: frames first).
int StampFrames(const MXFSDTICPStamp& stamp) {
    const int frames = (stamp[1] >> 4 & 0x03) * 10 + (stamp[1] & 0x0F);
    const int seconds = (stamp[2] >> 4 & 0x07) * 10 + (stamp[2] & 0x0F);
    return seconds * 25 + frames;
}

TEST(MXFSDTICPSystem, FfmpegSystemItemsParseCleanlyAndCodeToTheSameBytes) {
    VESK_REQUIRE_TOOL("ffprobe");
    for (const Sample& sample : {kSamples[0], kSamples[1]}) {
        SCOPED_TRACE(sample.name);
        const std::string path = SampleFile(sample);
        const Bytes file = FileBytes(path);
        Bytes fileItems;
        for (const Packet& p : Walk(file)) {
            // Collects the system items straight from the file, independently of the parser. Whole
            // packets are taken, key and length included, because the coder writes those too.
            if (mxfkeys::GC_SYSTEM_ITEM.matches(p.key)) fileItems.insert(fileItems.end(), file.begin() + p.offset, file.begin() + p.offset + p.size);
        }
        // Without this check, a file with no system items would compare equal to an empty output.
        ASSERT_FALSE(fileItems.empty());

        std::ostringstream out;
        GenericKLVWriter writer(out);
        writer.startStream(true);
        MXFGCSystemCoder system(&writer);
        MXFSDTICPSystemCoder coder(&system);
        SystemRecorder values;
        // Closes the chain: the reader feeds the splitter, which feeds the parser, which feeds the
        // recorder, which feeds the coder and its writer. It must be set before the essence is
        // read.
        values.forward = &coder;
        MXFSDTICPSystemParser parser(&values);
        ErrorRecorder errors;
        parser.setErrorHandler(&errors);
        TrelkitEssenceSplitter splitter(nullptr, &parser, nullptr);
        MemoryStream in(file, true);
        MXFRandomReader reader;
        reader.setEssenceHandler(&splitter);
        reader.open(in);
        reader.readEssence(1);
        writer.endStream(false);
        EXPECT_EQ(ReportText(errors.reports), "");
        const std::string text = out.str();
        // Equality covers the count bytes in the keys and the form of the lengths as well as the
        // values.
        EXPECT_EQ(FirstDifference(Bytes(text.begin(), text.end()), fileItems), "equal");

        // Against ffprobe: one pack per picture, counted from 0 in the continuity count and the
        // user stamp's time code; the container label names the picture coding.
        const std::string probe = vesk_test::Run("ffprobe -v error -select_streams v -count_packets -show_entries "
                                                 "stream=nb_read_packets,height,bit_rate -of csv=p=0 " +
                                                 vesk_test::ShellQuote(path))
                                      .output;
        std::istringstream fields(probe);
        std::string height, bitRate, packets;
        // The fields are read in the order in which ffprobe prints them, which is its own and not
        // the order of the names in the request.
        std::getline(fields, height, ',');
        std::getline(fields, bitRate, ',');
        std::getline(fields, packets);
        // The loop below relies on this match. If ffprobe gave no number, the conversion throws.
        ASSERT_EQ(values.packs.size(), std::stoul(packets)) << probe;
        for (size_t i = 0; i < values.packs.size(); ++i) {
            EXPECT_EQ(values.packs[i].continuityCount, i);
            EXPECT_EQ(values.packs[i].userStamp[0], 0x81);
            // Holds for samples shorter than a minute, because the helper leaves out the minutes.
            EXPECT_EQ(StampFrames(values.packs[i].userStamp), int(i));
            const KLVKey& label = values.packs[i].essenceContainer;
            if (std::string(sample.name) == "d10") {
                // D-10 labels: 625 lines at 50, 40, 30 Mbit/s are 01, 03, 05; 525 lines one more.
                const int rate = std::stoi(bitRate) / 1000000;
                // A height of 608 means 625 lines: 576 picture lines and 32 lines above them. So
                // 50 Mbit/s at 608 gives 1 + 0 = 1, and 30 Mbit/s at another height gives 5 + 1 =
                // 6. A rate other than 50 or 40 counts as 30.
                const int expected = (rate == 50 ? 1 : rate == 40 ? 3 : 5) + (height == "608" ? 0 : 1);
                EXPECT_EQ(label[12], 0x02);
                EXPECT_EQ(label[13], 0x01);
                EXPECT_EQ(label[14], expected) << bitRate << " " << height;
            } else {
                EXPECT_EQ(label[13], 0x7F);  // the generic container of several essence kinds
            }
        }
        EXPECT_EQ(values.sets.size(), values.packs.size());  // a package set each
    }
}

}  // namespace
