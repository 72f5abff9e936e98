// The kit's private static (clip XML) and event (thumbnail) frameworks: layouts, parsing of every
// length form, round trips, refusals, and their groups byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "assembled_files.h"
#include "mostel/log.h"
#include "mxf_test_util.h"
#include "vardo/DMS/varnel_frameworks.h"
#include "vardo/mxf_labels.h"

using namespace mxf_test;
using kivo_middle_common::LogCapture;

namespace {

// The data definition expected as item 0x0201 in each sequence and segment of both groups.
const MXFKEYTag kDM = DESCRIPIVEMETADATA;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The i >> 8 term keeps the pattern from repeating every 256 bytes. With seed 3, bytes 0 and 256
// are 3 and 4; without the term both would be 3. Data shifted by a whole 256-byte block therefore
// still compares unequal.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return out;
}

// The same set with its BER length recoded: `form` 0 short form, else 0x80 + form bytes.
Bytes Recode(const Bytes& set, unsigned int form) {
    // Expects a set as the frameworks write it: a 16-byte key, 0x83, then three length bytes at 17
    // to 19. A set that was already recoded must not be passed in, because the value is read from
    // and cut at these fixed places.
    const uint64_t value = BigEndian(set.data() + 17, 3);
    Bytes out(set.begin(), set.begin() + 16);
    // The caller must pick a form that can hold the value: up to 127 for the short form, up to 255
    // for one length byte. Nothing here checks it, and the cast would drop the higher bits.
    if (form == 0) {
        out.push_back(static_cast<uint8_t>(value));
    } else {
        out.push_back(static_cast<uint8_t>(0x80 + form));
        // Writes the highest byte first. The index is already lowered when the body runs, so form
        // 3 shifts by 16, 8 and 0.
        for (unsigned int i = form; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    out.insert(out.end(), set.begin() + 20, set.end());
    return out;
}

TEST(VarnelFrameworks, StaticFrameworkLayoutAndRoundTrip) {
    // Must stand before the frameworks are built: the expected bytes rely on counted instance
    // UIDs, 1 for the empty framework and 2 for the next one.
    CountingUUIDs uuids;
    CVarnelFrameworkStatic empty;
    // The value length 0x1D is 29 bytes: 20 for the instance UID item, 5 for the start position
    // and 4 for the tag and size of the empty XML item. With 16 bytes of key and 4 of length the
    // set has 49.
    EXPECT_EQ(ToHex(Coded(empty)),
              "06 0E 2B 34 01 01 01 09 0E 0E 01 01 11 01 01 00 83 00 00 1D "
              "3C 0A 00 10 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 "
              "A0 01 00 01 00 A0 02 00 00");

    CVarnelFrameworkStatic framework;  // instance UID 2
    const Bytes xml = Text("<?xml version=\"1.0\"?><ClipContent><ClipName>0001AB</ClipName></ClipContent>");
    EXPECT_EQ(framework.SetStartPosition(7), 0);
    EXPECT_EQ(framework.SetXMLData(xml.data(), static_cast<unsigned short>(xml.size())), 0);
    EXPECT_EQ(framework.GetLength(), 49 + xml.size());
    const Bytes coded = Coded(framework);
    EXPECT_EQ(coded, LocalSet(KEY_VARNEL_STATIC_FRAMEWORK).Uid(0x3C0A, Uid(2)).U8(0xA001, 7).Item(0xA002, xml).Code());

    // The XML has 75 bytes, so the value is 29 + 75 = 104 and fits even the short form. Longer XML
    // here would need the forms 0 and 1 taken out.
    for (unsigned int form : {3u, 0u, 8u, 1u}) {
        SCOPED_TRACE(form);
        const Bytes set = Recode(coded, form);
        CVarnelFrameworkStatic parsed;
        ASSERT_EQ(parsed.SetData(set.data(), set.size()), 0);
        EXPECT_EQ(parsed.GetXMLDataOffset(), form == 0 ? 46u : 46u + form);  // 49 as written, 54 for 0x88
        EXPECT_EQ(parsed.GetStartPosition(), 7);
        ASSERT_EQ(parsed.GetXMLSize(), xml.size());
        Bytes back(xml.size());
        ASSERT_EQ(parsed.GetXMLData(back.data()), 0);
        EXPECT_EQ(back, xml);
        EXPECT_EQ(Coded(parsed), coded);  // the instance UID comes along
    }

    // Parsing without the XML keeps the old XML but reports the new size.
    CVarnelFrameworkStatic keep;
    // These 20 bytes are fewer than the 75 of the incoming XML, so the checks below can see both
    // the kept text and the untouched byte right after it.
    const Bytes old = Text("0123456789ABCDEFGHIJ");
    keep.SetXMLData(old.data(), static_cast<unsigned short>(old.size()));
    ASSERT_EQ(keep.SetData(coded.data(), coded.size(), true), 0);
    EXPECT_EQ(keep.GetXMLSize(), xml.size());
    Bytes kept(keep.GetXMLSize());
    keep.GetXMLData(kept.data());
    EXPECT_EQ(Bytes(kept.begin(), kept.begin() + static_cast<long>(old.size())), old);
    EXPECT_EQ(kept[old.size()], 0);  // the buffer started zero-filled
}

TEST(VarnelFrameworks, EventFrameworkLayoutAndRoundTrip) {
    CountingUUIDs uuids;
    CVarnelFrameworkEvent empty;
    EXPECT_EQ(empty.GetThumbnailWidth(), 80);
    EXPECT_EQ(empty.GetThumbnailHeight(), 45);
    // The value length 0x29 is 41 bytes: 20 for the instance UID, 5 for the format type, 6 each
    // for width and height, 4 for the empty thumbnail item. The default size 80 by 45 shows as
    // 0x50 and 0x2D.
    EXPECT_EQ(ToHex(Coded(empty)),
              "06 0E 2B 34 01 01 01 09 0E 0E 01 01 11 01 02 00 83 00 00 29 "
              "3C 0A 00 10 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 "
              "A0 11 00 01 00 A0 12 00 02 00 50 A0 13 00 02 00 2D A0 14 00 00");

    CVarnelFrameworkEvent framework;  // instance UID 2
    const Bytes thumbnail = Pattern(10854, 3);
    EXPECT_EQ(framework.SetThumbnailFormatType(1), 0);
    // The height is a signed 16-bit value: -90 is stored as 0xFFA6 and has to come back as -90,
    // not as 65446.
    EXPECT_EQ(framework.SetThumbnailSize(160, -90), 0);
    EXPECT_EQ(framework.SetThumbnailData(thumbnail.data(), 10854), 0);
    const Bytes coded = Coded(framework);
    ASSERT_EQ(coded.size(), 10915u);
    EXPECT_EQ(coded, LocalSet(KEY_VARNEL_EVENT_FRAMEWORK).Uid(0x3C0A, Uid(2)).U8(0xA011, 1).U16(0xA012, 160)
                         .U16(0xA013, 0xFFA6).Item(0xA014, thumbnail).Code());

    // The value is 41 + 10854 = 10895 bytes, too long for the short form or a single length byte,
    // so two bytes are the smallest form tried.
    for (unsigned int form : {3u, 2u, 8u}) {
        const Bytes set = Recode(coded, form);
        CVarnelFrameworkEvent parsed;
        ASSERT_EQ(parsed.SetData(set.data(), set.size()), 0) << form;
        EXPECT_EQ(parsed.GetThumbnailFormatType(), 1);
        EXPECT_EQ(parsed.GetThumbnailWidth(), 160);
        EXPECT_EQ(parsed.GetThumbnailHeight(), -90);
        ASSERT_EQ(parsed.GetThumbnailSize(), 10854);
        Bytes back(10854);
        ASSERT_EQ(parsed.GetThumbnailData(back.data()), 0);
        EXPECT_EQ(back, thumbnail);
        EXPECT_EQ(Coded(parsed), coded);
    }
}

TEST(VarnelFrameworks, RefusalsKeepTheObject) {
    CVarnelFrameworkStatic statics;
    CVarnelFrameworkEvent event;
    const Bytes xml = Text("<a/>");
    statics.SetXMLData(xml.data(), 4);
    const Bytes staticSet = Coded(statics);
    const Bytes eventSet = Coded(event);

    EXPECT_EQ(statics.SetXMLData(nullptr, 4), 0xFFF8FFFE);
    EXPECT_EQ(statics.GetXMLData(nullptr), 0xFFF8FFFE);
    EXPECT_EQ(statics.SetData(nullptr, 100), 0xFFF8FFFE);
    EXPECT_EQ(event.SetThumbnailData(nullptr, 4), 0xFFF8FFFE);
    EXPECT_EQ(event.GetThumbnailData(nullptr), 0xFFF8FFFE);
    EXPECT_EQ(event.SetData(nullptr, 100), 0xFFF8FFFE);
    EXPECT_EQ(event.SetThumbnailFormatType(2), 0xFFF8FFFE);
    EXPECT_EQ(event.GetThumbnailFormatType(), 0);
    EXPECT_EQ(statics.GetData(nullptr), 0xFFF8FFFE);
    EXPECT_EQ(event.GetData(nullptr), 0xFFF8FFFE);

    // The thumbnail must leave room for its group and a fill item in the 16,384-byte event area.
    const Bytes largest = Pattern(16011, 9);
    // 16011 is the exact limit. The framework then has 61 + 16011 = 16072 bytes, and the group's
    // track, sequence and segment add 88 + 100 + 104 = 292, which gives 16364. The 20 bytes left
    // in 16384 are just enough for a fill item's 16-byte key and a four-byte length.
    EXPECT_EQ(event.SetThumbnailData(largest.data(), 16011), 0);
    EXPECT_EQ(event.GetLength(), 16072u);
    EXPECT_EQ(event.SetThumbnailData(largest.data(), 16012), 0xFFF8FFFE);
    EXPECT_EQ(event.GetThumbnailSize(), 16011);
    const Bytes tooLarge =
        LocalSet(KEY_VARNEL_EVENT_FRAMEWORK).Uid(0x3C0A, Uid(1)).U8(0xA011, 0).U16(0xA012, 80).U16(0xA013, 45)
            .Item(0xA014, Pattern(16012, 1)).Code();
    // Apart from its size this set is well formed, so the refusal shows that parsing keeps the
    // same limit as SetThumbnailData.
    EXPECT_EQ(event.SetData(tooLarge.data(), tooLarge.size()), 0xFFF8FFFE);
    EXPECT_EQ(event.GetThumbnailSize(), 16011);

    // Damaged sets in buffers of exactly their size: nothing is read past them.
    struct Case {
        const char* what;
        bool isStatic;
        Bytes set;
        size_t length;  // bytes handed over
    };
    Bytes xmlTooLong = staticSet;
    // Bytes 47 and 48 are the size of the XML item, after 20 bytes of key and length, 20 of
    // instance UID, 5 of start position and the 2-byte tag.
    xmlTooLong[47] = 0x00;
    xmlTooLong[48] = 0x05;  // 5 bytes of XML in a 4-byte item
    Bytes thumbnailTooLong = eventSet;
    // The low byte of the thumbnail item's size, the last two bytes of an empty event set.
    thumbnailTooLong[60] = 0x01;  // 1 byte of thumbnail in an empty item
    Bytes shortValue = staticSet;
    // One less than the 29 bytes that the fixed items and the empty XML item's header take.
    shortValue[19] = 28;  // value of 28 bytes cannot hold the fixed items
    Bytes hugeLength = staticSet;
    // The eight bytes from 17 on now count as the length. They begin 00 00 21 3C 0A, taking in the
    // start of the instance UID item, so the number is huge.
    hugeLength[16] = 0x88;  // an 8-byte length reaching far past the buffer
    const Case cases[] = {
        {"static with the event key", true, eventSet, eventSet.size()},
        {"event with the static key", false, staticSet, staticSet.size()},
        {"static cut by one byte", true, staticSet, staticSet.size() - 1},
        {"event cut by one byte", false, eventSet, eventSet.size() - 1},
        {"XML size past the set", true, xmlTooLong, xmlTooLong.size()},
        {"thumbnail size past the set", false, thumbnailTooLong, thumbnailTooLong.size()},
        {"value shorter than the fixed items", true, shortValue, shortValue.size()},
        {"length past the buffer", true, hugeLength, hugeLength.size()},
        {"only a key", true, Bytes(staticSet.begin(), staticSet.begin() + 16), 16},
    };
    for (const Case& c : cases) {
        // A heap block of exactly the length handed over lets a memory checker catch a read past
        // the end, which the longer vector would hide in the cut cases.
        auto* exact = new unsigned char[c.length];
        std::copy(c.set.begin(), c.set.begin() + static_cast<long>(c.length), exact);
        CVarnelFrameworkStatic s;
        CVarnelFrameworkEvent e;
        // Fresh objects are coded before the call, so any field changed by a refused parse shows
        // up as a difference.
        const Bytes sBefore = Coded(s), eBefore = Coded(e);
        EXPECT_EQ(c.isStatic ? s.SetData(exact, c.length) : e.SetData(exact, c.length), 0xFFF8FFFE) << c.what;
        EXPECT_EQ(Coded(s), sBefore) << c.what;
        EXPECT_EQ(Coded(e), eBefore) << c.what;
        delete[] exact;
    }
}

TEST(VarnelGroups, StaticAndEventGroupsByteForByte) {
    CountingUUIDs uuids;
    const Bytes xml = Text("<ClipContent/>");
    CDMSVarnelStatic statics;  // track 1, sequence 2, segment 3, framework 4
    unsigned char* data = nullptr;
    // Before Initialize the group answers 0xFFF8FFFC even to valid arguments; once initialized, a
    // null pointer gives 0xFFF8FFFE instead.
    EXPECT_EQ(statics.GetData(&data), 0xFFF8FFFC);
    EXPECT_EQ(statics.SetXMLData(xml.data(), 14), 0xFFF8FFFC);
    ASSERT_EQ(statics.Initialize(), 0);
    EXPECT_EQ(statics.GetData(nullptr), 0xFFF8FFFE);
    EXPECT_EQ(statics.SetStartPosition(9), 0);
    EXPECT_EQ(statics.SetXMLData(xml.data(), static_cast<unsigned short>(xml.size())), 0);
    // 293 is 76 for the track, 88 for the sequence, 80 for the segment and 49 for the framework
    // without its XML.
    EXPECT_EQ(statics.GetLength(), 293 + xml.size());
    const Bytes staticExpected = Concat({
        LocalSet(KEYSTATICTRACK).Uid(0x3C0A, Uid(1)).U32(0x4801, 1001).U32(0x4804, 0).Uid(0x4803, Uid(2)).Code(),
        LocalSet(KEY_SEQUENCE).Uid(0x3C0A, Uid(2)).Uid(0x0201, kDM).Batch(0x1001, {Uid(3)}).Code(),
        LocalSet(KEYDMSEGMENT).Uid(0x3C0A, Uid(3)).Uid(0x0201, kDM).Uid(0x6101, Uid(4)).Code(),
        LocalSet(KEY_VARNEL_STATIC_FRAMEWORK).Uid(0x3C0A, Uid(4)).U8(0xA001, 9).Item(0xA002, xml).Code(),
    });
    EXPECT_EQ(Coded(statics), staticExpected);
    MXFKEYTag track{};
    ASSERT_EQ(statics.GetTrackID(track), 0);
    EXPECT_EQ(track, Uid(1));

    // The UID count runs on from the static group, so building the two in another order would
    // change both expected results. The standard given here appears below as the track's rate of
    // 50/1.
    CDMSVarnelEvent event(0x020000B2);  // track 5, sequence 6, segment 7, framework 8
    ASSERT_EQ(event.Initialize(), 0);
    const Bytes thumbnail = Pattern(10854, 1);
    EXPECT_EQ(event.SetEventPosition(120), 0);
    EXPECT_EQ(event.SetThumbnailData(thumbnail.data(), 10854), 0);
    EXPECT_EQ(event.SetThumbnailSize(80, 45), 0);
    {
        LogCapture log;
        // The group returns 0 although the framework refused, so the log is the caller's only
        // sign. The expected bytes below still hold format type 0.
        EXPECT_EQ(event.SetThumbnailFormatType(2), 0);  // refused by the framework, told at level 1
        EXPECT_EQ(log.Count(), 1u);
        EXPECT_EQ(log.Records()[0].level, kivo_middle_common::LOG_NOTICE);
    }
    // 88 + 100 + 104 for track, sequence and segment, plus 61 + 10854 for the framework.
    EXPECT_EQ(event.GetLength(), 11207u);
    const Bytes eventExpected = Concat({
        LocalSet(KEYEVENTTRACK).Uid(0x3C0A, Uid(5)).U32(0x4801, 1002).U32(0x4804, 0).Rational(0x4901, 50, 1)
            .Uid(0x4803, Uid(6)).Code(),
        LocalSet(KEY_SEQUENCE).Uid(0x3C0A, Uid(6)).Uid(0x0201, kDM).U64(0x0202, 1).Batch(0x1001, {Uid(7)}).Code(),
        LocalSet(KEYDMSEGMENT).Uid(0x3C0A, Uid(7)).Uid(0x0201, kDM).U64(0x0202, 1).U64(0x0601, 120)
            .Uid(0x6101, Uid(8)).Code(),
        LocalSet(KEY_VARNEL_EVENT_FRAMEWORK).Uid(0x3C0A, Uid(8)).U8(0xA011, 0).U16(0xA012, 80).U16(0xA013, 45)
            .Item(0xA014, thumbnail).Code(),
    });
    EXPECT_EQ(Coded(event), eventExpected);
}

}  // namespace
