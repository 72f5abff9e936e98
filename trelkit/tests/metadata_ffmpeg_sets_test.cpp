// ffmpeg's D-10 (625/50 and 525/59.94, CDCI, sound and multiple descriptors) and DV (25 Mb/s and
// 1080-line DVCPRO HD, CDCI) headers through the model factory of the structural sets: no report,
// every reference among them resolved, values agreeing with ffprobe and mediainfo, and each set
// coded back to the file's property map, which parses and codes again to the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <numeric>
#include <sstream>

#include "ffmpeg_samples.h"
#include "metadata_test_sets.h"
#include "mxf_file_support.h"
#include "structural_sets.h"
#include "trelkit/klv/reader.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/content_storage.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/metadata/preface.h"
#include "trelkit/mxf/metadata_coding.h"

namespace {

using namespace klv_test;
using namespace metadata_test;

// One ffmpeg sample and what the tests expect of it. The tests derive set counts, track counts and
// raster checks from the two flags, so a new row needs flags that match its command.
struct Case {
    Sample sample;
    const char* timecode;  // as given to ffmpeg
    // Selects the larger expectations: 27 sets instead of 19, three tracks per package instead of
    // two, and a multiple descriptor over picture and sound.
    bool sound;
    bool fullRaster;  // stores the raster before horizontal subsampling (width times the pixel aspect)
};

// Each timecode appears twice, in the command and in the field after it, and the two must stay
// equal. The D-10 buffer sizes are one frame of a 30 Mb/s stream: 30000000 / 25 = 1200000 bits,
// and 30000000 * 1001 / 30000 = 1001000 bits. The drop-frame timecode is quoted inside its command
// because a shell would end the command at the semicolon.
const Case kCases[] = {
    {{"d10_625", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 "
                 "-frames:v 3 -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 "
                 "-rc_init_occupancy 1200000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 "
                 "-ps 1 -c:a pcm_s16le -ar 48000 -ac 2 -shortest -timecode 10:11:12:13 -f mxf_d10 %F"},
     "10:11:12:13", true, false},
    {{"d10_525", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x512:rate=30000/1001 -f lavfi "
                 "-i sine=sample_rate=48000 -frames:v 3 -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 30M -minrate 30M "
                 "-maxrate 30M -bufsize 1001000 -rc_init_occupancy 1001000 -g 1 -flags +ildct+low_delay -intra_vlc 1 "
                 "-non_linear_quant 1 -qmax 12 -ps 1 -c:a pcm_s16le -ar 48000 -ac 2 -shortest -timecode '01:00:00;02' "
                 "-f mxf_d10 %F"},
     "01:00:00;02", true, false},
    {{"dv25_625", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v dvvideo "
                  "-pix_fmt yuv420p -timecode 00:00:10:00 -f mxf %F"},
     "00:00:10:00", false, false},
    {{"dvcprohd_1080", "ffmpeg -v error -nostdin -y -threads 4 -f lavfi -i testsrc=size=1440x1080:rate=25 -frames:v 3 "
                       "-c:v dvvideo -pix_fmt yuv422p -timecode 23:59:59:24 -f mxf %F"},
     "23:59:59:24", false, true},
};

// Strips line ends from the back only, so the last field of a tool's output compares equal to a
// plain value. Empty text comes back empty.
std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// "key=value" lines of ffprobe for one stream.
std::map<std::string, std::string> Ffprobe(const std::string& path, const std::string& stream,
                                           const std::string& entries) {
    // Only the path is shell-quoted, so stream and entries must be free of characters that a shell
    // interprets. The noprint_wrappers option leaves out the section lines around the values.
    const auto run = vesk_test::Run("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries +
                                    " -of default=noprint_wrappers=1 " + vesk_test::ShellQuote(path));
    std::map<std::string, std::string> values;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        // Splits at the first equals sign, so a value may contain more of them. Lines without one
        // are dropped, and a repeated key keeps its last value.
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// Runs mediainfo with an output template and splits the result at each '|'. A template therefore
// has to put that character between its fields, and callers address the fields by position.
std::vector<std::string> Mediainfo(const std::string& path, const std::string& inform) {
    const auto run = vesk_test::Run("mediainfo --Inform=" + vesk_test::ShellQuote(inform) + " " + vesk_test::ShellQuote(path));
    std::vector<std::string> fields;
    std::istringstream text(Trim(run.output));
    // getline yields nothing after a final separator: "a|b|" gives two fields, and empty output
    // gives none. An empty field between two separators is kept as an empty string.
    for (std::string field; std::getline(text, field, '|');) fields.push_back(field);
    return fields;
}

// "a/b" or "a:b" reduced.
std::string Ratio(long a, long b) {
    // gcd is zero only when both numbers are zero, and the next line keeps that case away from the
    // division. For 720 and 576 the divisor is 144 and the result "5/4".
    const long g = std::gcd(a, b);
    return g == 0 ? "0/0" : std::to_string(a / g) + "/" + std::to_string(b / g);
}

// Brings the colon and slash forms to one spelling so that ratios compare as strings: "16:9"
// becomes "16/9" and "50/2" becomes "25/1". The text needs a separator with a number on each side;
// std::stol throws on text such as "N/A" or an empty string.
std::string Reduced(std::string text) {
    for (char& c : text) {
        if (c == ':') c = '/';
    }
    const size_t slash = text.find('/');
    return Ratio(std::stol(text.substr(0, slash)), std::stol(text.substr(slash + 1)));
}

// Frames from hh:mm:ss:ff, or hh:mm:ss;ff counted with two frame numbers dropped in every minute
// but each tenth.
long long TimecodeFrames(const std::string& text, int base) {
    // Fields are read at fixed columns, so each must have two digits. Column 8, the separator
    // before the frames, is what tells drop-frame from non-drop below.
    const int h = std::stoi(text.substr(0, 2)), m = std::stoi(text.substr(3, 2)), s = std::stoi(text.substr(6, 2)),
              f = std::stoi(text.substr(9, 2));
    const long long minutes = 60LL * h + m;
    long long frames = ((minutes * 60) + s) * base + f;
    // For 01:00:00;02 at base 30 there are 60 minutes, so the count is 3600 * 30 + 2 = 108002 less
    // 2 * (60 - 6) = 108, which gives 107894. Without the semicolon nothing is taken off:
    // 10:11:12:13 at base 25 is 36672 * 25 + 13 = 916813.
    if (text[8] == ';') frames -= 2 * (minutes - minutes / 10);
    return frames;
}

// Cuts the header metadata out of the file and runs it through the KLV reader, which drives the
// parser, which hands each primed set to the recorder. The recorder and error handler are given by
// address, so both must live until read returns. The sets come back unresolved; ParseSets turns
// them into objects.
std::vector<MXFPrimedSet> HeaderSets(const std::string& path) {
    SetRecorder sets;
    MXFMetadataParser parser(&sets);
    ErrorRecorder errors;
    parser.setErrorHandler(&errors);
    const Bytes header = HeaderMetadata(FileBytes(path)).whole;
    MemoryStream in(header, true);
    GenericKLVReader reader(&parser);
    reader.read(in);
    return sets.sets;
}

// The file's property map of set i as the kit codes it.
MXFPropertyMap AsCoded(const ParsedSets& parsed, size_t i) {
    // A copy is adjusted, so the parsed set keeps the values of the file. Sets and objects are
    // parallel lists: index i must mean the same set in both. Only the preface is adjusted; any
    // other set has to code back exactly as it was read.
    MXFPropertyMap expected = parsed.sets[i].properties;
    if (boost::dynamic_pointer_cast<Preface>(parsed.objects[i])) {
        EXPECT_TRUE(AsTheKitCodesIt(expected));
    }
    return expected;
}

// Joins the reports into one text, which is empty when there are none. Comparing it with "" makes
// a failing test print the messages themselves.
std::string Reports(const ErrorRecorder& errors) {
    std::string text;
    for (const Report& report : errors.reports) text += report.kind + ": " + report.message + "\n";
    return text;
}

// Compares typed values of the parsed sets with what the two tools print for the same file. A
// failed ASSERT leaves the whole test, so the remaining samples are not run, while a failed EXPECT
// goes on to the next check.
TEST(MetadataFfmpegSets, SetsAgreeWithFfprobeAndMediainfo) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    for (const Case& c : kCases) {
        // Adds the sample's name to each failure inside the loop, since the same checks run for
        // every row.
        SCOPED_TRACE(c.sample.name);
        const std::string& path = SampleFile(c.sample);
        const ParsedSets parsed = ParseSets(HeaderSets(path));
        EXPECT_EQ(Reports(*parsed.errors), "");
        EXPECT_EQ(parsed.unresolved, 0u);
        EXPECT_EQ(parsed.refused, 0u);

        // The picture: stored and display size, aspect ratio, layout, depth and subsampling.
        const auto pictures = parsed.all<CDCIPictureDescriptor>();
        ASSERT_EQ(pictures.size(), 1u);
        const CDCIPictureDescriptor& picture = *pictures[0];
        // Not const, because operator[] is used to read it. A key that ffprobe did not print reads
        // as an empty string, on which the number conversions below throw.
        auto video = Ffprobe(path, "v:0", "width,height,sample_aspect_ratio,display_aspect_ratio,pix_fmt,field_order,"
                                          "r_frame_rate,duration_ts");
        // The fields are used by index below: 0 width, 1 height, 2 height offset, 3 scan type, 4
        // frame count, 5 bit depth, 6 chroma subsampling. Reordering the template means
        // renumbering those uses.
        const auto info = Mediainfo(path, "Video;%Width%|%Height%|%Height_Offset%|%ScanType%|%FrameCount%|%BitDepth%|"
                                          "%ChromaSubsampling%");
        ASSERT_EQ(info.size(), 7u);
        // Separate or mixed fields store each field's lines.
        const unsigned fieldsPerFrame = picture.getFrameLayout() == 1 || picture.getFrameLayout() == 3 ? 2 : 1;
        // Stored lines fill whole 16-line macroblock rows.
        const std::string sar = Reduced(video["sample_aspect_ratio"]);
        const long width = std::stol(video["width"]), height = std::stol(video["height"]);
        // std::stol stops at the slash, so it reads the numerator of "4/3" directly. Multiplying
        // before dividing keeps the integer arithmetic exact: 1440 * 4 / 3 = 1920, whereas 4 / 3
        // alone would be 1.
        const long rasterWidth = c.fullRaster ? width * std::stol(sar) / std::stol(sar.substr(sar.find('/') + 1)) : width;
        EXPECT_EQ(picture.getStoredWidth(), rasterWidth);
        // Rounds the height up to a multiple of 16: 1080 gives 1095 / 16 = 68 rows, or 1088 lines,
        // while 608 stays 608. With two fields per frame the descriptor holds half of it, 544 for
        // 1088.
        EXPECT_EQ(picture.getStoredHeight() * fieldsPerFrame, (height + 15) / 16 * 16);
        // An absent display width means the stored width. For a full-raster sample the value is
        // held against the computed raster instead of mediainfo's width.
        EXPECT_EQ(picture.hasDisplayWidth() ? picture.getDisplayWidth() : picture.getStoredWidth(),
                  c.fullRaster ? rasterWidth : std::stol(info[0]));
        // The display height falls back to the stored height in the same way, and both count the
        // lines of one field when fields are separate, hence the factor.
        const unsigned displayHeight =
            (picture.hasDisplayHeight() ? picture.getDisplayHeight() : picture.getStoredHeight()) * fieldsPerFrame;
        EXPECT_EQ(std::to_string(displayHeight), info[1]);
        // An empty field means mediainfo reports no offset, and then nothing is asked of the
        // descriptor. Otherwise the offset must be present, and it is scaled from field lines to
        // frame lines like the heights.
        if (!info[2].empty()) {
            ASSERT_TRUE(picture.hasDisplayYOffset());
            EXPECT_EQ(std::to_string(picture.getDisplayYOffset() * fieldsPerFrame), info[2]);
        }
        EXPECT_EQ(Ratio(picture.getAspectRatio().numerator, picture.getAspectRatio().denominator),
                  Reduced(video["display_aspect_ratio"]));
        // Whatever ffprobe prints other than "progressive" counts as interlaced, so the different
        // field orders need no list here. Frame layout 0 must then go with progressive pictures
        // only.
        const bool interlaced = video["field_order"] != "progressive";
        EXPECT_EQ(info[3], interlaced ? "Interlaced" : "Progressive");
        EXPECT_EQ(picture.getFrameLayout() != 0, interlaced);
        EXPECT_EQ(std::to_string(picture.getComponentDepth()), info[5]);
        const std::string pixFmt = video["pix_fmt"];
        EXPECT_EQ(picture.getHorizontalSubsampling(), pixFmt == "yuv411p" ? 4u : 2u);
        // Vertical subsampling is optional in the set, and its absence stands for 1, no vertical
        // subsampling.
        const unsigned vertical = picture.hasVerticalSubsampling() ? picture.getVerticalSubsampling() : 1;
        EXPECT_EQ(vertical, pixFmt == "yuv420p" ? 2u : 1u) << pixFmt;
        // The vertical factor decides first: 2 gives 4:2:0 whatever the horizontal one is. Only
        // with a vertical factor of 1 does the horizontal factor choose between 4:1:1 and 4:2:2.
        EXPECT_EQ(info[6], vertical == 2 ? "4:2:0" : picture.getHorizontalSubsampling() == 4 ? "4:1:1" : "4:2:2");
        EXPECT_EQ(Ratio(picture.getSampleRate().numerator, picture.getSampleRate().denominator),
                  Reduced(video["r_frame_rate"]));

        // Sound and the multiple descriptor over both.
        const auto sounds = parsed.all<SoundDescriptor>();
        const auto multiples = parsed.all<MultipleDescriptor>();
        if (c.sound) {
            ASSERT_EQ(sounds.size(), 1u);
            auto audio = Ffprobe(path, "a:0", "sample_rate,channels,bits_per_sample");
            // The sampling rate is a rational, while ffprobe prints a plain integer, so "/1" is
            // appended to match the reduced form, as in "48000/1".
            EXPECT_EQ(Ratio(sounds[0]->getAudioSamplingRate().numerator, sounds[0]->getAudioSamplingRate().denominator),
                      audio["sample_rate"] + "/1");
            EXPECT_EQ(std::to_string(sounds[0]->getChannelCount()), audio["channels"]);
            EXPECT_EQ(std::to_string(sounds[0]->getQuantizationBits()), audio["bits_per_sample"]);
            ASSERT_EQ(multiples.size(), 1u);
            ASSERT_EQ(multiples[0]->getSubDescriptorCount(), 2u);
            // Shared pointers compare by address, so these lines require the references to have
            // resolved to the very objects in the parsed list. The order counts too: picture
            // first, then sound.
            EXPECT_EQ(multiples[0]->getSubDescriptorAt(0), pictures[0]);
            EXPECT_EQ(multiples[0]->getSubDescriptorAt(1), sounds[0]);
            EXPECT_TRUE(pictures[0]->isOwned() && sounds[0]->isOwned());
        } else {
            EXPECT_TRUE(sounds.empty());
            EXPECT_TRUE(multiples.empty());
        }

        // Every sequence lasts the frames counted; its components add up to it.
        const long long frames = std::stoll(info[4]);
        // The two agree only where one tick of the stream's time base is one frame. The packages
        // test checks that time base against the edit rates.
        EXPECT_EQ(std::to_string(frames), video["duration_ts"]);
        const auto sequences = parsed.all<Sequence>();
        EXPECT_GE(sequences.size(), c.sound ? 6u : 4u);  // picture, sound and timecode in two packages
        for (const auto& sequence : sequences) {
            // This holds for the sound sequences too: their durations count picture frames, not
            // audio samples.
            EXPECT_EQ(sequence->getDuration(), frames);
            ASSERT_GT(sequence->getComponentCount(), 0u);
            long long sum = 0;
            for (unsigned long i = 0; i < sequence->getComponentCount(); ++i) {
                // A sequence and its components must carry the same data definition, so a sequence
                // cannot mix picture, sound and timecode.
                EXPECT_TRUE(sequence->getComponentAt(i)->getDataDefinition() == sequence->getDataDefinition());
                sum += sequence->getComponentAt(i)->getDuration();
            }
            EXPECT_EQ(sum, frames);
        }
        EXPECT_FALSE(parsed.all<SourceClip>().empty());

        // Timecode: start, base and drop flag as given, and as mediainfo reads them.
        const auto timecodes = parsed.all<TimecodeComponent>();
        // Without this check an empty list would skip the loop below and the timecode checks would
        // pass unseen.
        ASSERT_FALSE(timecodes.empty());
        const auto firstFrame = Mediainfo(path, "Other;%TimeCode_FirstFrame%|");
        const std::string rate = video["r_frame_rate"];
        const double fps = std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
        // Rounds to the nearest whole number of frames: 30000/1001 is about 29.97, which plus 0.5
        // truncates to 30, and 25 stays 25.
        const int base = static_cast<int>(fps + 0.5);
        for (const auto& timecode : timecodes) {
            EXPECT_EQ(timecode->getRoundedTimecodeBase(), base);
            EXPECT_EQ(timecode->getDropFrame(), std::string(c.timecode)[8] == ';');
            EXPECT_EQ(timecode->getStartTimecode(), TimecodeFrames(c.timecode, timecode->getRoundedTimecodeBase()));
            EXPECT_EQ(firstFrame.at(0), c.timecode);
        }
    }
}

// Codes each parsed object and compares the outcome with the file's own properties, then repeats
// this from the coded set. The set counts follow from the structure: 4 single sets, 2 packages,
// and 3 sets for each track. With sound that is 4 + 2 + 2 * 3 * 3 + 3 descriptors = 27, without it
// 4 + 2 + 2 * 2 * 3 + 1 = 19.
TEST(MetadataFfmpegSets, EachSetCodesBackToItsPropertyMap) {
    VESK_REQUIRE_TOOL("ffmpeg");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sample.name);
        const ParsedSets parsed = ParseSets(HeaderSets(SampleFile(c.sample)));
        // Preface, identification, content storage, essence container data, two packages of timecode,
        // picture (and sound) tracks, each a sequence of one component; the descriptors.
        EXPECT_EQ(parsed.objects.size(), c.sound ? 27u : 19u);
        MXFFormatMetadataModelFactory factory;
        // Uses EXPECT because a fatal ASSERT returns without a value, which does not compile in a
        // lambda that returns a parse result.
        auto parse = [&](const MXFPrimedSet& set) {
            EXPECT_TRUE(factory.canParse(set.key));
            return factory.parse(set);
        };
        for (size_t i = 0; i < parsed.objects.size(); ++i) {
            // The object is dereferenced so that typeid yields its dynamic type, which is what
            // selects the coder. Applied to the pointer it would name only the pointer type.
            ASSERT_TRUE(factory.canCode(typeid(*parsed.objects[i])));
            // The result is a pair: first the coded set with its key and properties, second the
            // child objects it refers to.
            const MXFCodeResult coded = factory.code(parsed.objects[i]);
            EXPECT_TRUE(coded.first.key == parsed.sets[i].key);
            EXPECT_TRUE(coded.first.properties == AsCoded(parsed, i)) << "set " << i;
            // The children are the parsed references, in order.
            if (auto sequence = boost::dynamic_pointer_cast<Sequence>(parsed.objects[i])) {
                ASSERT_EQ(coded.second.size(), sequence->getComponentCount());
                EXPECT_EQ(coded.second.front(), sequence->getComponentAt(0));
            }
            // Parsed again (its references left pending) and coded: the same map.
            MXFParseResult again = parse(coded.first);
            for (const auto& [uid, reference] : again.second) {
                // Looks up each pending reference by instance UID and resolves it with a child
                // parsed afresh from the file's set. Only this one level is resolved; the child's
                // own references stay pending. It has to happen before the object is coded again
                // below.
                for (size_t j = 0; j < parsed.objects.size(); ++j) {
                    if (parsed.objects[j]->getInstanceUID() == uid) reference->resolve(parse(parsed.sets[j]).first);
                }
            }
            EXPECT_TRUE(factory.code(again.first).first.properties == AsCoded(parsed, i)) << "set " << i;
        }
    }
}

// Follows the ownership tree from the preface through the content storage to packages, tracks and
// sequences, and compares identifiers, rates and durations with the tools' output. The
// single-element and count ASSERTs come before the indexing that relies on them.
TEST(MetadataFfmpegSets, PackagesAndTracksAgreeWithFfprobeAndMediainfo) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sample.name);
        const std::string& path = SampleFile(c.sample);
        const ParsedSets parsed = ParseSets(HeaderSets(path));
        EXPECT_EQ(Reports(*parsed.errors), "");
        EXPECT_EQ(parsed.unresolved, 0u);
        EXPECT_EQ(parsed.refused, 0u);

        const auto materials = parsed.all<MaterialPackage>();
        const auto sources = parsed.all<SourcePackage>();
        ASSERT_EQ(materials.size(), 1u);
        ASSERT_EQ(sources.size(), 1u);
        const auto umids = vesk_test::Run("ffprobe -v error -show_entries format_tags=material_package_umid:"
                                          "stream_tags=file_package_umid -of default=nw=1 " +
                                          vesk_test::ShellQuote(path));
        std::istringstream lines(umids.output);
        std::string fileUMID, materialUMID;
        for (std::string line; std::getline(lines, line);) {
            const size_t equals = line.find('=');
            // rfind with position 0 tests for a prefix. The prefix contains the equals sign, so
            // the position found above is valid whenever the branch is taken. A tag that is not
            // printed leaves its string empty.
            if (line.rfind("TAG:material_package_umid=", 0) == 0) materialUMID = line.substr(equals + 1);
            if (line.rfind("TAG:file_package_umid=", 0) == 0) fileUMID = line.substr(equals + 1);
        }
        EXPECT_EQ(FfprobeUMID(materials[0]->getPackageUID()), materialUMID);
        EXPECT_EQ(FfprobeUMID(sources[0]->getPackageUID()), fileUMID);
        EXPECT_TRUE(sources[0]->getDescriptor());
        // The content storage holds both; the essence container data names the file package.
        const auto storages = parsed.all<ContentStorage>();
        ASSERT_EQ(storages.size(), 1u);
        ASSERT_EQ(storages[0]->getPackageCount(), 2u);
        ASSERT_TRUE(storages[0]->hasEssenceContainerData());
        ASSERT_EQ(storages[0]->getEssenceContainerDataCount(), 1u);
        const auto data = storages[0]->getEssenceContainerDataAt(0);
        EXPECT_TRUE(data->getLinkedPackageUID() == sources[0]->getPackageUID());
        EXPECT_GT(data->getBodySID(), 0u);
        // One preface over it, naming the material package, with ffmpeg's identification.
        const auto prefaces = parsed.all<Preface>();
        ASSERT_EQ(prefaces.size(), 1u);
        EXPECT_EQ(prefaces[0]->getContentStorage(), storages[0]);
        ASSERT_EQ(prefaces[0]->getIdentificationCount(), 1u);
        // With nk=1 only values are printed, so they can be told apart by order alone. The
        // expected text below puts the company first, although the request lists the product
        // first.
        auto format = vesk_test::Run("ffprobe -v error -show_entries format_tags=product_name,company_name "
                                     "-of default=nw=1:nk=1 " + vesk_test::ShellQuote(path));
        std::wstring names;
        for (const std::wstring& name : {prefaces[0]->getIdentificationAt(0)->getCompanyName(),
                                         prefaces[0]->getIdentificationAt(0)->getProductName()}) {
            // ffmpeg ends its strings with U+0000; ffprobe prints them without it.
            names += (!name.empty() && name.back() == 0 ? name.substr(0, name.size() - 1) : name) + L"\n";
        }
        // Each wide character is narrowed to a single char, which suits names made of ASCII
        // characters.
        EXPECT_EQ(std::string(names.begin(), names.end()), format.output);

        // Each package: a timecode track and the essence tracks, every one a timeline track owning
        // a sequence as long as the stream, at the stream's rate.
        auto video = Ffprobe(path, "v:0", "time_base,duration_ts");
        const std::string timeBase = video["time_base"];
        const auto videoIDs = Mediainfo(path, "Video;%ID%");
        // The comma separates the entries of several tracks. As Mediainfo splits only at '|', all
        // IDs stay together in element 0, which is searched as one text below.
        const auto otherIDs = Mediainfo(path, "Other;%ID%,");
        // Both packages are cast to their common base so that one loop body checks them alike.
        for (const boost::shared_ptr<GenericPackage>& package :
             {boost::static_pointer_cast<GenericPackage>(materials[0]), boost::static_pointer_cast<GenericPackage>(sources[0])}) {
            ASSERT_EQ(package->getTrackCount(), c.sound ? 3u : 2u);
            for (unsigned long i = 0; i < package->getTrackCount(); ++i) {
                // The cast gives null for any other kind of track, which the next line turns into
                // a failure before the pointer is used.
                auto track = boost::dynamic_pointer_cast<TimelineTrack>(package->getTrackAt(i));
                ASSERT_TRUE(track);
                EXPECT_EQ(track->getOrigin(), 0);
                auto sequence = boost::dynamic_pointer_cast<Sequence>(track->getSegment());
                ASSERT_TRUE(sequence);
                EXPECT_EQ(std::to_string(sequence->getDuration()), video["duration_ts"]);
                // With sound, the last of the three tracks is left out of the rate comparison,
                // since 2 + 1 < 3 is false. Without sound both tracks are compared.
                if (i + 1 < package->getTrackCount() || !c.sound) {  // sound runs at the picture rate too
                    // A time base is the inverse of a rate, so numerator and denominator change
                    // places: an edit rate of 25/1 is compared as "1/25".
                    EXPECT_EQ(Ratio(track->getEditRate().denominator, track->getEditRate().numerator), Reduced(timeBase));
                }
            }
        }
        // mediainfo names the source package's picture track and both timecode tracks by their IDs.
        bool pictureFound = false;
        for (unsigned long i = 0; i < sources[0]->getTrackCount(); ++i) {
            auto track = sources[0]->getTrackAt(i);
            if (std::to_string(track->getTrackID()) == videoIDs.at(0)) pictureFound = true;
        }
        EXPECT_TRUE(pictureFound) << videoIDs.at(0);
        // Relies on the timecode track being the first in the material package. Its ID is searched
        // for with a suffix, so an ID of 1 looks for "1-Material".
        const unsigned timecodeID = materials[0]->getTrackAt(0)->getTrackID();
        EXPECT_NE(otherIDs.at(0).find(std::to_string(timecodeID) + "-Material"), std::string::npos) << otherIDs.at(0);

        // Every set codes back to the file's property map, tracks and descriptor as children.
        MXFFormatMetadataModelFactory factory;
        for (size_t i = 0; i < parsed.objects.size(); ++i) {
            ASSERT_TRUE(factory.canCode(typeid(*parsed.objects[i])));
            const MXFCodeResult coded = factory.code(parsed.objects[i]);
            EXPECT_TRUE(coded.first.properties == AsCoded(parsed, i)) << "set " << i;
            if (auto package = boost::dynamic_pointer_cast<SourcePackage>(parsed.objects[i])) {
                // A source package has its descriptor as one more child after its tracks: four
                // children with sound, three without. The descriptor must come last.
                ASSERT_EQ(coded.second.size(), package->getTrackCount() + 1);
                EXPECT_EQ(coded.second.back(), package->getDescriptor());
            }
        }
    }
}

}  // namespace
