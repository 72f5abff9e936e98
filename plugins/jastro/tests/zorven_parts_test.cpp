// Parts of the bundle linked directly: bounds boxes, labels, mob ids, the comment scanner, the
// descriptor builders over media doubles, two picture tracks in one clip and the sample arithmetic.
#include <gtest/gtest.h>

#include <cstring>

#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFResult.h"
#include "aaf/Cravel.h"
#include "drusk/log_sink.h"
#include "drusk/vesk_string.h"
#include "jastro_aaf.h"
#include "mxf/mx_importer.h"
#include "samplecam.h"
#include "vesk_test/support.h"
#include "zorven_host.h"

namespace {

using namespace Vesk::Impl;

// The numerator sits in the upper 16 bits and the denominator in the lower 16, so 16:9 becomes
// 0x00100009. Both must fit in 16 bits: a larger denominator would spill into the numerator. 48000
// and 30000 still fit.
uint32_t Packed(uint32_t n, uint32_t d) { return n << 16 | d; }

// In the rows with a nonzero aspect ratio the box is centred on the origin, so each position is
// minus half the size: a width of 1600 goes with x = -800. The sizes keep the aspect ratio, as
// 1600 by 900 does for 16:9. The 1024x576 row expects fractions that are not reduced: 5120/6 is
// about 853.3, which is 16/9 of 480.
TEST(ZorvenParts, BoundsBoxes) {
    struct Case {
        uint32_t a, b, w, h;
        BoundsRational x, y, width, height;
    };
    const Case cases[] = {
        {16, 9, 1920, 1080, {-800, 1}, {-450, 1}, {1600, 1}, {900, 1}},
        {4, 3, 720, 576, {-600, 1}, {-450, 1}, {1200, 1}, {900, 1}},
        {16, 9, 3840, 2160, {-1600, 1}, {-900, 1}, {3200, 1}, {1800, 1}},
        {16, 9, 1280, 1080, {-800, 1}, {-450, 1}, {1600, 1}, {900, 1}},   // listed size: (9600, W)
        {16, 9, 720, 576, {-800, 1}, {-450, 1}, {1600, 1}, {900, 1}},     // area test passes: (9600, 720)
        {16, 9, 1024, 576, {-5120, 12}, {-240, 1}, {5120, 6}, {480, 1}},  // area test fails: (5, 1)
        {4, 3, 1920, 1080, {-800, 1}, {-600, 1}, {1600, 1}, {1200, 1}},  // area test fails: (5, 1)
        {1, 1, 1920, 1080, {-800, 1}, {-800, 1}, {1600, 1}, {1600, 1}},
        {0, 0, 1920, 1080, {-800, 1}, {0, 0}, {1600, 1}, {0, 0}},  // a zero denominator halves
    };
    for (const Case& c : cases) {
        const BoundsBox box = ComputeBoundsBox(Packed(c.a, c.b), c.w, c.h);
        // Names the row in a failure message, since the expectations below are the same lines for
        // every row.
        SCOPED_TRACE(std::to_string(c.a) + ":" + std::to_string(c.b) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        EXPECT_EQ(box.positionX, c.x);
        EXPECT_EQ(box.positionY, c.y);
        EXPECT_EQ(box.width, c.width);
        EXPECT_EQ(box.height, c.height);
    }
    // Sizes from a hostile file wrap instead of overflowing.
    ComputeBoundsBox(Packed(16, 9), 0xFFFFFFFFu, 0xFFFFFFFFu);
    // Neither result is compared; these two calls only have to return.
    ComputeBoundsBox(Packed(4, 3), 0x80000000u, 3);
}

TEST(ZorvenParts, LabelsAndMobIds) {
    // The two halves of the label change places in the AUID: bytes 8 to 15 come first, as
    // 0e170000-0001-0101, and bytes 0 to 7 follow, as 060e-2b340401010c.
    const uint8_t gamma[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0c,
                               0x0e, 0x17, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01};
    EXPECT_EQ(lorn::FormatUID(LabelToAUID(gamma)), "{0e170000-0001-0101-060e-2b340401010c}");
    EXPECT_EQ(lorn::FormatUID(CompressionLabelForCoding(2)), "{04010202-7101-0000-060e-2b340401010a}");
    EXPECT_EQ(lorn::FormatUID(CompressionLabelForCoding(11)), "{04010202-7113-0000-060e-2b340401010a}");
    EXPECT_EQ(lorn::FormatUID(CompressionLabelForCoding(12)), "{04010202-7116-0000-060e-2b340401010d}");
    // Codes 1 and 13 lie just outside the range 2 to 12 probed above and give the all-zero id
    // rather than an error.
    EXPECT_EQ(lorn::FormatUID(CompressionLabelForCoding(1)), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(lorn::FormatUID(CompressionLabelForCoding(13)), "{00000000-0000-0000-0000-000000000000}");

    uint8_t umid[32];
    // Each byte holds its own index plus 0x10, so a value in the result tells where it came from:
    // 0x23 is byte 19.
    for (int i = 0; i < 32; ++i) umid[i] = static_cast<uint8_t>(0x10 + i);
    const aafMobID_t id = MobIDFromPackageUMID(umid);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&id);
    // The comparisons below cover 32 bytes, which must be the whole struct.
    static_assert(sizeof(aafMobID_t) == 32);
    // The first 16 bytes are copied in order. The next three fields, of 4, 2 and 2 bytes, appear
    // reversed, as a little-endian machine stores them: 0x23 to 0x20 for bytes 19 to 16. Bytes 24
    // and 25 are used twice, first swapped as 0x29, 0x28 and then in order at the start of the
    // last eight.
    const uint8_t expected[32] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a,
                                  0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x23, 0x22, 0x21, 0x20, 0x25, 0x24,
                                  0x29, 0x28, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 32));
    // Bytes 22 and 23 of the UMID do not reach the id.
    umid[22] = 0xEE;
    umid[23] = 0xDD;
    const aafMobID_t same = MobIDFromPackageUMID(umid);
    EXPECT_EQ(0, std::memcmp(&same, &id, 32));
}

std::wstring Wide(const std::string& utf8) { return VeskString(utf8.c_str()).GetWCHARString(); }

// A master mob of a transient file to collect comments on.
struct MobFixture {
    IAAFSmartPointer<IAAFFile> file;
    IAAFSmartPointer<IAAFMob> mob;
    MobFixture() {
        aafProductVersion_t version{1, 0, 0, 0, kAAFVersionReleased};
        // The identification struct holds pointers into these strings, so they are named locals
        // that live until the file has been opened.
        std::wstring company = L"test", product = L"test", versionText = L"1", platform = L"test";
        aafProductIdentification_t identification{company.data(), product.data(), versionText.data(), aafUID_t{},
                                                  platform.data(), &version};
        // Checks here and below are EXPECT because gtest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_GE(AAFFileOpenTransient(&identification, &file), 0);
        IAAFSmartPointer<IAAFDictionary> dictionary;
        EXPECT_GE(file->GetDictionary(&dictionary), 0);
        IAAFSmartPointer<IUnknown> created;
        EXPECT_GE(dictionary->CreateInstance(AUID_AAFMasterMob, IID_IAAFMob, &created), 0);
        mob = Query<IAAFMob>(created, IID_IAAFMob);
        // Initialize belongs to IAAFMasterMob, not to the IAAFMob interface kept in `mob`, hence
        // the second query on the same object.
        EXPECT_GE(Query<IAAFMasterMob>(mob, IID_IAAFMasterMob)->Initialize(), 0);
    }
    ~MobFixture() {
        // The mob belongs to the file, so its reference is dropped while the file is still open.
        mob = nullptr;
        if (file) file->Close();
    }
    // Reads the comments back from the dump text as (name, value) pairs. The search for `Name: "`
    // would also match a `SlotName: "` line, so this relies on the mob having no slots and no name
    // of its own. A quotation mark inside a text would end it early; the cases have none.
    std::vector<std::pair<std::wstring, std::wstring>> Comments() {
        std::vector<std::pair<std::wstring, std::wstring>> out;
        std::string dump;
        cravel::DumpOptions options;
        options.timestamps = false;
        EXPECT_GE(cravel::DumpObject(mob, options, &dump), 0);
        // Name and value lines of the tagged values, in order.
        size_t at = 0;
        while ((at = dump.find("Name: \"", at)) != std::string::npos) {
            // 7 is the length of `Name: "`, and the 15 used below is the length of `Value: String
            // "`.
            const size_t end = dump.find('"', at + 7);
            const size_t value = dump.find("Value: String \"", end);
            const size_t valueEnd = dump.find('"', value + 15);
            out.emplace_back(Wide(dump.substr(at + 7, end - at - 7)),
                             Wide(dump.substr(value + 15, valueEnd - value - 15)));
            // Resuming at the value's closing quote moves the search past this pair, so the loop
            // ends after the last one.
            at = valueEnd;
        }
        return out;
    }
};

TEST(ZorvenParts, CommentScanner) {
    using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;
    // The `column` attribute becomes the comment's name and the `value` attribute its text, so
    // value="a" column="b" is expected as {b, a}.
    struct Case {
        const char* name;
        std::string text;
        Pairs comments;
    };
    // What the table pins down: nothing counts before a Metadata tag, but the closing tag opens
    // the scan as well, and tags after it still count. A value must come before its column, and of
    // two values the first is used. A tag that never ends adds nothing. A column in a processing
    // instruction is paired with the value of the tag before it.
    const Case cases[] = {
        {"no tag", "value=\"a\" column=\"b\" plain text", {}},
        {"before Metadata", "<X value=\"a\" column=\"b\"/><Metadata/>", {}},
        {"after its end", "<Metadata></Metadata><X value=\"a\" column=\"b\"/>", {{L"b", L"a"}}},
        {"column first", "<Metadata><X column=\"b\" value=\"a\"/>", {}},
        {"second value", "<Metadata><X value=\"a\" value=\"c\" column=\"b\"/>", {{L"b", L"a"}}},
        {"processing instruction keeps the value",
         "<Metadata><X value=\"a\"><?pi x?><Y column=\"b\"/>", {}},
        {"processing instruction between attributes", "<Metadata><X value=\"a\"/><?pi column=\"b\"?>",
         {{L"b", L"a"}}},
        {"tag without end", "<Metadata><X value=\"a\" column=\"b\"", {}},
        {"closing tag of Metadata", "</Metadata><X value=\"a\" column=\"b\"/>", {{L"b", L"a"}}},
        {"non-ASCII text", "<Metadata><X value=\"Kamera \xc3\xa4\" column=\"Ger\xc3\xa4t\"/>",
         {{L"Ger\u00e4t", L"Kamera \u00e4"}}},
        {"1 MB of <", std::string(1 << 20, '<'), {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new mob for each row, so comments from one case cannot show up in the next.
        MobFixture fixture;
        TesselMetadataHandler handler(fixture.mob, c.text);
        // Run reports 0 for every row, including empty text, an unfinished tag and 1,048,576
        // opening brackets.
        EXPECT_EQ(handler.Run(), 0);
        EXPECT_EQ(fixture.Comments(), c.comments);
    }
}

// A mob that refuses every change, comments included.
class RefusingMob final : public IAAFMob {
public:
    // Counts attempts, not successes, since each attempt is refused.
    int appended = 0;
    // Offers no other interface and clears the output pointer, so a caller that queries gets null
    // and an error code.
    int32_t QueryInterface(const lornUID&, void** out) override {
        *out = nullptr;
        return LORN_E_NOINTERFACE;
    }
    // The count is fixed because the test keeps this object on the stack; Release must never
    // delete it.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT AppendComment(aafCharacter_constptr, aafCharacter_constptr) override {
        ++appended;
        return AAFRESULT_NOT_IMPLEMENTED;
    }
// Defines an override with unnamed parameters that does nothing but refuse. The variadic part lets
// one macro take parameter lists of different lengths, from one type up to the six of
// AppendNewTimelineSlot.
#define REFUSED(name, ...) \
    HRESULT name(__VA_ARGS__) override { return AAFRESULT_NOT_IMPLEMENTED; }
    REFUSED(GetMobID, aafMobID_t*)
    REFUSED(SetMobID, aafMobID_constref)
    REFUSED(SetName, aafCharacter_constptr)
    REFUSED(GetName, aafCharacter*, aafUInt32)
    REFUSED(GetNameBufLen, aafUInt32*)
    REFUSED(CountSlots, aafNumSlots_t*)
    REFUSED(AppendSlot, IAAFMobSlot*)
    REFUSED(PrependSlot, IAAFMobSlot*)
    REFUSED(InsertSlotAt, aafUInt32, IAAFMobSlot*)
    REFUSED(RemoveSlotAt, aafUInt32)
    REFUSED(GetSlotAt, aafUInt32, IAAFMobSlot**)
    REFUSED(GetSlots, IEnumAAFMobSlots**)
    REFUSED(GetModTime, aafTimeStamp_t*)
    REFUSED(SetModTime, aafTimeStamp_constref)
    REFUSED(GetCreateTime, aafTimeStamp_t*)
    REFUSED(SetCreateTime, aafTimeStamp_constref)
    REFUSED(RemoveComment, IAAFTaggedValue*)
    REFUSED(CountComments, aafUInt32*)
    REFUSED(GetComments, IEnumAAFTaggedValues**)
    REFUSED(AppendNewTimelineSlot, aafRational_t, IAAFSegment*, aafSlotID_t, aafCharacter_constptr, aafPosition_t,
            IAAFTimelineMobSlot**)
    REFUSED(LookupSlot, aafSlotID_t, IAAFMobSlot**)
    REFUSED(ChangeRef, aafMobID_constref, aafMobID_constref)
    REFUSED(CloneExternal, aafDepend_t, aafIncMedia_t, IAAFFile*, IAAFMob**)
    REFUSED(AppendNewEventSlot, aafRational_t, IAAFSegment*, aafSlotID_t, aafCharacter_constptr, IAAFEventMobSlot**)
    REFUSED(AppendNewStaticSlot, IAAFSegment*, aafSlotID_t, aafCharacter_constptr, IAAFStaticMobSlot**)
#undef REFUSED
};

// A comment the mob refuses is logged, and the scan goes on.
TEST(ZorvenParts, RefusedCommentsAreLoggedAndSkipped) {
    // Must exist before the handler runs, or the records would not be captured.
    drusk::LogCapture capture;
    RefusingMob mob;
    TesselMetadataHandler handler(&mob, "<Metadata><X value=\"a\" column=\"b\"/><Y value=\"c\" column=\"d\"/>");
    EXPECT_EQ(handler.Run(), 0);
    // Two attempts show that the first refusal did not end the scan before the second tag.
    EXPECT_EQ(mob.appended, 2);
    const std::vector<drusk::LogRecord> records = capture.Records();
    ASSERT_EQ(records.size(), 2u);
    for (const drusk::LogRecord& record : records) {
        // The record carries the code that AppendComment returned, in hexadecimal. The whole text
        // is compared, so a change to the wording or to the number in parentheses fails here.
        EXPECT_EQ(record.text, "Unable to add comment, AAFResult = 0x80004001, TesselMetadataHandler(135)");
        EXPECT_EQ(record.level, 1);
    }
}

// Media doubles: a picture or sound media with the values the builders read.
template <class Media>
class MediaDouble : public Media {
public:
    // The kind is the one value the derived doubles pass in: 2 for pictures, 3 for sound.
    explicit MediaDouble(uint32_t kind) : kind_(kind) {}
    uint32_t GetKind() const override { return kind_; }
    Timeline::MTTrack* GetTrack() const override { return nullptr; }
    int64_t GetDuration() const override { return 10; }
    int64_t GetOrigin() const override { return 0; }
    int64_t GetStartPosition() const override { return 0; }
    uint32_t GetEssenceKind() const override { return 0; }
    uint32_t GetRunCount() const override { return 0; }
    void ReserveRuns(uint64_t) override {}
    void AddRun(int64_t, uint32_t, uint32_t) override {}
    const Timeline::MTSampleRun& LastRun() const override { return run_; }
    // Begin and end are the same address, so iterating finds no runs, in line with GetRunCount.
    // LastRun and FindRun must still return something valid, and give the default-constructed
    // run_.
    const Timeline::MTSampleRun* RunsBegin() const override { return &run_; }
    const Timeline::MTSampleRun* RunsEnd() const override { return &run_; }
    const Timeline::MTSampleRun* FindRun(int64_t) const override { return &run_; }
    void LimitDuration(int64_t) override {}
    bool IsIndexed() const override { return true; }
    uint32_t GetFormatCode() const override { return 1; }
    void Prepare() override {}

private:
    uint32_t kind_;
    Timeline::MTSampleRun run_;
};

class PictureDouble : public MediaDouble<Timeline::MTPictureMedia> {
public:
    PictureDouble() : MediaDouble(2) {}
    // Public and preset to a progressive 1920x1080 picture at 16:9, so that a test sets just the
    // values its case is about.
    uint32_t coding = 11, storedW = 1920, storedH = 1080, displayW = 1920, displayH = 1080, aspect = Packed(16, 9),
             transfer = 1;
    int32_t yOffset = 0;
    bool interlaced = false;
    uint32_t GetCoding() const override { return coding; }
    uint32_t GetDisplayWidth() const override { return displayW; }
    uint32_t GetDisplayHeight() const override { return displayH; }
    uint32_t GetStoredWidth() const override { return storedW; }
    uint32_t GetStoredHeight() const override { return storedH; }
    int32_t GetDisplayYOffset() const override { return yOffset; }
    uint32_t GetAspectRatio() const override { return aspect; }
    uint32_t GetTransferCode() const override { return transfer; }
    bool IsInterlaced() const override { return interlaced; }
    uint32_t GetComponentDepth() const override { return 10; }
    uint32_t GetFieldDominance() const override { return 1; }
};

class SoundDouble : public MediaDouble<Timeline::MTSoundMedia> {
public:
    SoundDouble() : MediaDouble(3) {}
    uint32_t bits = 24, channels = 2;
    uint32_t GetCoding() const override { return 0; }
    uint32_t GetSampleRate() const override { return Packed(48000, 1); }
    uint32_t GetChannelCount() const override { return channels; }
    uint32_t GetQuantizationBits() const override { return bits; }
    // Stays 0 although the tests expect a block alignment of 6 or 2 in the descriptor, so the
    // builder has to work that out from bits and channels.
    uint32_t GetBlockAlign() const override { return 0; }
    uint32_t GetCadenceLength() const override { return 0; }
};

// The dump of the descriptor one builder appends to a fresh multiple descriptor.
template <class Build>
std::string DescriptorDump(Build build, int32_t* thrown = nullptr) {
    // Declared first and therefore destroyed last: the descriptor, dictionary and other references
    // below are released before the fixture closes the file.
    MobFixture fixture;
    IAAFSmartPointer<IAAFDictionary> dictionary;
    EXPECT_GE(fixture.file->GetDictionary(&dictionary), 0);
    IAAFSmartPointer<IUnknown> created;
    EXPECT_GE(dictionary->CreateInstance(AUID_AAFMultipleDescriptor, IID_IAAFMultipleDescriptor, &created), 0);
    auto multiple = Query<IAAFMultipleDescriptor>(created, IID_IAAFMultipleDescriptor);
    try {
        build(dictionary, multiple);
    } catch (int result) {
        // Builders report failure by throwing an int. The code goes to the caller if it asked for
        // one; either way the empty string makes any search for expected text fail.
        if (thrown) *thrown = result;
        return {};
    }
    IAAFSmartPointer<IAAFFileDescriptor> descriptor;
    EXPECT_GE(multiple->GetFileDescriptorAt(0, &descriptor), 0);
    std::string dump;
    cravel::DumpOptions options;
    EXPECT_GE(cravel::DumpObject(descriptor, options, &dump), 0);
    return dump;
}

TEST(ZorvenParts, PictureDescriptors) {
    // The box expected for 16:9 at 1920x1080, the same numbers as the first row of BoundsBoxes.
    const std::string box = "{PositionX: -800/1, PositionY: -450/1, Width: 1600/1, Height: 900/1}";
    struct Case {
        const char* name;
        uint32_t coding, storedH, displayH, transfer;
        bool interlaced;
        std::vector<std::string> present, absent;
    };
    // With two fields the stored and display heights are halved: 1088 gives 544 and 1080 gives
    // 540. DisplayHeight is expected only where it differs from the stored height. The RGBA row is
    // the exception to the halving: although interlaced, it keeps 1080 and FullFrame. Transfer
    // code 5 adds a Gamma entry, and code 1 adds none.
    const Case cases[] = {
        {"two fields, same heights", 11, 1080, 1080, 1, true,
         {"CDCIDescriptor", "StoredHeight: 540\n", "StoredWidth: 1920\n", "FrameLayout: SeparateFields\n",
          "ValidBox: " + box},
         {"DisplayHeight", "Gamma"}},
        {"two fields, other display height", 5, 1088, 1080, 5, true,
         {"StoredHeight: 544\n", "DisplayHeight: 540\n", "DisplayYOffset: 4\n", "Gamma: {0e170000-0001-0101",
          "Compression: {04010202-7107-0000"},
         {}},
        {"full frame", 2, 1088, 1080, 1, false,
         {"StoredHeight: 1088\n", "DisplayHeight: 1080\n", "FrameLayout: FullFrame\n", "EssenceBox: " + box,
          "SourceBox: " + box},
         {"Gamma"}},
        {"RGBA two fields", 12, 1080, 1080, 1, true,
         {"RGBADescriptor", "StoredHeight: 1080\n", "FrameLayout: FullFrame\n", "VideoLineMap: [42, 0]",
          "ImageAlignmentFactor: 1\n", "Compression: {04010202-7116-0000-060e-2b340401010d}"},
         {"DisplayHeight"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureDouble picture;
        picture.coding = c.coding;
        picture.storedH = c.storedH;
        picture.displayH = c.displayH;
        picture.transfer = c.transfer;
        picture.interlaced = c.interlaced;
        // Set for all rows but checked only in the second, where 4 appears unhalved although the
        // heights are halved.
        picture.yOffset = 4;
        MXF::ClipTrack entry;
        // The entry is given the address of a stack object, so `picture` is declared first and
        // outlives it.
        entry.media = &picture;
        entry.editRateNumerator = 25;
        entry.editRateDenominator = 1;
        const std::string dump = DescriptorDump([&](IAAFDictionary* d, IAAFMultipleDescriptor* m) {
            entry.BuildPictureDescriptor(d, m, 10);
        });
        EXPECT_NE(dump.find("SampleRate: 25/1\n"), std::string::npos) << dump;
        EXPECT_NE(dump.find("Length: 10\n"), std::string::npos);
        EXPECT_NE(dump.find("ImageAspectRatio: 16/9\n"), std::string::npos);
        for (const std::string& part : c.present) EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;
        for (const std::string& part : c.absent) EXPECT_EQ(dump.find(part), std::string::npos) << part << "\n" << dump;
    }
    // These codes lie outside 2 to 12 and have no descriptor to build.
    for (uint32_t coding : {0u, 1u, 13u}) {
        PictureDouble picture;
        picture.coding = coding;
        MXF::ClipTrack entry;
        entry.media = &picture;
        // Starts at 0 so that a build that does not throw fails the comparison below.
        int32_t thrown = 0;
        DescriptorDump([&](IAAFDictionary* d, IAAFMultipleDescriptor* m) { entry.BuildPictureDescriptor(d, m, 10); },
                       &thrown);
        EXPECT_EQ(thrown, kUnknownPictureCoding) << coding;
    }
}

TEST(ZorvenParts, SoundDescriptors) {
    struct Case {
        // Bits are rounded up to whole bytes, then multiplied by channels and by 48000. For 20
        // bits and 2 channels that is 3 * 2 = 6 bytes and 288000 per second, the same as for 24
        // bits, while QuantizationBits still says 20.
        uint32_t bits, channels, blockAlign, averageBPS;
    };
    // Whole bytes per sample, as the media model counts them.
    for (const Case& c : {Case{24, 2, 6, 288000}, Case{16, 1, 2, 96000}, Case{20, 2, 6, 288000}}) {
        SoundDouble sound;
        sound.bits = c.bits;
        sound.channels = c.channels;
        MXF::ClipTrack entry;
        entry.media = &sound;
        entry.editRateNumerator = 25;
        entry.editRateDenominator = 1;
        const std::string dump = DescriptorDump(
            [&](IAAFDictionary* d, IAAFMultipleDescriptor* m) { entry.BuildSoundDescriptor(d, m); });
        EXPECT_NE(dump.find("BlockAlign: " + std::to_string(c.blockAlign) + "\n"), std::string::npos) << dump;
        EXPECT_NE(dump.find("AverageBPS: " + std::to_string(c.averageBPS) + "\n"), std::string::npos) << dump;
        EXPECT_NE(dump.find("QuantizationBits: " + std::to_string(c.bits) + "\n"), std::string::npos) << dump;
        // Ten edit units at 25/1 in samples at 48000/1.
        EXPECT_NE(dump.find("Length: 19200\n"), std::string::npos) << dump;
    }
    // Samples are units * sample rate / edit rate: 5 * 48000 / 25 = 9600. At 30000/1001 it is 5 *
    // 48000 * 1001 / 30000 = 8008, exact over five units although a single unit is 1601.6 samples.
    EXPECT_EQ(MXF::SoundSamples(Packed(48000, 1), 5, Packed(25, 1)), 9600);
    EXPECT_EQ(MXF::SoundSamples(Packed(48000, 1), 5, Packed(30000, 1001)), 8008);
    // A zero denominator in the sample rate or a zero edit rate gives 0 instead of a division by
    // zero.
    EXPECT_EQ(MXF::SoundSamples(Packed(48000, 0), 5, Packed(25, 1)), 0);
    EXPECT_EQ(MXF::SoundSamples(Packed(48000, 1), 5, Packed(0, 1)), 0);
}

// Two picture tracks in one clip register the bounds-box type and properties twice in one
// dictionary.
TEST(ZorvenParts, TwoPictureTracksBuild) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string path = zorven_test::MakeOp1a(vesk_test::ScratchDir() + "/two.mxf", {1, true, "0.08"});
    // Taken before the importer exists, so that the count after the inner block shows whether
    // anything it created is still alive.
    const int baseline = cravel::LiveObjectCount();
    {
        MXF::MXImporter importer(path);
        ASSERT_EQ(importer.Import(), 0u);
        ASSERT_EQ(importer.ClipTracks.size(), 2u);
        // Repeats the picture track directly after itself, giving the order picture, picture,
        // sound. The slot ids 3, 4 and 5 and the names V1, V2 and A1 below follow that order.
        importer.ClipTracks.insert(importer.ClipTracks.begin() + 1, importer.ClipTracks[0]);
        IAAFFile* built = nullptr;
        ASSERT_EQ(importer.BuildAAFFile(&built), LORN_OK);
        const std::string dump = zorven_test::DumpText(built);
        // The text includes the line break and indentation of the dump, which ties each name to
        // the slot id directly above it.
        EXPECT_NE(dump.find("SlotID: 3\n          SlotName: \"V1\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("SlotID: 4\n          SlotName: \"V2\""), std::string::npos);
        EXPECT_NE(dump.find("SlotID: 5\n          SlotName: \"A1\""), std::string::npos);
        size_t boxes = 0;
        // Starting again at `at + 1` steps off the match just counted; each picture track should
        // contribute one box.
        for (size_t at = dump.find("ValidBox:"); at != std::string::npos; at = dump.find("ValidBox:", at + 1)) ++boxes;
        EXPECT_EQ(boxes, 2u);
        // Every call builds a new file.
        IAAFFile* again = nullptr;
        ASSERT_EQ(importer.BuildAAFFile(&again), LORN_OK);
        // The first file is still held here, so its address cannot have been reused and different
        // pointers mean different files.
        EXPECT_NE(again, built);
        // The caller owns a reference to each built file: it closes the file first, then gives the
        // reference back.
        built->Close();
        built->Release();
        again->Close();
        again->Release();
        EXPECT_EQ(importer.BuildAAFFile(nullptr), LORN_E_INVALIDARG);
    }
    // Checked outside the block, after the importer's destructor has run; an unreleased object
    // would leave the count above the baseline.
    EXPECT_EQ(cravel::LiveObjectCount(), baseline);
}

TEST(ZorvenParts, SampleArithmetic) {
    // Ten samples of four bytes from sample 20 at position 1000.
    const SampleSpan span = SpanInRun(1000, 40, 10, 20, 23);
    // The run's 40 bytes over 10 samples give 4 each. Sample 23 is the fourth in the run, so it
    // starts at 1000 + 3 * 4 = 1012 and leaves 10 - 3 = 7 samples, or 28 bytes, counting itself.
    EXPECT_EQ(span.size, 4u);
    EXPECT_EQ(span.position, 1012u);
    EXPECT_EQ(span.contiguousSamples, 7u);
    EXPECT_EQ(span.contiguousBytes, 28u);
    const SampleSpan first = SpanInRun(1000, 40, 10, 20, 20);
    // The run's first sample starts at the run's own position and has all ten samples ahead of it.
    EXPECT_EQ(first.position, 1000u);
    EXPECT_EQ(first.contiguousSamples, 10u);
    // A remainder is dropped from the size.
    EXPECT_EQ(SpanInRun(0, 41, 10, 0, 1).size, 4u);
}

}  // namespace
