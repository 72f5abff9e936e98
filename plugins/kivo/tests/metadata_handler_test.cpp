// The clip-XML metadata handler through the host's SAX parser, over card folders made at test
// time: the clip's mobs as the AAF runtime's dump shows them, the ids with shot joining, the
// timecodes, the audio offsets, marks and comments, the head frame against a BMP made by
// ImageMagick, the stereoscopic attributes, and hostile clip XML refused without a half-built
// clip or a leak. Every hand-written document passes xmllint first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>

#include "aaf/Cravel.h"
#include "drusk/log_sink.h"
#include "drusk/vesk_path.h"
#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "kivo_marks.h"
#include "kivo_metadata.h"
#include "kivo_test_host.h"
#include "lorn/lorn_xml.h"
#include "vesk_test/support.h"

namespace {

using kivo_test::HostString;
using kivo_test::KivoTestHost;

// A clip id is 64 hex digits: 26 that all ids in these tests share, six digits of instance number
// (000000 here) and 32 digits of material number. The tests slice and swap these parts by
// position, so a changed id must keep this layout.
constexpr char kClipId[] = "060A2B340101010501010D4313000000C5D4E3F2A1B0978685746352413020FF";
// Same leading digits and instance number as kClipId, other material number, so a mob id in the
// dump shows at once which of the two ids it was built from.
constexpr char kShotId[] = "060A2B340101010501010D43130000001111111122222222333333334444444A";
// The literal has its top bit set and is unsigned, so it is cast to the signed type that Parse
// returns; the comparison is then between two negative numbers.
constexpr int32_t kInitializeFailed = static_cast<int32_t>(0x80000008u);
constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);

// Swaps the first occurrence only. When `from` is not there the test is marked failed and the text
// comes back unchanged, so a hostile case cannot quietly turn into the good document.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// One clip of a card as its XML describes it; the texts go into the document as they stand.
struct ClipSpec {
    // Apart from being the clip's name, this forms the essence and thumbnail file names the tests
    // expect, such as VIDEO/0001AB.MXF, AUDIO/0001AB00.MXF and ICON/0001AB.BMP.
    std::string name = "0001AB";
    std::string clipId = std::string(kClipId);
    std::string relation;       // inside "Relation", before the essence list
    std::string offset = "0";
    // Seconds per frame as a fraction. With the default duration of 300 frames the clip lasts 300
    // * 1001 / 30000 = 10.01 seconds, which is 480480 samples at 48 kHz.
    std::string editUnit = "1001/30000";
    std::string duration = "300";
    std::string frameRate = "<FrameRate>29.97i</FrameRate>";
    std::string startTimecode = "01:00:00:00";
    std::string videoExtra;     // more video elements after the start timecode
    bool video = true;
    int audio = 2;
    // Goes into each audio track alike; a document whose tracks differ has to be edited as text
    // after ClipXml.
    std::string samplingRate = "48000";
    std::string essenceAfter;   // after the essence list, before the clip metadata
    std::string metadata;       // inside "ClipMetadata"; empty: none
};

// The element order is part of what is tested: the edit unit comes before any sampling rate, and
// "Relation" with its shot id comes before the essence list. Nothing is escaped, so a field may
// carry whole elements, and a field with a stray "<" gives a document that is not well-formed.
std::string ClipXml(const ClipSpec& c) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivoMain>\n<ClipContent>\n";
    xml += "<ClipName>" + c.name + "</ClipName>\n<GlobalClipID>" + c.clipId + "</GlobalClipID>\n";
    xml += "<Duration>" + c.duration + "</Duration>\n<EditUnit>" + c.editUnit + "</EditUnit>\n";
    xml += "<Relation><OffsetInShot>" + c.offset + "</OffsetInShot>" + c.relation + "</Relation>\n";
    xml += "<EssenceList>\n";
    if (c.video) {
        xml += "<Video><VideoFormat>MXF</VideoFormat><Codec Class=\"100\">AVC-I_1080/59.94i</Codec>" + c.frameRate +
               "<StartTimecode>" + c.startTimecode + "</StartTimecode>" + c.videoExtra +
               "<VideoIndex><StartByteOffset>32768</StartByteOffset><DataSize>100</DataSize></VideoIndex></Video>\n";
    }
    // The tracks are identical, so tests tell them apart only by position, as A1 and A2.
    for (int i = 0; i < c.audio; ++i) {
        xml += "<Audio><AudioFormat>MXF</AudioFormat><SamplingRate>" + c.samplingRate +
               "</SamplingRate><BitsPerSample>24</BitsPerSample>"
               "<AudioIndex><StartByteOffset>32768</StartByteOffset><DataSize>10</DataSize></AudioIndex></Audio>\n";
    }
    xml += "</EssenceList>\n" + c.essenceAfter;
    if (!c.metadata.empty()) {
        xml += "<ClipMetadata>" + c.metadata + "</ClipMetadata>\n";
    }
    return xml + "</ClipContent>\n</KivoMain>\n";
}

// A failed dump marks the test failed but still returns whatever text there is; the searches that
// follow then report their own mismatches.
std::string Dump(IAAFFile* file) {
    std::string dump;
    cravel::DumpOptions options;
    options.timestamps = false;
    EXPECT_EQ(cravel::DumpFile(file, options, &dump), 0);
    return dump;
}

// Matches a part of a record's text. Callers use that to stop at "KivoMetadataHandler(" and leave
// what follows the bracket open.
bool Logged(const std::vector<drusk::LogRecord>& records, const std::string& text) {
    for (const drusk::LogRecord& record : records) {
        if (record.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One parse through the handler, as the master clips drive it.
struct Parsed {
    int32_t parse = 0;
    // Already closed when ParsePath returns, so tests only ask whether there is a file; what they
    // need from its contents is in `dump` and `headFrame`. The reference must be gone before
    // TearDown counts live objects, which holds as long as it stays a local of the test body.
    LornPtr<IAAFFile> file;
    std::string dump;  // empty without a file
    aafTimecode_t timecode{};
    std::string codec, proxyFormat, className;
    std::vector<uint8_t> headFrame;  // the master mob's "HeadFrame" attribute
    // What was logged from setting the volume up to the last getter, the parse included.
    std::vector<drusk::LogRecord> records;
};

// Looks at the first mob only and so relies on the master mob being listed first, as the expected
// layouts have it. Any step that fails gives an empty vector, the same answer as a master mob
// without the attribute.
std::vector<uint8_t> HeadFrameOf(IAAFFile* file) {
    std::vector<uint8_t> bytes;
    LornPtr<IAAFHeader> header;
    LornPtr<IEnumAAFMobs> mobs;
    LornPtr<IAAFMob> mob;
    LornPtr<IAAFMob2> master;
    LornPtr<IEnumAAFTaggedValues> attributes;
    if (file->GetHeader(&header) != 0 || header->GetMobs(nullptr, &mobs) != 0 || mobs->NextOne(&mob) != 0 ||
        mob->QueryInterface(IID_IAAFMob2, master.OutArg()) != 0 || master->GetAttributes(&attributes) != 0) {
        return bytes;
    }
    LornPtr<IAAFTaggedValue> value;
    while (attributes->NextOne(&value) == 0) {
        wchar_t name[64] = {};
        aafUInt32 size = 0;
        // The buffer size is passed in bytes, not characters, hence sizeof. The value's length is
        // asked for first so that the vector has its full size before the bytes are copied in.
        if (value->GetName(name, sizeof name) == 0 && std::wstring(name) == L"HeadFrame" &&
            value->GetValueBufLen(&size) == 0) {
            bytes.resize(size);
            aafUInt32 read = 0;
            EXPECT_EQ(value->GetValue(size, bytes.data(), &read), 0);
            EXPECT_EQ(read, size);
        }
    }
    return bytes;
}

class KivoClipHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the handler exists, so that everything made from here on has to be gone
        // again by TearDown.
        m_LiveBefore = cravel::LiveObjectCount();
        m_Card = vesk_test::ScratchDir() + "/card";
        kivo_test::MakeTree(m_Card, {"CONTENTS/", "CONTENTS/CLIP/", "CONTENTS/ICON/", "CONTENTS/VIDEO/",
                                     "CONTENTS/AUDIO/"});
        m_Handler = m_Host.Create<UTIL::ILornSaxDocumentHandler>(CompID_KivoMetadataHandler,
                                                                 IID_ILornSaxDocumentHandler);
        ASSERT_TRUE(m_Handler);
        // One object is used through three interfaces: the parser feeds it as document handler and
        // as error handler, and the tests take the result from it as metadata.
        ASSERT_EQ(m_Handler->QueryInterface(Vesk::Impl::IID_IMetadata, m_Metadata.OutArg()), LORN_OK);
        LornPtr<UTIL::ILornSaxErrorHandler> errors;
        ASSERT_EQ(m_Handler->QueryInterface(IID_ILornSaxErrorHandler, errors.OutArg()), LORN_OK);
        m_Parser = m_Host.Create<UTIL::ILornXmlSaxParser>(CompID_LornXmlSaxReader, IID_ILornXmlSaxParser);
        ASSERT_TRUE(m_Parser);
        ASSERT_EQ(m_Parser->SetDocumentHandler(m_Handler.get()), LORN_OK);
        // The local `errors` reference ends with SetUp; m_Handler keeps the object behind it alive
        // for the whole test.
        ASSERT_EQ(m_Parser->SetErrorHandler(errors.get()), LORN_OK);
    }
    void TearDown() override {
        // The parser goes first because it was given the handler. All three references have to be
        // dropped before the count, or the handler itself could still hold AAF objects.
        m_Parser.Reset();
        m_Metadata.Reset();
        m_Handler.Reset();
        // Every AAF object the handler made is gone once the handed-out files are released.
        EXPECT_EQ(cravel::LiveObjectCount(), m_LiveBefore);
    }

    // Each document gets its own file, C0.XML, C1.XML and so on. These names differ from the clip
    // name inside, so the tests also show that essence and thumbnail paths follow "ClipName" and
    // not the name of the XML file.
    std::string WriteClip(const std::string& xml, bool wellFormed = true) {
        const std::string path = m_Card + "/CONTENTS/CLIP/C" + std::to_string(m_Written++) + ".XML";
        vesk_test::WriteFileBytes(path, std::vector<uint8_t>(xml.begin(), xml.end()));
        const auto lint = vesk_test::Run("xmllint --noout --nonet " + vesk_test::ShellQuote(path));
        // Checked in both directions: a document meant to be broken must be refused by xmllint
        // too, so that a slip in the test's own XML is not taken for a handler result.
        EXPECT_EQ(lint.exitCode == 0, wellFormed) << lint.output << xml;
        return path;
    }

    // The order matters. The volume is set before the parse, since the essence paths start at the
    // card; the file is taken after it; dump and head frame are read while the file is still open;
    // Close comes last. On a failed parse the getters are still called and must answer with a
    // string, because `text` is used without a null check.
    Parsed ParsePath(const std::string& path) {
        Parsed parsed;
        drusk::LogCapture capture;
        EXPECT_EQ(m_Metadata->SetVolume(HostString(m_Host.Host(), m_Card).get()), LORN_OK);
        parsed.parse = m_Parser->Parse(0, HostString(m_Host.Host(), path).get());
        *&parsed.file = m_Metadata->GetMetadata();
        EXPECT_EQ(m_Metadata->GetMetadata(), nullptr);  // handed over once
        if (parsed.file) {
            parsed.dump = Dump(parsed.file.get());
            parsed.headFrame = HeadFrameOf(parsed.file.get());
        }
        EXPECT_EQ(m_Metadata->GetSTimecode(parsed.timecode), LORN_OK);
        LornPtr<ILornString> text;
        EXPECT_EQ(m_Metadata->GetCodecType(&text), LORN_OK);
        parsed.codec = text->GetUTF8Text();
        EXPECT_EQ(m_Metadata->GetProxyFormat(&text), LORN_OK);
        parsed.proxyFormat = text->GetUTF8Text();
        EXPECT_EQ(m_Metadata->GetClass(&text), LORN_OK);
        parsed.className = text->GetUTF8Text();
        parsed.records = capture.Records();
        if (parsed.file) {
            parsed.file->Close();
        }
        return parsed;
    }

    Parsed Parse(const ClipSpec& clip) { return ParsePath(WriteClip(ClipXml(clip))); }

    KivoTestHost m_Host;
    std::string m_Card;
    int m_LiveBefore = 0;
    int m_Written = 0;
    LornPtr<UTIL::ILornSaxDocumentHandler> m_Handler;
    // The same object as m_Handler, seen through the interface that hands out the result.
    LornPtr<Vesk::Impl::IMetadata> m_Metadata;
    LornPtr<UTIL::ILornXmlSaxParser> m_Parser;
};


// The dump's lines that tell a mob's layout: mobs, slots with their ids, names and physical
// numbers, the master slots' source slot ids, the fillers and the locators.
std::vector<std::string> Layout(const std::string& dump) {
    // Anchored at the start of the line, so "SlotID:" does not match inside "SourceMobSlotID:",
    // which has its own alternative. Sequences, source clips and markers are left out, which keeps
    // the expected lists short but means a change there has to be tested separately.
    static const std::regex kKept(R"(^\s*(\[\d+\] (MasterMob|SourceMob|TimelineMobSlot|EventMobSlot|Filler)|)"
                                  R"(SlotID:|SlotName:|PhysicalTrackNumber:|SourceMobSlotID:|URLString:))");
    std::vector<std::string> kept;
    // Starts at the mob list so that the header's lines stay out. Without such a list the position
    // is npos, the loop does not run and the result is empty.
    size_t begin = dump.find("  Mobs[");
    while (begin != std::string::npos && begin < dump.size()) {
        const size_t end = dump.find('\n', begin);
        const std::string line = dump.substr(begin, end - begin);
        if (std::regex_search(line, kKept)) {
            kept.push_back(line.substr(line.find_first_not_of(' ')));
        }
        // A last line without a newline ends the loop by passing npos on; adding one to npos would
        // wrap to 0 and start over.
        begin = end == std::string::npos ? end : end + 1;
    }
    return kept;
}

// The text after `key` on the first line holding it, from `from` on.
std::string ValueAfter(const std::string& dump, const std::string& key, size_t from = 0) {
    const size_t at = dump.find(key, from);
    if (at == std::string::npos) {
        return "(none)";
    }
    const size_t end = dump.find('\n', at);
    return dump.substr(at + key.size(), end - at - key.size());
}

// The mob id lines: the master mob's, then the file source mob's.
std::pair<std::string, std::string> MobIds(const std::string& dump) {
    const size_t master = dump.find("] MasterMob");
    const size_t source = dump.find("] SourceMob");
    return {ValueAfter(dump, "MobID: ", master), ValueAfter(dump, "MobID: ", source)};
}

TEST_F(KivoClipHandler, OneVideoTwoAudioTracksLayoutWithAndWithoutMarks) {
    // Left without its closing quote, which each expected line adds after the file name. The audio
    // files carry the track's index in two digits, 00 and 01.
    const std::string url = "URLString: \"file://" + m_Card + "/CONTENTS/";
    // The file mob lists its timecode slot first, yet that slot has id 2: the first track takes 1
    // and the later ones go on from 3. Source slot 0 marks the end of the reference chain. Marks
    // leave this mob untouched, so both expected lists share it.
    const std::vector<std::string> fileMob = {
        "[1] SourceMob", "[0] TimelineMobSlot", "SlotID: 2", "SlotName: \"TC1\"", "PhysicalTrackNumber: 1",
        "[1] TimelineMobSlot", "SlotID: 1", "SlotName: \"V1\"", "SourceMobSlotID: 0", "PhysicalTrackNumber: 1",
        "[2] TimelineMobSlot", "SlotID: 3", "SlotName: \"A1\"", "SourceMobSlotID: 0", "PhysicalTrackNumber: 1",
        "[3] TimelineMobSlot", "SlotID: 4", "SlotName: \"A2\"", "SourceMobSlotID: 0", "PhysicalTrackNumber: 2",
        url + "VIDEO/0001AB.MXF\"", url + "AUDIO/0001AB00.MXF\"", url + "AUDIO/0001AB01.MXF\""};
    std::vector<std::string> expected = {
        "[0] MasterMob",
        "[0] TimelineMobSlot", "SlotID: 0", "SlotName: \"TC1\"", "PhysicalTrackNumber: 1",
        "[1] TimelineMobSlot", "SlotID: 1", "SlotName: \"V1\"", "SourceMobSlotID: 1", "PhysicalTrackNumber: 1",
        "[2] TimelineMobSlot", "SlotID: 2", "SlotName: \"A1\"", "SourceMobSlotID: 2", "PhysicalTrackNumber: 1",
        "[3] TimelineMobSlot", "SlotID: 3", "SlotName: \"A2\"", "SourceMobSlotID: 3", "PhysicalTrackNumber: 2"};
    expected.insert(expected.end(), fileMob.begin(), fileMob.end());
    ClipSpec clip;
    const Parsed plain = Parse(clip);
    ASSERT_EQ(plain.parse, 0);
    EXPECT_EQ(Layout(plain.dump), expected);

    // A mark puts the event slot at index 2; the master's numbers count it with the first track.
    clip.metadata = "<MemoList><Memo MemoID=\"0\"><Offset>5</Offset><Text>T</Text></Memo></MemoList>";
    // The event slot has the fixed-looking id 1001, away from the track ids, so the tracks after
    // it keep ids 2 and 3 although their index in the list moves up by one.
    std::vector<std::string> marked = {
        "[0] MasterMob",
        "[0] TimelineMobSlot", "SlotID: 0", "SlotName: \"TC1\"", "PhysicalTrackNumber: 1",
        "[1] TimelineMobSlot", "SlotID: 1", "SlotName: \"V1\"", "SourceMobSlotID: 1", "PhysicalTrackNumber: 1",
        "[2] EventMobSlot", "SlotID: 1001", "PhysicalTrackNumber: 1",
        "[3] TimelineMobSlot", "SlotID: 2", "SlotName: \"A1\"", "SourceMobSlotID: 2", "PhysicalTrackNumber: 1",
        "[4] TimelineMobSlot", "SlotID: 3", "SlotName: \"A2\"", "SourceMobSlotID: 3", "PhysicalTrackNumber: 2"};
    marked.insert(marked.end(), fileMob.begin(), fileMob.end());
    const Parsed withMarks = Parse(clip);
    ASSERT_EQ(withMarks.parse, 0);
    EXPECT_EQ(Layout(withMarks.dump), marked);

    // Both name the clip; the file mob's slots run 24 hours at the timecode rate.
    EXPECT_EQ(ValueAfter(plain.dump, "Name: ", plain.dump.find("] SourceMob")), "\"0001AB\"");
    // Both mobs have a "V1" slot, so the search first moves to the source mob. 24 hours at 30
    // frames a second are 24 * 3600 * 30 = 2592000.
    EXPECT_EQ(ValueAfter(plain.dump, "Length: ", plain.dump.find("SlotName: \"V1\"", plain.dump.find("] SourceMob"))),
              "2592000");
    EXPECT_EQ(plain.codec, "AVC-I_1080/59.94i");
    // The transient file's identification.
    EXPECT_EQ(ValueAfter(plain.dump, "CompanyName: "), "\"Varnel.\"");
    EXPECT_EQ(ValueAfter(plain.dump, "ProductName: "), "\"VarnelKivo MVP_MSP Plug-In\"");
    EXPECT_EQ(ValueAfter(plain.dump, "ProductVersion: "),
              "{major: 4, minor: 0, tertiary: 0, patchLevel: 0, type: VersionUnknown}");
    EXPECT_EQ(ValueAfter(plain.dump, "ProductVersionString: "), "\"4.0.0\"");
    EXPECT_EQ(ValueAfter(plain.dump, "ProductID: "), "{fffff03a-4f42-a231-6ec0-b7d03dcdd74a}");
    EXPECT_EQ(ValueAfter(plain.dump, "Platform: "), "\"MacOS X\"");
    // The "Class" attribute of the "Codec" element, while the codec type above is that element's
    // text.
    EXPECT_EQ(plain.className, "100");
}

TEST_F(KivoClipHandler, MobIdsFollowTheShotIdBeforeTheEssenceList) {
    const std::string urn = "urn:smpte:umid:060a2b34.01010105.01010d43.13";
    const std::string clipUrn = urn + "000000.c5d4e3f2.a1b0.9786.85746352413020ff";
    // The file mob's id is the master's with the first instance byte set to 0xA1: 13000000 becomes
    // 13a10000. All other bytes stay, so the two mobs can be matched by material number.
    const std::string clipFile = urn + "a10000.c5d4e3f2.a1b0.9786.85746352413020ff";
    const std::string shotUrn = urn + "000000.11111111.2222.2222.333333334444444a";
    const std::string shotFile = urn + "a10000.11111111.2222.2222.333333334444444a";
    const std::string shot = std::string("<GlobalShotID>") + kShotId + "</GlobalShotID>";
    // A neighbouring clip of the same shot, with a name and an id of its own. It comes after the
    // clip's own elements, so it shows which of the two the handler keeps: the first id, but the
    // later name for the mobs.
    const std::string otherClip =
        "<Connection><Top><ClipName>0000AB</ClipName><GlobalClipID>" + std::string(kShotId) +
        "</GlobalClipID></Top></Connection>";
    struct Case {
        const char* what;
        std::string relation;
        std::string essenceAfter;
        std::string master, file;
    } cases[] = {
        {"shot id before the essence list", shot, "", shotUrn, shotFile},
        {"shot id after it", "", "<Relation>" + shot + "</Relation>", clipUrn, clipFile},
        {"no shot id", "", "", clipUrn, clipFile},
        {"a second clip id", otherClip, "", clipUrn, clipFile},
        // An id whose instance number already starts with 0xA1: the file mob takes 0xA2, not the
        // master's own id.
        {"shot id with instance byte 0xA1",
         "<GlobalShotID>060A2B340101010501010D4313A100001111111122222222333333334444444A</GlobalShotID>", "",
         urn + "a10000.11111111.2222.2222.333333334444444a", urn + "a20000.11111111.2222.2222.333333334444444a"},
    };
    for (const Case& c : cases) {
        ClipSpec clip;
        clip.relation = c.relation;
        clip.essenceAfter = c.essenceAfter;
        const Parsed parsed = Parse(clip);
        ASSERT_EQ(parsed.parse, 0) << c.what;
        EXPECT_EQ(MobIds(parsed.dump), std::make_pair(c.master, c.file)) << c.what;
        // The master slots' source clips refer to the file source mob.
        EXPECT_EQ(ValueAfter(parsed.dump, "SourceID: "), c.file) << c.what;
    }
    // "ClipName" inside "Top" names both mobs but the files keep the clip's own name.
    ClipSpec clip;
    clip.relation = otherClip;
    const Parsed parsed = Parse(clip);
    EXPECT_EQ(ValueAfter(parsed.dump, "Name: ", parsed.dump.find("] MasterMob")), "\"0000AB\"");
    EXPECT_NE(parsed.dump.find("/CONTENTS/VIDEO/0001AB.MXF\""), std::string::npos);
    // A user clip name other than the clip id renames both; one equal to it does not.
    clip.metadata = "<UserClipName>" + std::string(kClipId) + "</UserClipName>";
    // `clip` still has the neighbour in its relation, so the name that stays is 0000AB and not
    // 0001AB.
    const Parsed same = Parse(clip);
    EXPECT_EQ(ValueAfter(same.dump, "Name: ", same.dump.find("] SourceMob")), "\"0000AB\"");
}

// The start is the clip's timecode in frames minus its offset in the shot, wrapped at 24 hours. At
// 30 fps 00:50:00:00 is 3000 * 30 = 90000, less 250 gives 89750. With offset 90001 the result is
// -1, which wraps to 2592000 - 1. Start, rate and drop flag come from the getter, and the start
// must also stand in the dumped file.
TEST_F(KivoClipHandler, MasterTimecodeStartsAtTheShotsFirstFrame) {
    struct Case {
        std::string editUnit, frameRate, timecode, offset;
        int64_t start;
        uint16_t fps;
        int drop;
    } cases[] = {
        {"1001/30000", "<FrameRate>29.97i</FrameRate>", "00:50:00:00", "250", 89750, 30, 0},
        {"1001/30000", "<FrameRate>29.97i</FrameRate>", "00:50:00:00", "0", 90000, 30, 0},
        // A shot begun at midnight; one begun a frame before it, on the previous day.
        {"1001/30000", "<FrameRate>29.97i</FrameRate>", "00:50:00:00", "90000", 0, 30, 0},
        {"1001/30000", "<FrameRate>29.97i</FrameRate>", "00:50:00:00", "90001", 24 * 3600 * 30 - 1, 30, 0},
        // High rates are counted at the low rate and doubled; the timecode counts pairs of
        // frames, so the offset is taken off in whole pairs (a clip of a later card starts on
        // the pair that holds its first frame).
        {"1001/60000", "<FrameRate>59.94p</FrameRate>", "00:50:00:00", "0", 180000, 60, 0},
        {"1001/60000", "<FrameRate>59.94p</FrameRate>", "00:50:00:00", "7", 180000 - 6, 60, 0},
        {"1001/60000", "<FrameRate>59.94p</FrameRate>", "00:00:00:02", "4", 0, 60, 0},
        {"1001/60000", "<FrameRate>59.94p</FrameRate>", "00:00:00:02", "5", 0, 60, 0},
        {"1/50", "<FrameRate>50p</FrameRate>", "00:00:00:00", "2", 2 * (24 * 3600 * 25 - 1), 50, 0},
        {"1/50", "<FrameRate>50p</FrameRate>", "00:00:01:10", "0", 70, 50, 0},
        {"1/25", "<FrameRate>25p</FrameRate>", "00:00:01:10", "0", 35, 25, 0},
        {"1001/24000", "<FrameRate>23.98p</FrameRate>", "00:00:01:10", "0", 34, 24, 0},
        // Drop-frame only after "DropFrameFlag"="true".
        {"1001/30000", "<FrameRate DropFrameFlag=\"true\">29.97i</FrameRate>", "01:00:00:00", "0", 107892, 30, 1},
        {"1001/30000", "<FrameRate DropFrameFlag=\"TRUE\">29.97i</FrameRate>", "01:00:00:00", "0", 108000, 30, 0},
        {"2/3", "<FrameRate>odd</FrameRate>", "00:00:01:00", "0", 30, 30, 0},
    };
    for (const Case& c : cases) {
        ClipSpec clip;
        clip.editUnit = c.editUnit;
        clip.frameRate = c.frameRate;
        clip.startTimecode = c.timecode;
        clip.offset = c.offset;
        // Without audio the only slots are the timecode and the video.
        clip.audio = 0;
        const Parsed parsed = Parse(clip);
        ASSERT_EQ(parsed.parse, 0) << c.editUnit << " " << c.offset;
        EXPECT_EQ(parsed.timecode.startFrame, c.start) << c.editUnit << " " << c.timecode << " " << c.offset;
        EXPECT_EQ(parsed.timecode.fps, c.fps) << c.editUnit;
        // Drop-frame numbering skips two numbers each minute except every tenth: an hour loses 2 *
        // 54 = 108, so 01:00:00:00 is 108000 - 108 = 107892. The flag is compared with case, so
        // "TRUE" leaves the full 108000.
        EXPECT_EQ(parsed.timecode.drop, c.drop) << c.frameRate;
        const size_t master = parsed.dump.find("] MasterMob");
        const size_t file = parsed.dump.find("] SourceMob");
        // The first "Start: " and "Length: " after a mob's heading belong to its TC1 slot, because
        // that slot is listed first in both mobs.
        EXPECT_EQ(ValueAfter(parsed.dump, "Start: ", master), std::to_string(c.start));
        // The master timecode covers the shot to the end of this clip; the file's starts at 0.
        EXPECT_EQ(ValueAfter(parsed.dump, "Length: ", master), std::to_string(std::stoll(c.offset) + 300));
        EXPECT_EQ(ValueAfter(parsed.dump, "Start: ", file), "0");
    }
}

// The sample count is frames times edit unit times 48000, rounded: 3 * 1001 / 30000 * 48000 =
// 4804.8 gives 4805. At 50 and 59.94 frames only whole pairs count, so 7 frames are taken as 6: 6
// * 960 = 5760 at 1/50, and 4805 again at 1001/60000. The video filler still has the full 7.
TEST_F(KivoClipHandler, OffsetInShotPrependsFillersCountedIn48kHzSamples) {
    struct Case {
        std::string editUnit, offset;
        int64_t samples;
    } cases[] = {
        {"1001/30000", "100", 160160}, {"1001/30000", "3", 4805}, {"1001/60000", "7", 4805},
        {"1/50", "7", 5760},           {"1001/24000", "10", 20020}, {"1/25", "2", 3840},
    };
    for (const Case& c : cases) {
        ClipSpec clip;
        clip.editUnit = c.editUnit;
        clip.offset = c.offset;
        clip.audio = 1;
        const Parsed parsed = Parse(clip);
        ASSERT_EQ(parsed.parse, 0) << c.editUnit;
        // The first "V1" and "A1" in the dump are the master mob's. Each filler is then searched
        // from its own slot's name, so the video filler is not read twice.
        const size_t video = parsed.dump.find("SlotName: \"V1\"");
        const size_t audio = parsed.dump.find("SlotName: \"A1\"");
        ASSERT_NE(audio, std::string::npos);
        EXPECT_EQ(ValueAfter(parsed.dump, "Length: ", parsed.dump.find("] Filler", video)), c.offset) << c.editUnit;
        EXPECT_EQ(ValueAfter(parsed.dump, "Length: ", parsed.dump.find("] Filler", audio)), std::to_string(c.samples))
            << c.editUnit << " " << c.offset;
        // The sequence grows by the filler.
        const int64_t clipSamples =
            std::stoll(ValueAfter(parsed.dump, "Length: ", parsed.dump.find("SourceClip", audio)));
        // The first length after the slot name is the whole sequence's. For the row with 100
        // frames that is 480480 samples of clip plus 160160 of filler, 640640 in all.
        EXPECT_EQ(ValueAfter(parsed.dump, "Length: ", audio), std::to_string(clipSamples + c.samples));
    }
    // 44.1 kHz audio has no filler count: with an offset the document fails.
    ClipSpec clip;
    clip.samplingRate = "44100";
    clip.offset = "3";
    const Parsed refused = Parse(clip);
    EXPECT_EQ(refused.parse, kUnexpected);
    EXPECT_FALSE(refused.file);
    EXPECT_TRUE(Logged(refused.records, "Unexpected sample rate: 44100/1, KivoMetadataHandler("));
    // With no offset no filler is needed, so the same 44.1 kHz audio goes through. The failure
    // hangs on both together, not on the sampling rate alone.
    clip.offset = "0";
    EXPECT_EQ(Parse(clip).parse, 0);
}

TEST_F(KivoClipHandler, MemosBecomeMarksAndTextsComments) {
    ClipSpec clip;
    clip.offset = "120";
    // The ratio's state is an attribute and its value is text; the comment joins both as
    // "2.0(ON)". Without the attribute, as in the second document below, the value stands alone.
    clip.videoExtra = "<VFRRatio VRFRState=\"ON\">2.0</VFRRatio><Pulldown>2:3</Pulldown>";
    clip.metadata =
        "<UserClipName>Harbour</UserClipName><Shooter>Kim</Shooter>"
        "<MemoList><Memo MemoID=\"0\"><Offset>30</Offset><Person>P</Person><Text>T</Text></Memo>"
        "<Memo MemoID=\"1\"><Offset>40</Offset><Text>U</Text></Memo>"
        "<Memo MemoID=\"2\"><Offset>50</Offset><Person>Q</Person></Memo></MemoList>"
        "<Thumbnail><ThumbnailFormat>BMP</ThumbnailFormat><FrameOffset>12</FrameOffset><Width>80</Width>"
        "<Height>60</Height></Thumbnail><Proxy><ProxyFormat>MP4</ProxyFormat><OriginalChannel>0 1</OriginalChannel>"
        "<OriginalChannel>2</OriginalChannel></Proxy>";
    const Parsed parsed = Parse(clip);
    ASSERT_EQ(parsed.parse, 0);
    const std::string& d = parsed.dump;
    const size_t slot = d.find("[2] EventMobSlot");
    ASSERT_NE(slot, std::string::npos) << d;
    // The edit rate is the edit unit turned over, 1001/30000 to 30000/1001, so mark positions
    // count the same frames as the video.
    EXPECT_EQ(ValueAfter(d, "EditRate: ", slot), "30000/1001");
    EXPECT_EQ(ValueAfter(d, "Components[", slot), "3]:");
    // Position: the memo's offset plus the clip's offset in the shot; the person is used once.
    std::vector<std::pair<std::string, std::string>> marks;
    // Walks all markers from the event slot on. Positions are the memo offsets plus 120: 30, 40
    // and 50 become 150, 160 and 170. The second memo has no person, which shows that "P" of the
    // first is not carried over.
    for (size_t at = d.find("] DescriptiveMarker", slot); at != std::string::npos;
         at = d.find("] DescriptiveMarker", at + 1)) {
        marks.emplace_back(ValueAfter(d, "Value: String ", at), ValueAfter(d, "Position: ", at));
        // Slot 1 is the master mob's V1 slot, so each mark is tied to the picture.
        EXPECT_EQ(ValueAfter(d, "DescribedSlots: ", at), "[1]");
        EXPECT_EQ(ValueAfter(d, "DataDefinition: ", at), "DescriptiveMetadata");
    }
    const std::vector<std::pair<std::string, std::string>> expectedMarks = {
        {"\"T(P)\"", "150"}, {"\"U\"", "160"}, {"\"(Q)\"", "170"}};
    EXPECT_EQ(marks, expectedMarks);

    std::vector<std::pair<std::string, std::string>> comments;
    const size_t userComments = d.find("UserComments[", d.find("CreationTime: ", d.find("] MasterMob")));
    // Stops at the attribute list, because the head frame's tagged values there have the same
    // "Name:" lines and would end up among the comments.
    for (size_t at = d.find("Name: \"", userComments); at != std::string::npos && at < d.find("Attributes[");
         at = d.find("Name: \"", at + 1)) {
        comments.emplace_back(ValueAfter(d, "Name: ", at), ValueAfter(d, "Value: String ", at));
    }
    // In document order: video, then one "Audio Format" for each of the two audio tracks, then the
    // clip metadata. The channel lists of the two elements are strung together with a space after
    // each, "0 1 " and "2 ", which is why the text ends in a space. Memo and thumbnail elements do
    // not appear.
    const std::vector<std::pair<std::string, std::string>> expectedComments = {
        {"\"Video File Format\"", "\"MXF (OP-Atom)\""},
        {"\"VFRRatio\"", "\"2.0(ON)\""},
        {"\"Pulldown\"", "\"2:3\""},
        {"\"Audio Format\"", "\"PCM (MXF)\""},
        {"\"Audio Format\"", "\"PCM (MXF)\""},
        {"\"UserClipName\"", "\"Harbour\""},
        {"\"Shooter\"", "\"Kim\""},
        {"\"ProxyFormat\"", "\"MP4\""},
        {"\"OriginalChannel\"", "\"0 1 2 \""},
    };
    EXPECT_EQ(comments, expectedComments);
    EXPECT_EQ(parsed.proxyFormat, "MP4");
    // Name and value are matched as one text across the line break, indentation included, so the
    // value surely belongs to this name. No BMP is on the card here; type and offset are stored
    // all the same.
    EXPECT_NE(d.find("Name: \"HeadFrameType\"\n          Value: String \"BMP\""), std::string::npos) << d;
    EXPECT_NE(d.find("Name: \"HeadFrameOffset\"\n          Value: String \"12\""), std::string::npos);

    // Without "ClipMetadata" the channels make no comment, and a memo never ended makes no mark.
    ClipSpec bare;
    bare.essenceAfter = "<MemoList><Memo MemoID=\"0\"><Offset>3</Offset></Memo></MemoList>"
                        "<OriginalChannel>0</OriginalChannel><VFRRatio>2.0</VFRRatio>";
    const Parsed plain = Parse(bare);
    ASSERT_EQ(plain.parse, 0);
    EXPECT_EQ(plain.dump.find("OriginalChannel"), std::string::npos);
    EXPECT_EQ(plain.dump.find("EventMobSlot"), std::string::npos);
    EXPECT_NE(plain.dump.find("Value: String \"2.0\""), std::string::npos);
}

TEST(KivoComments, NamesNeverStoredAnswerNotStoredWithoutTouchingTheMob) {
    for (const char* name : {"Width", "Height", "Offset", "Person", "Text", "Voice", "ThumbnailFormat", "FrameOffset",
                             "Thumbnail"}) {
        // The null mob is the probe: a call that went on to the mob would give the failure code
        // below. This answer has its top bit clear, so it is no failure, and the parse can go on
        // after it.
        EXPECT_EQ(Vesk::AddDescriptiveMetadataEx(VeskString(name), VeskString("1"), nullptr), 0x0AEA0070) << name;
    }
    // Any other name goes to the mob; without one that is a failure.
    EXPECT_EQ(Vesk::AddDescriptiveMetadataEx(VeskString("Shooter"), VeskString("1"), nullptr),
              static_cast<int32_t>(0x8AEA0005u));
}

TEST_F(KivoClipHandler, HeadFrameHoldsTheThumbnailBytes) {
    const std::string bmp = m_Card + "/CONTENTS/ICON/0001AB.BMP";
    // BMP3 asks for the plain header of 54 bytes. With 80 * 3 = 240 bytes a row and 60 rows the
    // file has 54 + 14400 = 14454 bytes, the size expected in the dump.
    ASSERT_EQ(vesk_test::Run("/usr/bin/convert -size 80x60 xc:red BMP3:" + vesk_test::ShellQuote(bmp)).exitCode, 0);
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(bmp);
    // Guards the fixture: a palette version of the same picture would have about 5000 bytes, and
    // the size below would not fit.
    ASSERT_GT(bytes.size(), 14000u);
    ClipSpec clip;
    clip.metadata = "<Thumbnail><FrameOffset>0</FrameOffset><ThumbnailFormat>BMP</ThumbnailFormat></Thumbnail>";
    const Parsed parsed = Parse(clip);
    ASSERT_EQ(parsed.parse, 0);
    const size_t head = parsed.dump.find("Name: \"HeadFrame\"");
    ASSERT_NE(head, std::string::npos) << parsed.dump;
    // The 27 characters are type, size and the first two bytes, 42 4d, the "BM" that opens a BMP
    // file. The full contents are compared through `headFrame`.
    EXPECT_EQ(ValueAfter(parsed.dump, "Value: ", head).substr(0, 27), "UInt8Array 14454 bytes 424d");
    EXPECT_TRUE(parsed.headFrame == bytes) << parsed.headFrame.size();
    EXPECT_EQ(parsed.dump.find("MobAttributeList"), std::string::npos);

    // Missing, empty and oversized thumbnails: the clip without "HeadFrame", and both records.
    struct Case {
        const char* what;
        size_t size;  // 0: no file at all when `make` is false
        bool make;
        const char* record;
    } cases[] = {
        {"missing", 0, false, "Unable to open BMP file, errno = 0x2, KivoMetadataHandler("},
        {"empty", 0, true, "Unusable BMP file size 0"},
        {"oversized", 4 * 1024 * 1024 + 1, true, "Unusable BMP file size 4194305"},
    };
    for (const Case& c : cases) {
        // Run before each case, since the first one needs the picture made above gone and the
        // later ones must not find the file of the case before.
        std::remove(bmp.c_str());
        if (c.make) {
            vesk_test::WriteFileBytes(bmp, std::vector<uint8_t>(c.size, 0x42));
        }
        const Parsed without = Parse(clip);
        ASSERT_EQ(without.parse, 0) << c.what;
        ASSERT_TRUE(without.file) << c.what;
        // The bitmap alone is dropped. Its type and offset come from the XML, so a bad picture
        // file does not take them away.
        EXPECT_EQ(without.dump.find("\"HeadFrame\""), std::string::npos) << c.what;
        EXPECT_NE(without.dump.find("\"HeadFrameType\""), std::string::npos) << c.what;
        EXPECT_NE(without.dump.find("\"HeadFrameOffset\""), std::string::npos) << c.what;
        // Two records are expected: one with the exact cause, and one saying that the import goes
        // on without the bitmap.
        EXPECT_TRUE(Logged(without.records, c.record)) << c.what;
        EXPECT_TRUE(Logged(without.records, "Unable to add the headframe bitmap, Vesk import will continue without "
                                            "this data, KivoMetadataHandler("))
            << c.what;
    }
}

// The eye is read from the clip id's instance number: 2 is right, 1 is left, and 0 or 3 make an
// ordinary clip. The group name is the material number, the last 32 digits, which both eyes have
// in common and by which they can be paired.
TEST_F(KivoClipHandler, StereoscopicClipsCarryTheirEyeAndGroup) {
    const std::string material = "C5D4E3F2A1B0978685746352413020FF";
    const std::string prefix = "060A2B340101010501010D4313";
    struct Case {
        std::string instance;
        const char* channel;  // null: no attribute list
    } cases[] = {{"000002", "MONOCULAR_RIGHT"}, {"000001", "MONOCULAR_LEFT"}, {"000000", nullptr}, {"000003", nullptr}};
    for (const Case& c : cases) {
        ClipSpec clip;
        clip.clipId = prefix + c.instance + material;
        ASSERT_EQ(clip.clipId.size(), 64u);
        const Parsed parsed = Parse(clip);
        ASSERT_EQ(parsed.parse, 0) << c.instance;
        // The count in brackets is part of the search, so a third attribute in the list would fail
        // the test as well.
        const size_t list = parsed.dump.find("MobAttributeList[2]:");
        if (c.channel == nullptr) {
            EXPECT_EQ(parsed.dump.find("MobAttributeList"), std::string::npos) << c.instance;
            continue;
        }
        ASSERT_NE(list, std::string::npos) << parsed.dump;
        EXPECT_EQ(ValueAfter(parsed.dump, "Name: ", list), "\"_S3D_GROUP_NAME\"");
        EXPECT_EQ(ValueAfter(parsed.dump, "Value: String ", list), "\"" + material + "\"");
        const size_t second = parsed.dump.find("[1] TaggedValue", list);
        EXPECT_EQ(ValueAfter(parsed.dump, "Name: ", second), "\"_S3D_CHANNEL\"");
        EXPECT_EQ(ValueAfter(parsed.dump, "Value: String ", second), std::string("\"") + c.channel + "\"");
    }
}

// Without video neither mob has a TC1 slot. No id is then set aside for it, and the audio tracks
// take slot ids 1 and 2 in the master mob and in the file mob alike.
TEST_F(KivoClipHandler, ClipWithoutVideoNumbersItsAudioFromOne) {
    ClipSpec clip;
    clip.video = false;
    const Parsed parsed = Parse(clip);
    ASSERT_EQ(parsed.parse, 0);
    const std::string url = "URLString: \"file://" + m_Card + "/CONTENTS/AUDIO/";
    const std::vector<std::string> expected = {
        "[0] MasterMob", "[0] TimelineMobSlot", "SlotID: 1", "SlotName: \"A1\"", "SourceMobSlotID: 1",
        "PhysicalTrackNumber: 1", "[1] TimelineMobSlot", "SlotID: 2", "SlotName: \"A2\"", "SourceMobSlotID: 2",
        "PhysicalTrackNumber: 1", "[1] SourceMob", "[0] TimelineMobSlot", "SlotID: 1", "SlotName: \"A1\"",
        "SourceMobSlotID: 0", "PhysicalTrackNumber: 1", "[1] TimelineMobSlot", "SlotID: 2", "SlotName: \"A2\"",
        "SourceMobSlotID: 0", "PhysicalTrackNumber: 1", url + "0001AB00.MXF\"", url + "0001AB01.MXF\""};
    EXPECT_EQ(Layout(parsed.dump), expected);
}

TEST_F(KivoClipHandler, HostileDocumentsLeaveNoClip) {
    ClipSpec good;
    const std::string xml = ClipXml(good);
    ClipSpec noClipId;
    noClipId.clipId = "";
    std::string withoutClipId = ClipXml(noClipId);
    withoutClipId = Replace(withoutClipId, "<GlobalClipID></GlobalClipID>\n", "");
    ClipSpec shortId;
    shortId.clipId = std::string(kClipId).substr(0, 40);
    // Each entity holds ten of the one before, so "h" stands for ten million copies of "a". The
    // declaration has to come before the root element, so the good document is cut at its root and
    // put behind it. xmllint refuses it too, hence wellFormed is false.
    const std::string bomb =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE KivoMain [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n]>\n" +
        Replace(xml.substr(xml.find("<KivoMain>")), "<Duration>300", "<Duration>&h;300");
    // Result 1 is a marker and not a code to compare with: for these cases only failure as such is
    // pinned. The clip name cases matter because the name becomes part of file paths, where ".."
    // or a slash would lead out of the clip's folders. With two root elements the error comes only
    // after a whole clip was read, and still no file may be handed out.
    struct Case {
        const char* what;
        std::string text;
        bool wellFormed;
        int32_t result;  // 1: any failure
    } cases[] = {
        {"truncated", xml.substr(0, xml.size() / 2), false, 1},
        {"not well-formed", Replace(xml, "</Duration>", "</Duraton>"), false, 1},
        {"entity bomb", bomb, false, 1},
        {"no global clip id", withoutClipId, true, 1},
        {"ended before the global clip id", "<KivoMain><ClipContent><ClipName>A</ClipName></ClipContent></KivoMain>",
         true, kInitializeFailed},
        {"a track ended before the global clip id",
         Replace(Replace(xml, "<GlobalClipID>" + std::string(kClipId) + "</GlobalClipID>\n", ""),
                 "</OffsetInShot>", "</OffsetInShot><GlobalShotID>" + std::string(kShotId) + "</GlobalShotID>"),
         true, kInitializeFailed},
        {"short global clip id", ClipXml(shortId), true, 1},
        {"clip name ../x", Replace(xml, "<ClipName>0001AB", "<ClipName>../x"), true, kInitializeFailed},
        {"clip name ..", Replace(xml, "<ClipName>0001AB", "<ClipName>.."), true, kInitializeFailed},
        {"clip name a/b", Replace(xml, "<ClipName>0001AB", "<ClipName>a/b"), true, kInitializeFailed},
        {"two root elements", xml + "<KivoMain/>\n", false, 1},
    };
    for (const Case& c : cases) {
        const std::string path = WriteClip(c.text, c.wellFormed);
        // ParsePath also asks all getters after the failure, so each case checks that a refused
        // document leaves them answering.
        const Parsed parsed = ParsePath(path);
        if (c.result == 1) {
            EXPECT_NE(parsed.parse, 0) << c.what;
        } else {
            EXPECT_EQ(parsed.parse, c.result) << c.what;
        }
        EXPECT_FALSE(parsed.file) << c.what;
        // The handler goes on with the next clip as if nothing happened.
        const Parsed next = Parse(good);
        EXPECT_EQ(next.parse, 0) << c.what;
        EXPECT_TRUE(next.file) << c.what;
    }

    // "SamplingRate" before "EditUnit": no rate to count by, so the audio has no length.
    std::string early = Replace(xml, "<EditUnit>1001/30000</EditUnit>\n", "");
    early = Replace(early, "<Relation>", "<SamplingRate>48000</SamplingRate><EditUnit>1001/30000</EditUnit><Relation>");
    // The text up to the next "<Audio>" is part of the match, so only the first track fits: the
    // second one is followed by the end of the essence list.
    early = Replace(early, "<SamplingRate>48000</SamplingRate><BitsPerSample>24</BitsPerSample>"
                    "<AudioIndex><StartByteOffset>32768</StartByteOffset><DataSize>10</DataSize></AudioIndex></Audio>\n"
                    "<Audio>", "<BitsPerSample>24</BitsPerSample>"
                    "<AudioIndex><StartByteOffset>32768</StartByteOffset><DataSize>10</DataSize></AudioIndex></Audio>\n"
                    "<Audio>");
    const Parsed lengthless = ParsePath(WriteClip(early));
    ASSERT_EQ(lengthless.parse, 0);
    EXPECT_EQ(ValueAfter(lengthless.dump, "Length: ", lengthless.dump.find("SlotName: \"A1\"")), "0");
    EXPECT_EQ(ValueAfter(lengthless.dump, "Length: ", lengthless.dump.find("SlotName: \"A2\"")), "480480");
}

TEST_F(KivoClipHandler, SecondDocumentStartsFromFreshState) {
    // Each value set here would show if it survived: the right-eye id as an attribute list, the
    // person as "(P)", the thumbnail format as head frame type, and the proxy format through its
    // getter.
    ClipSpec first;
    first.clipId = "060A2B340101010501010D4313000002C5D4E3F2A1B0978685746352413020FF";
    first.metadata = "<MemoList><Memo MemoID=\"0\"><Person>P</Person></Memo></MemoList>"
                     "<Thumbnail><ThumbnailFormat>BMP</ThumbnailFormat></Thumbnail><ProxyFormat>MP4</ProxyFormat>";
    // The first document's file is never taken: the next document drops it.
    EXPECT_EQ(m_Metadata->SetVolume(HostString(m_Host.Host(), m_Card).get()), LORN_OK);
    // The parser is called directly because ParsePath would take the file out of the handler. The
    // dropped file is also covered by the live object count in TearDown.
    ASSERT_EQ(m_Parser->Parse(0, HostString(m_Host.Host(), WriteClip(ClipXml(first))).get()), 0);
    ClipSpec second;
    second.metadata = "<MemoList><Memo MemoID=\"0\"><Text>T</Text></Memo></MemoList>";
    const Parsed parsed = Parse(second);
    ASSERT_EQ(parsed.parse, 0);
    EXPECT_EQ(parsed.dump.find("MobAttributeList"), std::string::npos);
    EXPECT_NE(parsed.dump.find("Value: String \"T\""), std::string::npos);
    EXPECT_EQ(parsed.dump.find("(P)"), std::string::npos);
    // The attribute is written even for a clip without a thumbnail, so an empty value here means
    // the type was reset, not that it was left out.
    EXPECT_NE(parsed.dump.find("Name: \"HeadFrameType\"\n          Value: String \"\""), std::string::npos);
    EXPECT_EQ(parsed.proxyFormat, "");
}

TEST_F(KivoClipHandler, AnswersItsInterfacesAndLogsParserMessages) {
    LornPtr<ILornString> text;
    EXPECT_EQ(m_Metadata->GetCodecType(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(m_Metadata->GetProxyFormat(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(m_Metadata->GetClass(nullptr), LORN_E_INVALIDARG);
    // Nothing has been parsed yet, so there is no file to hand over.
    EXPECT_EQ(m_Metadata->GetMetadata(), nullptr);
    LornPtr<UTIL::ILornSaxDocumentHandler> document;
    EXPECT_EQ(m_Metadata->QueryInterface(IID_ILornSaxDocumentHandler, document.OutArg()), LORN_OK);
    // Asking through the metadata interface must lead back to the same pointer the test started
    // from, as both are faces of one object.
    EXPECT_EQ(document.get(), m_Handler.get());
    EXPECT_EQ(m_Metadata->QueryInterface(IID_ILornSaxDocumentHandler, nullptr), LORN_E_INVALIDARG);

    LornPtr<UTIL::ILornSaxErrorHandler> errors;
    ASSERT_EQ(m_Handler->QueryInterface(IID_ILornSaxErrorHandler, errors.OutArg()), LORN_OK);
    drusk::LogCapture capture;
    // The percent sign checks that a message is logged as plain text: used as a format string, it
    // would come out changed or read arguments that are not there.
    EXPECT_EQ(errors->Warning(HostString(m_Host.Host(), "odd 100%").get()), LORN_OK);
    EXPECT_EQ(errors->Error(HostString(m_Host.Host(), "bad").get()), LORN_OK);
    EXPECT_EQ(errors->FatalError(HostString(m_Host.Host(), "worse").get()), LORN_OK);
    const std::vector<drusk::LogRecord> records = capture.Records();
    // Exactly one record for each call, with the parser's text unaltered. A warning has level 2
    // and an error level 1, so the more serious message has the lower number.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, 2);
    EXPECT_EQ(records[0].text, "odd 100%");
    EXPECT_EQ(records[1].level, 1);
    EXPECT_EQ(records[2].text, "worse");
}

}  // namespace
