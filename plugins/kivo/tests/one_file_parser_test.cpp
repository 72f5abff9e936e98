// The one-file clip XML parser through the host's DOM parser: the clip facts of both forms (the
// clip's open file and bytes), the edit-unit and timecode rules, comments written only in the
// clip-metadata mode and never from memo parts, the largest XML a clip can carry, and XML that
// cannot be had or parsed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "aaf/Cravel.h"
#include "drusk/vesk_umid.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_identification.h"
#include "kivo_op1b_parser.h"
#include "lorn/host.h"
#include "frame/lornids.h"
#include "one_file_xml.h"
#include "vesk_test/support.h"

namespace {

using Vesk::Impl::KivoOp1BParser;
using one_file_test::ClipXml;
using one_file_test::ClipXmlSpec;
using one_file_test::Comments;

constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);

// A file laid out as a one-file clip as far as the parser reads it: the count at 33059 and the
// XML from 33061, then `tail` more bytes.
std::string ClipFile(const std::string& xml, size_t tail = 16) {
    std::vector<uint8_t> bytes(33061, 0);
    bytes[33059] = static_cast<uint8_t>(xml.size() >> 8);
    bytes[33060] = static_cast<uint8_t>(xml.size());
    bytes.insert(bytes.end(), xml.begin(), xml.end());
    bytes.insert(bytes.end(), tail, 0);
    const std::string path = vesk_test::ScratchDir() + "/clip.mxf";
    vesk_test::WriteFileBytes(path, bytes);
    return path;
}


class OneFileParser : public ::testing::Test {
protected:
    // Parses `xml` from a file, with a master mob of a transient file for the comments.
    int32_t ParseFile(const std::string& xml, KivoOp1BParser*& parser) {
        m_File.reset(std::fopen(ClipFile(xml).c_str(), "rb"));
        EXPECT_NE(m_File, nullptr);
        m_Parser = std::make_unique<KivoOp1BParser>(m_Host.Factory(), m_File.get());
        aafProductIdentification_t identification{};
        Vesk::GetProductID(identification);
        EXPECT_EQ(AAFFileOpenTransient(&identification, &m_Aaf), 0);
        LornPtr<IAAFHeader> header;
        EXPECT_EQ(m_Aaf->GetHeader(&header), 0);
        EXPECT_EQ(header->GetDictionary(&m_Dictionary), 0);
        CAAFBuiltinDefs defs(m_Dictionary.get());
        EXPECT_EQ(defs.cdMasterMob()->CreateInstance(IID_IAAFMob, reinterpret_cast<IUnknown**>(m_Mob.OutArg())), 0);
        m_Parser->dictionary = m_Dictionary.get();
        m_Parser->mob = m_Mob.get();
        parser = m_Parser.get();
        return m_Parser->ParseOp1BMetadata();
    }
    void TearDown() override {
        m_Parser.reset();
        m_Mob.Reset();
        m_Dictionary.Reset();
        if (m_Aaf) {
            m_Aaf->Close();
        }
        m_Aaf.Reset();
    }

    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    lorn::Host m_Host;
    std::unique_ptr<FILE, Closer> m_File;
    std::unique_ptr<KivoOp1BParser> m_Parser;
    LornPtr<IAAFFile> m_Aaf;
    LornPtr<IAAFDictionary> m_Dictionary;
    LornPtr<IAAFMob> m_Mob;
};

TEST_F(OneFileParser, ReadsTheClipFactsFromTheFile) {
    KivoOp1BParser* clip = nullptr;
    ASSERT_EQ(ParseFile(ClipXml({}), clip), 0);
    EXPECT_EQ(clip->offsetInShot, 10);
    EXPECT_EQ(clip->offsetPresent, 1);
    EXPECT_EQ(clip->duration, 8u);
    EXPECT_EQ(clip->editRate.numerator, 25);
    EXPECT_EQ(clip->editRate.denominator, 1);
    EXPECT_EQ(clip->frameRateBase, 25);
    EXPECT_EQ(clip->channelCount, 2);
    EXPECT_EQ(clip->samplingRate, 48000u);
    EXPECT_EQ(clip->samplingRatePresent, 1u);
    EXPECT_EQ(clip->bitsPerSample, 24);
    EXPECT_STREQ(clip->userClipName.GetUTF8String(), "Harbour take");
    EXPECT_STREQ(clip->className.GetUTF8String(), "LongG");
    EXPECT_STREQ(clip->clipIdText.GetUTF8String(), one_file_test::kClipId);
    aafMobID_t clipId{};
    aafMobID_t shotId{};
    ASSERT_EQ(Vesk::GetMobIDFromString(one_file_test::kClipId, clipId), 0);
    ASSERT_EQ(Vesk::GetMobIDFromString(one_file_test::kShotId, shotId), 0);
    EXPECT_EQ(std::memcmp(&clip->clipMobID, &clipId, sizeof clipId), 0);
    EXPECT_EQ(std::memcmp(&clip->shotMobID, &shotId, sizeof shotId), 0);
    // 01:00:00:00 at 25 frames a second.
    EXPECT_EQ(clip->startTimecode.startFrame, 90000);
    EXPECT_EQ(clip->startTimecode.fps, 25);
    EXPECT_EQ(clip->startTimecode.drop, kAAFTcNonDrop);
}

TEST_F(OneFileParser, UnsetFactsStayEmpty) {
    KivoOp1BParser* clip = nullptr;
    ASSERT_EQ(ParseFile("<KivoMain><ClipContent><Other>1</Other></ClipContent></KivoMain>", clip), 0);
    const aafMobID_t null{};
    EXPECT_EQ(clip->offsetPresent, 0);
    EXPECT_EQ(clip->offsetInShot, 0);
    EXPECT_EQ(clip->duration, 0u);
    EXPECT_EQ(clip->editRate.numerator, 0);
    EXPECT_EQ(clip->frameRateBase, 0);
    EXPECT_EQ(clip->channelCount, 0);
    EXPECT_EQ(clip->samplingRatePresent, 0u);
    EXPECT_EQ(clip->startTimecode.startFrame, 0);
    EXPECT_TRUE(clip->userClipName.IsEmpty());
    EXPECT_TRUE(clip->clipIdText.IsEmpty());
    EXPECT_EQ(std::memcmp(&clip->clipMobID, &null, sizeof null), 0);
    EXPECT_EQ(std::memcmp(&clip->shotMobID, &null, sizeof null), 0);
    EXPECT_TRUE(Comments(m_Mob.get()).empty());
}

// Edit units: only the numerators 25, 50, 24000 and 60000 are told apart. Timecodes at the high
// rates are counted at half the rate and doubled; "TimecodeType" counts only before
// "StartTimecode".
TEST_F(OneFileParser, EditUnitsAndTimecodes) {
    struct Case {
        const char* editUnit;
        const char* timecodeType;
        const char* timecode;
        int numerator, denominator, base;
        int64_t start;
        aafDropType_t drop;
    } const cases[] = {
        {"1001/30000", "", "01:00:00:00", 30000, 1001, 30, 108000, kAAFTcNonDrop},
        {"1001/30000", "Drop", "01:00:00;00", 30000, 1001, 30, 107892, kAAFTcDrop},
        {"1/25", "NonDrop", "00:00:10:05", 25, 1, 25, 255, kAAFTcNonDrop},
        {"1/24", "", "00:00:01:00", 24, 1, 30, 30, kAAFTcNonDrop},
        {"1001/24000", "", "00:00:01:00", 24000, 1001, 24, 24, kAAFTcNonDrop},
        {"1/50", "", "00:00:01:10", 50, 1, 50, 70, kAAFTcNonDrop},
        {"1001/60000", "Drop", "01:00:00;00", 60000, 1001, 60, 215784, kAAFTcDrop},
        {"1001/60000", "drop", "01:00:00;00", 60000, 1001, 60, 216000, kAAFTcNonDrop},
    };
    for (const Case& c : cases) {
        ClipXmlSpec spec;
        spec.editUnit = c.editUnit;
        spec.timecodeType = c.timecodeType;
        spec.startTimecode = c.timecode;
        KivoOp1BParser* clip = nullptr;
        ASSERT_EQ(ParseFile(ClipXml(spec), clip), 0) << c.editUnit;
        EXPECT_EQ(clip->editRate.numerator, c.numerator) << c.editUnit;
        EXPECT_EQ(clip->editRate.denominator, c.denominator) << c.editUnit;
        EXPECT_EQ(clip->frameRateBase, c.base) << c.editUnit;
        EXPECT_EQ(clip->startTimecode.startFrame, c.start) << c.editUnit << " " << c.timecode;
        EXPECT_EQ(clip->startTimecode.drop, c.drop) << c.editUnit << " " << c.timecodeType;
        EXPECT_EQ(clip->startTimecode.fps, c.base) << c.editUnit;
        TearDown();
    }
}

// White space directly inside "ClipMetadata" turns comments on for every later text; memo parts
// never become comments, and texts before the mode stay out.
TEST_F(OneFileParser, CommentsOnlyInTheClipMetadataMode) {
    ClipXmlSpec spec;
    spec.metadata = "\n <Memo><Offset>5</Offset><Person>Ann</Person><Text>Gull</Text><Thumbnail>t</Thumbnail>"
                    "<Voice>v</Voice></Memo>\n <UserClipName>Inner</UserClipName><Creator>Bo</Creator>";
    KivoOp1BParser* clip = nullptr;
    ASSERT_EQ(ParseFile(ClipXml(spec), clip), 0);
    const auto comments = Comments(m_Mob.get());
    EXPECT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments.count(L"Creator") ? comments.at(L"Creator") : L"", L"Bo");
    EXPECT_EQ(comments.count(L"UserClipName") ? comments.at(L"UserClipName") : L"", L"Inner");
    EXPECT_STREQ(clip->userClipName.GetUTF8String(), "Inner");

    // Without white space of its own, "ClipMetadata" leaves the mode off.
    TearDown();
    spec.metadata = "<Creator>Bo</Creator>";
    ASSERT_EQ(ParseFile(ClipXml(spec), clip), 0);
    EXPECT_FALSE(clip->clipMetadataMode);
    EXPECT_TRUE(Comments(m_Mob.get()).empty());

    // The sample provider's parser has no mob: nothing is written, the facts are read.
    TearDown();
    const std::string xml = ClipXml({});
    KivoOp1BParser bare(m_Host.Factory(), reinterpret_cast<const uint8_t*>(xml.data()),
                        static_cast<uint32_t>(xml.size()));
    EXPECT_EQ(bare.ParseOp1BMetadata(), 0);
    EXPECT_TRUE(bare.clipMetadataMode);
    EXPECT_EQ(bare.duration, 8u);
}

// The largest XML a clip can carry is read whole: the last element's text arrives.
TEST_F(OneFileParser, LargestXMLIsReadWhole) {
    ClipXmlSpec spec;
    spec.duration = "";
    std::string xml = ClipXml(spec);
    const std::string last = "<Duration>4321</Duration></KivoMain>";
    xml = xml.substr(0, xml.rfind("</KivoMain>"));
    xml += "<!--" + std::string(65535 - xml.size() - last.size() - 7, 'x') + "-->";
    xml += last;
    ASSERT_EQ(xml.size(), 65535u);
    KivoOp1BParser* clip = nullptr;
    ASSERT_EQ(ParseFile(xml, clip), 0);
    EXPECT_EQ(clip->duration, 4321u);
}

// XML that cannot be had: 0x8000FFFF; XML the DOM cannot parse: the DOM's own error.
TEST_F(OneFileParser, MissingAndMalformedXML) {
    // The count runs past the end of the file.
    const std::string xml = ClipXml({});
    std::vector<uint8_t> bytes(33061, 0);
    bytes[33059] = 0xFF;
    bytes[33060] = 0xFF;
    bytes.insert(bytes.end(), xml.begin(), xml.end());
    const std::string path = vesk_test::ScratchDir() + "/short.mxf";
    vesk_test::WriteFileBytes(path, bytes);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    KivoOp1BParser cut(m_Host.Factory(), file);
    EXPECT_EQ(cut.ParseOp1BMetadata(), kUnexpected);
    EXPECT_EQ(cut.duration, 0u);
    std::fclose(file);

    KivoOp1BParser none(m_Host.Factory(), nullptr, 0);
    EXPECT_EQ(none.ParseOp1BMetadata(), kUnexpected);

    // What the DOM parser itself answers for the broken text.
    const std::string broken = "<KivoMain><Duration>8</Duration><Oops></KivoMain>";
    LornPtr<UTIL::ILornXmlParser> dom;
    ASSERT_EQ(m_Host.Factory()->CreateInstance(CompID_LornXmlReader, nullptr, IID_ILornXmlParser, dom.OutArg()), 0);
    VeskString text(broken.c_str());
    const int32_t domError = dom->ParseText(text.InArg());
    ASSERT_LT(domError, 0);
    KivoOp1BParser* clip = nullptr;
    EXPECT_EQ(ParseFile(broken, clip), domError);
    EXPECT_EQ(clip->duration, 0u);
}

}  // namespace
