// The descriptor and text-based set families: golden bytes of their values, parsing back, the
// reports of undecodable, missing and misplaced values, ownership of the text-based object, and
// whole models of these sets through the model coder and parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "descriptor_families.h"
#include "metadata_test_sets.h"
#include "mxf_file_support.h"
#include "structural_sets.h"
#include "trelkit/metadata/value_coding.h"

namespace {

using namespace klv_test;
using namespace metadata_test;
namespace keys = mxfkeys;

// "01 02 FF" into bytes.
Bytes Hex(const std::string& text) {
    // Two digits make a byte wherever the spaces stand, so "00000002 0AFF" and "00 00 00 02 0A FF"
    // give the same six bytes. Only hex digits and spaces may appear, and a last single digit is
    // dropped.
    Bytes out;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        if (c == ' ') continue;
        // `| 0x20` turns an upper-case letter into lower case: 'F' becomes 'f', and 'f' - 'a' + 10
        // is 15. "2F" thus gives 2 * 16 + 15 = 47. The cast is needed because `isdigit` is
        // undefined for negative char values.
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
        if (++digits == 2) {
            out.push_back(static_cast<unsigned char>(value));
            value = 0;
            digits = 0;
        }
    }
    return out;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A set of the factory's class coded with `setUp` applied, parsed back with reports, and coded again.
struct RoundTrip {
    MXFPropertyMap coded;
    ParsedSet parsed;
    // Equals `coded` when parsing and coding again neither lost nor changed a value.
    MXFPropertyMap recoded;
};

template <typename Set>
RoundTrip CodeAndParse(MetadataRootFactory& factory, const std::function<void(Set&)>& setUp) {
    // `Set` has to be the class this factory creates. For any other class the cast gives null and
    // the next line dereferences it.
    auto object = boost::dynamic_pointer_cast<Set>(factory.create());
    setUp(*object);
    RoundTrip trip;
    trip.coded = Coded(factory, object);
    trip.parsed = ParseWith(factory, trip.coded);
    // Coded from the parsed object and not from the first one, so a value that was misread without
    // a report still shows as a difference.
    trip.recoded = Coded(factory, trip.parsed.object);
    return trip;
}

// Each report is closed by a semicolon, so no reports give an empty string and two give "a;b;".
// The expected texts in the tables below end in a semicolon for that reason.
std::string Joined(const std::vector<std::string>& reports) {
    std::string text;
    for (const std::string& report : reports) text += report + ";";
    return text;
}

// ---- Golden bytes ------------------------------------------------------------------------------

struct GoldenCase {
    const char* name;
    // The round trip is stored as a function and runs only in the loop, where the trace with the
    // case's name is already set. A failure inside it is then reported under that name.
    std::function<RoundTrip()> trip;
    KLVKey key;
    Bytes bytes;
};

// Each case sets one value, takes its coded bytes from the property map and compares them with
// bytes written out by hand. This pins byte order, widths and batch headers, which a round trip
// alone cannot do, since a coder and a parser with the same mistake would agree with each other.
TEST(MetadataFamilySets, GoldenValueBytesParseBack) {
    WaveAudioDescriptorFactory wave;
    AES3AudioDescriptorFactory aes3;
    MPEGVideoDescriptorFactory mpegVideo;
    MPEGAudioDescriptorFactory mpegAudio;
    AVCVideoSubDescriptorFactory avc;
    MPEG4VideoSubDescriptorFactory mpeg4;
    TextBasedObjectFactory text;
    UTF16TextBasedSetFactory utf16;
    GenericStreamTextBasedSetFactory stream;
    // The factory is captured by reference and outlives the table, since both are locals of this
    // test. The function `f` is a parameter that ends with the call, so the inner lambda has to
    // hold a copy.
    auto onWave = [&](std::function<void(WaveAudioDescriptor&)> f) { return [&wave, f] { return CodeAndParse(wave, f); }; };
    auto onAES3 = [&](std::function<void(AES3AudioDescriptor&)> f) { return [&aes3, f] { return CodeAndParse(aes3, f); }; };
    auto onMPEG = [&](std::function<void(MPEGVideoDescriptor&)> f) {
        return [&mpegVideo, f] { return CodeAndParse(mpegVideo, f); };
    };
    // Numbers are big-endian: 144000 is 00 02 32 80, 300 is 01 2C, and -2 is two's complement over
    // eight bytes. The timestamp starts with the year, 2024 = 07 E8, followed by one byte for each
    // other field. A batch starts with a 4-byte count and a 4-byte element size, so {0A, 0B} is 2,
    // 1, 0A 0B, and an empty batch still states size 1. A default channel status record is 01 and
    // 23 zeros, 0x18 bytes. U+1F600 becomes the surrogates D83D DE00.
    const std::vector<GoldenCase> cases = {
        {"blockAlign", onWave([](auto& s) { s.setBlockAlign(0x0102); }), keys::waveAudioDescriptor::blockAlign.key, Hex("01 02")},
        {"averageBytesPerSecond", onWave([](auto& s) { s.setAverageBytesPerSecond(144000); }),
         keys::waveAudioDescriptor::averageBytesPerSecond.key, Hex("00 02 32 80")},
        {"peakOfPeaksPosition", onWave([](auto& s) { s.setPeakOfPeaksPosition(-2); }),
         keys::waveAudioDescriptor::peakOfPeaksPosition.key, Hex("FF FF FF FF FF FF FF FE")},
        {"peakEnvelopeTimestamp", onWave([](auto& s) { s.setPeakEnvelopeTimestamp(MXFTimestamp(2024, 2, 29, 13, 5, 9, 3)); }),
         keys::waveAudioDescriptor::peakEnvelopeTimestamp.key, Hex("07 E8 02 1D 0D 05 09 03")},
        {"peakEnvelopeDataStream", onWave([](auto& s) { s.setPeakEnvelopeDataStream({0x0A, 0x0B}); }),
         keys::waveAudioDescriptor::peakEnvelopeDataStream.key, Hex("00 00 00 02 00 00 00 01 0A 0B")},
        {"channelAssignment", onWave([](auto& s) { s.setChannelAssignment(keys::sets::AES3AudioDescriptor); }),
         keys::waveAudioDescriptor::channelAssignment.key, Hex("06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 47 00")},
        {"channelStatusDataMode {01}", onAES3([](auto& s) { s.setChannelStatusDataMode({0x01}); }),
         keys::aes3AudioDescriptor::channelStatusDataMode.key, Hex("00 00 00 01 00 00 00 01 01")},
        {"channelStatusDataMode {}", onAES3([](auto& s) { s.setChannelStatusDataMode({}); }),
         keys::aes3AudioDescriptor::channelStatusDataMode.key, Hex("00 00 00 00 00 00 00 01")},
        {"fixedChannelStatusData", onAES3([](auto& s) { s.setFixedChannelStatusData({AES3ChannelStatusData()}); }),
         keys::aes3AudioDescriptor::fixedChannelStatusData.key, Concat(Hex("00 00 00 01 00 00 00 18 01"), Zeros(23))},
        {"blockStartOffset", onAES3([](auto& s) { s.setBlockStartOffset(0xABCD); }),
         keys::aes3AudioDescriptor::blockStartOffset.key, Hex("AB CD")},
        {"maxGOP", onMPEG([](auto& s) { s.setMaxGOP(15); }), keys::mpegVideoDescriptor::maxGOP.key, Hex("00 0F")},
        {"bitRate", onMPEG([](auto& s) { s.setBitRate(50000000); }), keys::mpegVideoDescriptor::bitRate.key, Hex("02 FA F0 80")},
        {"singleSequence", onMPEG([](auto& s) { s.setSingleSequence(true); }), keys::mpegVideoDescriptor::singleSequence.key,
         Hex("01")},
        {"profileAndLevel", onMPEG([](auto& s) { s.setProfileAndLevel(0x82); }),
         keys::mpegVideoDescriptor::profileAndLevel.key, Hex("82")},
        {"MPEG audio bitRate", [&] { return CodeAndParse<MPEGAudioDescriptor>(mpegAudio, [](auto& s) { s.setBitRate(384000); }); },
         keys::mpegAudioDescriptor::bitRate.key, Hex("00 05 DC 00")},
        {"averageBitRate", [&] { return CodeAndParse<AVCVideoSubDescriptor>(avc, [](auto& s) { s.setAverageBitRate(1); }); },
         keys::avcVideoSubDescriptor::averageBitRate.key, Hex("00 00 00 01")},
        {"decodingDelay", [&] { return CodeAndParse<AVCVideoSubDescriptor>(avc, [](auto& s) { s.setDecodingDelay(0xFF); }); },
         keys::avcVideoSubDescriptor::decodingDelay.key, Hex("FF")},
        {"maxGOV", [&] { return CodeAndParse<MPEG4VideoSubDescriptor>(mpeg4, [](auto& s) { s.setMaxGOV(300); }); },
         keys::mpeg4VideoSubDescriptor::maxGOV.key, Hex("01 2C")},
        {"text/xml", [&] { return CodeAndParse<TextBasedObject>(text, [](auto& s) { s.setTextMIMEMediaType(L"text/xml"); }); },
         keys::textBasedObject::textMIMEMediaType.key, Hex("00 74 00 65 00 78 00 74 00 2F 00 78 00 6D 00 6C")},
        {"und", [&] { return CodeAndParse<TextBasedObject>(text, [](auto& s) { s.setTextLanguageCode(L"und"); }); },
         keys::textBasedObject::textLanguageCode.key, Hex("00 75 00 6E 00 64")},
        {"UTF-16 text", [&] { return CodeAndParse<UTF16TextBasedSet>(utf16, [](auto& s) { s.setUTF16TextData(L"A\U0001F600"); }); },
         keys::utf16TextBasedSet::utf16TextData.key, Hex("00 41 D8 3D DE 00")},
        {"genericStreamSID", [&] { return CodeAndParse<GenericStreamTextBasedSet>(stream, [](auto& s) { s.setGenericStreamSID(0x01020304); }); },
         keys::genericStreamTextBasedSet::genericStreamSID.key, Hex("01 02 03 04")},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RoundTrip trip = c.trip();
        // An assertion and not an expectation, because `at()` on the next line would throw if the
        // value had not been coded at all.
        ASSERT_EQ(trip.coded.count(c.key), 1u);
        EXPECT_TRUE(trip.coded.at(c.key) == c.bytes) << ::testing::PrintToString(trip.coded.at(c.key));
        EXPECT_EQ(Joined(trip.parsed.reports), "");
        // Compares the whole property map, so inherited values and the instance UID have to
        // survive as well as the value under test.
        EXPECT_TRUE(trip.recoded == trip.coded);
    }
    // The values themselves, read back.
    auto position = CodeAndParse<WaveAudioDescriptor>(wave, [](auto& s) { s.setPeakOfPeaksPosition(-2); });
    // The byte comparisons above never call a getter. These checks show that the parsed object
    // also hands out the value that was set.
    EXPECT_EQ(boost::dynamic_pointer_cast<WaveAudioDescriptor>(position.parsed.object)->getPeakOfPeaksPosition(), -2);
    auto stamp = CodeAndParse<WaveAudioDescriptor>(wave, [](auto& s) {
        s.setPeakEnvelopeTimestamp(MXFTimestamp(2024, 2, 29, 13, 5, 9, 3));
    });
    EXPECT_TRUE(boost::dynamic_pointer_cast<WaveAudioDescriptor>(stamp.parsed.object)->getPeakEnvelopeTimestamp() ==
                MXFTimestamp(2024, 2, 29, 13, 5, 9, 3));
    AES3ChannelStatusData block;
    // The bytes run from C0 to D7, all different, so a byte that was shifted or swapped within the
    // record would show.
    for (int i = 0; i < 24; ++i) block.bytes[i] = static_cast<unsigned char>(0xC0 + i);
    auto status = CodeAndParse<AES3AudioDescriptor>(aes3, [&](auto& s) {
        // A distinctive record followed by a default one, so the checks below also cover the order
        // of records and where the second one begins.
        s.setFixedChannelStatusData({block, AES3ChannelStatusData()});
    });
    const auto read = boost::dynamic_pointer_cast<AES3AudioDescriptor>(status.parsed.object)->getFixedChannelStatusData();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[0] == block);
    EXPECT_TRUE(read[1] == AES3ChannelStatusData());
    // A stored bool of 02 reads true and is written back as 01.
    MXFPropertyMap flags = Coded(mpegVideo, MPEGVideoDescriptor::create());
    flags[keys::mpegVideoDescriptor::lowDelay.key] = Hex("02");
    const ParsedSet lowDelay = ParseWith(mpegVideo, flags);
    EXPECT_TRUE(boost::dynamic_pointer_cast<MPEGVideoDescriptor>(lowDelay.object)->getLowDelay());
    EXPECT_TRUE(Coded(mpegVideo, lowDelay.object).at(keys::mpegVideoDescriptor::lowDelay.key) == Hex("01"));
    auto utf = CodeAndParse<UTF16TextBasedSet>(utf16, [](auto& s) { s.setUTF16TextData(L"A\U0001F600"); });
    // Both sides use the same wide literal, so the check holds whether `wchar_t` stores the
    // character as one unit or as a surrogate pair.
    EXPECT_TRUE(boost::dynamic_pointer_cast<UTF16TextBasedSet>(utf.parsed.object)->getUTF16TextData() == L"A\U0001F600");
}

// New objects code only their required values; every optional one is absent.
TEST(MetadataFamilySets, NewObjectsCodeOnlyRequiredValues) {
    // Keeps the properties found in the class's primer but not in the base's, which leaves out
    // inherited values such as the instance UID. Key and bytes go into one string, so comparing
    // the sets checks at once which values are present and what they hold.
    auto ownKeys = [](const MXFPropertyMap& coded, const MXFSetPrimer& own, const MXFSetPrimer& base) {
        std::set<std::string> found;
        for (const auto& [key, bytes] : coded) {
            if (own.count(key) && !base.count(key)) found.insert(Text(key) + "=" + ::testing::PrintToString(bytes));
        }
        return found;
    };
    SoundDescriptorFactory sound;
    WaveAudioDescriptorFactory wave;
    AES3AudioDescriptorFactory aes3;
    const std::set<std::string> waveOwn = {
        Text(keys::waveAudioDescriptor::blockAlign.key) + "=" + ::testing::PrintToString(Zeros(2)),
        Text(keys::waveAudioDescriptor::averageBytesPerSecond.key) + "=" + ::testing::PrintToString(Zeros(4))};
    EXPECT_EQ(ownKeys(Coded(wave, WaveAudioDescriptor::create()), wave.getSetPrimer(), sound.getSetPrimer()), waveOwn);
    // The base here is the sound descriptor and not the wave descriptor, so the wave values AES3
    // inherits stay in the result. Equality with `waveOwn` therefore means that a new AES3 object
    // adds no value of its own.
    EXPECT_EQ(ownKeys(Coded(aes3, AES3AudioDescriptor::create()), aes3.getSetPrimer(), sound.getSetPrimer()), waveOwn);

    CDCIPictureDescriptorFactory cdci;
    MPEGVideoDescriptorFactory mpegVideo;
    // None of the values MPEG video adds to the CDCI descriptor is required, so a new object codes
    // none of them.
    EXPECT_TRUE(ownKeys(Coded(mpegVideo, MPEGVideoDescriptor::create()), mpegVideo.getSetPrimer(), cdci.getSetPrimer()).empty());
    auto video = MPEGVideoDescriptor::create();
    EXPECT_FALSE(video->hasSingleSequence() || video->hasMaxGOP() || video->hasBitRate() || video->hasProfileAndLevel());
    // Reading an absent optional value is an assertion failure and not a silent zero, so callers
    // have to ask the `has` method first.
    EXPECT_EQ(Failure([&] { video->getBPictureCount(); }), "assertion failure: MPEGVideoDescriptor.bPictureCount is present");
    video->setBitRate(1);
    // Removing a value makes it absent again. The coded map then has no entry for it, which is
    // different from an entry holding zero.
    video->removeBitRate();
    EXPECT_FALSE(video->hasBitRate());
    EXPECT_EQ(Coded(mpegVideo, video).count(keys::mpegVideoDescriptor::bitRate.key), 0u);

    // A lone AVC sub-descriptor: decodingDelay 00 only.
    ContainerConstraintsSubDescriptorFactory sub;  // the primer of a bare metadata object
    AVCVideoSubDescriptorFactory avc;
    EXPECT_EQ(ownKeys(Coded(avc, AVCVideoSubDescriptor::create()), avc.getSetPrimer(), sub.getSetPrimer()),
              std::set<std::string>{Text(keys::avcVideoSubDescriptor::decodingDelay.key) + "=" + ::testing::PrintToString(Zeros(1))});
    EXPECT_EQ(Failure([&] { AVCVideoSubDescriptor::create()->getAverageBitRate(); }),
              "assertion failure: AVCVideoSubDescriptor.averageBitRate is present");
    MPEG4VideoSubDescriptorFactory mpeg4;
    EXPECT_TRUE(ownKeys(Coded(mpeg4, MPEG4VideoSubDescriptor::create()), mpeg4.getSetPrimer(), sub.getSetPrimer()).empty());
    EXPECT_EQ(Failure([&] { MPEG4VideoSubDescriptor::create()->getBVOPCount(); }),
              "assertion failure: MPEG4VideoSubDescriptor.bVOPCount is present");

    // A new UTF-8 set: zero scheme, empty MIME type, language and text, no description.
    UTF8TextBasedSetFactory utf8;
    const MXFPropertyMap text = Coded(utf8, UTF8TextBasedSet::create());
    // Three of the four values are present with no bytes. An empty value is still an entry in the
    // map, and that is what keeps it from being reported as missing when the set is read.
    EXPECT_EQ(ownKeys(text, utf8.getSetPrimer(), sub.getSetPrimer()),
              (std::set<std::string>{Text(keys::textBasedObject::textBasedMetadataPayloadSchemeID.key) + "=" +
                                         ::testing::PrintToString(Zeros(16)),
                                     Text(keys::textBasedObject::textMIMEMediaType.key) + "=" + ::testing::PrintToString(Bytes()),
                                     Text(keys::textBasedObject::textLanguageCode.key) + "=" + ::testing::PrintToString(Bytes()),
                                     Text(keys::utf8TextBasedSet::utf8TextData.key) + "=" + ::testing::PrintToString(Bytes())}));
    auto described = UTF8TextBasedSet::create();
    // Set once and removed again, so that the check covers a value that has been taken away and
    // not only one that never existed.
    described->setTextDataDescription(L"d");
    described->removeTextDataDescription();
    EXPECT_FALSE(described->hasTextDataDescription());
    EXPECT_EQ(Failure([&] { described->getTextDataDescription(); }),
              "assertion failure: TextBasedObject.textDataDescription is present");

    // The primers carry the fixed tags, and 0 where the model coder chooses.
    EXPECT_EQ(aes3.getSetPrimer().at(keys::aes3AudioDescriptor::fixedChannelStatusData.key), 0x3D11);
    // The channel assignment is a wave property, found here in the AES3 primer: a factory's primer
    // includes the properties its class inherits.
    EXPECT_EQ(aes3.getSetPrimer().at(keys::waveAudioDescriptor::channelAssignment.key), 0x3D32);
    EXPECT_EQ(avc.getSetPrimer().at(keys::avcVideoSubDescriptor::averageBitRate.key), 0x8012);
    MPEGAudioDescriptorFactory mpegAudio;
    EXPECT_EQ(mpegAudio.getSetPrimer().at(keys::mpegAudioDescriptor::bitRate.key), 0);
    EXPECT_EQ(utf8.getSetPrimer().at(keys::utf8TextBasedSet::utf8TextData.key), 0);
}

// ---- Reports -------------------------------------------------------------------------------------

struct ReportCase {
    const char* name;
    // Held by shared pointer so that several cases can use one factory and the table can keep it
    // alive.
    boost::shared_ptr<MetadataRootFactory> factory;
    // May be null; the newly created object is then coded as it is.
    std::function<void(MetadataRoot&)> setUp;   // the set coded as the starting map
    std::function<void(MXFPropertyMap&)> edit;  // then changed
    // The joined text of all reports in the order they were made. An empty string requires that
    // parsing reports nothing.
    std::string reports;
    // May be null when the report alone is what the case is about.
    std::function<void(const MetadataRoot&)> check;  // on the object parsed
};

// Turns a function on a concrete class into one on `MetadataRoot`, so that cases of different
// classes fit in one table. The class is named at the call because it cannot be deduced from a
// generic lambda. The cast to a reference throws if the case's factory makes another class.
template <typename Set>
std::function<void(MetadataRoot&)> On(std::function<void(Set&)> f) {
    return [f](MetadataRoot& object) { f(dynamic_cast<Set&>(object)); };
}
// The same wrapping for the checks, which see the parsed object as const.
template <typename Set>
std::function<void(const MetadataRoot&)> Check(std::function<void(const Set&)> f) {
    return [f](const MetadataRoot& object) { f(dynamic_cast<const Set&>(object)); };
}

// Key and bytes are captured by copy, because the edit runs in the loop long after this call has
// returned. An existing value is replaced and an absent one is added.
auto Put(const KLVKey& key, Bytes bytes) {
    return [key, bytes](MXFPropertyMap& properties) { properties[key] = bytes; };
}
// Erasing the entry makes the value missing, which is reported differently from a value that is
// present but cannot be decoded.
auto Drop(const KLVKey& key) {
    return [key](MXFPropertyMap& properties) { properties.erase(key); };
}

// Each case codes a sound set, changes the coded map and parses the result. The expected outcome
// is one exact report text, with the values that were not touched still read. A bad optional value
// stays absent, while a required one keeps its default.
TEST(MetadataFamilySets, UndecodableAndMissingValuesAreReportedAndTheRestRead) {
    namespace w = keys::waveAudioDescriptor;
    namespace a = keys::aes3AudioDescriptor;
    namespace v = keys::mpegVideoDescriptor;
    namespace avc = keys::avcVideoSubDescriptor;
    // The common middle of the expected texts. The first case, for instance, expects "invalid
    // WaveAudioDescriptor.peakFrames value - assertion failure: valid external length;".
    const std::string failure = " value - assertion failure: ";
    auto wave = boost::make_shared<WaveAudioDescriptorFactory>();
    auto aes3 = boost::make_shared<AES3AudioDescriptorFactory>();
    auto video = boost::make_shared<MPEGVideoDescriptorFactory>();
    auto avcFactory = boost::make_shared<AVCVideoSubDescriptorFactory>();
    // The values are not zero, so a check on one of them tells a value that was read from a
    // default. The same holds for the video values below.
    auto fullWave = On<WaveAudioDescriptor>([](auto& s) {
        s.setBlockAlign(4);
        s.setPeakFrames(7);
        s.setPeakOfPeaksPosition(9);
    });
    auto fullVideo = On<MPEGVideoDescriptor>([](auto& s) {
        s.setMaxGOP(12);
        s.setBitRate(5);
        s.setClosedGOP(true);
    });
    // Differs from the standard key in the byte at index 7 only.
    KLVKey otherVersion = w::peakFrames.key;
    otherVersion[7] = 0x0E;
    // For numbers of fixed width the two wrong lengths fail differently. Too many bytes are
    // refused up front with "valid external length", as with 5 bytes for the 4-byte peakFrames or
    // 9 for the 8-byte position. Too few run out while being read and give "successful get()", as
    // with 7 bytes for the position or none for bitRate.
    const std::vector<ReportCase> cases = {
        {"peakFrames of 5 bytes", wave, fullWave, Put(w::peakFrames.key, Zeros(5)),
         "invalid WaveAudioDescriptor.peakFrames" + failure + "valid external length;",
         Check<WaveAudioDescriptor>([](const auto& s) {
             // The value that failed is left absent, and its neighbours in the same set are read
             // as if nothing had happened.
             EXPECT_FALSE(s.hasPeakFrames());
             EXPECT_EQ(s.getBlockAlign(), 4);
             EXPECT_EQ(s.getPeakOfPeaksPosition(), 9);
         })},
        {"peakOfPeaksPosition of 9 bytes", wave, fullWave, Put(w::peakOfPeaksPosition.key, Zeros(9)),
         "invalid WaveAudioDescriptor.peakOfPeaksPosition" + failure + "valid external length;",
         Check<WaveAudioDescriptor>([](const auto& s) { EXPECT_FALSE(s.hasPeakOfPeaksPosition()); })},
        {"peakOfPeaksPosition of 7 bytes", wave, fullWave, Put(w::peakOfPeaksPosition.key, Zeros(7)),
         "invalid WaveAudioDescriptor.peakOfPeaksPosition" + failure + "successful get();",
         Check<WaveAudioDescriptor>([](const auto& s) { EXPECT_EQ(s.getPeakFrames(), 7u); })},
        {"key of another version byte", wave, fullWave,
         [&](MXFPropertyMap& p) {
             // The entry under the standard key has to go first, otherwise the 7 from `fullWave`
             // would still be in the map. The 42 read below (2A) can then come only from the other
             // key.
             p.erase(w::peakFrames.key);
             p[otherVersion] = Hex("00 00 00 2A");
         },
         "", Check<WaveAudioDescriptor>([](const auto& s) { EXPECT_EQ(s.getPeakFrames(), 42u); })},
        {"no blockAlign", wave, fullWave, Drop(w::blockAlign.key), "missing WaveAudioDescriptor.blockAlign;",
         Check<WaveAudioDescriptor>([](const auto& s) {
             // A required value that is missing has no absent state: the getter gives the new
             // object's 0 and not the 4 that was coded before the drop.
             EXPECT_EQ(s.getBlockAlign(), 0);
             EXPECT_EQ(s.getPeakFrames(), 7u);
         })},
        {"no averageBytesPerSecond", aes3, nullptr, Drop(w::averageBytesPerSecond.key),
         "missing WaveAudioDescriptor.averageBytesPerSecond;", nullptr},
        {"byte batch of element size 2", aes3, nullptr, Put(a::channelStatusDataMode.key, Hex("00000002 00000002 0AFF 0BFF")),
         "", Check<AES3AudioDescriptor>([](const auto& s) {
             // Elements wider than a byte are accepted. The first byte of each is taken and the
             // rest skipped, so 0A FF, 0B FF gives 0A, 0B. An element size of 0 is refused, but
             // with a count of 0 the stated size does not matter. Records are stricter: two of 23
             // bytes fill their 46 bytes exactly and are still refused, as a record has 24.
             EXPECT_TRUE(s.getChannelStatusDataMode() == (std::vector<unsigned char>{0x0A, 0x0B}));
         })},
        {"byte batch of element size 0", aes3, nullptr, Put(a::channelStatusDataMode.key, Hex("00000001 00000000 0A")),
         "invalid AES3AudioDescriptor.channelStatusDataMode" + failure + "valid external length;",
         Check<AES3AudioDescriptor>([](const auto& s) { EXPECT_FALSE(s.hasChannelStatusDataMode()); })},
        {"empty byte batch of any size", aes3, nullptr, Put(a::channelStatusDataMode.key, Hex("00000000 00001234")), "",
         Check<AES3AudioDescriptor>([](const auto& s) { EXPECT_TRUE(s.getChannelStatusDataMode().empty()); })},
        {"count 0xFFFFFFFF in 8 bytes", aes3, nullptr, Put(a::fixedChannelStatusData.key, Hex("FFFFFFFF 00000018")),
         "invalid AES3AudioDescriptor.fixedChannelStatusData" + failure + "successful read();",
         Check<AES3AudioDescriptor>([](const auto& s) { EXPECT_FALSE(s.hasFixedChannelStatusData()); })},
        {"records of element size 23", aes3, nullptr, Put(a::fixedChannelStatusData.key, Concat(Hex("00000002 00000017"), Zeros(46))),
         "invalid AES3AudioDescriptor.fixedChannelStatusData" + failure + "valid external length;", nullptr},
        {"maxGOP of 3 bytes", video, fullVideo, Put(v::maxGOP.key, Zeros(3)),
         "invalid MPEGVideoDescriptor.maxGOP" + failure + "valid external length;",
         Check<MPEGVideoDescriptor>([](const auto& s) {
             // maxGOP is two bytes wide, so three are too long. The bit rate and the flag, coded
             // in the same set, must still come through.
             EXPECT_FALSE(s.hasMaxGOP());
             EXPECT_EQ(s.getBitRate(), 5u);
             EXPECT_TRUE(s.getClosedGOP());
         })},
        {"empty bitRate", video, fullVideo, Put(v::bitRate.key, Bytes()),
         "invalid MPEGVideoDescriptor.bitRate" + failure + "successful get();",
         Check<MPEGVideoDescriptor>([](const auto& s) { EXPECT_EQ(s.getMaxGOP(), 12); })},
        {"bool 02", video, fullVideo, Put(v::lowDelay.key, Hex("02")), "",
         Check<MPEGVideoDescriptor>([](const auto& s) { EXPECT_TRUE(s.getLowDelay()); })},
        {"no decodingDelay", avcFactory, On<AVCVideoSubDescriptor>([](auto& s) {
             s.setLevel(0x29);
             // The delay is 3 before it is dropped, so the 0 found after parsing is the default of
             // a new object and not a leftover.
             s.setDecodingDelay(3);
         }),
         Drop(avc::decodingDelay.key), "missing AVCVideoSubDescriptor.decodingDelay;",
         Check<AVCVideoSubDescriptor>([](const auto& s) {
             // The level was coded along with the delay and must still be there, which shows that
             // a missing required value does not end the parsing of the set.
             EXPECT_EQ(s.getDecodingDelay(), 0);
             EXPECT_EQ(s.getLevel(), 0x29);
         })},
        {"decodingDelay of 2 bytes", avcFactory, nullptr, Put(avc::decodingDelay.key, Zeros(2)),
         "invalid AVCVideoSubDescriptor.decodingDelay" + failure + "valid external length;", nullptr},
        {"maxGOV of 1 byte", boost::make_shared<MPEG4VideoSubDescriptorFactory>(), nullptr,
         Put(keys::mpeg4VideoSubDescriptor::maxGOV.key, Zeros(1)),
         "invalid MPEG4VideoSubDescriptor.maxGOV" + failure + "successful get();",
         Check<MPEG4VideoSubDescriptor>([](const auto& s) { EXPECT_FALSE(s.hasMaxGOV()); })},
        {"no UTF-8 text", boost::make_shared<UTF8TextBasedSetFactory>(), nullptr, Drop(keys::utf8TextBasedSet::utf8TextData.key),
         "missing UTF8TextBasedSet.utf8TextData;",
         Check<UTF8TextBasedSet>([](const auto& s) { EXPECT_TRUE(s.getUTF8TextData().empty()); })},
        {"UTF-16 text of 3 bytes", boost::make_shared<UTF16TextBasedSetFactory>(), nullptr,
         Put(keys::utf16TextBasedSet::utf16TextData.key, Hex("00 41 00")),
         "invalid UTF16TextBasedSet.utf16TextData" + failure + "correct size of UTF-16 string;",
         Check<UTF16TextBasedSet>([](const auto& s) { EXPECT_TRUE(s.getUTF16TextData().empty()); })},
        {"scheme of 17 bytes, no MIME type", boost::make_shared<TextBasedObjectFactory>(), nullptr,
         [](MXFPropertyMap& p) {
             // Two faults in one set: a label one byte too long and a required value that is gone.
             // Both have to be reported, the scheme before the MIME type, so the first fault does
             // not hide the second.
             p[keys::textBasedObject::textBasedMetadataPayloadSchemeID.key] = Zeros(17);
             p.erase(keys::textBasedObject::textMIMEMediaType.key);
         },
         "invalid TextBasedObject.textBasedMetadataPayloadSchemeID" + failure +
             "valid external length;missing TextBasedObject.textMIMEMediaType;",
         nullptr},
        {"SID of 3 bytes", boost::make_shared<GenericStreamTextBasedSetFactory>(), nullptr,
         Put(keys::genericStreamTextBasedSet::genericStreamSID.key, Zeros(3)),
         "invalid GenericStreamTextBasedSet.genericStreamSID" + failure + "successful get();", nullptr},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = c.factory->create();
        if (c.setUp) c.setUp(*object);
        MXFPropertyMap properties = Coded(*c.factory, object);
        // The edit is applied to the coded map and not to the object, since the object's setters
        // could not produce a wrong length or a missing required value.
        c.edit(properties);
        const ParsedSet parsed = ParseWith(*c.factory, properties);
        // The comparison is exact, so an extra report fails the case just as a missing one does.
        EXPECT_EQ(Joined(parsed.reports), c.reports);
        if (c.check) c.check(*parsed.object);
    }
}

// The batch readers reserve no more than the value's bytes could fill: a forged count leaves the
// target small, whatever the element.
TEST(MetadataFamilySets, ForgedBatchCountsReserveLittle) {
    // The count claims 4294967295 records of 24 bytes, about 103 GB. The first value has no record
    // bytes behind the header, the second has 48, enough for 48 / 24 = 2 records, which is the
    // most the vector may have reserved.
    for (const Bytes& value : {Hex("FFFFFFFF 00000018"), Concat(Hex("FFFFFFFF 00000018"), Zeros(48))}) {
        std::vector<AES3ChannelStatusData> records;
        EXPECT_EQ(Failure([&] { mxfutil::internalize(value, records); }), "assertion failure: successful read()");
        EXPECT_LE(records.capacity(), 2u);
    }
    std::vector<unsigned char> bytes;
    // Five bytes follow a header that claims elements of size 1, so room for five is the limit.
    // Reading fails once they are used up, with the text of the byte reader and not that of the
    // record reader.
    EXPECT_EQ(Failure([&] { mxfutil::internalize(Concat(Hex("FFFFFFFF 00000001"), Zeros(5)), bytes); }),
              "assertion failure: successful get()");
    EXPECT_LE(bytes.capacity(), 5u);
}

// Each factory refuses an object of another class, reading or coding.
TEST(MetadataFamilySets, FactoriesRefuseObjectsOfOtherClasses) {
    // The name beside each factory is used three times: to look for the class in the factory's
    // type, to pick the object of another class, and to complete the expected message.
    const std::vector<std::pair<boost::shared_ptr<MetadataRootFactory>, std::string>> factories = {
        {boost::make_shared<WaveAudioDescriptorFactory>(), "WaveAudioDescriptor"},
        {boost::make_shared<AES3AudioDescriptorFactory>(), "AES3AudioDescriptor"},
        {boost::make_shared<MPEGVideoDescriptorFactory>(), "MPEGVideoDescriptor"},
        {boost::make_shared<MPEGAudioDescriptorFactory>(), "MPEGAudioDescriptor"},
        {boost::make_shared<AVCVideoSubDescriptorFactory>(), "AVCVideoSubDescriptor"},
        {boost::make_shared<MPEG4VideoSubDescriptorFactory>(), "MPEG4VideoSubDescriptor"},
        {boost::make_shared<VBIDataDescriptorFactory>(), "VBIDataDescriptor"},
        {boost::make_shared<ANCDataDescriptorFactory>(), "ANCDataDescriptor"},
        {boost::make_shared<TextBasedDMFrameworkFactory>(), "TextBasedDMFramework"},
        {boost::make_shared<TextBasedObjectFactory>(), "TextBasedObject"},
        {boost::make_shared<GenericStreamTextBasedSetFactory>(), "GenericStreamTextBasedSet"},
        {boost::make_shared<UTF8TextBasedSetFactory>(), "UTF8TextBasedSet"},
        {boost::make_shared<UTF16TextBasedSetFactory>(), "UTF16TextBasedSet"},
    };
    // A set of a sibling or base class.
    const std::map<std::string, boost::shared_ptr<MetadataRoot>> other = {
        {"WaveAudioDescriptor", SoundDescriptor::create()},   {"AES3AudioDescriptor", WaveAudioDescriptor::create()},
        {"MPEGVideoDescriptor", CDCIPictureDescriptor::create()}, {"MPEGAudioDescriptor", AES3AudioDescriptor::create()},
        {"AVCVideoSubDescriptor", MPEG4VideoSubDescriptor::create()}, {"MPEG4VideoSubDescriptor", AVCVideoSubDescriptor::create()},
        {"VBIDataDescriptor", ANCDataDescriptor::create()},   {"ANCDataDescriptor", VBIDataDescriptor::create()},
        {"TextBasedDMFramework", DMSegment::create()},        {"TextBasedObject", TextBasedDMFramework::create()},
        {"GenericStreamTextBasedSet", UTF8TextBasedSet::create()}, {"UTF8TextBasedSet", UTF16TextBasedSet::create()},
        {"UTF16TextBasedSet", TextBasedObject::create()},
    };
    for (const auto& [factory, name] : factories) {
        SCOPED_TRACE(name);
        // The text of `type_info::name()` is left to the compiler and may be decorated, so the
        // class name is searched for in it and not compared as a whole.
        EXPECT_TRUE(std::string(factory->getType().name()).find(name) != std::string::npos);
        // Some of these objects are close relatives, such as a wave descriptor for the AES3
        // factory. An object of the base class must not pass for one of the derived class.
        const auto object = other.at(name);
        MXFPropertyMap properties;
        MXFCodedChildren children;
        EXPECT_EQ(Failure([&] { factory->codeProperties(object, properties, children); }), "assertion failure: object is a " + name);
        // The class is checked before anything is written, so a refused call leaves the caller's
        // map empty.
        EXPECT_TRUE(properties.empty());
        dangling_refs_t references;
        // The property map is empty, yet the failure concerns the class: the object is checked
        // before the values are looked at.
        EXPECT_EQ(Failure([&] { factory->parseProperties(MXFPropertyMap(), object, references); }),
                  "assertion failure: object is a " + name);
        EXPECT_FALSE(object->hasDarkProperty(MetadataRootFactory::INSTANCE_UID_KEY));
    }
}

// ---- Set keys ------------------------------------------------------------------------------------

TEST(MetadataFamilySets, DataDescriptorsAreToldApartByTheirKeys) {
    MXFVBIANCMetadataModelFactory model;
    // The VBI and the ANC factory. Both sit in one model factory, so the set key has to decide
    // which of them takes a set.
    ASSERT_EQ(model.getFactories().size(), 2u);
    auto anc = ANCDataDescriptor::create();
    anc->setLinkedTrackID(3);
    anc->setSampleRate(MXFRational{25, 1});
    // Any label will do as a value here; a set key at hand is used and compared again after
    // parsing.
    anc->setDataEssenceCoding(keys::sets::Preface);
    ASSERT_TRUE(model.canCode(typeid(ANCDataDescriptor)));
    const MXFCodeResult coded = model.code(anc);
    EXPECT_EQ(Text(coded.first.key), "06.0E.2B.34.02.53.01.01.0D.01.01.01.01.01.5C.00");
    ASSERT_TRUE(model.canParse(coded.first.key));
    const auto parsed = boost::dynamic_pointer_cast<ANCDataDescriptor>(model.parse(coded.first).first);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->getLinkedTrackID(), 3u);
    EXPECT_TRUE(parsed->getDataEssenceCoding() == keys::sets::Preface);
    // Coding the parsed object must give the same properties, instance UID included.
    EXPECT_TRUE(model.code(parsed).first.properties == coded.first.properties);

    // The VBI key, also with another version byte, is no ANC descriptor; nor is a plain data descriptor.
    MXFPrimedSet vbi = coded.first;
    // The properties are still those of the ANC descriptor and only the key is exchanged, so the
    // class of the parsed object can follow from nothing but the key. The two keys differ at index
    // 14, 5C against 5B.
    vbi.key = keys::sets::VBIDataDescriptor;
    // Index 7 changes from 01 to 02. The set must still be recognised and must still go to the VBI
    // factory.
    vbi.key[7] = 0x02;
    EXPECT_EQ(Text(keys::sets::VBIDataDescriptor), "06.0E.2B.34.02.53.01.01.0D.01.01.01.01.01.5B.00");
    ASSERT_TRUE(model.canParse(vbi.key));
    const auto object = model.parse(vbi).first;
    EXPECT_TRUE(boost::dynamic_pointer_cast<VBIDataDescriptor>(object));
    EXPECT_FALSE(boost::dynamic_pointer_cast<ANCDataDescriptor>(object));
    EXPECT_FALSE(model.canParse(keys::sets::DataDescriptor));
    EXPECT_TRUE(model.code(object).first.key == keys::sets::VBIDataDescriptor);
}

TEST(MetadataFamilySets, ModelFactoriesListTheirFactoriesInOrder) {
    // The names are collected in the order of the factory list and compared as vectors, so a
    // factory that is missing, extra or moved fails the test. The cast is needed to reach
    // `getType`.
    auto types = [](MXFMetadataModelFactory& model) {
        std::vector<std::string> names;
        for (const auto& factory : model.getFactories()) {
            names.push_back(boost::dynamic_pointer_cast<MetadataRootFactory>(factory)->getType().name());
        }
        return names;
    };
    MXFMPEGMetadataModelFactory mpeg;
    EXPECT_EQ(types(mpeg), (std::vector<std::string>{typeid(MPEGVideoDescriptor).name(), typeid(MPEG4VideoSubDescriptor).name(),
                                                     typeid(MPEGAudioDescriptor).name(), typeid(AVCVideoSubDescriptor).name()}));
    MXFAES3MetadataModelFactory aes3;
    EXPECT_EQ(types(aes3), (std::vector<std::string>{typeid(WaveAudioDescriptor).name(), typeid(AES3AudioDescriptor).name()}));
    MXFTextBasedDMModelFactory text;
    EXPECT_EQ(types(text), (std::vector<std::string>{typeid(TextBasedDMFramework).name(), typeid(TextBasedObject).name(),
                                                     typeid(GenericStreamTextBasedSet).name(), typeid(UTF8TextBasedSet).name(),
                                                     typeid(UTF16TextBasedSet).name()}));
    // The table holds pointers because `std::type_info` cannot be copied. The temporary vector
    // lives until the loop ends, so the references taken from it stay valid.
    for (const auto& [key, type] : std::vector<std::pair<KLVKey, const std::type_info*>>{
             {keys::setKey(0x51), &typeid(MPEGVideoDescriptor)}, {keys::setKey(0x5E), &typeid(MPEGAudioDescriptor)},
             {keys::setKey(0x6E), &typeid(AVCVideoSubDescriptor)}, {keys::setKey(0x68), &typeid(MPEG4VideoSubDescriptor)}}) {
        // Recognition of the key is asserted first, so `getType` is asked only about keys the
        // model takes.
        ASSERT_TRUE(mpeg.canParse(key));
        EXPECT_TRUE(mpeg.getType(key) == *type);
    }
    ASSERT_TRUE(aes3.canParse(keys::setKey(0x48)) && aes3.canParse(keys::setKey(0x47)));
    EXPECT_TRUE(aes3.getType(keys::setKey(0x48)) == typeid(WaveAudioDescriptor));
    EXPECT_TRUE(aes3.getType(keys::setKey(0x47)) == typeid(AES3AudioDescriptor));
    EXPECT_EQ(Text(keys::TEXT_BASED_DM_SCHEME), "06.0E.2B.34.04.01.01.0C.0D.01.04.01.04.01.01.00");
    ASSERT_TRUE(text.canCode(typeid(UTF8TextBasedSet)));
    // The key is looked up from the class, the direction coding needs, while the checks above go
    // from key to class.
    EXPECT_EQ(Text(text.getSetKey(typeid(UTF8TextBasedSet))), "06.0E.2B.34.02.53.01.01.0D.01.04.01.04.02.02.00");
}

// ---- Text-based framework ----------------------------------------------------------------------

TEST(MetadataFamilySets, FrameworkOwnsOneTextObject) {
    auto first = TextBasedDMFramework::create();
    auto second = TextBasedDMFramework::create();
    auto text = UTF8TextBasedSet::create();
    auto other = UTF16TextBasedSet::create();
    // The framework takes ownership here, and from now on `text` cannot be given to a second
    // framework until this one lets go of it.
    first->setTextBasedObject(text);
    EXPECT_EQ(Failure([&] { second->setTextBasedObject(text); }), "assertion failure: object is not owned");
    // The refused call has left the second framework empty, so a failed set does not store the
    // object halfway.
    EXPECT_FALSE(second->getTextBasedObject());
    first->setTextBasedObject(other);  // releases the first object
    EXPECT_FALSE(text->isOwned());
    second->setTextBasedObject(text);
    EXPECT_TRUE(second->getTextBasedObject() == text);
    // A null pointer clears the slot and releases the object, which can then be used elsewhere.
    first->setTextBasedObject(boost::shared_ptr<TextBasedObject>());
    EXPECT_FALSE(first->getTextBasedObject());
    EXPECT_FALSE(other->isOwned());

    TextBasedDMFrameworkFactory factory;
    MXFPropertyMap properties;
    MXFCodedChildren children;
    // The text object is required, so a framework without one can be built but not coded.
    EXPECT_EQ(Failure([&] { factory.codeProperties(first, properties, children); }),
              "assertion failure: TextBasedDMFramework.textBasedObject is present");
    // The failed call may have written properties before it stopped, so the map is emptied for the
    // next one. `children` is not cleared: the count of 1 below also shows that the failed call
    // added no child.
    properties.clear();
    factory.codeProperties(second, properties, children);
    ASSERT_EQ(children.size(), 1u);
    // The framework's own set holds just the UID of the text object. The object itself is handed
    // back as a child, to be coded as a set of its own.
    EXPECT_TRUE(children.front() == text);
    EXPECT_TRUE(properties.at(keys::textBasedDMFramework::textBasedObject.key) == UidBytes(text->getInstanceUID()));

    // Read back: one pending strong reference to the object's UID, resolved only by a text object.
    ParsedSet parsed = ParseWith(factory, properties);
    EXPECT_EQ(Joined(parsed.reports), "");
    // A single set cannot supply the object it refers to, so parsing leaves an open reference
    // under the UID, and whoever has the other sets resolves it later.
    ASSERT_EQ(parsed.references.size(), 1u);
    EXPECT_TRUE(parsed.references.begin()->first == text->getInstanceUID());
    EXPECT_TRUE(parsed.references.begin()->second->isStrong());
    // The class is checked when the reference is resolved. The failure does not use the reference
    // up, since the same one is resolved with a proper object just below.
    EXPECT_EQ(Failure([&] { parsed.references.begin()->second->resolve(DMSegment::create()); }),
              "assertion failure: object is value type");
    auto fresh = UTF16TextBasedSet::create();
    // A UTF-16 object takes the place of the UTF-8 one that was coded: the reference asks for a
    // text-based object and not for one particular kind.
    parsed.references.begin()->second->resolve(fresh);
    EXPECT_TRUE(boost::dynamic_pointer_cast<TextBasedDMFramework>(parsed.object)->getTextBasedObject() == fresh);

    // A reference of 15 bytes is reported and registers nothing; none at all is missing.
    properties[keys::textBasedDMFramework::textBasedObject.key].pop_back();
    parsed = ParseWith(factory, properties);
    EXPECT_EQ(Joined(parsed.reports),
              "invalid TextBasedDMFramework.textBasedObject value - assertion failure: successful read();");
    EXPECT_TRUE(parsed.references.empty());
    properties.erase(keys::textBasedDMFramework::textBasedObject.key);
    parsed = ParseWith(factory, properties);
    EXPECT_EQ(Joined(parsed.reports), "missing TextBasedDMFramework.textBasedObject;");
    EXPECT_TRUE(parsed.references.empty());
}

// ---- Whole models ------------------------------------------------------------------------------

// The sets of coded header bytes by instance UID.
std::map<std::string, MXFPrimedSet> SetsByUid(const Bytes& bytes, MXFMetadataPrimer* primer = nullptr) {
    // Reads coded bytes back without a model factory, so the results can be compared set by set.
    // The primer is handed out only if the caller passes a place for it.
    SetRecorder sets;
    MXFMetadataParser parser(&sets);
    ErrorRecorder errors;
    parser.setErrorHandler(&errors);
    MemoryStream in(bytes, true);
    GenericKLVReader reader(&parser);
    reader.read(in);
    // These are bytes the kit has coded itself, so unlike the ffmpeg headers they may not cause a
    // single report.
    EXPECT_EQ(ReportText(errors.reports), "");
    std::map<std::string, MXFPrimedSet> byUid;
    for (const MXFPrimedSet& set : sets.sets) {
        const Bytes& uid = set.properties.at(MetadataRootFactory::INSTANCE_UID_KEY);
        // Keying by UID makes the comparison independent of the order of the sets. If two sets had
        // the same UID, the later one would replace the earlier.
        byUid[std::string(uid.begin(), uid.end())] = set;
    }
    if (primer) *primer = sets.primerEntries;
    return byUid;
}

// The root coded, parsed back through the families' model factory without a report, and coded
// again to the same sets.
boost::shared_ptr<MetadataRoot> ThroughTheModel(const boost::shared_ptr<MetadataRoot>& root, Bytes& coded) {
    // `coded` is filled for the caller, who can then look at the primer or the set keys. A second
    // factory does the parsing, so nothing the first one may remember from coding can help it.
    FamiliesModelFactory factory;
    coded = ModelBytes(factory, root);
    FamiliesModelFactory again;
    auto factoryErrors = boost::make_shared<ErrorRecorder>();
    again.setErrorHandler(factoryErrors);
    ModelRecorder models;
    ErrorRecorder errors;
    ParseModelBytes(coded, again, models, errors);
    EXPECT_EQ(ReportText(errors.reports) + ReportText(factoryErrors->reports), "");
    EXPECT_EQ(models.objects.size(), 1u);
    // The check above does not end the function, so an empty list has to be handled before
    // `front()`. Callers assert on the null pointer.
    if (models.objects.empty()) return nullptr;
    const Bytes recoded = ModelBytes(again, models.objects.front());
    // Both byte strings are parsed into sets before they are compared, so the order in which sets
    // are written plays no part, only their keys and values.
    const auto first = SetsByUid(coded), second = SetsByUid(recoded);
    EXPECT_EQ(first.size(), second.size());
    for (const auto& [uid, set] : first) {
        const auto other = second.find(uid);
        // The order of the terms matters: the test against `end()` comes first and keeps the
        // iterator from being dereferenced when the UID was not found.
        EXPECT_TRUE(other != second.end() && other->second.key.identical(set.key) && other->second.properties == set.properties)
            << Text(set.key);
    }
    return models.objects.front();
}

// The primer leads from tag to key, so finding the tag of a key means a search. The result is 0
// when the key is not listed.
uint16_t TagOf(const MXFMetadataPrimer& primer, const KLVKey& key) {
    for (const auto& [tag, entry] : primer) {
        if (entry.identical(key)) return tag;
    }
    return 0;
}

TEST(MetadataFamilySets, DescriptorModelParsesBackEqual) {
    auto root = MultipleDescriptor::create();
    auto video = MPEGVideoDescriptor::create();  // no MPEG property: the AVC sub-descriptor says it all
    video->setStoredWidth(1920);
    video->setStoredHeight(540);
    auto avc = AVCVideoSubDescriptor::create();
    avc->setProfile(0x7A);
    avc->setLevel(0x29);
    avc->setDecodingDelay(0xFF);
    avc->setAverageBitRate(100000000);
    avc->setMaxGOP(1);
    avc->setClosedGOP(true);
    video->addGenericSubDescriptor(avc);
    root->addSubDescriptor(video);
    // Two mono channels of 24 bits: 1 * 24 / 8 = 3 bytes a block and 3 * 48000 = 144000 bytes a
    // second.
    for (unsigned channel = 0; channel < 2; ++channel) {
        auto sound = AES3AudioDescriptor::create();
        sound->setChannelCount(1);
        sound->setQuantizationBits(24);
        sound->setAudioSamplingRate(MXFRational{48000, 1});
        sound->setBlockAlign(3);
        sound->setAverageBytesPerSecond(144000);
        sound->setChannelStatusDataMode({0x01});
        AES3ChannelStatusData block;
        // The channel number in the second status byte is the one value set differently in the two
        // descriptors, so it shows later whether they kept their order.
        block.bytes[1] = static_cast<unsigned char>(channel);
        sound->setFixedChannelStatusData({block});
        root->addSubDescriptor(sound);
    }
    auto anc = ANCDataDescriptor::create();
    anc->setLinkedTrackID(4);
    root->addSubDescriptor(anc);
    Bytes coded;
    const auto back = boost::dynamic_pointer_cast<MultipleDescriptor>(ThroughTheModel(root, coded));
    ASSERT_TRUE(back);
    // One video, two sound and one ANC descriptor. The indices used below follow the order of
    // adding: video 0, sound 1 and 2, ANC 3.
    ASSERT_EQ(back->getSubDescriptorCount(), 4u);
    const auto videoBack = boost::dynamic_pointer_cast<MPEGVideoDescriptor>(back->getSubDescriptorAt(0));
    ASSERT_TRUE(videoBack);
    // The bit rate was set only on the sub-descriptor. It must not turn up on the MPEG descriptor,
    // and a value absent before coding must still be absent after it.
    EXPECT_FALSE(videoBack->hasBitRate());
    const auto avcBack = boost::dynamic_pointer_cast<AVCVideoSubDescriptor>(videoBack->getGenericSubDescriptorAt(0));
    ASSERT_TRUE(avcBack);
    EXPECT_EQ(avcBack->getAverageBitRate(), 100000000u);
    EXPECT_EQ(avcBack->getDecodingDelay(), 0xFF);
    EXPECT_FALSE(avcBack->hasProfileConstraint());
    const auto second = boost::dynamic_pointer_cast<AES3AudioDescriptor>(back->getSubDescriptorAt(2));
    ASSERT_TRUE(second);
    // Index 2 is the second sound descriptor, made with channel 1, so a swapped pair would give 0
    // here.
    EXPECT_EQ(second->getFixedChannelStatusData().at(0).bytes[1], 1);
    EXPECT_TRUE(boost::dynamic_pointer_cast<ANCDataDescriptor>(back->getSubDescriptorAt(3)));

    // The sub-descriptor keeps its fixed tags, averageBitRate's 0x8012 among them.
    MXFMetadataPrimer primer;
    // Called only for the primer; the returned sets are not needed.
    SetsByUid(coded, &primer);
    // Tags from 0x8000 up are also where the coder takes its dynamic tags, so a fixed tag in that
    // range has to be checked: it could otherwise have been replaced by a dynamic one and the
    // model would still parse back.
    EXPECT_EQ(TagOf(primer, keys::avcVideoSubDescriptor::averageBitRate.key), 0x8012);
    EXPECT_EQ(TagOf(primer, keys::avcVideoSubDescriptor::decodingDelay.key), 0x800C);
    EXPECT_EQ(TagOf(primer, keys::aes3AudioDescriptor::fixedChannelStatusData.key), 0x3D11);
}

// singleSequence of an MPEG video descriptor and of an MPEG-4 sub-descriptor share tag 0x8000:
// the later key takes a dynamic tag, and the model still parses back.
TEST(MetadataFamilySets, SharedFixedTagsCodeWithADynamicTag) {
    auto video = MPEGVideoDescriptor::create();
    video->setSingleSequence(true);
    video->setMaxGOP(15);
    auto mpeg4 = MPEG4VideoSubDescriptor::create();
    // The opposite of the value on the MPEG descriptor. If the two keys were confused through
    // their shared tag, one of the flags would come back wrong. The 15 and 30 for maxGOP and
    // maxGOV do the same for the second pair.
    mpeg4->setSingleSequence(false);
    mpeg4->setMaxGOV(30);
    mpeg4->setBVOPCount(2);
    video->addGenericSubDescriptor(mpeg4);
    auto audio = MPEGAudioDescriptor::create();  // the bit rate's key has no fixed tag
    audio->setBitRate(256000);
    auto root = MultipleDescriptor::create();
    root->addSubDescriptor(video);
    root->addSubDescriptor(audio);
    Bytes coded;
    const auto back = boost::dynamic_pointer_cast<MultipleDescriptor>(ThroughTheModel(root, coded));
    ASSERT_TRUE(back);
    const auto videoBack = boost::dynamic_pointer_cast<MPEGVideoDescriptor>(back->getSubDescriptorAt(0));
    ASSERT_TRUE(videoBack);
    EXPECT_TRUE(videoBack->getSingleSequence());
    const auto mpeg4Back = boost::dynamic_pointer_cast<MPEG4VideoSubDescriptor>(videoBack->getGenericSubDescriptorAt(0));
    ASSERT_TRUE(mpeg4Back);
    EXPECT_FALSE(mpeg4Back->getSingleSequence());
    EXPECT_EQ(mpeg4Back->getMaxGOV(), 30);
    EXPECT_EQ(boost::dynamic_pointer_cast<MPEGAudioDescriptor>(back->getSubDescriptorAt(1))->getBitRate(), 256000u);

    MXFMetadataPrimer primer;
    SetsByUid(coded, &primer);
    // `insert` gives false for a tag already seen, so each tag may stand for one key only. Two
    // keys under one tag would make items in the sets ambiguous.
    std::set<uint16_t> tags;
    for (const auto& entry : primer) EXPECT_TRUE(tags.insert(entry.first).second) << entry.first;
    // The MPEG video descriptor keeps its fixed tags, 0x8000 here and 0x8006 below, so it is the
    // sub-descriptor's keys that have to move.
    EXPECT_EQ(TagOf(primer, keys::mpegVideoDescriptor::singleSequence.key), 0x8000);
    EXPECT_EQ(TagOf(primer, keys::mpegVideoDescriptor::maxGOP.key), 0x8006);
    const uint16_t moved = TagOf(primer, keys::mpeg4VideoSubDescriptor::singleSequence.key);
    // A key missing from the primer would give 0 and fail here. With the next line this leaves a
    // tag above 0x8000, one the coder chose.
    EXPECT_GE(moved, 0x8000);
    EXPECT_NE(moved, 0x8000);
    // maxGOV meets the same clash with maxGOP at 0x8006, so more than one key of a set may have to
    // move.
    EXPECT_NE(TagOf(primer, keys::mpeg4VideoSubDescriptor::maxGOV.key), 0x8006);
    // The factory's primer gives 0 for this key, meaning that the coder chooses. The result must
    // be a tag from the dynamic range and never the 0 itself.
    EXPECT_GE(TagOf(primer, keys::mpegAudioDescriptor::bitRate.key), 0x8000);
}

// A framework with a 70,000-byte UTF-8 text: its set switches to BER item lengths (key byte 5
// 0x13), which only the UTF-8 factory reads.
TEST(MetadataFamilySets, LongTextUsesBERLengths) {
    // A 2-byte item length reaches no further than 65535, so 70000 bytes cannot be stated in it.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NonRealTimeMeta>";
    while (xml.size() < 70000 - 19) xml += "\xC3\xA9t\xC3\xA9 ";
    // Cuts or pads the text to 69982 bytes, so the closing tag of 18 bytes ends at exactly 70000.
    xml.resize(70000 - 18, ' ');
    xml += "</NonRealTimeMeta>";
    ASSERT_EQ(xml.size(), 70000u);
    // The zero lands on the first byte of a two-byte character, so the text is no longer valid
    // UTF-8 either. It must come back byte for byte, and the later comparison of two `std::string`
    // objects covers the full length and does not stop at the zero.
    xml[100] = '\0';  // kept as it is
    auto text = UTF8TextBasedSet::create();
    text->setTextBasedMetadataPayloadSchemeID(keys::TEXT_BASED_DM_SCHEME);
    text->setTextMIMEMediaType(L"text/xml");
    text->setTextLanguageCode(L"und");
    text->setUTF8TextData(xml);
    auto framework = TextBasedDMFramework::create();
    framework->setTextBasedObject(text);
    // The text sits in a framework and the framework in a segment, so the parser has to resolve
    // one reference inside another before the text can be reached from the root.
    auto segment = DMSegment::create();
    segment->setDMFramework(framework);

    Bytes coded;
    const auto back = boost::dynamic_pointer_cast<DMSegment>(ThroughTheModel(segment, coded));
    ASSERT_TRUE(back);
    const auto frameworkBack = boost::dynamic_pointer_cast<TextBasedDMFramework>(back->getDMFramework());
    ASSERT_TRUE(frameworkBack);
    const auto textBack = boost::dynamic_pointer_cast<UTF8TextBasedSet>(frameworkBack->getTextBasedObject());
    ASSERT_TRUE(textBack);
    EXPECT_TRUE(textBack->getUTF8TextData() == xml);
    EXPECT_TRUE(textBack->getTextMIMEMediaType() == L"text/xml");
    EXPECT_TRUE(textBack->getTextBasedMetadataPayloadSchemeID() == keys::TEXT_BASED_DM_SCHEME);

    KLVKey berKey = keys::sets::UTF8TextBasedSet;
    // Index 5 is 0x53 in the usual set key, and 0x13 marks the form with BER lengths. The rest of
    // the key is unchanged.
    berKey[5] = 0x13;
    int berSets = 0;
    // Exactly one set may carry the BER key and none the usual UTF-8 key, so the long text is not
    // written in both forms.
    for (const auto& [uid, set] : SetsByUid(coded)) {
        if (set.key.identical(berKey)) ++berSets;
        EXPECT_FALSE(set.key.identical(keys::sets::UTF8TextBasedSet));
    }
    EXPECT_EQ(berSets, 1);
    MXFTextBasedDMModelFactory model;
    for (const auto& factory : model.getFactories()) {
        auto setFactory = boost::dynamic_pointer_cast<MetadataRootFactory>(factory);
        // Compares two truth values: a factory accepts the BER key if and only if it is the one
        // for UTF-8 sets. This covers both the factory that must take it and the others that must
        // not.
        EXPECT_EQ(setFactory->canParse(berKey), setFactory->getType() == typeid(UTF8TextBasedSet)) << setFactory->getType().name();
    }
    KLVKey berObject = keys::sets::TextBasedObject;
    berObject[5] = 0x13;
    EXPECT_FALSE(TextBasedObjectFactory().canParse(berObject));
    // A short text keeps the 2-byte form.
    text->setUTF8TextData("short");
    UTF8TextBasedSetFactory factory;
    EXPECT_TRUE(factory.code(text).first.key.identical(keys::sets::UTF8TextBasedSet));
}

}  // namespace
