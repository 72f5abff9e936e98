// The one-file writer set over a compound writer double: the interleave order, the frame the
// hook sees, audio block sizes from cumulative sample counts, callback registration and the
// routing of completions by stream id, refusals of the compound writer, and bad channels.
#include <ostwin/identification.h>
#include <ostwin/mxf_1b_manager.h>

#include <hollin/essence_factory.h>
#include <mostel/exception.h>
#include <yorrin/timecode.h>

#include "recording_support.h"


namespace ostwin_test {
namespace {

using namespace kivo_middle_creator;
using kivo_middle_clip_manager::ICompoundWriter;

// A compound writer that records what it is given and can be told to refuse.
class CompoundDouble : public ICompoundWriter {
public:
    struct Video {
        long long size;
        int temporalOffset, keyFrameOffset, flags;
    };
    bool Open(const char*) override { return true; }
    long WriteXml(const void*, unsigned long size) override { return static_cast<long>(size); }
    bool Close() override { return true; }
    bool IsOpened() override { return true; }
    bool WriteThumbnail(const void*) override { return true; }
    long WriteVideo(StreamPiece* piece, unsigned char temporalOffset, unsigned char keyFrameOffset,
                    unsigned char flags) override {
        videos.push_back({piece->GetSize(), static_cast<signed char>(temporalOffset),
                          static_cast<signed char>(keyFrameOffset), flags});
        order += "V";
        return failWrites ? -1 : static_cast<long>(piece->GetSize());
    }
    long WriteAudio(StreamPiece* piece, unsigned char channel) override {
        order += std::to_string(channel);
        return failWrites ? -1 : static_cast<long>(piece->GetSize());
    }
    bool SetStartTimecode(CTimecode&) override { return !refuse; }
    bool SetPackageName(const std::string& name) override {
        packageName = name;
        return !refuse;
    }
    bool SetDescriptiveMetadata(CDescriptiveMetadata&) override {
        ++metadata;
        return !refuseMetadata;
    }
    unsigned long GetInterleaveFrame() override { return interleave; }
    bool RegisterCallback(IFileIOCallback* callback) override {
        ++registrations;
        if (refuseCallback) return false;
        registered = callback;
        return true;
    }
    unsigned long long GetCurrentOffset() override { return 12345; }

    unsigned long interleave = 4;
    bool refuse = false, refuseMetadata = false, refuseCallback = false, failWrites = false;
    std::vector<Video> videos;
    std::string order, packageName;
    int metadata = 0, registrations = 0;
    IFileIOCallback* registered = nullptr;
};

// Records the first byte of each frame it is given, with the flag.
struct HookDouble : Hook {
    void Write(StreamPiece* frame, bool flag) override {
        seen.push_back({frame->GetPointer()[0], flag});
    }
    std::vector<std::pair<unsigned char, bool>> seen;
};

struct CallbackLog : IFileIOCallback {
    void CallbackForWriteComplete(unsigned long bytes, int status, int id) override {
        calls.push_back({bytes, status, id});
    }
    struct Call {
        unsigned long bytes;
        int status, id;
        bool operator==(const Call& o) const { return bytes == o.bytes && status == o.status && id == o.id; }
    };
    std::vector<Call> calls;
};

// A buffer of `size` bytes starting with `first`, with the given index values.
TransmitBuffer Piece(CountingAllocator& allocator, unsigned char first, std::size_t size = 16, int temporal = 0,
                     int key = 0, unsigned char flags = 0xC0) {
    Bytes bytes(size, first);
    TransmitBuffer buffer(&allocator, bytes.data(), bytes.size());
    buffer.SetFrameData(flags, temporal, key);
    return buffer;
}

TEST(Mxf1bWriter, VideoAndAudioTakeTurnsInTheInterleaveOrder) {
    CompoundDouble compound;  // I = 4
    HookDouble hook;
    Mxf1bWriter video(&compound, 2, CFrameRate(0x4200005E), &hook);
    Mxf1bAudioWriter audio0(0, 4, video), audio1(1, 4, video);
    EssenceWriter* writers[3] = {&video, &audio0, &audio1};
    CountingAllocator allocator;
    // Each step writes through the one writer that may write; exactly one may at any time.
    std::string allowed;
    for (int step = 0; step < 15; ++step) {
        int may = -1;
        for (int w = 0; w < 3; ++w) {
            if (!writers[w]->MayWrite()) continue;
            EXPECT_EQ(may, -1) << "two writers may write at step " << step;
            may = w;
        }
        ASSERT_NE(may, -1) << "nobody may write at step " << step;
        allowed += may == 0 ? "V" : std::to_string(may - 1);
        TransmitBuffer buffer = Piece(allocator, static_cast<unsigned char>(step));
        EXPECT_EQ(writers[may]->Write(buffer), 16);
    }
    EXPECT_EQ(allowed, "VVVV01VVVV01VVV");
    EXPECT_EQ(compound.order, allowed);
    EXPECT_EQ(video.GetDuration(), 11u);
    EXPECT_EQ(video.GetDataSize(), 11u * 16);
    EXPECT_EQ(audio0.GetDataSize(), 2u * 16);
    EXPECT_EQ(video.GetCurrentOffset(), 12345u);
}

// A clip without sound: video may write every frame, past the first interleave period.
TEST(Mxf1bWriter, WithoutChannelsVideoKeepsItsTurn) {
    CompoundDouble compound;  // I = 4
    Mxf1bWriter video(&compound, 0, CFrameRate(0x4200005E), nullptr);
    CountingAllocator allocator;
    for (int step = 0; step < 13; ++step) {
        ASSERT_TRUE(video.MayWrite()) << "at frame " << step;
        TransmitBuffer buffer = Piece(allocator, static_cast<unsigned char>(step));
        EXPECT_EQ(video.Write(buffer), 16);
    }
    EXPECT_EQ(compound.order, std::string(13, 'V'));
    EXPECT_EQ(video.GetDuration(), 13u);
}

TEST(Mxf1bWriter, TheHookSeesTheFrameAtTheFirstTemporalOffset) {
    struct Case {
        int firstTemporalOffset;
        std::vector<std::pair<unsigned char, bool>> seen;
    } cases[] = {
        {0, {{0, true}}},
        {2, {{2, false}}},  // the third frame written
        {-1, {}},           // never
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstTemporalOffset);
        CompoundDouble compound;
        compound.interleave = 60;
        HookDouble hook;
        Mxf1bWriter video(&compound, 0, CFrameRate(0x4200005E), &hook);
        CountingAllocator allocator;
        for (unsigned char f = 0; f < 5; ++f) {
            TransmitBuffer buffer = Piece(allocator, f, 16, f == 0 ? c.firstTemporalOffset : 1 - f, -f, 0x22);
            video.Write(buffer);
        }
        EXPECT_EQ(hook.seen, c.seen);
        // The index values reach the compound writer as signed values.
        ASSERT_EQ(compound.videos.size(), 5u);
        EXPECT_EQ(compound.videos[0].temporalOffset, c.firstTemporalOffset);
        EXPECT_EQ(compound.videos[3].temporalOffset, -2);
        EXPECT_EQ(compound.videos[3].keyFrameOffset, -3);
        EXPECT_EQ(compound.videos[3].flags, 0x22);
    }
    // Without a hook the frames are written all the same.
    CompoundDouble compound;
    compound.interleave = 2;
    Mxf1bWriter video(&compound, 1, CFrameRate(0x4200005E), nullptr);
    CountingAllocator allocator;
    TransmitBuffer buffer = Piece(allocator, 1);
    EXPECT_EQ(video.Write(buffer), 16);
    // A hook that fails (a thumbnail that cannot be made) is reported, and the written frame
    // still counts.
    struct FailingHook : Hook {
        void Write(StreamPiece*, bool) override {
            throw kivo_middle_common::Exception("", "Write", "test", 1, "WriteDv",
                                                kivo_middle_common::ERROR_GENERAL);
        }
    } failing;
    Mxf1bWriter hooked(&compound, 1, CFrameRate(0x4200005E), &failing);
    TransmitBuffer first = Piece(allocator, 1);
    EXPECT_EQ(Message([&] { hooked.Write(first); }), "WriteDv");
    EXPECT_EQ(hooked.GetDuration(), 1u);
    TransmitBuffer second = Piece(allocator, 2);
    EXPECT_EQ(hooked.Write(second), 16);
    EXPECT_FALSE(hooked.MayWrite());
    EXPECT_TRUE(hooked.MayWriteAudio(0));
}

// Block k of a channel is the difference of the sizes of I x (k + 1) and I x k frames: at 29.97
// frames per second five frames hold 8008 samples, one frame the kit's cadence of 1600 to 1604.
TEST(Mxf1bWriter, AudioBlocksAreDifferencesOfCumulativeSizes) {
    struct Case {
        unsigned long rate;
        unsigned long interleave;
        unsigned char bytes;
        unsigned long blocks, samplesOverBlocks;  // samples of the first `blocks` blocks together
        unsigned long smallest, largest;          // samples of one block
    } cases[] = {
        {0x4200005E, 1, 2, 5, 8008, 1600, 1604},
        {0x4200005E, 1, 3, 5, 8008, 1600, 1604},
        {0x4200005E, 60, 2, 3, 3 * 96096, 96096, 96096},  // 2.002 seconds per block
        {0x4200005E, 60, 3, 3, 3 * 96096, 96096, 96096},
        {0x02000099, 50, 2, 3, 3 * 96000, 96000, 96000},
        {0x02000099, 50, 3, 3, 3 * 96000, 96000, 96000},
        {0x02000099, 1, 3, 4, 4 * 1920, 1920, 1920},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " I=" + std::to_string(c.interleave) + " bytes " +
                     std::to_string(c.bytes));
        CompoundDouble compound;
        compound.interleave = c.interleave;
        Mxf1bWriter video(&compound, 1, CFrameRate(c.rate), nullptr, c.bytes);
        Mxf1bAudioWriter audio(0, static_cast<int>(c.interleave), video);
        CountingAllocator allocator;
        unsigned long long total = 0;
        for (unsigned long k = 0; k < c.blocks; ++k) {
            const unsigned long long unit = audio.GetUnit();
            EXPECT_EQ(unit, video.GetAudioUnit(k));
            EXPECT_EQ(unit % c.bytes, 0u);
            EXPECT_GE(unit / c.bytes, c.smallest);
            EXPECT_LE(unit / c.bytes, c.largest);
            total += unit;
            TransmitBuffer block = Piece(allocator, 0, unit);
            EXPECT_EQ(audio.Write(block), static_cast<long long>(unit));
        }
        EXPECT_EQ(total, static_cast<unsigned long long>(c.samplesOverBlocks) * c.bytes);
        EXPECT_EQ(audio.GetDataSize(), total);
    }
}

TEST(Mxf1bWriter, CallbacksAreRegisteredInChannelOrder) {
    CompoundDouble compound;
    Mxf1bWriter video(&compound, 2, CFrameRate(0x4200005E), nullptr);
    CallbackLog v, a0, a1, other;
    EXPECT_FALSE(video.RegisterCallback(nullptr));
    EXPECT_FALSE(video.RegisterAudioCallback(0, &a0));  // no video callback yet
    // A refusal of the compound writer keeps nothing, so the next registration tries again.
    compound.refuseCallback = true;
    EXPECT_FALSE(video.RegisterCallback(&v));
    EXPECT_FALSE(video.RegisterAudioCallback(0, &a0));
    compound.refuseCallback = false;
    EXPECT_TRUE(video.RegisterCallback(&v));
    EXPECT_EQ(compound.registrations, 2);
    EXPECT_EQ(compound.registered, static_cast<IFileIOCallback*>(&video));
    EXPECT_FALSE(video.RegisterAudioCallback(1, &a1));  // channel 0 first
    Mxf1bAudioWriter audio0(0, 4, video), audio1(1, 4, video);
    EXPECT_TRUE(audio0.RegisterCallback(&a0));
    EXPECT_FALSE(audio0.RegisterCallback(&other));  // once per channel
    EXPECT_TRUE(audio1.RegisterCallback(&a1));
    // A second video callback replaces the first without asking the compound writer again.
    EXPECT_TRUE(video.RegisterCallback(&other));
    EXPECT_TRUE(video.RegisterCallback(&v));
    EXPECT_EQ(compound.registrations, 2);

    // Completions by stream id: 4 video, 5 + c channel c; the library's own ids reach nobody.
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 99, -1}) video.CallbackForWriteComplete(100 + id, id == 6 ? -1 : 0, id);
    EXPECT_EQ(v.calls, (std::vector<CallbackLog::Call>{{104, 0, 0}}));
    EXPECT_EQ(a0.calls, (std::vector<CallbackLog::Call>{{105, 0, 0}}));
    EXPECT_EQ(a1.calls, (std::vector<CallbackLog::Call>{{106, -1, 0}}));
    EXPECT_TRUE(other.calls.empty());

    // Nothing registered: nothing routed.
    Mxf1bWriter bare(&compound, 2, CFrameRate(0x4200005E), nullptr);
    bare.CallbackForWriteComplete(1, 0, 4);
}

TEST(Mxf1bWriter, RefusalsAndBadInputs) {
    EXPECT_EQ(Message([] { Mxf1bWriter(nullptr, 2, CFrameRate(0x4200005E), nullptr); }), "Mxf is 0");

    CompoundDouble compound;
    Mxf1bWriter video(&compound, 2, CFrameRate(0x4200005E), nullptr);
    CountingAllocator allocator;
    // A channel not below the channel count is refused and the interleave position stays.
    for (unsigned long channel : {2UL, 16UL, 17UL}) {
        SCOPED_TRACE(channel);
        TransmitBuffer block = Piece(allocator, 0);
        EXPECT_EQ(video.WriteAudio(channel, block), -1);
        EXPECT_TRUE(video.MayWrite());
    }
    EXPECT_EQ(compound.order, "");

    // Failed writes are answered unchanged and not counted in the sizes.
    compound.failWrites = true;
    Mxf1bAudioWriter audio(0, 4, video);
    for (int f = 0; f < 4; ++f) {
        TransmitBuffer frame = Piece(allocator, 0);
        EXPECT_EQ(video.Write(frame), -1);
    }
    TransmitBuffer block = Piece(allocator, 0);
    EXPECT_EQ(audio.Write(block), -1);
    EXPECT_EQ(video.GetDataSize(), 0u);
    EXPECT_EQ(audio.GetDataSize(), 0u);

    // The compound writer's refusals of the clip values throw code -1.
    CTimecode timecode(30, false);
    Recording rec(0);
    Dms1 named(rec.clip, 0x0200005E, false), described(rec.clip, 0x0200005E, true);
    ASSERT_EQ(named.GetDescriptiveMetadata(), nullptr);
    ASSERT_NE(described.GetDescriptiveMetadata(), nullptr);
    compound.failWrites = false;
    EXPECT_EQ(Message([&] { video.SetStartTimecode(timecode); }), "");
    EXPECT_EQ(Message([&] { video.SetDms1(named); }), "");
    EXPECT_EQ(compound.metadata, 0);
    EXPECT_EQ(Message([&] { video.SetDms1(described); }), "");
    EXPECT_EQ(compound.metadata, 1);
    EXPECT_EQ(compound.packageName, described.GetPackageName());
    compound.refuseMetadata = true;
    EXPECT_EQ(Message([&] { video.SetDms1(described); }, true), "code -1");
    EXPECT_EQ(Message([&] { video.SetDms1(named); }), "");
    compound.refuse = true;
    EXPECT_EQ(Message([&] { video.SetStartTimecode(timecode); }, true), "code -1");
    EXPECT_EQ(Message([&] { video.SetDms1(named); }, true), "code -1");
}

}  // namespace
}  // namespace ostwin_test
