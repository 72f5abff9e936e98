// The raw container on a stand-in host: the AAF master clip it builds from driver-written raw
// clips, dumped by the AAF runtime and checked against the clips' facts and ffprobe's package
// UMIDs; the defined results of odd clips (short line map, short colour-decision list, a sound
// track of two channels), the files it refuses, and a failed transient file or locator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "aaf_dump_support.h"
#include "clip_fixture.h"
#include "drusk/log_sink.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_identification.h"
#include "frame/aaf_smart_pointer.h"
#include "frame/ids_vantor.h"
#include "host/bundle.h"
#include "raw_clip_fixture.h"
#include "trelkit/acquisition/sets.h"
#include "trelkit/nrt/binary16.h"
#include "vantor_raw_container.h"

namespace {

using namespace vantor_test;
using aaf_dump_test::Count;
using aaf_dump_test::HexOnly;
using driver_test::Quote;
using driver_test::RunOk;
using Vesk::Impl::VantorRawContainer;
using Vesk::Impl::VantorRawSampleProvider;

// The last provider the host factory made: the tests that change what its engine read reach it
// here.
VantorRawSampleProvider* g_LastProvider = nullptr;

int32_t RecordingProviderCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    const int32_t result = VantorRawSampleProvider::LornCreate(host, outer, iid, out);
    if (result == 0) g_LastProvider = dynamic_cast<VantorRawSampleProvider*>(static_cast<ILornUnknown*>(*out));
    return result;
}

int32_t ProvideFactory(void* creator, const lornUID&, ILornClassFactory** out) {
    return CLornClassFactory::Create(*static_cast<LornCreateFunc*>(creator), IID_ILornClassFactory,
                                     reinterpret_cast<void**>(out));
}

// The container's provider and clip set, creatable through the host factory in this process.
struct RawHost {
    lorn::Host host;
    LornCreateFunc provider = &RecordingProviderCreate;
    LornCreateFunc clips = &Vesk::Impl::VantorRawClips::LornCreate;

    RawHost() {
        EXPECT_EQ(host.RegisterComponent(CompID_VantorRawSampleProvider, &ProvideFactory, &provider), 0);
        EXPECT_EQ(host.RegisterComponent(CompID_VantorRawClips, &ProvideFactory, &clips), 0);
    }
    ~RawHost() {
        host.UnregisterComponents(&provider);
        host.UnregisterComponents(&clips);
    }

    LornPtr<Vesk::IMediaContainer3> Container(const std::string& path) {
        LornPtr<Vesk::IMediaContainer3> container;
        EXPECT_EQ(VantorRawContainer::LornCreate(host.Unknown(), nullptr, IID_IMediaContainer3,
                                                 reinterpret_cast<void**>(container.OutArg())), 0);
        if (!path.empty()) {
            VeskString text(path.c_str());
            EXPECT_EQ(container->SetFilePath(text.InArg()), 0);
        }
        return container;
    }
};

// The master clip's dump, or the failing result. `change` runs between the support test and the
// build, on the provider the support test made.
int32_t MasterClip(RawHost& raw, const std::string& path, std::string* dump,
                   const std::function<void(VantorRawSampleProvider*)>& change = {}) {
    auto container = raw.Container(path);
    g_LastProvider = nullptr;
    const bool supported = container->IsContainerSupported() == 1;
    if (change && g_LastProvider != nullptr) change(g_LastProvider);
    LornPtr<Vesk::IAAFClips> clips;
    if (const int32_t result = container->GetAAFMasterClips(&clips); result != 0) return result;
    EXPECT_TRUE(supported);
    aaf_dump_test::DumpClipSet(clips.get(), dump);
    return 0;
}

// The first UMID ffprobe printed ("0x" and 64 digits).
std::string Umid(const std::string& printed) {
    const size_t at = printed.find("0x");
    return at == std::string::npos ? "" : HexOnly(printed.substr(at + 2, 64));
}

// The mob id printed after `mob` ("MasterMob", "SourceMob") whose next line is `name`.
std::string MobId(const std::string& dump, const std::string& mob, const std::string& name) {
    const std::string line = "] " + mob + "\n      MobID: urn:smpte:umid:";
    for (size_t at = dump.find(line); at != std::string::npos; at = dump.find(line, at + 1)) {
        const size_t id = at + line.size();
        const size_t end = dump.find('\n', id);
        if (dump.compare(end + 1, name.size() + 13, "      Name: \"" + name) == 0) return dump.substr(id, end - id);
    }
    return "";
}

// The tagged values of a dump as (name, text) pairs, in order, at any depth.
std::vector<std::pair<std::string, std::string>> Comments(const std::string& dump) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream lines(dump);
    std::string line, name;
    bool tagged = false;
    const auto quoted = [](const std::string& text, const std::string& after) -> std::optional<std::string> {
        const size_t at = text.find(after);
        if (at == std::string::npos) return std::nullopt;
        return text.substr(at + after.size(), text.rfind('"') - at - after.size());
    };
    while (std::getline(lines, line)) {
        if (line.size() >= 11 && line.compare(line.size() - 11, 11, "TaggedValue") == 0) {
            tagged = true;
        } else if (auto n = quoted(line, "Name: \""); tagged && n) {
            name = *n;
        } else if (auto v = quoted(line, "Value: String \""); tagged && v) {
            out.emplace_back(name, *v);
            tagged = false;
        }
    }
    return out;
}

const std::string& FourTrackClip() {
    static const std::string path = [] {
        RawSpec spec;
        spec.frames = 3;
        spec.channels = 4;
        return ClipPath("A001C002", spec);
    }();
    return path;
}

// A 2048 x 1080 clip of one picture and four mono sound tracks, as the host sees its master clip.
TEST(VantorRawContainer, MasterClipOfAPictureAndFourSoundTracks) {
    const std::string& clip = FourTrackClip();
    RawHost raw;
    std::string dump;
    ASSERT_EQ(MasterClip(raw, clip, &dump), 0);

    EXPECT_NE(dump.find("ProductName: \"MVP_MSP_OrvaneRaw_64bit\"\n      ProductVersion: {major: 2, minor: 2008, "
                        "tertiary: 0, patchLevel: 0"),
              std::string::npos) << dump;
    EXPECT_NE(dump.find("CompanyName: \"Orvane Corporation\""), std::string::npos);
    // Master, file source and import source mob; the ids are the packages' UMIDs as ffprobe reads them.
    EXPECT_EQ(Count(dump, "] MasterMob\n"), 1u);
    EXPECT_EQ(Count(dump, "] SourceMob\n"), 2u);
    const std::string material = MobId(dump, "MasterMob", "A001C002\"");
    const std::string file = MobId(dump, "SourceMob", "A001C002.mxf\"");
    ASSERT_FALSE(material.empty()) << dump;
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(HexOnly(material), Umid(RunOk("ffprobe -v quiet -show_entries format_tags=material_package_umid "
                                            "-of csv=p=0 " + Quote(clip))));
    // ffprobe tags the sound streams with the file package (the raw picture stream it leaves bare).
    const std::string streams = RunOk("ffprobe -v quiet -show_entries stream_tags=file_package_umid -of csv=p=0 " +
                                      Quote(clip));
    EXPECT_EQ(Count(streams, "0x"), 4u) << streams;
    EXPECT_EQ(HexOnly(file), Umid(streams));
    // Every master slot refers to its own slot of the file source mob, and each of those to its
    // slot of the import source mob.
    EXPECT_EQ(Count(dump, "SourceID: urn:smpte:umid:" + file), 5u);

    // Slots V1, A1 to A4 in both mobs, numbered 1, 1, 2, 3, 4 once the timecode slot is gone; the
    // import source mob keeps its timecode.
    for (int slot = 1; slot <= 5; ++slot) {
        const std::string name = slot == 1 ? "V1" : "A" + std::to_string(slot - 1);
        EXPECT_EQ(Count(dump, "SlotID: " + std::to_string(slot) + "\n          SlotName: \"" + name + "\""), 3u) << name;
        EXPECT_EQ(Count(dump, "SourceMobSlotID: " + std::to_string(slot) + "\n"), 2u) << name;
    }
    EXPECT_EQ(Count(dump, "PhysicalTrackNumber: 1\n"), 6u);
    EXPECT_EQ(Count(dump, "PhysicalTrackNumber: 4\n"), 3u);
    EXPECT_EQ(Count(dump, "SlotName: \"TC1\""), 1u);
    EXPECT_NE(dump.find("Start: 90000\n                FPS: 24\n                Drop: False"), std::string::npos);
    EXPECT_EQ(Count(dump, "EssenceDescription: ImportDescriptor"), 1u);
    // Master sound slots run at the picture's rate and length; the file source mob's at 48 kHz.
    EXPECT_EQ(Count(dump, "EditRate: 24/1\n"), 5u + 1u + 6u);
    EXPECT_EQ(Count(dump, "EditRate: 48000/1\n"), 4u);

    const std::string descriptor =
        "EssenceDescription: MultipleDescriptor\n        Locator[1]:\n          [0] NetworkLocator\n"
        "            URLString: \"file://" + clip + "\"\n        SampleRate: 24/1\n        Length: 3\n"
        "        FileDescriptors[5]:\n          [0] RGBADescriptor\n            SampleRate: 24/1\n"
        "            Length: 3\n            Compression: {0e060401-0204-0301-060e-2b3404010106}\n"
        "            StoredHeight: 1096\n            StoredWidth: 2064\n            SampledHeight: 1096\n"
        "            SampledWidth: 2064\n            SampledXOffset: 0\n            SampledYOffset: 0\n"
        "            DisplayHeight: 1080\n            DisplayWidth: 2048\n            DisplayXOffset: 0\n"
        "            DisplayYOffset: 0\n            FrameLayout: FullFrame\n            VideoLineMap: [42, 0]\n"
        "            ImageAspectRatio: 0/1\n            Gamma: {0e060401-0101-0508-060e-2b3404010106}\n"
        "            PixelLayout: [{Code: CompGreen, Size: 10}, {Code: CompBlue, Size: 10}, "
        "{Code: CompRed, Size: 10}, {Code: CompNull, Size: 0}, {Code: CompNull, Size: 0}, {Code: CompNull, "
        "Size: 0}, {Code: CompNull, Size: 0}, {Code: CompNull, Size: 0}]\n            ComponentMaxRef: 582\n"
        "            ComponentMinRef: 90\n";
    EXPECT_NE(dump.find(descriptor), std::string::npos) << dump;
    const std::string pcm = "PCMDescriptor\n            SampleRate: 48000/1\n            Length: 6000\n"
                            "            AudioSamplingRate: 48000/1\n            Channels: 1\n"
                            "            QuantizationBits: 24\n            BlockAlign: 3\n            AverageBPS: 144000\n";
    for (int k = 1; k <= 4; ++k) {
        EXPECT_NE(dump.find("[" + std::to_string(k) + "] " + pcm), std::string::npos) << k;
    }
    // No camera values on frame 0: the raw format's comment alone.
    const std::vector<std::pair<std::string, std::string>> video = {{"Video", "SALTORRAW Lite"}};
    EXPECT_EQ(Comments(dump), video);
}

TEST(VantorRawContainer, NamesAndTimecodeRates) {
    struct Case {
        std::string file;
        MXFRational rate;
        std::string master;
        std::string fps;
    };
    const Case cases[] = {
        {"B002C003.mxf", {24000, 1001}, "B002C003", "24"},
        {"take.two.MXF", {60000, 1001}, "take.two", "60"},
    };
    RawHost raw;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        RawSpec spec;
        spec.frames = 2;
        spec.editRate = c.rate;
        const std::string clip = Scratch() + "/" + c.file;
        WriteRawClip(spec, clip);
        std::string dump;
        ASSERT_EQ(MasterClip(raw, clip, &dump), 0);
        EXPECT_FALSE(MobId(dump, "MasterMob", c.master + "\"").empty()) << dump;
        EXPECT_FALSE(MobId(dump, "SourceMob", c.file + "\"").empty());
        EXPECT_NE(dump.find("FPS: " + c.fps + "\n"), std::string::npos);
        const std::string rate = std::to_string(c.rate.numerator) + "/" + std::to_string(c.rate.denominator);
        EXPECT_EQ(Count(dump, "EditRate: " + rate + "\n"), 4u) << "V1 of each mob and the timecode";
    }
    const std::pair<aafRational_t, uint16_t> rates[] = {
        {{24000, 1001}, 24}, {{30000, 1001}, 30}, {{48000, 1001}, 48}, {{60000, 1001}, 60},
        {{25, 1}, 25},       {{50, 1}, 50},       {{24, 1}, 24},       {{120000, 1001}, 119},
    };
    for (const auto& [rate, fps] : rates) {
        EXPECT_EQ(VantorRawContainer::TimecodeRate(rate), fps) << rate.numerator << "/" << rate.denominator;
    }
}

// Camera values of frame 0 as a camera writes them, and the user-defined values the engine keeps,
// become the master mob's comments in their order.
TEST(VantorRawContainer, CameraValuesOfFrameZeroBecomeComments) {
    auto camera = CameraUnitMetadata::create();
    camera->setExposureIndexOfPhotoMeter(800);
    camera->setWhiteBalance(5600);
    camera->setGammaForCDL(6);
    const float cdl[10] = {1, 1, 1, 0, 0, 0, 1, 1, 1, 1};
    std::vector<Binary16> halves;
    for (float value : cdl) halves.push_back(toBinary16(value));
    camera->setASCCDL(halves);
    camera->setCaptureFrameRate({24000, 1001});
    camera->setAutoWhiteBalanceMode(2);
    RawSpec spec;
    spec.frames = 2;
    spec.anc = tolvane_test::CameraAnc({camera}, 40);
    const std::string clip = ClipPath("camera", spec);

    const auto userDefined = [](VantorRawSampleProvider* provider) {
        vantor::CAMERA_METADATA values;
        values.UserDefined.MarkerCoverage[0] = 90;
        values.UserDefined.MarkerCoverage[1] = 100;
        values.UserDefined.MarkerAspectRatio[0] = 16;
        values.UserDefined.MarkerAspectRatio[1] = 9;
        values.UserDefined.RotaryShutterMode = 1;
        values.UserDefined.RawBlackCodeValue = 64;
        values.UserDefined.RawGrayCodeValue = 400;
        values.UserDefined.RawWhiteCodeValue = 65535;
        provider->Engine()->SetUserDefinedMetadata(0, values);
    };
    RawHost raw;
    std::string dump;
    ASSERT_EQ(MasterClip(raw, clip, &dump, userDefined), 0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Video", "SALTORRAW Lite"},
        {"EI", "800"},
        {"White Balance", "5600"},
        {"GammaForCDL", "ACESProxy"},
        {"CC:Slope", "1.00000 1.00000 1.00000"},
        {"CC:Offset", "0.00000 0.00000 0.00000"},
        {"CC:Power", "1.00000 1.00000 1.00000"},
        {"Saturation", "1.00000"},
        {"VantorRaw CFPS", "23.98"},
        {"Effective Marker Coverage", "90/100"},
        {"Effective Marker Aspect Ratio", "16:9"},
        {"Rotary Shutter Mode", "ON"},
        {"Raw Black Code Value", "64"},
        {"Raw Gray Code Value", "400"},
        {"Raw White Code Value", "65535"},
        {"AutoWhiteBalanceMode", "HOLD"},
    };
    EXPECT_EQ(Comments(dump), expected) << dump;
}

// The comments of one camera record on a mob of a transient file, in order.
std::vector<std::pair<std::string, std::string>> CommentsOf(const ::CAMERA_METADATA& camera, bool raw) {
    aafProductIdentification_t identification{};
    Vesk::GetProductID(identification);
    IAAFSmartPointer<IAAFFile> file;
    IAAFSmartPointer<IAAFHeader> header;
    IAAFSmartPointer<IAAFDictionary> dictionary;
    EXPECT_EQ(AAFFileOpenTransient(&identification, &file), 0);
    EXPECT_EQ(file->GetHeader(&header), 0);
    EXPECT_EQ(header->GetDictionary(&dictionary), 0);
    IAAFSmartPointer<IAAFMob> mob;
    {
        CAAFBuiltinDefs defs(dictionary);
        EXPECT_EQ(defs.cdMasterMob()->CreateInstance(IID_IAAFMob, reinterpret_cast<IUnknown**>(&mob)), 0);
    }
    Vesk::Impl::AppendCameraComments(mob, camera, raw);
    std::string dump;
    cravel::DumpOptions options;
    options.timestamps = false;
    EXPECT_EQ(cravel::DumpObject(mob, options, &dump), 0);
    file->Close();
    return Comments(dump);
}

// The text of the one comment of `category`; "(none)" without one.
std::string TextOf(const std::vector<std::pair<std::string, std::string>>& comments, const std::string& category) {
    std::string text = "(none)";
    for (const auto& [name, value] : comments) {
        if (name == category) text = text == "(none)" ? value : "(twice)";
    }
    return text;
}

TEST(VantorRawContainer, CommentTablesOfTheRawBuild) {
    struct Case {
        const char* name;
        bool raw;
        std::function<void(::CAMERA_METADATA&)> set;
        const char* category;
        const char* text;
    };
    using Record = ::CAMERA_METADATA;
    const auto awb = [](uint8_t mode) { return [mode](Record& r) { r.AutoWhiteBalanceMode = mode; }; };
    const auto gamma = [](uint8_t family, uint8_t code) {
        return [family, code](Record& r) {
            r.GammaCode[0] = family;
            r.GammaCode[1] = code;
        };
    };
    const auto cdlGamma = [](uint8_t value) { return [value](Record& r) { r.CdlGamma = value; }; };
    const auto cdl = [](size_t count) {
        return [count](Record& r) { r.AscCdl.assign(count, {0, 0, 15}); };  // 1.0 as sign, mantissa, exponent
    };
    const Case cases[] = {
        {"white balance preset", true, awb(0), "AutoWhiteBalanceMode", "PRESET"},
        {"white balance auto", true, awb(1), "AutoWhiteBalanceMode", "AUTO"},
        {"white balance one push", true, awb(3), "AutoWhiteBalanceMode", "ONEPUSH"},
        {"white balance unknown", true, awb(4), "AutoWhiteBalanceMode", ""},
        {"white balance absent", true, awb(255), "AutoWhiteBalanceMode", "(none)"},
        {"white balance in the Tolvane build", false, awb(1), "AutoWhiteBalanceMode", "(none)"},
        {"ACES proxy, class 4", true, gamma(4, 9), "CaptureGammaEquation", "ACES Proxy"},
        {"ACES proxy, class 5", true, gamma(5, 9), "CaptureGammaEquation", "ACES Proxy"},
        {"Tarnic2, class 4", true, gamma(4, 8), "CaptureGammaEquation", "Tarnic2"},
        {"class 6 code 1", true, gamma(6, 1), "CaptureGammaEquation", "Mardle Standard"},
        {"class 6 code 2", true, gamma(6, 2), "CaptureGammaEquation", "Mardle Still"},
        {"class 6 code 3", true, gamma(6, 3), "CaptureGammaEquation", ""},
        {"class 7", true, gamma(7, 1), "CaptureGammaEquation", ""},
        {"ACES proxy in the Tolvane build", false, gamma(4, 9), "CaptureGammaEquation", ""},
        {"class 6 in the Tolvane build", false, gamma(6, 1), "CaptureGammaEquation", ""},
        {"CDL gamma 6", true, cdlGamma(6), "GammaForCDL", "ACESProxy"},
        {"CDL gamma 7", true, cdlGamma(7), "GammaForCDL", ""},
        {"CDL gamma 6 in the Tolvane build", false, cdlGamma(6), "GammaForCDL", ""},
        {"CDL gamma absent", true, cdlGamma(255), "GammaForCDL", "(none)"},
        {"nine CDL values", true, cdl(9), "Saturation", "(none)"},
        {"ten CDL values", true, cdl(10), "Saturation", "1.00000"},
        {"eleven CDL values: the first ten", true, cdl(11), "CC:Power", "1.00000 1.00000 1.00000"},
    };
    for (const Case& c : cases) {
        Record record;
        record.IsoSensitivity = record.ExposureIndex = record.WhiteBalance = -1;
        record.CdlGamma = record.AutoWhiteBalanceMode = record.GammaCode[0] = 255;
        record.CaptureFrameRate[0] = -1;
        c.set(record);
        const auto comments = CommentsOf(record, c.raw);
        EXPECT_EQ(TextOf(comments, c.category), c.text) << c.name;
        // The comments every record has.
        EXPECT_EQ(TextOf(comments, "Raw White Code Value"), "0") << c.name;
    }
    const char* const formats[] = {"",
                                   "VANTORRAW Lite", "VANTORRAW Lite HFR", "VANTORRAW SQ", "VANTORRAW SQ HFR",
                                   "SALTORRAW SQ",   "SALTORRAW Lite",     "SALTORRAW SQ", "SALTORRAW Lite",
                                   "SALTORRAW SQ",   "SALTORRAW Lite",     ""};
    for (uint32_t format = 0; format < std::size(formats); ++format) {
        const std::wstring name = VantorRawContainer::RawFormatName(format);
        EXPECT_EQ(std::string(name.begin(), name.end()), formats[format]) << format;
    }
    // A short list writes none of the four.
    Record nine;
    nine.AscCdl.assign(9, {0, 0, 15});
    for (const auto& [name, value] : CommentsOf(nine, true)) EXPECT_NE(name.substr(0, 3), "CC:");
}

// What the raw clips the camera writes never hold: a line map of fewer than two values, and a
// sound track of two channels (first or last). Each gives a whole master clip.
TEST(VantorRawContainer, OddClipsGiveADefinedResult) {
    struct Case {
        const char* name;
        std::function<void(VantorRawSampleProvider*)> change;
        std::vector<std::string> expected;
    };
    const auto lineMap = [](std::vector<int32_t> map) {
        return [map](VantorRawSampleProvider* provider) { provider->Engine()->SetVideoLineMap(map); };
    };
    const auto stereo = [](uint32_t track) {
        return [track](VantorRawSampleProvider* provider) { provider->GetAudioFormat(track)->Channels = 2; };
    };
    const std::string stereoPcm = "Channels: 2\n            QuantizationBits: 24\n            BlockAlign: 6\n";
    const Case cases[] = {
        {"one line", lineMap({21}), {"VideoLineMap: [21, 0]\n"}},
        {"no lines", lineMap({}), {"VideoLineMap: [0, 0]\n"}},
        {"first sound track of two channels", stereo(1), {"[1] PCMDescriptor", stereoPcm}},
        {"last sound track of two channels", stereo(4), {"[4] PCMDescriptor", stereoPcm}},
    };
    RawHost raw;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dump;
        ASSERT_EQ(MasterClip(raw, FourTrackClip(), &dump, c.change), 0);
        for (const std::string& part : c.expected) EXPECT_NE(dump.find(part), std::string::npos) << part << dump;
        // Still one slot a track in each mob, one descriptor a track.
        EXPECT_EQ(Count(dump, "Slots[5]:"), 2u);
        EXPECT_EQ(Count(dump, "Slots[6]:"), 1u);
        EXPECT_EQ(Count(dump, "FileDescriptors[5]:"), 1u);
        EXPECT_EQ(Count(dump, "PCMDescriptor\n"), 4u);
        EXPECT_EQ(Count(dump, "SlotName: \"A5\""), 0u);
    }
}

// Files that are not raw clips: a Tolvane clip and ffmpeg's MXF are not supported, and give no
// master clip; no path, a transient file that cannot be made and a locator that cannot be made
// refuse with their results and records.
TEST(VantorRawContainer, RefusalsAndAFailedTransientFile) {
    tolvane_test::ClipSpec tolvane;
    tolvane.frames = 2;
    tolvane.channels = 1;
    const std::string studio = Scratch() + "/tolvane.mxf";
    tolvane_test::WriteTolvaneClip(tolvane, studio);
    const std::string other = Scratch() + "/ffmpeg.mxf";
    RunOk("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 0.2 -c:v mpeg2video -f mxf " +
          Quote(other));
    RawHost raw;
    for (const std::string& path : {studio, other, Scratch() + "/missing.mxf"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(raw.Container(path)->IsContainerSupported(), 0);
        std::string dump;
        EXPECT_LT(MasterClip(raw, path, &dump), 0) << dump;
    }
    LornPtr<Vesk::IAAFClips> clips;
    EXPECT_EQ(raw.Container("")->GetAAFMasterClips(&clips), int32_t(0xA0000068u));

    const HRESULT injected = static_cast<HRESULT>(0x80120099u);
    auto container = raw.Container(FourTrackClip());
    drusk::LogCapture capture;
    cravel::FailNthCall(cravel::FailingCall::OpenTransient, 1, injected);
    EXPECT_EQ(container->GetAAFMasterClips(&clips), int32_t(0x8AEA0003u));
    cravel::FailNthCall(cravel::FailingCall::OpenTransient, 0, 0);
    EXPECT_EQ(clips.get(), nullptr);
    const std::vector<drusk::LogRecord> records = capture.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].text.rfind("Unable create AAF file object, AAFResult = 0x80120099, VantorRawContainer(", 0),
              0u) << records[0].text;
    // A path the locator cannot make a file URL of (a relative one).
    capture.Clear();
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    const std::string& four = FourTrackClip();
    ASSERT_EQ(chdir(four.substr(0, four.rfind('/')).c_str()), 0);
    {
        auto relative = raw.Container(four.substr(four.rfind('/') + 1));
        EXPECT_EQ(relative->IsContainerSupported(), 1);
        LornPtr<Vesk::IAAFClips> none;
        EXPECT_EQ(relative->GetAAFMasterClips(&none), int32_t(0x8000FFFFu));
    }
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_EQ(capture.Records()[0].text.rfind("Received an unknown exception, VantorRawContainer(", 0), 0u)
        << capture.Records()[0].text;

    // The next call builds the clip from scratch.
    EXPECT_EQ(container->GetAAFMasterClips(&clips), 0);
    ASSERT_NE(clips.get(), nullptr);
    std::string dump;
    aaf_dump_test::DumpClipSet(clips.get(), &dump);
    EXPECT_EQ(Count(dump, "] MasterMob\n"), 1u);
}

// The bundle's own container, provider and clip set, made through the host factory by id.
TEST(VantorRawContainer, ThroughTheBundle) {
    lorn::Host host;
    std::unique_ptr<vesk_host::Bundle> bundle;
    std::string error;
    ASSERT_EQ(vesk_host::Bundle::Load(host, VESK_PAVLEN, &bundle, &error), LORN_OK) << error;
    ASSERT_EQ(bundle->Start(), LORN_OK);
    ASSERT_EQ(bundle->Register(), LORN_OK);
    {
        LornPtr<Vesk::IMediaContainer3> container;
        ASSERT_EQ(host.Factory()->CreateInstance(CompID_VantorRawContainer, nullptr, IID_IMediaContainer3,
                                                 container.OutArg()), 0);
        VeskString path(FourTrackClip().c_str());
        ASSERT_EQ(container->SetFilePath(path.InArg()), 0);
        EXPECT_EQ(container->IsContainerSupported(), 1);
        LornPtr<Vesk::IAAFClips> clips;
        ASSERT_EQ(container->GetAAFMasterClips(&clips), 0);
        std::string dump;
        aaf_dump_test::DumpClipSet(clips.get(), &dump);
        EXPECT_EQ(Comments(dump), (std::vector<std::pair<std::string, std::string>>{{"Video", "SALTORRAW Lite"}}));
        EXPECT_EQ(Count(dump, "FileDescriptors[5]:"), 1u);
    }
    EXPECT_EQ(bundle->Shutdown(), LORN_OK);
}

}  // namespace
