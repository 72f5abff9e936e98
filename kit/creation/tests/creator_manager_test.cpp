// Tables of the descriptive values, the OP-Atom creators and the manager: identification limits,
// DMS-1 sets from a clip's news and scenario items (and the package name ffprobe reads), writer
// lists by channel count, refused clips that leave no file open, the audio creator's setters and
// sample cadence, durations, and Cancel.
#include <ostwin/identification.h>
#include <ostwin/mxf_atom_creator.h>
#include <ostwin/mxf_atom_manager.h>
#include <ostwin/mxf_atom_writer.h>

#include <hollin/clip_error.h>
#include <mostel/exception.h>
#include <vardo/DMS/descriptive_metadata.h>
#include <vardo/create_mxf.h>

#include <dirent.h>
#include <sys/resource.h>

#include <csignal>

#include "recording_support.h"

namespace ostwin_test {
namespace {

using namespace kivo_middle_creator;
using kivo_middle_clip_manager::CNews;
using kivo_middle_clip_manager::CScenario;

// The count includes the dot entries and the descriptor that opendir itself holds, so it is three
// more than the files really open. That surplus is the same on each call, which is why the tests
// compare two counts and never read one alone. If the directory cannot be opened the answer is 0.
int OpenFiles() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// Company and product take 1 to 16 characters, the version 1 to 4, and the UID must not be null.
// The row with everything wrong expects the company message, and the one with an empty version and
// a null UID expects the version message, so the first failing check decides.
TEST(Identification, LimitsAreCheckedInOrderAndAFailureKeepsTheOldValues) {
    const unsigned char uid[16] = {1};
    const std::string s16(16, 'c'), s17(17, 'c');
    struct Case {
        std::string company, product, version;
        const unsigned char* uid;
        const char* message;
    } cases[] = {
        {s16, s16, "1234", uid, ""},
        {s17, s16, "1234", uid, "Company name is invalid"},
        {"", "", "", nullptr, "Company name is invalid"},
        {"c", s17, "1234", uid, "Product name is invalid"},
        {"c", "", "1", uid, "Product name is invalid"},
        {"c", "p", "12345", uid, "Version is invalid"},
        {"c", "p", "", nullptr, "Version is invalid"},
        {"c", "p", "1", nullptr, "Product UID is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.company + "/" + c.product + "/" + c.version);
        Identification id;
        // Valid values go in first, so that a refused call has something to leave untouched. A
        // refused version of "12345" must still read back as "0.1", even though the company and
        // product before it were acceptable.
        id.SetIdentification("old", "older", "0.1", uid);
        EXPECT_EQ(Message([&] { id.SetIdentification(c.company, c.product, c.version, c.uid); }), c.message);
        // An empty expected message marks the row whose call must succeed. Only then do the
        // getters return the new values.
        const bool ok = std::string(c.message).empty();
        EXPECT_EQ(id.GetCompanyName(), ok ? c.company : "old");
        EXPECT_EQ(id.GetVersion(), ok ? c.version : "0.1");
        std::unique_ptr<Identification> copy(id.Clone());
        EXPECT_EQ(copy->GetProductName(), id.GetProductName());
        // The old values and the accepted row share this UID, so one comparison fits every row.
        EXPECT_EQ(std::memcmp(copy->GetProductUID(), uid, 16), 0);
    }
}

// The reporter is split at the first space: "Ada van Lind" gives "Ada" and "van Lind", while a
// name without a space fills both fields. The stored take has 16 bits: 65535 still fits, but 70000
// becomes 0 and not the 4464 that plain truncation would give. The scene number becomes decimal
// text, so its largest 32-bit value survives whole.
TEST(Dms1, SetsFromTheClipsNewsAndScenario) {
    struct Case {
        const char* reporter;
        unsigned long take, scene;
        const char* given;
        const char* family;
        unsigned short storedTake;
        const char* sceneText;
    } cases[] = {
        {"Ada Lind", 7, 12, "Ada", "Lind", 7, "12"},
        {"Solo", 65535, 1, "Solo", "Solo", 65535, "1"},
        {"Ada van Lind", 70000, 4294967295ul, "Ada", "van Lind", 0, "4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reporter);
        Recording rec(0);
        CNews news;
        ASSERT_EQ(rec.clip.CreateNews(news), 0);
        ASSERT_EQ(news.SetReporter(c.reporter), 0);
        ASSERT_EQ(news.SetPurpose("Harbour works"), 0);
        CScenario scenario;
        ASSERT_EQ(rec.clip.CreateScenario(scenario), 0);
        ASSERT_EQ(scenario.SetProgramName("Evening news"), 0);
        ASSERT_EQ(scenario.SetTakeNo(c.take), 0);
        ASSERT_EQ(scenario.SetSceneNo(c.scene), 0);
        ASSERT_EQ(rec.clip.SetUserClipName("Quay at dusk"), 0);

        // The shift is done before the OR and gives 0x10100007C, a standard with a bit set above
        // the lower 32. This needs an unsigned long of 64 bits.
        Dms1 dms1(rec.clip, 0x10000000ul << 4 | 0x0100007C, true);
        EXPECT_EQ(dms1.GetKind(), Dms1::KIND_DMS1);
        EXPECT_EQ(dms1.GetPackageName(), "Quay at dusk");
        dms1.SetPackageName("renewed");  // DMS-1 on: no change
        EXPECT_EQ(dms1.GetPackageName(), "Quay at dusk");
        const CDescriptiveMetadata* set = dms1.GetDescriptiveMetadata();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetVideoStd(), 0x0100007Cu);  // the lower 32 bits
        // The job function depends on the clip having a news item; the next test expects an empty
        // one without it.
        EXPECT_EQ(set->GetJobFunction(), "Journalist");
        EXPECT_EQ(set->GetFirstGivenName(), c.given);
        EXPECT_EQ(set->GetFamilyName(), c.family);
        EXPECT_EQ(set->GetProjectName(), "Harbour works");
        EXPECT_EQ(set->GetProjectNumber(), "Evening news");
        EXPECT_EQ(set->GetTakeNumber(), c.storedTake);
        EXPECT_EQ(set->GetSceneNumber(), c.sceneText);
    }
}

// With DMS-1 off, the package name starts as the clip's name, can be replaced, and comes with no
// descriptive set. With it on, the clip's name is also the fallback when the user clip name is
// missing or merely repeats the UMID.
TEST(Dms1, PackageNamesWithoutUserNameOrWithDms1Off) {
    Recording rec(0);
    std::string name, umid;
    ASSERT_EQ(rec.clip.GetName(name), 0);
    ASSERT_EQ(rec.clip.GetUMID(umid), 0);
    {
        Dms1 off(rec.clip, 0x0100007C, false);
        EXPECT_EQ(off.GetKind(), Dms1::KIND_PACKAGE_NAME);
        EXPECT_EQ(off.GetPackageName(), name);
        EXPECT_EQ(off.GetDescriptiveMetadata(), nullptr);
        off.SetPackageName("renewed");
        EXPECT_EQ(off.GetPackageName(), "renewed");
    }
    Dms1 noUserName(rec.clip, 0x0100007C, true);
    EXPECT_EQ(noUserName.GetPackageName(), name);
    EXPECT_EQ(noUserName.GetDescriptiveMetadata()->GetJobFunction(), "");  // no news item
    // A user name equal to the UMID counts as no name at all, so the clip's own name is expected
    // again.
    ASSERT_EQ(rec.clip.SetUserClipName(umid), 0);
    Dms1 umidName(rec.clip, 0x0100007C, true);
    EXPECT_EQ(umidName.GetPackageName(), name);
}

// Only 0, 1, 2, 4 and 8 channels are accepted. The refused counts lie between and just above them,
// so a plain upper limit would not pass this table.
TEST(AtomCreator, WritersByChannelCountAndRefusedClipsLeaveNoFileOpen) {
    struct Case {
        unsigned long channels;
        const char* message;
    } cases[] = {{0, ""}, {1, ""}, {2, ""}, {4, ""}, {8, ""}, {3, "Invalid clip type"}, {5, "Invalid clip type"},
                 {6, "Invalid clip type"}, {7, "Invalid clip type"}, {9, "Invalid clip type"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        // Each count gets a directory of its own, so the check for a missing video file cannot be
        // misled by what an earlier case wrote.
        Recording rec(c.channels, 0, vesk_test::ScratchDir() + "/" + std::to_string(c.channels));
        std::vector<unsigned long> bits(c.channels, 16);
        // One channel differs in sample size, so the creators must take the bits of each channel
        // separately. The guard is needed because clips with 0 or 1 channels have no second entry.
        if (c.channels > 1) bits[1] = 24;
        Describe(rec.clip, CCodec::DVCPROHD, k5994iDrop, 0x20000, bits);
        WriteHook hook(CCodec::DVCPROHD, k5994iDrop, nullptr);
        // Taken after the recording and the hook exist, so that any difference later comes from
        // the manager alone.
        const int before = OpenFiles();
        std::unique_ptr<MxfAtomManager> manager;
        EXPECT_EQ(Message([&] { manager = std::make_unique<MxfAtomManager>(0, MXFUMIDTag{}, rec.clip, hook, nullptr); }),
                  c.message);
        if (*c.message) {
            // The constructor threw, so the pointer is still null and no destructor of the manager
            // will run. Whatever it had opened must already be closed here.
            EXPECT_EQ(OpenFiles(), before);
            EXPECT_FALSE(std::filesystem::exists(VideoPath(rec.clip)));
            continue;
        }
        // One descriptor for the video and one for each channel: 8 channels add 9.
        EXPECT_EQ(OpenFiles(), before + 1 + static_cast<int>(c.channels));
        ASSERT_NE(manager->GetVideoWriter(), nullptr);
        for (unsigned long ch = 0; ch < c.channels; ++ch) {
            // The cast checks the concrete class and gives access to the file name, which ties
            // each index to the file of that same channel.
            auto* writer = dynamic_cast<MxfAtomWriter*>(manager->GetAudioWriter(ch));
            ASSERT_NE(writer, nullptr);
            EXPECT_EQ(std::string(writer->GetFileName()), AudioPath(rec.clip, ch));
        }
        // The first index past the end answers null and does not throw.
        EXPECT_EQ(manager->GetAudioWriter(c.channels), nullptr);
        EXPECT_EQ(std::string(dynamic_cast<MxfAtomWriter*>(manager->GetVideoWriter())->GetFileName()),
                  VideoPath(rec.clip));
        // Neither Close nor Cancel was called, so the destructor alone has to give back every
        // descriptor.
        manager.reset();
        EXPECT_EQ(OpenFiles(), before);
    }
}

TEST(AtomCreator, ALongGopClipIsRefusedBeforeAnyFileIsOpened) {
    Recording rec(2, 1);
    Describe(rec.clip, CCodec::AvcLongG(50, 1080), k5994iDrop, 0x20000, {16, 16});
    WriteHook hook(CCodec::AvcLongG(50, 1080), k5994iDrop, nullptr);
    const int before = OpenFiles();
    // The descriptor count alone would also match if a file had been opened and closed again; the
    // missing video file below shows that none was left behind.
    EXPECT_EQ(Message([&] { MxfAtomManager(0, MXFUMIDTag{}, rec.clip, hook, nullptr); }), "Long GOP is not support");
    EXPECT_EQ(OpenFiles(), before);
    EXPECT_FALSE(std::filesystem::exists(VideoPath(rec.clip)));
}

// GetMxfWriter checks the factory, then the file name, then the video standard. The test supplies
// them one at a time, so each call gets past the previous check and stops at the next.
TEST(AudioCreator, SettersAndTheSampleCadence) {
    MxfAudioCreator creator;
    EXPECT_EQ(creator.GetAudioSample(7), 0u);  // no standard yet
    EXPECT_EQ(Message([&] { creator.GetMxfWriter(nullptr); }), "code");
    // This factory is on the stack and its Release deletes the object, so the creator may clone it
    // but must not release it.
    TestFactory factory;
    EXPECT_EQ(Message([&] { creator.GetMxfWriter(&factory); }), "File name is empty");
    EXPECT_EQ(Message([&] { creator.SetMxfAudioFilePath(""); }), "Audio file name is empty");
    creator.SetMxfAudioFilePath(vesk_test::ScratchDir() + "/a.mxf");
    EXPECT_EQ(Message([&] { creator.GetMxfWriter(&factory); }), "video standard is invalid");
    // This differs from the accepted 0x0100007C only in its top bit.
    EXPECT_EQ(Message([&] { creator.SetVideoStandard(0x8100007C); }), "Invalid video standard");
    EXPECT_EQ(Message([&] { creator.SetBytesPerSample(4); }), "Invalid bytes per sample");
    // The index must be below the channel count, so 2 of 2 is already too far. The next call has a
    // good index but a count of 3, which is refused on its own.
    EXPECT_EQ(Message([&] { creator.SetChannel(2, 2, true); }), "Channel is over");
    EXPECT_EQ(Message([&] { creator.SetChannel(0, 3, false); }), "Invalid clip type");
    // The totals 8008 for 5 frames and 11212 for 7 fit a repeating run of 1600, 1604, 1600, 1604,
    // 1600 samples. Five frames give 3 x 1600 + 2 x 1604 = 8008, and the sixth and seventh add
    // 1600 + 1604. The other standards have a fixed step: 7 x 1920 = 13440 and 7 x 2002 = 14014.
    struct Rate {
        unsigned long standard, frames, samples;
    } rates[] = {{0x0100007C, 7, 11212}, {0x0200005E, 5, 8008}, {0x0200007C, 1, 1600}, {0x0200007C, 4, 6408},
                 {0x010000B2, 7, 13440}, {0x02000099, 1, 1920}, {0x020000B2, 0, 0},    {0x02000058, 7, 14014}};
    for (const Rate& r : rates) {
        creator.SetVideoStandard(r.standard);
        EXPECT_EQ(creator.GetAudioSample(r.frames), r.samples) << std::hex << r.standard << " " << r.frames;
    }
    // The standard set last in the loop stays in force and is the one the writer is made with.
    creator.SetChannel(1, 2, true);
    creator.SetBytesPerSample(3);
    // The caller owns the writer. It is declared after the factory, so it is destroyed first.
    std::unique_ptr<MxfWriter> writer(creator.GetMxfWriter(&factory));
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->GetDataOffset(), 32768u);
}

TEST(AtomManager, DurationsPackageNameAndCancel) {
    VESK_REQUIRE_TOOL("ffprobe");
    Recording rec(2);
    Describe(rec.clip, CCodec::DVCPROHD, k5994iDrop, 0x20000, {16, 16});
    ASSERT_EQ(rec.clip.SetUserClipName("Quay at dusk"), 0);
    const Bytes dv = MakeDV(rec.card.root + "/work", 3, "00:00:00;00");
    WriteHook hook(CCodec::DVCPROHD, k5994iDrop, nullptr);
    MxfAtomManager manager(0, MXFUMIDTag{}, rec.clip, hook, nullptr);
    CountingAllocator allocator;
    // A third of the stream per write, so each of the three frames goes in by itself.
    Feed(*manager.GetVideoWriter(), allocator, dv, dv.size() / 3);
    // Sizes are bytes of 16-bit sound, following the cadence of 1600, 1604 and 1600 samples: three
    // frames take 9608 bytes and two take 6408.
    const Bytes three(1600 * 2 + 1604 * 2 + 1600 * 2, 0), two(1600 * 2 + 1604 * 2, 0);
    Feed(*manager.GetAudioWriter(0), allocator, three, three.size());
    Feed(*manager.GetAudioWriter(1), allocator, two, two.size());
    // Video and channel 0 now hold three frames and channel 1 only two, so the shortest writer
    // sets the minimum and the durations differ.
    EXPECT_EQ(manager.GetDuration(), 3u);
    EXPECT_EQ(manager.GetMinDuration(), 2u);
    EXPECT_FALSE(manager.IsSameAvDuration());
    // The third frame of the cadence has 1600 samples, just enough to bring channel 1 level with
    // the others.
    Feed(*manager.GetAudioWriter(1), allocator, Bytes(1600 * 2, 0), 1600 * 2);
    EXPECT_EQ(manager.GetMinDuration(), 3u);
    EXPECT_TRUE(manager.IsSameAvDuration());

    Dms1 dms1(rec.clip, 0x0100007C, true);
    // This has to come before Cancel, which finishes the files; the package name probed at the end
    // is the one given here.
    manager.SetDms1(dms1);
    const std::string video = VideoPath(rec.clip);
    manager.Cancel();  // the files are finished, then the writers go
    EXPECT_EQ(manager.GetVideoWriter(), nullptr);
    EXPECT_EQ(manager.GetAudioWriter(0), nullptr);
    EXPECT_EQ(manager.GetDuration(), 0u);
    EXPECT_EQ(manager.GetMinDuration(), 0u);
    // With no writers left both durations are 0, and that counts as equal.
    EXPECT_TRUE(manager.IsSameAvDuration());
    // Without writers these three calls have nothing to work on and must simply return; an
    // exception from them would fail the test.
    manager.SetDataSize(rec.clip);
    manager.SetShotUMID(MXFUMIDTag{});
    manager.Close();
    const std::string format = Probe(video, "-show_entries format_tags=material_package_name");
    EXPECT_TRUE(Has(format, "material_package_name=Quay at dusk\n")) << format;
}

// The video file cannot grow by its footer (a file-size limit at its current size): the
// manager still finishes both audio files, then reports the video writer's failure.
TEST(AtomManager, CloseFinishesEveryFileThenThrowsTheFirstFailure) {
    VESK_REQUIRE_TOOL("ffprobe");
    Recording rec(2);
    Describe(rec.clip, CCodec::DVCPROHD, k5994iDrop, 0x20000, {16, 16});
    const Bytes dv = MakeDV(rec.card.root + "/work", 2, "00:00:00;00");
    WriteHook hook(CCodec::DVCPROHD, k5994iDrop, nullptr);
    MxfAtomManager manager(0, MXFUMIDTag{}, rec.clip, hook, nullptr);
    CountingAllocator allocator;
    Feed(*manager.GetVideoWriter(), allocator, dv, dv.size() / 2);
    // Two frames of sound, 1600 + 1604 = 3204 samples, which is the duration ffprobe must report
    // for each channel below.
    const Bytes pcm((1600 + 1604) * 2, 0);
    for (unsigned long c = 0; c < 2; ++c) Feed(*manager.GetAudioWriter(c), allocator, pcm, pcm.size());

    const std::string video = VideoPath(rec.clip);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when a file passes the limit. Ignored, it lets the
    // write fail with an error that the writer can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. It applies to
    // each file separately: the video is already at it, while the much smaller audio files still
    // have room for their endings.
    limit.rlim_cur = std::filesystem::file_size(video);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string outcome;
    try {
        manager.Close();
    } catch (const kivo_middle_common::Exception& e) {
        outcome = e.HasCode() ? "code" : e.GetMessage();
    }
    // The limit and the signal setting are put back before the checks, since the ffprobe processes
    // started below would inherit both.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(outcome, "code");
    for (unsigned long c = 0; c < 2; ++c) {
        const std::string sound = Probe(AudioPath(rec.clip, c), "-select_streams a:0 -show_entries stream=duration_ts");
        EXPECT_TRUE(Has(sound, "duration_ts=3204")) << sound;
    }
    manager.Close();  // every file is closed now: nothing more
}

// A clip being recorded whose video setting can be refused and whose audio settings record
// what they are told; an audio channel at or past `failingChannel` cannot be bound.
class FakeRecording : public kivo_middle_clip_manager::ICreatingClip {
public:
    // One class stands in for both kinds of setting, and the offset and size setters override the
    // functions of both bases. Those two write to the log; the other setters answer failure, so a
    // caller that relied on them would notice.
    struct Setting : kivo_middle_clip_manager::IAudioSetting, kivo_middle_clip_manager::IVideoSetting {
        explicit Setting(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
        bool SetImp(IAudioSetting*, kivo_middle_clip_manager::CRefer*) override { return false; }
        bool SetImp(IVideoSetting*, kivo_middle_clip_manager::CRefer*) override { return false; }
        long SetSamplingRate(unsigned long) override { return -1; }
        long SetBitsPerSample(unsigned long) override { return -1; }
        long SetStartByteOffset(unsigned long offset) override {
            log.push_back(name + " offset " + std::to_string(offset));
            return 0;
        }
        long SetDataSize(unsigned long long size) override {
            log.push_back(name + " size " + std::to_string(size));
            return 0;
        }
        long SetCodec(const CCodec&) override { return -1; }
        long SetFrameRate(unsigned long) override { return -1; }
        long SetVFRRatio(unsigned long, unsigned long, unsigned long) override { return -1; }
        long SetStartTimecode(const CTimecode&) override { return -1; }
        long SetEndTimecode(const CTimecode&) override { return -1; }
        long SetStartBinaryGroup(unsigned long) override { return -1; }
        long ClearStartBinaryGroup() override { return -1; }
        long SetPulldown(unsigned long) override { return -1; }
        long ClearPulldown() override { return -1; }
        long SetAspectRatio(unsigned long) override { return -1; }
        long ClearAspectRatio() override { return -1; }
        long SetUnusedOffset(unsigned long) override { return -1; }
        long ClearUnusedOffset() override { return -1; }
        long SetValidAudioFlag(bool) override { return -1; }
        // A reference to the fake's own log, so entries outlast the setting, but the fake must
        // outlive every handle bound to it.
        std::vector<std::string>& log;
        std::string name;
    };

    bool videoBinds = true;
    // The default lies far beyond the two channels used here, so no audio channel is refused
    // unless a test lowers it.
    unsigned long failingChannel = 99;
    std::vector<std::string> log;

    // A refusal comes before anything is allocated. Otherwise the refer owns the setting, and
    // dropping the local reference leaves its life to the handle. If SetImp refuses, that same
    // release destroys both and the caller gets -1.
    long GetVideoSetting(kivo_middle_clip_manager::IVideoSetting& item) override {
        if (!videoBinds) return kivo_middle_clip_manager::CLIP_ERR_NOT_SET;
        auto* setting = new Setting(log, "video");
        auto* refer = new OwnedRefer(setting);
        const bool bound = item.SetImp(setting, refer);
        refer->Release();  // the handle keeps the only reference
        return bound ? 0 : -1;
    }
    // The channel number goes into the setting's name, so the log shows which channel was told
    // what, as in "audio1 size 3200".
    long GetAudioSetting(unsigned long channel, kivo_middle_clip_manager::IAudioSetting& item) override {
        if (channel >= failingChannel) return kivo_middle_clip_manager::CLIP_ERR_NOT_SET;
        auto* setting = new Setting(log, "audio" + std::to_string(channel));
        auto* refer = new OwnedRefer(setting);
        const bool bound = item.SetImp(setting, refer);
        refer->Release();
        return bound ? 0 : -1;
    }

    // SetDataSize needs only the two getters above; the rest of the interface answers failure,
    // null or zero, or does nothing.
    long SetDuration(unsigned long) override { return -1; }
    long SetDataSource(unsigned long) override { return -1; }
    long SetStartDate(const CDateTime&) override { return -1; }
    long SetEndDate(const CDateTime&) override { return -1; }
    long SetRealTimeData(unsigned long) override { return -1; }
    long GetSubVoiceMemo(unsigned long, kivo_middle_clip_manager::IVoiceMemo&) override { return -1; }
    long DeleteCreatingSubVoiceMemo() override { return -1; }
    long GetSubProxy(kivo_middle_clip_manager::IProxy&) override { return -1; }
    long DeleteSubProxy() override { return -1; }
    long Register(kivo_middle_clip_manager::IClip&) override { return -1; }
    long RegisterTemp() override { return -1; }
    long Register3DRight(kivo_middle_clip_manager::IClip&) override { return -1; }
    long Cancel() override { return -1; }
    IFileIOFactory* GetSubFileIOFactory() override { return nullptr; }
    long Reinitialize(kivo_middle_clip_manager::IClip&) override { return -1; }
    long Get3DRightUMID(std::string&) override { return -1; }
    long Get3DRightName(std::string&) override { return -1; }
    long GetRenewName(std::string&) override { return -1; }
    kivo_middle_clip_manager::ICompoundWriter* GetCompoundWriter() override { return nullptr; }
    unsigned long GetSplitSize() override { return 0; }
    void SetSplitSize(unsigned long) override {}

private:
    // Destroys its setting with the last reference.
    struct OwnedRefer : kivo_middle_clip_manager::CRefer {
        explicit OwnedRefer(Setting* setting) : setting(setting) {}
        ~OwnedRefer() override { delete setting; }
        Setting* setting;
    };
};

// The order is video, then the channels by index, each with its offset before its size. An unbound
// video item is passed over, while an unbound audio item ends the call with an exception.
TEST(AtomManager, SetDataSizeSkipsAnUnboundVideoItemAndStopsAtAnUnboundAudioItem) {
    Recording rec(2);
    Describe(rec.clip, CCodec::DVCPROHD, k5994iDrop, 0x20000, {16, 16});
    WriteHook hook(CCodec::DVCPROHD, k5994iDrop, nullptr);
    MxfAtomManager manager(0, MXFUMIDTag{}, rec.clip, hook, nullptr);
    CountingAllocator allocator;
    const Bytes block(3200, 0);
    Feed(*manager.GetAudioWriter(0), allocator, block, block.size());
    // The same 3200 bytes in two writes of 1600, so the logged size has to be the running total
    // and not the last write.
    Feed(*manager.GetAudioWriter(1), allocator, block, 1600);

    FakeRecording fake;
    fake.videoBinds = false;
    manager.SetDataSize(fake);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"audio0 offset 32768", "audio0 size 3200", "audio1 offset 32768",
                                                  "audio1 size 3200"}));
    FakeRecording refusing;
    // Channel 0 can still be bound and channel 1 cannot, so the failure comes partway through.
    refusing.failingChannel = 1;
    EXPECT_EQ(Message([&] { manager.SetDataSize(refusing); }), "code");
    // What was set before the failure stays set. The video size is 0 because no frame was fed, yet
    // its data offset is already known.
    EXPECT_EQ(refusing.log, (std::vector<std::string>{"video offset 32768", "video size 0", "audio0 offset 32768",
                                                      "audio0 size 3200"}));
}

}  // namespace
}  // namespace ostwin_test
