// In-place header edits on files: the material package UMID of an OP-Atom file (read back by
// ffprobe and mediainfo), and the clip XML and thumbnail of a one-file clip; the refusals leave
// the files as they were.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <string>

#include "assembled_files.h"
#include "mostel/log.h"
#include "vardo/DMS/varnel_frameworks.h"
#include "vardo/modify_mxf_header.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"
#include "vesk_test/support.h"

using namespace mxf_test;
using kivo_middle_common::LogCapture;

namespace {

// Tests of header edits that overwrite parts of an MXF file without changing its length: a new
// material package UMID, a new clip XML, a new thumbnail. Helpers build the input files in memory
// and work out the byte offsets of the sets to be edited. Each test writes such a file to a
// scratch directory, runs an edit on its path, reads the file back and compares it with the bytes
// it started from. Successful edits are also checked by outside tools or by parsing the edited set
// again. Refused edits must give the expected result code and leave the file byte for byte the
// same.
constexpr unsigned int kThumbnailSize = 10854;

// Paths go through this before they are joined into a shell command line, so a scratch path with
// spaces or special characters stays one argument.
std::string Q(const std::string& path) { return vesk_test::ShellQuote(path); }

// Keeps the first 16 bytes of the common test UMID and fills bytes 16-31 from the seed, wrapping
// at 256. Seed 0x11 gives 17 + 48 = 0x41 at byte 16 and 17 + 93 = 0x6E at byte 31. Two different
// seeds differ in every one of these 16 bytes, so one edit cannot pass for another.
MXFUMIDTag ShotUmid(uint8_t seed) {
    MXFUMIDTag u = TestUMID(0);
    for (int i = 16; i < 32; ++i) u.data[i] = static_cast<uint8_t>(seed + 3 * i);
    return u;
}

// Gives 64 hex digits without spaces, two per byte, so digit position 2n belongs to byte n.
// MaterialNumberText cuts the text by that rule.
std::string UmidText(const MXFUMIDTag& u) {
    std::string hex = ToHex(u.data, 32);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    return hex;
}

// Material number as mediainfo prints a package UID: bytes 16-31 as a dashed UUID.
std::string MaterialNumberText(const MXFUMIDTag& u) {
    // The first 32 digits are bytes 0-15. What is left is 32 digits, cut 8-4-4-4-12.
    const std::string hex = UmidText(u).substr(32);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// Positions where two equally long files differ.
std::vector<size_t> Differences(const Bytes& a, const Bytes& b) {
    // Positions come out in ascending order, which lets a caller take back() - front() as the span
    // of an edit. The size check does not stop the function, so the loop is bounded by the shorter
    // file.
    std::vector<size_t> out;
    EXPECT_EQ(a.size(), b.size());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) out.push_back(i);
    }
    return out;
}

// A clip XML of the kind a one-file clip carries, `extra` bytes longer than the plain one.
std::string ClipXml(size_t extra) {
    // The memo element's tags take 13 of the extra bytes.
    const std::string memo = extra < 13 ? std::string() : "<Memo>" + std::string(extra - 13, 'm') + "</Memo>";
    // The memo is the only part that varies, so ClipXml(n) is exactly n bytes longer than
    // ClipXml(0) for n of 13 or more. With 37 the memo holds 24 letters: 6 + 24 + 7. Values from 1
    // to 12 add nothing and would break a caller that counts on the growth.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<P2Main xmlns=\"urn:example:clip\"><ClipContent><ClipName>0001AB</ClipName>"
           "<GlobalClipID>060A2B340101010501010D43130000004C7D2B90C31405D30080458200000000</GlobalClipID>"
           "<Duration>120</Duration><EditUnit>1001/30000</EditUnit>"
           "<EssenceList><Video><Codec Class=\"100\">AVC-I_1080/59.94i</Codec><StartTimecode>01:00:00:00"
           "</StartTimecode></Video><Audio><Codec>LPCM</Codec><SamplingRate>48000</SamplingRate></Audio>"
           "</EssenceList><ClipMetadata><Access><Creator>Kivo</Creator></Access>" + memo +
           "</ClipMetadata></ClipContent></P2Main>\n";
}

// The built file together with the offsets of its framework sets. Both offsets count from the
// start of the file and point at the first byte of the set's 16-byte key.
struct OneFileClip {
    Bytes bytes;
    size_t staticSet = 0;  // where the static framework set starts
    size_t eventSet = 0;   // where the event framework set starts
};

// A one-file clip whose static group holds `xml` and whose event group (when a thumbnail is given)
// holds it at `position`; `staticLead` bytes of fill stand in front of the static group.
OneFileClip MakeOneFileClip(const std::string& xml, const Bytes* thumbnail, long long position = 0,
                            unsigned int staticLead = 0) {
    CDMSVarnelStatic statics;
    EXPECT_EQ(statics.Initialize(), 0);
    statics.SetStartPosition(0);
    // The size is cut to 16 bits here, so an XML handed to this helper must stay below 65,536
    // bytes.
    statics.SetXMLData(reinterpret_cast<const unsigned char*>(xml.data()), static_cast<unsigned short>(xml.size()));
    OneFileGroups groups;
    // The fill item counts with its own key and length: a lead of 20,000 moves the group by
    // exactly 20,000 bytes, which the staticSet sum below relies on.
    groups.staticGroup = Append(staticLead ? FillItem(staticLead) : Bytes(), Coded(statics));
    statics.GetTrackID(groups.staticTrack);
    CDMSVarnelEvent event(0x0100007C);
    // Without a thumbnail the event group stays empty. The clip then has no event framework, and
    // eventSet below points at no set, so callers may use it only when they passed a thumbnail.
    if (thumbnail) {
        EXPECT_EQ(event.Initialize(), 0);
        event.SetEventPosition(position);
        event.SetThumbnailData(thumbnail->data(), static_cast<unsigned short>(thumbnail->size()));
        event.SetThumbnailSize(80, 45);
        event.SetThumbnailFormatType(0);
        groups.eventGroup = Coded(event);
        event.GetTrackID(groups.eventTrack);
    }
    OneFileClip clip;
    clip.bytes = BuildOneFileClip(groups);
    // The framework set is the last of the group, so its offset is the sum of the sets before it:
    // 76 + 88 + 80 = 244 here and 88 + 100 + 104 = 292 for the event group. A change in the size
    // of one of those sets must be carried over to these numbers.
    clip.staticSet = kStaticArea + staticLead + 244;  // track 76, sequence 88, segment 80
    clip.eventSet = kEventArea + 292;                 // track 88, sequence 100, segment 104
    return clip;
}

// A 24-bit BMP of 80 x 45 pixels, made by ImageMagick.
Bytes Thumbnail(const std::string& dir, const std::string& gradient) {
    const std::string path = dir + "/thumb-" + gradient + ".bmp";
    // BMP3 output has a 54-byte header, and TrueColor keeps three bytes per pixel even for a
    // picture with few colours. A row is 80 x 3 = 240 bytes and needs no padding, so the file has
    // 54 + 45 x 240 = 10,854 bytes, the value of kThumbnailSize.
    const auto run = vesk_test::Run("convert -size 80x45 gradient:" + gradient + " -type TrueColor BMP3:" + Q(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    Bytes bmp = vesk_test::ReadFileBytes(path);
    EXPECT_EQ(bmp.size(), kThumbnailSize);
    return bmp;
}

// Reads the length of the KLV item whose key starts at setPos. The byte after the 16-byte key must
// be 0x83, the BER long form with three length bytes, so the value itself starts at setPos + 20.
// The fill and XML sums in the tests use the same 20.
unsigned long long ValueLength(const Bytes& file, size_t setPos) {
    EXPECT_EQ(file[setPos + 16], 0x83);
    return BigEndian(file.data() + setPos + 17, 3);
}

TEST(HeaderEdits, NewMaterialUmidIsWhatOutsideReadersPrint) {
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string dir = vesk_test::ScratchDir();
    const Bytes original = BuildOpAtomSoundFile();
    const MXFUMIDTag first = ShotUmid(0x11), second = ShotUmid(0x22);

    // The two classes under test take the same edit by different routes: CModifyMXFHeaderData is
    // given the path at Save, while CModifyMXFHeader gets the file name first and then works
    // through a stream supplied by the caller. Each way has its own UMID and its own file.
    struct Way {
        const char* what;
        MXFUMIDTag umid;
        bool stream;
    };
    for (const Way& way : {Way{"own file", first, false}, Way{"caller's stream", second, true}}) {
        SCOPED_TRACE(way.what);
        const std::string path = dir + "/" + (way.stream ? "stream" : "own") + ".mxf";
        vesk_test::WriteFileBytes(path, original);
        if (way.stream) {
            Stream stream;
            CModifyMXFHeader edit;
            ASSERT_EQ(edit.SetFilename(path.c_str()), 0);
            ASSERT_EQ(edit.SetShotUMID(way.umid), 0);
            ASSERT_EQ(edit.Save(stream.io), 0);
            // The edited file must be closed again once Save returns, since it is read back by
            // path right after this.
            EXPECT_FALSE(edit.IsOpened());
        } else {
            CModifyMXFHeaderData edit;
            ASSERT_EQ(edit.SetShotUMID(way.umid), 0);
            ASSERT_EQ(edit.Save(path.c_str()), 0);
        }
        const Bytes edited = vesk_test::ReadFileBytes(path);
        const auto changed = Differences(original, edited);
        ASSERT_FALSE(changed.empty());
        // A UMID has 32 bytes, so its first and last byte are 31 apart. The span may be smaller,
        // because bytes equal in the old and the new UMID do not count as differences.
        EXPECT_LE(changed.back() - changed.front(), 31u);  // only the UMID's bytes
        EXPECT_EQ(GetMaterialUIDFromHeader(edited.data(), kHeaderArea), way.umid);

        const auto probe = vesk_test::Run("ffprobe -v error -show_entries format_tags=material_package_umid "
                                          "-of default=noprint_wrappers=1 " + Q(path));
        ASSERT_EQ(probe.exitCode, 0) << probe.output;
        // ffprobe shows the whole 32-byte UMID as one hex number, while mediainfo below shows only
        // its second half as a UUID. Between them they cover both the value and its byte order.
        EXPECT_NE(probe.output.find("TAG:material_package_umid=0x" + UmidText(way.umid)), std::string::npos)
            << probe.output;
        const auto info = vesk_test::Run("mediainfo --Details=1 " + Q(path));
        ASSERT_EQ(info.exitCode, 0);
        const auto sets = DetailSets(info.output);
        const auto packages = SetsNamed(sets, "Material Package");
        ASSERT_EQ(packages.size(), 1u);
        EXPECT_EQ(packages[0]->Value("PackageUID"), MaterialNumberText(way.umid));
        // The essence is untouched: ffmpeg still decodes the same samples.
        ASSERT_EQ(vesk_test::Run("ffmpeg -v error -i " + Q(path) + " -f s24le " + Q(path + ".raw")).exitCode, 0);
        EXPECT_EQ(vesk_test::ReadFileBytes(path + ".raw"), Samples());
    }
}

// Covers both routes of saving a UMID with files they must turn down, and compares the file with
// its input after each refusal.
TEST(HeaderEdits, UmidSaveRefusals) {
    const std::string dir = vesk_test::ScratchDir();
    const Bytes original = BuildOpAtomSoundFile();

    // The material package behind byte 32,768; a PackageUID of 16 bytes; a file of 20,000 bytes.
    CPartition partition(1, true, true);
    CMaterialPackage package;
    // The 33,000 bytes of fill alone exceed the 32,768-byte window, so the file is long enough to
    // be read but the package key lies beyond the part that is searched.
    const Bytes lateMaterial = Concat({Coded(partition), FillItem(33000), Coded(package)});
    Bytes shortUid = original;
    long long offset = 0;
    unsigned long long size = 0;
    ASSERT_TRUE(GetKeyParam(shortUid.data(), kHeaderArea, KEY_MATERIAL_PACKAGE, 0x4401, &offset, &size));
    // A local set item is a two-byte tag, a two-byte length and the value, and offset points at
    // the value. The byte before it is therefore the low byte of the length, which drops from 32
    // to 16. The 16 bytes set free become another item, 4 bytes of tag and length plus 12 of
    // value, so the set still adds up and only the UID's size is wrong.
    shortUid[offset - 1] = 0x10;                                                           // 16 bytes,
    std::copy_n(FromHex("FF FF 00 0C").begin(), 4, shortUid.begin() + offset + 16);        // then a 12-byte item
    // 20,000 bytes is less than the 32,768-byte window, so the read itself comes up short before a
    // key can be looked for.
    const Bytes truncated(original.begin(), original.begin() + 20000);

    struct Case {
        const char* what;
        Bytes file;
        long result;
        const char* message;
    };
    const Case cases[] = {
        {"material package past the window", lateMaterial, 0xFFF8FFFF, "GetKeyParam Error."},
        {"16-byte package UID", shortUid, 0xFFF8FFFF, "GetKeyParam Error."},
        {"shorter than the window", truncated, 0xFFF8FFFB, "Read Error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/refused.mxf";
        vesk_test::WriteFileBytes(path, c.file);
        CModifyMXFHeaderData edit;
        edit.SetShotUMID(ShotUmid(0x33));
        // Capturing starts after the UMID is set, so the single record expected below must come
        // from Save.
        LogCapture log;
        EXPECT_EQ(edit.Save(path.c_str()), c.result);
        EXPECT_TRUE(log.HasMessage(c.message));
        EXPECT_EQ(log.Count(), 1u);
        EXPECT_EQ(vesk_test::ReadFileBytes(path), c.file);
    }
    {
        CModifyMXFHeaderData edit;
        LogCapture log;
        // A null path and a file that cannot be opened have different result codes, ending in FFFE
        // and FFFB.
        EXPECT_EQ(edit.Save(nullptr), 0xFFF8FFFE);
        EXPECT_EQ(edit.Save((dir + "/missing.mxf").c_str()), 0xFFF8FFFB);
        EXPECT_TRUE(log.HasMessage("Open Error."));
    }

    // Through a stream: the reader's own checks come first.
    const std::string path = dir + "/stream.mxf";
    Stream stream;
    // One object serves all the stream cases below, so a refused Save must leave it ready for the
    // next SetFilename.
    CModifyMXFHeader edit;
    EXPECT_EQ(edit.GetOpenFlag(), O_RDWR);
    edit.SetShotUMID(ShotUmid(0x44));
    // No file name has been set yet at this point, and the missing stream is still reported as an
    // invalid argument.
    EXPECT_EQ(edit.Save(nullptr), 0xFFF8FFFE);
    struct StreamCase {
        const char* what;
        Bytes file;
        long result;
    };
    const StreamCase streamCases[] = {
        {"16-byte package UID", shortUid, 0xFFF8FFFF},
        {"one-file clip, not OP-Atom", MakeOneFileClip(ClipXml(0), nullptr).bytes, 0xFFF8FFFF},
        {"shorter than the header area", truncated, 0xFFF8FFFB},
    };
    for (const StreamCase& c : streamCases) {
        SCOPED_TRACE(c.what);
        vesk_test::WriteFileBytes(path, c.file);
        ASSERT_EQ(edit.SetFilename(path.c_str()), 0);
        LogCapture log;
        EXPECT_EQ(edit.Save(stream.io), c.result);
        EXPECT_TRUE(log.HasMessage("Save Error"));
        // A refused Save must close the file as well; otherwise the next round would start with
        // the previous file still open.
        EXPECT_FALSE(edit.IsOpened());
        EXPECT_EQ(vesk_test::ReadFileBytes(path), c.file);
    }
    ASSERT_EQ(edit.SetFilename((dir + "/missing.mxf").c_str()), 0);
    EXPECT_EQ(edit.Save(stream.io), 0xFFF8FFFB);
}

// The static set and the fill behind it share an area that ends where the event area begins. A new
// XML moves the boundary between the two, and the fill has to take up the difference so that
// nothing from the event area on moves.
TEST(HeaderEdits, LongerClipXmlKeepsTheFillEndingAtTheStaticAreaEnd) {
    VESK_REQUIRE_TOOL("xmllint");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string dir = vesk_test::ScratchDir();
    const std::string oldXml = ClipXml(0);
    const std::string path = dir + "/clip.mxf";
    const OneFileClip clip = MakeOneFileClip(oldXml, nullptr);
    vesk_test::WriteFileBytes(path, clip.bytes);
    // The XML starts 49 bytes into the set: 20 for key and length, then 29 of other value bytes.
    // The set ends with the XML, so the fill's key follows its last byte directly.
    const size_t oldFill = clip.staticSet + 49 + oldXml.size();
    ASSERT_EQ(Bytes(clip.bytes.begin() + oldFill, clip.bytes.begin() + oldFill + 16),
              Bytes(KEY_FILL.data, KEY_FILL.data + 16));
    const unsigned long long oldFillLength = ValueLength(clip.bytes, oldFill);
    // Checks the built file before an edit is made: fill start, plus 20 for key and length, plus
    // value length must be the start of the event area. The checks after the edits mean something
    // only if this holds.
    EXPECT_EQ(oldFill + 20 + oldFillLength, kEventArea);

    // The sizes are not in rising order, and the clip is written afresh in each round, so every
    // edit starts from the plain XML and not from the result of the round before.
    for (size_t extra : {100u, 1300u, 37u}) {
        SCOPED_TRACE(extra);
        const std::string newXml = ClipXml(extra);
        ASSERT_EQ(newXml.size(), oldXml.size() + extra);
        vesk_test::WriteFileBytes(path, clip.bytes);
        CModifyMXFHeaderData edit;
        ASSERT_EQ(edit.ModifyXMLData(path.c_str(), reinterpret_cast<const unsigned char*>(newXml.data()),
                                     static_cast<unsigned short>(newXml.size())), 0);
        const Bytes edited = vesk_test::ReadFileBytes(path);

        // The set grew by `extra` bytes, its fill shrank by as many and still ends at 114,688.
        const size_t fill = oldFill + extra;
        // The value length leaves out the 20 bytes of key and length, so it is the XML size plus
        // the 29 bytes in front of it.
        EXPECT_EQ(ValueLength(edited, clip.staticSet), 29 + newXml.size());
        ASSERT_EQ(Bytes(edited.begin() + fill, edited.begin() + fill + 16), Bytes(KEY_FILL.data, KEY_FILL.data + 16));
        EXPECT_EQ(ValueLength(edited, fill), oldFillLength - extra);
        EXPECT_EQ(fill + 20 + ValueLength(edited, fill), kEventArea);
        // Nothing changed outside the new set and the new fill's key and length.
        for (size_t at : Differences(clip.bytes, edited)) {
            // The upper limit takes in the fill's key and length but not its value. The edit may
            // therefore not touch the rest of the fill, and nothing at or after the event area.
            ASSERT_TRUE(at >= clip.staticSet && at < fill + 20) << at;
        }

        // The XML read back from the file is the new one, and xmllint accepts it.
        CVarnelFrameworkStatic framework;
        // The framework is handed everything from its key to the end of the file, so it has to
        // find its own end from the stored length.
        ASSERT_EQ(framework.SetData(edited.data() + clip.staticSet, edited.size() - clip.staticSet), 0);
        EXPECT_EQ(framework.GetXMLDataOffset(), 49u);
        std::string extracted(framework.GetXMLSize(), '\0');
        framework.GetXMLData(reinterpret_cast<unsigned char*>(extracted.data()));
        EXPECT_EQ(extracted, newXml);
        const std::string xmlPath = dir + "/extracted.xml";
        vesk_test::WriteFileBytes(xmlPath, Bytes(extracted.begin(), extracted.end()));
        const auto lint = vesk_test::Run("xmllint --noout " + Q(xmlPath));
        EXPECT_EQ(lint.exitCode, 0) << lint.output;

        // Outside readers walk the header to the fill and on to the event area.
        const auto info = vesk_test::Run("mediainfo --Details=1 " + Q(path));
        ASSERT_EQ(info.exitCode, 0);
        const auto sets = DetailSets(info.output);
        // The new fill, then the event area's fill right at 114,688.
        std::vector<unsigned long> fills;
        for (const DetailSet& set : sets) {
            // Padding in front of the static set belongs to earlier parts of the header and is
            // left out. The clip was built without an event group, so its event area opens with a
            // fill of its own, which is the second entry expected.
            if (set.name == "Padding" && set.offset >= clip.staticSet) fills.push_back(set.offset);
        }
        EXPECT_EQ(fills, (std::vector<unsigned long>{fill, kEventArea}));
        const auto probe = vesk_test::Run("ffprobe -v error -show_entries stream=duration_ts "
                                          "-of default=noprint_wrappers=1 " + Q(path));
        EXPECT_EQ(probe.exitCode, 0) << probe.output;
        EXPECT_NE(probe.output.find("duration_ts=4800"), std::string::npos) << probe.output;
    }

    // A shorter XML: the fill grows.
    vesk_test::WriteFileBytes(path, clip.bytes);
    // This XML has 30 bytes, so the new fill starts at staticSet + 79. The static set lies at
    // 32,768 + 244 = 33,012, which puts the fill at 33,091 with a length of 114,688 - 33,091 - 20
    // = 81,577.
    const std::string shorter = "<?xml version=\"1.0\"?><P2Main/>";
    CModifyMXFHeaderData edit;
    ASSERT_EQ(edit.ModifyXMLData(path.c_str(), reinterpret_cast<const unsigned char*>(shorter.data()),
                                 static_cast<unsigned short>(shorter.size())), 0);
    const Bytes edited = vesk_test::ReadFileBytes(path);
    const size_t fill = clip.staticSet + 49 + shorter.size();
    EXPECT_EQ(fill + 20 + ValueLength(edited, fill), kEventArea);
}

TEST(HeaderEdits, ThumbnailIsReplacedInPlace) {
    VESK_REQUIRE_TOOL("convert");
    VESK_REQUIRE_TOOL("identify");
    const std::string dir = vesk_test::ScratchDir();
    const Bytes oldBmp = Thumbnail(dir, "red-blue");
    const Bytes newBmp = Thumbnail(dir, "green-yellow");
    // The helper returns a value and can only use EXPECT, which lets the test run on. A wrong size
    // is made fatal here, before the picture is built into a clip.
    ASSERT_EQ(oldBmp.size(), kThumbnailSize);
    const OneFileClip clip = MakeOneFileClip(ClipXml(0), &oldBmp, 0);
    const std::string path = dir + "/clip.mxf";
    // The first two terms skip the track and the sequence, and 76 is the offset of the value
    // inside the segment. It is an 8-byte big-endian number.
    const size_t positionAt = kEventArea + 88 + 100 + 76;  // event segment's 0x0601 value

    // The clip is built with position 0. In the round with 250 the stored position has to change,
    // and in the round with 0 only the picture may differ.
    for (long long position : {250LL, 0LL}) {
        SCOPED_TRACE(position);
        vesk_test::WriteFileBytes(path, clip.bytes);
        CModifyMXFHeaderData edit;
        ASSERT_EQ(edit.ModifyThumbnailData(path.c_str(), newBmp.data(), position, kThumbnailSize), 0);
        const Bytes edited = vesk_test::ReadFileBytes(path);
        EXPECT_EQ(BigEndian(edited.data() + positionAt, 8), static_cast<unsigned long long>(position));
        // The picture's bytes start 61 bytes into the event set, right after its two-byte size at
        // 59 and 60.
        const size_t dataAt = clip.eventSet + 61;
        for (size_t at : Differences(clip.bytes, edited)) {
            // Only two windows may differ, the 8 position bytes and the picture. Old and new
            // picture have the same size, so no length in the file has to change, unlike with an
            // XML edit.
            ASSERT_TRUE((at >= positionAt && at < positionAt + 8) || (at >= dataAt && at < dataAt + kThumbnailSize))
                << at;
        }
        CVarnelFrameworkEvent framework;
        ASSERT_EQ(framework.SetData(edited.data() + clip.eventSet, edited.size() - clip.eventSet), 0);
        EXPECT_EQ(framework.GetThumbnailWidth(), 80);
        EXPECT_EQ(framework.GetThumbnailHeight(), 45);
        EXPECT_EQ(framework.GetThumbnailFormatType(), 0);
        Bytes extracted(framework.GetThumbnailSize());
        framework.GetThumbnailData(extracted.data());
        EXPECT_EQ(extracted, newBmp);
        const std::string bmpPath = dir + "/extracted.bmp";
        vesk_test::WriteFileBytes(bmpPath, extracted);
        const auto identify = vesk_test::Run("identify -format '%w %h %m' " + Q(bmpPath));
        EXPECT_EQ(identify.output, "80 45 BMP3") << identify.output;
    }
}

TEST(HeaderEdits, ClipXmlAndThumbnailRefusals) {
    const std::string dir = vesk_test::ScratchDir();
    // Plain filler will do instead of a real picture, since the cases here depend on sizes and on
    // damage to the sets. The stored bytes are 0x5A at position 3 while the edits bring 0xA5 at
    // position 7, so a write that should not happen would show in the comparison.
    const Bytes thumbnail(kThumbnailSize, 0x5A);
    const OneFileClip clip = MakeOneFileClip(ClipXml(0), &thumbnail, 3);
    const Bytes smallThumbnail(5000, 0x11);
    const Bytes noEvent = MakeOneFileClip(ClipXml(0), nullptr).bytes;
    const Bytes smallEvent = MakeOneFileClip(ClipXml(0), &smallThumbnail).bytes;
    // One byte short of 131,072, so it tests the exact limit of what the edit needs to read.
    const Bytes truncated(clip.bytes.begin(), clip.bytes.begin() + 131071);
    // The static framework behind a fill of 20,000 bytes: 61,607 bytes of XML fit, 61,608 do not.
    const OneFileClip late = MakeOneFileClip("<a/>", nullptr, 0, 20000);
    Bytes badStatic = clip.bytes;
    // This is the high byte of the two-byte size in front of the XML, so the stored size becomes
    // at least 0xFF00 = 65,280, far more than the set holds.
    badStatic[clip.staticSet + 47] = 0xFF;  // XML size past the set
    Bytes badEvent = clip.bytes;
    // The stored size 10,854 is 0x2A66. With the high byte replaced it reads 0x7F66 = 32,614,
    // about three times what is there.
    badEvent[clip.eventSet + 59] = 0x7F;  // thumbnail size past the set
    Bytes noStatic = clip.bytes;
    noStatic[clip.staticSet + 14] = 0x03;  // another key

    const Bytes bmp(kThumbnailSize, 0xA5);
    // This size still fits the unsigned short parameter, so the refusal comes from the room in the
    // area and not from the type's range.
    const Bytes bigXml(61608, 'x');
    const Bytes fittingXml(61607, 'x');
    const std::string xml = ClipXml(20);
    const auto* xmlData = reinterpret_cast<const unsigned char*>(xml.data());
    const auto xmlSize = static_cast<unsigned short>(xml.size());

    enum Op { kThumb, kXml };
    // One row per refusal. The pointers refer to the local buffers above, which must outlive the
    // table, while each row keeps its own copy of the file for the comparison at the end.
    struct Case {
        const char* what;
        Bytes file;
        Op op;
        const unsigned char* data;
        unsigned short size;
        long result;
        const char* message;  // null: no record
    };
    const Case cases[] = {
        {"thumbnail one byte short", clip.bytes, kThumb, bmp.data(), kThumbnailSize - 1, 0xFFF8FFFE, "Invalid argument."},
        {"thumbnail one byte long", clip.bytes, kThumb, bmp.data(), kThumbnailSize + 1, 0xFFF8FFFE, "Invalid argument."},
        {"no thumbnail", clip.bytes, kThumb, nullptr, kThumbnailSize, 0xFFF8FFFE, "Invalid argument."},
        {"no event framework", noEvent, kThumb, bmp.data(), kThumbnailSize, 0xFFF8FFFF, "GetKeyParam Error."},
        {"stored thumbnail of another size", smallEvent, kThumb, bmp.data(), kThumbnailSize, 0xFFF8FFFF,
         "DMS SetData Error."},
        {"damaged event framework", badEvent, kThumb, bmp.data(), kThumbnailSize, 0xFFF8FFFF, "DMS SetData Error."},
        {"short file (thumbnail)", truncated, kThumb, bmp.data(), kThumbnailSize, 0xFFF8FFFB, "Read Error."},
        {"empty XML", clip.bytes, kXml, xmlData, 0, 0xFFF8FFFE, "Invalid argument."},
        {"no XML", clip.bytes, kXml, nullptr, xmlSize, 0xFFF8FFFE, "Invalid argument."},
        {"no static framework", noStatic, kXml, xmlData, xmlSize, 0xFFF8FFFF, "GetKeyParam Error."},
        {"damaged static framework", badStatic, kXml, xmlData, xmlSize, 0xFFF8FFFF, "DMS SetData Error."},
        {"XML too large for the area", late.bytes, kXml, bigXml.data(), 61608, 0xFFF8FFFE, "Invalid argument."},
        {"short file (XML)", truncated, kXml, xmlData, xmlSize, 0xFFF8FFFB, "Read Error."},
    };
    const std::string path = dir + "/clip.mxf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vesk_test::WriteFileBytes(path, c.file);
        CModifyMXFHeaderData edit;
        LogCapture log;
        // Position 7 goes only to the thumbnail call; the XML call has no such parameter.
        const long result = c.op == kThumb ? edit.ModifyThumbnailData(path.c_str(), c.data, 7, c.size)
                                           : edit.ModifyXMLData(path.c_str(), c.data, c.size);
        EXPECT_EQ(result, c.result);
        // Exactly one record per refusal: an error must not be logged a second time on its way
        // out.
        EXPECT_EQ(log.Count(), 1u);
        EXPECT_TRUE(log.HasMessage(c.message));
        EXPECT_EQ(vesk_test::ReadFileBytes(path), c.file);
    }

    // The largest XML that fits that area is taken, its fill header ending the area exactly.
    vesk_test::WriteFileBytes(path, late.bytes);
    CModifyMXFHeaderData edit;
    ASSERT_EQ(edit.ModifyXMLData(path.c_str(), fittingXml.data(), 61607), 0);
    const Bytes edited = vesk_test::ReadFileBytes(path);
    const size_t fill = late.staticSet + 49 + 61607;
    // The sum is 53,012 + 49 + 61,607 = 114,668, and 20 more bytes reach 114,688. The fill is then
    // only a key and a length of zero, which is still a complete item, so a reader can step over
    // it to the event area.
    EXPECT_EQ(fill + 20, kEventArea);
    EXPECT_EQ(ValueLength(edited, fill), 0u);

    // Files that cannot be opened: no record.
    LogCapture log;
    const std::string missing = dir + "/missing.mxf";
    // Unlike Save on a missing file, which logs "Open Error.", these two calls report the failure
    // by result code alone. The count at the end would catch a record added here.
    EXPECT_EQ(edit.ModifyThumbnailData(missing.c_str(), bmp.data(), 0, kThumbnailSize), 0xFFF8FFFB);
    EXPECT_EQ(edit.ModifyXMLData(missing.c_str(), xmlData, xmlSize), 0xFFF8FFFB);
    EXPECT_EQ(edit.ModifyXMLData(nullptr, xmlData, xmlSize), 0xFFF8FFFE);
    EXPECT_EQ(log.Count(), 1u);  // the null path's "Invalid argument."
}

}  // namespace
