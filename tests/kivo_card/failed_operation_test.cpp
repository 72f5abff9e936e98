// Clip operations that end without registering leave the card as it was. A record, copy,
// convert, trim or move is driven as a card root drives it (real 1080-line DV and PCM essence
// written by the caller, an interim save) and ended in each way short of registration: an
// observer refuses the new clip and the caller then cancels or drops it, the clip XML cannot be
// written, or the card fills while it is written. Afterwards every card holds the same files
// with the same bytes as before, and the stand-in host lists the same clips from it, with exit 0.
#include <hollin/audio.h>
#include <hollin/clip_handle.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/creating_copy_clip.h>
#include <hollin/location_manager.h>
#include <hollin/memo.h>
#include <hollin/video.h>
#include <hollin/xml/xml_convert.h>

#include <mostel/codec.h>
#include <mostel/datetime.h>

#include "card_essence_support.h"
#include "card_tree_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <vesk_test/support.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager::testing_support {
namespace {

constexpr long kNotify = 0xFFFCFFF7;

// Writes that fail: opening a path that contains `failPath` for writing (an I/O error), or any
// write past `room` more bytes (a full card: the write that crosses it is cut short).
struct WriteFaults {
    std::string failPath;
    long long room = -1;  // -1: no limit
};

class FaultFileIO : public IFileIO {
public:
    FaultFileIO(IFileIO* real, std::shared_ptr<WriteFaults> faults)
        : mx_real(real), mx_faults(std::move(faults)) {}
    bool Open(const char* path, int flags) override {
        const bool writing = (flags & (O_WRONLY | O_RDWR)) != 0;
        if (writing && !mx_faults->failPath.empty() &&
            std::string(path).find(mx_faults->failPath) != std::string::npos) {
            return false;
        }
        return mx_real->Open(path, flags);
    }
    bool Close() override { return mx_real->Close(); }
    long Write(const void* data, unsigned long length) override {
        long long& room = mx_faults->room;
        if (room < 0) return mx_real->Write(data, length);
        if (room == 0) return -1;
        const unsigned long taken =
            static_cast<unsigned long>(std::min<long long>(room, static_cast<long long>(length)));
        const long written = mx_real->Write(data, taken);
        if (written > 0) room -= written;
        return written;
    }
    long Read(void* buffer, unsigned long length) override { return mx_real->Read(buffer, length); }
    long long Seek(unsigned long long offset, int whence) override {
        return mx_real->Seek(offset, whence);
    }
    bool Stat(struct stat* info) override { return mx_real->Stat(info); }
    bool Stat(const char* path, struct stat* info) override { return mx_real->Stat(path, info); }
    bool Utime(const char* path, struct utimbuf* times) override {
        return mx_real->Utime(path, times);
    }
    bool FileRepair(const char* path) override { return mx_real->FileRepair(path); }
    bool Access(const char* path, int mode) override { return mx_real->Access(path, mode); }
    void Release() override {
        mx_real->Release();
        delete this;
    }

private:
    ~FaultFileIO() override = default;
    IFileIO* mx_real;
    std::shared_ptr<WriteFaults> mx_faults;
};

// The plain medium with the write faults; clones share them.
class WriteFaultFactory : public FaultFactory {
public:
    explicit WriteFaultFactory(std::shared_ptr<WriteFaults> faults)
        : mx_writes(std::move(faults)) {}
    IFileIO* GetFileIO(bool option) override {
        IFileIO* real = FaultFactory::GetFileIO(option);
        return real ? new FaultFileIO(real, mx_writes) : nullptr;
    }
    IFileIOFactory* Clone() override { return new WriteFaultFactory(mx_writes); }

private:
    std::shared_ptr<WriteFaults> mx_writes;
};

// A card's location manager over the write-fault medium.
struct LoadedCard {
    LoadedCard(const std::string& root, std::shared_ptr<WriteFaults> faults) : factory(faults) {
        manager.reset(
            CLocationManager::Load(root, &factory, CLocationManager::NONE, nullptr));
        EXPECT_TRUE(manager) << root;
    }
    ~LoadedCard() {
        if (manager) manager.release()->Unload();
    }
    ILocation& location() { return *manager->GetLocation(0); }
    WriteFaultFactory factory;
    std::unique_ptr<CLocationManager> manager;
};

class Observer : public IClipNotify {
public:
    explicit Observer(bool refuse) : mx_refuse(refuse) {}
    bool ClipAdded(IClip*) override { return !mx_refuse; }
    bool ClipDeleted(IClip*) override { return true; }
    bool ClipRenamed(const std::string&, const std::string&) override { return true; }
    bool FinishedCreating(ICreatingClip*) override { return true; }

private:
    bool mx_refuse;
};

template <class Item>
std::string FileOf(Item& item) {
    std::string path;
    EXPECT_EQ(item.GetFileName(path), 0);
    return path;
}

void WriteBytes(const std::string& path, std::size_t size, char seed) {
    std::filesystem::create_directories(path.substr(0, path.rfind('/')));
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Essence {
    Bytes dv;
    Bytes pcm[2];
};

// What the writer of a new clip puts on the card: its video and two audio channels as OP-Atom
// files under the clip's UMID, its thumbnail and its voice memos (finished).
void WriteNewClipFiles(IClip& clip, const Essence& essence) {
    std::string umid;
    ASSERT_EQ(clip.GetUMID(umid), 0);
    CVideoGetting video;
    ASSERT_EQ(clip.GetVideoGetting(video), 0);
    WriteDVFile(FileOf(video), essence.dv, umid);
    for (unsigned channel = 0; channel < 2; ++channel) {
        CAudioGetting audio;
        ASSERT_EQ(clip.GetAudioGetting(channel, audio), 0);
        WritePcmFile(FileOf(audio), channel, essence.pcm[channel], umid);
    }
    CThumbnail thumbnail;
    if (clip.GetThumbnail(thumbnail) == 0) WriteBytes(FileOf(thumbnail), 3000, 't');
    std::list<unsigned long> ids;
    ASSERT_EQ(clip.GetVoiceMemoIDList(ids), 0);
    for (unsigned long id : ids) {
        CVoiceMemo memo;
        ASSERT_EQ(clip.GetVoiceMemo(id, memo), 0);
        WriteBytes(FileOf(memo), 1200, 'm');
        ASSERT_EQ(memo.FinishCreate(), 0);
    }
}

// A new recording's values, essence, thumbnail, a text and a voice memo.
void FillRecording(CCreatingClip& recording, const Essence& essence) {
    CVideoSetting video;
    ASSERT_EQ(recording.GetVideoSetting(video), 0);
    ASSERT_EQ(video.SetCodec(CCodec::DVCPROHD), 0);
    ASSERT_EQ(video.SetFrameRate(0x8100007C), 0);
    CTimecode timecode;
    ASSERT_TRUE(CXMLConvert::StrToTC("01:00:00:00", timecode));
    ASSERT_EQ(video.SetStartTimecode(timecode), 0);
    ASSERT_EQ(video.SetAspectRatio(0x20000), 0);
    ASSERT_EQ(video.SetStartByteOffset(32768), 0);
    ASSERT_EQ(video.SetDataSize(essence.dv.size()), 0);
    ASSERT_EQ(video.SetValidAudioFlag(true), 0);
    for (unsigned long channel = 0; channel < 2; ++channel) {
        CAudioSetting audio;
        ASSERT_EQ(recording.GetAudioSetting(channel, audio), 0);
        ASSERT_EQ(audio.SetSamplingRate(48000), 0);
        ASSERT_EQ(audio.SetBitsPerSample(16), 0);
        ASSERT_EQ(audio.SetStartByteOffset(32768), 0);
        ASSERT_EQ(audio.SetDataSize(essence.pcm[channel].size()), 0);
    }
    ASSERT_EQ(recording.SetDuration(kFrames), 0);
    ASSERT_EQ(recording.SetDataSource(0), 0);
    CDateTime start;
    ASSERT_EQ(start.SetLocalTimeString("2026-12-14T09:30:00+09:00"), 0);
    ASSERT_EQ(recording.SetStartDate(start), 0);
    ASSERT_EQ(recording.SetEndDate(start), 0);
    ASSERT_EQ(recording.SetUserClipName("Harbour"), 0);
    CTextMemo text;
    ASSERT_EQ(recording.CreateTextMemo(text), 0);
    ASSERT_EQ(text.SetText("pier"), 0);
    ASSERT_EQ(text.SetOffset(1), 0);
    CVoiceMemo voice;
    ASSERT_EQ(recording.CreateVoiceMemo(voice), 0);
    ASSERT_EQ(voice.SetSamplingRate(12000), 0);
    ASSERT_EQ(voice.SetBitsPerSample(16), 0);
    CThumbnail thumbnail;
    ASSERT_EQ(recording.CreateThumbnail(thumbnail), 0);
    ASSERT_EQ(thumbnail.SetFrameOffset(2), 0);
    WriteNewClipFiles(recording, essence);
}

enum class Operation { Record, Copy, Convert, Trim, Move };
enum class Ending { RefusedThenCancelled, RefusedThenDropped, WriteFails, CardFull };

const char* NameOf(Operation operation) {
    static const char* const kNames[] = {"record", "copy", "convert", "trim", "move"};
    return kNames[static_cast<int>(operation)];
}

const char* NameOf(Ending ending) {
    static const char* const kNames[] = {"refused then cancelled", "refused then dropped",
                                         "clip XML not writable", "card full"};
    return kNames[static_cast<int>(ending)];
}

// Every file under `root` with its size, one "path size" line each, sorted.
std::vector<std::string> Listing(const std::string& root) {
    return Find(root, "-type f -printf '%P %s\\n'");
}

// `veskhost clips --json` of a card: its exit status and, as output, the document's clip list
// (the bundle's log lines and the card's folder left out).
vesk_test::CommandResult HostClips(const std::string& card) {
    vesk_test::CommandResult run = vesk_test::Run(
        std::string(VESK_VESKHOST) + " clips " + vesk_test::ShellQuote(VESK_BRANNIC) + " " +
        vesk_test::ShellQuote(card) + " --json 2>/dev/null");
    const std::size_t list = run.output.find("\"clips\": [");
    EXPECT_NE(list, std::string::npos) << run.output;
    if (list != std::string::npos) run.output.erase(0, list);
    return run;
}

// The new clip of `operation`, made from `source` on `from` (or, for a copy, on `to`), its
// files written as the caller writes them and saved once in between.
long Begin(Operation operation, std::unique_ptr<CCreatingClip>& handle, IClip& source,
           LoadedCard& from, LoadedCard& to, const Essence& essence) {
    long status = 0;
    switch (operation) {
        case Operation::Record: {
            handle = std::make_unique<CCreatingClip>(1, 2, 0);
            status = handle->CommonInitialize(from.location(), nullptr, nullptr, nullptr);
            if (status == 0) FillRecording(*handle, essence);
            break;
        }
        case Operation::Copy:
        case Operation::Convert:
        case Operation::Trim:
        case Operation::Move: {
            std::unique_ptr<CCreatingCopyClip> copy;
            if (operation == Operation::Copy) copy = std::make_unique<CCreatingCopyClip>();
            if (operation == Operation::Convert) copy = std::make_unique<CCreatingConvertClip>();
            if (operation == Operation::Trim) copy = std::make_unique<CCreatingTrimClip>();
            if (operation == Operation::Move) copy = std::make_unique<CCreatingMoveClip>();
            status = copy->Initialize(source, operation == Operation::Copy ? *to.manager
                                                                           : *from.manager);
            if (status == 0 && operation == Operation::Trim) {
                auto* trim = static_cast<CCreatingTrimClip*>(copy.get());
                status = trim->PruneMemo(0, 1);
                if (status == 0) status = trim->SetDuration(2);
            }
            // A move's essence is the source's, renamed; the others' the caller writes.
            if (status == 0 && operation != Operation::Move) WriteNewClipFiles(*copy, essence);
            handle = std::move(copy);
            break;
        }
    }
    if (status == 0) status = handle->RegisterTemp();
    return status;
}

struct Case {
    Operation operation;
    Ending ending;
};

// Ends the operation as the case says; every ending leaves the clip unregistered.
void End(const Case& c, std::unique_ptr<CCreatingClip>& handle, WriteFaults& faults) {
    Observer refusing(true);
    CClip out;  // bound by a Register that an observer refused
    switch (c.ending) {
        case Ending::RefusedThenCancelled:
        case Ending::RefusedThenDropped:
            ASSERT_EQ(handle->RegisterNotify(&refusing), 0);
            EXPECT_EQ(handle->Register(out), kNotify);
            if (c.ending == Ending::RefusedThenCancelled) {
                EXPECT_EQ(handle->Cancel(), 0);
            }
            break;
        case Ending::WriteFails:
            faults.failPath = "/CLIP/";
            EXPECT_NE(handle->Register(out), 0);
            EXPECT_EQ(handle->Cancel(), 0);
            break;
        case Ending::CardFull:
            // Room for part of the clip XML only.
            faults.room = 600;
            EXPECT_NE(handle->Register(out), 0);
            break;
    }
    handle.reset();
    out.release();
    faults = WriteFaults{};
}

// Every file of the listing holds the same bytes under both roots.
void ExpectSameBytes(const std::vector<std::string>& listing, const std::string& was,
                     const std::string& is) {
    for (const std::string& line : listing) {
        const std::string file = line.substr(0, line.rfind(' '));
        EXPECT_TRUE(vesk_test::ReadFileBytes(was + "/" + file) ==
                    vesk_test::ReadFileBytes(is + "/" + file))
            << file;
    }
}

TEST(FailedClipOperations, LeaveEveryCardAsItWas) {
    for (const char* tool : {"ffmpeg", "sox"}) VESK_REQUIRE_TOOL(tool);
    const std::string scratch = vesk_test::ScratchDir();
    const std::string pristine = scratch + "/pristine";
    Essence essence;
    essence.dv = MakeDV(scratch + "/work");
    for (unsigned channel = 0; channel < 2; ++channel)
        essence.pcm[channel] = MakePcm(scratch + "/work", channel);

    // The source card holds one recorded clip; the second card, a copy's destination, none.
    std::string sourceName;
    for (const char* card : {"/source", "/second"}) {
        WriteFaultFactory factory(std::make_shared<WriteFaults>());
        std::filesystem::create_directories(pristine + card);
        ASSERT_EQ(CLocationManager::InitEnv(pristine + card, &factory), 0);
    }
    {
        LoadedCard card(pristine + "/source", std::make_shared<WriteFaults>());
        CCreatingClip recording(1, 2, 0);
        ASSERT_EQ(recording.CommonInitialize(card.location(), nullptr, nullptr, nullptr), 0);
        FillRecording(recording, essence);
        CClip source;
        ASSERT_EQ(recording.Register(source), 0);
        ASSERT_EQ(source.GetName(sourceName), 0);
    }
    const std::vector<std::string> before[] = {Listing(pristine + "/source"),
                                               Listing(pristine + "/second")};
    ASSERT_EQ(before[0].size(), 6u);  // XML, video, two audio files, thumbnail, voice memo
    const auto clips = HostClips(pristine + "/source");
    ASSERT_EQ(clips.exitCode, 0) << clips.output;
    ASSERT_NE(clips.output.find("\"result\": \"0x00000000\""), std::string::npos) << clips.output;
    const auto noClips = HostClips(pristine + "/second");
    ASSERT_EQ(noClips.exitCode, 0) << noClips.output;

    std::vector<Case> cases;
    for (Operation operation : {Operation::Record, Operation::Copy, Operation::Convert,
                                Operation::Trim, Operation::Move}) {
        for (Ending ending : {Ending::RefusedThenCancelled, Ending::RefusedThenDropped,
                              Ending::WriteFails, Ending::CardFull}) {
            cases.push_back({operation, ending});
        }
    }
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.operation)) + ", " + NameOf(c.ending));
        const std::string root = scratch + "/case" + std::to_string(index++);
        const auto copied = vesk_test::Run("cp -a " + vesk_test::ShellQuote(pristine) + " " +
                                           vesk_test::ShellQuote(root));
        ASSERT_EQ(copied.exitCode, 0) << copied.output;
        auto faults = std::make_shared<WriteFaults>();
        {
            LoadedCard from(root + "/source", faults);
            LoadedCard to(root + "/second", faults);
            CClip source;
            ASSERT_EQ(source.Initialize(CClipName(sourceName, &from.location())), 0);
            ASSERT_EQ(source.Load(), 0);
            std::unique_ptr<CCreatingClip> handle;
            ASSERT_EQ(Begin(c.operation, handle, source, from, to, essence), 0);
            // The operation has put files on the card it writes.
            const std::string written = root + (c.operation == Operation::Copy ? "/second" : "/source");
            EXPECT_NE(Listing(written), before[c.operation == Operation::Copy ? 1 : 0]);
            End(c, handle, *faults);
            EXPECT_TRUE(source.CanPlay());
        }
        EXPECT_EQ(Listing(root + "/source"), before[0]);
        EXPECT_EQ(Listing(root + "/second"), before[1]);
        ExpectSameBytes(before[0], pristine + "/source", root + "/source");
        const auto after = HostClips(root + (c.operation == Operation::Copy ? "/second" : "/source"));
        EXPECT_EQ(after.exitCode, 0) << after.output;
        EXPECT_EQ(after.output, c.operation == Operation::Copy ? noClips.output : clips.output);
    }
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
