// Per-clip thumbnails on a card recorded at test time: DV clips get the BMP of the frame asked,
// as the block-DC decode of that frame of their picture file gives it, with caller file I/O or into
// their thumbnail items' files; a failing entry leaves the others written; non-DV clips go to the
// registered outside decoder (none: -1 after the DV files) and their BMP into the thumbnail item.
#include "galdor/bmp_generation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gorran/essence_registry.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/location_manager.h>
#include <hollin/video.h>
#include <hollin/xml/xml_convert.h>
#include <mostel/datetime.h>
#include <mostel/log.h>

#include "card_essence_support.h"
#include "card_tree_support.h"
#include "galdor/bitmap_generator.h"
#include "vesk_test/support.h"
#include "wendal/file_io.h"

namespace {

using namespace kivo_middle_clip_manager;
namespace support = kivo_middle_clip_manager::testing_support;
using kivo_middle_bitmap::BitmapDecoder;
using kivo_middle_bitmap::BitmapDecoderFactory;
using kivo_middle_bitmap::BitmapGenerator;
using kivo_middle_bitmap::CBmpGeneration;
using kivo_middle_bitmap::ClipBmp;
using Bytes = std::vector<uint8_t>;

constexpr unsigned long kHdFrame = 480000;

struct Recorded {
    std::string name;
    std::string videoFile;
    std::string icon;  // the thumbnail item's file
};

// A clip of the three 1080-line DV frames (or, with `avcIntra`, an AVC-Intra clip record without
// essence), recorded through the clip model onto the card.
Recorded Record(CLocationManager& manager, const Bytes& dv, bool avcIntra = false, unsigned long iconFrame = 0,
                bool aspect = true)
{
    Recorded r;
    CCreatingClip recording(1, 0, 0);
    EXPECT_EQ(recording.Initialize(manager, nullptr, nullptr), 0);
    std::string umid;
    recording.GetName(r.name);
    recording.GetUMID(umid);
    {
        CVideoGetting getting;
        EXPECT_EQ(recording.GetVideoGetting(getting), 0);
        getting.GetFileName(r.videoFile);
    }
    if (avcIntra) {
        vesk_test::WriteFileBytes(r.videoFile, Bytes(4096, 0));  // present; never read here
    } else {
        support::WriteDVFile(r.videoFile, dv, umid);
    }
    CVideoSetting video;
    EXPECT_EQ(recording.GetVideoSetting(video), 0);
    EXPECT_EQ(recording.SetDuration(3), 0);
    EXPECT_EQ(recording.SetDataSource(0), 0);
    CDateTime start;
    EXPECT_EQ(start.SetLocalTimeString("2026-12-14T09:30:00+09:00"), 0);
    recording.SetStartDate(start);
    recording.SetEndDate(start);
    EXPECT_EQ(video.SetCodec(avcIntra ? CCodec::AvcI(100, 1080) : CCodec::DVCPROHD), 0);
    EXPECT_EQ(video.SetFrameRate(0x8100007C), 0);
    if (aspect) { EXPECT_EQ(video.SetAspectRatio(0x20000), 0); }
    CTimecode timecode;
    EXPECT_TRUE(CXMLConvert::StrToTC("01:00:00:00", timecode));
    video.SetStartTimecode(timecode);
    video.SetStartByteOffset(32768);
    video.SetDataSize(3 * kHdFrame);
    {
        CThumbnail thumbnail;
        EXPECT_EQ(recording.CreateThumbnail(thumbnail), 0);
        EXPECT_EQ(thumbnail.SetFrameOffset(iconFrame), 0);
        EXPECT_EQ(thumbnail.GetFileName(r.icon), 0);
    }
    CClip clip;
    EXPECT_EQ(recording.Register(clip), 0);
    return r;
}

// The placeholder thumbnail a recording leaves (the clip model names a thumbnail item only when
// its file exists).
void PlaceIcon(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    vesk_test::WriteFileBytes(path, Bytes(kivo_middle_bitmap::kThumbFileSize, 0));
}

struct Factory {
    IFileIOFactory* f = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    ~Factory() { f->Release(); }
};

// The block-DC BMP of one frame of a DV picture file (wide 16:9 letterboxed into 80x60).
Bytes DvBmp(const std::string& videoFile, unsigned long frame)
{
    Factory factory;
    IStreamFileIO* io = factory.f->GetStreamFileIO(0);
    io->SetFileInfo(nullptr);
    Bytes bmp(kivo_middle_bitmap::kThumbFileSize);
    {
        const BitmapGenerator generator(io, videoFile.c_str(), frame, true);
        StreamPiece* piece = wendal::BorrowStreamPiece(bmp.data(), bmp.size());
        EXPECT_TRUE(generator.SetToStreamPiece(piece));
        wendal::FreeBorrowedPiece(piece);
    }
    io->Release();
    return bmp;
}

struct CardWithClips {
    support::Card card{{}};
    std::unique_ptr<CLocationManager> manager{
        CLocationManager::Load(card.root, &card.factory, CLocationManager::NONE, nullptr)};
    Bytes dv = support::MakeDV(card.root + "/work");

    CLocation loaded;  // the card as it is after the recordings

    static std::string Icon(const Recorded& r) { return r.icon; }
    // Ends the recording session and loads the card again.
    void Reload()
    {
        manager.release()->Unload();
        EXPECT_EQ(loaded.Load(card.root, &card.factory, ILocation::NONE, 0, nullptr), 0);
    }
    CClip Open(const Recorded& r)
    {
        CClip clip;
        EXPECT_EQ(clip.Initialize(CClipName(r.name, &loaded)), 0);
        clip.Load();
        return clip;
    }
};

TEST(BmpGeneration, CallerFileIoGetsTheAskedFrame)
{
    VESK_REQUIRE_TOOL("ffmpeg");
    CardWithClips c;
    ASSERT_TRUE(c.manager);
    ASSERT_EQ(c.dv.size(), 3 * kHdFrame);
    const Recorded r = Record(*c.manager, c.dv);
    PlaceIcon(c.Icon(r));
    c.Reload();
    CClip clip = c.Open(r);
    const Bytes first = DvBmp(r.videoFile, 0);
    const Bytes third = DvBmp(r.videoFile, 2);
    ASSERT_NE(first, third);

    Factory factory;
    IStreamFileIO* io = factory.f->GetStreamFileIO(0);
    IStreamPieceAllocator* allocator = io->GetLocalStreamPieceAllocator();
    StreamPiece* piece = allocator->Allocate(kivo_middle_bitmap::kThumbFileSize);
    struct Give {
        IStreamFileIO* io;
        IStreamPieceAllocator* allocator;
        StreamPiece* piece;
        ~Give()
        {
            allocator->Deallocate(piece);
            allocator->Release();
            io->Release();
        }
    } give{io, allocator, piece};
    const std::string path = c.card.root + "/work/asked.bmp";
    for (unsigned long frame : {0ul, 2ul}) {
        CBmpGeneration generation;
        ASSERT_EQ(generation.Add(clip, frame, path, io, piece), 0);
        EXPECT_EQ(generation.DvCount(), 1u);
        ASSERT_EQ(generation.Generate(kivo_middle_bitmap::kClipFactoryMedia), 0);
        EXPECT_EQ(vesk_test::ReadFileBytes(path), frame == 0 ? first : third);
    }

    kivo_middle_common::LogCapture log;
    CBmpGeneration generation;
    EXPECT_EQ(generation.Add(clip, 3, path, io, piece), -1);
    EXPECT_TRUE(log.HasMessage("Frame is too large: frame=3 duration=3"));
    EXPECT_EQ(generation.Add(clip, 0, "", io, piece), -1);
    EXPECT_TRUE(log.HasMessage("FileName is empty"));
    EXPECT_EQ(generation.Generate(0), 0);  // nothing queued

    // One clip at once: exactly the BMP of the asked frame in the thumbnail item's file.
    log.Clear();
    ASSERT_EQ(generation.CreateIcon(&clip, 2), 0) << (log.Count() ? log.Records().front().message : "");
    EXPECT_EQ(vesk_test::ReadFileBytes(c.Icon(r)), third);
    EXPECT_EQ(generation.DvCount(), 0u);
}

// An outside decoder that hands out one RGB565 picture per clip and counts its life.
struct TestDecoder : BitmapDecoder {
    static inline int deleted = 0;
    static inline unsigned long pictures = 1;
    Bytes picture = Bytes(7200, 0);
    unsigned long added = 0;
    TestDecoder()
    {
        for (size_t i = 0; i < picture.size(); i += 2) picture[i] = static_cast<uint8_t>(i / 2);
    }
    ~TestDecoder() override { ++deleted; }
    bool AddClip(ClipBmp*, unsigned long) override { return ++added > 0; }
    bool Generate() override { return true; }
    unsigned long Size() override { return added < pictures ? added : pictures; }
    const unsigned char* GetBitmap(unsigned long) override { return picture.data(); }
};
struct TestDecoderFactory : BitmapDecoderFactory {
    BitmapDecoder* CreateDecoder() override { return new TestDecoder; }
};

TEST(BmpGeneration, BatchWritesEveryDvClipItCanAndHandsTheOthersToTheOutsideDecoder)
{
    VESK_REQUIRE_TOOL("ffmpeg");
    CContUtilLib::Init();  // thumbnail items reach their data through the essence registry
    CardWithClips c;
    ASSERT_TRUE(c.manager);
    const Recorded a = Record(*c.manager, c.dv);
    const Recorded gone = Record(*c.manager, c.dv);
    const Recorded b = Record(*c.manager, c.dv, false, 1);
    const Recorded avc = Record(*c.manager, c.dv, true);
    const Recorded noAspect = Record(*c.manager, c.dv, false, 0, false);  // cannot be described
    for (const Recorded* r : {&a, &gone, &b, &avc, &noAspect}) PlaceIcon(c.Icon(*r));
    c.Reload();

    CBmpGeneration generation;
    CClip clipA = c.Open(a), clipGone = c.Open(gone), clipB = c.Open(b), clipAvc = c.Open(avc);
    CClip clipOddRate = c.Open(noAspect);
    std::filesystem::remove(gone.videoFile);  // after loading: the clip keeps its video item
    for (CClip* clip : {&clipA, &clipGone, &clipB, &clipAvc, &clipOddRate}) ASSERT_EQ(generation.Add(*clip), 0);
    EXPECT_EQ(generation.DvCount(), 4u);
    EXPECT_EQ(generation.OtherCount(), 1u);

    // The DV thumbnails that can be made are written even though the last DV entry has no aspect
    // ratio and another's file is gone; then -1.
    kivo_middle_common::LogCapture log;
    EXPECT_EQ(generation.Generate(kivo_middle_bitmap::kClipFactoryMedia), -1);
    EXPECT_EQ(vesk_test::ReadFileBytes(c.Icon(a)), DvBmp(a.videoFile, 0));
    EXPECT_EQ(vesk_test::ReadFileBytes(c.Icon(b)), DvBmp(b.videoFile, 1));
    EXPECT_EQ(vesk_test::ReadFileBytes(c.Icon(gone)), Bytes(kivo_middle_bitmap::kThumbFileSize, 0));
    EXPECT_EQ(vesk_test::ReadFileBytes(c.Icon(noAspect)), Bytes(kivo_middle_bitmap::kThumbFileSize, 0));
    EXPECT_TRUE(log.HasMessage("BmpCreateIconFile() Error"));
    EXPECT_TRUE(log.HasMessage("createDvIcon"));

    // Without the failing entry the DV pass succeeds and the decoder is asked for; none: -1.
    CBmpGeneration good;
    ASSERT_EQ(good.Add(clipA), 0);
    ASSERT_EQ(good.Add(clipAvc), 0);
    log.Clear();
    EXPECT_EQ(good.Generate(kivo_middle_bitmap::kClipFactoryMedia), -1);
    EXPECT_TRUE(log.HasMessage("decoder is null"));

    // A registered decoder: its picture goes into the clip's thumbnail item; the decoder is deleted.
    TestDecoderFactory factory;
    BitmapDecoderFactory::Register(&factory);
    TestDecoder::deleted = 0;
    log.Clear();
    EXPECT_EQ(good.Generate(kivo_middle_bitmap::kClipFactoryMedia), 0) << (log.Count() ? log.Records().front().message : "");
    EXPECT_EQ(TestDecoder::deleted, 1);
    CThumbnail thumbnail;
    ASSERT_EQ(clipAvc.GetThumbnail(thumbnail), 0);
    Bytes stored(thumbnail.GetDataSize());
    ASSERT_EQ(stored.size(), kivo_middle_bitmap::kThumbFileSize);
    ASSERT_EQ(thumbnail.GetData(stored.data()), 0);
    Bytes expected(kivo_middle_bitmap::kThumbFileSize);
    {
        const BitmapGenerator generator(TestDecoder().picture.data(), false);
        StreamPiece* piece = wendal::BorrowStreamPiece(expected.data(), expected.size());
        ASSERT_TRUE(generator.SetToStreamPiece(piece));
        wendal::FreeBorrowedPiece(piece);
    }
    EXPECT_EQ(stored, expected);

    // A decoder that gives fewer pictures than clips.
    TestDecoder::pictures = 0;
    log.Clear();
    EXPECT_EQ(good.Generate(kivo_middle_bitmap::kClipFactoryMedia), -1);
    EXPECT_TRUE(log.HasMessage("Size: decoder=0 arg=1"));
    TestDecoder::pictures = 1;
    BitmapDecoderFactory::Register(nullptr);
}

TEST(BmpGeneration, FrameRateAndDvModeValues)
{
    struct Rate {
        unsigned long code;
        long value;
    };
    for (const Rate& r : {Rate{0x8200007C, 0}, Rate{0x4100007C, 1}, Rate{0x4200005E, 2}, Rate{0x02000058, 3},
                          Rate{0x020000B2, 4}, Rate{0x010000B2, 5}, Rate{0x02000099, 6}, Rate{0x0200007C, -1}}) {
        EXPECT_EQ(kivo_middle_bitmap::getFrameRateThumInfo(r.code), r.value) << std::hex << r.code;
    }
    struct Mode {
        unsigned long rate;
        CCodec codec;
        long value;
    };
    for (const Mode& m : {Mode{0x8100007C, CCodec::CONSUMER_DV, 0}, Mode{0x8100007C, CCodec::DVCPRO25, 4},
                          Mode{0x8100007C, CCodec::DVCPRO50, 9}, Mode{0x8100007C, CCodec::DVCPROHD, 14},
                          Mode{0x8200007C, CCodec::DVCPROHD, 30}, Mode{0x020000B2, CCodec::AvcI(50, 720), 57},
                          Mode{0x020000B2, CCodec::AvcI(100, 720), 62}, Mode{0x010000B2, CCodec::AvcI(50, 1080), 41},
                          Mode{0x010000B2, CCodec::AvcI(100, 1080), 46}, Mode{0x010000B2, CCodec::AvcI(200, 1080), -1},
                          Mode{0x010000B2, CCodec::AvcLongG(25, 1080), -1}}) {
        EXPECT_EQ(kivo_middle_bitmap::getDvModeThumInfo(m.rate, m.codec), m.value);
    }
}

}  // namespace
