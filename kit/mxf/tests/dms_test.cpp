// The descriptive-metadata value holder and the DMS-1 clip and scene groups: byte-exact groups,
// text items against iconv, the limits of the text items and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "assembled_files.h"
#include "mostel/log.h"
#include "mxf_test_util.h"
#include "vardo/DMS/descriptive_metadata.h"
#include "vardo/DMS/dms_groups.h"
#include "vardo/DMS/dms_sets.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"
#include "vardo/read_mxf_header.h"
#include "vesk_test/support.h"

using namespace mxf_test;
using kivo_middle_common::LogCapture;

namespace {

const MXFKEYTag kDM = DESCRIPIVEMETADATA;
// Must match the library's log text exactly, because the records are counted by this message.
const char* kNotStored = "Text does not fit its item; item left empty.";

// ASCII text as UTF-16BE units, zero-filled to `bytes`.
Bytes AsciiUtf16(const std::string& text, size_t bytes) {
    // The buffer starts as zeros, so just the low byte of each unit, at 2 * i + 1, needs to be
    // set. The text may have at most bytes / 2 characters; nothing here checks that.
    Bytes out(bytes, 0);
    for (size_t i = 0; i < text.size(); ++i) out[2 * i + 1] = static_cast<uint8_t>(text[i]);
    return out;
}

Bytes Padded(const std::string& text, size_t bytes) {
    Bytes out(text.begin(), text.end());
    // resize would also cut a longer text, so the caller has to keep the text within the item
    // size.
    out.resize(bytes, 0);
    return out;
}

Bytes Padded(Bytes bytes, size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

// What iconv makes of UTF-8 text as UTF-16BE.
Bytes Iconv(const std::string& dir, const std::string& text) {
    // Both files are overwritten on each call. The conversion to UTF-16BE adds no byte order mark,
    // so the result can be compared with an item directly.
    const std::string in = dir + "/text.txt";
    const std::string out = dir + "/text.utf16";
    vesk_test::WriteFileBytes(in, Bytes(text.begin(), text.end()));
    const auto run = vesk_test::Run("iconv -f UTF-8 -t UTF-16BE " + vesk_test::ShellQuote(in) + " > " +
                                    vesk_test::ShellQuote(out));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return vesk_test::ReadFileBytes(out);
}

// The writer's steps: a clip group for the video standard, filled from the value holder.
Bytes ClipGroup(const CDescriptiveMetadata& dm, unsigned int videoStandard, unsigned int* lengthOut = nullptr) {
    CDMSClip clip(videoStandard);
    // Has to come before the setters, which refuse with 0xFFF8FFFC until the group is initialized.
    EXPECT_EQ(clip.Initialize(), 0);
    // The setters of the group return 0 even for text that does not fit its item. Callers of this
    // helper rely on that when they pass such text and look for the log record instead.
    EXPECT_EQ(clip.SetTakeNumber(dm.GetTakeNumber()), 0);
    EXPECT_EQ(clip.SetProjectNumber(dm.GetProjectNumber()), 0);
    EXPECT_EQ(clip.SetProjectName(dm.GetProjectName()), 0);
    EXPECT_EQ(clip.SetJobFunction(dm.GetJobFunction()), 0);
    EXPECT_EQ(clip.SetFamilyName(dm.GetFamilyName()), 0);
    EXPECT_EQ(clip.SetFirstGivenName(dm.GetFirstGivenName()), 0);
    // The group is written at offset 8 of a buffer filled with 0xEE. This shows that the offset is
    // respected, that the returned value is the end offset and not the length, and that a byte
    // left unwritten stands out in the comparison.
    Bytes out(clip.GetLength() + 8, 0xEE);
    EXPECT_EQ(clip.MemSetDMS(out.data(), 8), 8 + clip.GetLength());
    if (lengthOut) *lengthOut = clip.GetLength();
    return Bytes(out.begin() + 8, out.end());
}

Bytes SceneGroup(const CDescriptiveMetadata& dm, unsigned int videoStandard) {
    CDMSScene scene(videoStandard);
    EXPECT_EQ(scene.Initialize(), 0);
    EXPECT_EQ(scene.SetEventPosition(0), 0);
    EXPECT_EQ(scene.SetSceneNumber(dm.GetSceneNumber()), 0);
    Bytes out(scene.GetLength(), 0xEE);
    // At offset 0 the end offset and the length are the same number.
    EXPECT_EQ(scene.MemSetDMS(out.data(), 0), scene.GetLength());
    return out;
}

TEST(DescriptiveMetadata, EachSetterRaisesItsFlag) {
    struct Case {
        const char* what;
        void (*set)(CDescriptiveMetadata&);
        bool isStatic, isEvent;
    };
    const Case cases[] = {
        {"take", [](CDescriptiveMetadata& d) { d.SetTakeNumber(0); }, true, false},
        {"project name", [](CDescriptiveMetadata& d) { d.SetProjectName(""); }, true, false},
        {"project number", [](CDescriptiveMetadata& d) { d.SetProjectNumber("1"); }, true, false},
        {"first name", [](CDescriptiveMetadata& d) { d.SetFirstGivenName("A"); }, true, false},
        {"family name", [](CDescriptiveMetadata& d) { d.SetFamilyName("B"); }, true, false},
        {"job", [](CDescriptiveMetadata& d) { d.SetJobFunction("C"); }, true, false},
        {"scene", [](CDescriptiveMetadata& d) { d.SetSceneNumber("12"); }, false, true},
        {"video standard", [](CDescriptiveMetadata& d) { d.SetVideoStd(0x0100007C); }, false, false},
    };
    // The take number 0 and the empty project name count as set: the flags record that a setter
    // was called, not that the value is meaningful. The video standard raises neither flag,
    // because it only describes the timing.
    for (const Case& c : cases) {
        CDescriptiveMetadata dm;
        EXPECT_FALSE(dm.IsSetStaticMetadata());
        EXPECT_FALSE(dm.IsSetEventMetadata());
        c.set(dm);
        EXPECT_EQ(dm.IsSetStaticMetadata(), c.isStatic) << c.what;
        EXPECT_EQ(dm.IsSetEventMetadata(), c.isEvent) << c.what;
    }

    CDescriptiveMetadata dm;
    dm.SetVideoStd(0x02000099);
    dm.SetTakeNumber(7);
    dm.SetFamilyName("Ito");
    dm.SetSceneNumber("4B");
    // Taken before the reset, so the checks at the end prove that clearing the original leaves the
    // copy's texts and flags alone.
    const CDescriptiveMetadata copy = dm;  // writers keep their own copy
    EXPECT_EQ(dm.ResetParam(), 0);
    EXPECT_FALSE(dm.IsSetStaticMetadata());
    EXPECT_FALSE(dm.IsSetEventMetadata());
    EXPECT_EQ(dm.GetTakeNumber(), 0);
    EXPECT_EQ(dm.GetFamilyName(), "");
    EXPECT_EQ(dm.GetSceneNumber(), "");
    EXPECT_EQ(dm.GetVideoStd(), 0u);
    EXPECT_EQ(copy.GetTakeNumber(), 7);
    EXPECT_EQ(copy.GetFamilyName(), "Ito");
    EXPECT_EQ(copy.GetSceneNumber(), "4B");
    EXPECT_EQ(copy.GetVideoStd(), 0x02000099u);
    EXPECT_TRUE(copy.IsSetStaticMetadata() && copy.IsSetEventMetadata());
}

TEST(DMSGroups, ClipGroupOfATakeNumberIsTheExpected1497Bytes) {
    // Makes the UUIDs predictable: they are numbered in the order they are drawn, so the expected
    // bytes below also fix the order in which the group creates its sets.
    CountingUUIDs uuids;  // track 1, sequence 2, segment 3, framework 4, contacts 5, project 6,
                          // participant 7 (its UID 8), person 9 (its UID 10)
    CDescriptiveMetadata dm;
    // Zero is the smallest possible request for a clip group: the remaining texts stay empty, yet
    // their items are written at full size.
    dm.SetTakeNumber(0);
    ASSERT_TRUE(dm.IsSetStaticMetadata());
    unsigned int length = 0;
    const Bytes group = ClipGroup(dm, 0x0100007C, &length);

    // The sets stand in file order and refer to each other by UID. The contacts list and the
    // participant both point to person 9, while 8 and 10 are separate identifiers inside the
    // participant and the person.
    const std::vector<Bytes> sets = {
        LocalSet(KEYSTATICTRACK).Uid(0x3C0A, Uid(1)).U32(0x4801, 101).U32(0x4804, 0).Uid(0x4803, Uid(2)).Code(),
        LocalSet(KEY_SEQUENCE).Uid(0x3C0A, Uid(2)).Uid(0x0201, kDM).Batch(0x1001, {Uid(3)}).Code(),
        LocalSet(KEYDMSEGMENT).Uid(0x3C0A, Uid(3)).Uid(0x0201, kDM).Uid(0x6101, Uid(4)).Code(),
        LocalSet(KEYCLIPFRAMEWORK).Uid(0x3C0A, Uid(4)).Item(0x8001, FromHex("65 6E 00"))
            .Item(0x8012, AsciiUtf16("moving pictures and sound", 60)).Uid(0x8004, Uid(5)).Uid(0x800D, Uid(6))
            .Batch(0x8005, {Uid(7)}).U16(0x8010, 0).Code(),
        LocalSet(KEYCONTACTSLIST).Uid(0x3C0A, Uid(5)).Batch(0x8008, {Uid(9)}).Code(),
        LocalSet(KEYPROJECT).Uid(0x3C0A, Uid(6)).Item(0x800E, Bytes(32, 0)).Item(0x800F, Bytes(400, 0)).Code(),
        LocalSet(KEYPARTICIPANT).Uid(0x3C0A, Uid(7)).Uid(0x8006, Uid(8)).Item(0x8007, Bytes(120, 0))
            .Batch(0x800C, {Uid(9)}).Code(),
        LocalSet(KEYPERSON).Uid(0x3C0A, Uid(9)).Uid(0x8009, Uid(10)).Item(0x800A, Bytes(120, 0))
            .Item(0x800B, Bytes(120, 0)).Code(),
    };
    // Each size is 20 bytes of key and length plus the items, each with 4 bytes of tag and length.
    // The static track has 20 + 20 + 8 + 8 + 20 = 76, and the eight sizes add up to 1497.
    const size_t sizes[] = {76, 88, 80, 185, 68, 480, 212, 308};
    Bytes expected;
    for (size_t i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(sets[i].size(), sizes[i]) << i;
        expected = Append(expected, sets[i]);
    }
    EXPECT_EQ(length, 1497u);
    ASSERT_EQ(group.size(), 1497u);
    EXPECT_EQ(ToHex(group), ToHex(expected));
}

TEST(DMSGroups, SceneGroupIs363BytesWithOneEditUnitAtPositionZero) {
    CountingUUIDs uuids;  // track 1, sequence 2, segment 3, framework 4
    CDescriptiveMetadata dm;
    dm.SetSceneNumber("12A");
    ASSERT_TRUE(dm.IsSetEventMetadata());
    ASSERT_FALSE(dm.IsSetStaticMetadata());
    const Bytes group = SceneGroup(dm, 0x0100007C);
    // The four sets have 88, 88, 104 and 83 bytes, 363 together. Unlike the static segment of the
    // clip group, this segment carries a duration of 1 (0x0202) and a position (0x0601), and its
    // track has an edit rate.
    const Bytes expected = Concat({
        LocalSet(KEYEVENTTRACK).Uid(0x3C0A, Uid(1)).U32(0x4801, 102).U32(0x4804, 0).Rational(0x4901, 30000, 1001)
            .Uid(0x4803, Uid(2)).Code(),
        LocalSet(KEY_SEQUENCE).Uid(0x3C0A, Uid(2)).Uid(0x0201, kDM).Batch(0x1001, {Uid(3)}).Code(),
        LocalSet(KEYDMSEGMENT).Uid(0x3C0A, Uid(3)).Uid(0x0201, kDM).U64(0x0202, 1).U64(0x0601, 0)
            .Uid(0x6101, Uid(4)).Code(),
        LocalSet(KEYSCENEFRAMEWORK).Uid(0x3C0A, Uid(4)).Item(0x8001, FromHex("65 6E 00"))
            .Item(0x8011, Padded("12A", 32)).Code(),
    });
    ASSERT_EQ(group.size(), 363u);
    EXPECT_EQ(ToHex(group), ToHex(expected));
}

TEST(DMSGroups, EventTrackEditRateAndPosition) {
    struct Case {
        unsigned int standard;
        const char* rate;
    };
    const Case cases[] = {
        {0x0100007C, "00 00 75 30 00 00 03 E9"}, {0x0200005E, "00 00 75 30 00 00 03 E9"},
        {0x010000B2, "00 00 00 19 00 00 00 01"}, {0x02000099, "00 00 00 19 00 00 00 01"},
        {0x02000058, "00 00 5D C0 00 00 03 E9"}, {0x0200007C, "00 00 EA 60 00 00 03 E9"},
        {0x020000B2, "00 00 00 32 00 00 00 01"}, {0x12345678, "00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        CDMSScene scene(c.standard);
        // Succeeds for the unknown standard as well; that group is complete but its edit rate is
        // 0/0.
        ASSERT_EQ(scene.Initialize(), 0);
        // The position is a signed 64-bit value, so -2 is stored as two's complement, FF FF FF FF
        // FF FF FF FE.
        EXPECT_EQ(scene.SetEventPosition(-2), 0);
        Bytes group(scene.GetLength());
        ASSERT_EQ(scene.MemSetDMS(group.data(), 0), 363u);
        EXPECT_EQ(ToHex(ItemValue(group, KEYEVENTTRACK, 0x4901)), c.rate) << std::hex << c.standard;
        EXPECT_EQ(ToHex(ItemValue(group, KEYDMSEGMENT, 0x0601)), "FF FF FF FF FF FF FF FE");
    }
    // The clip group's static track has no edit rate, whatever the standard.
    CDescriptiveMetadata dm;
    // An empty result means that the item is absent from the set, not that it is zero.
    EXPECT_TRUE(ItemValue(ClipGroup(dm, 0x020000B2), KEYSTATICTRACK, 0x4901).empty());
}

TEST(DMSGroups, TextItemsAreWhatIconvMakes) {
    const std::string dir = vesk_test::ScratchDir();
    CDescriptiveMetadata dm;
    // Two different bytes, so a swapped byte order would show in the last check, which expects 12
    // 34.
    dm.SetTakeNumber(0x1234);
    dm.SetProjectNumber("PN-2024/017");
    dm.SetProjectName("Projekt Nord \xF0\x9F\x8E\xAC Herbst");  // a character outside the BMP
    dm.SetJobFunction("Kamera \xE6\x92\xAE\xE5\xBD\xB1");
    // The literal is split after the escape because d and e are hexadecimal digits and would
    // otherwise be read as part of it.
    dm.SetFamilyName("M\xC3\xBCller-L\xC3\xBC" "denscheidt");
    dm.SetFirstGivenName("Jos\xC3\xA9");
    const Bytes group = ClipGroup(dm, 0x02000099);
    // The same length as with empty texts: the text items have fixed sizes, so the content never
    // moves the sets behind them.
    ASSERT_EQ(group.size(), 1497u);

    struct Item {
        MXFKEYTag key;
        uint16_t tag;
        std::string text;
        size_t size;
    };
    const Item items[] = {
        {KEYPROJECT, 0x800F, dm.GetProjectName(), 400},
        {KEYPARTICIPANT, 0x8007, dm.GetJobFunction(), 120},
        {KEYPERSON, 0x800A, dm.GetFamilyName(), 120},
        {KEYPERSON, 0x800B, dm.GetFirstGivenName(), 120},
        {KEYCLIPFRAMEWORK, 0x8012, "moving pictures and sound", 60},
    };
    for (const Item& item : items) {
        const Bytes converted = Iconv(dir, item.text);
        // An empty conversion, padded with zeros, would match an empty item and hide a missing
        // text.
        ASSERT_FALSE(converted.empty()) << item.text;
        EXPECT_EQ(ToHex(ItemValue(group, item.key, item.tag)), ToHex(Padded(converted, item.size))) << item.text;
    }
    // The project number is stored as plain bytes and not as UTF-16, so iconv has no part in this
    // check.
    EXPECT_EQ(ItemValue(group, KEYPROJECT, 0x800E), Padded("PN-2024/017", 32));
    EXPECT_EQ(ToHex(ItemValue(group, KEYCLIPFRAMEWORK, 0x8010)), "12 34");
}

TEST(DMSGroups, TextThatDoesNotFitLeavesItsItemEmpty) {
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "\xC3\xA9";                    // 60 BMP characters: 120 bytes
    // The last character needs a surrogate pair, so 59 characters fill the 60 units exactly: the
    // limit counts UTF-16 units, not characters.
    const std::string astral = std::string(58, 'x') + "\xF0\x9F\x8E\xAC";  // 58 + 2 units

    // The sets answer what happened.
    CPerson person;
    EXPECT_EQ(person.SetFamilyName(sixty), 0);
    EXPECT_EQ(person.SetFirstGivenName(astral), 0);
    EXPECT_EQ(ItemValue(Coded(person), KEYPERSON, 0x800A).size(), 120u);
    // The last of the 120 bytes is the low byte of the 60th character, so a text may fill its item
    // with no terminator.
    EXPECT_EQ(ItemValue(Coded(person), KEYPERSON, 0x800A)[119], 0xE9);
    // One unit too many empties the item; neither a cut text nor the previous value remains, in
    // contrast to the ASCII items below.
    EXPECT_EQ(person.SetFamilyName(sixty + "a"), -1);
    EXPECT_EQ(ItemValue(Coded(person), KEYPERSON, 0x800A), Bytes(120, 0));
    EXPECT_EQ(person.SetFirstGivenName(astral + "a"), -1);  // 61 units
    EXPECT_EQ(ItemValue(Coded(person), KEYPERSON, 0x800B), Bytes(120, 0));
    // Stores a valid name first, so the next check shows that malformed UTF-8 clears it. There, C3
    // announces a continuation byte and 28 is not one.
    EXPECT_EQ(person.SetFamilyName("Ok"), 0);
    EXPECT_EQ(person.SetFamilyName("bad \xC3\x28 text"), -1);
    EXPECT_EQ(ItemValue(Coded(person), KEYPERSON, 0x800A), Bytes(120, 0));
    CProject project;
    // 200 characters of two bytes fill the 400-byte item; the 201st is refused.
    EXPECT_EQ(project.SetProjectName(std::string(200, 'p')), 0);
    EXPECT_EQ(project.SetProjectName(std::string(201, 'p')), -1);
    EXPECT_EQ(ItemValue(Coded(project), KEYPROJECT, 0x800F), Bytes(400, 0));
    CParticipant participant;
    EXPECT_EQ(participant.SetJobFunction(std::string(61, 'j')), -1);

    // ASCII items: 32 bytes stored without terminator, 33 refused, the old value kept.
    const std::string number32(32, '7');
    EXPECT_EQ(project.SetProjectNumber(number32), 0);
    EXPECT_EQ(ItemValue(Coded(project), KEYPROJECT, 0x800E), Padded(number32, 32));
    EXPECT_EQ(project.SetProjectNumber(number32 + "8"), 0xFFF8FFFE);
    EXPECT_EQ(ItemValue(Coded(project), KEYPROJECT, 0x800E), Padded(number32, 32));
    EXPECT_EQ(project.SetProjectNumber("short"), 0);
    EXPECT_EQ(ItemValue(Coded(project), KEYPROJECT, 0x800E), Padded("short", 32));
    CSceneFramework scene;
    EXPECT_EQ(scene.SetSceneNumber(std::string(33, 's')), 0xFFF8FFFE);
    EXPECT_EQ(ItemValue(Coded(scene), KEYSCENEFRAMEWORK, 0x8011), Bytes(32, 0));

    // The groups still write the file, with the item empty, and a level-1 record says so.
    CDescriptiveMetadata dm;
    dm.SetProjectNumber(number32 + "8");
    dm.SetFamilyName(sixty + "a");
    // Fits, and must be stored although the family name in the same set was dropped just before.
    dm.SetFirstGivenName("Ana");
    dm.SetSceneNumber(std::string(33, 's'));
    // Starts after the direct calls on the sets, so the count of three covers just what the two
    // groups log.
    LogCapture log;
    const Bytes clip = ClipGroup(dm, 0x0100007C);
    const Bytes sceneGroup = SceneGroup(dm, 0x0100007C);
    EXPECT_EQ(ItemValue(clip, KEYPROJECT, 0x800E), Bytes(32, 0));
    EXPECT_EQ(ItemValue(clip, KEYPERSON, 0x800A), Bytes(120, 0));
    EXPECT_EQ(ItemValue(clip, KEYPERSON, 0x800B), AsciiUtf16("Ana", 120));
    EXPECT_EQ(ItemValue(sceneGroup, KEYSCENEFRAMEWORK, 0x8011), Bytes(32, 0));
    EXPECT_EQ(log.CountMessage(kNotStored), 3u);
    for (const auto& record : log.Records()) {
        EXPECT_EQ(record.level, kivo_middle_common::LOG_NOTICE) << record.message;
    }
    std::vector<std::string> functions;
    for (const auto& record : log.Records()) functions.push_back(record.function);
    // The records name the setter that dropped the text, in the order ClipGroup and SceneGroup
    // call them. An exact match also means that nothing else was logged.
    EXPECT_EQ(functions, (std::vector<std::string>{"SetProjectNumber", "SetFamilyName", "SetSceneNumber"}));
}

TEST(DMSGroups, RefusalsAndStatesBeforeInitialize) {
    CDMSTrack staticTrack(0x0100007C, CDMSTrack::kStaticKind), eventTrack(0x0100007C, CDMSTrack::kEventKind);
    CDMSSequence sequence;
    CStaticSegment staticSegment;
    CEventSegment eventSegment;
    CClipFramework clipFramework;
    CSceneFramework sceneFramework;
    CContactsList contacts;
    CParticipant participant;
    CPerson person;
    CProject project;
    // Goes through the common base class, so the null refusal and the agreement of GetLength with
    // the bytes written are checked for the sets on their own, before a group has linked them.
    for (CMXFHeaderBase* set : std::initializer_list<CMXFHeaderBase*>{
             &staticTrack, &eventTrack, &sequence, &staticSegment, &eventSegment, &clipFramework, &sceneFramework,
             &contacts, &participant, &person, &project}) {
        EXPECT_EQ(set->GetData(nullptr), 0xFFF8FFFE);
        EXPECT_EQ(Coded(*set).size(), set->GetLength());
    }
    // Participant and person draw their own UIDs, fresh per object.
    CPerson other;
    EXPECT_NE(ItemValue(Coded(person), KEYPERSON, 0x8009), ItemValue(Coded(other), KEYPERSON, 0x8009));

    // The sequence gains its duration item with a duration, and loses it again.
    EXPECT_EQ(sequence.GetLength(), 88u);
    sequence.SetDuration(1);
    // The duration item adds 12 bytes: two of tag, two of length and eight of value. A duration of
    // 0 stands for no item at all, which brings the set back to 88.
    EXPECT_EQ(sequence.GetLength(), 100u);
    EXPECT_EQ(ToHex(ItemValue(Coded(sequence), KEY_SEQUENCE, 0x0202)), "00 00 00 00 00 00 00 01");
    sequence.SetDuration(0);
    EXPECT_EQ(Coded(sequence).size(), 88u);

    CDMSClip clip(0x0100007C);
    CDMSScene scene(0x0100007C);
    MXFKEYTag id{};
    // Eight bytes are enough, since a group that is not initialized must write nothing and return
    // 0.
    unsigned char buffer[8];
    EXPECT_EQ(clip.SetFamilyName("x"), 0xFFF8FFFC);
    EXPECT_EQ(clip.SetTakeNumber(1), 0xFFF8FFFC);
    EXPECT_EQ(clip.GetTrackID(id), 0xFFF8FFFC);
    EXPECT_EQ(clip.GetLength(), 0u);
    EXPECT_EQ(clip.MemSetDMS(buffer, 0), 0u);
    EXPECT_EQ(scene.SetSceneNumber("1"), 0xFFF8FFFC);
    EXPECT_EQ(scene.SetEventPosition(1), 0xFFF8FFFC);
    EXPECT_EQ(scene.MemSetDMS(buffer, 0), 0u);
    ASSERT_EQ(clip.Initialize(), 0);
    ASSERT_EQ(scene.Initialize(), 0);
    // The groups exist by now, so the 0 comes from the null buffer. Success returns the end offset
    // instead, which is above 0 for these groups.
    EXPECT_EQ(clip.MemSetDMS(nullptr, 0), 0u);
    EXPECT_EQ(scene.MemSetDMS(nullptr, 0), 0u);
    // The track ID handed out is the DM track's instance UID.
    ASSERT_EQ(clip.GetTrackID(id), 0);
    Bytes group(clip.GetLength());
    clip.MemSetDMS(group.data(), 0);
    EXPECT_EQ(Bytes(id.data, id.data + 16), ItemValue(group, KEYSTATICTRACK, 0x3C0A));
}

// The groups inside an OP-Atom file as a writer places them: mediainfo reads the DMS-1 sets, and
// the library's header reader sees valid descriptive metadata.
TEST(DMSGroups, OutsideReaderListsTheGroupsOfAFile) {
    VESK_REQUIRE_TOOL("mediainfo");
    VESK_REQUIRE_TOOL("ffprobe");
    CDMSClip clip(0x02000099);
    CDMSScene scene(0x02000099);
    ASSERT_EQ(clip.Initialize(), 0);
    ASSERT_EQ(scene.Initialize(), 0);
    clip.SetTakeNumber(42);
    clip.SetProjectNumber("PN-7");
    clip.SetProjectName("Harbour");
    clip.SetJobFunction("Director");
    clip.SetFamilyName("Lind");
    clip.SetFirstGivenName("Maja");
    scene.SetSceneNumber("17B");
    Bytes groups(clip.GetLength() + scene.GetLength());
    // The inner call runs first and returns the end of the clip group, which is where the scene
    // group starts. Its own end must then be the end of the buffer.
    ASSERT_EQ(scene.MemSetDMS(groups.data(), clip.MemSetDMS(groups.data(), 0)), groups.size());

    SoundMetadataForm form;
    MXFKEYTag clipTrack{}, sceneTrack{};
    clip.GetTrackID(clipTrack);
    scene.GetTrackID(sceneTrack);
    // The instance UIDs of the tracks and the scheme labels are passed beside the raw sets;
    // mediainfo must find both labels in the preface, clip before scene.
    form.dmTracks = {clipTrack, sceneTrack};
    form.dmSchemes = {LABEL_DMSCHEME_CLIP, LABEL_DMSCHEME_SCENE};
    form.extraMetadata = groups;
    const std::string path = vesk_test::ScratchDir() + "/dms.mxf";
    const Bytes file = BuildOpAtomSoundFile({}, form);
    vesk_test::WriteFileBytes(path, file);

    CReadMXFHeader header;
    ASSERT_EQ(header.ReadHeader(path.c_str()), 0);
    EXPECT_TRUE(header.IsValidDMS());
    EXPECT_EQ(vesk_test::Run("ffprobe -v error " + vesk_test::ShellQuote(path)).exitCode, 0);

    const auto info = vesk_test::Run("mediainfo --Details=1 " + vesk_test::ShellQuote(path));
    ASSERT_EQ(info.exitCode, 0);
    const auto sets = DetailSets(info.output);
    const auto preface = SetsNamed(sets, "Preface");
    ASSERT_EQ(preface.size(), 1u);
    EXPECT_EQ(preface[0]->Value("DMSchemes"),
              "060E2B34-0401-0104-0D01-040101020201 - 060E2B34-0401-0104-0D01-040101020301");
    const auto staticTracks = SetsNamed(sets, "Static Track");
    // The counts are asserted before the vectors are indexed, so a missing set ends the test
    // instead of reading past the end.
    const auto eventTracks = SetsNamed(sets, "Event track");
    ASSERT_EQ(staticTracks.size(), 1u);
    ASSERT_EQ(eventTracks.size(), 1u);
    EXPECT_EQ(staticTracks[0]->Number("TrackID"), 101);
    EXPECT_EQ(eventTracks[0]->Number("TrackID"), 102);
    EXPECT_EQ(eventTracks[0]->Value("Edit Rate of Event Track"), "25.000");
    // Finds the groups by content in the finished file, so the offsets mediainfo prints are
    // checked against the real position and not against a computed layout. The event track must
    // lie one clip group length behind.
    const size_t at = std::search(file.begin(), file.end(), groups.begin(), groups.end()) - file.begin();
    EXPECT_EQ(staticTracks[0]->offset, at);
    EXPECT_EQ(eventTracks[0]->offset, at + clip.GetLength());
    const auto segments = SetsNamed(sets, "Descriptive Metadata Segment");
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0]->Value("DataDefinition"), "Descriptive Metadata");
    // The segments come in file order: the first belongs to the clip group and the second to the
    // scene group, whose event lasts one edit unit.
    EXPECT_EQ(segments[1]->Number("Duration"), 1);
}

}  // namespace
