// Created models written as the header metadata of an MXF file by the file layer's writer (closed
// complete header, a body partition with one edit unit of ffmpeg's essence under the model's track
// numbers, the footer and the random index pack) and read by ffprobe and mediainfo: operational
// pattern, codec, picture size, scan, rate, timecode and sound channels as the master metadata set
// them; the kit's random reader derives the master metadata back from the file.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model_reading.h"
#include "model_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/master_metadata.h"
#include "trelkit/mxf/gc_coding.h"
#include "trelkit/mxf/metadata_coding.h"
#include "trelkit/mxf/writer.h"
#include "vesk_test/support.h"

namespace {

using boost::shared_ptr;
using namespace model_test;

// The partition packs, the header's byte count and the essence all have to use this same grid
// size.
constexpr uint32_t kKAG = 512;

// Writes the metadata sets of one preface between the start and end calls, which have to enclose
// the model. The coder keeps pointers to the set coder and the factory, so both are declared
// before it and outlive it.
void CodeHeader(KLVHandler& output, const shared_ptr<Preface>& preface) {
    TrelkitMetadataFactory factory;
    MXFMetadataCoder sets(&output);
    MXFMetadataModelCoder coder(&sets, &factory);
    coder.startMetadata();
    coder.model({preface});
    coder.endMetadata();
}

// The header's byte count on the KAG with room for the closing fill item.
uint64_t HeaderByteCount(const shared_ptr<Preface>& preface) {
    // Adds the 20 bytes a smallest fill item needs, then rounds up to the grid. 1000 bytes give
    // 1531 / 512 = 2 units, or 1024, with 24 to spare. 1010 bytes would leave only 14, so they
    // give 1541 / 512 = 3 units, or 1536.
    return (CodedModel(preface).size() + 20 + kKAG - 1) / kKAG * kKAG;
}

// One edit unit's elements under the source package's track numbers: the picture (or DV compound)
// element, each sound channel's and the ANC element.
struct EditUnit {
    klv_test::Bytes picture;
    // The size of one sound element, shared by all sound tracks of the clip; the content is
    // written as zeros.
    uint32_t soundBytes = 0;
};

// Puts the track number into the last four bytes of the key, highest byte first: 0x15017F00
// becomes 15 01 7F 00. This is how a reader ties an element to its track, so the number has to be
// the one in the metadata.
KLVKey ElementKey(const KLVKey& family, uint32_t trackNumber) {
    KLVKey key = family;
    for (int i = 0; i < 4; ++i) key[12 + i] = static_cast<unsigned char>(trackNumber >> (24 - 8 * i));
    return key;
}

// Writes the picture, sound and ANC elements in track order, taking kind and number from the
// source package itself, so the body cannot drift from the header's description of it.
void WriteEssence(MXFWriter& writer, const shared_ptr<Preface>& preface, const EditUnit& unit) {
    const auto source = trelkit::findPackage<SourcePackage>(preface->getContentStorage());
    MXFGCMuxer essence(writer.getEssenceHandler());
    MXFGCStructureHandler& units = *essence.getStructureHandler();
    MXFGCEssenceHandler& elements = *essence.getEssenceHandler();
    const klv_test::Bytes sound(unit.soundBytes, 0), anc = {0, 0};
    // Essence, edit unit and delta entry are opened from the outside in and closed below in the
    // reverse order; the elements go in between.
    units.startEssence(kKAG);
    units.startEditUnit();
    units.startVBEDelta(0);
    // Starts at 1, so track 0 gets no element.
    for (unsigned long i = 1; i < source->getTrackCount(); ++i) {
        const auto track = source->getTrackAt(i);
        const KLVKey& kind = track->getSegment()->getDataDefinition();
        const uint32_t number = track->getTrackNumber();
        // Every element key here but the raw picture's begins as the ANC data key.
        const KLVKey& family = number == 0x15017F00 ? trelkit::EK_ORVANE_RAW_PICTURE : trelkit::EK_ANC_DATA;
        if (kind == trelkit::DD_PICTURE) {
            elements.pictureElement(ElementKey(family, number), unit.picture.data(), unit.picture.size());
        } else if (kind == trelkit::DD_SOUND) {
            elements.soundElement(ElementKey(family, number), sound.data(), sound.size());
        } else if (kind == trelkit::DD_DATA && number != 0x18010100) {  // DV's data rides in its picture
            elements.dataElement(ElementKey(family, number), anc.data(), anc.size());
        }
    }
    units.endVBEDelta();
    units.endEditUnit();
    units.endEssence();
}

// Header, body (one edit unit) and footer partitions and the random index pack. `footer` is
// where the footer partition begins; 0 before it is known.
void WriteFile(const std::string& path, const shared_ptr<Preface>& preface, const EditUnit& unit, uint64_t footer) {
    // The byte count goes into the partition pack, which is written before the metadata, so it has
    // to be worked out in advance.
    const uint64_t headerBytes = HeaderByteCount(preface);
    MXFPartitionValue value;
    value.majorVersion = 1;
    // The low byte of the preface version is the minor version: 0x0103 gives 3.
    value.minorVersion = preface->getVersion() & 0xFF;
    value.KAGSize = kKAG;
    value.FooterPartition = footer;
    value.OperationalPattern = preface->getOperationalPattern();
    value.EssenceContainers = preface->getEssenceContainers();

    // Declared before the writer, so it outlives it. Closing on return flushes the file, which
    // lets the caller read it back straight away.
    std::ofstream stream(path, std::ios::binary);
    MXFWriter writer(stream);
    MXFStructureHandler& structure = *writer.getStructureHandler();
    structure.startStream();
    // Header and body each work on a copy of the common values, so the byte count stays in the
    // header alone and the BodySID in the body alone. The footer takes the common values
    // unchanged.
    MXFPartitionValue header = value;
    header.HeaderByteCount = headerBytes;
    structure.startPartition(mxfkeys::HEADER_CLOSED_COMPLETE, header, 0);
    CodeHeader(*writer.getMetadataHandler(), preface);
    structure.endPartition(mxfkeys::HEADER_CLOSED_COMPLETE);
    MXFPartitionValue body = value;
    // A nonzero BodySID marks the partition as carrying essence.
    body.BodySID = 1;
    structure.startPartition(mxfkeys::BODY_CLOSED_COMPLETE, body, 0);
    WriteEssence(writer, preface, unit);
    structure.endPartition(mxfkeys::BODY_CLOSED_COMPLETE);
    structure.startPartition(mxfkeys::FOOTER_CLOSED_COMPLETE, value, 0);
    structure.endPartition(mxfkeys::FOOTER_CLOSED_COMPLETE);
    structure.randomIndex(MXFRandomIndex());
    structure.endStream(false);
}

// Written twice: the second time with the footer where the first put it.
void WriteHeaderFile(const std::string& path, const shared_ptr<Preface>& preface, const EditUnit& unit) {
    WriteFile(path, preface, unit, 0);
    const klv_test::Bytes bytes = klv_test::FileBytes(path);
    // The walk finds the footer's offset in the first file. The second pass can reuse it because
    // the footer position is a field of fixed width, so filling it in moves nothing. If no footer
    // is found the value stays 0 and the assertion ends this function, though not the calling
    // test.
    uint64_t footer = 0;
    for (const klv_test::Packet& packet : klv_test::Walk(bytes))
        if (packet.key == mxfkeys::FOOTER_CLOSED_COMPLETE) footer = packet.offset;
    ASSERT_NE(footer, 0u);
    WriteFile(path, preface, unit, footer);
}

std::string Tool(const std::string& command) {
    const auto run = vesk_test::Run(command);
    // A failing tool is reported with its command and output but does not stop the test; the
    // caller goes on with whatever text came back.
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    return run.output;
}

// One picture made by ffmpeg (%F: the output file).
klv_test::Bytes Picture(const std::string& command) {
    // All calls share this path and overwrite it, so the bytes are read into memory before the
    // next picture is made.
    const std::string path = vesk_test::ScratchDir() + "/picture.bin";
    std::string line = "ffmpeg -v error -nostdin -y -f lavfi -i " + command;
    // The command has to contain %F, since replace throws when find comes back empty-handed, and
    // only the first one is filled in. It must also begin with the lavfi source, because it
    // follows directly after "-i".
    line.replace(line.find("%F"), 2, vesk_test::ShellQuote(path));
    const auto run = vesk_test::Run(line);
    EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.output;
    return klv_test::FileBytes(path);
}

// ffprobe's facts of each stream and the file (its side data left out), then mediainfo's of each
// track, one line each.
std::string Probed(const std::string& path) {
    const std::string quoted = vesk_test::ShellQuote(path);
    std::istringstream probe(Tool("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,"
                                  "r_frame_rate,sample_rate,channels,bits_per_sample:format_tags=timecode,"
                                  "operational_pattern_ul -of compact=nokey=1 " + quoted));
    std::string text, line;
    while (std::getline(probe, line)) {
        // When there is no side data find gives npos, and substr then keeps the whole line.
        line = line.substr(0, line.find("|side_data"));
        if (!line.empty()) text += line + "\n";
    }
    // Only these fields are compared, so others that mediainfo prints do not affect the result.
    // The order within a list does not matter: fields come out in mediainfo's order, which is why
    // ScanType stands after BitDepth in the expected texts.
    const std::map<std::string, std::vector<std::string>> keys = {
        {"General", {"Format", "Format_Commercial_IfAny", "Format_Profile", "Format_Settings", "FrameRate"}},
        {"Video", {"Format", "Format_Profile", "Format_Settings_Wrapping", "CodecID", "Width", "Height", "FrameRate", "ScanType", "ChromaSubsampling", "BitDepth"}},
        {"Audio", {"Format", "Format_Settings_Wrapping", "CodecID", "Channels", "SamplingRate", "BitDepth"}},
        {"Other", {"Format", "TimeCode_FirstFrame"}},
    };
    std::istringstream json(Tool("mediainfo --Output=JSON " + quoted));
    std::string track;
    while (std::getline(json, line)) {
        // An "@type" line starts a new track, so the finished one is written out first. The prefix
        // is 10 characters long and the line ends in a quote and a comma: "@type": "Video", has 17
        // characters, and 17 - 12 = 5 leaves Video.
        if (line.rfind("\"@type\": \"", 0) == 0) {
            if (!track.empty()) text += track + "\n";
            track = line.substr(10, line.size() - 12);
            continue;
        }
        // The collected text begins with the track type, so the part before the first space finds
        // the wanted fields even after some have been added. Before the first "@type" line it is
        // empty and matches nothing.
        const auto wanted = keys.find(track.substr(0, track.find(' ')));
        if (wanted == keys.end()) continue;
        for (const std::string& key : wanted->second) {
            const std::string prefix = "\"" + key + "\": \"";
            if (line.rfind(prefix, 0) == 0) track += " " + key + "=" + line.substr(prefix.size(), line.size() - prefix.size() - 2);
        }
    }
    // No further "@type" line follows the last track, so it is written out here.
    if (!track.empty()) text += track + "\n";
    return text;
}

std::string Repeated(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\n";
    return text;
}

// Ends in the separator before the timecode, which each expected text adds itself.
const std::string kOP1a = "format|060e2b34.04010101.0d010201.01010900|";

// Each clip goes out through the writer and is then judged by two independent readers and by the
// kit's own.
TEST(TrelkitModelFile, HeaderReadByFfprobeAndMediainfo) {
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    StillClock clock;
    auto mpeg = MPEG2(false);  // 1920x1080 interlaced at 29.97 drop frame, 4 channels, ANC
    // Drop-frame counting leaves out 2 numbers in 54 of the 60 minutes, 108 an hour, and 108000 -
    // 108 = 107892.
    mpeg->startTimecode = 107892;  // 01:00:00;00 in drop-frame counting
    auto d10 = D10(8);
    // This is an hour counted without drops, 108 frames more than the value above. Those 108
    // frames are 3 seconds and 18 frames, hence the 01:00:03;18 expected below.
    d10->startTimecode = 3600 * 30;
    auto longGOP = AVCLongGOP();
    longGOP->startTimecode = 0;
    struct Case {
        const char* name;
        shared_ptr<TrelkitDefaultMetadata> m;
        EditUnit unit;
        std::string facts;
    };
    // The pictures are made while this table is built, so ffmpeg runs for all rows before the
    // first is checked. Sound sizes are samples per edit unit times bytes per sample: 48000 / 25 =
    // 1920, while 1601.6 at 29.97 and 800.8 at 59.94 round up to 1602 and 801. D-10 has 4 bytes
    // first and then 32 per sample, 4 for each of 8 channels.
    const Case cases[] = {
        {"MPEG-2 422P@HL interlaced", mpeg,
         {Picture("testsrc=size=1920x1080:rate=30000/1001 -frames:v 1 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M "
                  "-flags +ildct+ilme -top 1 -f mpeg2video %F"),
          1602 * 3},
         "stream|mpeg2video|video|1920|1080|30000/1001\n" + Repeated("stream|pcm_s24le|audio|48000|1|24|0/0", 4) +
             "stream|unknown|data|0/0\n" + kOP1a + "01:00:00;00\n"
             "General Format=MXF Format_Profile=OP-1a Format_Settings=Closed / Complete FrameRate=29.970\n"
             "Video Format=MPEG Video Format_Profile=4:2:2 Format_Settings_Wrapping=Frame "
             "CodecID=0D01030102046001-0401020201040300 Width=1920 Height=1080 FrameRate=29.970 "
             "ChromaSubsampling=4:2:2 BitDepth=8 ScanType=Interlaced\n" +
             Repeated("Audio Format=PCM Format_Settings_Wrapping=Frame (AES) CodecID=0D01030102060300 Channels=1 "
                      "SamplingRate=48000 BitDepth=24",
                      4) +
             Repeated("Other Format=MXF TC TimeCode_FirstFrame=01:00:00;00", 2)},
        {"D-10 525 40 Mb/s", d10,
         {Picture("testsrc=size=720x512:rate=30000/1001 -frames:v 1 -c:v mpeg2video -pix_fmt yuv422p -b:v 40M -g 1 "
                  "-flags +ildct -f mpeg2video %F"),
          4 + 1602 * 32},
         // ffprobe gives the stored frame, mediainfo the displayed one (two fields of 243 lines).
         "stream|mpeg2video|video|720|512|30000/1001\nstream|pcm_s24le|audio|48000|8|24|0/0\n" + kOP1a +
             "01:00:03;18\n"
             "General Format=MXF Format_Profile=OP-1a Format_Settings=Closed / Complete FrameRate=29.970\n"
             "Video Format=MPEG Video Format_Profile=4:2:2 Format_Settings_Wrapping=Frame (D-10) "
             "CodecID=0D01030102010401-0401020201020104 Width=720 Height=486 FrameRate=29.970 "
             "ChromaSubsampling=4:2:2 BitDepth=8 ScanType=Interlaced\n"
             "Audio Format=PCM Format_Settings_Wrapping=Frame (D-10) CodecID=0D01030102010401 Channels=8 "
             "SamplingRate=48000 BitDepth=24\n" +
             Repeated("Other Format=MXF TC TimeCode_FirstFrame=01:00:03;18", 2)},
        {"DV 625", DV(), {Picture("testsrc=size=720x576:rate=25 -frames:v 1 -c:v dvvideo -pix_fmt yuv420p -f dv %F"), 1920 * 2},
         "stream|dvvideo|video|720|576|25/1\n" + Repeated("stream|pcm_s16le|audio|48000|1|16|0/0", 2) +
             "stream|unknown|data|0/0\n" + kOP1a + "01:00:00:00\n"
             "General Format=MXF Format_Commercial_IfAny=DV Format_Profile=OP-1a Format_Settings=Closed / Complete "
             "FrameRate=25.000\n"
             "Video Format=DV Format_Settings_Wrapping=Frame CodecID=0D01030102020201-0401020202010200 Width=720 Height=576 FrameRate=25.000 ChromaSubsampling=4:2:0 BitDepth=8 "
             "ScanType=Interlaced\n" +
             Repeated("Audio Format=PCM Format_Settings_Wrapping=Frame (AES) CodecID=0D01030102060300 Channels=1 "
                      "SamplingRate=48000 BitDepth=16",
                      2) +
             Repeated("Other Format=MXF TC TimeCode_FirstFrame=01:00:00:00", 2)},
        {"AVC-Intra 100 1080p25", AVCIntra100(),
         {Picture("testsrc=size=1920x1080:rate=25 -frames:v 1 -pix_fmt yuv422p10le -c:v libx264 "
                  "-x264-params avcintra-class=100 -f h264 %F"),
          1920 * 3},
         "stream|h264|video|1920|1080|25/1\n" + Repeated("stream|pcm_s24le|audio|48000|1|24|0/0", 4) + kOP1a +
             "01:00:00:00\n"
             "General Format=MXF Format_Profile=OP-1a Format_Settings=Closed / Complete FrameRate=25.000\n"
             "Video Format=AVC Format_Profile=High 4:2:2 Intra Format_Settings_Wrapping=Frame "
             "CodecID=0D01030102106001-0401020201323104 Width=1920 Height=1080 FrameRate=25.000 "
             "ChromaSubsampling=4:2:2 BitDepth=10 ScanType=Progressive\n" +
             Repeated("Audio Format=PCM Format_Settings_Wrapping=Frame (AES) CodecID=0D01030102060300-0402020101000000 "
                      "Channels=1 SamplingRate=48000 BitDepth=24",
                      4) +
             Repeated("Other Format=MXF TC TimeCode_FirstFrame=01:00:00:00", 2)},
        {"AVC long GOP 1080p59.94", longGOP,
         {Picture("testsrc=size=1920x1080:rate=60000/1001 -frames:v 1 -pix_fmt yuv420p -c:v libx264 -profile:v high "
                  "-level 4.2 -f h264 %F"),
          801 * 3},
         "stream|h264|video|1920|1080|60000/1001\n" + Repeated("stream|pcm_s24le|audio|48000|1|24|0/0", 8) + kOP1a +
             "00:00:00;00\n"
             "General Format=MXF Format_Profile=OP-1a Format_Settings=Closed / Complete FrameRate=59.940\n"
             "Video Format=AVC Format_Profile=High Format_Settings_Wrapping=Frame "
             "CodecID=0D01030102106001-0401020201314001 Width=1920 Height=1080 FrameRate=59.940 "
             "ChromaSubsampling=4:2:0 BitDepth=8 ScanType=Progressive\n" +
             Repeated("Audio Format=PCM Format_Settings_Wrapping=Frame (AES) CodecID=0D01030102060300-0402020101000000 "
                      "Channels=1 SamplingRate=48000 BitDepth=24",
                      8) +
             Repeated("Other Format=MXF TC TimeCode_FirstFrame=00:00:00;00", 2)},
    };
    const std::string path = vesk_test::ScratchDir() + "/model.mxf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is built once per row, and both passes write this same preface to a path that
        // the next row overwrites.
        WriteHeaderFile(path, Model(c.m), c.unit);
        EXPECT_EQ(Probed(path), c.facts);
        // The kit's own reader finds the clip as described.
        const auto preface = ReadModel(path);
        ASSERT_TRUE(preface);
        // Closes the circle: the metadata derived from the file must give the same text as the
        // metadata the model was built from, so a value lost in building, writing or reading shows
        // up here.
        EXPECT_EQ(MasterText(*createTrelkitMasterMetadata(preface)), MasterText(*c.m));
    }
}

}  // namespace
