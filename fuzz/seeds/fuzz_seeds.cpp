// Seeds of the fuzz targets, made at run time: streams and files from the outside encoders
// (x264, ffmpeg, sox) and from the kit's own writers, each behind the choice bytes its target
// reads first. One test per target writes <VESK_FUZZ_SEEDS>/<target>/; the folder is emptied first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "clip_document.h"
#include "clip_fixture.h"
#include "kit_fixtures.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_parameters.h"
#include "nollan/umid.h"
#include "op1b_recorder.h"
#include "one_file_fixtures.h"
#include "nrt_records.h"
#include "one_file_xml.h"
#include "op1b_source.h"
#include "pack_generator.h"
#include "pemmit_mxf_writer.h"
#include "raw_clip_fixture.h"
#include "raw_parser.h"
#include "vesk_test/mxf_damage.h"
#include "vesk_test/support.h"
#include "writer_sources.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Runs commands with %D for a scratch folder and answers the named file made there.
using mxf_test::Encoded;

// The target's seed folder, emptied.
std::string SeedFolder(const std::string& target) {
    const char* root = std::getenv("VESK_FUZZ_SEEDS");
    EXPECT_NE(root, nullptr) << "VESK_FUZZ_SEEDS names the folder of the seed folders";
    const std::filesystem::path folder = std::filesystem::path(root ? root : ".") / target;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

void Save(const std::string& folder, const std::string& name, const Bytes& prefix, const Bytes& body) {
    ASSERT_FALSE(body.empty()) << name;
    Bytes bytes = prefix;
    bytes.insert(bytes.end(), body.begin(), body.end());
    vesk_test::WriteFileBytes(folder + "/" + name, bytes);
}

// ---- AVC streams ----------------------------------------------------------------------------

struct Stream {
    const char* name;
    const char* size;
    int frames;
    const char* pix_fmt;
    const char* source;
    const char* options;
    uint8_t flags;  // the target's option byte: flags and output format
};

// The tools the decoder takes, in both entropy modes, intra and inter, frames and fields, 8 and
// 10 bits, 4:2:0 and 4:2:2, AVC-Intra, and one picture of 1080 lines.
const Stream kStreams[] = {
    {"intra_cavlc", "96x64", 2, "yuv420p", "testsrc2", "--keyint 1 --no-cabac", 0x00},
    {"intra_cabac_yv12", "96x64", 2, "yuv420p", "testsrc2", "--keyint 1", 0x20},
    {"p420", "96x64", 5, "yuv420p", "testsrc2", "--keyint 30 --bframes 0 --ref 1 --no-deblock", 0x01},
    {"p420ref3_uyvy", "96x64", 6, "yuv420p", "mandelbrot", "--keyint 30 --bframes 0 --ref 3", 0x60},
    {"b420", "96x64", 7, "yuv420p", "testsrc2", "--keyint 30 --bframes 2 --b-pyramid none --ref 2", 0x02},
    {"b420pyr", "96x64", 9, "yuv420p", "life=seed=7:mold=10", "--keyint 30 --bframes 3 --b-pyramid normal --ref 3",
     0x00},
    {"b420_skipb", "96x64", 7, "yuv420p", "testsrc2", "--keyint 30 --bframes 2 --b-pyramid none --ref 2", 0x18},
    {"cavlc_inter", "96x64", 7, "yuv420p", "testsrc2", "--keyint 30 --bframes 2 --ref 2 --no-cabac", 0x00},
    {"slices", "128x96", 6, "yuv420p", "testsrc2", "--keyint 30 --bframes 1 --ref 2 --slices 4 --constrained-intra",
     0x01},
    {"fake_interlaced", "96x64", 6, "yuv420p", "testsrc2", "--keyint 30 --bframes 2 --fake-interlaced", 0x04},
    {"mbaff", "96x64", 4, "yuv420p", "testsrc2", "--keyint 30 --bframes 1 --interlaced --tff", 0x04},
    {"b420_10bit_v210", "96x64", 7, "yuv420p10le", "testsrc2",
     "--profile high10 --input-depth 10 --output-depth 10 --keyint 30 --bframes 2 --ref 2", 0x40},
    {"p422", "96x64", 5, "yuv422p10le", "testsrc2",
     "--profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 --keyint 30 "
     "--bframes 0 --ref 2 --no-deblock",
     0x00},
    {"b422_v210", "96x64", 7, "yuv422p10le", "mandelbrot",
     "--profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 --keyint 30 "
     "--bframes 2 --b-pyramid normal --ref 2",
     0x40},
    {"hd1080", "1920x1080", 3, "yuv420p", "testsrc2", "--keyint 30 --bframes 1 --ref 1 --crf 40", 0x00},
};

constexpr const char* kBase =
    "--nal-hrd vbr --pic-struct --vbv-maxrate 4000 --vbv-bufsize 4000 --weightp 0 --no-weightb --direct spatial "
    "--partitions i4x4,i8x8 ";

Bytes X264(const Stream& s) {
    const std::string source = std::string(s.source) + (std::strchr(s.source, '=') ? ":" : "=");
    return Encoded("out.264", "ffmpeg -v error -nostdin -f lavfi -i " + source + "size=" + s.size +
                               ":rate=25 -frames:v " + std::to_string(s.frames) + " -pix_fmt " + s.pix_fmt +
                               " -f rawvideo - | x264 --quiet --input-res " + s.size + " --fps 25 " + kBase +
                               s.options + " --aud -o %D/out.264 -");
}

Bytes AvcIntra() {
    return Encoded("out.264",
                "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=1280x720:rate=50 -frames:v 1 -pix_fmt yuv422p10le "
                "-f rawvideo - | x264 --quiet --avcintra-class 100 --input-res 1280x720 --fps 50 --input-csp i422 "
                "--input-depth 10 --output-depth 10 --output-csp i422 -o %D/out.264 -");
}

// The stream without its access units numbered in `removed` (units begin at their delimiters), as a
// stream with lost pictures arrives.
Bytes WithoutAccessUnits(const Bytes& stream, std::initializer_list<size_t> removed) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1F) == 9) {
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
        }
    }
    starts.push_back(stream.size());
    Bytes kept(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(starts[0]));
    for (size_t u = 0; u + 1 < starts.size(); ++u) {
        if (std::find(removed.begin(), removed.end(), u) != removed.end()) continue;
        kept.insert(kept.end(), stream.begin() + static_cast<std::ptrdiff_t>(starts[u]),
                    stream.begin() + static_cast<std::ptrdiff_t>(starts[u + 1]));
    }
    return kept;
}

// The large pictures are the slow ones to replay: the 1080-line stream goes to the target with
// several workers only, the AVC-Intra picture to the other.
void DecoderSeeds(const std::string& target, bool severalWorkers) {
    const std::string folder = SeedFolder(target);
    uint8_t n = 0;
    for (const Stream& s : kStreams) {
        // Worker count, options, buffer sizes, and a seek forward, back, or a reset.
        const uint8_t action = n % 3 == 0 ? 0x80 : n % 3 == 1 ? 0x01 : 0x7E;
        const Bytes prefix = {n, s.flags, static_cast<uint8_t>(n * 37), action};
        ++n;
        if (std::strcmp(s.name, "hd1080") == 0 && !severalWorkers) continue;
        const Bytes stream = X264(s);
        Save(folder, s.name, prefix, stream);
        // Lost units: the first (the stream starts without parameter sets), a reference P picture
        // and a B picture of the pyramid.
        if (std::strcmp(s.name, "b420pyr") == 0 || std::strcmp(s.name, "p420") == 0) {
            const Bytes lossy = {n, s.flags, static_cast<uint8_t>(n * 53), 0xFF};
            // Twice over, so that a second sequence parameter set and IDR picture follow the loss.
            Bytes twice = stream;
            twice.insert(twice.end(), stream.begin(), stream.end());
            Save(folder, std::string(s.name) + "_lost_first", lossy, WithoutAccessUnits(twice, {0}));
            Save(folder, std::string(s.name) + "_lost_p", lossy, WithoutAccessUnits(stream, {1}));
            Save(folder, std::string(s.name) + "_lost_two", lossy, WithoutAccessUnits(stream, {2, 4}));
        }
    }
    if (!severalWorkers) Save(folder, "avc_intra_100", {1, 0x00, 200, 0x01}, AvcIntra());
}

TEST(Seeds, avc_decoder) { DecoderSeeds("avc_decoder", false); }
TEST(Seeds, avc_decoder_mt) { DecoderSeeds("avc_decoder_mt", true); }

// ---- Frames ---------------------------------------------------------------------------------

Bytes DV(const std::string& size, const std::string& rate, const std::string& pix_fmt) {
    return Encoded("f.dv", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=" + size + ":rate=" + rate +
                            " -frames:v 1 -pix_fmt " + pix_fmt + " -c:v dvvideo -timecode 10:20:30:04 -f dv %D/f.dv");
}

void Unit(Bytes& area, size_t first, unsigned index, uint8_t id, const Bytes& data) {
    mxf_test::PutUserDataUnit(area.data() + first, index, id, data);
}

// The kit's 512-byte user data with timecodes, user bits, source pack, date, time and a UMID.
Bytes UserArea(size_t first) {
    Bytes area(512, 0xFF);
    Unit(area, first, 0, 0x13, {0x04, 0x30, 0x20, 0x10});
    Unit(area, first, 1, 0x14, {0xA0, 0xB1, 0xC2, 0xD3});
    Unit(area, first, 2, 0x61, {0x00, 0x80, 0x00, 0x00});
    Unit(area, first, 3, 0x63, {0x05, 0x30, 0x20, 0x10});
    Unit(area, first, 4, 0x62, {0x01, 0x14, 0x12, 0x26});
    for (unsigned i = 0; i < 8; ++i) {
        Unit(area, first, 5 + i, static_cast<uint8_t>(0xF0 + i), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), uint8_t(i + 3)});
    }
    return area;
}

void Item(Bytes& out, unsigned tag, const Bytes& value) {
    out.insert(out.end(), {uint8_t(tag >> 8), uint8_t(tag), uint8_t(value.size() >> 8), uint8_t(value.size())});
    out.insert(out.end(), value.begin(), value.end());
}

// The acquisition-metadata block: lens, camera and GPS sets.
Bytes AcquisitionBlock() {
    const Bytes prefix = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x01};
    auto set = [&](Bytes& block, uint8_t kind, const Bytes& items) {
        block.insert(block.end(), prefix.begin(), prefix.end());
        block.insert(block.end(), {kind, 0x01, 0x00, 0x00, 0x83, 0x00, 0x00, uint8_t(items.size())});
        block.insert(block.end(), items.begin(), items.end());
    };
    Bytes lens, camera, gps;
    Item(lens, 0x8000, {0x12, 0x34});
    Item(lens, 0x8001, {0x81, 0x23});
    Item(lens, 0x8004, {0x90, 0x50});
    Item(camera, 0x8102, {0x07});
    Item(camera, 0x8106, {0, 0, 0x75, 0x30, 0, 0, 0x03, 0xE9});
    Item(camera, 0x8109, {0, 0, 0, 1, 0, 0, 0, 60});
    Item(camera, 0x810E, {0x15, 0x7C});
    Item(camera, 0x8111, {0, 0, 0, 3, 0, 0, 0, 4});
    Item(camera, 0x3210, Bytes(16, 0xA5));
    gps.assign(20, 0x00);
    Item(gps, 0x01E2, {0x45, 0x23, 0x31, 0xA9});
    Item(gps, 0x7A7B, {});
    Item(gps, 0x02E2, {0x00, 0x00, 0x55, 0xF3});
    Item(gps, 0x03E2, {0x00, 0x50, 0x42, 0x03});
    Bytes block(8, 0x00);
    set(block, 0x01, lens);
    set(block, 0x02, camera);
    set(block, 0x7F, gps);
    block.resize(512, 0x00);
    return block;
}

TEST(Seeds, frame_parsers) {
    const std::string folder = SeedFolder("frame_parsers");
    // DIF frames: the choice's upper bits pick the picture and the offset table.
    Save(folder, "dv25_525", {0x00}, DV("720x480", "30000/1001", "yuv411p"));
    Save(folder, "dv25_625", {0x08 | 0x00}, DV("720x576", "25", "yuv420p"));
    Save(folder, "dv50_525", {0x10}, DV("720x480", "30000/1001", "yuv422p"));
    Save(folder, "dvhd_720", {0x18 | 0x40}, DV("960x720", "60000/1001", "yuv422p"));
    // AVC-Intra: user data at the start, the acquisition block at 512, then the coded picture.
    Bytes intra = UserArea(34);
    const Bytes block = AcquisitionBlock();
    intra.insert(intra.end(), block.begin(), block.end());
    const Bytes picture = AvcIntra();
    intra.insert(intra.end(), picture.begin(), picture.end());
    Save(folder, "avc_intra_frame", {0x01}, intra);
    // Long-GOP: x264 frames with the kit's user data in an SEI at 64 or 2112.
    const auto& frames = op1b_test::Source().frames;
    ASSERT_GE(frames.size(), 2u);
    Save(folder, "avc_longgop_key", {0x02}, frames[0].bytes);
    Save(folder, "avc_longgop_b", {0x02}, frames[1].bytes);
    Bytes longGop(64, 0x00);
    const Bytes area = UserArea(28);
    longGop.insert(longGop.end(), area.begin(), area.end());
    longGop.insert(longGop.end(), block.begin(), block.end());
    Save(folder, "avc_longgop_layout", {0x02}, longGop);
    Save(folder, "user_data_intra", {0x03}, UserArea(34));
    Save(folder, "user_data_longgop", {0x04}, area);
    Save(folder, "acquisition_block", {0x05}, block);
    Save(folder, "nal_units", {0x06}, op1b_test::Source().x264Stream);
}

// ---- UMIDs ----------------------------------------------------------------------------------

TEST(Seeds, umid) {
    const std::string folder = SeedFolder("umid");
    CUmidBasic::SetRandomSeed(7);
    const unsigned char eui64[8] = {0x02, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55};
    CUmidBasic::SetEUI64(eui64);
    std::unique_ptr<CUmid> umid(CUmid::CreateUmid(13, 4, UMID_LR_LEFT));
    ASSERT_NE(umid, nullptr);
    CUmidBasic::SetEUI64(nullptr);
    unsigned char basic[32], extended[64], basicText[65], extendedText[129], timeDate[8];
    ASSERT_TRUE(umid->GetBasicUmid(basic));
    ASSERT_TRUE(umid->GetExtendedUmid(extended));
    ASSERT_TRUE(umid->GetBasicUmidText(basicText));
    ASSERT_TRUE(umid->GetExtendedUmidText(extendedText));
    ASSERT_TRUE(umid->GetTimeDate(timeDate));
    // Coordinates are set by hand: creation leaves them empty.
    SUmidSpatialCoordinates place{0, 0, 0, 3, 120, false, 139.75, false, 35.68};
    CUmid located;
    ASSERT_TRUE(located.SetSptlCoord(&place));
    unsigned char coordinates[12];
    ASSERT_TRUE(located.GetSptlCoord(coordinates));
    Save(folder, "basic", {0}, Bytes(basic, basic + 32));
    Save(folder, "basic_text", {1}, Bytes(basicText, basicText + 64));
    Save(folder, "extended", {2}, Bytes(extended, extended + 64));
    Save(folder, "extended_text", {3}, Bytes(extendedText, extendedText + 128));
    Save(folder, "time_date", {4, 13}, Bytes(timeDate, timeDate + 8));
    Save(folder, "coordinates", {5}, Bytes(coordinates, coordinates + 12));
    Save(folder, "codes", {6, 1}, {'J', 'P', 'N'});
    Save(folder, "hex", {7, 4}, {'0', 'a', 'F', 'f', '1', '9', 'c', 'D'});
    Save(folder, "mjd", {8}, {0x00, 0x00, 0xE4, 0x7B, 0, 0, 0x07, 0xEA, 0, 0, 0, 12, 0, 0, 0, 14});
    Save(folder, "fields", {9, 0, 0, 0, 4, 0, 0, 0, 23, 0, 0, 0, 59, 0, 0, 0, 60, 0, 0, 0, 24, 0, 0, 0x07, 0xEA, 0, 0, 0, 12,
                            0, 0, 0, 31, 0, 0, 0, 33},
         {0});
}

// ---- WAVE -----------------------------------------------------------------------------------

TEST(Seeds, wave) {
    const std::string folder = SeedFolder("wave");
    Save(folder, "sox_mono16", {1}, Encoded("a.wav", "sox -n -r 12000 -b 16 -c 1 %D/a.wav synth 0.05 sine 440"));
    Save(folder, "sox_stereo24", {7}, Encoded("a.wav", "sox -n -r 48000 -b 24 -c 2 %D/a.wav synth 0.02 sine 440"));
    // Four channels make an extensible format chunk.
    Save(folder, "sox_quad_extensible", {3},
         Encoded("a.wav", "sox -n -r 48000 -b 24 -c 4 %D/a.wav synth 0.01 sine 440"));
    Save(folder, "ffmpeg_list_chunk", {2},
         Encoded("a.wav", "ffmpeg -v error -nostdin -f lavfi -i sine=frequency=300:sample_rate=8000:duration=0.05 "
                       "-metadata title=memo -c:a pcm_s16le %D/a.wav"));
    // Long enough for the salvager, which leaves out the last 32 KiB.
    Save(folder, "salvage_length", {255}, Encoded("a.wav", "sox -n -r 12000 -b 16 -c 1 %D/a.wav synth 1.5 sine 440"));
}

// ---- XML ------------------------------------------------------------------------------------

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A parameter document from the host's own writer: a description and a set of two values.
Bytes ParameterDocument() {
    using namespace lorn::id;
    lorn::Host host;
    auto string = [](const char* text) {
        ILornString* made = nullptr;
        EXPECT_EQ(lorn::CreateString(&made), LORN_OK);
        made->SetText(kLornUTF8, text, -1);
        return made;
    };
    auto value = [&host](const lornUID& type, const void* data, uint32_t size) {
        ILornTypeDefinition* definition = nullptr;
        EXPECT_EQ(host.Factory()->GetTypeDefinition(type, IID_ILornTypeDefinition, reinterpret_cast<void**>(&definition)),
                  LORN_OK);
        ILornValue* made = nullptr;
        EXPECT_EQ(definition->CreateValue(&made), LORN_OK);
        made->Initialize();
        EXPECT_EQ(made->SetValue(type, data, size, 0), LORN_OK);
        definition->Release();
        return made;
    };
    const lornUID component{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    const lornUID format{0x44444444, 0x5555, 0x6666, {8, 7, 6, 5, 4, 3, 2, 1}};
    const lornUID folder{0x77777777, 0x8888, 0x9999, {1, 1, 2, 3, 5, 8, 13, 21}};
    const lornUID set{0xAAAAAAAA, 0xBBBB, 0xCCCC, {2, 3, 5, 7, 11, 13, 17, 19}};
    void* out = nullptr;
    EXPECT_EQ(host.Factory()->CreateInstance(CompID_ParametersWriter, nullptr, IID_IParametersWriter, &out), LORN_OK);
    auto* writer = static_cast<Vesk::IParametersWriter*>(out);
    ILornString* name = string("Video Format <&>");
    ILornString* setName = string("Default parameters set");
    const uint32_t two = 2;
    const char path[] = "/Volumes/CARD/\xc3\xa9";
    ILornValue* position = value(LornTypeID_UInt32, &two, 4);
    ILornValue* text = value(LornTypeID_UTF8String, path, sizeof path - 1);
    writer->Begin(component, 1.0f);
    writer->Track(0);
    writer->BeginDescriptions(1.0f);
    writer->DeclareParameter(format, name, name, 0, VeskTypeID_Discrete);
    writer->AddChoice(name, 1, 1);
    writer->EndDescriptions();
    writer->BeginParameterSet(set, setName, 1.0f, 1, 0);
    writer->WriteParameter(format, position);
    writer->WriteParameter(folder, text);
    writer->EndParameterSet();
    writer->EndTrack();
    ILornString* document = nullptr;
    EXPECT_EQ(writer->Finish(&document), LORN_OK);
    Bytes bytes;
    if (document != nullptr) {
        bytes = Text(document->GetUTF8Text());
        document->Release();
    }
    for (ILornUnknown* done : std::initializer_list<ILornUnknown*>{name, setName, position, text, writer}) done->Release();
    return bytes;
}

TEST(Seeds, host_xml) {
    const std::string folder = SeedFolder("host_xml");
    const auto clip = op1b_test::ClipOf(op1b_test::PlainFrames(4), op1b_test::PlainChannels(4));
    Save(folder, "clip_xml", {}, clip.xml);
    const std::string mixed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a clip -->\n"
        "<KivoMain version=\"3.1\" xmlns=\"urn:example:clip\" xmlns:k=\"urn:example:k\">\n"
        "  <ClipContent>\n    <ClipName>0001AB</ClipName>\n    <Duration>1<!-- inside -->25</Duration>\n"
        "    <Memo MemoID=\"1\" Class=\"A &amp; B &#x263A;\"><Text><![CDATA[a <b> & c]]> tail</Text></Memo>\n"
        "    <?pi ignored?>\n    <k:ClipMetadata k:a='x'> </k:ClipMetadata>\n    <Empty/>\n"
        "  </ClipContent>\n</KivoMain>\n";
    Save(folder, "mixed_content", {}, Text(mixed));
    Save(folder, "internal_entities", {},
         Text("<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"v&#233;\"><!ENTITY f \"&e;&e;\"><!ATTLIST r a CDATA "
              "'d'>]>\n<r>&f;<x b=\"&e;\"/>&unknown;</r>"));
    Save(folder, "iso_8859_1", {}, Text("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"\xE9\">\xFC</a>"));
    // UTF-16 with a byte-order mark.
    const std::string plain = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><NonRealTimeMeta><Duration value=\"10\"/>"
                              "</NonRealTimeMeta>";
    Bytes utf16 = {0xFF, 0xFE};
    for (char c : plain) utf16.insert(utf16.end(), {uint8_t(c), 0x00});
    Save(folder, "utf16", {}, utf16);
    Save(folder, "parameter_document", {}, ParameterDocument());
}

// ---- MXF ------------------------------------------------------------------------------------

struct KitFiles {
    Bytes dv, avci, pcm;
};

const KitFiles& Kit() {
    static const KitFiles files = [] {
        const std::string dir = vesk_test::ScratchDir();
        KitFiles made;
        const auto dv = kitfixtures::WriteDV(dir);
        const auto avci = kitfixtures::WriteAVCIntra(dir);
        const auto pcm = kitfixtures::WritePCM(dir);
        EXPECT_FALSE(dv.path.empty()) << dv.error;
        EXPECT_FALSE(avci.path.empty()) << avci.error;
        EXPECT_FALSE(pcm.path.empty()) << pcm.error;
        if (!dv.path.empty()) made.dv = vesk_test::ReadFileBytes(dv.path);
        if (!avci.path.empty()) made.avci = vesk_test::ReadFileBytes(avci.path);
        if (!pcm.path.empty()) made.pcm = vesk_test::ReadFileBytes(pcm.path);
        return made;
    }();
    return files;
}

Bytes FfmpegOpAtomDV() {
    return Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 1 "
                         "-pix_fmt yuv411p -c:v dvvideo -f mxf_opatom %D/a.mxf");
}

Bytes FfmpegOpAtomPCM() {
    return Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i sine=sample_rate=48000:duration=0.04 -c:a pcm_s24le "
                         "-f mxf_opatom -mxf_audio_edit_rate 25 %D/a.mxf");
}

Bytes FfmpegOp1a() {
    return Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=160x96:rate=25 -frames:v 2 "
                         "-c:v mpeg2video -threads 1 -slices 2 -f mxf %D/a.mxf");
}

// A one-file clip as the kit's writer records it.
Bytes KitOp1b() {
    const auto& source = op1b_test::Source();
    op1b_test::Recording rec;
    rec.frames.assign(source.frames.begin(), source.frames.begin() + 5);
    for (const Bytes& channel : source.channels) rec.channels.push_back(Bytes(channel.begin(), channel.begin() + 5 * 1920 * 3));
    rec.xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NonRealTimeMeta><Duration value=\"5\"/></NonRealTimeMeta>\n";
    rec.packageName = "fuzz seed";
    for (int i = 0; i < 32; ++i) rec.umid.data[i] = static_cast<uint8_t>(0x40 + i);
    const std::string path = vesk_test::ScratchDir() + "/op1b.mxf";
    EXPECT_EQ(op1b_test::Record(path, rec, true), 0);
    return vesk_test::ReadFileBytes(path);
}

// An interrupted recording at 23.98p (48 frames a block): one whole block and five frames of
// the next, the x264 frames over and over, no sound.
Bytes InterruptedOp1b() {
    const auto& source = op1b_test::Source();
    op1b_test::Recording rec;
    rec.standard = 0x02000058;
    rec.bytesPerSample = 2;
    for (unsigned int i = 0; i < 48 + 5; ++i) rec.frames.push_back(source.frames[i % source.frames.size()]);
    rec.packageName = "Take 1";
    for (int i = 0; i < 32; ++i) rec.umid.data[i] = static_cast<uint8_t>(0x60 + i);
    const std::string path = vesk_test::ScratchDir() + "/TAKE0001.MXF";
    EXPECT_EQ(op1b_test::Record(path, rec, false), 0);
    return vesk_test::ReadFileBytes(path);
}

Bytes BuiltOp1b() {
    const auto& source = op1b_test::Source();
    std::vector<op1b_test::Frame> frames(source.frames.begin(), source.frames.begin() + 4);
    std::vector<Bytes> channels;
    for (const Bytes& channel : source.channels) channels.push_back(Bytes(channel.begin(), channel.begin() + 4 * 1920 * 3));
    return op1b_test::BuildOp1bFile(op1b_test::ClipOf(frames, channels)).bytes;
}

// The offset of the first KLV packet from `at` on for which `stop` holds, or where the packets end.
template <typename Stop>
size_t FindPacket(const Bytes& file, size_t at, Stop stop) {
    while (at + 17 <= file.size()) {
        if (stop(&file[at])) break;
        uint64_t length = file[at + 16];
        size_t p = at + 17;
        if (length & 0x80) {
            const int octets = static_cast<int>(length & 0x7F);
            length = 0;
            for (int i = 0; i < octets && p < file.size(); ++i) length = length << 8 | file[p++];
        }
        if (length > file.size() - p) break;
        at = p + length;
    }
    return at;
}

bool IsGCElement(const uint8_t* key) { return key[8] == 0x0D && key[9] == 0x01 && key[10] == 0x03 && key[11] == 0x01; }

// The file up to its first generic-container element: the partition pack and the header metadata.
Bytes HeaderPartition(const Bytes& file) {
    return Bytes(file.begin(), file.begin() + static_cast<long>(FindPacket(file, 0, IsGCElement)));
}

// ---- Files of the kinds users meet ------------------------------------------------------------

// An ffmpeg file (the command writes %D/a.mxf), made once for all the seed tests of a build: each
// test runs in a process of its own and would repeat the encoder's runs. Kept under its command's
// hash beside the scratch folders, so a changed command makes a new file.
Bytes Shared(const std::string& name, const std::string& command) {
    const char* root = std::getenv("VESK_TEST_TMP");
    const std::filesystem::path folder =
        (root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path() / "vesk-tests") /
        "shared-seed-files";
    const std::filesystem::path path = folder / (name + "-" + std::to_string(std::hash<std::string>{}(command)));
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) return vesk_test::ReadFileBytes(path.string());
    const Bytes bytes = Encoded("a.mxf", command);
    if (!bytes.empty()) {
        // Whole or not there for the tests running at the same time.
        std::filesystem::create_directories(folder, ignored);
        const std::string partial = path.string() + "." + std::to_string(::getpid());
        vesk_test::WriteFileBytes(partial, bytes);
        std::filesystem::rename(partial, path, ignored);
    }
    return bytes;
}

struct UserFile {
    std::string name;
    Bytes bytes;
};

// One D-10 frame at 30 Mb/s with `channels` of 16-bit sound in its eight-channel element (the
// encoder's rate control needs a second picture to end the first).
std::string D10(int channels) {
    return "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 "
           "-frames:v 2 -c:v mpeg2video -threads 1 -slices 2 -pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M "
           "-bufsize 1200000 -rc_init_occupancy 1200000 -g 1 -flags +ildct+low_delay -intra_vlc 1 "
           "-non_linear_quant 1 -qmax 12 -ps 1 -c:a pcm_s16le -ar 48000 -ac " + std::to_string(channels) +
           " -shortest -timecode 10:11:12:13 -f mxf_d10 %D/a.mxf";
}

// What cameras, decks and other tools hand over, each cut to a frame or a few: D-10 with four and
// eight channels, OP1a MPEG-2 long-GOP with stereo 24-bit sound (index in the footer, a body
// partition per GOP), four mono sound tracks, clip-wrapped sound in OP-Atom, AVC-Intra 50 and AVC
// long-GOP in OP1a, DVCPRO HD 720p, DV 25 with sound, JPEG 2000 and ProRes.
const std::vector<UserFile>& UserKinds() {
    static const std::vector<UserFile> files = [] {
        const std::string lavfi = "ffmpeg -v error -nostdin -f lavfi -i ";
        const std::string sine = " -f lavfi -i sine=sample_rate=48000 ";
        return std::vector<UserFile>{
            {"d10_4ch", Shared("d10_4ch", D10(4))},
            {"d10_8ch", Shared("d10_8ch", D10(8))},
            {"op1a_mpeg2_long_gop_pcm",
             Shared("mpeg2_long_gop", lavfi + "testsrc=size=192x108:rate=25" + sine +
                                          "-frames:v 8 -c:v mpeg2video -threads 1 -pix_fmt yuv422p -g 6 -bf 2 "
                                          "-c:a pcm_s24le -ac 2 -shortest -timecode 01:00:00:00 -f mxf %D/a.mxf")},
            {"op1a_multi_track_pcm",
             Shared("multi_track_pcm", lavfi + "testsrc=size=160x96:rate=30000/1001" + sine +
                                           "-frames:v 3 -map 0:v -map 1:a -map 1:a -map 1:a -map 1:a -c:v mpeg2video "
                                           "-threads 1 -c:a pcm_s16le -ac 1 -shortest -f mxf %D/a.mxf")},
            {"opatom_pcm_clip_wrapped",
             Shared("opatom_pcm", lavfi + "sine=sample_rate=48000:duration=0.2 -c:a pcm_s24le -f mxf_opatom "
                                          "-mxf_audio_edit_rate 25 %D/a.mxf")},
            {"op1a_avc_intra",
             Shared("avc_intra", lavfi + "testsrc2=size=960x720:rate=50 -frames:v 1 -pix_fmt yuv420p10le "
                                         "-c:v libx264 -x264-params avcintra-class=50 -f mxf %D/a.mxf")},
            {"op1a_avc_long_gop_pcm",
             Shared("avc_long_gop", lavfi + "testsrc2=size=192x108:rate=25" + sine +
                                            "-frames:v 6 -c:v libx264 -pix_fmt yuv420p -g 4 -bf 1 -c:a pcm_s24le "
                                            "-shortest -f mxf %D/a.mxf")},
            {"op1a_dvcpro_hd_720p",
             Shared("dvcpro_hd", lavfi + "testsrc=size=960x720:rate=60000/1001 -frames:v 1 -c:v dvvideo "
                                         "-pix_fmt yuv422p -f mxf %D/a.mxf")},
            {"op1a_dv25_pcm", Shared("dv25", lavfi + "testsrc=size=720x576:rate=25" + sine +
                                                 "-map 0:v -map 1:a -t 0.04 -c:v dvvideo -pix_fmt yuv420p "
                                                 "-c:a pcm_s16le -ac 2 -f mxf %D/a.mxf")},
            {"op1a_jpeg2000", Shared("jpeg2000", lavfi + "testsrc=size=64x64:rate=25 -frames:v 2 -c:v jpeg2000 "
                                                       "-pix_fmt yuv422p -f mxf %D/a.mxf")},
            {"op1a_prores", Shared("prores", lavfi + "testsrc=size=64x64:rate=25 -frames:v 2 -c:v prores "
                                                   "-f mxf %D/a.mxf")},
        };
    }();
    return files;
}

const UserFile& UserKind(const std::string& name) {
    for (const UserFile& file : UserKinds()) {
        if (file.name == name) return file;
    }
    ADD_FAILURE() << "no user file " << name;
    return UserKinds().front();
}

// Files of the tree's own writers, whose header metadata other tools do not write: the kit's
// one-file recording and OP-Atom DV, a narrow Tolvane clip and a raw clip, both with sound.
std::vector<UserFile> TreeFiles() {
    const std::string dir = mxf_test::ProcessFolder("tree-files");
    tolvane_test::ClipSpec clip;
    clip.width = 128;
    clip.channels = 2;
    clip.frames = 2;
    tolvane_test::WriteTolvaneClip(clip, dir + "/clip.mxf");
    vantor_test::RawSpec raw;
    raw.frames = 1;
    raw.channels = 2;
    vantor_test::WriteRawClip(raw, dir + "/raw.mxf");
    std::vector<UserFile> files = {{"kit_op1b", KitOp1b()},
                                   {"kit_opatom_dv", Kit().dv},
                                   {"tolvane_clip", vesk_test::ReadFileBytes(dir + "/clip.mxf")},
                                   {"raw_clip", vesk_test::ReadFileBytes(dir + "/raw.mxf")}};
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return files;
}

// Top-level KLV packets: where each key and value start, and the value's length; the list ends
// where a length runs past the end.
struct Packet {
    size_t at, value;
    uint64_t length;
};

std::vector<Packet> Packets(const Bytes& file) {
    std::vector<Packet> packets;
    for (size_t at = 0; at + 17 <= file.size();) {
        uint64_t length = file[at + 16];
        size_t p = at + 17;
        if (length & 0x80) {
            const int octets = static_cast<int>(length & 0x7F);
            if (octets > 8 || p + octets > file.size()) break;
            length = 0;
            for (int i = 0; i < octets; ++i) length = length << 8 | file[p++];
        }
        if (length > file.size() - p) break;
        packets.push_back({at, p, length});
        at = p + length;
    }
    return packets;
}

bool HasPrefix(const uint8_t* key, std::initializer_list<uint8_t> prefix) {
    return std::equal(prefix.begin(), prefix.end(), key);
}
bool IsFooterPack(const uint8_t* key) {
    return HasPrefix(key, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x04});
}
bool IsIndexSegment(const uint8_t* key) {
    return HasPrefix(key, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01});
}

// The damaged copies users meet: cut before the footer (a copy stopped early), cut inside an
// index segment behind the essence, the second half zero-filled (space taken, never written), and
// the durations doubled or 2^40 (the essence says otherwise).
std::vector<UserFile> DamagedForms(const UserFile& file) {
    const Bytes& bytes = file.bytes;
    std::vector<UserFile> forms;
    const std::vector<Packet> packets = Packets(bytes);
    size_t firstEssence = bytes.size();
    for (const Packet& packet : packets) {
        if (IsGCElement(&bytes[packet.at])) {
            firstEssence = packet.at;
            break;
        }
    }
    for (const Packet& packet : packets) {
        if (IsFooterPack(&bytes[packet.at])) {
            forms.push_back({file.name + "_cut_before_footer", vesk_test::CutAt(bytes, packet.at)});
            break;
        }
    }
    for (auto p = packets.rbegin(); p != packets.rend(); ++p) {
        if (IsIndexSegment(&bytes[p->at]) && p->at > firstEssence) {
            forms.push_back({file.name + "_cut_in_index", vesk_test::CutAt(bytes, p->value + p->length / 2)});
            break;
        }
    }
    forms.push_back({file.name + "_zero_filled_tail", vesk_test::ZeroFilledFrom(bytes, bytes.size() / 2)});
    Bytes doubled = bytes, huge = bytes;
    if (vesk_test::RaiseDurations(doubled, [](int64_t d) { return 2 * d; }) > 0) {
        vesk_test::RaiseDurations(huge, [](int64_t) { return int64_t{1} << 40; });
        forms.push_back({file.name + "_durations_doubled", doubled});
        forms.push_back({file.name + "_durations_2p40", huge});
    }
    return forms;
}

// Damaged forms of the kinds users meet whose structure differs: partitions per GOP with the index
// in the footer, CBR with the index in the header, and OP-Atom's single element.
std::vector<UserFile> DamagedUserKinds() {
    std::vector<UserFile> forms;
    for (const char* name : {"op1a_mpeg2_long_gop_pcm", "d10_8ch", "opatom_pcm_clip_wrapped"}) {
        for (UserFile& form : DamagedForms(UserKind(name))) forms.push_back(std::move(form));
    }
    return forms;
}

void SaveAll(const std::string& folder, const Bytes& prefix, const std::vector<UserFile>& files) {
    for (const UserFile& file : files) Save(folder, file.name, prefix, file.bytes);
}

TEST(Seeds, mxf_opatom) {
    const std::string folder = SeedFolder("mxf_opatom");
    // Choice: bits 0-1 the reader (picture, sound, read-write layer, probe), the rest the piece
    // size; 7: the probe on a picture file and a sound file, behind the picture file's length.
    Save(folder, "kit_dv_picture", {0x00 | 0x10}, Kit().dv);
    Save(folder, "kit_dv_layer", {0x02}, Kit().dv);
    Save(folder, "kit_dv_probe", {0x03}, Kit().dv);
    Save(folder, "kit_avci_picture", {0x00 | 0x40}, Kit().avci);
    Save(folder, "kit_avci_probe", {0x03}, Kit().avci);
    Save(folder, "kit_pcm_sound", {0x01 | 0x18}, Kit().pcm);
    Save(folder, "kit_pcm_probe", {0x03}, Kit().pcm);
    Bytes clip = Kit().dv;
    clip.insert(clip.end(), Kit().pcm.begin(), Kit().pcm.end());
    const auto length = static_cast<uint32_t>(Kit().dv.size());
    Save(folder, "kit_clip_probe", {0x07, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)},
         clip);
    Save(folder, "ffmpeg_dv_picture", {0x00}, FfmpegOpAtomDV());
    Save(folder, "ffmpeg_pcm_sound", {0x01}, FfmpegOpAtomPCM());
    // Clip-wrapped sound read in pieces, the damaged forms under the reader of their kind, and the
    // other kinds users meet as the probe meets them.
    const UserFile& sound = UserKind("opatom_pcm_clip_wrapped");
    Save(folder, sound.name, {0x01 | 0x18}, sound.bytes);
    SaveAll(folder, {0x01 | 0x20}, DamagedForms(sound));
    SaveAll(folder, {0x00 | 0x10}, DamagedForms({"kit_dv", Kit().dv}));
    SaveAll(folder, {0x01 | 0x18}, DamagedForms({"kit_pcm", Kit().pcm}));
    for (const UserFile& file : UserKinds()) {
        if (&file != &sound) Save(folder, file.name + "_probe", {0x03}, file.bytes);
    }
}

TEST(Seeds, mxf_op1b) {
    const std::string folder = SeedFolder("mxf_op1b");
    const Bytes kit = KitOp1b();
    const Bytes built = BuiltOp1b();
    // Choice % 4: the reader class, the plain entry points, the read-write layer, the salvager.
    Save(folder, "kit_reader", {0 + 4 * 2}, kit);
    Save(folder, "kit_entry_points", {1 + 4 * 3}, kit);
    Save(folder, "kit_layer", {2}, kit);
    Save(folder, "built_reader", {0 + 4 * 1}, built);
    Save(folder, "built_entry_points", {1}, built);
    Save(folder, "kit_interrupted_salvage", {3}, InterruptedOp1b());
    Save(folder, "kit_complete_salvage", {3}, kit);
    // Damaged copies under the reader and the salvager; the AVC kinds of OP1a under the reader.
    for (const UserFile& form : DamagedForms({"kit", kit})) {
        Save(folder, form.name + "_reader", {0 + 4 * 2}, form.bytes);
        Save(folder, form.name + "_salvage", {3}, form.bytes);
    }
    Save(folder, "op1a_avc_intra", {0 + 4 * 1}, UserKind("op1a_avc_intra").bytes);
    Save(folder, "op1a_avc_long_gop_pcm", {1 + 4 * 2}, UserKind("op1a_avc_long_gop_pcm").bytes);
}

// The kit's OP-Atom files and one-file recording: whole for the header reader and the edits, cut
// inside their essence (footer lost) for the salvager. Choice and parameter bytes as the target reads them.
TEST(Seeds, kit_mxf_header) {
    const std::string folder = SeedFolder("kit_mxf_header");
    const Bytes op1b = KitOp1b();
    auto cut = [](const Bytes& file, size_t length) { return Bytes(file.begin(), file.begin() + std::min(length, file.size())); };
    Save(folder, "header_dv", {0, 0}, Kit().dv);
    Save(folder, "header_avci", {0, 0}, Kit().avci);
    Save(folder, "header_op1b", {0, 0}, op1b);
    Save(folder, "umid_dv", {1, 0}, Kit().dv);
    Save(folder, "umid_pcm_stream", {5, 0}, Kit().pcm);
    Save(folder, "umid_op1b", {1, 0}, op1b);
    Save(folder, "xml_op1b", {2, 3}, op1b);
    Save(folder, "xml_op1b_large", {2, 250}, op1b);
    Save(folder, "thumbnail_op1b", {6, 5}, op1b);
    Save(folder, "thumbnail_op1b_wrong_size", {14, 9}, op1b);
    Save(folder, "salvage_dv", {3, 0}, cut(Kit().dv, 0x8000 + 2 * 120000 + 5000));
    Save(folder, "salvage_dv_tail_dropped", {3 | 16, 0}, cut(Kit().dv, 0x8000 + 3 * 120000));
    // Cut inside the footer: both frames (one unit at 720p50) are whole.
    Save(folder, "salvage_avci", {3 | 8, 0}, cut(Kit().avci, Kit().avci.size() - 200));
    Save(folder, "salvage_pcm", {3 | 4, 0}, cut(Kit().pcm, 0x8000 + 3 * 5000 + 1));
    // The kinds users meet and the damaged forms under the header reader; clip-wrapped sound cut
    // or zero-filled under the salvager.
    SaveAll(folder, {0, 0}, UserKinds());
    SaveAll(folder, {0, 0}, DamagedUserKinds());
    SaveAll(folder, {0, 0}, DamagedForms({"kit_op1b", op1b}));
    for (const UserFile& form : DamagedForms(UserKind("opatom_pcm_clip_wrapped"))) {
        Save(folder, form.name + "_salvage", {3 | 4, 0}, form.bytes);
    }
}

// A bin list naming the pack's bin (with titles before and after it) and the kit writer's OP-Atom
// files as the clip's MXF file, under both partition length forms (choice bit 0).
TEST(Seeds, pemmit_volume) {
    const std::string folder = SeedFolder("pemmit_volume");
    const std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BinList><List><Bin><BinTitle>Quay</BinTitle>"
                             "<BinPath>./BIN000/</BinPath></Bin><Bin><BinTitle>Harbour</BinTitle><BinPath>./BIN001/"
                             "</BinPath></Bin><Bin><BinTitle>Gull</BinTitle><BinPath>.//BIN002</BinPath></Bin></List>"
                             "</BinList>\n";
    // Only the pack's own bin: the pack is recognised.
    const std::string single = "<?xml version=\"1.0\"?><BinList><List><Bin><BinTitle>Harbour</BinTitle><BinPath>"
                               "./BIN001/</BinPath></Bin></List></BinList>";
    auto save = [&](const std::string& name, uint8_t choice, const std::string& binList, const Bytes& mxf) {
        Bytes body = Text(binList);
        body.insert(body.end(), mxf.begin(), mxf.end());
        Save(folder, name, {choice, uint8_t(binList.size() >> 8), uint8_t(binList.size())}, body);
    };
    save("kit_dv_selvik", 0, single, Kit().dv);
    save("kit_pcm_ebbot", 1, list, Kit().pcm);
    save("kit_avci_selvik", 0, list, Kit().avci);
    // Clip-wrapped sound as another tool writes it, and damaged copies of the kit's sound file.
    save("opatom_pcm_clip_wrapped_ebbot", 1, single, UserKind("opatom_pcm_clip_wrapped").bytes);
    for (const UserFile& form : DamagedForms({"kit_pcm", Kit().pcm})) save(form.name + "_selvik", 0, list, form.bytes);
}

// An MXF file up to the end of its header metadata (the header partition pack's length and
// HeaderByteCount), all that a reader of its header needs.
Bytes HeaderOnly(const Bytes& mxf) {
    size_t at = 16;
    size_t length = mxf.at(at++);
    if (length & 0x80) {
        const size_t bytes = length & 0x7F;
        length = 0;
        for (size_t i = 0; i < bytes; ++i) length = length << 8 | mxf.at(at++);
    }
    uint64_t headerBytes = 0;
    for (size_t i = 0; i < 8; ++i) headerBytes = headerBytes << 8 | mxf.at(at + 32 + i);
    const size_t end = std::min<size_t>(at + length + headerBytes, mxf.size());
    return Bytes(mxf.begin(), mxf.begin() + static_cast<std::ptrdiff_t>(end));
}

// Clip-information documents as the Pemmit tests' pack writer makes them, and hand-made ones out
// of the order the handler relies on, before the kit writer's sound or DV OP-Atom file as the
// clip's video file (its material package gives the mob ids), whole or up to its header's end.
// Choice: bit 0 the bin listed, bit 1 the master clips' form of the bin path, bit 2 a second
// document.
TEST(Seeds, pemmit_clip_info) {
    const std::string folder = SeedFolder("pemmit_clip_info");
    using pemmit_test::ClipSpec;
    auto with = [](auto change) {
        ClipSpec clip;
        change(clip);
        return pemmit_test::ClipXml(clip);
    };
    const std::string plain = pemmit_test::ClipXml(ClipSpec{});
    auto moved = [&](const std::string& element, const std::string& before) {
        // The first `element` (with its text) moved in front of the first `before`.
        std::string text = plain;
        const size_t at = text.find("<" + element + ">");
        const size_t end = text.find("</" + element + ">", at) + element.size() + 3;
        const std::string piece = text.substr(at, end - at);
        text.erase(at, end - at);
        return text.insert(text.find("<" + before), piece);
    };
    const Bytes sound = HeaderOnly(Kit().pcm);
    const Bytes dv = HeaderOnly(Kit().dv);
    struct Case {
        const char* name;
        uint8_t choice;
        std::string first, second;
        const Bytes* video = nullptr;  // the sound file's header when not set
    };
    const Case cases[] = {
        {"clip", 1, plain, "", &Kit().pcm},
        {"clip_master_clips_path", 3, plain, ""},
        {"bin_not_listed", 0, plain, ""},
        {"two_clips", 5, plain, with([](ClipSpec& c) {
             c.frameRate = "59.94i";
             c.dropFrame = "true";
             c.startTC = "01:02:03;04";
             c.videoCount = "2";
             c.videoFiles = {"C0001V01.MXF", "C0001V02.MXF"};
             c.shotMarks.clear();
         }), &dv},
        {"no_count_pulldown", 1, with([](ClipSpec& c) {
             c.videoCount.clear();
             c.audioCount.clear();
             c.frameRate = "23.98pOver59.94p2-3-3-2pd";
         }), ""},
        {"samples_first_unit_length", 1, with([](ClipSpec& c) {
             c.samplesBeforeFrameRate = true;
             c.samplesPerSec = "1/48000";
             c.audioFiles = {"C0001A01.MXF", "C0001A02.MXF"};
             c.audioCount = "2";
         }), ""},
        {"umid_before_file_name", 1, moved("UMID", "FileName"), ""},
        {"index_before_frame_rate", 5, moved("IndexOffset", "FrameRate"), moved("MDValue", "MDKey")},
        {"file_name_leaves_bin", 1, with([](ClipSpec& c) { c.audioFiles = {"../C0001A01.MXF"}; }), ""},
        {"entities_and_cut", 7,
         "<?xml version=\"1.0\"?>\n<!DOCTYPE Clip [<!ENTITY t \"Pier &#233;\">]>\n" +
             plain.substr(plain.find("<Clip")).replace(plain.find("<Title>") - plain.find("<Clip") + 7, 15, "&t;"),
         plain.substr(0, plain.find("<AudioFiles>") + 20)},
    };
    for (const Case& c : cases) {
        Bytes prefix = {c.choice, uint8_t(c.first.size() >> 8), uint8_t(c.first.size())};
        Bytes body = Text(c.first);
        if ((c.choice & 4) != 0) {
            body.insert(body.end(), {uint8_t(c.second.size() >> 8), uint8_t(c.second.size())});
            body.insert(body.end(), c.second.begin(), c.second.end());
        }
        const Bytes& video = c.video != nullptr ? *c.video : sound;
        body.insert(body.end(), video.begin(), video.end());
        Save(folder, c.name, prefix, body);
    }
    // The plain clip before damaged copies of the kit's sound file and other tools' OP-Atom sound.
    std::vector<UserFile> videos = DamagedForms({"kit_pcm", Kit().pcm});
    videos.push_back(UserKind("opatom_pcm_clip_wrapped"));
    for (const UserFile& video : videos) {
        Bytes body = Text(plain);
        body.insert(body.end(), video.bytes.begin(), video.bytes.end());
        Save(folder, "clip_" + video.name, {1, uint8_t(plain.size() >> 8), uint8_t(plain.size())}, body);
    }
}

TEST(Seeds, aaf_mxf) {
    const std::string folder = SeedFolder("aaf_mxf");
    Save(folder, "kit_dv", {}, Kit().dv);
    Save(folder, "kit_avci", {}, Kit().avci);
    Save(folder, "kit_pcm", {}, Kit().pcm);
    Save(folder, "kit_op1b", {}, KitOp1b());
    Save(folder, "ffmpeg_opatom_dv", {}, FfmpegOpAtomDV());
    Save(folder, "ffmpeg_opatom_pcm", {}, FfmpegOpAtomPCM());
    Save(folder, "ffmpeg_op1a", {}, FfmpegOp1a());
    SaveAll(folder, {}, UserKinds());
    SaveAll(folder, {}, DamagedUserKinds());
    SaveAll(folder, {}, DamagedForms({"kit_dv", Kit().dv}));
    SaveAll(folder, {}, DamagedForms({"kit_op1b", KitOp1b()}));
}

// KLV streams as ffmpeg writes them: MXF with MPEG-2 and PCM, D-10, OP-Atom sound.
TEST(Seeds, trelkit_klv) {
    const std::string folder = SeedFolder("trelkit_klv");
    Save(folder, "ffmpeg_op1a", {}, FfmpegOp1a());
    Save(folder, "ffmpeg_opatom_pcm", {}, FfmpegOpAtomPCM());
    Save(folder, "ffmpeg_d10",
         {}, Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi "
                              "-i sine=sample_rate=48000 -frames:v 2 -c:v mpeg2video -threads 1 -slices 2 -pix_fmt yuv422p -b:v 30M -minrate 30M "
                              "-maxrate 30M -bufsize 1200000 -rc_init_occupancy 1200000 -g 1 -flags +ildct+low_delay "
                              "-intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 -c:a pcm_s16le -ar 48000 -ac 2 -shortest "
                              "-f mxf_d10 %D/a.mxf"));
    SaveAll(folder, {}, UserKinds());
    SaveAll(folder, {}, DamagedForms(UserKind("op1a_mpeg2_long_gop_pcm")));
}

// Whole files for the readers: MPEG-2 and PCM, MPEG-2 alone with two body partitions, OP-Atom sound,
// the kinds users meet and their damaged forms.
void ReaderSeeds(const std::string& target) {
    const std::string folder = SeedFolder(target);
    Save(folder, "ffmpeg_op1a", {}, FfmpegOp1a());
    Save(folder, "ffmpeg_opatom_pcm", {}, FfmpegOpAtomPCM());
    Save(folder, "ffmpeg_op1a_bodies", {},
         Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=32x32:rate=25 -frames:v 520 -g 25 "
                          "-c:v mpeg2video -threads 1 -slices 2 -f mxf %D/a.mxf"));
    SaveAll(folder, {}, UserKinds());
    SaveAll(folder, {}, DamagedUserKinds());
    // The tree's files but the raw clip, whose large frames would slow the target.
    for (const UserFile& file : TreeFiles()) {
        if (file.name != "raw_clip") Save(folder, file.name, {}, file.bytes);
    }
}
TEST(Seeds, trelkit_random_reader) { ReaderSeeds("trelkit_random_reader"); }
TEST(Seeds, trelkit_reader) { ReaderSeeds("trelkit_reader"); }
// The file reader's seeds, and DV and D-10 files whose system items carry package metadata.
TEST(Seeds, trelkit_api_readers) {
    ReaderSeeds("trelkit_api_readers");
    const std::string folder = std::string(std::getenv("VESK_FUZZ_SEEDS")) + "/trelkit_api_readers";
    Save(folder, "ffmpeg_dv", {},
         Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 "
                          "-map 0:v -map 1:a -t 0.04 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 1 -f mxf %D/a.mxf"));
    Save(folder, "ffmpeg_d10", {},
         Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 "
                          "-t 0.08 -c:v mpeg2video -threads 1 -slices 2 -pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 "
                          "-rc_init_occupancy 1200000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 "
                          "-qmax 12 -ps 1 -c:a pcm_s16le -ar 48000 -ac 2 -f mxf_d10 %D/a.mxf"));
}

TEST(Seeds, trelkit_mxf_values) {
    const std::string folder = SeedFolder("trelkit_mxf_values");
    Save(folder, "ffmpeg_op1a", {}, FfmpegOp1a());
    Save(folder, "ffmpeg_opatom_pcm", {}, FfmpegOpAtomPCM());
    SaveAll(folder, {}, UserKinds());
    SaveAll(folder, {}, DamagedForms(UserKind("op1a_mpeg2_long_gop_pcm")));
}

// Whole files: the header metadata parser takes the primer and sets, the index parser the segments.
TEST(Seeds, trelkit_header_index) {
    const std::string folder = SeedFolder("trelkit_header_index");
    Save(folder, "ffmpeg_op1a", {}, FfmpegOp1a());
    Save(folder, "ffmpeg_opatom_pcm", {}, FfmpegOpAtomPCM());
    // CDCI, sound and multiple descriptors, sequences, source clips and timecode components.
    Save(folder, "ffmpeg_d10_header", {},
         HeaderPartition(Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi "
                                          "-i sine=sample_rate=48000 -frames:v 3 -c:v mpeg2video -threads 1 -slices 2 -pix_fmt yuv422p "
                                          "-b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 -rc_init_occupancy "
                                          "1200000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 "
                                          "-qmax 12 -ps 1 -c:a pcm_s16le -ar 48000 -ac 2 -shortest "
                                          "-timecode 10:11:12:13 -f mxf_d10 %D/a.mxf")));
    Save(folder, "ffmpeg_dv_header", {},
         HeaderPartition(Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x576:rate=25 "
                                          "-frames:v 1 -c:v dvvideo -pix_fmt yuv420p -timecode 00:00:10:00 "
                                          "-f mxf %D/a.mxf")));
    SaveAll(folder, {}, UserKinds());
    SaveAll(folder, {}, DamagedUserKinds());
    for (const UserFile& file : TreeFiles()) Save(folder, file.name + "_header", {}, HeaderPartition(file.bytes));
}

// MPEG-2 4:2:2 pictures with 24-bit PCM in MPEG video and AES3 descriptors, D-10, and AVC pictures
// with their sub-descriptor.
TEST(Seeds, trelkit_descriptors) {
    const std::string folder = SeedFolder("trelkit_descriptors");
    Save(folder, "ffmpeg_mpeg2_aes3_header", {},
         HeaderPartition(Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi "
                                          "-i sine=sample_rate=48000 -frames:v 2 -c:v mpeg2video -threads 1 -slices 2 -pix_fmt yuv422p "
                                          "-b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -c:a pcm_s24le "
                                          "-shortest -f mxf %D/a.mxf")));
    Save(folder, "ffmpeg_d10_header", {},
         HeaderPartition(Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi "
                                          "-i sine=sample_rate=48000 -frames:v 2 -c:v mpeg2video -threads 1 -slices 2 -pix_fmt yuv422p "
                                          "-b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy "
                                          "2000000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 "
                                          "-qmax 12 -ps 1 -c:a pcm_s16le -ar 48000 -ac 4 -shortest -f mxf_d10 %D/a.mxf")));
    Save(folder, "ffmpeg_avc_header", {},
         HeaderPartition(Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi "
                                          "-i sine=sample_rate=48000 -frames:v 2 -c:v libx264 -pix_fmt yuv420p "
                                          "-profile:v high -level 4.1 -c:a pcm_s24le -shortest -f mxf %D/a.mxf")));
    // The header partitions of the kinds users meet, and of their copies with lying durations.
    for (const UserFile& file : UserKinds()) {
        Save(folder, file.name + "_header", {}, HeaderPartition(file.bytes));
        for (const UserFile& form : DamagedForms(file)) {
            if (form.name.find("durations") != std::string::npos) Save(folder, form.name + "_header", {}, HeaderPartition(form.bytes));
        }
    }
    for (const UserFile& file : TreeFiles()) Save(folder, file.name + "_header", {}, HeaderPartition(file.bytes));
}

// The first body's essence: from its first generic-container element to the next partition pack.
Bytes FirstEssence(const Bytes& file) {
    const size_t start = FindPacket(file, 0, IsGCElement);
    const size_t end = FindPacket(file, start, [](const uint8_t* key) {
        return key[4] == 0x02 && key[5] == 0x05 && key[8] == 0x0D && key[9] == 0x01 && key[10] == 0x02 && key[12] == 0x01;
    });
    return Bytes(file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(end));
}

// One KLV packet with a four-byte length.
void AppendPacket(Bytes& out, std::initializer_list<uint8_t> key, const Bytes& value) {
    out.insert(out.end(), key);
    const size_t n = value.size();
    out.insert(out.end(), {0x83, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), value.begin(), value.end());
}

// ffmpeg's essence with and without system items, and a proxy stream: per edit unit the proxy
// system item (frame count 2, two timecodes), a picture and a sound element, and an element of a
// private key that only the fuzzer's key filter takes.
TEST(Seeds, trelkit_gc) {
    const std::string folder = SeedFolder("trelkit_gc");
    const Bytes op1a = FirstEssence(Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=160x96:rate=25 "
                                                     "-f lavfi -i sine=sample_rate=48000 -frames:v 3 -c:v mpeg2video -threads 1 -slices 2 "
                                                     "-c:a pcm_s16le -ac 1 -shortest -f mxf %D/a.mxf"));
    Save(folder, "ffmpeg_op1a", {0}, op1a);
    Save(folder, "ffmpeg_op1a_buffers", {2}, op1a);
    Save(folder, "ffmpeg_d10", {0},
         FirstEssence(Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi "
                                       "-i sine=sample_rate=48000 -frames:v 2 -c:v mpeg2video -threads 1 -slices 2 -pix_fmt yuv422p -b:v 30M "
                                       "-minrate 30M -maxrate 30M -bufsize 1200000 -rc_init_occupancy 1200000 -g 1 "
                                       "-flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
                                       "-c:a pcm_s16le -ar 48000 -ac 2 -shortest -f mxf_d10 %D/a.mxf")));
    Bytes proxy;
    for (uint8_t unit = 0; unit < 2; ++unit) {
        Bytes items = {0x01, 0x01, 0, 4, 0, 0, 0, 2, 0x01, 0x02, 0, 24, 0, 0, 0, 2, 0, 0, 0, 8};
        for (uint8_t frame = 0; frame < 2; ++frame) items.insert(items.end(), {0x10, 0, 0, uint8_t(2 * unit + frame), 0, 0, 0, 0});
        AppendPacket(proxy, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x14, 0x02, 0x01, 0x00}, items);
        AppendPacket(proxy, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00},
                     Bytes(40, uint8_t(0xA0 + unit)));
        AppendPacket(proxy, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x01, 0x00},
                     Bytes(32, uint8_t(0x50 + unit)));
        AppendPacket(proxy, {0x0E, 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x18, 0x01, 0x02},
                     Bytes(8, 0x33));
    }
    Save(folder, "proxy", {0}, proxy);
    Save(folder, "proxy_filtered_chunked", {5}, proxy);
    Save(folder, "proxy_without_system_handler", {8}, proxy);
}

// ffmpeg's D-10 essence with its system items whole and its elements cut short, the fill items
// dropped, so that the packages are small; and a package with every system element the parser
// knows: both stamps, an extended UMID with KLV metadata, picture, sound and data metadata and
// control data.
Bytes SmallD10Essence(const Bytes& essence) {
    Bytes out;
    for (size_t at = 0; at < essence.size();) {
        const size_t next = FindPacket(essence, at, [&](const uint8_t* key) { return key != &essence[at]; });
        if (next == at) break;
        const uint8_t* key = &essence[at];
        if (key[12] == 0x04) {
            out.insert(out.end(), essence.begin() + static_cast<long>(at), essence.begin() + static_cast<long>(next));
        } else if (key[12] == 0x05 || key[12] == 0x06) {
            const size_t value = at + 17 + (essence[at + 16] & 0x80 ? essence[at + 16] & 0x7F : 0);
            const size_t kept = std::min<size_t>(next - value, key[12] == 0x05 ? 64 : 68);
            Bytes element(essence.begin() + static_cast<long>(value), essence.begin() + static_cast<long>(value + kept));
            AppendPacket(out, {key[0], key[1], key[2], key[3], key[4], key[5], key[6], key[7], key[8], key[9], key[10],
                               key[11], key[12], key[13], key[14], key[15]},
                         element);
        }
        at = next;
    }
    return out;
}

TEST(Seeds, trelkit_d10) {
    const std::string folder = SeedFolder("trelkit_d10");
    const Bytes d10 = SmallD10Essence(FirstEssence(
        Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi "
                         "-i sine=sample_rate=48000 -frames:v 3 -c:v mpeg2video -threads 1 -slices 2 -pix_fmt yuv422p -b:v 50M "
                         "-minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -g 1 "
                         "-flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
                         "-c:a pcm_s16le -ar 48000 -ac 8 -shortest -timecode 10:11:12:13 -f mxf_d10 %D/a.mxf")));
    Save(folder, "ffmpeg_d10", {0}, d10);
    Save(folder, "ffmpeg_d10_coded", {1}, d10);

    Bytes full;
    for (uint8_t unit = 0; unit < 2; ++unit) {
        // 525/30: bitmap with both stamps and control data, rate 07h, continuity count.
        Bytes pack = {0x7D, 0x07, 0x00, 0x00, 0x00, 0x00, unit,
                      0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x06, 0x01};
        for (uint8_t stamp = 0; stamp < 2; ++stamp) {
            pack.insert(pack.end(), {0x81, 0x10, 0x20, 0x30, uint8_t(0x40 + unit)});
            pack.insert(pack.end(), 12, 0);  // 17-byte stamps: 57 bytes in all
        }
        AppendPacket(full, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00}, pack);
        Bytes package = {0x83, 0x00, 0x40};
        for (uint8_t i = 0; i < 64; ++i) package.push_back(uint8_t(i * 7 + unit));
        package.insert(package.end(), {0x88, 0x00, 0x03, 1, 2, 3});
        AppendPacket(full, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x43, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x02}, package);
        for (uint8_t kind = 0x03; kind <= 0x05; ++kind) {
            AppendPacket(full, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x43, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, kind, 0x01},
                         {0x01, 0x00, 0x02, kind, unit});
        }
        AppendPacket(full, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x63, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x06, 0x00},
                     {0x07, 0x00, 0x00, 0x00, 0x02, 0xAB, 0xCD});
        AppendPacket(full, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00},
                     {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x13});
        Bytes sound = {uint8_t(unit + 1), 0x41, 0x06, 0xFF};
        sound.insert(sound.end(), 64, uint8_t(0x10 + unit));
        AppendPacket(full, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x06, 0x01, 0x10, 0x00}, sound);
    }
    Save(folder, "every_system_element", {0}, full);
    Save(folder, "every_system_element_coded", {1}, full);
}

// ---- Trelkit property values -----------------------------------------------------------------

TEST(Seeds, trelkit_metadata) {
    const std::string folder = SeedFolder("trelkit_metadata");
    auto batch = [](uint32_t count, uint32_t size, size_t body, uint8_t fill) {
        Bytes out = {static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                     static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0, 0,
                     static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
        for (size_t i = 0; i < body; ++i) out.push_back(static_cast<uint8_t>(fill + i));
        return out;
    };
    Save(folder, "uid_batch_16", {}, batch(2, 16, 32, 0xA0));
    Save(folder, "uid_batch_20", {}, batch(2, 20, 40, 0x10));
    Save(folder, "byte_batch", {}, batch(3, 1, 3, 0x7E));
    Save(folder, "count_2p31", {}, batch(0x7FFFFFFF, 16, 0, 0));
    Save(folder, "int32_batch", {}, batch(2, 4, 8, 0xFC));
    Save(folder, "timestamp", {}, {0x07, 0xEA, 12, 14, 21, 30, 15, 249});
    Save(folder, "product_version", {}, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5});
    Save(folder, "utf16_surrogates", {}, {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00});
    Save(folder, "uint32", {}, {0x80, 0x00, 0x00, 0x01});
    Bytes umid = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0F, 0x23, 0x33, 0, 0, 0};
    umid.resize(64, 0x42);
    Save(folder, "umid_extended", {}, umid);
}

// ---- Trelkit non-real-time metadata values ---------------------------------------------------

// One text of each kind the document carries.
TEST(Seeds, trelkit_nrt_values) {
    const std::string folder = SeedFolder("trelkit_nrt_values");
    const char* texts[] = {"65535", " 12abc", "00ab", "18446744073709551615", "true", "ON", "KEEP", "none",
                           "Cine-Log", "Undefined", "ITU-R BT.709-5", "060E2B34040101010401010101020000",
                           "060A2B340101010501010F231300000000112233445566778899AABBCCDDEEFF",
                           "2012-03-04T05:06:07.5+09:00", "2012-12-31T23:30:00-01:00", "2012-03-04T05:06:07Z",
                           "23.98p", "59.94i", "12.5p", "variable", "16:9", "48000/1001", "00000001", "40000001",
                           "29595923", "NonLPCM24", "DIGITAL-COMPONENT", "AES-EBU"};
    int i = 0;
    for (const char* text : texts) Save(folder, "text" + std::to_string(i++), {}, Bytes(text, text + std::strlen(text)));
}

// The coder's documents: one per picture family with every group, a minimal one, and one whose
// character content comes in pieces (entity references, a comment, CDATA).
TEST(Seeds, trelkit_nrt_xml) {
    const std::string folder = SeedFolder("trelkit_nrt_xml");
    auto save = [&](const std::string& name, const std::string& xml) { Save(folder, name, {}, Bytes(xml.begin(), xml.end())); };
    int i = 0;
    for (const nrt_test::Family& family : nrt_test::kFamilies)
        save("family" + std::to_string(i++), nrt_test::CodedXml(nrt_test::MakeRecord(family)));
    NonRealTimeMetadata minimal;
    minimal.masterMetadata->editRate = {25, 1};
    minimal.masterMetadata->essenceFormat = 3;
    save("minimal", nrt_test::CodedXml(minimal));
    save("pieces",
         "<NonRealTimeMeta xmlns=\"urn:schemas-Lissendra:nonRealTimeMeta:ver.2.00\" lastUpdate=\"2012-03-04T05:06:07Z\">"
         "<Description>a &amp; b<!-- c --> <![CDATA[<d>]]></Description><Unknown><Deep/></Unknown></NonRealTimeMeta>");
}

// ---- Trelkit acquisition metadata ------------------------------------------------------------

// Acquisition sets as frames carry them: a lens set, camera, fill and lens sets in one block, an
// unknown and a repeated tag, a user-defined set of the private pattern, a colour decision list
// with a lying count, and a broken set.
TEST(Seeds, trelkit_acquisition) {
    const std::string folder = SeedFolder("trelkit_acquisition");
    auto set = [](uint8_t kind, const Bytes& items) {
        Bytes out;
        AppendPacket(out, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x01, kind, 0x01, 0x00, 0x00},
                     items);
        return out;
    };
    auto item = [](Bytes& out, uint16_t tag, const Bytes& value) {
        out.insert(out.end(), {uint8_t(tag >> 8), uint8_t(tag), uint8_t(value.size() >> 8), uint8_t(value.size())});
        out.insert(out.end(), value.begin(), value.end());
    };
    Bytes lensItems;
    item(lensItems, 0x8000, {0x12, 0x34});
    const Bytes lens = set(0x01, lensItems);
    Save(folder, "lens", {}, lens);

    Bytes camera;
    item(camera, 0x8106, {0, 0, 0x75, 0x30, 0, 0, 0x03, 0xE9});
    item(camera, 0x810A, {0xFF, 0xFA});
    item(camera, 0x8108, {0x00, 0x00, 0xAF, 0xC8});
    item(camera, 0x8117, {0, 0, 0, 2, 0, 0, 0, 2, 0x3C, 0x00, 0xBC, 0x00});
    item(camera, 0x8118, {0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 2});
    item(camera, 0x8114, {'a', 0, 'b'});
    item(camera, 0x3210, Bytes(16, 0x0E));
    Bytes block = set(0x02, camera);
    AppendPacket(block, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0, 0, 0}, Bytes(7, 0));
    block.insert(block.end(), lens.begin(), lens.end());
    Save(folder, "camera_fill_lens", {}, block);

    Bytes odd = lensItems;
    item(odd, 0x8F00, {1, 0, 3});
    item(odd, 0x8000, {0, 1});
    item(odd, 0x8001, {0xF1, 0x2C});
    item(odd, 0x8003, {0x02});
    Save(folder, "lens_unknown_repeated", {}, set(0x01, odd));

    Bytes user;
    item(user, 0xE000, {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C, 0x20, 0x4F, 0x00, 0x07, 0xF0, 0xC0, 0x11, 0x81});
    item(user, 0xE201, {1, 2, 3});
    item(user, 0xE203, {4});
    item(user, 0x8007, Bytes(20, 0x41));
    Save(folder, "user_defined", {}, set(0x7F, user));

    Bytes lying;
    item(lying, 0x8117, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0x3C, 0x00});
    Save(folder, "cdl_lying_count", {}, set(0x02, lying));
    Save(folder, "truncated", {}, Bytes(block.begin(), block.end() - 3));
}

// ---- Clip XML -------------------------------------------------------------------------------

// Every version of both configurations, each with and without the essence items (bit 2), the
// intra ones also built without essence files (bit 1); versions 3.0 and later end in a user area.
TEST(Seeds, clip_xml) {
    using kivo_middle_clip_manager::testing_support::ClipDocument;
    const std::string folder = SeedFolder("clip_xml");
    const char* const versions[] = {"1.0", "2.0", "3.0", "3.1", "3.2"};
    for (int v = 0; v < 5; ++v) {
        const Bytes document = Text(ClipDocument(0, v));
        Save(folder, std::string("intra_") + versions[v], {0x04, 0, 0, 0, 0}, document);
        Save(folder, std::string("intra_bare_") + versions[v], {0x00, 0, 0, 0x01, 0x00}, document);
    }
    Save(folder, "intra_no_av", {0x06, 0, 0, 0, 0x40}, Text(ClipDocument(0, 4)));
    Save(folder, "longgop", {0x05, 0, 0, 0, 0}, Text(ClipDocument(1, 4)));
    Save(folder, "longgop_bare", {0x01, 0xFF, 0xFF, 0xFF, 0xFF}, Text(ClipDocument(1, 4)));
    std::string large = ClipDocument(0, 3);
    large.insert(large.find("</UserArea>"), std::string(2000, 'u'));
    Save(folder, "intra_large_user_area", {0x04, 0, 0, 0x02, 0x00}, Text(large));
}

// ---- Zorven MXF -----------------------------------------------------------------------------

TEST(Seeds, jastro_mxf) {
    const std::string folder = SeedFolder("jastro_mxf");
    // The one kind it imports whole: frame-wrapped VC-3 at 1080 lines with sound, two frames.
    const Bytes dnxhd = Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=1920x1080:r=25:d=0.08 -f lavfi "
                                         "-i sine=f=440:r=48000:d=0.08 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -c:a pcm_s24le "
                                         "-ac 2 -t 0.08 -f mxf %D/a.mxf");
    Save(folder, "ffmpeg_op1a_dnxhd_pcm", {}, dnxhd);
    // At 29.97 frames a second the sound's runs hold 1602 and 1601 samples in turn, so finding a
    // run takes the search rather than a division.
    Save(folder, "ffmpeg_op1a_dnxhd_pcm_2997", {},
         Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=1920x1080:r=30000/1001:d=0.2 -f lavfi "
                          "-i sine=f=440:r=48000:d=0.2 -c:v dnxhd -b:v 45M -pix_fmt yuv422p -c:a pcm_s24le "
                          "-ac 2 -frames:v 5 -f mxf %D/a.mxf"));
    // Units whose keys delivery checks as it hands them out: the last picture element's key
    // zeroed, and the last sound element keyed as the other sound track's (its element number).
    const Bytes two = Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=1920x1080:r=25:d=0.12 -f lavfi "
                                       "-i sine=f=440:r=48000:d=0.12 -map 0:v -map 1:a -map 1:a -c:v dnxhd -b:v 36M "
                                       "-pix_fmt yuv422p -c:a pcm_s24le -ac 2 -t 0.12 -f mxf %D/a.mxf");
    size_t lastPicture = 0, lastSound = 0;
    for (const Packet& packet : Packets(two)) {
        if (!IsGCElement(&two[packet.at])) continue;
        if (two[packet.at + 12] == 0x15) lastPicture = packet.at;
        if (two[packet.at + 12] == 0x16) lastSound = packet.at;
    }
    ASSERT_TRUE(lastPicture != 0 && lastSound != 0);
    Bytes zeroed = two, other = two;
    std::fill(zeroed.begin() + ptrdiff_t(lastPicture), zeroed.begin() + ptrdiff_t(lastPicture) + 16, 0);
    other[lastSound + 15] ^= 0x03;  // element 1 <-> 2
    Save(folder, "ffmpeg_op1a_dnxhd_two_sound_tracks", {}, two);
    Save(folder, "last_picture_key_zeroed", {}, zeroed);
    Save(folder, "last_sound_keyed_as_the_other_track", {}, other);
    // Kinds it refuses, each at its own step.
    Save(folder, "ffmpeg_op1a_mpeg2", {}, FfmpegOp1a());
    Save(folder, "ffmpeg_opatom_dv", {}, FfmpegOpAtomDV());
    Save(folder, "ffmpeg_opatom_pcm", {}, FfmpegOpAtomPCM());
    // The kinds users meet, refused or imported, and damaged copies of the kind it imports.
    SaveAll(folder, {}, UserKinds());
    SaveAll(folder, {}, DamagedForms({"ffmpeg_op1a_dnxhd_pcm", dnxhd}));
}

// Descriptive texts as a Zorven file carries them: pairs inside "Metadata" and outside it, a
// value without its column, text that is not well-formed, and characters outside ASCII.
TEST(Seeds, jastro_tags) {
    const std::string folder = SeedFolder("jastro_tags");
    Save(folder, "pairs", {},
         Text("<?xml version=\"1.0\"?><Clip><Name value=\"outside\" column=\"Ignored\"/><Metadata>"
              "<Scene value=\"12\" column=\"Scene\"/><Take value=\"3\" column=\"Take\"/>"
              "<Note column=\"Before\" value=\"late\"/><Lens value=\"35mm\"/></Metadata></Clip>"));
    Save(folder, "not_well_formed", {}, Text("<Metadata><A value=\"x\" column=\"y\"><B value=\"unclosed column=\"z\">"
                                           "<C value=\"\" column=\"empty\"/>< / ><D value=\"v\"column=\"tight\""));
    Save(folder, "utf8", {}, Text("<Metadata><Ort value=\"K\xC3\xB6ln \xE6\x9D\xB1\xE4\xBA\xAC\" "
                                  "column=\"\xE5\xA0\xB4\xE6\x89\x80\"/></Metadata>"));
}

// ---- QuickTime ------------------------------------------------------------------------------

// A QuickTime movie written box by box: `frames` pictures of 24-bit RGB ("raw ") at 25 frames a
// second and, with `sound`, one frame's 16-bit mono sound ("sowt", 1920 samples) behind each
// picture in the media data; `brand` is the file type's major brand.
Bytes HandMadeMovie(const char* brand, uint32_t width, uint32_t height, uint32_t frames, bool sound) {
    auto be = [](Bytes& out, uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    auto box = [&](const char* type, const Bytes& payload) {
        Bytes out;
        be(out, payload.size() + 8, 4);
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto text = [](const char* four) { return Bytes(four, four + 4); };
    const Bytes matrix = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};
    const uint32_t pictureSize = width * height * 3;
    const uint32_t soundSize = 1920 * 2;
    Bytes ftyp = text(brand);
    be(ftyp, 0x200, 4);
    ftyp.insert(ftyp.end(), {'q', 't', ' ', ' '});
    const Bytes fileType = box("ftyp", ftyp);
    // Media data: picture, sound, picture, sound ...
    Bytes media;
    std::vector<uint32_t> pictureAt, soundAt;
    const uint32_t mediaStart = static_cast<uint32_t>(fileType.size()) + 8;
    for (uint32_t f = 0; f < frames; ++f) {
        pictureAt.push_back(mediaStart + static_cast<uint32_t>(media.size()));
        for (uint32_t i = 0; i < pictureSize; ++i) media.push_back(static_cast<uint8_t>(i * 3 + f * 40));
        if (sound) {
            soundAt.push_back(mediaStart + static_cast<uint32_t>(media.size()));
            for (uint32_t i = 0; i < soundSize; ++i) media.push_back(static_cast<uint8_t>(i % 2 ? f : i / 2));
        }
    }
    auto header = [&](uint32_t timescale, uint32_t duration) {  // mdhd
        Bytes p(12, 0);
        be(p, timescale, 4);
        be(p, duration, 4);
        be(p, 0, 4);
        return box("mdhd", p);
    };
    auto handler = [&](const char* component, const char* subtype) {
        Bytes p(4, 0);
        p.insert(p.end(), component, component + 4);
        p.insert(p.end(), subtype, subtype + 4);
        p.resize(p.size() + 13, 0);
        return box("hdlr", p);
    };
    auto table = [&](const char* type, std::initializer_list<uint64_t> values) {
        Bytes p(4, 0);
        for (uint64_t v : values) be(p, v, 4);
        return box(type, p);
    };
    auto offsets = [&](const std::vector<uint32_t>& at) {
        Bytes p(4, 0);
        be(p, at.size(), 4);
        for (uint32_t a : at) be(p, a, 4);
        return box("stco", p);
    };
    const Bytes dataInformation = box("dinf", box("dref", cat({Bytes{0, 0, 0, 0, 0, 0, 0, 1}, box("alis", {0, 0, 0, 1})})));
    auto track = [&](uint32_t id, bool picture, const Bytes& entry, const Bytes& timing, const Bytes& sizes,
                     const std::vector<uint32_t>& at, uint32_t timescale, uint32_t duration) {
        Bytes tkhd = {0, 0, 0, 0x0F};
        be(tkhd, 0, 8);
        be(tkhd, id, 4);
        be(tkhd, 0, 4);
        be(tkhd, frames * 600 / 25, 4);
        be(tkhd, 0, 8);
        be(tkhd, 0, 4);
        be(tkhd, picture ? 0 : 0x0100, 2);
        be(tkhd, 0, 2);
        tkhd.insert(tkhd.end(), matrix.begin(), matrix.end());
        be(tkhd, picture ? uint64_t{width} << 16 : 0, 4);
        be(tkhd, picture ? uint64_t{height} << 16 : 0, 4);
        const Bytes mediaHeader = picture ? box("vmhd", {0, 0, 0, 1, 0, 0x40, 0, 0x80, 0, 0x80, 0, 0x80})
                                          : box("smhd", Bytes(8, 0));
        Bytes description = {0, 0, 0, 0, 0, 0, 0, 1};
        description.insert(description.end(), entry.begin(), entry.end());
        const Bytes sampleTable = box("stbl", cat({box("stsd", description), timing, sizes, offsets(at),
                                                   table("stsc", {1, 1, picture ? 1u : 1920u, 1})}));
        return box("trak", cat({box("tkhd", tkhd),
                                box("mdia", cat({header(timescale, duration), handler("mhlr", picture ? "vide" : "soun"),
                                                 box("minf", cat({mediaHeader, handler("dhlr", "alis"), dataInformation,
                                                                  sampleTable}))}))}));
    };
    // The picture's sample entry: "raw " at 24 bits, no colour table.
    Bytes raw = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    raw.insert(raw.end(), {'v', 'e', 's', 'k'});
    be(raw, 0, 8);
    be(raw, width, 2);
    be(raw, height, 2);
    be(raw, 0x00480000, 4);
    be(raw, 0x00480000, 4);
    be(raw, 0, 4);
    be(raw, 1, 2);
    raw.resize(raw.size() + 32, 0);
    be(raw, 24, 2);
    be(raw, 0xFFFF, 2);
    Bytes pictureEntry;
    be(pictureEntry, raw.size() + 8, 4);
    pictureEntry.insert(pictureEntry.end(), {'r', 'a', 'w', ' '});
    pictureEntry.insert(pictureEntry.end(), raw.begin(), raw.end());
    Bytes pictureSizes = {0, 0, 0, 0};
    be(pictureSizes, pictureSize, 4);
    be(pictureSizes, frames, 4);
    Bytes tracks = track(1, true, pictureEntry, table("stts", {1, frames, 1}), box("stsz", pictureSizes), pictureAt,
                         25, frames);
    if (sound) {
        Bytes pcm = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        be(pcm, 1, 2);
        be(pcm, 16, 2);
        be(pcm, 0, 4);
        be(pcm, uint64_t{48000} << 16, 4);
        Bytes soundEntry;
        be(soundEntry, pcm.size() + 8, 4);
        soundEntry.insert(soundEntry.end(), {'s', 'o', 'w', 't'});
        soundEntry.insert(soundEntry.end(), pcm.begin(), pcm.end());
        Bytes soundSizes = {0, 0, 0, 0};
        be(soundSizes, 2, 4);
        be(soundSizes, frames * 1920u, 4);
        tracks = cat({tracks, track(2, false, soundEntry, table("stts", {1, frames * 1920u, 1}), box("stsz", soundSizes),
                                    soundAt, 48000, frames * 1920u)});
    }
    Bytes mvhd(12, 0);
    be(mvhd, 600, 4);
    be(mvhd, frames * 600 / 25, 4);
    be(mvhd, 0x00010000, 4);
    be(mvhd, 0x0100, 2);
    mvhd.resize(mvhd.size() + 10, 0);
    mvhd.insert(mvhd.end(), matrix.begin(), matrix.end());
    mvhd.resize(mvhd.size() + 24, 0);
    be(mvhd, sound ? 3 : 2, 4);
    return cat({fileType, box("mdat", media), box("moov", cat({box("mvhd", mvhd), tracks}))});
}

// Choice bit 0: the file named .MP4. Hand-made movies with and without sound, one as an MPEG-4
// brand; ffmpeg-made ones below.
TEST(Seeds, quicktime) {
    const std::string folder = SeedFolder("quicktime");
    Save(folder, "raw_sowt_3_frames", {0}, HandMadeMovie("qt  ", 32, 16, 3, true));
    Save(folder, "raw_picture_only", {0}, HandMadeMovie("qt  ", 16, 8, 2, false));
    Save(folder, "raw_sowt_mp4_brand", {1}, HandMadeMovie("mp42", 32, 16, 2, true));
    // MP3 frames switching from stereo to mono in one track (the last packet, which the target
    // provides, is mono); a picture converted to 4:2:0 whose rows are narrower than the
    // converter's stores.
    const std::string lame = " -c:a libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0 -f mp3 ";
    Save(folder, "mp3_channel_switch", {0},
         Encoded("s.mov", "ffmpeg -v error -nostdin -f lavfi -i sine=r=48000:d=0.05 -ac 2" + lame + "%D/2.mp3 && "
                          "ffmpeg -v error -nostdin -f lavfi -i sine=r=48000:d=0.05" + lame + "%D/1.mp3 && "
                          "cat %D/2.mp3 %D/1.mp3 > %D/j.mp3 && "
                          "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=16x16:rate=25:duration=0.08 -i %D/j.mp3 "
                          "-map 0 -map 1 -c:v libx264 -preset ultrafast -c:a copy %D/s.mov"));
    Save(folder, "h264_444_narrow", {0},
         Encoded("s.mov", "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=16x16:rate=25:duration=0.08 "
                          "-vf format=yuv444p,crop=3:8:0:0 -c:v libx264 -preset ultrafast %D/s.mov"));
}

// ---- Pemmit MXF --------------------------------------------------------------------------

// An ffmpeg OP-Atom file laid out as a card file by the Pemmit tests' writer, with index segments
// of `perSegment` entries.
Bytes CardVideo(const std::string& args, uint32_t perSegment, const uint8_t* label) {
    const Bytes source = Encoded("a.mxf", "ffmpeg -v error -nostdin " + args + " -f mxf_opatom %D/a.mxf");
    const std::string path = vesk_test::ScratchDir() + "/card_source.mxf";
    vesk_test::WriteFileBytes(path, source);
    std::vector<pemmit_test::Packet> packets = pemmit_test::ParsePackets(
        vesk_test::Run("ffprobe -v error -show_packets -of compact -show_entries packet=pts,pos,size,flags " +
                       vesk_test::ShellQuote(path)).output);
    pemmit_test::AddPictureKinds(vesk_test::Run("ffprobe -v error -show_frames -of compact -show_entries "
                                                "frame=pkt_pos,pict_type " + vesk_test::ShellQuote(path)).output,
                                 packets);
    EXPECT_FALSE(packets.empty()) << args;
    return pemmit_test::VideoLayout(source, packets, perSegment, label);
}

// Choice bit 0: Ebbot's four-byte lengths, else Selvik's BER lengths. Card files of DV25 525 and
// 625, intra and long-GOP MPEG-2 and 24-bit sound, and plain ffmpeg OP-Atom files.
TEST(Seeds, ebbot_mxf) {
    const std::string folder = SeedFolder("ebbot_mxf");
    const Bytes dv525 = CardVideo("-f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 2 -c:v dvvideo "
                                  "-pix_fmt yuv411p", 1, pemmit_test::kDV25Container525);
    const Bytes dv625 = CardVideo("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 -c:v dvvideo "
                                  "-pix_fmt yuv420p", 4, pemmit_test::kDV25Container625);
    const Bytes intra = CardVideo("-f lavfi -i testsrc=size=64x64:rate=25 -frames:v 5 -c:v mpeg2video -threads 1 -slices 2 -g 1 "
                                  "-pix_fmt yuv422p", 2, pemmit_test::kVideoContainer);
    const Bytes longGop = CardVideo("-f lavfi -i testsrc=size=96x64:rate=30000/1001 -frames:v 9 -c:v mpeg2video -threads 1 -slices 2 "
                                    "-pix_fmt yuv422p -g 6 -bf 2", 4, pemmit_test::kVideoContainer);
    const Bytes soundSource = FfmpegOpAtomPCM();
    std::vector<uint8_t> samples(1920 * 3, 0x21);
    const Bytes sound = pemmit_test::PemmitFile(soundSource, samples, {pemmit_test::Entry{}}, 1000,
                                                pemmit_test::kSoundContainer);
    for (const uint8_t build : {0, 1}) {
        const std::string suffix = build ? "_ebbot" : "_selvik";
        Save(folder, "card_dv525" + suffix, {build}, dv525);
        Save(folder, "card_dv625" + suffix, {build}, dv625);
        Save(folder, "card_intra" + suffix, {build}, intra);
        Save(folder, "card_long_gop" + suffix, {build}, longGop);
        Save(folder, "card_sound" + suffix, {build}, sound);
    }
    Save(folder, "ffmpeg_opatom_dv_ebbot", {1}, FfmpegOpAtomDV());
    Save(folder, "ffmpeg_opatom_pcm_selvik", {0}, soundSource);
    // Damaged card files, clip-wrapped sound, and the other kinds users meet.
    SaveAll(folder, {0}, DamagedForms({"card_long_gop_selvik", longGop}));
    SaveAll(folder, {1}, DamagedForms({"card_sound_ebbot", sound}));
    SaveAll(folder, {1}, UserKinds());
}

// ---- Kivo clip XML ---------------------------------------------------------------------------

// A proxy clip's XML with the parts the proxy handler reads: ids, rates, timecode and its format,
// sound and proxy sound counts, proxy codecs, memos in and outside the clip metadata, dates.
std::string ProxyDocument(const std::string& editUnit, const std::string& codec, const std::string& proxyRate,
                          const std::string& timecodeFormat, const std::string& relation,
                          const std::string& metadata) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivoMain><ClipContent><ClipName>0001AB</ClipName>"
                      "<GlobalClipID>060A2B340101010501010D4313000000C5D4E3F2A1B0978685746352413020FF</GlobalClipID>"
                      "<Duration>300</Duration><EditUnit>" + editUnit + "</EditUnit><Relation>" + relation +
                      "</Relation><EssenceList><Video><Codec Class=\"100\">" + codec + "</Codec><TimecodeFormat" +
                      timecodeFormat + "/><StartTimecode>01:00:00:00</StartTimecode></Video>";
    for (int i = 0; i < 4; ++i) xml += "<Audio><SamplingRate>48000</SamplingRate></Audio>";
    xml += "</EssenceList><Proxy><ProxyFrameRate>" + proxyRate + "</ProxyFrameRate><ProxyAudioCodec>AAC"
           "</ProxyAudioCodec><ProxyAudio><Channel>0</Channel></ProxyAudio><ProxyAudio><Channel>1</Channel>"
           "</ProxyAudio></Proxy><MemoList><Memo MemoID=\"0\"><Offset>5</Offset><Text>outside</Text></Memo>"
           "</MemoList>";
    if (!metadata.empty()) xml += "<ClipMetadata>" + metadata + "</ClipMetadata>";
    return xml + "</ClipContent></KivoMain>\n";
}

// Choice bit 0: no dictionary and master mob. Proxy documents, the one-file tests' clip XML and
// the kit's clip documents.
TEST(Seeds, kivo_proxy_xml) {
    using kivo_middle_clip_manager::testing_support::ClipDocument;
    const std::string folder = SeedFolder("kivo_proxy_xml");
    const std::string shot = "<OffsetInShot>100</OffsetInShot><GlobalShotID>060A2B340101010501010D43130000001111"
                             "111122222222333333334444444A</GlobalShotID>";
    const std::string metadata = "<StartDate>2024-05-06T07:08:09+00:00</StartDate><UserClipName>Harbour"
                                 "</UserClipName><Location>Quay</Location><OriginalChannel>CH1</OriginalChannel>"
                                 "<Memo><Offset>7</Offset><Person>Ann</Person><Text>Gull</Text></Memo>";
    Save(folder, "proxy_720p_half_rate", {0}, Text(ProxyDocument("1001/60000", "AVC-I_720/59.94p", "29.97p", "",
                                                                 shot, metadata)));
    Save(folder, "proxy_drop_frame", {0}, Text(ProxyDocument("1001/30000", "AVC-I_1080/59.94i", "29.97p",
                                                             " DropFrameFlag=\"true\"", "", "")));
    Save(folder, "proxy_50p_bare", {1}, Text(ProxyDocument("1/50", "DV100_720/50p", "25p", "", shot, metadata)));
    one_file_test::ClipXmlSpec spec;
    spec.timecodeType = "Drop";
    Save(folder, "one_file_clip_xml", {0}, Text(one_file_test::ClipXml(spec)));
    Save(folder, "clip_document_intra", {0}, Text(ClipDocument(0, 4)));
    Save(folder, "clip_document_long_gop", {0}, Text(ClipDocument(1, 2)));
}

// A card clip's XML with what the clip-XML handler builds mobs from: a shot relation, drop-frame
// timecode, pull-down, a stereoscopic clip id, sound tracks, memos and a thumbnail.
std::string CardClipDocument(int audio, const std::string& instance, const std::string& extraVideo) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivoMain><ClipContent><ClipName>0001AB"
                      "</ClipName><GlobalClipID>060A2B340101010501010D4313" + instance +
                      "C5D4E3F2A1B0978685746352413020FF</GlobalClipID><Duration>300</Duration><EditUnit>1001/30000"
                      "</EditUnit><Relation><OffsetInShot>12</OffsetInShot><GlobalShotID>060A2B340101010501010D4313"
                      "0000001111111122222222333333334444444A</GlobalShotID></Relation><EssenceList>"
                      "<Video><VideoFormat>MXF</VideoFormat><Codec Class=\"100\">AVC-I_1080/59.94i</Codec>"
                      "<FrameRate>29.97i</FrameRate><StartTimecode>01:00:00;02</StartTimecode>" + extraVideo +
                      "<VideoIndex><StartByteOffset>32768</StartByteOffset><DataSize>100</DataSize></VideoIndex>"
                      "</Video>";
    for (int i = 0; i < audio; ++i) {
        xml += "<Audio><AudioFormat>MXF</AudioFormat><SamplingRate>48000</SamplingRate><BitsPerSample>24"
               "</BitsPerSample><AudioIndex><StartByteOffset>32768</StartByteOffset><DataSize>10</DataSize>"
               "</AudioIndex></Audio>";
    }
    return xml + "</EssenceList><ClipMetadata><UserClipName>Harbour</UserClipName><StartDate>2024-05-06T07:08:09"
                 "+00:00</StartDate><Thumbnail><FrameOffset>3</FrameOffset><ThumbnailFormat>BMP</ThumbnailFormat>"
                 "<Width>80</Width><Height>45</Height></Thumbnail><MemoList><Memo MemoID=\"0\"><Offset>7</Offset>"
                 "<Person>Ann</Person><Text>Gull</Text></Memo></MemoList></ClipMetadata></ClipContent>"
                 "</KivoMain>\n";
}

// A 24-bit BMP of 4 x 2 pixels.
Bytes SmallBmp() {
    Bytes bmp = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    bmp.resize(54, 0);
    for (int i = 0; i < 24; ++i) bmp.push_back(static_cast<uint8_t>(i * 10));
    return bmp;
}

// Choice bit 0: a thumbnail behind the document, bit 1: the root without its separator, bit 2:
// a second document; then the first document's length.
TEST(Seeds, kivo_clip_xml) {
    using kivo_middle_clip_manager::testing_support::ClipDocument;
    const std::string folder = SeedFolder("kivo_clip_xml");
    auto save = [&](const std::string& name, uint8_t choice, const std::string& first, const Bytes& rest) {
        ASSERT_LT(first.size(), 65536u);
        Bytes body = Text(first);
        body.insert(body.end(), rest.begin(), rest.end());
        Save(folder, name, {choice, uint8_t(first.size() >> 8), uint8_t(first.size())}, body);
    };
    save("card_clip_thumbnail", 0x01, CardClipDocument(4, "000000", "<Pulldown>2-3</Pulldown>"), SmallBmp());
    save("card_clip_stereo_right", 0x02, CardClipDocument(2, "000002", ""), {});
    save("card_clip_no_sound_then_left", 0x04, CardClipDocument(0, "000001", ""),
         Text(CardClipDocument(8, "000001", "<VFRRatio>2</VFRRatio>")));
    save("clip_document_intra", 0x01, ClipDocument(0, 4), SmallBmp());
    save("clip_document_long_gop_twice", 0x04, ClipDocument(1, 4), Text(ClipDocument(1, 2)));
    one_file_test::ClipXmlSpec spec;
    spec.timecodeType = "Drop";
    save("one_file_clip_xml", 0x00, one_file_test::ClipXml(spec), {});
    save("proxy_document", 0x00, ProxyDocument("1/50", "DV100_720/50p", "25p", "", "", ""), {});
}

// One-file clips from the kit's OP1b writer: the Kivo tests' small x264/sox clip with its clip
// XML, and the kit's own recording.
TEST(Seeds, kivo_one_file) {
    const std::string folder = SeedFolder("kivo_one_file");
    one_file_test::ClipXmlSpec xml;
    xml.duration = "4";
    xml.editUnit = "1001/30000";
    const one_file_test::ClipSpec spec = one_file_test::Progressive420(4, 2, one_file_test::ClipXml(xml));
    const std::string path = vesk_test::ScratchDir() + "/one_file.mxf";
    ASSERT_EQ(one_file_test::WriteClip(path, spec, one_file_test::Encode(spec)), 0);
    Save(folder, "x264_sox_clip", {}, vesk_test::ReadFileBytes(path));
    const Bytes recording = KitOp1b();
    Save(folder, "kit_recording", {}, recording);
    // The random index pack placing the first picture partition behind the index partition that
    // closes it: the partition's essence would end before it starts.
    Bytes behind = recording;
    ASSERT_GE(behind.size(), 4u);
    size_t pack = 0;
    for (size_t i = 0; i < 4; ++i) pack = pack << 8 | behind[behind.size() - 4 + i];
    ASSERT_TRUE(pack >= 17 + 24 && pack <= behind.size());
    size_t at = behind.size() - pack + 16;
    at += 1 + ((behind[at] & 0x80) != 0 ? behind[at] & 0x7F : 0);  // the pack's BER length
    for (; at + 24 <= behind.size() - 4; at += 12) {
        auto word = [&](size_t from, int bytes) {
            uint64_t value = 0;
            for (int i = 0; i < bytes; ++i) value = value << 8 | behind[from + i];
            return value;
        };
        if (word(at, 4) != 1 || word(at + 12, 4) != 0) continue;
        const uint64_t past = word(at + 16, 8) + 1;  // one byte past the index partition's start
        for (int i = 0; i < 8; ++i) behind[at + 4 + i] = uint8_t(past >> (8 * (7 - i)));
        break;
    }
    ASSERT_NE(behind, recording);
    Save(folder, "picture_partition_behind_its_index", {}, behind);
    // Damaged recordings, and OP1a from other tools.
    SaveAll(folder, {}, DamagedForms({"kit_recording", recording}));
    SaveAll(folder, {}, UserKinds());
}

// Card OP-Atom files from the kit's writer (DV and AVC-Intra pictures, PCM sound), ffmpeg's, and
// the damaged copies users meet of the kit's.
TEST(Seeds, kivo_card_file) {
    const std::string folder = SeedFolder("kivo_card_file");
    Save(folder, "kit_dv", {}, Kit().dv);
    Save(folder, "kit_avci", {}, Kit().avci);
    Save(folder, "kit_pcm", {}, Kit().pcm);
    Save(folder, "ffmpeg_dv", {}, FfmpegOpAtomDV());
    Save(folder, "ffmpeg_pcm", {}, FfmpegOpAtomPCM());
    SaveAll(folder, {}, DamagedForms({"kit_dv", Kit().dv}));
    SaveAll(folder, {}, DamagedForms({"kit_pcm", Kit().pcm}));
}

// Last-clip records as the root writes them, and short, hostile and 3D ones. Choice bit 0: 3D.
TEST(Seeds, kivo_last_clip) {
    const std::string folder = SeedFolder("kivo_last_clip");
    Save(folder, "written", {0}, Text("0005AB\n1.0\n7\n"));
    Save(folder, "written_3d", {1}, Text("0005AB\n1.0\n7\n"));
    Save(folder, "crlf_last_number", {0}, Text("0005AB\r\n1.0\r\n10000\r\n"));
    Save(folder, "name_only", {0}, Text("0005AB\n"));
    Save(folder, "binary", {0}, Bytes{0, 0xFF, 1, '\n', 0, 0, ' ', '7'});
    Save(folder, "long_token", {0}, Text("0005AB" + std::string(5000, ' ') + "1.0 7\n"));
}

// ---- Launcher -------------------------------------------------------------------------------

// An ASCII ("070707") cpio archive of regular files, made by hand for names the outside tool
// would not store.
Bytes OdcArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    auto octal = [](uint64_t value, int width) {
        std::string text(static_cast<size_t>(width), '0');
        for (int i = width - 1; i >= 0 && value != 0; --i, value >>= 3) text[static_cast<size_t>(i)] = char('0' + (value & 7));
        return text;
    };
    std::string out;
    auto entry = [&](const std::string& name, const std::string& data, uint64_t mode) {
        out += "070707" + octal(1, 6) + octal(1, 6) + octal(mode, 6) + octal(0, 6) + octal(0, 6) + octal(1, 6) +
               octal(0, 6) + octal(0, 11) + octal(name.size() + 1, 6) + octal(data.size(), 11);
        out += name;
        out += '\0';
        out += data;
    };
    for (const auto& [name, data] : files) entry(name, data, 0100644);
    entry("TRAILER!!!", "", 0);
    return Text(out);
}

TEST(Seeds, launcher) {
    const std::string folder = SeedFolder("launcher");
    Save(folder, "condition", {0},
         Text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdateInfo XmlVersion=\"1.2\">\n"
              "  <Conditions><Registry KeyName=\"HKLM\\Soft\"/><UIMLog Signature=\"sig-1\"/>"
              "<UninstallXml AppName=\"App One\"/></Conditions>\n"
              "  <TargetItems><ItemInfo DisplayName=\"First\"/><ItemInfo/></TargetItems>\n</UpdateInfo>\n"));
    Save(folder, "startup", {1}, Text("<Startup Exec=\"$Data$/Installer.app\" Param=\"-a b\"/>"));
    Save(folder, "languages", {2},
         Text("<Languages FallBackCode=\"en\"><Language Code=\"ja\"/><Language Code=\"zh_CN\"/>"
              "<Language Code=\"en\"/></Languages>"));
    Save(folder, "string_table", {3},
         Text("\xEF\xBB\xBF/* tables */\n\"Title\" = \"Installer\";\n// line\n\"Quote\" = \"a \\\"b\\\" \\n c\";\n"
              "\"Title\" = \"again\";\n"));
    // An ASCII cpio tree from the outside tool: a folder, a file, a link and an empty file.
    const Bytes tree = Encoded("a.cpio", "cd %D && rm -rf t && mkdir -p t/sub && echo hello > t/sub/a.txt && "
                                         ": > t/empty && ln -s a.txt t/sub/link && "
                                         "find t | cpio -o -H odc --quiet > %D/a.cpio");
    Save(folder, "cpio_tree", {4}, tree);
    // Entries the unpacker must refuse: two levels above the destination, and at the canary the
    // target watches outside its scratch tree.
    Save(folder, "cpio_two_up", {4}, OdcArchive({{"a", "in"}, {"../../x", "out"}}));
    Save(folder, "cpio_absolute", {4},
         OdcArchive({{"/tmp/vesk-fuzz-launcher-canary/kept/x", "over"}, {"/tmp/vesk-fuzz-launcher-canary/y", "new"}}));
    Save(folder, "cpio_tree_gzip", {5}, Encoded("a.cpio.gz", "cd %D && rm -rf t && mkdir -p t && echo x > t/f && "
                                                             "find t | cpio -o -H odc --quiet | gzip -c > %D/a.cpio.gz"));
}

// x264's streams but the 1080-line one; ffmpeg's MPEG-2 with open and closed GOPs, 4:2:2 intra
// interlaced pictures as D-10 holds them, and an MPEG-1 stream (picture headers without extensions).
TEST(Seeds, trelkit_avc_index) {
    const std::string folder = SeedFolder("trelkit_avc_index");
    for (const Stream& s : kStreams) {
        if (std::strcmp(s.name, "hd1080") != 0) Save(folder, s.name, {}, X264(s));
    }
}

TEST(Seeds, trelkit_mpeg2_index) {
    const std::string folder = SeedFolder("trelkit_mpeg2_index");
    const std::string source = "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=320x240:rate=25 ";
    const std::string mpeg2 = source + "-frames:v 20 -c:v mpeg2video -threads 1 -slices 2 -g 8 -bf 2 ";
    Save(folder, "mpeg2_open", {}, Encoded("a.m2v", mpeg2 + "-f mpeg2video -threads 1 -slices 2 %D/a.m2v"));
    Save(folder, "mpeg2_closed", {}, Encoded("a.m2v", mpeg2 + "-flags +cgop -sc_threshold 1000000000 -f mpeg2video -threads 1 -slices 2 %D/a.m2v"));
    Save(folder, "mpeg2_422_intra_interlaced", {},
         Encoded("a.m2v", source + "-frames:v 3 -c:v mpeg2video -threads 1 -slices 2 -pix_fmt yuv422p -g 1 -flags +ildct+ilme "
                                   "-top 1 -intra_vlc 1 -f mpeg2video -threads 1 -slices 2 %D/a.m2v"));
    Save(folder, "mpeg1", {}, Encoded("a.m1v", source + "-frames:v 8 -c:v mpeg1video -g 4 -bf 1 -f mpeg1video %D/a.m1v"));
}

// Tolvane clips from the kit's driver (720p at 25/1 with two channels and at 30000/1001 with ANC
// room; 1080i without sound; a narrow one with camera sets in ANC), and another maker's MPEG-2 MXF.
TEST(Seeds, tolvane_clip) {
    const std::string folder = SeedFolder("tolvane_clip");
    const std::string scratch = vesk_test::ScratchDir();
    struct Clip {
        const char* name;
        MXFRational rate;
        uint32_t width, height;
        bool progressive;
        uint32_t channels;
        int64_t frames;
    };
    const Clip clips[] = {
        {"p25_two_channels", {25, 1}, 1280, 720, true, 2, 2},
        {"p2997_one_channel", {30000, 1001}, 1280, 720, true, 1, 6},
        {"i2997_no_sound", {30000, 1001}, 1920, 1080, false, 0, 1},
    };
    for (const Clip& c : clips) {
        tolvane_test::ClipSpec spec;
        spec.editRate = c.rate;
        spec.width = c.width;
        spec.height = c.height;
        spec.progressive = c.progressive;
        spec.channels = c.channels;
        spec.frames = c.frames;
        const std::string path = scratch + "/" + c.name + ".mxf";
        tolvane_test::WriteTolvaneClip(spec, path);
        Save(folder, c.name, {}, vesk_test::ReadFileBytes(path));
    }
    // A narrow clip whose first unit carries camera sets in three ANC packets.
    tolvane_test::ClipSpec camera;
    camera.width = 128;
    camera.height = 720;
    camera.channels = 1;
    camera.frames = 2;
    auto unit = CameraUnitMetadata::create();
    unit->setISOSensitivity(800);
    unit->setWhiteBalance(5600);
    unit->setCaptureFrameRate({24000, 1001});
    unit->setASCCDL(std::vector<Binary16>(10));
    auto user = UserDefinedAcquisitionMetadata::create();
    KLVKey identifier;
    const uint8_t id[16] = {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C, 0x20, 0x50, 0x00, 0x00, 0xF0, 0xC0, 0x11, 0x81};
    std::copy(id, id + 16, identifier.bytes);
    user->setUDAMSetIdentifier(identifier);
    user->setDarkProperty(acquisition_keys::darkKey(0xE101), {0, 0, 0, 9, 0, 0, 0, 10});
    user->setDarkProperty(acquisition_keys::darkKey(0xE105), {0x01, 0x00});
    const tolvane_test::Bytes anc =
        tolvane_test::AncFrameValue(tolvane_test::AcquisitionPackets(tolvane_test::CodedSets({unit, user}), 40));
    camera.anc = [anc](int64_t) { return anc; };
    const std::string cameraPath = scratch + "/p25_camera_anc.mxf";
    tolvane_test::WriteTolvaneClip(camera, cameraPath);
    Save(folder, "p25_camera_anc", {}, vesk_test::ReadFileBytes(cameraPath));
    Save(folder, "ffmpeg_mpeg2", {},
         Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 "
                          "-c:v mpeg2video -threads 1 -slices 2 -b:v 5M -f mxf %D/a.mxf"));
    // Other tools' kinds, and damaged copies of a narrow clip with sound.
    SaveAll(folder, {}, UserKinds());
    tolvane_test::ClipSpec narrow;
    narrow.width = 128;
    narrow.channels = 2;
    const std::string narrowPath = scratch + "/p25_narrow.mxf";
    tolvane_test::WriteTolvaneClip(narrow, narrowPath);
    SaveAll(folder, {}, DamagedForms({"p25_narrow", vesk_test::ReadFileBytes(narrowPath)}));
}

// Tolvane clips with sound from the kit's driver, narrow so that the sound dominates: two and four
// channels at 25 and 29.97 frames a second. Choice: the counts asked.
TEST(Seeds, tolvane_audio) {
    const std::string folder = SeedFolder("tolvane_audio");
    const std::string scratch = vesk_test::ScratchDir();
    struct Clip {
        const char* name;
        MXFRational rate;
        uint32_t width, channels;
        int64_t frames;
        uint8_t choice;
    };
    const Clip clips[] = {
        {"p25_two_channels", {25, 1}, 128, 2, 3, 0x01},
        {"p2997_two_channels", {30000, 1001}, 128, 2, 6, 0x00},
        {"p25_four_channels", {25, 1}, 128, 4, 2, 0x16},
    };
    for (const Clip& c : clips) {
        tolvane_test::ClipSpec spec;
        spec.editRate = c.rate;
        spec.width = c.width;
        spec.height = 720;
        spec.channels = c.channels;
        spec.frames = c.frames;
        const std::string path = scratch + "/" + c.name + ".mxf";
        tolvane_test::WriteTolvaneClip(spec, path);
        Save(folder, c.name, {c.choice}, vesk_test::ReadFileBytes(path));
    }
    // Other tools' kinds with sound, and damaged copies of a clip with four channels.
    for (const char* name : {"d10_8ch", "op1a_mpeg2_long_gop_pcm", "op1a_multi_track_pcm", "opatom_pcm_clip_wrapped",
                             "op1a_avc_long_gop_pcm"}) {
        Save(folder, name, {0x05}, UserKind(name).bytes);
    }
    SaveAll(folder, {0x02}, DamagedForms({"p25_four_channels", vesk_test::ReadFileBytes(scratch + "/p25_four_channels.mxf")}));
}

// Raw clips from the kit's driver (2K Lite with three frames, 4K SQ with one, 2K Lite with camera
// sets), and another
// maker's MPEG-2 MXF.
TEST(Seeds, vantor_clip) {
    const std::string folder = SeedFolder("vantor_clip");
    const std::string scratch = vesk_test::ScratchDir();
    const struct {
        const char* name;
        vantor_test::RawSpec spec;
    } clips[] = {
        {"saltor_lite_2k", {0x431, 2048, 1080, {24, 1}, 3}},
        {"saltor_sq_4k", {0x421, 4096, 2160, {25, 1}, 1}},
        {"kestrow_lite_2k", {0x431, 2048, 1080, {25, 1}, 1}},
    };
    for (auto c : clips) {
        if (std::string(c.name) == "kestrow_lite_2k") {
            // A camera-unit set and the maker's user-defined set in the first unit's ANC element.
            auto camera = CameraUnitMetadata::create();
            camera->setWhiteBalance(4300);
            camera->setISOSensitivity(400);
            camera->setExposureIndexOfPhotoMeter(800);
            auto user = UserDefinedAcquisitionMetadata::create();
            KLVKey identifier;
            std::copy(vantor::KESTROW_CAMERA_METADATA.begin(), vantor::KESTROW_CAMERA_METADATA.end(), identifier.bytes);
            user->setUDAMSetIdentifier(identifier);
            c.spec.anc = tolvane_test::CameraAnc({camera, user}, 60);
        }
        const std::string path = scratch + "/" + c.name + ".mxf";
        vantor_test::WriteRawClip(c.spec, path);
        Save(folder, c.name, {}, vesk_test::ReadFileBytes(path));
    }
    // A picture descriptor giving a display height of 0 (its DisplayHeight, local tag 3208, in the
    // header and the footer): no picture to develop.
    Bytes flat = vesk_test::ReadFileBytes(scratch + "/kestrow_lite_2k.mxf");
    const uint8_t displayHeight[] = {0x32, 0x08, 0x00, 0x04};
    int zeroed = 0;
    for (auto at = flat.begin(); (at = std::search(at, flat.end(), std::begin(displayHeight),
                                                   std::end(displayHeight))) != flat.end() && flat.end() - at >= 8;) {
        std::fill(at + 4, at + 8, uint8_t{0});
        at += 8;
        ++zeroed;
    }
    ASSERT_GT(zeroed, 0);
    Save(folder, "display_height_zero", {}, flat);
    Save(folder, "ffmpeg_mpeg2", {},
         Encoded("a.mxf", "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 "
                          "-c:v mpeg2video -threads 1 -slices 2 -b:v 5M -f mxf %D/a.mxf"));
    // Other tools' kinds, and damaged copies of a raw clip.
    SaveAll(folder, {}, UserKinds());
    SaveAll(folder, {}, DamagedForms({"kestrow_lite_2k", vesk_test::ReadFileBytes(scratch + "/kestrow_lite_2k.mxf")}));
}


// A Tolvane volume's XML: media-profile indexes and clips' metadata XML, each fed to the target as
// both.
TEST(Seeds, tolvane_xml) {
    const std::string folder = SeedFolder("tolvane_xml");
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Save(folder, "index_two_clips", {},
         Text(head + "<MediaProfile><Contents>"
                     "<Material videoType=\"MPEG4SStP_SQ_1920_1080_422\" umid=\"U1\" uri=\"./Clip/C0001_L.MXF\">"
                     "<Component type=\"video\" offset=\"0\" mediaId=\"M\" umid=\"C1\" uri=\"./Clip/C0001_L.MXF\"/>"
                     "<Component type=\"audio\" uri=\"file:///Take0001/C0001A.MXF\"/>"
                     "<RelevantInfo type=\"XML\" uri=\"./Clip/C0001_LM01.XML\"/><RelevantInfo uri=\"./Clip/x\"/>"
                     "</Material><Group><Material videoType=\"MPEG4SStP_HQ_1920_1080_444RGB\" umid=\"U2\" "
                     "uri=\"./Clip/Take0002/C0001_R.MXF\"><Component uri=\"./Take0002/C0001_R.MXF\"/></Material>"
                     "</Group></Contents></MediaProfile>\n"));
    Save(folder, "clip_metadata", {},
         Text(head + "<NonRealTimeMeta xmlns:cdl=\"urn:ASC:CDL:v1.01\">"
                     "<Device manufacturer=\"\" modelName=\"M\" serialNo=\"1\">"
                     "<Element hardware=\"PACKAGE    \" software=\"1.0\"/></Device>"
                     "<UserDescriptiveMetadata><Meta name=\"A\" content=\"a\"/></UserDescriptiveMetadata>"
                     "<AcquisitionRecord><Group name=\"G\"><Item name=\"I\" value=\"v\"/></Group></AcquisitionRecord>"
                     "<Stereoscopic3D eye=\"right\" pairWith=\"U2\"/>"
                     "<cdl:ColorCorrection><cdl:SOPNode><cdl:Slope>1 1 1</cdl:Slope><cdl:Offset>0 0 0</cdl:Offset>"
                     "<cdl:Power>1 1 1</cdl:Power></cdl:SOPNode><cdl:SatNode><cdl:Saturation>1</cdl:Saturation>"
                     "</cdl:SatNode></cdl:ColorCorrection></NonRealTimeMeta>\n"));
    Save(folder, "paths_off_the_volume", {},
         Text(head + "<MediaProfile><Material videoType=\"MPEG4SStP_Lite_1280_720_422\" "
                     "uri=\"./Clip/../../etc/x_L.mxf\"><Component uri=\"/etc/passwd\"/>"
                     "<RelevantInfo type=\"XML\" uri=\"/etc/hosts\"/></Material></MediaProfile>\n"));
    // What only the raw handler keeps or reads: a raw picture format, a creation date, a Meta
    // whose content comes before its name.
    Save(folder, "raw_index_and_clip_metadata", {},
         Text(head + "<MediaProfile><Contents><Material videoType=\"SALTORRAWSQ_2048_1080\" umid=\"U1\" "
                     "uri=\"./Clip/C0001_L.MXF\"><Component type=\"video\" uri=\"./Clip/C0001_L.MXF\"/>"
                     "<RelevantInfo type=\"XML\" uri=\"./Clip/C0001_LM01.XML\"/></Material></Contents>"
                     "<NonRealTimeMeta><CreationDate value=\"2026-12-15T10:00:00Z\"/>"
                     "<Device manufacturer=\"\" modelName=\"V\"/><UserDescriptiveMetadata>"
                     "<Meta content=\"12\" name=\"Scene\"/></UserDescriptiveMetadata></NonRealTimeMeta>"
                     "</MediaProfile>\n"));
}

}  // namespace
