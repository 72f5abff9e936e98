// The clip XML of one-file clips: a 1080-line clip written by the compound writer (x264 frames
// carrying the kit's user data, sox sound, an ImageMagick thumbnail) read by ffprobe and
// mediainfo, its XML read back whole and in slices and by the clip XML loader, rewritten in
// place by the modifier; files that are no one-file clip are refused and left as they were.
#include <gorran/clip_util.h>
#include <gorran/one_file_xml.h>

#include <gtest/gtest.h>
#include <mostel/log.h>
#include <vesk_test/support.h>
#include <wendal/file_io.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clip_double.h"
#include "clip_loader_support.h"
#include "op1b_source.h"
#include "registry_test_support.h"
#include "test_files.h"

namespace {

using namespace gorran_test;
using registry_test::Factory;
using Bytes = std::vector<uint8_t>;
using Reader = CEssenceRegistry::XmlReader;
using Writer = CEssenceRegistry::CompoundWriter;
using Modifier = CEssenceRegistry::XmlModifier;

constexpr unsigned kFrames = 8;
constexpr unsigned kSamples = 1920 * kFrames;  // 25p at 48 kHz

// 1920x1080 frames in stored order with the kit's user data, two 24-bit channels, a thumbnail.
struct Source {
    std::vector<op1b_test::Frame> frames;
    std::vector<unsigned int> display;  // display position of each stored frame
    std::vector<Bytes> channels;
    Bytes thumbnail;
};

const Source& Recorded()
{
    static const Source source = [] {
        Source s;
        std::string listing;
        const auto files = op1b_test::RunInFolder(
            "ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
                " -pix_fmt yuv420p -f rawvideo %D/src.yuv && x264 --quiet --preset ultrafast --threads 3 "
                "--input-res 1920x1080 --fps 25 --keyint 4 --min-keyint 4 --no-scenecut --bframes 2 "
                "--b-pyramid none --b-adapt 0 --aud -o %D/lg.264 %D/src.yuv 2>/dev/null && "
                "sox -n -r 48000 -b 24 -e signed-integer -c 1 -L -t raw %D/ch0.raw synth " +
                std::to_string(kSamples) + "s sine 440 && sox -n -r 48000 -b 24 -e signed-integer -c 1 -L -t raw "
                "%D/ch1.raw synth " + std::to_string(kSamples) + "s sine 1000 && "
                "convert -size 80x45 gradient:red-blue BMP3:%D/t.bmp && "
                "ffprobe -v error -show_entries frame=coded_picture_number,pict_type -of csv=p=0 %D/lg.264",
            {"lg.264", "ch0.raw", "ch1.raw", "t.bmp"}, &listing);
        s.frames = op1b_test::FramesWithUserData(files[0], listing, kFrames,
                                                 [](unsigned int stored, unsigned int) { return op1b_test::UserData(stored); },
                                                 &s.display);
        s.channels = {files[1], files[2]};
        s.thumbnail = files[3];
        return s;
    }();
    return source;
}

// The long-GOP clip document the clip model reads for "0001AB".
std::string Document()
{
    return kivo_middle_clip_manager::testing_support::ClipDocument(1, 4);
}

// A 25p long-GOP clip with two 24-bit channels, as the compound writer takes its parameters from.
struct LongGopClip {
    Owned<VideoDouble> video = Make<VideoDouble>();
    Owned<AudioDouble> audio = Make<AudioDouble>();
    Owned<ClipDouble> clip = Make<ClipDouble>();
    Factory factory;

    LongGopClip()
    {
        video->codec = CCodec::AvcLongG(25, 1080);
        video->frameRate = 0x02000099;
        audio->bitsPerSample = 24;
        clip->AttachVideo(video.get());
        clip->audio = audio.get();
        clip->audioChannels = 2;
        clip->longGop = true;
        clip->umid = "060A2B340101010501010D4313000000A1B2C3D4E5F60718293A4B5C6D7E8F90";
        clip->factory = factory.f;
    }
};

// Writes the one-file clip through the compound writer in the order the one-file writer keeps:
// XML and thumbnail after opening, every frame, then each channel's sound, close.
// Without `close` the writer goes away as when the power fails: the header written at the start
// (duration 0) stays.
// Counts the completions the writer passes on for the caller's pieces (tag 4 frames, 5 + n sound).
struct Completions : IFileIOCallback {
    unsigned frames = 0, sound = 0;
    void CallbackForWriteComplete(unsigned long, int error, int tag) override
    {
        if (error == 0 && tag == 4) ++frames;
        if (error == 0 && tag >= 5) ++sound;
    }
};

constexpr const char* kStartTimecode = "01:02:03:04";

// `afterOpen` runs once the file is open; an empty `xml` stores none.
void WriteClip(const std::string& path, const std::string& xml, unsigned frames = kFrames, bool close = true,
               const std::function<void(Writer&)>& afterOpen = nullptr)
{
    LongGopClip c;
    Writer writer(*c.clip);
    EXPECT_FALSE(writer.IsOpened());
    CTimecode start(25, false);
    ASSERT_TRUE(start.SetStringToTIMECODE(kStartTimecode));
    EXPECT_TRUE(writer.SetStartTimecode(start));
    ASSERT_TRUE(writer.Open(path.c_str()));
    EXPECT_TRUE(writer.IsOpened());
    Completions completions;
    EXPECT_TRUE(writer.RegisterCallback(&completions));
    EXPECT_EQ(writer.GetInterleaveFrame(), 50u) << "two seconds at 25p";
    if (afterOpen) afterOpen(writer);
    if (!xml.empty()) {
        ASSERT_EQ(writer.WriteXml(xml.data(), xml.size()), static_cast<long>(xml.size()));
    }
    ASSERT_TRUE(writer.WriteThumbnail(Recorded().thumbnail.data()));
    mxf_test::Stream pieces;
    for (unsigned i = 0; i < frames; ++i) {
        const op1b_test::Frame& f = Recorded().frames[i];
        EXPECT_GT(mxf_test::Put(pieces.io, f.bytes,
                      [&](StreamPiece* p) {
                          return writer.WriteVideo(p, static_cast<unsigned char>(f.temporalOffset),
                                                   static_cast<unsigned char>(f.keyFrameOffset), f.flags);
                      }),
                  0)
            << "frame " << i;
    }
    for (unsigned char ch = 0; frames > 0 && ch < 2; ++ch) {
        const Bytes part(Recorded().channels[ch].begin(), Recorded().channels[ch].begin() + 1920 * 3 * frames);
        EXPECT_EQ(mxf_test::Put(pieces.io, part, [&](StreamPiece* p) { return writer.WriteAudio(p, ch); }),
                  static_cast<long long>(part.size()));
    }
    EXPECT_GT(writer.GetCurrentOffset(), 0x20000u);
    if (close) {
        ASSERT_TRUE(writer.Close());
        EXPECT_EQ(completions.frames, frames);
        EXPECT_EQ(completions.sound, frames > 0 ? 2u : 0u);
    }
}

// The whole XML through a reader's slices of `slice` bytes.
std::string ReadInSlices(Reader& reader, unsigned long slice)
{
    std::string text;
    std::vector<char> buffer(slice);
    for (;;) {
        const long n = reader.Read(buffer.data(), slice);
        EXPECT_GE(n, 0);
        if (n <= 0) break;
        EXPECT_LE(static_cast<unsigned long>(n), slice);
        text.append(buffer.data(), static_cast<size_t>(n));
    }
    return text;
}

std::string ReadWhole(const std::string& path)
{
    Factory factory;
    Reader reader;
    std::string text;
    if (reader.Open(path.c_str(), factory.f)) {
        text.resize(static_cast<size_t>(reader.GetDataSize()));
        EXPECT_EQ(reader.Read(text.data(), text.size()), static_cast<long>(text.size()));
        EXPECT_TRUE(reader.Close());
    }
    return text;
}

std::string Probe(const std::string& path)
{
    const auto run = vesk_test::Run("ffprobe -v error -count_frames -show_entries "
                                    "stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate "
                                    "-of compact=p=0 " + vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream lines(run.output);
    std::string fields;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[", 0) != 0) fields += line + "\n";  // ffprobe's notes name addresses
    }
    return fields;
}

std::string MediaInfo(const std::string& path)
{
    std::string all;
    for (const char* inform : {"General;%Format% %Format_Profile%", "Video;%Format% %Width%x%Height% %FrameCount%",
                               "Audio;%Format% %BitDepth% %SamplingRate%|"}) {
        const auto run = vesk_test::Run(std::string("mediainfo --Inform='") + inform + "' " + vesk_test::ShellQuote(path));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        all += run.output;
    }
    return all;
}

// The clip XML loader reads the clip from the one-file clip through a registered reader. The
// registration is process-wide, so it happens in a child process.
class ReaderOnly : public kivo_middle_clip_manager::CEssenceFactory {
public:
    ReaderOnly() { Register(this); }
    kivo_middle_clip_manager::IEssence* create(IFileIOFactory*) override { return nullptr; }
    kivo_middle_clip_manager::ICompoundWriter* createWriter(IClip&, bool) override { return nullptr; }
    kivo_middle_clip_manager::IXmlReader* createXmlReader() override { return new Reader; }
    kivo_middle_clip_manager::IThumbnailData* createThumbnailData(const std::string&, IFileIOFactory*, bool) override
    {
        return nullptr;
    }
};

void LoadThroughTheClipModel(const std::string& path, unsigned long duration)
{
    using namespace kivo_middle_clip_manager::testing_support;
    ReaderOnly registered;
    const std::string dir = path.substr(0, path.rfind('/'));
    ClipUnderTest clip(dir, "0001AB", 1);
    kivo_middle_clip_manager::testing_support::Essence essence;
    essence.audioChannels = 0;
    essence.proxy = true;
    clip.Prepare(essence);
    const Loaded loaded = LoadPath(clip, path, 1);
    unsigned long read = 0;
    clip.clip->GetDuration(read);
    if (loaded.result != 0 || clip.clip->GetAudioChannel() != 4 || read != duration) {
        std::fprintf(stderr, "load %ld, %lu channels, duration %lu\n%s", loaded.result,
                     clip.clip->GetAudioChannel(), read, loaded.All().c_str());
        std::exit(1);
    }
    std::exit(0);
}

TEST(OneFileXml, WrittenReadInSlicesLoadedAndModifiedInPlace)
{
    const std::string dir = vesk_test::ScratchDir();
    const std::string path = dir + "/0001AB.MXF";
    const std::string xml = Document();
    ASSERT_EQ(Recorded().frames.size(), kFrames);
    WriteClip(path, xml);

    const std::string probed = Probe(path);
    EXPECT_NE(probed.find("codec_name=h264|codec_type=video|width=1920|height=1080"), std::string::npos) << probed;
    EXPECT_NE(probed.find("nb_read_frames=8"), std::string::npos) << probed;
    EXPECT_NE(probed.find("codec_type=audio|sample_rate=48000"), std::string::npos) << probed;
    // The clip's UMID and the start timecode as written.
    const auto tags = vesk_test::Run("ffprobe -v quiet -show_entries format_tags=material_package_umid,timecode "
                                     "-of default=nw=1 " + vesk_test::ShellQuote(path));
    EXPECT_NE(tags.output.find("TAG:material_package_umid=0x" + LongGopClip().clip->umid), std::string::npos)
        << tags.output;
    EXPECT_NE(tags.output.find(std::string("TAG:timecode=") + kStartTimecode), std::string::npos) << tags.output;
    const std::string info = MediaInfo(path);
    EXPECT_NE(info.find("MXF OP-1b"), std::string::npos) << info;
    EXPECT_NE(info.find("AVC 1920x1080 8"), std::string::npos) << info;
    EXPECT_NE(info.find("PCM 24 48000|PCM 24 48000|"), std::string::npos) << info;

    // Whole, at once: straight into the caller's buffer; then nothing more.
    Factory factory;
    Reader reader;
    ASSERT_TRUE(reader.Open(path.c_str(), factory.f));
    ASSERT_EQ(reader.GetDataSize(), static_cast<long>(xml.size()));
    EXPECT_EQ(reader.GetBufferSize(), xml.size());
    std::string whole(xml.size(), '\0');
    EXPECT_EQ(reader.Read(whole.data(), whole.size()), static_cast<long>(xml.size()));
    EXPECT_EQ(whole, xml);
    EXPECT_EQ(reader.Read(whole.data(), 10), 0);
    EXPECT_EQ(reader.Read(nullptr, 10), -1);
    // In slices from the start and from a position; a slice larger than the rest is short.
    for (unsigned long slice : {1ul, 1000ul, 4096ul, xml.size() + 10}) {
        SCOPED_TRACE(slice);
        ASSERT_TRUE(reader.Seek(0));
        EXPECT_EQ(ReadInSlices(reader, slice), xml);
    }
    ASSERT_TRUE(reader.Seek(xml.size() - 5));
    char tail[64];
    EXPECT_EQ(reader.Read(tail, sizeof tail), 5);
    EXPECT_EQ(std::string(tail, 5), xml.substr(xml.size() - 5));
    for (unsigned long long beyond : {xml.size() + 100ull, 1ull << 63, ~0ull}) {
        ASSERT_TRUE(reader.Seek(beyond));
        EXPECT_EQ(reader.Read(tail, sizeof tail), 0) << beyond;
    }
    EXPECT_TRUE(reader.Close());

    EXPECT_EXIT(LoadThroughTheClipModel(path, 300), testing::ExitedWithCode(0), "");

    // The modifier rewrites the XML in the header and nothing else.
    const Bytes before = vesk_test::ReadFileBytes(path);
    std::string changed = xml;
    changed.replace(changed.find("<Duration>300</Duration>"), 24, "<Duration>8</Duration>");
    changed += std::string(3000, ' ');
    Modifier modifier;
    EXPECT_TRUE(modifier.Open(path.c_str()));
    EXPECT_FALSE(modifier.IsOpened());
    EXPECT_FALSE(modifier.WriteThumbnail(Recorded().thumbnail.data()));
    EXPECT_EQ(vesk_test::ReadFileBytes(path), before);
    ASSERT_EQ(modifier.WriteXml(changed.data(), changed.size()), static_cast<long>(changed.size()));
    EXPECT_TRUE(modifier.Close());
    const Bytes after = vesk_test::ReadFileBytes(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.begin() + 114688, after.end(), before.begin() + 114688)) << "beyond the static area";
    EXPECT_EQ(ReadWhole(path), changed);
    EXPECT_EQ(Probe(path), probed);
    EXPECT_EQ(MediaInfo(path), info);
    EXPECT_EXIT(LoadThroughTheClipModel(path, 8), testing::ExitedWithCode(0), "");
}

// The clip utilities read a long-GOP clip's frames in display order: frame n's values are those of
// the user data the frame displayed n-th carries (stored frame s: timecode 10:34:12:0s, subcode
// user bits A0+s B1 C2 D3, no VAUX user bits, no CLF).
TEST(OneFileXml, ClipUtilReadsTheLongGopClipInDisplayOrder)
{
    const std::string path = vesk_test::ScratchDir() + "/0001AB.MXF";
    WriteClip(path, Document());
    LongGopClip c;
    c.video->fileName = path;
    c.clip->duration = kFrames;
    CClipUtil util(c.clip.get());
    auto storedAt = [](unsigned n) {
        const auto& display = Recorded().display;
        return static_cast<unsigned>(std::find(display.begin(), display.end(), n) - display.begin());
    };
    auto text = [](const CTimecode& tc) {
        std::string t;
        tc.GetString(t, false);
        return t;
    };
    for (unsigned n = 0; n < kFrames; ++n) {
        CTimecode tc;
        ASSERT_EQ(util.GetTimecode(n, &tc), 0) << n;
        EXPECT_EQ(text(tc), "10:34:12:0" + std::to_string(storedAt(n))) << n;
    }
    CTimecode tc;
    CUsersBit subcode, vaux;
    unsigned char clf = 0;
    unsigned long flags = 0;
    ASSERT_EQ(util.GetLastFrameInfo(&tc, &subcode, &vaux, &clf, &flags), 0);
    EXPECT_EQ(flags, CClipUtil::kNoVauxUsersBit | CClipUtil::kNoClf);
    const unsigned last = storedAt(kFrames - 1);
    EXPECT_EQ(text(tc), "10:34:12:0" + std::to_string(last));
    unsigned char bytes[4];
    subcode.GetData(bytes);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{static_cast<uint8_t>(0xA0 + last), 0xB1, 0xC2, 0xD3}));
}

TEST(OneFileXml, ModifierAnswersItsFixedValues)
{
    Modifier modifier;
    CTimecode tc;
    EXPECT_EQ(modifier.WriteVideo(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(modifier.WriteAudio(nullptr, 0), -1);
    EXPECT_FALSE(modifier.SetStartTimecode(tc));
    EXPECT_FALSE(modifier.SetPackageName("name"));
    EXPECT_EQ(modifier.GetInterleaveFrame(), 0u);
    EXPECT_EQ(modifier.GetCurrentOffset(), 0u);
    EXPECT_TRUE(modifier.RegisterCallback(nullptr));
    EXPECT_TRUE(modifier.Close());
    // Without a file, nothing can be written.
    EXPECT_EQ(modifier.WriteXml("<a/>", 4), -1);
}

TEST(OneFileXml, AnInterruptedClipOfDurationZeroKeepsItsXml)
{
    const std::string path = vesk_test::ScratchDir() + "/0001AB.MXF";
    WriteClip(path, Document(), 4, false);
    EXPECT_EQ(ReadWhole(path), Document());
}

TEST(OneFileXml, XmlOfSixtyFourKibibytesOrMoreIsRefusedWhole)
{
    const std::string dir = vesk_test::ScratchDir();
    const std::string path = dir + "/0001AB.MXF";
    const std::string big(65536 + 20, 'x');
    WriteClip(path, "", 4, true, [&](Writer& writer) {
        for (unsigned long size : {65536ul, 65537ul, big.size()}) {
            EXPECT_EQ(writer.WriteXml(big.data(), size), -1) << size;
        }
    });
    // The file holds what a file written without XML holds, no part of the refused text.
    const std::string plain = dir + "/plain.MXF";
    WriteClip(plain, "", 4);
    EXPECT_EQ(ReadWhole(path), ReadWhole(plain));
    EXPECT_EQ(ReadWhole(path).find("xx"), std::string::npos);

    // The modifier leaves the file as it was.
    WriteClip(path, Document());
    const Bytes before = vesk_test::ReadFileBytes(path);
    Modifier modifier;
    modifier.Open(path.c_str());
    for (unsigned long size : {65536ul, 65537ul, big.size()}) {
        EXPECT_EQ(modifier.WriteXml(big.data(), size), -1) << size;
    }
    EXPECT_EQ(vesk_test::ReadFileBytes(path), before);
}

TEST(OneFileXml, OpeningAnotherFileStartsOver)
{
    const std::string dir = vesk_test::ScratchDir();
    const std::string first = dir + "/first.MXF", second = dir + "/second.MXF";
    const std::string one = Document();
    std::string two = one;
    two.replace(two.find("<Duration>300</Duration>"), 24, "<Duration>7</Duration>");
    WriteClip(first, one, 4);
    WriteClip(second, two, 4);
    Factory factory;
    Reader reader;
    ASSERT_TRUE(reader.Open(first.c_str(), factory.f));
    char head[100];
    ASSERT_EQ(reader.Read(head, sizeof head), 100);  // a slice: the reader keeps a copy
    ASSERT_TRUE(reader.Open(second.c_str(), factory.f));
    std::string whole(two.size(), '\0');
    EXPECT_EQ(reader.Read(whole.data(), whole.size()), static_cast<long>(two.size()));
    EXPECT_EQ(whole, two);
    ASSERT_TRUE(reader.Seek(0));
    EXPECT_EQ(ReadInSlices(reader, 333), two);
}

TEST(OneFileXml, FilesThatAreNoOneFileClipAreRefusedUnchanged)
{
    const std::string dir = vesk_test::ScratchDir();
    const auto made = vesk_test::Run("cd " + vesk_test::ShellQuote(dir) +
                                     " && : > empty.MXF && printf 'not a clip\\n' > text.MXF && "
                                     "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 3 "
                                     "-c:v mpeg2video -f mxf op1a.MXF");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Factory factory;
    for (const char* name : {"empty.MXF", "text.MXF", "op1a.MXF", "missing.MXF"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        const bool exists = std::string(name) != "missing.MXF";
        const Bytes before = exists ? vesk_test::ReadFileBytes(path) : Bytes();
        kivo_middle_common::LogCapture log;
        Reader reader;
        EXPECT_FALSE(reader.Open(path.c_str(), factory.f));
        EXPECT_GE(log.Count(), 1u);
        char buffer[16];
        EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0);
        EXPECT_EQ(reader.GetDataSize(), 0);
        Modifier modifier;
        modifier.Open(path.c_str());
        EXPECT_EQ(modifier.WriteXml("<KivoMain/>", 11), -1);
        if (exists) {
            EXPECT_EQ(vesk_test::ReadFileBytes(path), before);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
    Reader reader;
    EXPECT_FALSE(reader.Open((dir + "/op1a.MXF").c_str(), nullptr));
}

TEST(OneFileXml, ARefusedParameterLeavesNoWriter)
{
    LongGopClip c;
    c.clip->audioChannels = 3;  // no clip type
    EXPECT_THROW(Writer writer(*c.clip), CEssenceRegistry::Exception);
    c.clip->audioChannels = 2;
    Writer writer(*c.clip);
    EXPECT_TRUE(writer.SetPackageName("clip"));
}

// The registry's creators: a compound writer, or none when the clip's parameters are refused; the
// modifier on request; a reader. The registry registers itself process-wide: a child process.
void UseTheRegistry()
{
    CEssenceRegistry registry;
    LongGopClip c;
    std::unique_ptr<kivo_middle_clip_manager::ICompoundWriter> writer(registry.createWriter(*c.clip, false));
    std::unique_ptr<kivo_middle_clip_manager::ICompoundWriter> modifier(registry.createWriter(*c.clip, true));
    std::unique_ptr<kivo_middle_clip_manager::IXmlReader> reader(registry.createXmlReader());
    c.clip->audioChannels = 3;
    std::unique_ptr<kivo_middle_clip_manager::ICompoundWriter> refused(registry.createWriter(*c.clip, false));
    std::unique_ptr<kivo_middle_clip_manager::ICompoundWriter> stillModifier(registry.createWriter(*c.clip, true));
    const bool right = dynamic_cast<Writer*>(writer.get()) && dynamic_cast<Modifier*>(modifier.get()) &&
                       dynamic_cast<Reader*>(reader.get()) && !refused &&
                       dynamic_cast<Modifier*>(stillModifier.get());
    std::exit(right ? 0 : 1);
}

TEST(OneFileXml, TheRegistryCreatesThem)
{
    EXPECT_EXIT(UseTheRegistry(), testing::ExitedWithCode(0), "");
}

}  // namespace
