// The proxy side of the master clips: the proxy metadata handler over clip XML read by the host's
// SAX parser (ids, frame-rate conversion, audio counts, comments, marks, times, hostile
// documents), and the proxy master mob's tracks renumbered, renamed, re-rated and filled up.
#include <gtest/gtest.h>

#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFDataDefs.h"
#include "aaf/Cravel.h"
#include "aaf_fixture.h"
#include "drusk/vesk_umid.h"
#include "frame/aaf_data_defs.h"
#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "kivo_aaf_steps.h"
#include "kivo_master_clips.h"
#include "kivo_proxy_metadata_handler.h"
#include "kivo_test_host.h"
#include "master_clips_fixture.h"
#include "proxy_xml.h"
#include "lorn/lorn_xml.h"
#include "vesk_test/support.h"

namespace {

using kivo_test::HostString;
using kivo_test::KivoTestHost;
using Vesk::Impl::IProxyMetadata;
using kivo_test::Comments;
using kivo_test::CommentsOf;
using Vesk::Impl::kivo_aaf::NameOf;

using kivo_test::kClipId;
using kivo_test::kShotId;
using kivo_test::ProxyClip;
using kivo_test::ProxyXml;

// A failed conversion is only recorded, not fatal, so the caller still gets an id back and the
// test goes on.
aafMobID_t MobIdOf(const char* text) {
    aafMobID_t id{};
    EXPECT_EQ(Vesk::GetMobIDFromString(text, id), 0);
    return id;
}

// What one parse left in the handler and the master mob.
struct Answers {
    // Zero means the document was parsed to its end; the hostile documents are expected to leave a
    // negative value here.
    int32_t parse = 0;
    aafMobID_t id{};
    bool convert = false;
    bool partOfSpan = false;
    // The clip's own audio track count and the number the proxy holds. In the counts test these
    // are 4 and 2.
    uint16_t audio = 0, proxyAudio = 0;
    uint32_t offset = 0;
    aafTimecode_t timecode{};
    aafTimeStamp_t created{};
    aafTimeStamp_t mobCreated{}, mobModified{};  // the master mob's
    // Mark positions in the order of the sequence's components, empty when the handler has no
    // marker slot.
    std::vector<aafPosition_t> marks;
    Comments comments;
    std::wstring name;
};

// Runs one document through the host's SAX parser into a fresh AAF file and copies what came out
// into Answers. Since Answers holds only values and strings, no AAF object outlives ParseText,
// which is what the live-object check in TearDown relies on. A test that kept a pointer in a
// fixture member would fail there.
class KivoProxyHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted after m_Host has been constructed and compared before it is destroyed, so
        // objects the host holds from its construction are in both counts.
        m_LiveBefore = cravel::LiveObjectCount();
        m_Folder = vesk_test::ScratchDir();
    }
    void TearDown() override { EXPECT_EQ(cravel::LiveObjectCount(), m_LiveBefore); }

    // wellFormed is the verdict expected from xmllint, not from the host's parser; the caller
    // checks the latter through Answers::parse. The answers are gathered after a failed parse too,
    // so hostile documents can be inspected in the same way as good ones. The counter m_Written
    // names the files C0.XML, C1.XML and so on, so one test can parse several documents without
    // overwriting an earlier one.
    Answers ParseText(const std::string& xml, bool wellFormed = true) {
        const std::string path = m_Folder + "/C" + std::to_string(m_Written++) + ".XML";
        vesk_test::WriteFileBytes(path, std::vector<uint8_t>(xml.begin(), xml.end()));
        // An independent parser judges the document first. Without this a slip in the test's own
        // XML could pass for a result of the handler.
        EXPECT_EQ(vesk_test::Run("xmllint --noout --nonet " + vesk_test::ShellQuote(path)).exitCode == 0, wellFormed)
            << xml;

        // A new file and master mob for each parse keep the comments, marks and times of one
        // document out of the next. The mob starts with the name "proxy", so a test can tell
        // whether the parse renamed it.
        LornPtr<IAAFFile> file = aaffix::NewFile();
        LornPtr<IAAFDictionary> dictionary = aaffix::DictionaryOf(file.get());
        LornPtr<IAAFMob> master = aaffix::NewMasterMob(dictionary.get(), aaffix::MobId(3), L"proxy");
        // One object is used through three interfaces: the parser feeds it as document handler and
        // error handler, and the results are then read from it through IProxyMetadata.
        auto handler = m_Host.Create<UTIL::ILornSaxDocumentHandler>(CompID_KivoProxyMetadataHandler,
                                                                    IID_ILornSaxDocumentHandler);
        LornPtr<UTIL::ILornSaxErrorHandler> errors;
        LornPtr<IProxyMetadata> proxy;
        EXPECT_EQ(handler->QueryInterface(IID_ILornSaxErrorHandler, errors.OutArg()), LORN_OK);
        EXPECT_EQ(handler->QueryInterface(IID_IProxyMetadata, proxy.OutArg()), LORN_OK);
        // Both are set before the parse, because the name, comments and times are read back from
        // this very mob afterwards.
        EXPECT_EQ(proxy->SetDictionary(dictionary.get()), LORN_OK);
        EXPECT_EQ(proxy->SetMasterMob(master.get()), LORN_OK);
        auto parser = m_Host.Create<UTIL::ILornXmlSaxParser>(CompID_LornXmlSaxReader, IID_ILornXmlSaxParser);
        EXPECT_EQ(parser->SetDocumentHandler(handler.get()), LORN_OK);
        EXPECT_EQ(parser->SetErrorHandler(errors.get()), LORN_OK);

        Answers answers;
        // The result is stored rather than asserted, as some callers expect an error. The getters
        // below must succeed either way: a failed parse still has to leave the handler in a state
        // that can be read.
        answers.parse = parser->Parse(0, HostString(m_Host.Host(), path).get());
        EXPECT_EQ(proxy->GetMasterMobID(answers.id), LORN_OK);
        answers.convert = proxy->NeedFrameRateConvert();
        answers.partOfSpan = proxy->IsPartOfSpan();
        EXPECT_EQ(proxy->GetAudioTrackCount(answers.audio, answers.proxyAudio), LORN_OK);
        EXPECT_EQ(proxy->GetOffsetInShot(answers.offset), LORN_OK);
        EXPECT_EQ(proxy->GetTimecode(answers.timecode), LORN_OK);
        EXPECT_EQ(proxy->GetCreationTime(answers.created), LORN_OK);
        // A plain pointer, because the slot is treated as borrowed: nothing here releases it. If
        // it stays null, answers.marks is left empty.
        IAAFMobSlot* marks = nullptr;
        EXPECT_EQ(proxy->GetMobSlotForEssenceMarkers(&marks), LORN_OK);
        EXPECT_EQ(proxy->GetMobSlotForEssenceMarkers(nullptr), LORN_E_INVALIDARG);
        if (marks != nullptr) {
            LornPtr<IAAFSegment> segment;
            EXPECT_EQ(marks->GetSegment(&segment), 0);
            LornPtr<IAAFSequence> sequence = aaffix::As<IAAFSequence>(segment.get(), IID_IAAFSequence);
            aafUInt32 count = 0;
            EXPECT_EQ(sequence->CountComponents(&count), 0);
            for (aafUInt32 i = 0; i < count; ++i) {
                LornPtr<IAAFComponent> mark;
                EXPECT_EQ(sequence->GetComponentAt(i, &mark), 0);
                // Starts at -1, which no expected list contains, so a position that was not filled
                // in cannot look like a real mark.
                aafPosition_t position = -1;
                EXPECT_EQ(aaffix::As<IAAFEvent>(mark.get(), IID_IAAFEvent)->GetPosition(&position), 0);
                answers.marks.push_back(position);
            }
        }
        // The mob is read before the file is closed below; from here on only the copies in answers
        // are used.
        answers.comments = CommentsOf(master.get());
        answers.name = NameOf(master.get());
        EXPECT_EQ(master->GetCreateTime(&answers.mobCreated), 0);
        EXPECT_EQ(master->GetModTime(&answers.mobModified), 0);
        EXPECT_EQ(file->Close(), 0);
        return answers;
    }
    Answers Parse(const ProxyClip& clip) { return ParseText(ProxyXml(clip)); }

    KivoTestHost m_Host;
    std::string m_Folder;
    int m_Written = 0;
    int m_LiveBefore = 0;
};

bool SameId(const aafMobID_t& a, const aafMobID_t& b) { return aaffix::SameId(a, b); }

// The offset alone decides whether the clip is part of a span, and that in turn decides which id
// is used. With an offset the id comes from the shot, without one from the clip, even if a shot id
// is present. An offset without a shot id gives the zero id and does not fall back to the clip id.
TEST_F(KivoProxyHandler, MasterMobIdFromTheShotWhenPartOfOne) {
    const std::string shot = std::string("<GlobalShotID>") + kShotId + "</GlobalShotID>";
    struct Case {
        const char* what;
        std::string relation;
        aafMobID_t expected;
        bool partOfSpan;
    } cases[] = {
        {"offset and shot id", "<OffsetInShot>100</OffsetInShot>" + shot, MobIdOf(kShotId), true},
        {"shot id without offset", shot, MobIdOf(kClipId), false},
        {"offset without shot id", "<OffsetInShot>100</OffsetInShot>", aafMobID_t{}, true},
    };
    for (const Case& c : cases) {
        ProxyClip clip;
        clip.relation = c.relation;
        const Answers answers = Parse(clip);
        ASSERT_EQ(answers.parse, 0) << c.what;
        EXPECT_TRUE(SameId(answers.id, c.expected)) << c.what;
        EXPECT_EQ(answers.partOfSpan, c.partOfSpan) << c.what;
    }
    // The two ids must differ, or the first two cases could not tell the shot's id from the
    // clip's.
    EXPECT_FALSE(SameId(MobIdOf(kShotId), MobIdOf(kClipId)));
}

// Conversion needs three things at once: a 720 codec, an edit unit at the full rate, and a proxy
// at half of it. An edit unit of 1001/60000 second is 59.94 frames a second, so a 29.97p proxy is
// converted and a 59.94p one is not. The 1080 row fails on the codec alone, and the last row on
// the edit unit alone, which shows that the rate in the codec's name is not enough.
TEST_F(KivoProxyHandler, FrameRateConversionOnlyForHalfRate720Proxies) {
    struct Case {
        const char* codec;
        const char* editUnit;
        const char* proxyRate;
        bool convert;
    } cases[] = {
        {"AVC-I_720/59.94p", "1001/60000", "29.97p", true},
        {"AVC-I_720/59.94p", "1001/60000", "59.94p", false},
        {"AVC-I_1080/59.94i", "1001/60000", "29.97p", false},
        {"DV100_720/50p", "1/50", "25p", true},
        {"AVC-I_720/50p", "1/50", "50p", false},
        {"AVC-I_720/50p", "1/25", "25p", false},  // a 25 fps clip: the rule does not apply
    };
    for (const Case& c : cases) {
        ProxyClip clip;
        clip.codec = c.codec;
        clip.editUnit = c.editUnit;
        clip.proxy = std::string("<ProxyFrameRate>") + c.proxyRate + "</ProxyFrameRate>";
        const Answers answers = Parse(clip);
        ASSERT_EQ(answers.parse, 0);
        EXPECT_EQ(answers.convert, c.convert) << c.codec << " " << c.editUnit << " " << c.proxyRate;
    }
}

TEST_F(KivoProxyHandler, CountsCommentsMarksTimesAndTimecode) {
    ProxyClip clip;
    // The offset of 100 is used twice below: it is subtracted from the start timecode and added to
    // the memo's position.
    clip.relation = "<OffsetInShot>100</OffsetInShot>";
    // This memo stands outside the clip metadata. Its offset of 5 plus the shot offset of 100
    // gives the mark at 105, while its text must not turn up among the comments.
    clip.before = "<MemoList><Memo MemoID=\"0\"><Offset>5</Offset><Text>outside</Text></Memo></MemoList>\n";
    const Answers plain = Parse(clip);
    ASSERT_EQ(plain.parse, 0);
    EXPECT_EQ(plain.audio, 4);
    EXPECT_EQ(plain.proxyAudio, 2);
    EXPECT_EQ(plain.offset, 100u);
    // 01:00:00:00 at 59.94 counted at 29.97 and doubled, less the offset in the shot.
    EXPECT_EQ(plain.timecode.startFrame, 2 * 108000 - 100);
    // The timecode carries the whole-number rate, 60 for 59.94, as it does 30 for 29.97 further
    // down.
    EXPECT_EQ(plain.timecode.fps, 60);
    EXPECT_EQ(plain.comments, (Comments{{L"Audio Format", L"AAC"}}));
    // Without a "StartDate" the creation time stays zero, although the mob itself has a time of
    // its own.
    EXPECT_EQ(plain.created.date.year, 0);
    EXPECT_EQ(plain.created.time.hour, 0);
    EXPECT_EQ(plain.marks, std::vector<aafPosition_t>{105});  // a memo outside "ClipMetadata" still marks
    EXPECT_EQ(plain.name, L"proxy");

    // Drop-frame counting at 29.97 follows the last flag read.
    ProxyClip dropFrame;
    dropFrame.editUnit = "1001/30000";
    dropFrame.timecodeFormat = " DropFrameFlag=\"true\"";
    const Answers dropped = Parse(dropFrame);
    ASSERT_EQ(dropped.parse, 0);
    // Drop-frame counting skips two numbers a minute except in each tenth minute: 54 minutes times
    // 2 is 108 an hour, and 108000 - 108 = 107892. At this edit unit nothing is doubled.
    EXPECT_EQ(dropped.timecode.startFrame, 107892);
    EXPECT_EQ(dropped.timecode.drop, kAAFTcDrop);
    EXPECT_EQ(dropped.timecode.fps, 30);
    // The same clip with only the flag changed counts the full hour, so the difference of 108
    // comes from the flag.
    dropFrame.timecodeFormat = " DropFrameFlag=\"false\"";
    EXPECT_EQ(Parse(dropFrame).timecode.startFrame, 108000);

    // With the memo gone no marks may remain, which is checked below. The relation and its offset
    // stay as they were.
    clip.before.clear();
    clip.metadata = "<StartDate>2024-05-06T07:08:09+00:00</StartDate><UserClipName>Harbour</UserClipName>"
                    "<Location>Quay</Location><OriginalChannel>CH1</OriginalChannel>"
                    "<OriginalChannel>CH2</OriginalChannel>";
    const Answers dated = Parse(clip);
    ASSERT_EQ(dated.parse, 0);
    EXPECT_EQ(dated.created.date.year, 2024);
    EXPECT_EQ(dated.created.date.month, 5);
    // "StartDate" reaches the mob as well as the handler, and sets both its creation and its
    // modification time.
    for (const aafTimeStamp_t& stamp : {dated.mobCreated, dated.mobModified}) {
        EXPECT_EQ(stamp.date.year, 2024);
        EXPECT_EQ(stamp.date.day, 6);
        EXPECT_EQ(stamp.time.second, 9);
    }
    EXPECT_NE(plain.mobCreated.date.year, 2024);  // the mob's own time without a "StartDate"
    // "UserClipName" replaces the mob's name and is also kept as a comment.
    EXPECT_EQ(dated.name, L"Harbour");
    EXPECT_TRUE(dated.marks.empty());
    // The repeated "OriginalChannel" is gathered into a single comment, with a space after each
    // value. The space at the end is therefore part of the expected text.
    EXPECT_EQ(dated.comments, (Comments{{L"Audio Format", L"AAC"},
                                        {L"StartDate", L"2024-05-06T07:08:09+00:00"},
                                        {L"UserClipName", L"Harbour"},
                                        {L"Location", L"Quay"},
                                        {L"OriginalChannel", L"CH1 CH2 "}}));
}

// The parse must report an error instead of a partial success, for a document cut off in the
// middle and for one whose entities grow out of bounds. A document that merely lacks its ids is no
// error.
TEST_F(KivoProxyHandler, HostileDocumentsGiveTheParsersError) {
    const std::string good = ProxyXml(ProxyClip{});
    // Each entity repeats the one before it 16 times. Entity a has 16 characters, b has 256, and g
    // would reach 16 to the 7th power, about 268 million characters, from a document of under a
    // thousand.
    const std::string bomb =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE KivoMain [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>\n"
        "<KivoMain><ClipContent><ClipMetadata><Location>&g;</Location></ClipMetadata></ClipContent></KivoMain>\n";
    const Answers truncated = ParseText(good.substr(0, good.size() / 2), false);
    EXPECT_LT(truncated.parse, 0);
    const Answers bombed = ParseText(bomb, false);
    EXPECT_LT(bombed.parse, 0);
    for (const Answers* hostile : {&truncated, &bombed}) {
        // One comment is tolerated, since the parser may already have delivered some elements
        // before it reached the error.
        EXPECT_TRUE(hostile->comments.size() <= 1u);  // never the bomb's expansion
    }
    // No ids: the null id, which sends the caller to the proxy file's own.
    ProxyClip noIds;
    noIds.clipId.clear();
    std::string xml = ProxyXml(noIds);
    // Clearing the id leaves an empty element behind, and this takes out the element itself, so
    // that the case is a missing id and not an empty one. 29 is the length of the two tags, 14 +
    // 15. If ProxyXml wrote the tags differently, find would return npos and replace would throw.
    xml.replace(xml.find("<GlobalClipID></GlobalClipID>"), 29, "");
    const Answers none = ParseText(xml);
    EXPECT_EQ(none.parse, 0);
    EXPECT_TRUE(SameId(none.id, aafMobID_t{}));
}

// A proxy master mob as the host's QuickTime container makes it: one source clip per track.
struct ProxyMob {
    // The order of these members matters: the initialisers run from top to bottom, the dictionary
    // comes from the file and the mob from the dictionary.
    LornPtr<IAAFFile> file = aaffix::NewFile();
    LornPtr<IAAFDictionary> dictionary = aaffix::DictionaryOf(file.get());
    LornPtr<IAAFMob> master = aaffix::NewMasterMob(dictionary.get(), aaffix::MobId(4), L"proxy");

    // The source slot is set to 40 + id, so it never matches the track's own number. Track 7
    // refers to slot 47, and finding 1 there afterwards proves that the reference was rewritten
    // along with the track. Source mob 5 and start 3 are the values TracksOf expects to find
    // unchanged.
    void Track(aafSlotID_t id, const aafUID_t& dataDef, const aafRational_t& rate, aafLength_t length) {
        aaffix::AddSlot(master.get(), id, rate,
                        aaffix::NewSourceClip(dictionary.get(), dataDef, length, {aaffix::MobId(5), 40 + id, 3})
                            .get());
    }
};

// One track flattened into plain values, so that a whole mob can be compared with a list in one
// expectation.
struct TrackFacts {
    aafSlotID_t id;
    aafUInt32 physical;
    std::wstring name;
    std::string rate;
    aafLength_t length;
    aafSlotID_t sourceSlot;  // of the sequence's one source clip; 0 for a filler
    bool operator==(const TrackFacts&) const = default;
};

// Lets GoogleTest print the fields when a comparison fails. The name is narrowed character by
// character, which is enough for names like "V1" and "A2".
std::ostream& operator<<(std::ostream& out, const TrackFacts& t) {
    return out << t.id << " " << t.physical << " " << std::string(t.name.begin(), t.name.end()) << " " << t.rate
               << " " << t.length << " " << t.sourceSlot;
}

// Reads the tracks back in slot order and checks their shape on the way: each must hold a sequence
// with exactly one component. It is therefore meant for mobs that AddSequenceToMasterMob has
// already been through, because ProxyMob::Track puts a bare source clip in the slot. The tracks
// must be timeline tracks, as the edit rate is read through that interface.
std::vector<TrackFacts> TracksOf(IAAFMob* mob) {
    std::vector<TrackFacts> tracks;
    aafNumSlots_t count = 0;
    EXPECT_EQ(mob->CountSlots(&count), 0);
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFMobSlot> slot;
        EXPECT_EQ(mob->GetSlotAt(i, &slot), 0);
        // Zeroed, so that sourceSlot stays 0 when the piece turns out to be a filler.
        TrackFacts t{};
        slot->GetSlotID(&t.id);
        slot->GetPhysicalNum(&t.physical);
        t.name = NameOf(slot.get());
        aafRational_t rate{};
        aaffix::As<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot)->GetEditRate(&rate);
        t.rate = std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
        LornPtr<IAAFSegment> segment;
        EXPECT_EQ(slot->GetSegment(&segment), 0);
        LornPtr<IAAFSequence> sequence = aaffix::As<IAAFSequence>(segment.get(), IID_IAAFSequence);
        EXPECT_TRUE(sequence);
        aafUInt32 pieces = 0;
        EXPECT_EQ(sequence->CountComponents(&pieces), 0);
        EXPECT_EQ(pieces, 1u);
        LornPtr<IAAFComponent> piece;
        EXPECT_EQ(sequence->GetComponentAt(0, &piece), 0);
        EXPECT_EQ(piece->GetLength(&t.length), 0);
        // A piece is either a source clip or a filler. For a clip the source mob and the start of
        // 3 must have survived; the start is not scaled even when conversion doubles the length.
        if (auto clip = aaffix::As<IAAFSourceClip>(piece.get(), IID_IAAFSourceClip)) {
            aafSourceRef_t reference{};
            EXPECT_EQ(clip->GetSourceReference(&reference), 0);
            EXPECT_TRUE(aaffix::SameId(reference.sourceID, aaffix::MobId(5)));
            EXPECT_EQ(reference.startTime, 3);
            t.sourceSlot = reference.sourceSlotID;
        } else {
            EXPECT_TRUE(aaffix::As<IAAFFiller>(piece.get(), IID_IAAFFiller));
        }
        tracks.push_back(t);
    }
    return tracks;
}

using KivoProxyTracks = kivo_test::KivoMasterClipsTest;

// Tracks 7, 8 and 9 become 1, 2 and 3, and their source references follow. Conversion doubles both
// rate and length, so 25/1 with 150 frames becomes 50/1 with 300. The 2398/100 rate is the
// exception: it becomes 24000/1001 in both cases, and only the length is doubled.
TEST_F(KivoProxyTracks, PictureSoundSoundBecomeV1A1A2WithFillersAsLongAsV1) {
    struct Case {
        const char* what;
        int convert;
        aafRational_t rate;
        std::string expectedRate;
        aafLength_t expectedLength;
    } cases[] = {
        {"25 without conversion", 0, {25, 1}, "25/1", 150},
        {"25 converted", 1, {25, 1}, "50/1", 300},
        {"29.97 converted", 1, {30000, 1001}, "60000/1001", 300},
        {"23.98 either way", 0, {2398, 100}, "24000/1001", 150},
        {"23.98 converted", 1, {2398, 100}, "24000/1001", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProxyMob proxy;
        proxy.Track(7, kAAFDataDef_Picture, c.rate, 150);
        proxy.Track(8, kAAFDataDef_Sound, c.rate, 150);
        proxy.Track(9, kAAFDataDef_Sound, c.rate, 150);
        // Set before the tracks are processed and again in each pass, so a row does not depend on
        // the one before it.
        Clips()->SetNeedFrameRateConvert(c.convert);
        // Both counters are pure outputs. The odd starting value of 99 would show up in the
        // results if the call counted on from it.
        unsigned int nextSlot = 99;
        unsigned short nextAudio = 99;
        ASSERT_EQ(Clips()->AddSequenceToMasterMob(proxy.dictionary.get(), proxy.master.get(), nextSlot, nextAudio), 0);
        EXPECT_EQ(nextSlot, 4u);
        EXPECT_EQ(nextAudio, 3);
        // The counters from the call above carry on here, so the order of the two calls matters:
        // the fillers take slots 4 and 5 and audio numbers 3 and 4.
        unsigned short fillers = 2;
        ASSERT_EQ(Clips()->AddFillerAudioTracksToMasterMob(proxy.dictionary.get(), proxy.master.get(), fillers,
                                                           nextSlot, nextAudio),
                  0);
        const std::string& r = c.expectedRate;
        const aafLength_t l = c.expectedLength;
        EXPECT_EQ(TracksOf(proxy.master.get()), (std::vector<TrackFacts>{{1, 1, L"V1", r, l, 1},
                                                                         {2, 1, L"A1", r, l, 2},
                                                                         {3, 2, L"A2", r, l, 3},
                                                                         {4, 3, L"A3", r, l, 0},
                                                                         {5, 4, L"A4", r, l, 0}}));
        // The fillers carry the sound definition the proxy's own tracks are compared with.
        LornPtr<IAAFMobSlot> filler;
        // The index counts from zero, so this is the fifth track, the filler "A4".
        ASSERT_EQ(proxy.master->GetSlotAt(4, &filler), 0);
        LornPtr<IAAFDataDef> dataDef;
        ASSERT_EQ(filler->GetDataDef(&dataDef), 0);
        aafBoolean_t sound = 0;
        EXPECT_EQ(dataDef->IsSoundKind(&sound), 0);
        EXPECT_TRUE(sound);
        EXPECT_EQ(proxy.file->Close(), 0);
    }
}

TEST_F(KivoProxyTracks, OtherTracksCountAsAudioAndBadTracksFail) {
    ProxyMob proxy;
    proxy.Track(1, kAAFDataDef_Picture, {25, 1}, 10);
    // A track that is not picture is numbered as audio whatever it holds: this timecode track
    // becomes "A1", and its source slot changes from 42 to 2.
    proxy.Track(2, kAAFDataDef_Timecode, {25, 1}, 10);
    unsigned int nextSlot = 0;
    unsigned short nextAudio = 0;
    ASSERT_EQ(Clips()->AddSequenceToMasterMob(proxy.dictionary.get(), proxy.master.get(), nextSlot, nextAudio), 0);
    EXPECT_EQ(TracksOf(proxy.master.get())[1], (TrackFacts{2, 1, L"A1", "25/1", 10, 2}));
    // Asking for no fillers succeeds and leaves the two tracks as they are.
    unsigned short none = 0;
    ASSERT_EQ(Clips()->AddFillerAudioTracksToMasterMob(proxy.dictionary.get(), proxy.master.get(), none, nextSlot,
                                                       nextAudio),
              0);
    EXPECT_EQ(TracksOf(proxy.master.get()).size(), 2u);
    EXPECT_EQ(Clips()->AddSequenceToMasterMob(nullptr, proxy.master.get(), nextSlot, nextAudio), LORN_E_INVALIDARG);
    EXPECT_EQ(Clips()->AddFillerAudioTracksToMasterMob(proxy.dictionary.get(), nullptr, none, nextSlot, nextAudio),
              LORN_E_INVALIDARG);
    // Now every track holds a sequence, not a source clip: a second pass fails at the query.
    LornPtr<IAAFMobSlot> slot;
    ASSERT_EQ(proxy.master->GetSlotAt(0, &slot), 0);
    LornPtr<IAAFSegment> segment;
    ASSERT_EQ(slot->GetSegment(&segment), 0);
    LornPtr<IAAFSourceClip> refused;
    // The expected error is taken from the same query on the same segment, so the test checks that
    // the code is passed on unchanged without fixing its value.
    const int32_t query = segment->QueryInterface(IID_IAAFSourceClip, refused.OutArg());
    ASSERT_LT(query, 0);
    EXPECT_EQ(Clips()->AddSequenceToMasterMob(proxy.dictionary.get(), proxy.master.get(), nextSlot, nextAudio), query);

    // An event track is no timeline track; a mob without tracks gives the enumeration's end.
    ProxyMob events;
    // The event slot is given a sequence as its segment, and the query below obtains the error
    // that the call has to return for it.
    LornPtr<IAAFEventMobSlot> event;
    ASSERT_EQ(events.master->AppendNewEventSlot(
                  {25, 1},
                  aaffix::As<IAAFSegment>(aaffix::NewSequence(events.dictionary.get(), kAAFDataDef_Sound, {}).get(),
                                          IID_IAAFSegment)
                      .get(),
                  1, L"", &event),
              0);
    LornPtr<IAAFTimelineMobSlot> notTimeline;
    const int32_t timelineQuery = event->QueryInterface(IID_IAAFTimelineMobSlot, notTimeline.OutArg());
    ASSERT_LT(timelineQuery, 0);
    EXPECT_EQ(Clips()->AddSequenceToMasterMob(events.dictionary.get(), events.master.get(), nextSlot, nextAudio),
              timelineQuery);
    ProxyMob empty;
    unsigned short two = 2;
    // The fillers take their length from a track already in the mob, so an empty mob cannot supply
    // one and the call fails.
    EXPECT_EQ(Clips()->AddFillerAudioTracksToMasterMob(empty.dictionary.get(), empty.master.get(), two, nextSlot,
                                                       nextAudio),
              AAFRESULT_NO_MORE_OBJECTS);
    for (ProxyMob* mob : {&proxy, &events, &empty}) {
        EXPECT_EQ(mob->file->Close(), 0);
    }
}

}  // namespace
