// The frame hook: start timecode and user bits from the first frame only, timecode bases by
// frame rate, the AVC-Intra filler header on the first frame alone, the thumbnail through the
// bitmap writer, and GPS positions read from the kit's extended UMIDs in a DV frame after the
// caller freed its buffer; bad first frames give timecode zero and no position.
#include <ostwin/bitmap_writer.h>
#include <ostwin/write_hook.h>

#include <mostel/exception.h>
#include <mostel/log.h>
#include <nollan/umid.h>
#include <yorrin/timecode.h>

#include "recording_support.h"

namespace ostwin_test {
namespace {

using namespace kivo_middle_creator;

const Bytes& DvFrames() {
    static const Bytes frames = MakeDV(SharedDir("hook-dv"), 2, "10:20:30;12");
    return frames;
}

// Hands `frame` to the hook in a piece that is freed before the hook is asked anything else.
void Feed(WriteHook& hook, const Bytes& frame) {
    CountingAllocator allocator;
    TransmitBuffer buffer(&allocator, frame.data(), frame.size());
    hook.Write(buffer.GetStreamPiece(), true);
}

std::string Text(const CTimecode& tc) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", tc.GetHours(), tc.GetMinutes(), tc.GetSeconds(),
                  tc.GetFrames());
    return text;
}

TEST(WriteHook, TheFirstFrameGivesTheStartTimecodeAndLaterFramesAreIgnored) {
    WriteHook hook(CCodec::DVCPROHD, k5994iDrop, nullptr);
    EXPECT_EQ(hook.GetStartTimecode(), nullptr);
    hook.Write(nullptr, true);  // nothing happens
    EXPECT_EQ(hook.GetStartTimecode(), nullptr);
    const Bytes& dv = DvFrames();
    Bytes first(dv.begin(), dv.begin() + kDvFrame), second(dv.begin() + kDvFrame, dv.end());
    const Bytes untouched = first;
    Feed(hook, first);
    ASSERT_NE(hook.GetStartTimecode(), nullptr);
    EXPECT_EQ(Text(*hook.GetStartTimecode()), "10:20:30:12");
    EXPECT_TRUE(hook.GetStartTimecode()->IsDrop());
    Feed(hook, second);
    EXPECT_EQ(Text(*hook.GetStartTimecode()), "10:20:30:12");
    // The frame is written unchanged.
    CountingAllocator allocator;
    TransmitBuffer buffer(&allocator, first.data(), first.size());
    WriteHook other(CCodec::DVCPROHD, k5994iDrop, nullptr);
    other.Write(buffer.GetStreamPiece(), true);
    EXPECT_EQ(std::memcmp(buffer.GetStreamPiece()->GetPointer(), untouched.data(), untouched.size()), 0);
}

TEST(WriteHook, TimecodeBasesFollowTheNominalRate) {
    struct Case {
        unsigned long rate, base;
        bool drop;
    } cases[] = {{0x010000B2, 25, false}, {0x02000099, 25, false}, {0x02000058, 24, false},
                 {0x8100007C, 30, true},  {0x4200005E, 30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        WriteHook hook(CCodec::DVCPROHD, c.rate, nullptr);
        Feed(hook, Bytes(100, 0));  // no readable timecode: a fresh timecode of that base
        ASSERT_NE(hook.GetStartTimecode(), nullptr);
        CTimecode fresh(c.base, c.drop);
        EXPECT_EQ(hook.GetStartTimecode()->GetTotalFrame(), 0u);
        EXPECT_EQ(hook.GetStartTimecode()->GetPeriodFrame(), fresh.GetPeriodFrame());
        EXPECT_EQ(hook.GetStartTimecode()->IsDrop(), c.drop);
    }
}

TEST(WriteHook, BadFirstFramesGiveTimecodeZeroAndNoPosition) {
    const Bytes& dv = DvFrames();
    Bytes shortDv(dv.begin(), dv.begin() + 100);
    struct Case {
        const char* what;
        CCodec codec;
        Bytes frame;
    } cases[] = {
        {"100 bytes of DV", CCodec::DVCPROHD, shortDv},
        {"zeros as DV", CCodec::DVCPROHD, Bytes(kDvFrame, 0)},
        {"zeros as AVC-Intra", CCodec::AvcI(100, 1080), Bytes(1000, 0)},
        {"DV as AVC-Intra", CCodec::AvcI(100, 1080), Bytes(dv.begin(), dv.begin() + kDvFrame)},
        {"DV as long GOP", CCodec::AvcLongG(50, 1080), Bytes(dv.begin(), dv.begin() + kDvFrame)},
        {"empty piece", CCodec::DVCPROHD, Bytes(1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHook hook(c.codec, k5994iDrop, nullptr);
        kivo_middle_common::LogCapture log;
        Feed(hook, c.frame);
        ASSERT_NE(hook.GetStartTimecode(), nullptr);
        EXPECT_EQ(hook.GetStartTimecode()->GetTotalFrame(), 0u);
        // Said once, with the cause.
        size_t said = 0;
        for (const kivo_middle_common::LogRecord& r : log.Records()) {
            if (r.function != "setTimecodeFromFrame") continue;
            ++said;
            EXPECT_EQ(r.level, kivo_middle_common::LOG_ERROR);
            EXPECT_EQ(r.message.rfind("no timecode in the clip's first frame (0x", 0), 0u) << r.message;
            EXPECT_NE(r.message.find("): the clip starts at 00:00:00:00"), std::string::npos) << r.message;
        }
        EXPECT_EQ(said, 1u);
        unsigned long bits = 1;
        EXPECT_EQ(hook.GetStartUsersBit()->GetData(&bits), 0);
        EXPECT_EQ(bits, 0u);
        long altitude = 7;
        double longitude = 7, latitude = 7;
        unsigned long source = 7;
        EXPECT_FALSE(hook.GetGPS(altitude, longitude, latitude, source));
        EXPECT_EQ(altitude, 7);
        EXPECT_EQ(source, 7u);
    }
}

// The first unit of a long-GOP clip leads with the 2048-byte parameter-set block, its SEI block
// behind it (a one-picture stream has no other unit): its user data gives the start timecode and
// user bits, and nothing is logged.
TEST(WriteHook, ALongGopUnitLeadingWithItsParameterSetsGivesTheStart) {
    Bytes unit(12000, 0);
    const uint8_t lead[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0x10, 0x00, 0x00, 0x00, 0x01, 0x67, 0x7A};
    std::memcpy(unit.data(), lead, sizeof lead);
    // Packs of 8 bytes (id, FF, d0, d1, FF, d2, d3, FF) from 28 bytes into the user data (2048 + 64).
    const uint8_t packs[] = {0x13, 0xFF, 0x12, 0x30, 0xFF, 0x20, 0x10, 0xFF,   // 10:20:30:12
                             0x14, 0xFF, 0x11, 0x22, 0xFF, 0x33, 0x44, 0xFF,   // user bits
                             0x60, 0xFF, 0xFF, 0x32, 0xFF, 0x01, 0xFF, 0xFF};  // 50 Mbit/s 1080i/59.94
    std::memcpy(unit.data() + 2048 + 64 + 28, packs, sizeof packs);
    kivo_middle_common::LogCapture log;
    WriteHook hook(CCodec::AvcLongG(50, 1080), k5994iDrop, nullptr);
    Feed(hook, unit);
    ASSERT_NE(hook.GetStartTimecode(), nullptr);
    EXPECT_EQ(Text(*hook.GetStartTimecode()), "10:20:30:12");
    unsigned long bits = 0;
    EXPECT_EQ(hook.GetStartUsersBit()->GetData(&bits), 0);
    EXPECT_EQ(bits, 0x44332211u);
    EXPECT_EQ(log.Count(), 0u);
}

TEST(WriteHook, GpsFromTheKitsExtendedUmids) {
    struct Case {
        const char* what;
        unsigned altitudeKind, description;
        bool longitudeFlag, latitudeFlag;
        bool found;
        long altitude;
        double longitude, latitude;
        unsigned long source;
    } cases[] = {
        {"above sea, east, north, code 0", 1, 0, false, true, true, 1234, 139.76543, 35.68123, 1},
        {"below sea, west, south, code 1", 2, 1, true, false, true, -56, -0.12345, -51.5, 2},
        {"above sea, code 2", 1, 2, false, true, true, 8, 139.76543, 35.68123, 0},
        {"plain altitude digits", 0, 0, false, true, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CUmid> umid(CUmid::CreateUmid(5, 7, UMID_LR_NONE));
        ASSERT_TRUE(umid);
        SUmidSpatialCoordinates place{};
        place.ulAltitudeBase = c.altitudeKind;
        place.uiAltInfo = c.description;
        place.ulAltitude = static_cast<uint64_t>(c.altitude < 0 ? -c.altitude : c.altitude);
        place.bLongitudinalFlag = c.longitudeFlag;
        place.dLongitudinal = c.longitude < 0 ? -c.longitude : c.longitude;
        place.bLatitudeFlag = c.latitudeFlag;
        place.dLatitude = c.latitude < 0 ? -c.latitude : c.latitude;
        if (!c.found) place = SUmidSpatialCoordinates{0, 0, 0, 0, 1234, false, 139.5, true, 35.5};
        ASSERT_TRUE(umid->SetSptlCoord(&place));
        unsigned char extended[64];
        ASSERT_TRUE(umid->GetExtendedUmid(extended));
        const Bytes& dv = DvFrames();
        Bytes frame(dv.begin(), dv.begin() + kDvFrame);
        PutUmid(frame, extended, 64, 0x40);

        WriteHook hook(CCodec::DVCPROHD, k5994iDrop, nullptr);
        Feed(hook, frame);  // the caller's piece is freed here
        long altitude = 0;
        double longitude = 0, latitude = 0;
        unsigned long source = 9;
        ASSERT_EQ(hook.GetGPS(altitude, longitude, latitude, source), c.found);
        if (!c.found) continue;
        EXPECT_EQ(altitude, c.altitude);
        EXPECT_NEAR(longitude, c.longitude, 1e-9);
        EXPECT_NEAR(latitude, c.latitude, 1e-9);
        EXPECT_EQ(source, c.source);

        // The same frame gives nothing for consumer DV or a long-GOP clip, or with a basic UMID.
        WriteHook longGop(CCodec::AvcLongG(50, 1080), k5994iDrop, nullptr);
        Feed(longGop, frame);
        EXPECT_FALSE(longGop.GetGPS(altitude, longitude, latitude, source));
        WriteHook consumer(CCodec::CONSUMER_DV, k5994iDrop, nullptr);
        Feed(consumer, frame);
        EXPECT_FALSE(consumer.GetGPS(altitude, longitude, latitude, source));
        Bytes basic = frame;
        PutUmid(basic, extended, 32, 0x20);
        WriteHook basicHook(CCodec::DVCPROHD, k5994iDrop, nullptr);
        Feed(basicHook, basic);
        EXPECT_FALSE(basicHook.GetGPS(altitude, longitude, latitude, source));
    }
}

TEST(WriteHook, OnlyTheFirstAvcIntraFrameGetsTheFillerHeader) {
    WriteHook hook(CCodec::AvcI(100, 1080), k5994iDrop, nullptr);
    CountingAllocator allocator;
    const Bytes frame = {0x00, 0x00, 0x00, 0x01, 0x09, 0x10, 0x00, 0x00, 0x00, 0x01, 0x67};
    TransmitBuffer first(&allocator, frame.data(), frame.size());
    TransmitBuffer second(&allocator, frame.data(), frame.size());
    hook.Write(first.GetStreamPiece(), true);
    hook.Write(second.GetStreamPiece(), true);
    const Bytes filler = {0x00, 0x00, 0x00, 0x01, 0x0C, 0x80, 0x00, 0x00, 0x00, 0x01, 0x67};
    EXPECT_EQ(std::memcmp(first.GetStreamPiece()->GetPointer(), filler.data(), filler.size()), 0);
    EXPECT_EQ(std::memcmp(second.GetStreamPiece()->GetPointer(), frame.data(), frame.size()), 0);
}

TEST(WriteHook, TheThumbnailComesFromTheFirstFrameOrTheCallersPicture) {
    VESK_REQUIRE_TOOL("identify");
    const std::string dir = vesk_test::ScratchDir();
    TestFactory factory;
    const Bytes& dv = DvFrames();
    {
        BitmapWriter bitmap(true, dir + "/dv.BMP", &factory, nullptr);
        WriteHook hook(CCodec::DVCPROHD, k5994iDrop, &bitmap);
        Feed(hook, Bytes(dv.begin(), dv.begin() + kDvFrame));
        // The kept frame makes the thumbnail again on request.
        const Bytes made = vesk_test::ReadFileBytes(dir + "/dv.BMP");
        std::filesystem::remove(dir + "/dv.BMP");
        hook.writeBitmap();
        EXPECT_TRUE(vesk_test::ReadFileBytes(dir + "/dv.BMP") == made);
    }
    const auto dvInfo = vesk_test::Run("identify -format '%m %w %h' " + vesk_test::ShellQuote(dir + "/dv.BMP"));
    EXPECT_EQ(dvInfo.output, "BMP3 80 60");
    {
        // An AVC clip whose caller gave a picture: the frame is not looked at; set twice, the
        // second picture counts.
        BitmapWriter bitmap(true, dir + "/avc.BMP", &factory, nullptr);
        Bytes picture(BitmapWriter::kPictureSize, 0x00);
        bitmap.SetData(picture.data());
        std::fill(picture.begin(), picture.end(), 0xFF);  // white
        bitmap.SetData(picture.data());
        WriteHook hook(CCodec::AvcI(100, 1080), k5994iDrop, &bitmap);
        Feed(hook, Bytes(1000, 0));
    }
    const auto avcInfo = vesk_test::Run("identify -format '%m %w %h %[fx:mean]' " +
                                        vesk_test::ShellQuote(dir + "/avc.BMP[0]"));
    // The white 80x45 picture between blank rows of the 80x60 bitmap: about 45/60 of full white.
    ASSERT_TRUE(Has(avcInfo.output, "BMP3 80 60 ")) << avcInfo.output;
    const double mean = std::stod(avcInfo.output.substr(avcInfo.output.rfind(' ') + 1));
    EXPECT_GT(mean, 0.7);
    EXPECT_LT(mean, 0.76);
    // Without a picture an AVC frame goes to the DV path, which refuses it on the first frame.
    BitmapWriter bitmap(true, dir + "/none.BMP", &factory, nullptr);
    WriteHook hook(CCodec::AvcI(100, 1080), k5994iDrop, &bitmap);
    try {
        Feed(hook, Bytes(1000, 0));
        FAIL() << "no exception";
    } catch (const kivo_middle_common::Exception& e) {
        EXPECT_EQ(e.GetMessage(), "WriteDv");
    }
    EXPECT_NE(hook.GetStartTimecode(), nullptr);  // the hook is done all the same
}

}  // namespace
}  // namespace ostwin_test
