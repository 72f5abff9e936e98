// ffmpeg's headers through the model factories of the descriptor families: MPEG-2 4:2:2 pictures
// with 24-bit PCM, D-10 and AVC pictures. The descriptors agree with what ffprobe and mediainfo
// report of the streams, the model codes back to the file's sets and values, and a property no
// factory knows travels through a family set unchanged.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "descriptor_families.h"
#include "ffmpeg_samples.h"
#include "metadata_test_sets.h"
#include "mxf_file_support.h"
#include "structural_sets.h"

namespace {

using namespace klv_test;
using namespace metadata_test;
namespace keys = mxfkeys;

// With `-b:v`, `-minrate` and `-maxrate` all at 50M the stream has one constant rate, so the
// descriptor's bit rate can be compared exactly with what the tools print. The sine source is
// mono, which gives one 24-bit channel at 48000 Hz for the sound checks.
const Sample kMpeg422 = {"families_mpeg422", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi "
                                             "-i sine=sample_rate=48000 -frames:v 3 -c:v mpeg2video -pix_fmt yuv422p "
                                             "-b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -c:a pcm_s24le "
                                             "-shortest -f mxf %F"};
// `-f mxf_d10` selects ffmpeg's D-10 muxer, and `-g 1` makes every picture an intra picture. The
// mono sine is spread over four channels by `-ac 4`, so the channel count here differs from that
// of the other two samples.
const Sample kD10 = {"families_d10", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi "
                                     "-i sine=sample_rate=48000 -frames:v 2 -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 50M "
                                     "-minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -g 1 "
                                     "-flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
                                     "-c:a pcm_s24le -ar 48000 -ac 4 -shortest -f mxf_d10 %F"};
// Profile and level are fixed on the command line because the AVC sub-descriptor is compared with
// both. Level 4.1 appears in ffprobe and in the descriptor as the number 41, which is 0x29.
const Sample kAvc = {"families_avc", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi "
                                     "-i sine=sample_rate=48000 -frames:v 3 -c:v libx264 -pix_fmt yuv420p -profile:v high "
                                     "-level 4.1 -c:a pcm_s24le -shortest -f mxf %F"};

// ffprobe's entries of one stream ("v:0", "a:0") as key=value.
std::map<std::string, std::string> Probe(const std::string& path, const std::string& stream) {
    // `noprint_wrappers=1` drops the section lines around the entries and leaves bare key=value
    // lines, the only form the loop below understands.
    const auto run = vesk_test::Run("ffprobe -v error -select_streams " + stream +
                                    " -show_entries stream=bit_rate,profile,level,channels,bits_per_sample,sample_rate "
                                    "-of default=noprint_wrappers=1 " + vesk_test::ShellQuote(path));
    std::map<std::string, std::string> entries;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        // The split is at the first equals sign, so a value may itself contain one; a line without
        // any is skipped. An entry ffprobe did not print is simply absent from the map, and a
        // caller's `at()` then throws and fails the test.
        const size_t equals = line.find('=');
        if (equals != std::string::npos) entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
}

std::string MediaInfo(const std::string& path, const std::string& field) {
    // The field holds a semicolon, as in "Video;%BitRate%", which would end the shell command if
    // it were not quoted. The line ends printed after the value are stripped below, so that the
    // text can be compared directly.
    std::string text = vesk_test::Run("mediainfo " + vesk_test::ShellQuote("--Inform=" + field) + " " + vesk_test::ShellQuote(path)).output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Records the sets as the metadata parser delivers them, with no model factory involved. That
// makes the result an independent reference for what the factories read and code.
SetRecorder FileSets(const Bytes& header) {
    SetRecorder sets;
    MXFMetadataParser parser(&sets);
    MemoryStream in(header, true);
    GenericKLVReader reader(&parser);
    reader.read(in);
    return sets;
}

// The raw UID bytes become a map key. The string is built from a range, so zero bytes inside the
// UID are kept. A set without an instance UID makes `at()` throw.
std::string UidText(const MXFPrimedSet& set) {
    const Bytes& uid = set.properties.at(MetadataRootFactory::INSTANCE_UID_KEY);
    return std::string(uid.begin(), uid.end());
}

struct FileModel {
    // Null when the parser delivered no model, so each test asserts it before going on.
    boost::shared_ptr<MetadataRoot> root;
    ParsedSets sets;  // every set the families' factory takes, by itself
};

// The header through the model parser (no report but ffmpeg's short length forms), coded back to
// every set of the file with its values.
FileModel ParseAndCodeBack(const std::string& path) {
    const Bytes header = HeaderMetadata(FileBytes(path)).whole;
    const SetRecorder file = FileSets(header);
    FamiliesModelFactory factory;
    // Reports arrive in two places: the factory's own handler, and the recorder handed to the
    // parser. Both lists are joined below, so a complaint in either fails the check.
    auto factoryErrors = boost::make_shared<ErrorRecorder>();
    factory.setErrorHandler(factoryErrors);
    ModelRecorder models;
    ErrorRecorder errors;
    ParseModelBytes(header, factory, models, errors);
    std::vector<Report> reports = factoryErrors->reports;
    for (const Report& report : errors.reports) {
        // `rfind` with position 0 matches only at the start of the message, so this is a prefix
        // test. Just the reports that begin with these words are dropped.
        if (report.message.rfind("non-standard BER length form - ", 0) != 0) reports.push_back(report);
    }
    EXPECT_EQ(ReportText(reports), "");
    EXPECT_EQ(models.events, (std::vector<std::string>{"start", "model(1)", "end"}));
    FileModel model;
    // The EXPECT above does not stop the function, and `front()` on an empty list would be
    // undefined. The caller sees the null root instead.
    if (models.objects.empty()) return model;
    model.root = models.objects.front();

    const SetRecorder coded = FileSets(ModelBytes(factory, model.root));
    // The loop below walks the coded sets only, so a set of the file that was lost in coding would
    // go unnoticed there. The equal counts catch it.
    EXPECT_EQ(coded.sets.size(), file.sets.size());
    std::map<std::string, const MXFPrimedSet*> byUid;
    for (const MXFPrimedSet& set : file.sets) byUid[UidText(set)] = &set;
    for (const MXFPrimedSet& set : coded.sets) {
        SCOPED_TRACE(Text(set.key));
        const auto original = byUid.find(UidText(set));
        EXPECT_TRUE(original != byUid.end());
        if (original == byUid.end()) continue;
        EXPECT_TRUE(set.key.identical(original->second->key));
        // A copy, because the Preface's expected values go through `AsTheKitCodesIt` first while
        // the recorded file stays as read. The other sets have to match without any adjustment.
        MXFPropertyMap expected = original->second->properties;
        if (set.key == keys::sets::Preface) { EXPECT_TRUE(AsTheKitCodesIt(expected)); }
        EXPECT_TRUE(set.properties == expected);
    }
    // Parsed from the file's sets and not from the coded ones, so the tests' later checks speak
    // about what ffmpeg wrote.
    model.sets = ParseSets<FamiliesModelFactory>(file.sets);
    return model;
}

void CheckSound(const std::string& path, const SoundDescriptor& sound) {
    const auto probe = Probe(path, "a:0");
    EXPECT_EQ(std::to_string(sound.getChannelCount()), probe.at("channels"));
    EXPECT_EQ(std::to_string(sound.getQuantizationBits()), probe.at("bits_per_sample"));
    // Only the numerator is compared with ffprobe's whole number of samples per second, which is
    // right only while the denominator is 1.
    EXPECT_EQ(sound.getAudioSamplingRate().denominator, 1);
    EXPECT_EQ(std::to_string(sound.getAudioSamplingRate().numerator), probe.at("sample_rate"));
}

TEST(MetadataFamilyFfmpeg, MpegVideoAndAES3DescriptorsAgreeWithTheTools) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string& path = SampleFile(kMpeg422);
    const FileModel model = ParseAndCodeBack(path);
    ASSERT_TRUE(model.root);
    const auto videos = model.sets.all<MPEGVideoDescriptor>();
    ASSERT_EQ(videos.size(), 1u);
    const MPEGVideoDescriptor& video = *videos.front();
    const auto probe = Probe(path, "v:0");
    EXPECT_EQ(std::to_string(video.getBitRate()), probe.at("bit_rate"));
    EXPECT_EQ(std::to_string(video.getBitRate()), MediaInfo(path, "Video;%BitRate%"));
    // 4:2:2 profile: the escape bit, then the level ffprobe reports (2: high).
    EXPECT_EQ(probe.at("profile"), "4:2:2");
    // With level 2 the expected byte is 0x80 | 2 = 0x82.
    EXPECT_EQ(video.getProfileAndLevel(), 0x80 | std::stoi(probe.at("level")));
    EXPECT_EQ(MediaInfo(path, "Video;%Format_Profile%"), "4:2:2@High");
    EXPECT_EQ(video.getStoredWidth(), 1920u);
    EXPECT_TRUE(video.getClosedGOP());
    EXPECT_FALSE(video.getLowDelay());
    // Absence is tested through the `has` method, since the getter of an absent optional value
    // raises an assertion failure.
    EXPECT_FALSE(video.hasSingleSequence());

    const auto sounds = model.sets.all<AES3AudioDescriptor>();
    ASSERT_EQ(sounds.size(), 1u);
    const AES3AudioDescriptor& sound = *sounds.front();
    CheckSound(path, sound);
    // For the mono 24-bit sample this is 1 * 24 / 8 = 3 bytes a block, then 3 * 48000 = 144000
    // bytes a second, and 144000 * 8 = 1152000 bits a second, the figure ffprobe must show.
    EXPECT_EQ(sound.getBlockAlign(), sound.getChannelCount() * sound.getQuantizationBits() / 8);
    EXPECT_EQ(sound.getAverageBytesPerSecond(), sound.getBlockAlign() * 48000u);
    EXPECT_EQ(std::to_string(sound.getAverageBytesPerSecond() * 8), Probe(path, "a:0").at("bit_rate"));
    EXPECT_FALSE(sound.hasFixedChannelStatusData());
}

TEST(MetadataFamilyFfmpeg, AvcSubDescriptorAgreesWithFfprobe) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string& path = SampleFile(kAvc);
    const FileModel model = ParseAndCodeBack(path);
    ASSERT_TRUE(model.root);
    EXPECT_TRUE(model.sets.all<MPEGVideoDescriptor>().empty());
    const auto pictures = model.sets.all<CDCIPictureDescriptor>();
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_EQ(pictures.front()->getGenericSubDescriptorCount(), 1u);
    const auto avc = boost::dynamic_pointer_cast<AVCVideoSubDescriptor>(pictures.front()->getGenericSubDescriptorAt(0));
    ASSERT_TRUE(avc);
    const auto probe = Probe(path, "v:0");
    // ffprobe prints the profile by name while the descriptor stores the number H.264 gives it. A
    // name outside this table stops the test at the next line with the name printed, before `at()`
    // could throw.
    const std::map<std::string, int> profiles = {{"Baseline", 66}, {"Main", 77}, {"High", 100}, {"High 10", 110}};
    ASSERT_TRUE(profiles.count(probe.at("profile"))) << probe.at("profile");
    EXPECT_EQ(avc->getProfile(), profiles.at(probe.at("profile")));
    EXPECT_EQ(std::to_string(avc->getLevel()), probe.at("level"));
    // Compared with a literal because `Probe` asks ffprobe for nothing that corresponds to it.
    EXPECT_EQ(avc->getDecodingDelay(), 0xFF);
    EXPECT_FALSE(avc->hasAverageBitRate());
    CheckSound(path, *model.sets.all<AES3AudioDescriptor>().at(0));
}

// D-10 as ffmpeg writes it: a CDCI descriptor and a plain sound descriptor, which no family claims.
TEST(MetadataFamilyFfmpeg, D10DescriptorsStayStructural) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string& path = SampleFile(kD10);
    const FileModel model = ParseAndCodeBack(path);
    ASSERT_TRUE(model.root);
    EXPECT_TRUE(model.sets.all<MPEGVideoDescriptor>().empty());
    EXPECT_TRUE(model.sets.all<WaveAudioDescriptor>().empty());
    const auto sounds = model.sets.all<SoundDescriptor>();
    ASSERT_EQ(sounds.size(), 1u);
    // `typeid` of the dereferenced pointer gives the object's real class, so a class derived from
    // `SoundDescriptor` would fail here although it could be handled as one.
    EXPECT_TRUE(typeid(*sounds.front()) == typeid(SoundDescriptor));
    CheckSound(path, *sounds.front());
}

// A property no factory knows, added to each family set of a file, is kept dark and coded back
// unchanged; the set's own values come back too.
TEST(MetadataFamilyFfmpeg, UnknownPropertiesTravelUnchanged) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const KLVKey unknown = Key({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0E, 0x0F, 0x7F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    // Five bytes with a zero in the middle, so a value cut at the first zero byte would not
    // compare equal.
    const Bytes value = {0xDE, 0xAD, 0x00, 0xBE, 0xEF};
    int families = 0;
    for (const Sample* sample : {&kMpeg422, &kAvc}) {
        // Not const: the unknown property is written into the recorded sets themselves, and the
        // same changed set then serves as the expected result of coding.
        SetRecorder file = FileSets(HeaderMetadata(FileBytes(SampleFile(*sample))).whole);
        FamiliesModelFactory factory;
        auto errors = boost::make_shared<ErrorRecorder>();
        factory.setErrorHandler(errors);
        for (MXFPrimedSet& set : file.sets) {
            if (!(set.key == keys::sets::MPEGVideoDescriptor || set.key == keys::sets::AES3AudioDescriptor ||
                  set.key == keys::sets::AVCVideoSubDescriptor)) {
                continue;
            }
            SCOPED_TRACE(Text(set.key));
            ++families;
            set.properties[unknown] = value;
            ASSERT_TRUE(factory.canParse(set.key));
            const auto object = factory.parse(set).first;
            EXPECT_TRUE(object->hasDarkProperty(unknown));
            // Exactly one dark key also shows that the factory knew every property ffmpeg had put
            // into the set.
            EXPECT_EQ(object->getDarkPropertyKeys().size(), 1u);
            ASSERT_TRUE(factory.canCode(typeid(*object)));
            const MXFPrimedSet coded = factory.code(object).first;
            EXPECT_TRUE(coded.key.identical(set.key));
            EXPECT_TRUE(coded.properties == set.properties);
        }
        // Keeping a dark property is no error, so the handler must have received nothing.
        EXPECT_EQ(ReportText(errors->reports), "");
    }
    // The first sample gives an MPEG video and an AES3 set, the second an AES3 set and an AVC
    // sub-descriptor. Without this count the test would pass even if the filter above skipped
    // every set.
    EXPECT_EQ(families, 4);
}

}  // namespace
