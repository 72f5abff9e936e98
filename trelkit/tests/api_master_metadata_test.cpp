// Master metadata from a model: ffmpeg's D-10, DV, MPEG-2 and H.264 files read through the random
// reader and compared with ffprobe (and the DV and D-10 presets with ffmpeg's descriptors), then
// models built here for the edge cases and for every refusal.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/iostreams/stream.hpp>
#include <boost/make_shared.hpp>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "model_reading.h"
#include "picture_test_support.h"
#include "trelkit/api/descriptor_presets.h"
#include "trelkit/api/file_device.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/master_metadata.h"
#include "trelkit/api/readers.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/components.h"
#include "trelkit/metadata/data_descriptors.h"
#include "trelkit/metadata/events.h"
#include "trelkit/metadata/mpeg_descriptors.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/metadata/text_based.h"
#include "trelkit/metadata/tracks.h"
#include "vesk_test/support.h"

namespace {

using boost::make_shared;
using boost::shared_ptr;
using klv_test::Failure;
using model_test::ReadModel;
using namespace picture_test;
using klv_test::Sample;
using klv_test::SampleFile;

// ---------------------------------------------------------------------------------------------
// ffmpeg's files through the random reader.

// key=value lines of ffprobe for the video stream, the audio streams and the format.
struct Probe {
    // Streams stay in ffprobe's order; the tests take entry 0 as the video stream and look for
    // audio from entry 1 on.
    std::vector<std::map<std::string, std::string>> streams;
    std::map<std::string, std::string> format;
};

// Reads ffprobe's sectioned output line by line, with `section` naming the map that the next
// key=value line goes into. A closing line clears it, so text between sections is dropped. A
// failed run is reported but still parsed, which is why the caller checks that there are streams.
Probe RunProbe(const std::string& path) {
    const auto run = vesk_test::Run("ffprobe -v error -show_streams -show_format " + vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    Probe probe;
    std::map<std::string, std::string>* section = nullptr;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        // The pointer goes into a vector that may move its elements when it grows. That does no
        // harm here, because the line that grows the vector also replaces the pointer.
        if (line == "[STREAM]") section = &probe.streams.emplace_back();
        else if (line == "[FORMAT]") section = &probe.format;
        else if (line.rfind("[/", 0) == 0) section = nullptr;
        else if (section && line.find('=') != std::string::npos)
            (*section)[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    return probe;
}

// A timecode label as a frame count at `fps` (30 for drop frame, which skips labels 0 and 1 of
// every minute but the tenth).
int64_t TimecodeFrames(const std::string& label, int fps, bool& dropFrame) {
    int h = 0, m = 0, s = 0, f = 0;
    char separator = ':';
    // The fourth conversion reads the character before the frame number, which tells the two
    // countings apart: ';' marks drop frame, ':' does not. Fewer than five converted fields means
    // the label had another shape.
    EXPECT_EQ(std::sscanf(label.c_str(), "%d:%d:%d%c%d", &h, &m, &s, &separator, &f), 5) << label;
    dropFrame = separator == ';';
    const int64_t minutes = 60 * h + m;
    int64_t frames = (int64_t(h) * 3600 + m * 60 + s) * fps + f;
    // Two labels are skipped in each minute except each tenth one. For 01:00:00;02 at 30 the plain
    // count is 108002, with 60 minutes of which 6 keep their labels, so 2 * 54 = 108 is taken off
    // and 107894 remains.
    if (dropFrame) frames -= 2 * (minutes - minutes / 10);
    return frames;
}

// One ffmpeg file and the answers that ffprobe cannot give in the same form. The essence format
// numbers used here are 0 for D-10, 1 for DV, 2 for MPEG-2 and 5 for H.264. The descriptor of an
// interlaced picture states the height of one field, so the height factor is 2 there and 1 for the
// progressive file.
struct FileCase {
    Sample sample;
    int essenceFormat;
    uint32_t bitRate;
    uint16_t profileAndLevel;  // 0xFFFF: 100 x 256 + ffprobe's level
    int fieldHeightFactor;     // ffprobe's height over the descriptor's display height
    // ffprobe counts D-10's coded frame, with the 16 lines a field that the display window (Y
    // offset 16) leaves out.
    int hiddenLines;
    // Where ffmpeg's descriptor differs from the preset: ffmpeg states co-siting (0) for every
    // picture, the DV preset the line-alternating siting (5) of 625-line 4:2:0 DV under 1.3.
    const char* presetDifferences;
};

// The D-10 commands set the buffer to the size of one frame, 30000000 / 25 = 1200000 bits and
// 50000000 / 25 = 2000000 bits, which together with the fixed minimum and maximum rates keeps the
// frames at one size. The H.264 row expects bit rate 0.
const FileCase kFiles[] = {
    {{"mm_d10_4ch", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 "
                    "-t 0.12 -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 "
                    "-rc_init_occupancy 1200000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
                    "-aspect 4:3 -c:a pcm_s16le -ar 48000 -ac 4 -timecode 10:11:12:13 -f mxf_d10 %F"},
     0, 30000000, 0, 2, 32, ""},
    {{"mm_d10_8ch", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 "
                    "-t 0.08 -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
                    "-rc_init_occupancy 2000000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
                    "-aspect 4:3 -c:a pcm_s24le -ar 48000 -ac 8 -f mxf_d10 %F"},
     0, 50000000, 0, 2, 32, ""},
    {{"mm_dv", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 "
               "-map 0:v -map 1:a -map 1:a -t 0.12 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 1 "
               "-timecode 01:02:03:04 -f mxf %F"},
     1, 25000000, 0, 2, 0, "colourSiting "},
    {{"mm_mpeg2_hl", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=30000/1001 -f lavfi "
                     "-i sine=sample_rate=48000 -map 0:v -map 1:a -map 1:a -t 0.2 -c:v mpeg2video -pix_fmt yuv422p "
                     "-profile:v 0 -level:v 2 -g 3 -bf 1 -b:v 50M -flags +ildct+ilme -top 1 -c:a pcm_s24le -ac 1 "
                     "-timecode '01:00:00;02' -f mxf %F"},
     2, 50000000, 0x82, 2, 0, ""},
    {{"mm_x264", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1280x720:rate=50 -t 0.1 -c:v libx264 "
                 "-pix_fmt yuv420p -profile:v high -level 3.2 -timecode 00:00:10:00 -f mxf %F"},
     5, 0, 0xFFFF, 1, 0, ""},
};

TEST(TrelkitMasterMetadata, FfmpegFilesAgreeWithFfprobe) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.sample.name);
        const std::string path = SampleFile(c.sample);
        const Probe probe = RunProbe(path);
        // The stream list is indexed and its keys are read with at() below, so an empty probe has
        // to end the test here.
        ASSERT_FALSE(probe.streams.empty());
        const auto& video = probe.streams[0];
        ASSERT_EQ(video.at("codec_type"), "video");

        const auto preface = ReadModel(path);
        ASSERT_TRUE(preface);
        const auto master = createTrelkitMasterMetadata(preface);

        EXPECT_EQ(master->getEssenceFormat(), c.essenceFormat);
        // The rate is compared as text with ffprobe's fraction, so it must be the same numerator
        // and denominator and not just an equal value: 30000/1001 for the MPEG-2 file.
        std::ostringstream rate;
        rate << master->getEditRate().numerator << "/" << master->getEditRate().denominator;
        EXPECT_EQ(rate.str(), video.at("r_frame_rate"));
        const bool progressive = video.at("field_order") == "progressive";
        EXPECT_EQ(master->isProgressive(), progressive);
        EXPECT_EQ(std::to_string(master->getDisplaySize().first), video.at("width"));
        // The D-10 files give 288 * 2 + 32 = 608 lines, DV 288 * 2 = 576, the MPEG-2 file 540 * 2
        // = 1080, and the progressive H.264 file 720 * 1.
        EXPECT_EQ(std::to_string(master->getDisplaySize().second * c.fieldHeightFactor + c.hiddenLines), video.at("height"));
        EXPECT_EQ(std::to_string(master->getDuration()), video.at("duration_ts"));

        // Rounds the rate up to the whole number that timecode labels count in: (30000 + 1001 - 1)
        // / 1001 is 30 in integer division, where plain 30000 / 1001 would give 29. A rate of 25/1
        // stays 25.
        const int fps = (master->getEditRate().numerator + master->getEditRate().denominator - 1) /
                        master->getEditRate().denominator;
        bool dropFrame = false;
        // Turns the label into the frame count that the master metadata holds: 10:11:12:13 at 25
        // is 36672 seconds * 25 + 13 = 916813. at() throws when the tag is absent, so the files
        // made without a -timecode option depend on ffmpeg writing a timecode of its own.
        const int64_t start = TimecodeFrames(probe.format.at("TAG:timecode"), fps, dropFrame);
        EXPECT_EQ(master->getStartTimecode(), start);
        EXPECT_EQ(master->isDropFrame(), dropFrame);

        // Channels are summed over the audio streams, so one D-10 stream with 4 channels and two
        // mono DV streams are handled alike, giving 4 and 2. Streams of other kinds are passed
        // over, and the sample size is taken from the last audio stream.
        uint32_t channels = 0;
        std::string bits;
        for (size_t i = 1; i < probe.streams.size(); ++i) {
            if (probe.streams[i].at("codec_type") != "audio") continue;
            channels += std::stoul(probe.streams[i].at("channels"));
            bits = probe.streams[i].at("bits_per_sample");
        }
        EXPECT_EQ(master->getChannelCount(), channels);
        // The text is converted only when there are channels; for the video-only file it is still
        // empty, and stoul would throw on it.
        EXPECT_EQ(master->getQuantizationBits(), channels ? std::stoul(bits) : 0u);
        for (uint32_t channel = 0; channel < channels; ++channel)
            EXPECT_TRUE(SameRational(master->getAudioSamplingRate(channel), MXFRational{48000, 1}));
        // One past the last channel is a valid question with the answer 0/1, not an error.
        EXPECT_TRUE(SameRational(master->getAudioSamplingRate(channels), MXFRational{0, 1}));

        EXPECT_EQ(master->getBitRate(), c.bitRate);
        // For H.264 the high byte is the profile, 100 for High, and the low byte the level times
        // ten. ffprobe's 32 for level 3.2 gives 100 * 256 + 32 = 25632.
        const uint16_t profileAndLevel =
            c.profileAndLevel == 0xFFFF ? uint16_t(100 * 256 + std::stoi(video.at("level"))) : c.profileAndLevel;
        EXPECT_EQ(master->getProfileAndLevel(), profileAndLevel);

        // The package identities are the model's own.
        const auto storage = preface->getContentStorage();
        // The chosen source package must be the one the essence container data links to, since the
        // body SID compared next comes from that same entry.
        EXPECT_TRUE(master->getSourcePackageUID() == storage->getEssenceContainerDataAt(0)->getLinkedPackageUID());
        EXPECT_EQ(master->getBodySID(), storage->getEssenceContainerDataAt(0)->getBodySID());
        EXPECT_NE(master->getBodySID(), 0u);
        EXPECT_EQ(master->getVersion(), preface->getVersion());
        EXPECT_FALSE(master->getProductIdentification().productName.empty());
    }
}

// The properties ffmpeg's DV and D-10 descriptors state, against the presets for their labels.
TEST(TrelkitMasterMetadata, PresetsAgreeWithFfmpegDescriptors) {
    VESK_REQUIRE_TOOL("ffmpeg");
    for (const FileCase& c : kFiles) {
        // Formats above 1 have no preset to compare with, so just the D-10 and DV rows go through
        // here.
        if (c.essenceFormat > 1) continue;
        SCOPED_TRACE(c.sample.name);
        const auto preface = ReadModel(SampleFile(c.sample));
        ASSERT_TRUE(preface);
        const auto source = trelkit::findPackage<SourcePackage>(preface->getContentStorage());
        ASSERT_TRUE(source);
        // These files carry sound beside the picture, so the source package holds a multiple
        // descriptor and the picture has to be looked up among its sub-descriptors.
        auto multiple = boost::dynamic_pointer_cast<const MultipleDescriptor>(source->getDescriptor());
        ASSERT_TRUE(multiple);
        const auto file = boost::dynamic_pointer_cast<const CDCIPictureDescriptor>(
            trelkit::findSubDescriptor<PictureDescriptor>(multiple));
        ASSERT_TRUE(file);
        // The preset is chosen by the label that ffmpeg wrote, so the comparison also covers the
        // mapping from container label to preset.
        const KLVKey container = file->getEssenceContainer();
        const auto preset = c.essenceFormat == 0 ? trelkit::createD10PictureDescriptor(container)
                                                 : trelkit::createDVPictureDescriptor(container, preface->getVersion());
        std::vector<std::string> differ;
        // Collects the names of properties that are stated in the file and differ. A property the
        // file leaves out is no difference; required ones pass true for `stated`.
        const auto compare = [&](const char* name, bool stated, bool equal) {
            if (stated && !equal) differ.push_back(name);
        };
        compare("sampleRate", true, SameRational(file->getSampleRate(), preset->getSampleRate()));
        compare("frameLayout", true, file->getFrameLayout() == preset->getFrameLayout());
        compare("storedWidth", true, file->getStoredWidth() == preset->getStoredWidth());
        compare("storedHeight", true, file->getStoredHeight() == preset->getStoredHeight());
        // The arguments are evaluated before compare() can look at `stated`, so the has...() test
        // is repeated in front of the getter; without it the getter would also run for an absent
        // property.
        compare("sampledWidth", file->hasSampledWidth(), file->hasSampledWidth() && file->getSampledWidth() == 720);
        compare("sampledHeight", file->hasSampledHeight(),
                file->hasSampledHeight() && file->getSampledHeight() == preset->getSampledHeight());
        compare("displayWidth", file->hasDisplayWidth(), file->hasDisplayWidth() && file->getDisplayWidth() == 720);
        compare("displayHeight", file->hasDisplayHeight(),
                file->hasDisplayHeight() && file->getDisplayHeight() == preset->getDisplayHeight());
        compare("displayYOffset", file->hasDisplayYOffset(),
                file->hasDisplayYOffset() && file->getDisplayYOffset() == preset->getDisplayYOffset());
        compare("aspectRatio", true, SameRational(file->getAspectRatio(), preset->getAspectRatio()));
        compare("videoLineMap", true, file->getVideoLineMap() == preset->getVideoLineMap());
        compare("pictureEssenceCoding", file->hasPictureEssenceCoding(),
                file->hasPictureEssenceCoding() && file->getPictureEssenceCoding() == preset->getPictureEssenceCoding());
        compare("componentDepth", true, file->getComponentDepth() == preset->getComponentDepth());
        compare("horizontalSubsampling", true, file->getHorizontalSubsampling() == preset->getHorizontalSubsampling());
        compare("verticalSubsampling", file->hasVerticalSubsampling(),
                file->hasVerticalSubsampling() && file->getVerticalSubsampling() == preset->getVerticalSubsampling());
        compare("colourSiting", file->hasColourSiting(),
                file->hasColourSiting() && file->getColourSiting() == preset->getColourSiting());
        // The reference levels and the range are held against the plain 8-bit video numbers 16,
        // 235 and 225 instead of the preset's values.
        compare("blackReferenceLevel", file->hasBlackReferenceLevel(),
                file->hasBlackReferenceLevel() && file->getBlackReferenceLevel() == 16);
        compare("whiteReferenceLevel", file->hasWhiteReferenceLevel(),
                file->hasWhiteReferenceLevel() && file->getWhiteReferenceLevel() == 235);
        compare("colourRange", file->hasColourRange(), file->hasColourRange() && file->getColourRange() == 225);
        // Each name is followed by a space, and the expected text in kFiles has to be written the
        // same way, as in "colourSiting " with its trailing space. The order is that of the
        // compare() calls.
        std::string joined;
        for (const std::string& name : differ) joined += name + " ";
        EXPECT_EQ(joined, c.presetDifferences) << "ffmpeg's " << c.sample.name << " descriptor against the preset";
    }
}

// ---------------------------------------------------------------------------------------------
// Models built here.

UMID MakeUMID(unsigned char tag) {
    UMID umid;
    std::fill(std::begin(umid.bytes), std::end(umid.bytes), 0);
    umid.bytes[0] = 0x06;
    umid.bytes[31] = tag;
    return umid;
}

// The duration is put on the sequence and left off the timecode component inside it. The refusal
// case for a missing duration removes it from this same place.
shared_ptr<Sequence> TimecodeSequence(int64_t duration, int64_t start, bool dropFrame) {
    auto timecode = TimecodeComponent::create();
    timecode->setDataDefinition(trelkit::DD_TIMECODE_12M);
    timecode->setStartTimecode(start);
    timecode->setDropFrame(dropFrame);
    auto sequence = Sequence::create();
    sequence->setDataDefinition(trelkit::DD_TIMECODE_12M);
    sequence->setDuration(duration);
    sequence->addComponent(timecode);
    return sequence;
}

shared_ptr<TimelineTrack> Timeline(const shared_ptr<Segment>& segment, MXFRational rate, int64_t origin = 0) {
    auto track = TimelineTrack::create();
    track->setEditRate(rate);
    track->setOrigin(origin);
    track->setSegment(segment);
    return track;
}

// The duration of 10 differs from the 250 of the clip's timecode sequence, so a test can tell
// which track the master's duration was taken from.
shared_ptr<Sequence> PictureSequence() {
    auto sequence = Sequence::create();
    sequence->setDataDefinition(trelkit::DD_PICTURE);
    sequence->setDuration(10);
    return sequence;
}

// Carries no channel status blocks; tests that need them set them on the result. The default rate
// is 48 kHz.
shared_ptr<AES3AudioDescriptor> Mono(uint32_t bits, MXFRational rate = {48000, 1}) {
    auto sound = AES3AudioDescriptor::create();
    sound->setChannelCount(1);
    sound->setQuantizationBits(bits);
    sound->setAudioSamplingRate(rate);
    return sound;
}

// A DV clip: material package with a picture track and then the timecode track, one source
// package with a multiple descriptor (DV preset picture, two mono AES3 sounds), linked by the
// essence container data.
struct Clip {
    // The parts are public and shared with the model, so a test changes the finished clip through
    // them and the Preface sees the change. They are created in this order before the constructor
    // body links them together.
    shared_ptr<Preface> preface = Preface::create();
    shared_ptr<ContentStorage> storage = ContentStorage::create();
    shared_ptr<MaterialPackage> material = MaterialPackage::create();
    shared_ptr<SourcePackage> source = SourcePackage::create();
    shared_ptr<MultipleDescriptor> multiple = MultipleDescriptor::create();
    shared_ptr<CDCIPictureDescriptor> picture;
    shared_ptr<EssenceContainerData> data = EssenceContainerData::create();

    // The positions matter to the tests: package 0 is the material package and package 1 the
    // source package; in the material package track 0 is the picture and track 1 the timecode. The
    // values are chosen to differ, such as origin 7 on the source track against 0 on the material
    // tracks, so that a value read from the wrong place shows.
    Clip() {
        preface->setVersion(0x0103);
        preface->setLastModifiedDate(MXFTimestamp(2024, 5, 6, 7, 8, 9, 10));
        auto identification = Identification::create();
        identification->setCompanyName(L"maker");
        identification->setProductName(L"product");
        identification->setVersionString(L"1.0");
        preface->addIdentification(identification);
        preface->setContentStorage(storage);
        material->setPackageUID(MakeUMID(1));
        material->addTrack(Timeline(PictureSequence(), trelkit::RATE_25));
        material->addTrack(Timeline(TimecodeSequence(250, 90000, false), trelkit::RATE_25));
        storage->addPackage(material);
        source->setPackageUID(MakeUMID(2));
        source->setPackageCreationDate(MXFTimestamp(2023, 1, 2, 3, 4, 5, 0));
        source->addTrack(Timeline(PictureSequence(), trelkit::RATE_25, 7));
        picture = trelkit::createDVPictureDescriptor(trelkit::EC_DV_IEC_625X50I_FRAME, 0x0103);
        multiple->addSubDescriptor(picture);
        multiple->addSubDescriptor(Mono(16));
        multiple->addSubDescriptor(Mono(16));
        source->setDescriptor(multiple);
        storage->addPackage(source);
        // Must equal the source package's UID: this is the link by which the master metadata picks
        // its source package when there are several.
        data->setLinkedPackageUID(MakeUMID(2));
        data->setBodySID(1);
        data->setIndexSID(2);
        storage->addEssenceContainerData(data);
    }

    // A descriptive-metadata static track holding `object` in a text-based framework.
    void addText(const shared_ptr<TextBasedObject>& object, bool listScheme = true) {
        // Listing the scheme in the Preface is what makes the descriptive track be looked for at
        // all. Passing false leaves the track in the model but unannounced.
        if (listScheme) preface->setDMSchemes({trelkit::DMS_TEXT_BASED});
        auto framework = TextBasedDMFramework::create();
        framework->setTextBasedObject(object);
        auto segment = DMSegment::create();
        segment->setDataDefinition(trelkit::DD_DESCRIPTIVE_METADATA);
        segment->setDMFramework(framework);
        auto sequence = Sequence::create();
        sequence->setDataDefinition(trelkit::DD_DESCRIPTIVE_METADATA);
        sequence->addComponent(segment);
        auto track = StaticTrack::create();
        track->setSegment(sequence);
        // Goes behind the two timeline tracks, so the first text added is track 2 of the material
        // package, and the refusal cases reach it by that index.
        material->addTrack(track);
    }

    // Builds new master metadata from the model as it stands now, so a test may derive, change a
    // part and derive again.
    shared_ptr<TrelkitMasterMetadata> derive() const { return createTrelkitMasterMetadata(preface); }
};

// Returns the concrete type and not the common base, because the setter for the text itself
// belongs to the UTF-8 or UTF-16 class. T cannot be deduced from the scheme and has to be named by
// the caller.
template <typename T>
shared_ptr<T> Text(const KLVKey& scheme) {
    auto text = T::create();
    text->setTextBasedMetadataPayloadSchemeID(scheme);
    return text;
}

TEST(TrelkitMasterMetadata, BuiltDVClip) {
    Clip clip;
    // Added after the constructor's identification, so the checks below show that the last one in
    // the list is reported and not the first.
    auto second = Identification::create();
    second->setCompanyName(L"second maker");
    second->setProductName(L"second product");
    second->setVersionString(L"2.0");
    second->setProductVersion(MXFProductVersion{2, 1, 0, 0, 0});
    clip.preface->addIdentification(second);
    clip.source->setName(L"clip name");

    const auto master = clip.derive();
    EXPECT_EQ(master->getVersion(), 0x0103);
    EXPECT_TRUE(master->getLastModifiedDate() == MXFTimestamp(2024, 5, 6, 7, 8, 9, 10));
    // The creation date comes from the source package, 2023 here, while the last modified date
    // checked above is the Preface's own, 2024.
    EXPECT_TRUE(master->getCreationDate() == MXFTimestamp(2023, 1, 2, 3, 4, 5, 0));
    EXPECT_EQ(master->getProductIdentification().companyName, L"second maker");
    EXPECT_TRUE(master->getProductIdentification().productVersion == (MXFProductVersion{2, 1, 0, 0, 0}));
    EXPECT_EQ(master->getEssenceFormat(), 1);
    EXPECT_EQ(master->getBitRate(), 25000000u);
    EXPECT_TRUE(master->getMaterialPackageUID() == MakeUMID(1));
    EXPECT_TRUE(master->getSourcePackageUID() == MakeUMID(2));
    EXPECT_EQ(master->getSourcePackageName(), L"clip name");
    EXPECT_EQ(master->getIndexSID(), 2u);
    EXPECT_EQ(master->getBodySID(), 1u);
    // The timecode track is the second: its rate, start, flag and duration.
    EXPECT_TRUE(SameRational(master->getEditRate(), trelkit::RATE_25));
    EXPECT_EQ(master->getStartTimecode(), 90000);
    EXPECT_FALSE(master->isDropFrame());
    EXPECT_EQ(master->getDuration(), 250);
    // The origin is that of the source package's track; the material tracks have 0.
    EXPECT_EQ(master->getOrigin(), 7);
    EXPECT_FALSE(master->isProgressive());
    // Both the height and the line map are per field: 288 is half of 576, and 23 and 335 name a
    // line in each of the two fields.
    EXPECT_EQ(master->getDisplaySize(), std::make_pair(720u, 288u));
    EXPECT_EQ(master->getVideoLineMap(), std::make_pair(23, 335));
    EXPECT_TRUE(SameRational(master->getAspectRatio(), trelkit::ASPECT_4_3));
    EXPECT_EQ(master->getComponentDepth(), 8u);
    EXPECT_EQ(master->getSubsampling(), std::make_pair(2u, 2u));
    EXPECT_FALSE(master->isHalfVerticalResolution());  // formats 2 and 5 only
    EXPECT_EQ(master->getChannelCount(), 2u);
    EXPECT_EQ(master->getQuantizationBits(), 16u);
    // The two sounds state no status blocks, and a default-constructed block is reported in their
    // place instead of an error.
    EXPECT_TRUE(master->getFixedChannelStatusData(1) == AES3ChannelStatusData());
    EXPECT_EQ(master->getFixedChannelStatusData(0).bytes[0], 1);
    EXPECT_FALSE(master->hasANCData());
    EXPECT_TRUE(master->getNRTDescriptiveMetadata().empty());
    EXPECT_EQ(master->getProfileAndLevel(), 0);
    EXPECT_EQ(master->getSequenceParameterSetFlag(), 0xFF);
}

TEST(TrelkitMasterMetadata, PackagesAndDescriptorShapes) {
    {  // No essence container data: SIDs 0 and the first source package; a later one whose UID is
       // all zero is not "linked" by the absent data.
        Clip clip;
        clip.storage->removeEssenceContainerData();
        auto later = SourcePackage::create();
        // MakeUMID(0) still has 06 in byte 0, so that byte is cleared as well to get the all-zero
        // UID. Origin 3 on this package against 7 on the first tells which one was used.
        UMID zero = MakeUMID(0);
        zero.bytes[0] = 0;
        later->setPackageUID(zero);
        later->addTrack(Timeline(PictureSequence(), trelkit::RATE_25, 3));
        clip.storage->addPackage(later);
        const auto master = clip.derive();
        EXPECT_EQ(master->getBodySID(), 0u);
        EXPECT_EQ(master->getIndexSID(), 0u);
        EXPECT_TRUE(master->getSourcePackageUID() == MakeUMID(2));
        EXPECT_EQ(master->getOrigin(), 7);
        EXPECT_EQ(master->getEssenceFormat(), 1);
    }
    {  // Without any picture descriptor the format stays unset.
        Clip clip;
        // A source package without a descriptor is accepted: the format reads -1 and there are no
        // channels. A multiple descriptor that lacks a picture is treated otherwise and refused,
        // as RefusedModels shows.
        clip.source->setDescriptor(nullptr);
        EXPECT_EQ(clip.derive()->getEssenceFormat(), -1);
        EXPECT_EQ(clip.derive()->getChannelCount(), 0u);
    }
    {  // The linked package is taken though another comes first; no index SID: 0.
        Clip clip;
        auto other = SourcePackage::create();
        other->setPackageUID(MakeUMID(9));
        other->addTrack(Timeline(PictureSequence(), trelkit::RATE_25, 1));
        // Position 0 puts the extra package in front of the material package too, so neither
        // package can be found by its index; the link and the package type have to decide.
        clip.storage->insertPackageAt(0, other);
        clip.data->removeIndexSID();
        const auto master = clip.derive();
        EXPECT_TRUE(master->getSourcePackageUID() == MakeUMID(2));
        EXPECT_EQ(master->getOrigin(), 7);
        EXPECT_EQ(master->getIndexSID(), 0u);
    }
    {  // A lone AES3 descriptor: no picture, one channel.
        Clip clip;
        auto sound = Mono(24, {44100, 1});
        // The sound descriptor stands directly on the source package, without a multiple
        // descriptor around it, and still has to be found.
        clip.source->setDescriptor(sound);
        const auto master = clip.derive();
        EXPECT_EQ(master->getEssenceFormat(), -1);
        EXPECT_EQ(master->getChannelCount(), 1u);
        EXPECT_EQ(master->getQuantizationBits(), 24u);
        EXPECT_TRUE(SameRational(master->getAudioSamplingRate(0), MXFRational{44100, 1}));
        EXPECT_TRUE(SameRational(master->getAudioSamplingRate(1), MXFRational{0, 1}));
        EXPECT_TRUE(master->getFixedChannelStatusData(0) == AES3ChannelStatusData());
    }
    {  // ANC data, a non-AES3 sound passed over, AES3 with its own status blocks.
        Clip clip;
        clip.multiple->addSubDescriptor(ANCDataDescriptor::create());
        auto wave = WaveAudioDescriptor::create();
        // If these six channels were counted the total would be 9. With the wave descriptor passed
        // over, the two mono sounds of the clip and the one added below make 3, and the added one
        // is channel 2.
        wave->setChannelCount(6);
        clip.multiple->addSubDescriptor(wave);
        auto status = Mono(16);
        AES3ChannelStatusData block;
        // Marks the first and the last of the block's 24 bytes, so a copy that is cut short would
        // not compare equal.
        block.bytes[0] = 0x85;
        block.bytes[23] = 0x42;
        status->setFixedChannelStatusData({block});
        clip.multiple->addSubDescriptor(status);
        const auto master = clip.derive();
        EXPECT_TRUE(master->hasANCData());
        EXPECT_EQ(master->getChannelCount(), 3u);
        EXPECT_TRUE(master->getFixedChannelStatusData(2) == block);
        EXPECT_TRUE(master->getFixedChannelStatusData(1) == AES3ChannelStatusData());
    }
    {  // A D-10 clip with one sound descriptor of 8 channels.
        Clip clip;
        auto multiple = MultipleDescriptor::create();
        multiple->addSubDescriptor(trelkit::createD10PictureDescriptor(trelkit::EC_D10_625X50I_50M_DEFINED_TEMPLATE));
        // In D-10 one descriptor speaks for eight channels, so its rate has to be returned for
        // indexes 0 to 7 while index 8 is already past the end.
        auto sound = SoundDescriptor::create();
        sound->setChannelCount(8);
        sound->setQuantizationBits(24);
        sound->setAudioSamplingRate({48000, 1});
        multiple->addSubDescriptor(sound);
        clip.source->setDescriptor(multiple);
        const auto master = clip.derive();
        EXPECT_EQ(master->getEssenceFormat(), 0);
        EXPECT_EQ(master->getBitRate(), 50000000u);
        EXPECT_EQ(master->getChannelCount(), 8u);
        EXPECT_EQ(master->getQuantizationBits(), 24u);
        EXPECT_TRUE(SameRational(master->getAudioSamplingRate(7), MXFRational{48000, 1}));
        EXPECT_TRUE(SameRational(master->getAudioSamplingRate(8), MXFRational{0, 1}));
    }
}

TEST(TrelkitMasterMetadata, RGBAAndMPEGPictures) {
    struct RGBACase {
        std::vector<uint8_t> layout;  // up to 16 bytes
        int maxLevel;                 // -1: absent
        bool xyz;
        uint32_t depth;
    };
    // The depth comes from the pixel layout when the layout is one of the known orders with
    // depths. Otherwise the maximum reference level decides: 3760 gives 12 and 940 gives 10 for
    // RGB, 3960 gives 12 and 1023 gives 10 for XYZ. The level 1023 is not taken for RGB, and a
    // layout with a fourth component and no level gives 0, for unknown.
    const RGBACase rgbaCases[] = {
        {{0x47, 10, 0x42, 10, 0x52, 10}, -1, false, 10},
        {{0xD9, 12, 0xDA, 12, 0xD8, 12}, -1, true, 12},
        {{0x47, 0, 0x42, 0, 0x52, 0}, 3760, false, 12},
        {{0x47, 0, 0x42, 0, 0x52, 0}, 940, false, 10},
        {{0xD9, 0, 0xDA, 0, 0xD8, 0}, 3960, true, 12},
        {{0xD9, 0, 0xDA, 0, 0xD8, 0}, 1023, true, 10},
        {{0x47, 0, 0x42, 0, 0x52, 0}, 1023, false, 0},
        {{0x47, 0, 0x42, 0, 0x52, 0}, -1, false, 0},
        {{0x52, 10, 0x47, 10, 0x42, 10}, 940, false, 10},  // another order: by the reference level
        {{0x47, 10, 0x42, 10, 0x52, 10, 0x41, 10}, -1, false, 0},
    };
    for (const RGBACase& c : rgbaCases) {
        Clip clip;
        auto rgba = RGBAPictureDescriptor::create();
        rgba->setEssenceContainer(trelkit::EC_MPEG_ES_VIDEO_FRAME);
        rgba->setFrameLayout(0);
        rgba->setStoredWidth(4096);
        rgba->setStoredHeight(2160);
        rgba->setPictureEssenceCoding(trelkit::PC_MPEG4_SSTP_L3);
        RGBALayout layout;
        // The flat list alternates code and depth: index 2 is the code of component 1 and index 3
        // its depth. Components beyond the list keep their defaults.
        for (size_t i = 0; i < c.layout.size(); ++i)
            (i % 2 ? layout.components[i / 2].depth : layout.components[i / 2].code) = c.layout[i];
        rgba->setPixelLayout(layout);
        // -1 leaves the property out altogether, which is not the same as stating a level of 0.
        if (c.maxLevel >= 0) rgba->setComponentMaxReferenceLevel(c.maxLevel);
        auto mpeg4 = MPEG4VideoSubDescriptor::create();
        mpeg4->setProfileAndLevel(0xE3);
        mpeg4->setBitRate(880000000);
        mpeg4->setClosedGOV(true);
        rgba->addGenericSubDescriptor(mpeg4);
        clip.source->setDescriptor(rgba);
        const auto master = clip.derive();
        EXPECT_EQ(master->isXYZPictureEssence(), c.xyz);
        EXPECT_EQ(master->isRGBPictureEssence(), !c.xyz);
        EXPECT_EQ(master->getComponentDepth(), c.depth);
        EXPECT_EQ(master->getSubsampling(), std::make_pair(1u, 1u));
        // Profile, bit rate and the closed GOP flag come from the MPEG-4 sub-descriptor, as the
        // RGBA descriptor itself was given none of them.
        EXPECT_TRUE(master->isMPEG4StudioProfile());
        EXPECT_EQ(master->getProfileAndLevel(), 0xE3);
        EXPECT_EQ(master->getBitRate(), 880000000u);
        EXPECT_TRUE(master->isClosedGOP());
        EXPECT_TRUE(master->isProgressive());
        EXPECT_EQ(master->getDisplaySize(), std::make_pair(4096u, 2160u));  // the stored size
        EXPECT_EQ(master->getChannelCount(), 0u);
    }

    // An AVC-Intra class 100 clip whose MPEG descriptor lacks profile, level and the GOP
    // properties: profile, constraint, class bit rate and level from the coding; then an AVC
    // sub-descriptor resets profile and level to its own.
    for (bool withSubDescriptor : {false, true}) {
        Clip clip;
        // The class bit rate depends on the frame rate, which is read from the timecode track, so
        // both the drop-frame flag and the 29.97 rate are set there. The picture descriptor's own
        // coding names the class.
        clip.material->getTrackAt(1)->setSegment(TimecodeSequence(10, 0, true));
        boost::dynamic_pointer_cast<TimelineTrack>(clip.material->getTrackAt(1))->setEditRate(trelkit::RATE_29_97);
        auto mpeg = MPEGVideoDescriptor::create();
        mpeg->setEssenceContainer(trelkit::EC_AVC_BYTE_STREAM_FRAME);
        mpeg->setFrameLayout(3);
        mpeg->setStoredWidth(1920);
        mpeg->setStoredHeight(544);
        mpeg->setDisplayHeight(540);
        mpeg->setSampledHeight(544);
        mpeg->setPictureEssenceCoding(trelkit::PC_AVC_INTRA_CLASS100_1080X59I);
        mpeg->setHorizontalSubsampling(2);
        mpeg->setVerticalSubsampling(1);
        mpeg->setComponentDepth(10);
        if (withSubDescriptor) {
            auto avc = AVCVideoSubDescriptor::create();
            avc->setDecodingDelay(0xFF);
            avc->setMaximumRefFrames(0);
            mpeg->addGenericSubDescriptor(avc);
        }
        clip.source->setDescriptor(mpeg);
        const auto master = clip.derive();
        SCOPED_TRACE(withSubDescriptor);
        EXPECT_EQ(master->getEssenceFormat(), 5);
        EXPECT_TRUE(master->isDropFrame());
        // The bits of one class 100 frame times 29.97 rounded up to 30: 30 * 3702784 = 111083520.
        EXPECT_EQ(master->getBitRate(), 30u * 3702784);
        EXPECT_EQ(master->getProfileConstraint(), 0x10);
        // Profile 122 and level 41 give 122 * 256 + 41 = 31273. The added AVC sub-descriptor
        // states neither, and its empty values replace the derived ones, so the result drops to 0
        // while the bit rate and the constraint stay.
        EXPECT_EQ(master->getProfileAndLevel(), withSubDescriptor ? 0 : 122 * 256 + 41);
        EXPECT_EQ(master->getDecodingDelay(), withSubDescriptor ? 0xFF : 0);
        // The descriptor states none of the GOP properties. An intra-only coding settles them:
        // closed and identical GOPs of length 1 without B pictures.
        EXPECT_TRUE(master->isConstantBFrames());
        EXPECT_TRUE(master->isLowDelay());
        EXPECT_TRUE(master->isClosedGOP());
        EXPECT_TRUE(master->isIdenticalGOP());
        EXPECT_EQ(master->getMaxGOP(), 1);
        EXPECT_EQ(master->getBPictureCount(), 0);
        EXPECT_TRUE(master->isHalfVerticalResolution() == false);  // 540 interlaced is a whole frame
        EXPECT_EQ(master->getDisplaySize(), std::make_pair(1920u, 540u));
        EXPECT_FALSE(master->isMPEG4StudioProfile());
    }
    {  // An AVC-Intra class coding at a rate near 2^31: no class bit rate (the stated one stays), no level.
        Clip clip;
        // About a thousand million frames a second. A class 50 frame size multiplied by that does
        // not fit the 32-bit bit rate, so the stated 50000000 has to come through unchanged, and
        // with no level found the value is 110 * 256 = 28160.
        boost::dynamic_pointer_cast<TimelineTrack>(clip.material->getTrackAt(1))->setEditRate({0x7FFFFFFF, 2});
        auto mpeg = MPEGVideoDescriptor::create();
        mpeg->setEssenceContainer(trelkit::EC_AVC_NAL_FRAME);
        mpeg->setFrameLayout(0);
        mpeg->setStoredWidth(1440);
        mpeg->setStoredHeight(1080);
        mpeg->setBitRate(50000000);
        mpeg->setPictureEssenceCoding(trelkit::PC_AVC_INTRA_CLASS50_1080X25P);
        clip.source->setDescriptor(mpeg);
        const auto master = clip.derive();
        EXPECT_EQ(master->getBitRate(), 50000000u);
        EXPECT_EQ(master->getProfileAndLevel(), 110 * 256);
    }
    {  // Long-GOP MPEG-2 at 540 progressive: half vertical resolution; the one-byte profile and level.
        Clip clip;
        auto mpeg = MPEGVideoDescriptor::create();
        mpeg->setEssenceContainer(trelkit::EC_MPEG_ES_VIDEO_FRAME);
        // Layout 0 makes 540 lines the whole picture, half of 1080. In the AVC-Intra clip above,
        // layout 3 made the same 540 lines one of two fields, and the flag stayed false.
        mpeg->setFrameLayout(0);
        mpeg->setStoredWidth(1440);
        mpeg->setStoredHeight(544);
        mpeg->setDisplayHeight(540);
        mpeg->setProfileAndLevel(0x44);
        mpeg->setMaxGOP(12);
        mpeg->setBPictureCount(2);
        mpeg->setBitRate(35000000);
        mpeg->setHorizontalSubsampling(2);
        mpeg->setComponentDepth(8);
        clip.source->setDescriptor(mpeg);
        const auto master = clip.derive();
        EXPECT_TRUE(master->isHalfVerticalResolution());
        EXPECT_EQ(master->getProfileAndLevel(), 0x44);
        EXPECT_EQ(master->getMaxGOP(), 12);
        EXPECT_EQ(master->getBPictureCount(), 2);
        EXPECT_FALSE(master->isClosedGOP());
        EXPECT_EQ(master->getSubsampling(), std::make_pair(2u, 0u));  // no vertical subsampling stated
    }
}

// The tracks are searched in order, and the first text set with its data in the file settles the
// result, whether its scheme is the wanted one or not. An unfound text is an empty string and not
// a failure.
TEST(TrelkitMasterMetadata, NonRealTimeText) {
    const KLVKey nrt = trelkit::NRT_METADATA_PAYLOAD_SCHEME_ID;
    {  // UTF-8 text.
        Clip clip;
        auto text = Text<UTF8TextBasedSet>(nrt);
        text->setUTF8TextData("<NonRealTimeMeta/>");
        clip.addText(text);
        EXPECT_EQ(clip.derive()->getNRTDescriptiveMetadata(), "<NonRealTimeMeta/>");
    }
    {  // UTF-16 text goes to UTF-8.
        Clip clip;
        auto text = Text<UTF16TextBasedSet>(nrt);
        // One character each of two, three and four UTF-8 bytes: U+00E9 becomes C3 A9, U+4E2D
        // becomes E4 B8 AD and U+1F600 becomes F0 9F 98 80.
        text->setUTF16TextData(L"\u00e9\u4e2d\U0001F600");
        clip.addText(text);
        EXPECT_EQ(clip.derive()->getNRTDescriptiveMetadata(), "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
    }
    {  // Another scheme ends the search: the later track is not looked at.
        Clip clip;
        auto other = Text<UTF8TextBasedSet>(trelkit::DMS_TEXT_BASED);
        other->setUTF8TextData("other");
        clip.addText(other);
        auto later = Text<UTF8TextBasedSet>(nrt);
        later->setUTF8TextData("later");
        clip.addText(later);
        EXPECT_EQ(clip.derive()->getNRTDescriptiveMetadata(), "");
    }
    {  // A generic-stream text lets the search go on.
        Clip clip;
        // A generic-stream set has no text of its own to return, so it must not end the search
        // although its scheme is the right one.
        clip.addText(Text<GenericStreamTextBasedSet>(nrt));
        auto later = Text<UTF8TextBasedSet>(nrt);
        later->setUTF8TextData("later");
        clip.addText(later);
        EXPECT_EQ(clip.derive()->getNRTDescriptiveMetadata(), "later");
    }
    {  // Without the scheme in the Preface the track is not needed nor read.
        Clip clip;
        auto text = Text<UTF8TextBasedSet>(nrt);
        text->setUTF8TextData("unread");
        clip.addText(text, false);
        EXPECT_EQ(clip.derive()->getNRTDescriptiveMetadata(), "");
    }
    {  // A surrogate in UTF-16 text.
        Clip clip;
        auto text = Text<UTF16TextBasedSet>(nrt);
        // Built from a cast because a surrogate cannot be written as a universal character name in
        // a literal. The failure is the converter's own message, so it is compared without
        // Assertion().
        text->setUTF16TextData(std::wstring(1, wchar_t(0xD800)));
        clip.addText(text);
        EXPECT_EQ(Failure([&] { clip.derive(); }), "Invalid code point");
    }
}

// Each case takes a fresh valid clip, breaks one thing and expects the text of the one check that
// guards it. Because checks run in order, a change must leave the earlier ones satisfied, which
// explains the extra setup in some of the cases.
TEST(TrelkitMasterMetadata, RefusedModels) {
    struct Case {
        const char* failure;
        std::function<void(Clip&)> change;
    };
    const auto timecodeSegment = [](Clip& clip) { return clip.material->getTrackAt(1)->getSegment(); };
    const auto sound = [](uint32_t channels, uint32_t bits) {
        auto s = SoundDescriptor::create();
        s->setChannelCount(channels);
        s->setQuantizationBits(bits);
        s->setAudioSamplingRate({48000, 1});
        return s;
    };
    // Replaces the source package's whole descriptor with a new multiple descriptor that holds
    // just this picture. The clip's two mono sounds are gone and clip.multiple is no longer part
    // of the model, so further sub-descriptors go on the returned one.
    const auto withPicture = [](Clip& clip, const shared_ptr<PictureDescriptor>& picture) {
        auto multiple = MultipleDescriptor::create();
        multiple->addSubDescriptor(picture);
        clip.source->setDescriptor(multiple);
        return multiple;
    };
    const auto d10 = [&](Clip& clip) {
        return withPicture(clip, trelkit::createD10PictureDescriptor(trelkit::EC_D10_625X50I_30M_DEFINED_TEMPLATE));
    };
    const auto mpegPicture = [](const KLVKey& container) {
        auto mpeg = MPEGVideoDescriptor::create();
        mpeg->setEssenceContainer(container);
        return mpeg;
    };
    const Case cases[] = {
        {"model has Identifications", [](Clip& c) { c.preface->removeIdentificationAt(0); }},
        {"model has an Identification", [](Clip& c) { c.preface->addIdentification(nullptr); }},
        {"model has a ContentStorage", [](Clip& c) { c.preface->setContentStorage(nullptr); }},
        {"model has valid EssenceContainerData",
         [](Clip& c) { c.storage->insertEssenceContainerDataAt(0, nullptr); }},
        {"model has a MaterialPackage", [](Clip& c) { c.storage->removePackageAt(0); }},
        {"TimelineTrack has Segment", [](Clip& c) { c.material->getTrackAt(0)->setSegment(nullptr); }},
        {"TIMECODE Track Segment has duration", [&](Clip& c) { timecodeSegment(c)->removeDuration(); }},
        {"TIMECODE Track Segment is a Sequence",
         [](Clip& c) {
             auto timecode = TimecodeComponent::create();
             timecode->setDataDefinition(trelkit::DD_TIMECODE_12M);
             // With a duration stated the segment cannot be refused for lacking one, so the
             // failure is about its type.
             timecode->setDuration(10);
             c.material->getTrackAt(1)->setSegment(timecode);
         }},
        {"TIMECODE Track Sequence has 1 Component",
         [&](Clip& c) { boost::dynamic_pointer_cast<Sequence>(timecodeSegment(c))->addComponent(SourceClip::create()); }},
        {"TIMECODE Track has a TimecodeComponent",
         [&](Clip& c) {
             auto sequence = boost::dynamic_pointer_cast<Sequence>(timecodeSegment(c));
             // Taking one component out and putting another in keeps the count at 1, so the check
             // on the type of the component is reached and not the check on the count.
             sequence->removeComponentAt(0);
             sequence->addComponent(SourceClip::create());
         }},
        {"MaterialPackage has a TIMECODE Track", [](Clip& c) { c.material->removeTrackAt(1); }},
        {"StaticTrack has Segment",
         [](Clip& c) {
             // Without the scheme in the Preface the empty static track would not be looked at and
             // the model would pass.
             c.preface->setDMSchemes({trelkit::DMS_TEXT_BASED});
             c.material->addTrack(StaticTrack::create());
         }},
        {"Descriptive Metadata Track Segment is a Sequence",
         [](Clip& c) {
             c.preface->setDMSchemes({trelkit::DMS_TEXT_BASED});
             auto segment = DMSegment::create();
             segment->setDataDefinition(trelkit::DD_DESCRIPTIVE_METADATA);
             auto track = StaticTrack::create();
             // The DMSegment is set on the track directly, without the sequence that normally
             // holds it.
             track->setSegment(segment);
             c.material->addTrack(track);
         }},
        {"Descriptive Metadata Track Sequence has 1 Component",
         [](Clip& c) {
             c.addText(Text<UTF8TextBasedSet>(trelkit::NRT_METADATA_PAYLOAD_SCHEME_ID));
             auto track = c.material->getTrackAt(2);
             boost::dynamic_pointer_cast<Sequence>(track->getSegment())->addComponent(DMSegment::create());
         }},
        {"Descriptive Metadata Track has a DMSegment",
         [](Clip& c) {
             c.addText(Text<UTF8TextBasedSet>(trelkit::NRT_METADATA_PAYLOAD_SCHEME_ID));
             auto sequence = boost::dynamic_pointer_cast<Sequence>(c.material->getTrackAt(2)->getSegment());
             // The count stays at 1 again; just the type of the component is wrong.
             sequence->removeComponentAt(0);
             sequence->addComponent(SourceClip::create());
         }},
        {"MaterialPackage has a Descriptive Metadata Track",
         [](Clip& c) { c.preface->setDMSchemes({trelkit::DMS_TEXT_BASED}); }},
        {"model has a SourcePackage", [](Clip& c) { c.storage->removePackageAt(1); }},
        {"SourcePackage has a TimelineTrack", [](Clip& c) { c.source->removeTrackAt(0); }},
        {"model has a PictureDescriptor", [](Clip& c) { c.multiple->removeSubDescriptorAt(0); }},
        {"recognized essence container",
         [](Clip& c) { c.picture->setEssenceContainer(trelkit::EC_MPEG_PES_VIDEO_FRAME); }},
        {"model has appropriate PictureDescriptor",
         [&](Clip& c) {
             // The label is a known DV one, so the container is recognized; it is the plain
             // PictureDescriptor, in place of a CDCI one, that is refused.
             auto picture = PictureDescriptor::create();
             picture->setEssenceContainer(trelkit::EC_DV_IEC_625X50I_CLIP);
             withPicture(c, picture);
         }},
        {"PictureDescriptor has decoderSpecificInfo",
         [&](Clip& c) {
             withPicture(c, mpegPicture(trelkit::label_detail::essenceContainer(0x02, {0x04, 0x61, 0x07})));
         }},
        {"PictureDescriptor has pictureEssenceCoding",
         [&](Clip& c) {
             // These are the bytes of EC_ORVANE_RAW. The container is accepted, and the refusal
             // comes from the picture coding that mpegPicture() leaves unset.
             withPicture(c, mpegPicture(makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x0D,
                                                    0x03, 0x02, 0x01, 0x01, 0x00})));
         }},
        {"model has a MPEGVideoDescriptor or a MPEG4VideoSubDescriptor",
         [&](Clip& c) {
             auto cdci = CDCIPictureDescriptor::create();
             cdci->setEssenceContainer(trelkit::EC_MPEG_ES_VIDEO_FRAME);
             withPicture(c, cdci);
         }},
        {"model has a MPEGVideoDescriptor or a AVCVideoSubDescriptor",
         [&](Clip& c) {
             auto cdci = CDCIPictureDescriptor::create();
             cdci->setEssenceContainer(trelkit::EC_AVC_NAL_FRAME);
             // A sub-descriptor is present but of the MPEG-4 kind, which does not stand in for the
             // AVC one that this container needs.
             cdci->addGenericSubDescriptor(MPEG4VideoSubDescriptor::create());
             withPicture(c, cdci);
         }},
        {"SoundDescriptor not already found",
         [&](Clip& c) {
             auto multiple = d10(c);
             // Four and four would make eight, a count that D-10 allows, so the refusal is for the
             // second descriptor itself and not for the number of channels.
             multiple->addSubDescriptor(sound(4, 16));
             multiple->addSubDescriptor(sound(4, 16));
         }},
        {"AES3AudioDescriptor has 1 channel",
         [](Clip& c) {
             auto stereo = Mono(16);
             stereo->setChannelCount(2);
             c.multiple->addSubDescriptor(stereo);
         }},
        {"SoundDescriptor has 2 channels",
         [&](Clip& c) {
             auto proxy = mpegPicture(trelkit::label_detail::essenceContainer(0x02, {0x04, 0x61, 0x07}));
             // The same container without this property is refused for its missing
             // decoderSpecificInfo in the case above; the 18 bytes get the model past that check
             // and on to the sound descriptors.
             proxy->setDarkProperty(trelkit::KEY_ORVANE_PICTURE_PROPERTY, std::vector<unsigned char>(18));
             auto multiple = withPicture(c, proxy);
             multiple->addSubDescriptor(sound(2, 16));
             // The first sound descriptor with 2 channels passes; this second one with a single
             // channel is what gets refused.
             multiple->addSubDescriptor(sound(1, 16));
         }},
        {"SoundDescriptor has consistent quantizationBits", [](Clip& c) { c.multiple->addSubDescriptor(Mono(24)); }},
        {"AES3AudioDescriptor has consistent fixedChannelStatusData",
         [](Clip& c) {
             auto status = Mono(16);
             // Two blocks for a descriptor of one channel do not agree; one block is accepted, as
             // PackagesAndDescriptorShapes shows.
             status->setFixedChannelStatusData({AES3ChannelStatusData(), AES3ChannelStatusData()});
             c.multiple->addSubDescriptor(status);
         }},
        {"defined DV bit rate", [](Clip& c) { c.picture->setEssenceContainer(trelkit::EC_DV_DVBASED_UNDEFINED_FRAME); }},
        {"recognized profileAndLevel",
         [&](Clip& c) {
             // The container of the missing-coding case again, this time with a coding stated, so
             // that check passes and the profile lookup is the one that fails.
             auto raw = mpegPicture(makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x0D, 0x03,
                                               0x02, 0x01, 0x01, 0x00}));
             raw->setPictureEssenceCoding(trelkit::PC_AVC_HIGH);
             withPicture(c, raw);
         }},
        {"supported AVC picture essence coding",
         [&](Clip& c) {
             auto avc = mpegPicture(trelkit::EC_AVC_NAL_FRAME);
             avc->setPictureEssenceCoding(trelkit::PC_AVC_CONSTRAINED_BASELINE);
             withPicture(c, avc);
         }},
        // A D-10 sound element has at most 8 channels: a larger count is refused, not copied.
        {"valid D-10 channelCount", [&](Clip& c) { d10(c)->addSubDescriptor(sound(0xFFFFFFFF, 16)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        Clip clip;
        // Shows that the untouched clip is accepted, so a failure after the change is due to the
        // change. The clip is then altered in place and derived once more.
        ASSERT_EQ(Failure([&] { clip.derive(); }), "");
        c.change(clip);
        EXPECT_EQ(Failure([&] { clip.derive(); }), Assertion(c.failure));
    }
    EXPECT_EQ(Failure([] { createTrelkitMasterMetadata(nullptr); }), Assertion("model starts with Preface"));

    // Nine channels of D-10 sound are refused as well; eight pass (above).
    Clip nine;
    auto multiple = d10(nine);
    // Nine is the smallest refused count, next to the eight channels accepted above; the huge
    // count in the table alone would not show where the limit lies.
    multiple->addSubDescriptor(sound(9, 16));
    EXPECT_EQ(Failure([&] { nine.derive(); }), Assertion("valid D-10 channelCount"));
}

}  // namespace
