// The model factory of the structural sets: its factories and their order, and whole ffmpeg headers
// through the header parser, the model parser and back through the model coder: one Preface whose
// values agree with ffprobe and mediainfo, sets coded depth-first that parse to the same sets, and
// exact reports for unknown sets and edited headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "ffmpeg_samples.h"
#include "metadata_test_sets.h"
#include "mxf_file_support.h"
#include "structural_sets.h"
#include "trelkit/metadata/events.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/preface.h"
#include "trelkit/mxf/metadata_coding.h"

namespace {

using namespace klv_test;
using namespace metadata_test;
namespace keys = mxfkeys;

// The list holds MXFMetadataFactory pointers, so the cast gives null for an entry that is no set
// factory; the caller must test the result. An index past the end makes at() throw instead of
// reading beyond the list.
boost::shared_ptr<MetadataRootFactory> SetFactory(MXFMetadataModelFactory& model, size_t i) {
    return boost::dynamic_pointer_cast<MetadataRootFactory>(model.getFactories().at(i));
}

TEST(MetadataFormatModel, TwentyFourFactoriesInOrderNoneAbstract) {
    MXFFormatMetadataModelFactory factory;
    // The position in this table is part of the check: entry i is compared with factory i.
    // DataAndDescriptorFirst below replaces entries 2 and 16 by number, here ContentStorage and
    // SourcePackage, so a factory inserted ahead of them would shift those positions too.
    const std::vector<std::pair<const std::type_info*, KLVKey>> expected = {
        {&typeid(Preface), keys::sets::Preface},
        {&typeid(Identification), keys::sets::Identification},
        {&typeid(ContentStorage), keys::sets::ContentStorage},
        {&typeid(EssenceContainerData), keys::sets::EssenceContainerData},
        {&typeid(NetworkLocator), keys::sets::NetworkLocator},
        {&typeid(TextLocator), keys::sets::TextLocator},
        {&typeid(Sequence), keys::sets::Sequence},
        {&typeid(SourceClip), keys::sets::SourceClip},
        {&typeid(TimelineTrack), keys::sets::TimelineTrack},
        {&typeid(EventTrack), keys::sets::EventTrack},
        {&typeid(StaticTrack), keys::sets::StaticTrack},
        {&typeid(TimecodeComponent), keys::sets::TimecodeComponent},
        {&typeid(CommentMarker), keys::sets::CommentMarker},
        {&typeid(DMSegment), keys::sets::DMSegment},
        {&typeid(DMSourceClip), keys::sets::DMSourceClip},
        {&typeid(MaterialPackage), keys::sets::MaterialPackage},
        {&typeid(SourcePackage), keys::sets::SourcePackage},
        {&typeid(MultipleDescriptor), keys::sets::MultipleDescriptor},
        {&typeid(PictureDescriptor), keys::sets::PictureDescriptor},
        {&typeid(CDCIPictureDescriptor), keys::sets::CDCIPictureDescriptor},
        {&typeid(RGBAPictureDescriptor), keys::sets::RGBAPictureDescriptor},
        {&typeid(SoundDescriptor), keys::sets::SoundDescriptor},
        {&typeid(DataDescriptor), keys::sets::DataDescriptor},
        {&typeid(ContainerConstraintsSubDescriptor), keys::sets::ContainerConstraintsSubDescriptor},
    };
    // The loop below runs over the expected table, so an additional factory at the end would go
    // unnoticed without this count, and a missing one would make at() throw.
    ASSERT_EQ(factory.getFactories().size(), 24u);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto set = SetFactory(factory, i);
        ASSERT_TRUE(set);
        // The type_info objects are compared by value through operator==, since their addresses
        // may differ for the same type.
        EXPECT_TRUE(set->getType() == *expected[i].first) << set->getType().name();
        EXPECT_TRUE(set->getSetKey() == expected[i].second);
    }
    // Each key and type reaches its own factory through the model factory, in both directions.
    MXFFormatMetadataModelFactory viaKey, viaType;
    // Two model factories are used because a successful question in one direction also fills the
    // cache for the other. viaKey is asked by key first and viaType by type first, so each
    // direction has to find the factory by itself at least once.
    for (const auto& [type, key] : expected) {
        ASSERT_TRUE(viaKey.canParse(key));
        EXPECT_TRUE(viaKey.getType(key) == *type);
        EXPECT_TRUE(viaKey.getSetKey(*type) == key);  // cached under the type by canParse
        ASSERT_TRUE(viaType.canCode(*type));
        EXPECT_TRUE(viaType.getSetKey(*type) == key);
        EXPECT_TRUE(viaType.getType(key) == *type);  // cached under the key by canCode
    }
    // The abstract set classes have no factory here.
    for (const KLVKey& key : {keys::sets::MetadataObject, keys::sets::Component, keys::sets::Segment, keys::sets::Event,
                              keys::sets::SourceReference, keys::sets::GenericDescriptor, keys::sets::FileDescriptor,
                              keys::sets::GenericLocator, keys::sets::GenericPackage, keys::sets::Track,
                              keys::sets::SubDescriptor}) {
        EXPECT_FALSE(factory.canParse(key)) << Text(key);
        EXPECT_EQ(Failure([&] { factory.getType(key); }), "assertion failure: can handle set key");
    }
    for (const std::type_info* type : {&typeid(GenericDescriptor), &typeid(GenericPackage), &typeid(Track),
                                       &typeid(Segment), &typeid(MetadataObject)}) {
        EXPECT_FALSE(factory.canCode(*type)) << type->name();
    }
}

// The coder asks canCode first; code() of a type never asked for is refused, not guessed.
TEST(MetadataFormatModel, CodeAsksForTheTypeFirst) {
    MXFFormatMetadataModelFactory factory;
    auto sequence = Sequence::create();
    sequence->setDataDefinition(KLVKey());
    sequence->setDuration(0);
    // The same object is coded successfully two lines further on by the same factory. So the
    // refusal comes from the question not having been asked, not from the values of the sequence.
    EXPECT_EQ(Failure([&] { factory.code(sequence); }), "assertion failure: can handle type");
    ASSERT_TRUE(factory.canCode(typeid(Sequence)));
    EXPECT_TRUE(factory.code(sequence).first.key == keys::sets::Sequence);
}

// ---- ffmpeg's headers -----------------------------------------------------------------------

// Names, version and date through -metadata.
#define TRELKIT_METADATA                                                                                              \
    "-metadata company_name='Kit Tests' -metadata product_name='Header Probe' -metadata product_version=3.1 "      \
    "-metadata creation_time=2021-03-04T05:06:07.25Z -metadata material_package_name='Main Package' "              \
    "-metadata:s:v:0 file_package_name='File Package' "

// Adjacent literals are joined into one command, so each piece has to end in a space or its last
// option runs into the next one. The rate and the buffer agree on one picture: 30,000,000 bits per
// second at 25 pictures per second are 1,200,000 bits each, and -g 1 makes each picture an intra
// picture.
const Sample kD10 = {"model_d10",
                     "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 "
                     "-frames:v 2 -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 "
                     "-rc_init_occupancy 1200000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 "
                     "-ps 1 -c:a pcm_s16le -ar 48000 -ac 2 -shortest -timecode 10:11:12:13 " TRELKIT_METADATA
                     "-f mxf_d10 %F"};
// The one sample without sound: each package has just a timecode and a picture track, and the
// source package holds the picture descriptor directly. Its sets are all known to the factory,
// which makes it the base for the edited headers, where each report must come from the edit. The
// start 00:00:10:00 is frame 250 at 25 frames per second.
const Sample kDV = {"model_dv", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 "
                                "-c:v dvvideo -pix_fmt yuv420p -timecode 00:00:10:00 " TRELKIT_METADATA "-f mxf %F"};
// 1080-line MPEG-2 pictures and PCM sound: descriptors of sets this factory does not know.
const Sample kMpeg = {"model_mpeg2_pcm", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi "
                                         "-i sine=sample_rate=48000 -frames:v 2 -c:v mpeg2video -c:a pcm_s16le -shortest "
                                         "-timecode 01:02:03:04 " TRELKIT_METADATA "-f mxf %F"};

// Neither of these two keys is in the factory table above, so sets with them are reported as dark
// metadata and never become objects of the model.
const KLVKey kMpegDescriptor = keys::setKey(0x51);
const KLVKey kAES3Descriptor = keys::setKey(0x47);

// ffmpeg gives some sets short BER lengths, which the header metadata parser notes.
std::string WithoutLengthForms(const std::vector<Report>& reports) {
    std::vector<Report> rest;
    for (const Report& report : reports) {
        // rfind with start position 0 matches at the beginning of the message or not at all, so a
        // report that has this text further inside is kept. The remaining reports keep their
        // order.
        if (report.message.rfind("non-standard BER length form - ", 0) != 0) rest.push_back(report);
    }
    return ReportText(rest);
}

// The header's primer and sets as the header metadata parser gives them.
SetRecorder FileSets(const Bytes& header) {
    SetRecorder sets;
    // The recorder is the parser's target and the reader pushes the packets into the parser, so
    // `sets` is filled during read() and complete when it returns.
    MXFMetadataParser parser(&sets);
    ErrorRecorder errors;
    parser.setErrorHandler(&errors);
    MemoryStream in(header, true);
    GenericKLVReader reader(&parser);
    reader.read(in);
    // The expectation does not end the function: an unexpected report fails the calling test, but
    // the sets read are still returned for its other checks.
    EXPECT_EQ(WithoutLengthForms(errors.reports), "");
    return sets;
}

Bytes HeaderOf(const std::string& path) { return HeaderMetadata(FileBytes(path)).whole; }

// The result of one ParseModel call; the tests take a new one for each parse. There is one
// recorder per stage, so that a test can tell which of them reported. The factory's recorder is
// shared because the factory keeps it and may be used after the parse, while the two parsers end
// with ParseModel. `preface` stays null unless the first object handed on is a Preface.
struct Model {
    ModelRecorder models;
    ErrorRecorder headerErrors;  // the header metadata parser's
    ErrorRecorder errors;        // the model parser's
    boost::shared_ptr<ErrorRecorder> factoryErrors = boost::make_shared<ErrorRecorder>();
    boost::shared_ptr<Preface> preface;
};

// Header bytes -> KLV reader -> header metadata parser -> model parser -> `factory`.
void ParseModel(const Bytes& header, MXFMetadataFactory& factory, Model& model) {
    factory.setErrorHandler(model.factoryErrors);
    // The chain is built from its far end, since each stage is given a pointer to the one that
    // takes its output. The data then runs the other way, out of reader.read(), through both
    // parsers and into model.models.
    MXFMetadataModelParser modelParser(&model.models, &factory);
    modelParser.setErrorHandler(&model.errors);
    MXFMetadataParser parser(&modelParser);
    parser.setErrorHandler(&model.headerErrors);
    MemoryStream in(header, true);
    GenericKLVReader reader(&parser);
    reader.read(in);
    // Objects that nothing refers to are handed on as further entries, so the root is looked for
    // in the first place only. With no object at all the test on empty() keeps the index valid.
    if (!model.models.objects.empty()) model.preface = boost::dynamic_pointer_cast<Preface>(model.models.objects[0]);
}

// A set without an instance UID makes at() throw, so whatever goes through here must have that
// property.
MXFUID UidOf(const MXFPrimedSet& set) {
    MXFUID uid;
    mxfutil::internalize(set.properties.at(keys::metadataRoot::instanceUID.key), uid);
    return uid;
}

// The instance UIDs of the tree in depth-first pre-order, children as the sets list them; the two
// flags move a content storage's essence container data and a source package's descriptor first.
void TreeOrder(const boost::shared_ptr<MetadataRoot const>& object, std::vector<MXFUID>& out, bool dataFirst = false,
          bool descriptorFirst = false) {
    // The object goes in ahead of its children, which gives pre-order. Identifications, clips,
    // timecode components and locators match no branch below, so they are leaves that add just
    // their own UID.
    out.push_back(object->getInstanceUID());
    // The flags are handed down with each call, because the content storage and the source
    // packages they act on lie below the preface where the walk starts.
    auto walk = [&](const boost::shared_ptr<MetadataRoot const>& child) { TreeOrder(child, out, dataFirst, descriptorFirst); };
    if (auto preface = boost::dynamic_pointer_cast<Preface const>(object)) {
        for (unsigned long i = 0; i < preface->getIdentificationCount(); ++i) walk(preface->getIdentificationAt(i));
        walk(preface->getContentStorage());
    } else if (auto storage = boost::dynamic_pointer_cast<ContentStorage const>(object)) {
        // Kept in a lambda so that the same loop can run before or after the packages. The
        // property is optional: its presence is tested ahead of the count in the loop condition,
        // so the count of an absent property is never asked for.
        auto data = [&] {
            for (unsigned long i = 0; storage->hasEssenceContainerData() && i < storage->getEssenceContainerDataCount(); ++i) {
                walk(storage->getEssenceContainerDataAt(i));
            }
        };
        if (dataFirst) data();
        for (unsigned long i = 0; i < storage->getPackageCount(); ++i) walk(storage->getPackageAt(i));
        if (!dataFirst) data();
    } else if (auto package = boost::dynamic_pointer_cast<GenericPackage const>(object)) {
        // Null for a material package, which therefore walks its tracks and no descriptor.
        auto source = boost::dynamic_pointer_cast<SourcePackage const>(object);
        if (source && descriptorFirst) walk(source->getDescriptor());
        for (unsigned long i = 0; i < package->getTrackCount(); ++i) walk(package->getTrackAt(i));
        if (source && !descriptorFirst) walk(source->getDescriptor());
    } else if (auto track = boost::dynamic_pointer_cast<Track const>(object)) {
        walk(track->getSegment());
    } else if (auto sequence = boost::dynamic_pointer_cast<Sequence const>(object)) {
        for (unsigned long i = 0; i < sequence->getComponentCount(); ++i) walk(sequence->getComponentAt(i));
    } else if (auto descriptor = boost::dynamic_pointer_cast<GenericDescriptor const>(object)) {
        // The order has to match the one in which the coder follows a descriptor's references:
        // locators, then generic sub-descriptors, then the sub-descriptors of a multiple
        // descriptor. The first two properties are optional and are tested before they are
        // counted.
        for (unsigned long i = 0; descriptor->hasLocators() && i < descriptor->getLocatorCount(); ++i) {
            walk(descriptor->getLocatorAt(i));
        }
        for (unsigned long i = 0; descriptor->hasGenericSubDescriptors() && i < descriptor->getGenericSubDescriptorCount(); ++i) {
            walk(descriptor->getGenericSubDescriptorAt(i));
        }
        if (auto multiple = boost::dynamic_pointer_cast<MultipleDescriptor const>(object)) {
            for (unsigned long i = 0; i < multiple->getSubDescriptorCount(); ++i) walk(multiple->getSubDescriptorAt(i));
        }
    }
}

std::vector<MXFUID> Uids(const std::vector<MXFPrimedSet>& sets) {
    std::vector<MXFUID> uids;
    for (const MXFPrimedSet& set : sets) uids.push_back(UidOf(set));
    return uids;
}

// "TAG:key=value" lines of ffprobe's format (and stream) tags.
std::map<std::string, std::string> Tags(const std::string& path) {
    // nw=1 leaves out the section lines, so the output is plain key=value lines with tags marked
    // by "TAG:". A tag that occurs more than once, say in two streams, keeps the value printed
    // last.
    const auto run = vesk_test::Run("ffprobe -v error -show_entries format_tags:stream_tags -of default=nw=1 " +
                                    vesk_test::ShellQuote(path));
    std::map<std::string, std::string> tags;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        // The line is split at its first equals sign, so a value may contain more of them. In
        // "TAG:company_name=Kit Tests" the sign is at 16: the key is the 12 characters from
        // position 4 and the value starts at 17.
        if (line.rfind("TAG:", 0) == 0 && equals != std::string::npos) tags[line.substr(4, equals - 4)] = line.substr(equals + 1);
    }
    return tags;
}

// ffmpeg ends its strings with U+0000; ffprobe prints them without it.
std::string Narrow(std::wstring text) {
    // At most one terminator is removed, so a second one would show up as a difference. Each wide
    // character is cut to a char, which keeps ASCII text as it is and suits the names given to
    // ffmpeg here.
    if (!text.empty() && text.back() == 0) text.pop_back();
    return std::string(text.begin(), text.end());
}

std::string VersionText(const MXFProductVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) + "." +
           std::to_string(v.build) + "." + std::to_string(v.release);
}

// The fraction is counted in steps of 4 ms in spite of the field's name: a count of 62 prints as
// .248000. The .25 s in the samples' creation time is no multiple of 4 ms and cannot be held
// exactly.
std::string DateText(const MXFTimestamp& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u000Z", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.quarterMilliseconds * 4u);
    return text;
}

// Frames are counted straight through, with no dropped numbers, and base must not be zero. With
// base 25, frame 916813 is 36672 seconds and 13 frames: 36672 / 3600 is 10, 611 % 60 is 11 and
// 36672 % 60 is 12, giving 10:11:12:13.
std::string TimecodeText(long long frames, unsigned base) {
    char text[80];
    const long long seconds = frames / base;
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60,
                  frames % base);
    return text;
}

// The track numbers of the essence elements the file's body holds (the last four bytes of each
// generic-container element key).
std::set<unsigned> ElementTrackNumbers(const Bytes& file) {
    std::set<unsigned> numbers;
    for (const Packet& packet : Walk(file)) {
        const KLVKey& key = packet.key;
        // Bytes 6 and 7 are left out of the comparison, so keys that differ there still count as
        // essence elements.
        if (key[0] == 0x06 && key[1] == 0x0E && key[2] == 0x2B && key[3] == 0x34 && key[4] == 0x01 && key[5] == 0x02 &&
            key[8] == 0x0D && key[9] == 0x01 && key[10] == 0x03 && key[11] == 0x01 && key[12] != 0x04 /* system */) {
            // Each byte is made unsigned before the shift, since shifting a large byte by 24 as an
            // int would run into the sign bit. Bytes 16 01 03 01 give 0x16010301. An element comes
            // again with later pictures, and the set reduces those repeats to one number.
            numbers.insert(unsigned(key[12]) << 24 | unsigned(key[13]) << 16 | unsigned(key[14]) << 8 | key[15]);
        }
    }
    return numbers;
}

// The model's values against ffprobe's tags, mediainfo's track IDs and the file's essence keys.
void CheckAgainstTools(const std::string& path, const Preface& preface, bool sound) {
    // Not const, because operator[] adds an empty string for a tag ffprobe did not print; such a
    // tag then compares as empty. The ASSERTs in here leave just this function, and the calling
    // test goes on.
    auto tags = Tags(path);
    ASSERT_EQ(preface.getIdentificationCount(), 1u);
    const Identification& id = *preface.getIdentificationAt(0);
    EXPECT_EQ(Narrow(id.getCompanyName()), tags["company_name"]);
    EXPECT_EQ(Narrow(id.getProductName()), tags["product_name"]);
    // The tag itself is checked against the command line too. Without that, a name missing from
    // both the model and ffprobe's output would compare equal as two empty strings. The same holds
    // for the version and the package names below.
    EXPECT_EQ(tags["company_name"], "Kit Tests");
    EXPECT_EQ(Narrow(id.getVersionString()), tags["product_version"]);
    EXPECT_EQ(tags["product_version"], "3.1");
    EXPECT_EQ(metadata_errors::printUID(id.getProductUID()), tags["product_uid"]);
    EXPECT_EQ(DateText(id.getModificationDate()), tags["modification_date"]);
    // Compared down to the second only: the fraction given to ffmpeg is not a multiple of the 4 ms
    // step of the timestamp.
    EXPECT_EQ(tags["modification_date"].substr(0, 19), "2021-03-04T05:06:07");
    ASSERT_TRUE(id.hasProductVersion());
    EXPECT_EQ(VersionText(id.getProductVersion()), tags["product_version_num"]);
    ASSERT_TRUE(id.hasToolkitVersion());
    EXPECT_EQ(VersionText(id.getToolkitVersion()), tags["toolkit_version_num"]);
    ASSERT_TRUE(id.hasPlatform());
    EXPECT_EQ(Narrow(id.getPlatform()), tags["application_platform"]);
    EXPECT_EQ(metadata_errors::printUID(id.getThisGenerationUID()), tags["generation_uid"]);

    const ContentStorage& storage = *preface.getContentStorage();
    ASSERT_EQ(storage.getPackageCount(), 2u);
    auto material = boost::dynamic_pointer_cast<MaterialPackage const>(storage.getPackageAt(0));
    auto source = boost::dynamic_pointer_cast<SourcePackage const>(storage.getPackageAt(1));
    ASSERT_TRUE(material && source);
    EXPECT_EQ(FfprobeUMID(material->getPackageUID()), tags["material_package_umid"]);
    EXPECT_EQ(FfprobeUMID(source->getPackageUID()), tags["file_package_umid"]);
    EXPECT_EQ(Narrow(material->getName()), tags["material_package_name"]);
    EXPECT_EQ(tags["material_package_name"], "Main Package");
    EXPECT_EQ(Narrow(source->getName()), tags["file_package_name"]);
    EXPECT_EQ(tags["file_package_name"], "File Package");
    ASSERT_EQ(storage.getEssenceContainerDataCount(), 1u);
    // This reference is a package UID and not an instance UID, so the model parser does not
    // resolve it as part of the tree; it has to be compared by value.
    EXPECT_TRUE(storage.getEssenceContainerDataAt(0)->getLinkedPackageUID() == source->getPackageUID());

    // Durations and edit rates as ffprobe gives the picture stream; the timecode as its format tag.
    const auto probe = vesk_test::Run("ffprobe -v error -select_streams v:0 -show_entries stream=time_base,duration_ts "
                                      "-of default=nw=1:nk=1 " + vesk_test::ShellQuote(path));
    // nk=1 drops the key names, so the values are told apart by their order alone: time base, then
    // duration. The DV sample's three pictures at 25 per second give "1/25" and "3".
    std::istringstream values(probe.output);
    std::string timeBase, durationTs;
    values >> timeBase >> durationTs;
    const auto videoIDs = vesk_test::Run("mediainfo --Inform='Video;%ID%' " + vesk_test::ShellQuote(path)).output;
    const std::set<unsigned> elementNumbers = ElementTrackNumbers(FileBytes(path));
    std::set<unsigned> sourceNumbers;
    bool pictureFound = false;
    // Both pointers are converted to one type so that the braced list can be deduced. The
    // comparison with `source` further down still works, as it compares the objects pointed to.
    for (const auto& package : {boost::static_pointer_cast<GenericPackage const>(material),
                                boost::static_pointer_cast<GenericPackage const>(source)}) {
        // One timecode track and one picture track, and a sound track where the sample has sound.
        ASSERT_EQ(package->getTrackCount(), sound ? 3u : 2u);
        for (unsigned long i = 0; i < package->getTrackCount(); ++i) {
            auto track = boost::dynamic_pointer_cast<TimelineTrack const>(package->getTrackAt(i));
            ASSERT_TRUE(track);
            auto sequence = boost::dynamic_pointer_cast<Sequence const>(track->getSegment());
            ASSERT_TRUE(sequence);
            // Compared for the sound track as well, so its duration has to be counted in pictures,
            // not in audio samples.
            EXPECT_EQ(std::to_string(sequence->getDuration()), durationTs);
            if (i == 0) {
                // A time base is the inverse of an edit rate: 25/1 has to appear as "1/25".
                EXPECT_EQ(std::to_string(track->getEditRate().denominator) + "/" + std::to_string(track->getEditRate().numerator),
                          timeBase);
                auto timecode = boost::dynamic_pointer_cast<TimecodeComponent const>(sequence->getComponentAt(0));
                ASSERT_TRUE(timecode);
                EXPECT_EQ(TimecodeText(timecode->getStartTimecode(), timecode->getRoundedTimecodeBase()), tags["timecode"]);
            }
            // Material tracks and timecode tracks have no number; the file's essence tracks the
            // numbers of its elements.
            const unsigned number = track->hasTrackNumber() ? track->getTrackNumber() : 0;
            if (package == source && i > 0) {
                sourceNumbers.insert(number);
                // mediainfo ends its output with a line feed, which is added here to make the
                // texts equal. The match has to occur on an essence track of the source package.
                if (std::to_string(track->getTrackID()) + "\n" == videoIDs) pictureFound = true;
            } else {
                EXPECT_EQ(number, 0u);
            }
        }
    }
    // Equality of the sets works both ways: no essence track without elements in the body, and no
    // element without a track. The size check that follows rules out two empty sets and two tracks
    // sharing one number.
    EXPECT_EQ(sourceNumbers, elementNumbers);
    EXPECT_EQ(elementNumbers.size(), sound ? 2u : 1u);
    EXPECT_TRUE(pictureFound) << videoIDs;
}

// Set by set, the coded header holds the file's sets (by instance UID) with the file's values, but
// for those `changed`.
void CheckSetsAsInFile(const std::vector<MXFPrimedSet>& coded, const std::vector<MXFPrimedSet>& file,
                       const std::set<MXFUID>& changed = {}) {
    // The map points into `file`, which must stay unchanged while it is in use. Order and
    // completeness are not checked here, since a set missing from `coded` is simply never looked
    // up; the callers compare the UID list for that.
    std::map<MXFUID, const MXFPrimedSet*> byUid;
    for (const MXFPrimedSet& set : file) byUid[UidOf(set)] = &set;
    for (const MXFPrimedSet& set : coded) {
        const MXFUID uid = UidOf(set);
        SCOPED_TRACE(metadata_errors::printUID(uid));
        // Has to come before the lookup by operator[], which would add a null pointer for an
        // unknown UID that is then dereferenced. As the function ends here, the remaining sets go
        // unchecked.
        ASSERT_TRUE(byUid.count(uid));
        const MXFPrimedSet& original = *byUid[uid];
        EXPECT_TRUE(set.key == original.key);
        // A changed set must still have the key it had in the file; just its values are exempt.
        if (changed.count(uid)) continue;
        MXFPropertyMap expected = original.properties;
        if (set.key == keys::sets::Preface) {
            // Works on the copy of the properties, so the file's set stays as it was read and can
            // be compared again.
            EXPECT_TRUE(AsTheKitCodesIt(expected));
        }
        EXPECT_TRUE(set.properties == expected);
    }
}

// `sound` decides the counts that CheckAgainstTools expects: three tracks per package and two
// essence elements with sound, two and one without.
struct HeaderCase {
    const Sample* sample;
    bool sound;
    bool unknownDescriptors;  // ffmpeg's MPEG-2 and AES3 descriptors
};

TEST(MetadataFormatModel, FfmpegHeadersParseIntoOnePrefaceAndCodeBack) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    for (const HeaderCase& c : {HeaderCase{&kD10, true, false}, HeaderCase{&kDV, false, false},
                                HeaderCase{&kMpeg, true, true}}) {
        SCOPED_TRACE(c.sample->name);
        const std::string& path = SampleFile(*c.sample);
        const Bytes header = HeaderOf(path);
        // The same bytes are read twice, here as plain sets and below as a model. The plain sets
        // give the values and UIDs to compare with, without going through the set classes under
        // test.
        const SetRecorder file = FileSets(header);
        MXFFormatMetadataModelFactory factory;
        Model model;
        ParseModel(header, factory, model);
        EXPECT_EQ(ReportText(model.factoryErrors->reports), "");
        std::set<MXFUID> unknown, changed;
        if (c.unknownDescriptors) {
            // Exactly the two descriptors' warnings, and one for the references left to them.
            std::string expected;
            // The warnings are expected in file order, as they are given while the sets are read.
            // The multiple descriptor counts as changed because the references to the two unknown
            // sets are lost from it.
            for (const MXFPrimedSet& set : file.sets) {
                if (set.key == kMpegDescriptor || set.key == kAES3Descriptor) {
                    expected += "warning 4c4f0001 unrecognized (dark) metadata - " + Text(set.key) + ";";
                    unknown.insert(UidOf(set));
                }
                if (set.key == keys::sets::MultipleDescriptor) changed.insert(UidOf(set));
            }
            // Fatal, because both sets must be filled before the first element of `unknown` is
            // read below.
            ASSERT_EQ(unknown.size(), 2u);
            ASSERT_EQ(changed.size(), 1u);
            // Two references are left open but one warning is given, and it names a single UID:
            // the smaller of the two, which is the first in the ordered set.
            expected += "warning 4c4f0009 model has dangling references - " + metadata_errors::printUID(*unknown.begin()) + ";";
            EXPECT_EQ(ReportText(model.errors.reports), expected);
        } else {
            EXPECT_EQ(ReportText(model.errors.reports), "");
        }
        // One object handed on means that each parsed set hangs from the preface; an unreferenced
        // one would be counted as well.
        ASSERT_EQ(model.models.events, (std::vector<std::string>{"start", "model(1)", "end"}));
        EXPECT_EQ(WithoutLengthForms(model.headerErrors.reports), "");
        ASSERT_TRUE(model.preface);
        CheckAgainstTools(path, *model.preface, c.sound);

        // Coded back: the file's sets less the unknown ones, depth-first, with the file's values.
        MXFFormatMetadataModelFactory coding;
        // Coded by a factory that has parsed nothing, so it has to find the factory for each type
        // through canCode and cannot draw on lookups cached during parsing.
        const Bytes coded = ModelBytes(coding, model.preface);
        const SetRecorder again = FileSets(coded);
        EXPECT_EQ(again.sets.size(), file.sets.size() - unknown.size());
        std::vector<MXFUID> order;
        TreeOrder(model.preface, order);
        EXPECT_TRUE(Uids(again.sets) == order);
        EXPECT_TRUE(again.sets.front().key == keys::sets::Preface);
        EXPECT_TRUE(again.sets[1].key == keys::sets::Identification);
        EXPECT_TRUE(again.sets[2].key == keys::sets::ContentStorage);
        // The default factory codes a content storage's packages ahead of its essence container
        // data, so with one such set it ends the header.
        EXPECT_TRUE(again.sets.back().key == keys::sets::EssenceContainerData);
        CheckSetsAsInFile(again.sets, file.sets, changed);
        if (c.unknownDescriptors) {  // the multiple descriptor keeps none of its two sub-descriptors
            for (const MXFPrimedSet& set : again.sets) {
                if (changed.count(UidOf(set))) {
                    // An empty batch is still written with its eight-byte head: a big-endian count
                    // of 0 followed by the item length of 16, the size of a UID.
                    EXPECT_EQ(set.properties.at(keys::multipleDescriptor::subDescriptors.key), Bytes({0, 0, 0, 0, 0, 0, 0, 16}));
                }
            }
        }

        // The coded header parses without report to a model that codes to the same bytes.
        MXFFormatMetadataModelFactory reparsing;
        Model back;
        ParseModel(coded, reparsing, back);
        // Here the header parser's reports are taken unfiltered, so in contrast to ffmpeg's own
        // headers not even a note about a BER length form is allowed.
        EXPECT_EQ(ReportText(back.headerErrors.reports) + ReportText(back.errors.reports) +
                      ReportText(back.factoryErrors->reports), "");
        ASSERT_TRUE(back.preface);
        CheckAgainstTools(path, *back.preface, c.sound);
        // Coding must be a fixed point: bytes to model and back to the same bytes. The factory
        // that parsed the model codes it here, so one instance has to serve both directions.
        EXPECT_TRUE(ModelBytes(reparsing, back.preface) == coded);
    }
}

// The structural-set factories with the content storage's essence container data and the source
// package's descriptor coded first.
class DataAndDescriptorFirst : public MXFMetadataModelFactory {
public:
    DataAndDescriptorFirst() {
        // The vector is copied before the temporary factory ends, and the shared pointers keep its
        // set factories alive. Replacing two entries in place keeps the order and number of the
        // list.
        factories = MXFFormatMetadataModelFactory().getFactories();
        // Positions 2 and 16 are those of the content storage and the source package in the table
        // of the first test. The argument true makes each code the named child ahead of its other
        // children.
        factories.at(2) = boost::make_shared<ContentStorageFactory>(true);
        factories.at(16) = boost::make_shared<SourcePackageFactory>(true);
    }
    std::vector<boost::shared_ptr<MXFMetadataFactory>> factories;
    std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() override { return factories; }
};

TEST(MetadataFormatModel, EssenceContainerDataAndDescriptorFirst) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Bytes header = HeaderOf(SampleFile(kD10));
    const SetRecorder file = FileSets(header);
    MXFFormatMetadataModelFactory factory;
    Model model;
    ParseModel(header, factory, model);
    ASSERT_TRUE(model.preface);
    DataAndDescriptorFirst first;
    const Bytes firstBytes = ModelBytes(first, model.preface);
    const SetRecorder coded = FileSets(firstBytes);
    std::vector<MXFUID> order;
    // The two flags must mirror the two replaced factories, or the expected order is that of the
    // default coding.
    TreeOrder(model.preface, order, true, true);
    EXPECT_TRUE(Uids(coded.sets) == order);
    // Right behind the content storage and the source package respectively.
    ASSERT_GT(coded.sets.size(), 4u);
    EXPECT_TRUE(coded.sets[2].key == keys::sets::ContentStorage);
    EXPECT_TRUE(coded.sets[3].key == keys::sets::EssenceContainerData);
    for (size_t i = 0; i + 1 < coded.sets.size(); ++i) {
        if (coded.sets[i].key == keys::sets::SourcePackage) {
            // The sample has picture and sound, so the package's descriptor is a multiple
            // descriptor. Its place directly behind the package shows that no track was coded in
            // between.
            EXPECT_TRUE(coded.sets[i + 1].key == keys::sets::MultipleDescriptor);
        }
    }
    CheckSetsAsInFile(coded.sets, file.sets);
    // Parsed again it is the same model.
    Model back;
    MXFFormatMetadataModelFactory reparsing;
    ParseModel(firstBytes, reparsing, back);
    EXPECT_EQ(ReportText(back.errors.reports), "");
    ASSERT_TRUE(back.preface);
    // The order of the sets in the stream is not part of the model. Once both models are coded by
    // factories of the default kind, the difference between the two headers has to be gone.
    EXPECT_TRUE(ModelBytes(reparsing, back.preface) == ModelBytes(factory, model.preface));
}

// ---- Edited headers -------------------------------------------------------------------------

const MXFPrimedSet& FirstOf(const std::vector<MXFPrimedSet>& sets, const KLVKey& key) {
    // Returns a reference into the caller's vector, so it is valid only as long as that vector
    // lives and is not changed.
    for (const MXFPrimedSet& set : sets) {
        if (set.key == key) return set;
    }
    throw std::runtime_error("no such set");
}

MXFPrimedSet WithUid(MXFPrimedSet set, int n) {
    // Just the identity changes in the copy: its references still name the children of the set it
    // was copied from, unless the caller replaces them.
    set.properties[keys::metadataRoot::instanceUID.key] = UidBytes(Uid(n));
    return set;
}

// The edited sets coded with the file's primer, then through both parsers.
std::string EditedReports(const SetRecorder& file, const std::vector<MXFPrimedSet>& sets, Model& model) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    MXFMetadataCoder coder(&writer);
    coder.startMetadata();
    // The primer maps the sets' local tags to property keys, so it goes ahead of the first set.
    // The file's own entries are used, so the edited sets keep the tags ffmpeg gave them.
    coder.primer(file.primerEntries);
    for (const MXFPrimedSet& set : sets) coder.primedSet(set);
    coder.endMetadata();
    const std::string text = out.str();
    MXFFormatMetadataModelFactory factory;
    ParseModel(Bytes(text.begin(), text.end()), factory, model);
    // The model parser's reports come first, then the factory's, whatever their order in time.
    // Those of the header parser stay in model.headerErrors and are not part of the text.
    return ReportText(model.errors.reports) + ReportText(model.factoryErrors->reports);
}

TEST(MetadataFormatModel, EditedHeadersGiveExactReports) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const SetRecorder file = FileSets(HeaderOf(SampleFile(kDV)));
    const std::vector<MXFPrimedSet>& sets = file.sets;
    ASSERT_TRUE(sets.front().key == keys::sets::Preface);
    const std::string trackUid = metadata_errors::printUID(UidOf(FirstOf(sets, keys::sets::TimelineTrack)));
    MXFUID segment;
    mxfutil::internalize(FirstOf(sets, keys::sets::TimelineTrack).properties.at(keys::track::segment.key), segment);
    const std::string segmentUid = metadata_errors::printUID(segment);
    const std::string newUid = metadata_errors::printUID(Uid(1));
    // Each case starts from a fresh copy of the file's sets. The edits take the sets they append
    // from the untouched original, as references into the copy may become invalid when it grows.
    auto edited = [&](const std::function<void(std::vector<MXFPrimedSet>&)>& edit) {
        std::vector<MXFPrimedSet> copy = sets;
        edit(copy);
        return copy;
    };
    // The reference is good until the vector grows, so an edit has to use it before it appends a
    // set.
    auto track = [](std::vector<MXFPrimedSet>& s) -> MXFPrimedSet& {
        return *std::find_if(s.begin(), s.end(), [](const MXFPrimedSet& set) { return set.key == keys::sets::TimelineTrack; });
    };

    struct EditCase {
        const char* name;
        std::vector<MXFPrimedSet> sets;
        std::string reports;
        size_t modelSize;  // objects handed on
    };
    const EditCase cases[] = {
        // The first track's segment names a new identification, set last; its sequence is left over.
        {"segment is an identification", edited([&](std::vector<MXFPrimedSet>& s) {
             // The reference stays open until the last set arrives, and an identification is then
             // refused as a segment, so it also ends up dangling. Three objects are handed on: the
             // preface, the new identification and the sequence that lost its owner. The last
             // warning names just the sequence.
             track(s).properties[keys::track::segment.key] = UidBytes(Uid(1));
             s.push_back(WithUid(FirstOf(sets, keys::sets::Identification), 1));
         }),
         "error 4c4f0006 invalid reference - " + newUid + " - assertion failure: object is value type;"
         "warning 4c4f0009 model has dangling references - " + newUid + ";"
         "warning 4c4f0008 unreferenced objects - " + segmentUid + ";",
         3},
        // The identification once more, last.
        {"duplicate instance UID", edited([&](std::vector<MXFPrimedSet>& s) { s.push_back(FirstOf(sets, keys::sets::Identification)); }),
         "error 4c4f0004 duplicate MetadataRoot.instanceUID - " +
             metadata_errors::printUID(UidOf(FirstOf(sets, keys::sets::Identification))) + ";"
             "warning 4c4f0008 unreferenced objects - " + metadata_errors::printUID(UidOf(FirstOf(sets, keys::sets::Identification))) + ";",
         2},
        // The material package's timecode component left out.
        {"missing component", edited([&](std::vector<MXFPrimedSet>& s) {
             // The sequence stays in its track with an open reference, so nothing is without an
             // owner and the preface is the one object handed on.
             s.erase(std::find_if(s.begin(), s.end(), [](const MXFPrimedSet& set) { return set.key == keys::sets::TimecodeComponent; }));
         }),
         "warning 4c4f0009 model has dangling references - " +
             metadata_errors::printUID(UidOf(FirstOf(sets, keys::sets::TimecodeComponent))) + ";",
         1},
        // A new sequence, set last, whose one component is itself.
        {"sequence containing itself", edited([&](std::vector<MXFPrimedSet>& s) {
             // By the time its components are resolved the sequence itself is already known, hence
             // the backward reference. It cannot own itself, so it is left both dangling and
             // unreferenced and is handed on next to the preface.
             MXFPrimedSet sequence = WithUid(FirstOf(sets, keys::sets::Sequence), 1);
             sequence.properties[keys::sequence::components.key] = UidBatch({Uid(1)});
             s.push_back(sequence);
         }),
         "warning 4c4f0007 backward strong reference - " + newUid + ";"
         "error 4c4f0006 invalid reference - " + newUid + " - assertion failure: object does not own this;"
         "warning 4c4f0009 model has dangling references - " + newUid + ";"
         "warning 4c4f0008 unreferenced objects - " + newUid + ";",
         2},
        // The first track set first.
        {"track first", edited([&](std::vector<MXFPrimedSet>& s) {
             auto found = std::find_if(s.begin(), s.end(), [](const MXFPrimedSet& set) { return set.key == keys::sets::TimelineTrack; });
             // Moves one set and keeps the order of the rest: preface, identification, storage,
             // track becomes track, preface, identification, storage. The package then refers back
             // to a track already read and takes it over, so in spite of the error the preface is
             // the one object handed on.
             std::rotate(s.begin(), found, found + 1);
         }),
         "warning 4c4f0007 backward strong reference - " + trackUid + ";"
         "error 4c4f000a first object is not model root;",
         1},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        // The whole text is compared, so an additional report or a different order fails the case
        // as well.
        EXPECT_EQ(EditedReports(file, c.sets, model), c.reports);
        // The rest is read: the preface comes first and holds its content storage and packages.
        ASSERT_EQ(model.models.objects.size(), c.modelSize);
        ASSERT_TRUE(model.preface);
        ASSERT_EQ(model.preface->getContentStorage()->getPackageCount(), 2u);
        // Still one after an identification has been added or repeated: the added set is handed on
        // separately and does not enter the preface's list.
        EXPECT_EQ(model.preface->getIdentificationCount(), 1u);
        auto source = boost::dynamic_pointer_cast<SourcePackage>(model.preface->getContentStorage()->getPackageAt(1));
        ASSERT_TRUE(source);
        // The sample has no sound, so the source package refers to the picture descriptor itself
        // and not to a multiple descriptor.
        EXPECT_TRUE(boost::dynamic_pointer_cast<CDCIPictureDescriptor>(source->getDescriptor()));
    }
}

}  // namespace
