// Salvage of interrupted one-file OP1b recordings: recordings made by the library's OP1b writer
// from x264 long-GOP frames and sox sound, left without footer and cut at many points, then
// salvaged and checked with ffprobe / ffmpeg and the library's own reader; the notifications,
// cancel, roll-out and out-of-range frames, and the refusals.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "assembled_files.h"
#include "mostel/log.h"
#include "op1b_recorder.h"
#include "op1b_source.h"
#include "vardo/create_mxf_op1b.h"
#include "vardo/mxf_utility.h"
#include "vardo/read_mxf_op1b.h"
#include "vardo/salvage_mxf_op1b.h"
#include "vesk_test/support.h"
#include "write_faults.h"

using namespace mxf_test;
using kivo_middle_common::LogCapture;
using op1b_test::Frame;
using op1b_test::PictureHashes;
using op1b_test::RandomIndex;
using op1b_test::Record;
using op1b_test::Recording;

namespace {

constexpr unsigned int k2398p = 0x02000058;  // 48 frames a block
constexpr unsigned int kBlockFrames = 48;
constexpr unsigned int kFullBlocks = 3;
constexpr unsigned int kRecordedFrames = kFullBlocks * kBlockFrames + 10;  // the fourth block was cut
constexpr unsigned int kHeaderRegion = 0x20000;
constexpr unsigned int kStartTC = ((10 * 60 + 34) * 60 + 12) * 24 + 5;  // 10:34:12:05 at 24 frames a second

uint8_t BCD(unsigned int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// The 4-byte timecode of a frame count at 24 frames a second: frames, seconds, minutes, hours.
std::vector<uint8_t> TimecodeBytes(unsigned int frames) {
    return {BCD(frames % 24), BCD(frames / 24 % 60), BCD(frames / 1440 % 60), BCD(frames / 86400 % 24)};
}

Bytes StartUMID() {
    Bytes umid(64);
    for (int i = 0; i < 64; ++i) umid[i] = static_cast<uint8_t>(0x30 + i);
    return umid;
}

// The kit's 512-byte user data with the frame's timecode and user bits (kind 1) and the UMID
// packs; unused bytes 0xFF so no start code can appear.
Bytes UserData(unsigned int timecodeFrames, unsigned int userBits) {
    Bytes area(512, 0xFF);
    uint8_t* units = area.data() + 28;
    PutUserDataUnit(units, 0, 0x13, TimecodeBytes(timecodeFrames));
    PutUserDataUnit(units, 1, 0x14, {static_cast<uint8_t>(0xA0 + userBits % 16), 0xB1, 0xC2, 0xD3});
    PutUMIDUnits(units, StartUMID());
    return area;
}

struct Source {
    std::vector<Frame> frames;  // stored order
    Bytes stream;               // the frames back to back
    std::vector<Bytes> channels;
};

// x264 closed GOPs of four (I B B P), the user data of each frame behind its delimiter, two sox
// channels of 16-bit sound.
Source MakeSource() {
    Source source;
    std::string listing;
    const unsigned int samples = static_cast<unsigned int>(DurationToAudioSample(k2398p, kRecordedFrames, 48000));
    const std::string synth = " synth " + std::to_string(samples) + "s sine ";
    const auto files = op1b_test::RunInFolder(
        "ffmpeg -v error -f lavfi -i testsrc2=size=160x96:rate=24000/1001 -frames:v " +
            std::to_string(kRecordedFrames) +
            " -pix_fmt yuv420p -f rawvideo %D/src.yuv && x264 --quiet --input-res 160x96 --fps 24000/1001 "
            "--keyint 4 --min-keyint 4 --no-scenecut --bframes 2 --b-pyramid none --b-adapt 0 --aud -o %D/lg.264 "
            "%D/src.yuv 2>/dev/null && sox -D -n -r 48000 -b 16 -e signed-integer -c 1 -L -t raw %D/ch0.raw" +
            synth + "440 && sox -D -n -r 48000 -b 16 -e signed-integer -c 1 -L -t raw %D/ch1.raw" + synth +
            "1000 && ffprobe -v error -show_entries frame=coded_picture_number,pict_type -of csv=p=0 %D/lg.264",
        {"lg.264", "ch0.raw", "ch1.raw"}, &listing);
    source.channels = {files[1], files[2]};
    std::vector<unsigned int> displayOf;
    source.frames = op1b_test::FramesWithUserData(
        files[0], listing, kRecordedFrames,
        [](unsigned int, unsigned int display) { return UserData(kStartTC + display, display); }, &displayOf);
    for (const Frame& frame : source.frames) source.stream.insert(source.stream.end(), frame.bytes.begin(), frame.bytes.end());
    return source;
}

const Source& TheSource() {
    static const Source source = MakeSource();
    return source;
}

MXFUMIDTag TheUMID() {
    MXFUMIDTag umid{};
    for (int i = 0; i < 32; ++i) umid.data[i] = static_cast<uint8_t>(0x60 + i);
    return umid;
}

// A recording of these tests: 23.98p, 16-bit sound, no start timecode (the salvage takes it from
// the frames).
Recording NewRecording() {
    Recording rec;
    rec.standard = k2398p;
    rec.bytesPerSample = 2;
    rec.umid = TheUMID();
    rec.packageName = "Take 1";
    rec.xml = "<Clip duration=\"unknown\"/>";
    return rec;
}

// Frames that are no picture but carry the user data where the salvage looks for it.
Frame PlainFrame(unsigned int index, uint8_t flags, int8_t temporalOffset) {
    Frame f;
    f.flags = flags;
    f.temporalOffset = temporalOffset;
    f.bytes.assign(2112 + 512 + 40 + index % 7, static_cast<uint8_t>(index));
    const Bytes area = UserData(kStartTC + index, index);
    const size_t at = (flags == 0xC4 || flags == 0x40) ? 2112 : 64;
    std::copy(area.begin(), area.end(), f.bytes.begin() + static_cast<long long>(at));
    return f;
}

std::vector<Frame> PlainFrames(unsigned int count) {
    std::vector<Frame> frames;
    for (unsigned int i = 0; i < count; ++i) frames.push_back(PlainFrame(i, i % 4 == 0 ? 0xC4 : 0x22, 0));
    return frames;
}

std::vector<Bytes> PlainChannels(unsigned int frames) {
    const size_t size = static_cast<size_t>(DurationToAudioSample(k2398p, frames, 48000)) * 2;
    std::vector<Bytes> channels(2, Bytes(size));
    for (size_t i = 0; i < size; ++i) {
        channels[0][i] = static_cast<uint8_t>(i * 3);
        channels[1][i] = static_cast<uint8_t>(i * 5);
    }
    return channels;
}

// Records every notification; can cancel the run when it sees a given progress value.
class Observer : public ISalvageMXFNotify {
public:
    explicit Observer(CSalvageMXFOp1b* salvage = nullptr, long cancelAt = -1)
        : mx_salvage(salvage), mx_cancelAt(cancelAt) {}
    void Notify(unsigned long kind, long value) override {
        std::lock_guard<std::mutex> lock(mx_mutex);
        mx_events.emplace_back(kind, value);
        if (mx_salvage && kind == 2 && mx_cancelAt >= 0 && value >= mx_cancelAt) mx_salvage->Cancel();
    }
    std::vector<std::pair<unsigned long, long>> Events() const {
        std::lock_guard<std::mutex> lock(mx_mutex);
        return mx_events;
    }
    long Finish() const {
        const auto events = Events();
        return events.empty() || events.back().first != 1 ? 99 : events.back().second;
    }

private:
    CSalvageMXFOp1b* mx_salvage;
    long mx_cancelAt;
    mutable std::mutex mx_mutex;
    std::vector<std::pair<unsigned long, long>> mx_events;
};

class SalvageOp1b : public ::testing::Test {
protected:
    void SetUp() override { dir_ = vesk_test::ScratchDir(); }
    // Files are named as a card names them: the 8 characters before the extension are the
    // package name.
    std::string Path(const std::string& name) const { return dir_ + "/" + name + ".MXF"; }
    std::string dir_;
};

// Block layout of the closed reference: the random index pack tells where each partition is.
long long BlockEnd(const std::vector<std::pair<uint64_t, uint32_t>>& rip, unsigned int blocks) {
    return static_cast<long long>(rip[1 + 8 * blocks].first);  // 8 partitions a block with two channels
}

TEST_F(SalvageOp1b, CutRecordingsKeepTheirCompleteBlocks) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    const Source& source = TheSource();
    ASSERT_EQ(source.frames.size(), kRecordedFrames);
    Recording rec = NewRecording();
    rec.frames = source.frames;
    rec.channels = source.channels;
    const std::string interrupted = Path("INTERRPT");
    const std::string closedPath = Path("COMPLETE");
    ASSERT_EQ(Record(interrupted, rec, false), 0);
    Recording full = rec;
    full.frames.resize(kFullBlocks * kBlockFrames);
    ASSERT_EQ(Record(closedPath, full, true), 0);
    const Bytes recorded = vesk_test::ReadFileBytes(interrupted);
    const Bytes closed = vesk_test::ReadFileBytes(closedPath);
    const auto reference = RandomIndex(closed);
    ASSERT_EQ(reference.size(), 1u + 8 * kFullBlocks + 1);
    const long long block1 = BlockEnd(reference, 1);
    const long long block2 = BlockEnd(reference, 2);
    const long long block3 = static_cast<long long>(reference.back().first);  // the footer
    ASSERT_LT(block3, static_cast<long long>(recorded.size()));
    // Where block 3's partitions are: [1 + 16] its picture essence, +3 the ANC index, +6 the
    // second sound channel.
    const long long third = static_cast<long long>(reference[17].first);
    const long long ancIndex3 = static_cast<long long>(reference[20].first);
    const long long sound3 = static_cast<long long>(reference[23].first);

    // The closed file answers that it needs no salvage; the interrupted one does not.
    {
        CSalvageMXFOp1b probe;
        ASSERT_TRUE(probe.SetFilename(closedPath.c_str()));
        EXPECT_TRUE(probe.IsCompletedFile());
        ASSERT_TRUE(probe.SetFilename(interrupted.c_str()));
        EXPECT_FALSE(probe.IsCompletedFile());
    }

    vesk_test::WriteFileBytes(dir_ + "/source.264", source.stream);
    const auto sourceHashes = PictureHashes("-i " + vesk_test::ShellQuote(dir_ + "/source.264"));
    ASSERT_EQ(sourceHashes.size(), kRecordedFrames);

    struct Case {
        const char* name;
        long long length;
        unsigned int blocks;
    };
    const Case cases[] = {
        {"as recorded (inside block 4's frames)", static_cast<long long>(recorded.size()), 3},
        {"inside a frame of block 2", block1 + 5000, 1},
        {"one byte short of block 2's end", block2 - 1, 1},
        {"at the edge of block 2", block2, 2},
        {"one byte past block 2", block2 + 1, 2},
        {"inside the partition pack opening block 3", third + 60, 2},
        {"inside block 3's ANC index partition pack", ancIndex3 + 100, 2},
        {"inside block 3's second sound channel", sound3 + 5000, 2},
        {"at the edge of block 3", block3, 3},
    };
    std::set<unsigned int> checked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("CLIP0001");
        Bytes cut(recorded.begin(), recorded.begin() + c.length);
        vesk_test::WriteFileBytes(path, cut);

        CSalvageMXFOp1b salvage;
        ASSERT_TRUE(salvage.SetFilename(path.c_str()));
        EXPECT_FALSE(salvage.IsCompletedFile());
        Observer observer;
        ASSERT_EQ(salvage.Salvage(&observer), 0);
        ASSERT_EQ(observer.Finish(), 0);
        const unsigned int frames = c.blocks * kBlockFrames;
        EXPECT_EQ(salvage.GetDuration(), frames);
        EXPECT_EQ(salvage.GetOrigin(), 0u);
        EXPECT_EQ(salvage.GetClipType(), 0x10102u);
        EXPECT_EQ(salvage.GetBytesPerSample(), 2);
        EXPECT_EQ(salvage.GetVideoStandard(), k2398p);
        EXPECT_EQ(salvage.GetDataOffset(), 0x20000u);
        EXPECT_EQ(salvage.GetAudioDataSize(), DurationToAudioSample(k2398p, frames, 48000) * 2);
        EXPECT_EQ(salvage.GetPackageName(), "CLIP0001");
        EXPECT_TRUE(salvage.GetUMID() == TheUMID());
        EXPECT_EQ(salvage.GetStartTimecode().GetTotalFrame(), kStartTC);
        long long videoBytes = 0;  // key, length and the frame padded to 4 bytes
        for (unsigned int i = 0; i < frames; ++i) videoBytes += 20 + (source.frames[i].bytes.size() + 3) / 4 * 4;
        EXPECT_EQ(salvage.GetVideoDataSize(), videoBytes);
        unsigned char umid[64];
        ASSERT_EQ(salvage.GetStartUMID(umid), 0);
        EXPECT_EQ(Bytes(umid, umid + 64), StartUMID());

        // The body up to the last complete block is untouched; footer and random index pack
        // follow it and nothing else does.
        const Bytes file = vesk_test::ReadFileBytes(path);
        const long long end = BlockEnd(reference, c.blocks);
        ASSERT_GT(file.size(), static_cast<size_t>(end));
        EXPECT_TRUE(std::equal(recorded.begin() + kHeaderRegion, recorded.begin() + end, file.begin() + kHeaderRegion));
        EXPECT_EQ(ToHex(file.data() + end, 14), "06 0E 2B 34 02 05 01 01 0D 01 02 01 01 04");
        const auto rip = RandomIndex(file);
        ASSERT_EQ(rip.size(), 1u + 8 * c.blocks + 1);
        EXPECT_TRUE(std::equal(rip.begin(), rip.end() - 1, reference.begin()));
        EXPECT_EQ(rip.back(), (std::pair<uint64_t, uint32_t>{static_cast<uint64_t>(end), 0}));
        EXPECT_EQ(BigEndian(file.data() + 44, 8), static_cast<uint64_t>(end));  // the header names the footer
        // The recording's creation date stays the material package's.
        long long dateAt = 0;
        unsigned long long dateSize = 0;
        ASSERT_TRUE(GetKeyParam(recorded.data(), kHeaderRegion, KEY_MATERIAL_PACKAGE, 0x4405, &dateAt, &dateSize));
        const Bytes date(recorded.begin() + dateAt, recorded.begin() + dateAt + 8);
        ASSERT_TRUE(GetKeyParam(file.data(), kHeaderRegion, KEY_MATERIAL_PACKAGE, 0x4405, &dateAt, &dateSize));
        EXPECT_EQ(Bytes(file.begin() + dateAt, file.begin() + dateAt + 8), date);
        const MXFTIMESTAMPTag created = salvage.GetCreationDate();
        EXPECT_EQ(created.year, BigEndian(date.data(), 2));
        EXPECT_EQ(created.month, date[2]);
        EXPECT_EQ(created.second, date[6]);

        // The library's reader.
        {
            Stream stream;
            CReadMXFOp1b reader;
            ASSERT_EQ(reader.Open(path.c_str(), stream.io), 0);
            EXPECT_EQ(reader.GetDuration(), frames);
            EXPECT_EQ(reader.GetAudioCh(), 2);
            EXPECT_EQ(reader.GetAudioDataSize(), static_cast<unsigned long long>(salvage.GetAudioDataSize()));
            MXFUMIDTag material{};
            ASSERT_EQ(reader.GetMaterialUID(material), 1);
            EXPECT_TRUE(material == TheUMID());
            EXPECT_EQ(reader.GetStartTimecode().GetTotalFrame(), kStartTC);
            Bytes xml(reader.GetXMLDataSize());
            ASSERT_EQ(reader.GetXMLData(xml.data()), 0);
            EXPECT_EQ(std::string(xml.begin(), xml.end()), "<Clip duration=\"unknown\"/>");
            for (unsigned int i : {0u, frames - 1}) {
                VIDEOFRAMEINFOTag info{};
                ASSERT_EQ(reader.GetVideoInfo(i, info), 0) << i;
                const Bytes& expected = source.frames[i].bytes;
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + static_cast<long long>(info.offset)));
            }
            // Stored frames: the last of a block is the second B picture of its I B B P group.
            CTimecode timecode;
            ASSERT_EQ(reader.GetTimecode(0, timecode, SEI_DATA_SUBCODE), 0);
            EXPECT_EQ(timecode.GetTotalFrame(), kStartTC);
            ASSERT_EQ(reader.GetTimecode(frames - 1, timecode, SEI_DATA_SUBCODE), 0);
            EXPECT_EQ(timecode.GetTotalFrame(), kStartTC + frames - 2);
        }

        // ffprobe and ffmpeg: the frame count, the pictures, the sound, the timecode and UMID.
        const std::string quoted = vesk_test::ShellQuote(path);
        const auto probe = vesk_test::Run(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames:stream_tags="
            "file_package_umid:format_tags=timecode,material_package_umid,material_package_name,company_name,product_name -of default=nw=1 " +
            quoted);
        ASSERT_EQ(probe.exitCode, 0) << probe.output;
        for (const std::string& line :
             {"nb_read_frames=" + std::to_string(frames), std::string("TAG:timecode=10:34:12:05"),
              std::string("TAG:material_package_name=CLIP0001"), std::string("TAG:company_name=Varnel"),
              std::string("TAG:product_name=Kivo"),
              "TAG:material_package_umid=0x" + ToHex(TheUMID().data, 32),
              // The picture's file package: byte 10 0x06, byte 23 one above the material's.
              std::string("TAG:file_package_umid=0x60616263646566676869066B6C6D6E6F707172737475767878797A7B7C7D7E7F")}) {
            std::string wanted = line;
            wanted.erase(std::remove(wanted.begin(), wanted.end(), ' '), wanted.end());
            EXPECT_NE(probe.output.find(wanted + "\n"), std::string::npos) << wanted << "\n" << probe.output;
        }
        // Pictures and sound once for each clip length.
        if (!checked.insert(c.blocks).second) continue;
        const auto hashes = PictureHashes("-i " + quoted + " -map 0:v");
        EXPECT_EQ(hashes, std::vector<std::string>(sourceHashes.begin(), sourceHashes.begin() + frames));
        const std::string pcm = dir_ + "/ch1.raw";
        ASSERT_EQ(vesk_test::Run("ffmpeg -v error -y -i " + quoted + " -map 0:a:1 -f s16le " +
                                 vesk_test::ShellQuote(pcm)).exitCode, 0);
        const Bytes sound = vesk_test::ReadFileBytes(pcm);
        const size_t soundBytes = static_cast<size_t>(DurationToAudioSample(k2398p, frames, 48000)) * 2;
        ASSERT_EQ(sound.size(), soundBytes);
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(), source.channels[1].begin()));
    }
}

// Progress rises to at most 90 over the scan, then 95, and the end comes as the finish
// notification; a cancel ends the run with -1 and leaves the file as it was.
TEST_F(SalvageOp1b, NotificationsAndCancel) {
    Recording rec = NewRecording();
    rec.clipType = 0x100;
    rec.frames = PlainFrames(4 * kBlockFrames + 5);
    const std::string path = Path("CANCEL01");
    ASSERT_EQ(Record(path, rec, false), 0);
    const Bytes before = vesk_test::ReadFileBytes(path);

    struct Case {
        const char* name;
        long cancelAt;  // progress value that triggers the cancel, -1 none
        long finish;
    };
    const Case cases[] = {
        {"cancel during the scan", 0, -1},
        {"cancel after the scan, before the file is rewritten", 95, -1},
        {"no cancel", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSalvageMXFOp1b salvage;
        ASSERT_TRUE(salvage.SetFilename(path.c_str()));
        salvage.Cancel();  // a cancel before the run does not count
        Observer observer(&salvage, c.cancelAt);
        ASSERT_EQ(salvage.Salvage(&observer), 0);
        const auto events = observer.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), (std::pair<unsigned long, long>{1, c.finish}));
        long last = -1;
        for (size_t i = 0; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].first, 2u) << i;
            EXPECT_GE(events[i].second, last) << i;
            // 95 closes the scan; no progress of 100 is sent.
            EXPECT_LE(events[i].second, events[i].second == 95 && i + 2 == events.size() ? 95 : 90) << i;
            last = events[i].second;
        }
        if (c.finish != 0) {
            EXPECT_EQ(vesk_test::ReadFileBytes(path), before);
            if (c.cancelAt == 0) {
                EXPECT_EQ(events.size(), 2u);  // one block scanned, then the stop
            }
        } else {
            EXPECT_EQ(events.size(), 4u + 2u);  // four blocks, 95, finish
            EXPECT_EQ(events[events.size() - 2].second, 95);
            EXPECT_EQ(salvage.GetDuration(), 4 * kBlockFrames);
        }
    }
}

// The rewrite writes footer and random index pack first, then the header region. A fault on the
// second write leaves the recording's own header with the footer behind the kept blocks: the
// file still asks for a salvage, and a second run completes it.
TEST_F(SalvageOp1b, AFaultBetweenFooterAndHeaderLeavesASalvageableFile) {
    Recording rec = NewRecording();
    rec.clipType = 0x100;
    rec.frames = PlainFrames(4 * kBlockFrames + 5);
    const std::string path = Path("FAULT001");
    ASSERT_EQ(Record(path, rec, false), 0);
    {
        CSalvageMXFOp1b salvage;
        ASSERT_TRUE(salvage.SetFilename(path.c_str()));
        Observer observer;
        mxf_test::WriteFaults faults(path, [](int ordinal, size_t, off_t) { return ordinal == 2; });
        ASSERT_EQ(salvage.Salvage(&observer), 0);
        EXPECT_EQ(observer.Finish(), -2);
        EXPECT_EQ(faults.Count(), 2);
        EXPECT_EQ(faults.Failed(), 1);
    }
    CSalvageMXFOp1b again;
    ASSERT_TRUE(again.SetFilename(path.c_str()));
    EXPECT_FALSE(again.IsCompletedFile());
    Observer observer;
    ASSERT_EQ(again.Salvage(&observer), 0);
    EXPECT_EQ(observer.Finish(), 0);
    EXPECT_EQ(again.GetDuration(), 4 * kBlockFrames);
    mxf_test::Stream stream;
    CReadMXFOp1b reader;
    ASSERT_EQ(reader.Open(path.c_str(), stream.io), 0);
    EXPECT_EQ(reader.GetDuration(), 4 * kBlockFrames);
}

// Cancel from another thread while the worker runs: either the run stopped before rewriting the
// file, or it salvaged it.
TEST_F(SalvageOp1b, CancelFromAnotherThread) {
    Recording rec = NewRecording();
    rec.clipType = 0x100;
    rec.frames = PlainFrames(3 * kBlockFrames + 5);
    const std::string path = Path("CANCEL02");
    ASSERT_EQ(Record(path, rec, false), 0);
    const Bytes before = vesk_test::ReadFileBytes(path);
    CSalvageMXFOp1b salvage;
    ASSERT_TRUE(salvage.SetFilename(path.c_str()));
    Observer observer;
    std::thread canceller([&] { salvage.Cancel(); });
    ASSERT_EQ(salvage.Salvage(&observer), 0);
    canceller.join();
    const long finish = observer.Finish();
    ASSERT_TRUE(finish == 0 || finish == -1) << finish;
    const Bytes after = vesk_test::ReadFileBytes(path);
    if (finish == -1) {
        EXPECT_EQ(after, before);
    } else {
        EXPECT_EQ(RandomIndex(after).size(), 1u + 3 * 4 + 1);
    }
}

// Roll-out frames at the end of the last complete block and out-of-range frames at the start of
// the first: 0 to 3 are honoured, 4 or more are logged and ignored.
TEST_F(SalvageOp1b, RollOutAndOutOfRangeFrames) {
    struct Case {
        const char* name;
        unsigned int rollOut;     // trailing entries of block 2 with a positive temporal offset
        unsigned int outOfRange;  // leading entries of block 1 flagged 0x3B
        unsigned int duration, container, origin;
        const char* message;
    };
    const Case cases[] = {
        {"none", 0, 0, 96, 96, 0, nullptr},
        {"three roll-out frames", 3, 0, 93, 96, 0, nullptr},
        {"four roll-out frames", 4, 0, 96, 96, 0, "Invalid RollOutFrame."},
        {"two out-of-range frames", 0, 2, 96, 96, 2, nullptr},
        {"four out-of-range frames", 0, 4, 96, 96, 0, "Invalid  OutOfRangeFrame."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec = NewRecording();
        rec.channels = PlainChannels(3 * kBlockFrames);
        rec.frames = PlainFrames(2 * kBlockFrames + 7);
        for (unsigned int i = 0; i < c.rollOut; ++i) rec.frames[2 * kBlockFrames - 1 - i].temporalOffset = 1;
        for (unsigned int i = 0; i < c.outOfRange; ++i) rec.frames[i] = PlainFrame(i, 0x3B, 0);
        // The first displayed frame is stored one place later.
        if (c.outOfRange) rec.frames[c.outOfRange].temporalOffset = 1;
        const std::string path = Path("ROLLOUT1");
        ASSERT_EQ(Record(path, rec, false), 0);
        LogCapture log;
        CSalvageMXFOp1b salvage;
        ASSERT_TRUE(salvage.SetFilename(path.c_str()));
        Observer observer;
        ASSERT_EQ(salvage.Salvage(&observer), 0);
        ASSERT_EQ(observer.Finish(), 0);
        EXPECT_EQ(salvage.GetDuration(), c.duration);
        EXPECT_EQ(salvage.GetOrigin(), c.origin);
        if (c.message) {
            EXPECT_TRUE(log.HasMessage(c.message));
        }
        // The start values come from the frame the origin's entry points at.
        const unsigned int shown = c.origin ? c.origin + 1 : 0;
        EXPECT_EQ(salvage.GetStartTimecode().GetTotalFrame(), kStartTC + shown);
        unsigned long bits = 0;
        ASSERT_EQ(salvage.GetStartUsersBit().GetData(&bits), 0);
        EXPECT_EQ(bits & 0xFF, 0xA0u + shown);

        Stream stream;
        CReadMXFOp1b reader;
        ASSERT_EQ(reader.Open(path.c_str(), stream.io), 0);
        EXPECT_EQ(reader.GetDuration(), c.duration);
        EXPECT_EQ(reader.GetContainerDuration(), c.container);
        EXPECT_EQ(reader.GetOrigin(), c.origin);
        EXPECT_EQ(RandomIndex(vesk_test::ReadFileBytes(path)).size(), 1u + 2 * 8 + 1);
    }
}

// A run whose header write failed leaves the new footer behind the kept blocks and the old
// header region in front: the file is salvaged again to the same clip.
TEST_F(SalvageOp1b, FooterLeftByAnEarlierRunIsSalvagedAgain) {
    Recording rec = NewRecording();
    rec.channels = PlainChannels(3 * kBlockFrames);
    rec.frames = PlainFrames(2 * kBlockFrames + 3);
    const std::string path = Path("AGAIN001");
    ASSERT_EQ(Record(path, rec, false), 0);
    const Bytes recorded = vesk_test::ReadFileBytes(path);
    CSalvageMXFOp1b salvage;
    ASSERT_TRUE(salvage.SetFilename(path.c_str()));
    Observer first;
    ASSERT_EQ(salvage.Salvage(&first), 0);
    ASSERT_EQ(first.Finish(), 0);
    Bytes file = vesk_test::ReadFileBytes(path);
    const auto rip = RandomIndex(file);
    std::copy(recorded.begin(), recorded.begin() + kHeaderRegion, file.begin());
    vesk_test::WriteFileBytes(path, file);

    CSalvageMXFOp1b again;
    ASSERT_TRUE(again.SetFilename(path.c_str()));
    EXPECT_FALSE(again.IsCompletedFile());
    Observer second;
    ASSERT_EQ(again.Salvage(&second), 0);
    ASSERT_EQ(second.Finish(), 0);
    EXPECT_EQ(again.GetDuration(), 2 * kBlockFrames);
    const Bytes result = vesk_test::ReadFileBytes(path);
    EXPECT_EQ(result.size(), file.size());
    EXPECT_EQ(RandomIndex(result), rip);
    Stream stream;
    CReadMXFOp1b reader;
    ASSERT_EQ(reader.Open(path.c_str(), stream.io), 0);
    EXPECT_EQ(reader.GetDuration(), 2 * kBlockFrames);
}

TEST_F(SalvageOp1b, Refusals) {
    LogCapture log;
    // Names the salvager refuses before touching a file.
    {
        CSalvageMXFOp1b salvage;
        EXPECT_FALSE(salvage.SetFilename(nullptr));
        EXPECT_FALSE(salvage.SetFilename(Path("MISSING1").c_str()));
        EXPECT_FALSE(salvage.SetFilename(std::string(300, 'a').c_str()));
        EXPECT_FALSE(salvage.IsCompletedFile());
        Observer observer;
        EXPECT_EQ(salvage.Salvage(nullptr), 0xFFF8FFFE);
        // Nothing named: the run fails.
        EXPECT_EQ(salvage.Salvage(&observer), 0);
        EXPECT_EQ(observer.Finish(), -2);
        EXPECT_EQ(observer.Events().size(), 1u);
    }
    Recording rec = NewRecording();
    rec.channels = PlainChannels(3 * kBlockFrames);
    rec.frames = PlainFrames(kBlockFrames + 2);
    const std::string path = Path("REFUSE01");
    ASSERT_EQ(Record(path, rec, false), 0);
    const Bytes recorded = vesk_test::ReadFileBytes(path);
    // A path too short to hold a package name, for a file that exists.
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const std::string shortPath = "/dev/fd/" + std::to_string(fd);
        ASSERT_LT(shortPath.size(), 12u);
        log.Clear();
        CSalvageMXFOp1b salvage;
        EXPECT_FALSE(salvage.SetFilename(shortPath.c_str()));
        EXPECT_TRUE(log.HasMessage("Invalid FileName."));
        ::close(fd);
    }
    // A file shorter than the header region.
    {
        vesk_test::WriteFileBytes(Path("SHORT001"), Bytes(recorded.begin(), recorded.begin() + 1000));
        CSalvageMXFOp1b salvage;
        EXPECT_FALSE(salvage.SetFilename(Path("SHORT001").c_str()));
    }

    struct Case {
        const char* name;
        std::function<Bytes()> make;
        const char* message;  // nullptr: no error record at all
    };
    const Case cases[] = {
        {"no complete block", [&] { return Bytes(recorded.begin(), recorded.begin() + kHeaderRegion + 5000); },
         "Duration is 0."},
        {"only the header region", [&] { return Bytes(recorded.begin(), recorded.begin() + kHeaderRegion); },
         "Duration is 0."},
        {"121 frames in a block",
         [&] {
             // The first block's pack, then 121 small elements.
             const unsigned int pack = 20 + recorded[19];
             Bytes file(recorded.begin(), recorded.begin() + kHeaderRegion + pack);
             for (int i = 0; i < 121; ++i) {
                 file.insert(file.end(), KEY_MPEG_ESSENCE_FRAME.data, KEY_MPEG_ESSENCE_FRAME.data + 16);
                 file.insert(file.end(), {0x83, 0x00, 0x00, 0x04, 1, 2, 3, 4});
             }
             return file;
         },
         "Invalid Partition Frame."},
        {"three sound channels",
         [&] {
             Recording three = rec;
             three.clipType = 0x103;
             three.channels.push_back(three.channels[0]);
             EXPECT_EQ(Record(Path("THREE001"), three, false), 0);
             return vesk_test::ReadFileBytes(Path("THREE001"));
         },
         nullptr},
        {"no picture descriptor",
         [&] {
             Bytes file = recorded;
             const Bytes key(KEY_CDCI_ESSENCE_DESCRIPTOR.data, KEY_CDCI_ESSENCE_DESCRIPTOR.data + 16);
             const auto at = std::search(file.begin(), file.begin() + 0x8000, key.begin(), key.end());
             EXPECT_NE(at, file.begin() + 0x8000);
             at[13] = 0x7F;
             return file;
         },
         "GetVideoStandard Error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = Path("BROKEN01");
        const Bytes bytes = c.make();
        vesk_test::WriteFileBytes(target, bytes);
        log.Clear();
        CSalvageMXFOp1b salvage;
        ASSERT_TRUE(salvage.SetFilename(target.c_str()));
        Observer observer;
        ASSERT_EQ(salvage.Salvage(&observer), 0);
        EXPECT_EQ(observer.Finish(), -2);
        EXPECT_EQ(salvage.GetDuration(), 0u);
        if (c.message) {
            EXPECT_TRUE(log.HasMessage(c.message));
        } else {
            EXPECT_TRUE(log.Records().empty()) << log.Records().front().message;
        }
        // Nothing was written.
        EXPECT_EQ(vesk_test::ReadFileBytes(target), bytes);
    }
}

}  // namespace
