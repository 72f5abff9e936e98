// The clip writer over OP-Atom DV clips: a recording on a card root with a shot of the shot
// manager (clip XML read by xmllint and loaded back by the clip model), the duration rules, the
// end-of-clip step with positions from the first frame, identification and timecodes of the
// files, the lifecycle's refusals, and a recording spanned over two roots in one shot.
#include <ostwin/clip_writer.h>
#include <ostwin/identification.h>

#include <derrin/shot_manager.h>
#include <hollin/clip_handle.h>
#include <hollin/items.h>
#include <mostel/datetime.h>
#include <mostel/exception.h>
#include <nollan/umid.h>
#include <tarnel/root.h>
#include <tarnel/root_attribute.h>
#include <yorrin/timecode.h>

#include "op1b_source.h"
#include "recording_support.h"


namespace ostwin_test {
namespace {

using namespace kivo_middle_creator;
using kivo_middle_clip_manager::CClip;
using kivo_middle_clip_manager::CKivoRootAttribute;
using kivo_middle_clip_manager::CRelation;
using kivo_middle_clip_manager::CRoot;
using kivo_middle_clip_manager::CShootingLocation;
using kivo_middle_clip_manager::CState;
using kivo_middle_clip_manager::CThumbnail;
using kivo_middle_clip_manager::IClip;
using kivo_middle_clip_manager::IRoot;
using kivo_middle_clip_manager::ROOT_2D;
using kivo_middle_shot_manager::CShot;
using kivo_middle_shot_manager::CShotManager;

const Bytes& DvFrame() {
    static const Bytes frame = MakeDV(SharedDir("writer-dv"), 1, "01:02:03;04");
    return frame;
}

// A position as the kit's UMIDs hold it: 1234 m above sea level, 139.76543 E, 35.68123 N,
// description code 0 (source 1).
const SUmidSpatialCoordinates kPlace = {1, 0, 0, 0, 1234, false, 139.76543, true, 35.68123};

// The DV frame with the user bits 12345678 and, when `place` is given, an extended UMID at it.
Bytes FirstFrame(const SUmidSpatialCoordinates* place) {
    Bytes frame = DvFrame();
    const unsigned char userBits[5] = {0x14, 0x78, 0x56, 0x34, 0x12};
    std::memcpy(frame.data() + 118, userBits, sizeof userBits);
    if (place) {
        std::unique_ptr<CUmid> umid(CUmid::CreateUmid(5, 7, UMID_LR_NONE));
        SUmidSpatialCoordinates coordinates = *place;
        EXPECT_TRUE(umid && umid->SetSptlCoord(&coordinates));
        unsigned char extended[64];
        EXPECT_TRUE(umid->GetExtendedUmid(extended));
        PutUmid(frame, extended, 64, 0x40);
    }
    return frame;
}

// `frames` video frames (the first one `first`, then the plain DV frame) and the sound of
// `soundFrames` frames on each channel (`bits` per channel).
void Feed(ClipWriter& writer, const Bytes& first, unsigned frames, unsigned soundFrames,
          const std::vector<unsigned long>& bits) {
    CountingAllocator allocator;
    for (unsigned f = 0; f < frames; ++f) {
        const Bytes& frame = f == 0 ? first : DvFrame();
        TransmitBuffer buffer(&allocator, frame.data(), frame.size());
        ASSERT_EQ(writer.GetVideoWriter()->Write(buffer), static_cast<long long>(frame.size()));
    }
    const unsigned long samples = CCalcSize(CFrameRate(k5994iDrop)).DurationToAudioSample(soundFrames);
    for (unsigned long c = 0; c < bits.size(); ++c) {
        const Bytes sound(samples * bits[c] / 8, static_cast<uint8_t>(c + 1));
        TransmitBuffer buffer(&allocator, sound.data(), sound.size());
        ASSERT_EQ(writer.GetAudioWriter(c)->Write(buffer), static_cast<long long>(sound.size()));
    }
}

std::string NameOf(IClip& clip) {
    std::string name;
    EXPECT_EQ(clip.GetName(name), 0);
    return name;
}

std::string UmidOf(IClip& clip) {
    std::string umid;
    EXPECT_EQ(clip.GetUMID(umid), 0);
    return umid;
}

std::string NewUmidText() {
    std::unique_ptr<CUmid> umid(CUmid::CreateUmid(13, 7, UMID_LR_NONE));
    unsigned char text[65] = {};
    EXPECT_TRUE(umid && umid->GetBasicUmidText(text));
    return std::string(reinterpret_cast<const char*>(text), 64);
}

std::string XPath(const std::string& file, const std::string& name) {
    std::string text = vesk_test::Run("xmllint --xpath \"string(//*[local-name()='" + name + "'])\" " +
                                      vesk_test::ShellQuote(file))
                           .output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string TimecodeText(const CTimecode& tc) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", tc.GetHours(), tc.GetMinutes(), tc.GetSeconds(),
                  tc.IsDrop() ? ';' : ':', tc.GetFrames());
    return text;
}

// A card root registered with the shot manager and loaded, so clips recorded into it join shots.
struct ShotCard {
    ShotCard(const std::string& path, const std::string& serialNo)
        : folder(makeFolder(path)), attribute(folder, serialNo, 1, ROOT_2D, 32768) {
        EXPECT_EQ(CShotManager().InitRoot(attribute, root), 0);
        EXPECT_EQ(root.Load(CState()), 0);
    }
    ~ShotCard() {
        if (!unloaded) root.Unload();
    }
    void Unload() {
        EXPECT_EQ(root.Unload(), 0);
        unloaded = true;
    }
    std::string XmlOf(const std::string& name) const { return folder + "/CONTENTS/CLIP/" + name + ".XML"; }

    static std::string makeFolder(const std::string& path) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
        EXPECT_EQ(CRoot::InitEnv(path, factory), 0);
        factory->Release();
        return path;
    }

    std::string folder;
    CKivoRootAttribute attribute;
    CRoot root;
    bool unloaded = false;
};

// Starts a DV recording in the root with one channel per entry of `bits`.
void Start(IRoot& root, CCreatingClip& recording, const std::vector<unsigned long>& bits,
           unsigned long dataSource) {
    ASSERT_EQ(root.CreateClip(recording, nullptr, nullptr), 0);
    Describe(recording, CCodec::DVCPROHD, k5994iDrop, 0x20000, bits);
    ASSERT_EQ(recording.SetDataSource(dataSource), 0);
}

TEST(ClipWriter, AClipOfAShotTakesItsFirstFramesFactsIntoTheClipXml) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("xmllint");
    ShotCard card(vesk_test::ScratchDir() + "/card", "SN1");
    CShot shot;
    ASSERT_EQ(CShotManager().CreateShot(shot, ""), 0);
    CCreatingClip recording(1, 2, 0);
    Start(card.root, recording, {16, 24}, 0);
    ASSERT_EQ(shot.AddClip(recording, nullptr), 0);
    CThumbnail thumbnail;
    ASSERT_EQ(recording.CreateThumbnail(thumbnail), 0);
    ASSERT_EQ(thumbnail.SetFrameOffset(0), 0);
    ASSERT_EQ(thumbnail.SetWidth(80), 0);
    ASSERT_EQ(thumbnail.SetHeight(60), 0);
    std::string thumbnailFile;
    ASSERT_EQ(thumbnail.GetFileName(thumbnailFile), 0);
    const std::string video = VideoPath(recording);

    constexpr unsigned kFrames = 4;
    ClipWriter writer(recording, false, nullptr);
    EXPECT_FALSE(writer.IsLongGop());
    EXPECT_NE(writer.GetBitmapWriter(), nullptr);
    EXPECT_EQ(writer.GetStartTimecode(), nullptr);
    writer.SetStartDate();
    Feed(writer, FirstFrame(&kPlace), kFrames, kFrames, {16, 24});
    ASSERT_NE(writer.GetStartTimecode(), nullptr);
    EXPECT_EQ(TimecodeText(*writer.GetStartTimecode()), "01:02:03;04");
    const unsigned long writerStart = writer.GetStartTimecode()->GetTotalFrame();
    EXPECT_EQ(writer.GetDuration(), kFrames);
    writer.SetEndDate();
    CClip registered;
    writer.Close(&registered);
    EXPECT_EQ(writer.GetStartTimecode(), nullptr);
    EXPECT_EQ(writer.GetBitmapWriter(), nullptr);
    writer.Close(&registered);  // nothing more to close
    const std::string name = NameOf(registered);
    const std::string umid = UmidOf(registered);

    const std::string xml = card.XmlOf(name);
    EXPECT_EQ(XPath(xml, "Duration"), std::to_string(kFrames));
    EXPECT_EQ(XPath(xml, "StartTimecode"), "01:02:03:04");  // the clip XML's form
    EXPECT_EQ(XPath(xml, "StartBinaryGroup"), "12345678");
    EXPECT_EQ(XPath(xml, "StartByteOffset"), "32768");
    EXPECT_EQ(XPath(xml, "DataSize"), std::to_string(kFrames * kDvFrame));
    EXPECT_EQ(XPath(xml, "Altitude"), "+1234");
    EXPECT_TRUE(Has(XPath(xml, "Longitude"), "139")) << XPath(xml, "Longitude");
    EXPECT_TRUE(Has(XPath(xml, "Latitude"), "35")) << XPath(xml, "Latitude");
    EXPECT_TRUE(std::filesystem::exists(thumbnailFile));
    // One clip in its shot: the files carry the clip's own UMID as shot UMID.
    EXPECT_TRUE(Has(Probe(video, "-show_entries format_tags=material_package_umid"), "0x" + umid))
        << umid;

    // The clip loads back through the clip model with the same facts.
    registered.release();
    shot = CShot();
    card.Unload();
    CRoot reader;
    ASSERT_EQ(reader.Initialize(card.attribute), 0);
    ASSERT_EQ(reader.Load(CState()), 0);
    CClip loaded;
    ASSERT_EQ(reader.GetClip(name, loaded), 0);
    unsigned long duration = 0;
    ASSERT_EQ(loaded.GetDuration(duration), 0);
    EXPECT_EQ(duration, kFrames);
    CShootingLocation location;
    ASSERT_EQ(loaded.GetShootingLocation(location), 0);
    long altitude = 0;
    double longitude = 0, latitude = 0;
    unsigned long source = 9;
    EXPECT_EQ(location.GetAltitude(altitude), 0);
    EXPECT_EQ(location.GetLongitude(longitude), 0);
    EXPECT_EQ(location.GetLatitude(latitude), 0);
    EXPECT_EQ(location.GetSource(source), 0);
    EXPECT_EQ(altitude, 1234);
    EXPECT_NEAR(longitude, 139.76543, 1e-5);
    EXPECT_NEAR(latitude, 35.68123, 1e-5);
    EXPECT_EQ(source, 1u);
    CVideoGetting item;
    ASSERT_EQ(loaded.GetVideoGetting(item), 0);
    CTimecode start;
    unsigned long bits = 0, offset = 0;
    unsigned long long size = 0;
    EXPECT_EQ(item.GetStartTimecode(start), 0);
    EXPECT_EQ(start.GetTotalFrame(), writerStart);
    EXPECT_EQ(item.GetStartBinaryGroup(bits), 0);
    EXPECT_EQ(bits, 0x12345678u);
    EXPECT_EQ(item.GetStartByteOffset(offset), 0);
    EXPECT_EQ(item.GetDataSize(size), 0);
    EXPECT_EQ(offset, 32768u);
    EXPECT_EQ(size, kFrames * kDvFrame);
    CAudioGetting sound;
    ASSERT_EQ(loaded.GetAudioGetting(1, sound), 0);
    EXPECT_EQ(sound.GetDataSize(size), 0);
    EXPECT_EQ(size, CCalcSize(CFrameRate(k5994iDrop)).DurationToAudioSample(kFrames) * 3ULL);
    ASSERT_EQ(reader.Unload(), 0);
}


// A DV recording on a card of its own (no root, no shot), rendering data so nothing is asked of
// its dates or position unless a case says so.
struct PlainRecording : Recording {
    explicit PlainRecording(const std::vector<unsigned long>& bits, unsigned long dataSource = 1,
                            const std::string& fresh = "")
        : Recording(bits.size(), 0, fresh) {
        Describe(clip, CCodec::DVCPROHD, k5994iDrop, 0x20000, bits);
        EXPECT_EQ(clip.SetDataSource(dataSource), 0);
    }
};

TEST(ClipWriter, DurationRules) {
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* what;
        unsigned long announced;
        unsigned video, sound;
        const char* message;
        unsigned long duration;
    } cases[] = {
        {"announced 100, video 100, sound 99", 100, 100, 99, "", 99},
        {"announced 98, shortest 99", 98, 100, 99, "Duration is too long", 0},
        {"none, video 100, sound 99", 0, 100, 99, "Duration is mismatch", 0},
        {"none, both 3", 0, 3, 3, "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlainRecording rec({16});
        {
            ClipWriter writer(rec.clip, false, nullptr);
            EXPECT_EQ(writer.GetBitmapWriter(), nullptr);  // no thumbnail item
            EXPECT_EQ(Message([&] { writer.SetDuration(0); }), "Duration is 0");
            if (c.announced) writer.SetDuration(c.announced);
            Feed(writer, DvFrame(), c.video, c.sound, {16});
            CClip registered;
            EXPECT_EQ(Message([&] { writer.Close(&registered); }), c.message);
            if (*c.message) {
                EXPECT_NE(writer.GetVideoWriter(), nullptr);  // still recording: the writer cancels it
                continue;
            }
            unsigned long duration = 0;
            ASSERT_EQ(registered.GetDuration(duration), 0);
            EXPECT_EQ(duration, c.duration);
            EXPECT_EQ(Message([&] { writer.SetDuration(5); }), "Clip is not set");
        }
    }
}

// The end-of-clip step: the position of the first frame's UMID becomes the clip's shooting
// location (not for rendered clips), once per clip even when the caller ran it before Close.
TEST(ClipWriter, TheEndOfClipStepRunsOncePerClip) {
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* what;
        unsigned long dataSource;
        bool gps, preFileClose;
        long altitude;  // -1: no location
    } cases[] = {
        {"shooting, first frame with a position", 0, true, false, 1234},
        {"rendering, first frame with a position", 1, true, false, -1},
        {"shooting, first frame without a position", 0, false, false, -1},
        {"PreFileClose, then the location edited, then Close", 0, true, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlainRecording rec({16}, c.dataSource);
        ClipWriter writer(rec.clip, false, nullptr);
        writer.SetStartDate();
        Feed(writer, FirstFrame(c.gps ? &kPlace : nullptr), 2, 2, {16});
        writer.SetEndDate();
        if (c.preFileClose) {
            writer.PreFileClose();
            CShootingLocation location;
            ASSERT_EQ(rec.clip.GetShootingLocation(location), 0);
            ASSERT_EQ(location.SetAltitude(7), 0);
            writer.PreFileClose();
        }
        CClip registered;
        writer.Close(&registered);
        CShootingLocation location;
        const long found = registered.GetShootingLocation(location);
        if (c.altitude < 0) {
            EXPECT_NE(found, 0);
            continue;
        }
        ASSERT_EQ(found, 0);
        long altitude = 0;
        EXPECT_EQ(location.GetAltitude(altitude), 0);
        EXPECT_EQ(altitude, c.altitude);
    }
}

// OP-Atom files keep the timecode they were made with (the first frame's goes to the clip only,
// for DV and AVC-Intra alike) unless the caller hands one over; an identification without
// company name counts as none.
TEST(ClipWriter, TimecodesAndIdentificationOfTheFiles) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const unsigned char uid[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                   0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
    Identification named, empty;
    named.SetIdentification("Tessaly Works", "CardRecorder", "4.2", uid);
    // An AVC-Intra 100 frame of 1080 lines at 59.94i whose user data holds the timecode
    // 10:34:12:00 and the user bits D3C2B1A0: the kit's user data, whose units start six bytes
    // later in an AVC-Intra frame than in a long-GOP one.
    Bytes avci(472576, 0);
    const Bytes userData = op1b_test::UserData(0);
    std::copy(userData.begin(), userData.end(), avci.begin() + 6);
    struct Case {
        const char* what;
        bool avcIntra;
        Identification* identification;
        bool spanned;
        const char* company;
        const char* fileTimecode;
        const char* clipTimecode;
        unsigned long bits;
    } cases[] = {
        {"DV, no identification", false, nullptr, false, "Varnel", "00:00:00:00", "01:02:03:04", 0x12345678},
        {"DV, empty company name", false, &empty, false, "Varnel", "00:00:00:00", "01:02:03:04", 0x12345678},
        {"DV, identification, spanned timecode", false, &named, true, "Tessaly Works", "05:06:07;08",
         "01:02:03:04", 0x12345678},
        {"AVC-Intra", true, nullptr, false, "Varnel", "00:00:00:00", "10:34:12:00", 0xD3C2B1A0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned long> bits =
            c.avcIntra ? std::vector<unsigned long>{} : std::vector<unsigned long>{16};
        Recording rec(bits.size());
        Describe(rec.clip, c.avcIntra ? CCodec::AvcI(100, 1080) : CCodec::DVCPROHD, k5994iDrop, 0x20000, bits);
        ASSERT_EQ(rec.clip.SetDataSource(1), 0);
        std::vector<std::string> files = {VideoPath(rec.clip)};
        if (!c.avcIntra) files.push_back(AudioPath(rec.clip, 0));
        ClipWriter writer(rec.clip, false, c.identification);
        if (c.avcIntra) {
            CountingAllocator allocator;
            TransmitBuffer frame(&allocator, avci.data(), avci.size());
            ASSERT_EQ(writer.GetVideoWriter()->Write(frame), static_cast<long long>(avci.size()));
        } else {
            Feed(writer, FirstFrame(nullptr), 2, 2, bits);
        }
        CTimecode spanned(30, true);
        ASSERT_TRUE(spanned.SetStringToTIMECODE("05:06:07:08"));
        if (c.spanned) writer.SetSpannedTimecode(spanned);
        CClip registered;
        writer.Close(&registered);
        for (const std::string& file : files) {
            const std::string tags = Probe(file, "-show_entries format_tags=company_name,timecode");
            EXPECT_TRUE(Has(tags, std::string("company_name=") + c.company + "\n")) << file << "\n" << tags;
            EXPECT_TRUE(Has(tags, std::string("timecode=") + c.fileTimecode)) << file << "\n" << tags;
        }
        // The clip holds the first frame's timecode and user bits whatever the files hold.
        CVideoGetting item;
        ASSERT_EQ(registered.GetVideoGetting(item), 0);
        CTimecode start;
        unsigned long userBits = 0;
        EXPECT_EQ(item.GetStartTimecode(start), 0);
        EXPECT_EQ(item.GetStartBinaryGroup(userBits), 0);
        EXPECT_EQ(TimecodeText(start).replace(8, 1, ":"), c.clipTimecode);
        EXPECT_EQ(userBits, c.bits);
    }
}

TEST(ClipWriter, UmidTextsMustBe64HexadecimalDigits) {
    const std::string good = "060A2B340101010501010D4313000000a1b2c3d4e5f60718293A4B5C6D7E8F90";
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {good, true},
        {good.substr(0, 63), false},
        {good + "0", false},
        {"", false},
        {good.substr(0, 62) + "g0", false},
        {good.substr(0, 10) + " " + good.substr(11), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MXFUMIDTag umid{};
        EXPECT_EQ(Message([&] { umid = ClipWriter::getBinaryUmid(c.text); }), c.valid ? "" : "UMID is invalid");
        if (!c.valid) continue;
        EXPECT_EQ(umid.data[0], 0x06);
        EXPECT_EQ(umid.data[16], 0xA1);
        EXPECT_EQ(umid.data[23], 0x18);
        EXPECT_EQ(umid.data[31], 0x90);
    }
}

// SetNextClip while a clip is recorded, Cancel, and a writer destroyed while recording.
TEST(ClipWriter, LifecycleRefusalsAndCancelling) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string scratch = vesk_test::ScratchDir();
    {
        PlainRecording rec({16}), next({16}, 1, scratch + "/next");
        const std::string name = NameOf(rec.clip);
        ClipWriter writer(rec.clip, false, nullptr);
        MxfWriter* video = writer.GetVideoWriter();
        Feed(writer, DvFrame(), 2, 2, {16});
        EXPECT_FALSE(writer.SetNextClip(next.clip));
        EXPECT_EQ(writer.GetVideoWriter(), video);
        EXPECT_EQ(writer.GetDuration(), 2u);
        EXPECT_FALSE(std::filesystem::exists(VideoPath(next.clip)));
        CClip registered;
        writer.Close(&registered);
        EXPECT_EQ(NameOf(registered), name);
    }
    {
        // Cancel gives the clip up; afterwards Close has nothing to do.
        PlainRecording rec({16}, 1, scratch + "/cancel");
        ClipWriter writer(rec.clip, false, nullptr);
        Feed(writer, DvFrame(), 2, 2, {16});
        writer.Cancel();
        EXPECT_EQ(writer.GetVideoWriter(), nullptr);
        EXPECT_EQ(writer.GetDuration(), 0u);
        EXPECT_FALSE(writer.IsLongGop());
        CClip registered;
        writer.Close(&registered);
        CClip other;
        EXPECT_NE(rec.clip.Register(other), 0);
        writer.Cancel();
    }
    {
        // A writer destroyed while recording cancels the clip in the clip model.
        PlainRecording rec({16}, 1, scratch + "/destroyed");
        {
            ClipWriter writer(rec.clip, false, nullptr);
            Feed(writer, DvFrame(), 2, 2, {16});
        }
        CClip other;
        EXPECT_NE(rec.clip.Register(other), 0);
    }
    // Neither clip left a file behind.
    for (const char* card : {"/cancel", "/destroyed"}) {
        const auto files = vesk_test::Run("find " + vesk_test::ShellQuote(scratch + card) + " -name '*.MXF'");
        EXPECT_EQ(files.output, "") << card;
    }
}

// A next clip that does not name the clip closed last as its previous clip is refused; the
// writer then has no writers, so Close and Cancel leave the closed clip alone.
TEST(ClipWriter, ANextClipNamingAnotherPreviousClipIsRefused) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string scratch = vesk_test::ScratchDir();
    PlainRecording first({16}), next({16}, 1, scratch + "/next");
    const std::string firstVideo = VideoPath(first.clip);
    ClipWriter writer(first.clip, false, nullptr);
    Feed(writer, DvFrame(), 3, 3, {16});
    CClip registered;
    writer.Close(&registered);
    const Bytes closed = vesk_test::ReadFileBytes(firstVideo);

    CRelation relation;
    ASSERT_EQ(next.clip.CreateRelation(0, relation), 0);
    ASSERT_EQ(relation.SetShotUMID(NewUmidText()), 0);
    ASSERT_EQ(relation.SetPrevUMID(NewUmidText()), 0);
    EXPECT_FALSE(writer.SetNextClip(next.clip));
    EXPECT_EQ(writer.GetVideoWriter(), nullptr);
    EXPECT_EQ(writer.GetDuration(), 0u);
    writer.Close(nullptr);
    writer.Cancel();
    EXPECT_TRUE(vesk_test::ReadFileBytes(firstVideo) == closed);
    unsigned long duration = 0;
    ASSERT_EQ(registered.GetDuration(duration), 0);
    EXPECT_EQ(duration, 3u);
}


// One shot recorded over two roots: the first clip closes without relation, the shot gives the
// second one a relation naming it, and SetNextClip hands the shot UMID to the first clip's closed
// files; the second clip had a relation, so going on to a third touches none of its files; each
// new clip's files start after the durations of the clips before.
TEST(ClipWriter, ARecordingSpannedOverTwoRootsInOneShot) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string scratch = vesk_test::ScratchDir();
    ShotCard first(scratch + "/first", "SN1"), second(scratch + "/second", "SN2");
    CShot shot;
    ASSERT_EQ(CShotManager().CreateShot(shot, ""), 0);
    const unsigned frames[3] = {3, 4, 2};
    IRoot* roots[3] = {&first.root, &second.root, &first.root};
    CCreatingClip one(1, 1, 0), two(1, 1, 0), three(1, 1, 0);
    CCreatingClip* recordings[3] = {&one, &two, &three};
    std::vector<std::string> files[3];
    CClip clips[3];

    Start(*roots[0], one, {16}, 1);
    ASSERT_EQ(shot.AddClip(one, nullptr), 0);
    files[0] = {VideoPath(one), AudioPath(one, 0)};
    ClipWriter writer(one, false, nullptr);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            Start(*roots[i], *recordings[i], {16}, 1);
            ASSERT_EQ(shot.AddClip(*recordings[i], nullptr), 0);
            files[i] = {VideoPath(*recordings[i]), AudioPath(*recordings[i], 0)};
            std::vector<Bytes> before;
            for (const std::string& file : files[i - 1]) before.push_back(vesk_test::ReadFileBytes(file));
            ASSERT_TRUE(writer.SetNextClip(*recordings[i]));
            if (i == 2) {
                for (std::size_t f = 0; f < before.size(); ++f)
                    EXPECT_TRUE(vesk_test::ReadFileBytes(files[1][f]) == before[f]) << files[1][f];
            }
        }
        Feed(writer, DvFrame(), frames[i], frames[i], {16});
        writer.Close(&clips[i]);
    }
    std::string shotUmid;
    ASSERT_EQ(shot.GetUMID(shotUmid), 0);
    ASSERT_EQ(shotUmid.size(), 64u);
    // Every clip's files carry the shot UMID: the first one's were rewritten after closing.
    for (int i = 0; i < 3; ++i) {
        for (const std::string& file : files[i]) {
            const std::string umid = Probe(file, "-show_entries format_tags=material_package_umid");
            EXPECT_TRUE(Has(umid, "0x" + shotUmid)) << file << "\n" << umid;
        }
    }
    // A clip's material package runs from the shot's start: the durations of the clips before
    // (the filler of a spanned file), then its own, as mediainfo counts its timecode track.
    const unsigned expected[3] = {3, 3 + 4, 3 + 4 + 2};
    for (int i = 0; i < 3; ++i) {
        const auto info = vesk_test::Run("mediainfo --Output='Other;%ID% %FrameCount%\\n' " +
                                         vesk_test::ShellQuote(files[i][0]));
        EXPECT_TRUE(Has(info.output, "1-Material " + std::to_string(expected[i]) + "\n")) << info.output;
    }
}

}  // namespace
}  // namespace ostwin_test
