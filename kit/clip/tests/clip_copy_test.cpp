// Copies, conversions, trims, moves and overwrites of clips recorded here on card trees: what the
// new clip takes over (UMID, name, memo IDs, attachments), what a long-GOP copy leaves unwritten,
// the sources each refuses, and that a move or an overwrite given up part-way leaves every file
// of the source or target as it was (cmp), the clip loadable and playable.
#include <hollin/audio.h>
#include <hollin/clip_handle.h>
#include <hollin/clip_status.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/creating_copy_clip.h>
#include <hollin/location_manager.h>
#include <hollin/memo.h>
#include <hollin/proxy.h>
#include <hollin/video.h>
#include <hollin/xml/xml_convert.h>

#include <mostel/codec.h>
#include <mostel/datetime.h>

#include "../xml/tests/clip_writer_support.h"
#include "ClipImp.h"
#include "card_essence_support.h"
#include "card_tree_support.h"
#include "clip_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager::testing_support {
namespace {

using Lines = std::vector<std::string>;
// These literals are unsigned, so where long has 64 bits the constants are positive: 0xFFFCFFFE is
// 4294770686, not a small negative number. Other statuses in these tests are cast to long for the
// same comparison.
constexpr long kInvalid = 0xFFFCFFFE;
constexpr long kNotify = 0xFFFCFFF7;
constexpr long kRenameFile = 0xFFFCFFE6;
// A refused rename is reported in two ways: a move's Initialize answers with this value, an
// overwrite's backup step with kRenameFile.
constexpr long kRenameRefused = -1;
// The text runs on through the closing tag of the root element, and GetUserArea is expected to
// give back exactly this, final newline included.
const char* const kUserArea = "<UserArea><Note>pier</Note></UserArea>\n</KivoMain>\n";

// A memo of a recorded source; offset -1: none.
struct Memo {
    // Record can't set an ID directly. It reaches this one by creating memos in order, so the IDs
    // in a list must rise and not repeat.
    unsigned long id;
    bool voice;
    long offset;
    // Used for text memos only; Record ignores it for a voice memo.
    std::string text;
};

// Specs are written as brace lists, so the order of these members matters: memos, thumbnail,
// proxy, real essence. Members left out keep the defaults given here.
struct Spec {
    std::vector<Memo> memos;
    bool thumbnail = true;
    bool proxy = false;
    bool realEssence = false;  // ffmpeg DV and sox PCM, else plain bytes
};

// A card root with a location manager over it; clips are recorded into its format-0 location.
struct ManagedCard {
    explicit ManagedCard(const std::string& fresh = "", const Lines& files = {})
        : card(files, 0, nullptr, fresh) {
        // The manager works on the card's root and factory, which is why card is declared before
        // it and built first.
        manager.reset(
            CLocationManager::Load(card.root, &card.factory, CLocationManager::NONE, nullptr));
        EXPECT_TRUE(manager);
    }
    ~ManagedCard() {
        // Unload ends the manager's life here. release() empties the pointer first so that the
        // unique_ptr doesn't delete the same object again, and the card is still there because
        // members are destroyed after this body.
        if (manager) manager.release()->Unload();
    }
    ILocation& location() { return *manager->GetLocation(0); }
    // Setting renames to 0 and renameCall to n makes the n-th rename from then on fail, counted
    // from 1. A renameCall of 0 turns the fault off.
    Faults& faults() { return card.factory.faults(); }
    Card card;
    std::unique_ptr<CLocationManager> manager;
};

// Logs the notifications in the order they arrive, so a test can compare the whole sequence at
// once. With refuse set, ClipAdded answers false, which makes Register fail with kNotify.
class Observer : public IClipNotify {
public:
    bool refuse = false;
    Lines lines;
    bool ClipAdded(IClip*) override {
        // Logged before the answer is given, so a refused clip leaves its line too.
        lines.push_back("added");
        return !refuse;
    }
    bool ClipDeleted(IClip*) override {
        lines.push_back("deleted");
        return true;
    }
    // Renames are accepted without a line, so the log can't show whether one took place.
    bool ClipRenamed(const std::string&, const std::string&) override { return true; }
    bool FinishedCreating(ICreatingClip*) override {
        lines.push_back("finished");
        return true;
    }
};

// ASSERT can only be used in functions returning void. This helper and the others that return a
// value use EXPECT, so after a failure they still hand back whatever the variable holds.
std::string Name(IClip& clip) {
    std::string name;
    EXPECT_EQ(clip.GetName(name), 0);
    return name;
}

std::string Umid(IClip& clip) {
    std::string umid;
    EXPECT_EQ(clip.GetUMID(umid), 0);
    return umid;
}

// Fits each item that has a single file behind GetFileName. A proxy has two files with getters of
// their own, so ItemFiles asks it directly.
template <class Item>
std::string FileOf(Item& item) {
    std::string path;
    EXPECT_EQ(item.GetFileName(path), 0);
    return path;
}

// Every file of a clip's items: video, audio channels, thumbnail, voice memos, proxy.
Lines ItemFiles(IClip& clip) {
    // The order is fixed and callers index into it. With two audio channels, a thumbnail, one
    // voice memo and a proxy, video is 0, audio 1 and 2, the thumbnail 3, the voice memo 4 and the
    // proxy files 5 and 6. Items that are absent are skipped, so later ones move up.
    Lines files;
    CVideoGetting video;
    if (clip.GetVideoGetting(video) == 0) files.push_back(FileOf(video));
    for (unsigned long channel = 0; channel < clip.GetAudioChannel(); ++channel) {
        CAudioGetting audio;
        if (clip.GetAudioGetting(channel, audio) == 0) files.push_back(FileOf(audio));
    }
    CThumbnail thumbnail;
    if (clip.GetThumbnail(thumbnail) == 0) files.push_back(FileOf(thumbnail));
    std::list<unsigned long> ids;
    EXPECT_EQ(clip.GetVoiceMemoIDList(ids), 0);
    for (unsigned long id : ids) {
        CVoiceMemo memo;
        EXPECT_EQ(clip.GetVoiceMemo(id, memo), 0);
        files.push_back(FileOf(memo));
    }
    CProxy proxy;
    if (clip.GetProxy(proxy) == 0) {
        std::string path;
        EXPECT_EQ(proxy.GetAVFileName(path), 0);
        files.push_back(path);
        EXPECT_EQ(proxy.GetRTMFileName(path), 0);
        files.push_back(path);
    }
    return files;
}

// The memos as "id text|voice offset text" lines in ID order.
Lines Memos(IClip& clip) {
    Lines lines;
    // Text and voice memos come from two separate lists but share one range of IDs. The map merges
    // them and sorts by number, so text memos 0 and 5 and voice memo 2 come out as 0, 2, 5.
    std::map<unsigned long, std::string> byID;
    std::list<unsigned long> ids;
    EXPECT_EQ(clip.GetTextMemoIDList(ids), 0);
    for (unsigned long id : ids) {
        CTextMemo memo;
        EXPECT_EQ(clip.GetTextMemo(id, memo), 0);
        unsigned long offset = 0;
        std::string text;
        // A non-zero status is how a memo without an offset shows itself. It becomes "-", which
        // keeps it apart from a memo at offset 0.
        const bool hasOffset = memo.GetOffset(offset) == 0;
        EXPECT_EQ(memo.GetText(text), 0);
        byID[id] = "text " + (hasOffset ? std::to_string(offset) : "-") + " " + text;
    }
    EXPECT_EQ(clip.GetVoiceMemoIDList(ids), 0);
    for (unsigned long id : ids) {
        CVoiceMemo memo;
        EXPECT_EQ(clip.GetVoiceMemo(id, memo), 0);
        unsigned long offset = 0;
        // The condition of ?: is finished before either branch is evaluated, so offset is filled
        // by the time it is turned into text.
        byID[id] = "voice " + (memo.GetOffset(offset) == 0 ? std::to_string(offset) : "-");
    }
    for (const auto& entry : byID) lines.push_back(std::to_string(entry.first) + " " + entry.second);
    return lines;
}

// Thumbnail values and proxy format as one line ("none" for an absent item).
std::string Attachments(IClip& clip) {
    std::string line;
    CThumbnail thumbnail;
    unsigned long offset = 0, width = 0, height = 0;
    // The calls stop at the first one that fails. A thumbnail lacking its offset or a dimension
    // therefore reads "thumbnail none", just like one that isn't there.
    if (clip.GetThumbnail(thumbnail) == 0 && thumbnail.GetFrameOffset(offset) == 0 &&
        thumbnail.GetWidth(width) == 0 && thumbnail.GetHeight(height) == 0) {
        line += "thumbnail " + std::to_string(offset) + " " + std::to_string(width) + "x" +
                std::to_string(height);
    } else {
        line += "thumbnail none";
    }
    CProxy proxy;
    if (clip.GetProxy(proxy) != 0) return line + ", proxy none";
    CProxyString text(proxy);
    // With the original channels added below, a full line reads "thumbnail 2 80x60, proxy MP4
    // MPEG-4 1000000 352x240 2 64000 0 2 1 3".
    line += ", proxy " + text.GetFileFormat() + " " + text.GetVideoCodec() + " " +
            text.GetVideoBitRate() + " " + text.GetResolution() + " " + text.GetAudioChannel() +
            " " + text.GetAudioBitRate();
    unsigned long channels = 0;
    EXPECT_EQ(proxy.GetAudioChannel(channels), 0);
    for (unsigned long channel = 0; channel < channels; ++channel) {
        CProxyAudio audio;
        std::vector<unsigned long> original;
        EXPECT_EQ(proxy.GetAudio(channel, audio), 0);
        EXPECT_EQ(audio.GetOriginalChannel(original), 0);
        // The source channels of all proxy channels follow each other as one flat list, with no
        // mark where one proxy channel ends and the next begins.
        for (unsigned long o : original) line += " " + std::to_string(o);
    }
    return line;
}

// `size` bytes that differ from file to file.
void WriteBytes(const std::string& path, std::size_t size, char seed) {
    // The path must contain a slash: what stands before the last one is created as the folder,
    // since the card may not have it yet.
    std::filesystem::create_directories(path.substr(0, path.rfind('/')));
    std::string bytes(size, '\0');
    // Each byte is 7 above the one before and wraps at 256, so seed 'a' (97) gives 97, 104, 111
    // and so on. Files with different seeds differ from their first byte, which lets cmp notice a
    // swapped file.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
    std::ofstream(path, std::ios::binary) << bytes;
}

// What the caller of a copy does: every item's file written, the voice memos finished.
void WriteItemFiles(IClip& clip) {
    // Takes the names from the clip itself, so it also suits clips without a thumbnail, voice memo
    // or proxy.
    for (const std::string& file : ItemFiles(clip)) WriteBytes(file, 100, 'c');
    std::list<unsigned long> ids;
    ASSERT_EQ(clip.GetVoiceMemoIDList(ids), 0);
    for (unsigned long id : ids) {
        CVoiceMemo memo;
        ASSERT_EQ(clip.GetVoiceMemo(id, memo), 0);
        ASSERT_EQ(memo.FinishCreate(), 0);
    }
}

// The descriptive values as one line, "-" for each one missing: user clip name, shot mark,
// creator, shooter, device, scenario, news, shooting location, user area.
std::string Descriptive(IClip& clip) {
    std::string line;
    // Each value is read before it is added.
    const auto text = [&line](long status, const std::string& value) {
        // Each value brings its own trailing space; the last one is removed at the end of the
        // function.
        line += (status == 0 ? value : std::string("-")) + " ";
    };
    const auto number = [&text](long status, long value) {
        text(status, std::to_string(value));
    };
    std::string value;
    bool mark = false;
    unsigned long scene = 0;
    long height = 0;
    // The status is stored in a statement of its own before the value is used. Arguments of one
    // call may be evaluated in any order, so a number passed by value could otherwise be read
    // before the getter had filled it.
    long status = clip.GetUserClipName(value);
    text(status, value);
    status = clip.GetShotMark(mark);
    number(status, mark);
    status = clip.GetCreator(value);
    text(status, value);
    status = clip.GetShooter(value);
    text(status, value);
    CDevice device;
    // Status 1 stands for "no device" and only has to be non-zero, as text then writes "-" and
    // ignores what value still holds from the getter before.
    status = clip.GetDevice(device) == 0 ? device.GetManufacturer(value) : 1;
    text(status, value);
    // Asked even when the clip has no device, so a missing group still fills both of its places. A
    // clip without a shooting location likewise ends in "- -" for place name and altitude.
    status = device.GetModelName(value);
    text(status, value);
    CScenario scenario;
    status = clip.GetScenario(scenario) == 0 ? scenario.GetProgramName(value) : 1;
    text(status, value);
    status = scenario.GetSceneNo(scene);
    number(status, static_cast<long>(scene));
    CNews news;
    status = clip.GetNews(news) == 0 ? news.GetReporter(value) : 1;
    text(status, value);
    CShootingLocation place;
    status = clip.GetShootingLocation(place) == 0 ? place.GetPlaceName(value) : 1;
    text(status, value);
    status = place.GetAltitude(height);
    number(status, height);
    status = clip.GetUserArea(value);
    text(status, value);
    line.pop_back();
    return line;
}

const Bytes& Dv(const std::string& work) {
    // Made on the first call and kept for the rest of the process, so a test that records several
    // clips runs ffmpeg once. The folder passed by later calls is not used.
    static const Bytes dv = MakeDV(work);
    return dv;
}

// A clip recorded into `location` with video, two audio channels, descriptive values and the
// attachments of `spec`, every item's file written, and registered into `out`.
void Record(ILocation& location, const Spec& spec, CClip& out, const std::string& work) {
    CCreatingClip recording(1, 2, 0);
    ASSERT_EQ(recording.CommonInitialize(location, nullptr, nullptr, nullptr), 0);
    // Read before any essence is written, because the MXF files must carry the same UMID as the
    // clip they belong to.
    const std::string umid = Umid(recording);
    CVideoGetting videoFile;
    ASSERT_EQ(recording.GetVideoGetting(videoFile), 0);
    // The size the clip declares for plain bytes, 1440000. The file itself gets only 4096 bytes,
    // so tests on such clips can compare the declared value but not probe the essence.
    unsigned long long videoSize = 3 * 480000;
    // Declared outside the loop because the audio settings further down still need the sizes.
    Bytes pcm[2];
    if (spec.realEssence) {
        const Bytes& dv = Dv(work);
        WriteDVFile(FileOf(videoFile), dv, umid);
        videoSize = dv.size();
        for (unsigned channel = 0; channel < 2; ++channel) {
            CAudioGetting audio;
            ASSERT_EQ(recording.GetAudioGetting(channel, audio), 0);
            pcm[channel] = MakePcm(work, channel);
            WritePcmFile(FileOf(audio), channel, pcm[channel], umid);
        }
    } else {
        WriteBytes(FileOf(videoFile), 4096, 'v');
        for (unsigned channel = 0; channel < 2; ++channel) {
            CAudioGetting audio;
            ASSERT_EQ(recording.GetAudioGetting(channel, audio), 0);
            // The seeds are 'a' and 'b', so the two channels never hold the same bytes.
            WriteBytes(FileOf(audio), 2048, static_cast<char>('a' + channel));
        }
    }
    CVideoSetting video;
    ASSERT_EQ(recording.GetVideoSetting(video), 0);
    ASSERT_EQ(video.SetCodec(CCodec::DVCPROHD), 0);
    ASSERT_EQ(video.SetFrameRate(0x8100007C), 0);
    CTimecode timecode;
    ASSERT_TRUE(CXMLConvert::StrToTC("01:00:00:00", timecode));
    ASSERT_EQ(video.SetStartTimecode(timecode), 0);
    ASSERT_EQ(video.SetAspectRatio(0x20000), 0);
    ASSERT_EQ(video.SetStartByteOffset(32768), 0);
    ASSERT_EQ(video.SetDataSize(videoSize), 0);
    ASSERT_EQ(video.SetValidAudioFlag(true), 0);
    for (unsigned long channel = 0; channel < 2; ++channel) {
        CAudioSetting audio;
        ASSERT_EQ(recording.GetAudioSetting(channel, audio), 0);
        ASSERT_EQ(audio.SetSamplingRate(48000), 0);
        ASSERT_EQ(audio.SetBitsPerSample(16), 0);
        ASSERT_EQ(audio.SetStartByteOffset(32768), 0);
        // Real sound declares its true size. For plain bytes the figure is only a declared one, as
        // each of those files holds 2048 bytes.
        ASSERT_EQ(audio.SetDataSize(spec.realEssence ? pcm[channel].size() : 9610), 0);
    }
    ASSERT_EQ(recording.SetDuration(kFrames), 0);
    ASSERT_EQ(recording.SetDataSource(0), 0);
    CDateTime start;
    ASSERT_EQ(start.SetLocalTimeString("2026-12-14T09:30:00+09:00"), 0);
    ASSERT_EQ(recording.SetStartDate(start), 0);
    ASSERT_EQ(recording.SetEndDate(start), 0);
    ASSERT_EQ(recording.SetShotMark(true), 0);
    ASSERT_EQ(recording.SetUserClipName("Harbour"), 0);
    ASSERT_EQ(recording.SetCreator("Mika"), 0);
    ASSERT_EQ(recording.SetShooter("Ola"), 0);
    CDevice device;
    ASSERT_EQ(recording.CreateDevice(device), 0);
    ASSERT_EQ(device.SetManufacturer("Kivo"), 0);
    ASSERT_EQ(device.SetModelName("K-100"), 0);
    CScenario scenario;
    ASSERT_EQ(recording.CreateScenario(scenario), 0);
    ASSERT_EQ(scenario.SetProgramName("Evening"), 0);
    ASSERT_EQ(scenario.SetSceneNo(7), 0);
    CNews news;
    ASSERT_EQ(recording.CreateNews(news), 0);
    ASSERT_EQ(news.SetReporter("Ada"), 0);
    CShootingLocation place;
    ASSERT_EQ(recording.CreateShootingLocation(place), 0);
    ASSERT_EQ(place.SetPlaceName("Quay"), 0);
    ASSERT_EQ(place.SetAltitude(-12), 0);
    ASSERT_EQ(place.SetLongitude(139.75), 0);
    ASSERT_EQ(place.SetLatitude(35.5), 0);
    ASSERT_EQ(place.SetSource(0), 0);
    ASSERT_EQ(recording.SetUserArea(kUserArea), 0);

    // Memo IDs follow creation order: placeholders fill the gaps and go again.
    std::vector<unsigned long> placeholders;
    // Here id counts the memos created so far and at points to the next one wanted. For IDs 0, 2
    // and 5 the loop makes memo 0, a placeholder 1, memo 2, placeholders 3 and 4, then memo 5. An
    // ID that repeats or falls back would never be met, and the loop would go on making
    // placeholders.
    for (unsigned long id = 0, at = 0; at < spec.memos.size(); ++id) {
        const Memo& memo = spec.memos[at];
        if (memo.id != id) {
            CTextMemo placeholder;
            ASSERT_EQ(recording.CreateTextMemo(placeholder), 0);
            placeholders.push_back(id);
            // Here at stays where it is, so the same wanted memo is compared with the next ID.
            continue;
        }
        ++at;
        if (memo.voice) {
            CVoiceMemo voice;
            ASSERT_EQ(recording.CreateVoiceMemo(voice), 0);
            ASSERT_EQ(voice.SetSamplingRate(12000), 0);
            ASSERT_EQ(voice.SetBitsPerSample(16), 0);
            // A negative offset means the setter isn't called at all, and Memos later shows "-"
            // for the memo.
            if (memo.offset >= 0) {
                ASSERT_EQ(voice.SetOffset(memo.offset), 0);
            }
            ASSERT_EQ(voice.FinishCreate(), 0);
            // Size and seed both depend on the ID, so the files of two voice memos can't be taken
            // for each other.
            WriteBytes(FileOf(voice), 1000 + id, static_cast<char>('m' + id));
        } else {
            CTextMemo text;
            ASSERT_EQ(recording.CreateTextMemo(text), 0);
            ASSERT_EQ(text.SetText(memo.text), 0);
            if (memo.offset >= 0) {
                ASSERT_EQ(text.SetOffset(memo.offset), 0);
            }
        }
    }
    // Deleted only after the last memo exists, so that no wanted memo can be given an ID freed by
    // a placeholder.
    for (unsigned long id : placeholders) ASSERT_EQ(recording.DeleteMemo(id), 0);
    if (spec.thumbnail) {
        CThumbnail thumbnail;
        ASSERT_EQ(recording.CreateThumbnail(thumbnail), 0);
        // This is the 2 in the "thumbnail 2 80x60" that the tests expect from Attachments.
        ASSERT_EQ(thumbnail.SetFrameOffset(2), 0);
        WriteBytes(FileOf(thumbnail), 3000, 't');
    }
    if (spec.proxy) {
        // MakeProxy works on the implementation object, not on the handle, hence the cast. The
        // proxy is then fetched through the handle so that its two files are written under the
        // names the clip gave them.
        MakeProxy(*dynamic_cast<CClipImp*>(recording.getImp()), 2);
        CProxy proxy;
        ASSERT_EQ(recording.GetProxy(proxy), 0);
        std::string path;
        ASSERT_EQ(proxy.GetAVFileName(path), 0);
        WriteBytes(path, 5000, 'p');
        ASSERT_EQ(proxy.GetRTMFileName(path), 0);
        WriteBytes(path, 700, 'r');
    }
    // Comes last, when each item has its file and its values, so out refers to a complete clip.
    ASSERT_EQ(recording.Register(out), 0);
}

// Copies of `files` kept aside, for cmp afterwards.
struct Snapshot {
    Snapshot(const Lines& files, const std::string& folder) : files(files), folder(folder) {
        std::filesystem::create_directories(folder);
        // Copies are made with the default options, under which copy_file throws if the target
        // exists or the source is missing. Each snapshot therefore needs a folder of its own, and
        // each listed file must exist.
        for (std::size_t i = 0; i < files.size(); ++i)
            std::filesystem::copy_file(files[i], kept(i));
    }
    // Named by position and not by file name, so files from different folders can't collide, and
    // ClipFiles doesn't count the copies as files of the clip.
    std::string kept(std::size_t i) const { return folder + "/" + std::to_string(i); }
    // Every file in place and byte-identical to its kept copy.
    void ExpectSame() const {
        for (std::size_t i = 0; i < files.size(); ++i) {
            // cmp exits with 0 only for equal files; a difference or a missing file gives another
            // code, and its message ends up in the output. EXPECT lets the loop go on and report
            // each damaged file.
            const auto cmp = vesk_test::Run("cmp " + vesk_test::ShellQuote(kept(i)) + " " +
                                            vesk_test::ShellQuote(files[i]) + " 2>&1");
            EXPECT_EQ(cmp.exitCode, 0) << files[i] << ": " << cmp.output;
        }
    }
    Lines files;
    std::string folder;
};

// A rename within one file system keeps the inode, while a copy gets a new one, so equal values
// before and after show that the file was moved. The output is used as it comes, and only to
// compare one result with another.
std::string Inode(const std::string& path) {
    const auto stat = vesk_test::Run("stat -c %i " + vesk_test::ShellQuote(path));
    EXPECT_EQ(stat.exitCode, 0) << stat.output;
    return stat.output;
}

// The clip of that name from a fresh scan of the card, loaded.
long Reload(const ManagedCard& card, const std::string& name, CLocation& fresh, CClip& clip) {
    // Loading needs a card it may change, while callers pass theirs as const. The cast is valid
    // because the cards themselves are not const objects.
    Card& c = const_cast<Card&>(card.card);
    EXPECT_EQ(fresh.Load(c.root, &c.factory, ILocation::NONE, 0, nullptr), 0);
    // The clip is named through the address of fresh, so callers declare the location before the
    // clip; it is then destroyed after it.
    const long status = clip.Initialize(CClipName(name, &fresh));
    return status == 0 ? clip.Load() : status;
}

// Matches by prefix over the whole card, so clip XML, essence and attachments are all counted, and
// so is a backup with "~" at its end. The paths are relative to the card's root.
Lines ClipFiles(const ManagedCard& card, const std::string& name) {
    return Find(card.card.root, "-type f -name " + vesk_test::ShellQuote(name + "*"));
}

// The gaps at 1, 3 and 4 are deliberate test data: a copy that numbered its memos afresh would
// give 0, 1, 2 and fail.
const Spec kMemoSource{{{0, false, 10, "first"}, {2, true, 30, ""}, {5, false, 50, "second"}},
                       true, true, false};
// Reads the memos of the constant above, so it must stay below it: objects in one file are
// initialised in the order they are written.
const Spec kEssenceSource{kMemoSource.memos, true, true, true};

// ---- copy

void anExactCopyKeepsUmidNameMemoIDsAndAttachments() {
    // The second card lies inside the first one's root, but each has its own manager and its own
    // CONTENTS folder.
    ManagedCard from;
    ManagedCard to(from.card.root + "/second");
    CClip source;
    Record(from.location(), kMemoSource, source, from.card.root + "/work");
    const std::string name = Name(source);

    CCreatingCopyClip copy;
    ASSERT_EQ(copy.Initialize(source, *to.manager), 0);
    EXPECT_EQ(Name(copy), name);
    EXPECT_EQ(Umid(copy), Umid(source));
    EXPECT_EQ(Memos(copy), (Lines{"0 text 10 first", "2 voice 30", "5 text 50 second"}));
    // Comparing with the source alone would also pass if both had lost their attachments, so the
    // literal line that follows pins the values down. The descriptive values are checked in the
    // same two steps.
    EXPECT_EQ(Attachments(copy), Attachments(source));
    EXPECT_EQ(Attachments(copy),
              "thumbnail 2 80x60, proxy MP4 MPEG-4 1000000 352x240 2 64000 0 2 1 3");
    EXPECT_EQ(Descriptive(copy), Descriptive(source));
    EXPECT_EQ(Descriptive(copy),
              "Harbour 1 Mika Ola Kivo K-100 Evening 7 Ada Quay -12 " + std::string(kUserArea));
    CDateTime a, b;
    ASSERT_EQ(copy.GetCreationDate(a), 0);
    ASSERT_EQ(source.GetCreationDate(b), 0);
    EXPECT_TRUE(a == b);
    // The new items name files on the destination card, which the caller fills.
    const Lines files = ItemFiles(copy);
    // Video, two audio channels, thumbnail, one voice memo and the two proxy files.
    ASSERT_EQ(files.size(), 7u);
    // Searching with rfind from position 0 can match only at the very start, so this tests that
    // the path begins with the destination's folder.
    for (const std::string& file : files)
        EXPECT_EQ(file.rfind(to.card.root + "/CONTENTS/", 0), 0u) << file;
    WriteItemFiles(copy);

    CClip registered;
    ASSERT_EQ(copy.Register(registered), 0);
    const std::string xml = to.card.contents() + "CLIP/" + name + ".XML";
    ExpectValid(xml);
    EXPECT_EQ(XPath(xml, Path("/KivoMain/ClipContent/GlobalClipID")), Umid(source));
    CLocation fresh;
    CClip again;
    ASSERT_EQ(Reload(to, name, fresh, again), 0);
    EXPECT_EQ(Memos(again), (Lines{"0 text 10 first", "2 voice 30", "5 text 50 second"}));

    // A second copy finds the name taken: same UMID, a name of the destination's choosing.
    CCreatingCopyClip second;
    // The source is unchanged and the first copy is registered by now, so the taken name is the
    // only thing that differs from the first Initialize.
    ASSERT_EQ(second.Initialize(source, *to.manager), 0);
    EXPECT_NE(Name(second), name);
    EXPECT_EQ(Umid(second), Umid(source));
}

TEST(ClipCopy, AnExactCopyKeepsUmidNameMemoIDsAndAttachments) {
    VESK_REQUIRE_TOOL("xmllint");
    InChild(anExactCopyKeepsUmidNameMemoIDsAndAttachments);
}

// A long-GOP clip's XML goes into its one file with the essence: Register writes none.
TEST(ClipCopy, ALongGopCopyWritesNoClipXmlAtRegister) {
    ManagedCard from;
    ManagedCard to(from.card.root + "/second");
    // Location 1 is the one for long-GOP clips on the card; Record's clips go to location 0.
    CLocation* gop = from.manager->GetLocation(1);
    ASSERT_NE(gop, nullptr);
    CCreatingClip recording(1, 0, 1);
    ASSERT_EQ(recording.CommonInitialize(*gop, nullptr, nullptr, nullptr), 0);
    CVideoSetting video;
    ASSERT_EQ(recording.GetVideoSetting(video), 0);
    ASSERT_EQ(video.SetCodec(CCodec::AvcLongG(50, 1080)), 0);
    ASSERT_EQ(video.SetFrameRate(0x8100007C), 0);
    CTimecode timecode;
    ASSERT_TRUE(CXMLConvert::StrToTC("01:00:00:00", timecode));
    ASSERT_EQ(video.SetStartTimecode(timecode), 0);
    ASSERT_EQ(recording.SetDuration(3), 0);
    ASSERT_EQ(recording.SetDataSource(1), 0);
    CRelation relation;
    // The 7 is the clip's offset in its shot, read back from the copy through GetOffsetInShot.
    ASSERT_EQ(recording.CreateRelation(7, relation), 0);
    // The clip is its own shot and its own top clip, so one UMID serves for both.
    const std::string shot = Umid(recording);
    ASSERT_EQ(relation.SetShotUMID(shot), 0);
    ASSERT_EQ(relation.SetTopUMID(shot), 0);
    // The source as a clip of its location, with dates as a registered clip has them.
    CClipImp& source = *dynamic_cast<CClipImp*>(recording.getImp());
    CDateTime now;
    ASSERT_EQ(now.SetCurrentTime(), 0);
    ASSERT_EQ(source.SetUpdateDate(now), 0);
    // If this didn't hold, the copy would follow the ordinary path and the check for no files at
    // the end would test something else.
    ASSERT_TRUE(source.IsLongGop());

    CCreatingCopyClip copy;
    ASSERT_EQ(copy.Initialize(source, *to.manager), 0);
    EXPECT_TRUE(copy.IsLongGop());
    CRelation copied;
    ASSERT_EQ(copy.GetRelation(copied), 0);
    unsigned long offset = 0;
    ASSERT_EQ(copied.GetOffsetInShot(offset), 0);
    EXPECT_EQ(offset, 7u);
    EXPECT_EQ(copy.RegisterTemp(), 0);
    CClip registered;
    ASSERT_EQ(copy.Register(registered), 0);
    // The second card started without files, so any file found under its root would have been
    // written by the copy, RegisterTemp or Register.
    EXPECT_EQ(Find(to.card.root, "-type f"), Lines{});
}

// ---- sources convert, move and trim refuse

TEST(ClipCopy, ConvertMoveAndTrimRefuseAudioOnlyClipsAndEmptyChannels) {
    ManagedCard card("", {"CLIP/0001AB.XML", "AUDIO/0001AB00.MXF", "CLIP/0002AB.XML",
                          "VIDEO/0002AB.MXF", "AUDIO/0002AB00.MXF"});
    CClip audioOnly, emptyChannel;
    ASSERT_EQ(audioOnly.Initialize(CClipName("0001AB", &card.location())), 0);
    // The items are built directly on the implementation object and the clip is never loaded, so
    // the source has just the shape needed: sound without picture here, and one normal and one
    // empty channel for the other clip.
    ASSERT_EQ(dynamic_cast<CClipImp*>(audioOnly.getImp())->CreateAudioImp(), 0);
    ASSERT_EQ(emptyChannel.Initialize(CClipName("0002AB", &card.location())), 0);
    CClipImp& mixed = *dynamic_cast<CClipImp*>(emptyChannel.getImp());
    ASSERT_EQ(mixed.CreateVideoImp(), 0);
    ASSERT_EQ(mixed.CreateAudioImp(), 0);
    ASSERT_EQ(mixed.CreateEmptyAudio(), 0);
    CCreatingConvertClip convert;
    CCreatingMoveClip move;
    CCreatingTrimClip trim;
    // The three handles share the copy handle as their base, so a single table of refusals runs
    // over all of them, with the same handle trying both sources in turn.
    for (CCreatingCopyClip* handle : std::vector<CCreatingCopyClip*>{&convert, &move, &trim}) {
        ExpectAnswers(
            {{"audio only", [&] { return handle->Initialize(audioOnly, *card.manager); },
              kInvalid, "No Video"},
             {"empty channel", [&] { return handle->Initialize(emptyChannel, *card.manager); },
              kInvalid, "Unsupported Audio"}});
        std::string name;
        // After a refusal the handle acts as if it had never been initialised: asking for its name
        // gives this status. The move and overwrite tests look for the same one after a failed
        // start.
        EXPECT_EQ(handle->GetName(name), static_cast<long>(0xFFFCFFF6));
    }
    // The two clips are the ones the card began with, so none of the six refused attempts left a
    // new clip in the location.
    EXPECT_EQ(card.location().GetClipCount(), 2u);
}

// ---- convert and trim

void aConvertedClipIsNewWithTheSourcesValuesAndMemoIDs() {
    ManagedCard card;
    CClip source;
    Record(card.location(), kMemoSource, source, card.card.root + "/work");
    CCreatingConvertClip convert;
    ASSERT_EQ(convert.Initialize(source, *card.manager), 0);
    // Unlike an exact copy, which takes over both name and UMID, a conversion gets new ones. Both
    // clips live on the same card here.
    EXPECT_NE(Name(convert), Name(source));
    EXPECT_NE(Umid(convert), Umid(source));
    EXPECT_EQ(Memos(convert), Memos(source));
    EXPECT_EQ(Attachments(convert), Attachments(source));
    unsigned long duration = 0;
    ASSERT_EQ(convert.GetDuration(duration), 0);
    EXPECT_EQ(duration, kFrames);
    CVideoGetting video;
    ASSERT_EQ(convert.GetVideoGetting(video), 0);
    unsigned long long size = 0;
    ASSERT_EQ(video.GetDataSize(size), 0);
    // This is the size Record declared, 1440000, not the length of the 4096-byte file.
    EXPECT_EQ(size, 3u * 480000);
    WriteItemFiles(convert);
    CClip registered;
    ASSERT_EQ(convert.Register(registered), 0);
    ExpectValid(card.card.contents() + "CLIP/" + Name(registered) + ".XML");
}

TEST(ClipCopy, AConvertedClipIsNewWithTheSourcesValuesAndMemoIDs) {
    InChild(aConvertedClipIsNewWithTheSourcesValuesAndMemoIDs);
}

// Initialize takes over all memos, since the range isn't known yet; PruneMemo then drops and
// shifts them. The test looks at the memos on both sides of that call.
void aTrimKeepsTheTextMemosInsideTheRangeCountedFromItsStart() {
    ManagedCard card;
    CClip source;
    const Spec spec{{{0, false, 10, "early"},
                     {1, true, 60, ""},
                     {2, false, 50, "inside"},
                     {3, false, 200, "late"},
                     {4, false, -1, "whole clip"}},
                    true, true, false};
    Record(card.location(), spec, source, card.card.root + "/work");
    CCreatingTrimClip trim;
    ASSERT_EQ(trim.Initialize(source, *card.manager), 0);
    EXPECT_EQ(Memos(trim), Memos(source));
    // No duration, thumbnail or proxy: the trimmed range makes its own.
    unsigned long duration = 0;
    // The getter has to report a missing value here, so a duration taken over from the source
    // would make the check fail.
    EXPECT_NE(trim.GetDuration(duration), 0);
    EXPECT_EQ(Attachments(trim), "thumbnail none, proxy none");
    EXPECT_EQ(Descriptive(trim), Descriptive(source));
    // The text at 10 lies before the range and the one at 200 after it, so both go. The one at 50
    // becomes 50 - 40 = 10, and the text without an offset stays as it is. The voice memo at 60
    // goes although it lies inside, as only text memos are kept.
    ASSERT_EQ(trim.PruneMemo(40, 100), 0);
    EXPECT_EQ(Memos(trim), (Lines{"2 text 10 inside", "4 text - whole clip"}));
    EXPECT_EQ(trim.Cancel(), 0);
}

TEST(ClipCopy, ATrimKeepsTheTextMemosInsideTheRangeCountedFromItsStart) {
    InChild(aTrimKeepsTheTextMemosInsideTheRangeCountedFromItsStart);
}

// ---- move

void theMovedFilesKeepTheirInodesAndTheSourceGoesAtRegister() {
    ManagedCard card;
    CClip source;
    Record(card.location(), kEssenceSource, source, card.card.root + "/work");
    const std::string sourceName = Name(source);
    const Lines sourceFiles = ItemFiles(source);
    ASSERT_EQ(sourceFiles.size(), 7u);  // the last two are the proxy's
    Lines inodes;
    // Taken before the move because the old paths are gone afterwards. The five are video, two
    // audio channels, thumbnail and voice memo; the proxy isn't carried over.
    for (std::size_t i = 0; i < 5; ++i) inodes.push_back(Inode(sourceFiles[i]));

    // Declared before the move handle and so destroyed after it, which keeps the registered
    // pointer valid for as long as the handle exists.
    Observer observer;
    CCreatingMoveClip move;
    ASSERT_EQ(move.Initialize(source, *card.manager), 0);
    ASSERT_EQ(move.RegisterNotify(&observer), 0);
    const std::string name = Name(move);
    EXPECT_NE(name, sourceName);
    EXPECT_NE(Umid(move), Umid(source));
    unsigned long dataSource = 0;
    ASSERT_EQ(move.GetDataSource(dataSource), 0);
    // Record set 0 for the source, so the 1 comes from the move itself.
    EXPECT_EQ(dataSource, 1u);
    // A rendered clip without creator, shooter or shooting location.
    EXPECT_EQ(Descriptive(move),
              "Harbour 1 - - Kivo K-100 Evening 7 Ada - - " + std::string(kUserArea));
    EXPECT_EQ(Memos(move), Memos(source));
    EXPECT_EQ(Attachments(move), "thumbnail 2 80x60, proxy none");
    const Lines moved = ItemFiles(move);
    ASSERT_EQ(moved.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // The files change their names during Initialize, long before Register. From here until
        // the move is registered or undone, the source's XML describes files that are no longer
        // under its names.
        EXPECT_FALSE(std::filesystem::exists(sourceFiles[i])) << sourceFiles[i];
        EXPECT_EQ(Inode(moved[i]), inodes[i]) << moved[i];
    }
    EXPECT_EQ(move.RegisterTemp(), 0);
    // The source's XML must outlast the temporary registration, because the move can still be
    // given up at this point.
    EXPECT_TRUE(std::filesystem::exists(card.card.contents() + "CLIP/" + sourceName + ".XML"));

    CClip registered;
    ASSERT_EQ(move.Register(registered), 0);
    // The source goes away without a "deleted" line: this observer hears only about the new clip.
    EXPECT_EQ(observer.lines, (Lines{"added", "finished"}));
    EXPECT_EQ(ClipFiles(card, sourceName), Lines{});
    const Lines after = ClipFiles(card, name);
    EXPECT_EQ(after.size(), 6u);  // five moved files and the clip XML
    const std::string probe = Probe(moved[0], "v", "stream=codec_name,nb_read_packets");
    EXPECT_NE(probe.find("codec_name=dvvideo"), std::string::npos) << probe;
    EXPECT_EQ(Field(probe, "nb_read_packets"), kFrames);
    CLocation fresh;
    CClip again;
    ASSERT_EQ(Reload(card, name, fresh, again), 0);
    EXPECT_TRUE(again.CanPlay());
    // Only the moved clip is left when the card is scanned again.
    EXPECT_EQ(fresh.GetClipCount(), 1u);
}

TEST(ClipMove, TheMovedFilesKeepTheirInodesAndTheSourceGoesAtRegister) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("sox");
    InChild(theMovedFilesKeepTheirInodesAndTheSourceGoesAtRegister);
}

// However a move ends short of its registration, the files go back: the source is whole.
void aMoveThatFailsIsCancelledOrDroppedLeavesTheSourceWhole() {
    // The first ending fails inside Initialize, the other three come after the files have been
    // renamed. CANCELLED puts them back by an explicit call, the two dropped ones leave that to
    // the handle's destructor.
    enum End { FAILS_HALF_WAY, CANCELLED, DROPPED, REFUSED_THEN_DROPPED };
    for (const End end : {FAILS_HALF_WAY, CANCELLED, DROPPED, REFUSED_THEN_DROPPED}) {
        SCOPED_TRACE(end);
        // Each case has a root of its own, so files left by one ending can't hide a loss in the
        // next.
        const std::string root = vesk_test::ScratchDir() + "/case" + std::to_string(end);
        ManagedCard card(root);
        CClip source;
        Record(card.location(), kEssenceSource, source, root + "/work");
        const std::string sourceName = Name(source);
        const Lines files = ClipFiles(card, sourceName);
        ASSERT_EQ(files.size(), 8u);  // clip XML and seven item files
        Lines paths;
        // ClipFiles gives paths relative to the root, while the snapshot needs full ones.
        for (const std::string& file : files) paths.push_back(root + "/" + file);
        const Snapshot before(paths, root + "/kept");
        std::string name;
        {
            // Lives in an inner block so that its destructor has run before the source is compared
            // with the snapshot.
            CCreatingMoveClip move;
            if (end == FAILS_HALF_WAY) {
                // Video and first audio channel renamed, the second channel's rename refused.
                card.faults().renames = 0;
                // The rename count was set to 0 just above, because recording the clip may have
                // used some already. Only the third call fails, so the renames that put the first
                // two files back are let through.
                card.faults().renameCall = 3;
                EXPECT_EQ(move.Initialize(source, *card.manager), kRenameRefused);
                card.faults().renameCall = 0;
                EXPECT_EQ(move.GetName(name), static_cast<long>(0xFFFCFFF6));
            } else {
                ASSERT_EQ(move.Initialize(source, *card.manager), 0);
                name = Name(move);
                // Shows that the files really were renamed; otherwise finding the source whole
                // afterwards would prove nothing. The last path has to belong to one of the five
                // renamed files.
                EXPECT_FALSE(std::filesystem::exists(paths.back()));
            }
            if (end == CANCELLED) { EXPECT_EQ(move.Cancel(), 0); }
            if (end == REFUSED_THEN_DROPPED) {
                Observer observer;
                observer.refuse = true;
                ASSERT_EQ(move.RegisterNotify(&observer), 0);
                CClip out;
                // The observer's false answer to ClipAdded turns the registration down after the
                // files were moved, the latest point of failure tried here.
                EXPECT_EQ(move.Register(out), kNotify);
                // The new clip did not make it: the source stays.
                EXPECT_TRUE(std::filesystem::exists(card.card.contents() + "CLIP/" + sourceName +
                                                    ".XML"));
                // The observer ends with this block but the move handle lives on, so the pointer
                // has to be withdrawn first.
                ASSERT_EQ(move.UnregisterNotify(&observer), 0);
            }
        }
        before.ExpectSame();
        EXPECT_EQ(ClipFiles(card, sourceName).size(), 8u);
        // The name is still empty when Initialize failed. Searching with it would match every file
        // on the card, so that case is left out.
        if (!name.empty()) {
            EXPECT_EQ(ClipFiles(card, name), Lines{});
        }
        // Asks the handle that was open throughout; the reload below then checks that a fresh scan
        // agrees.
        EXPECT_TRUE(source.CanPlay());
        CLocation fresh;
        CClip again;
        ASSERT_EQ(Reload(card, sourceName, fresh, again), 0);
        EXPECT_TRUE(again.CanPlay());
        EXPECT_EQ(Memos(again), Memos(source));
    }
}

TEST(ClipMove, AMoveThatFailsIsCancelledOrDroppedLeavesTheSourceWhole) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    InChild(aMoveThatFailsIsCancelledOrDroppedLeavesTheSourceWhole);
}

// ---- overwrite

struct OverwriteCase {
    // The card comes first so that it is destroyed last, after the clips recorded on it.
    ManagedCard card;
    CClip source, target;
    Lines targetFiles;  // the target's clip XML and attachment files
    // A pointer because the list of files is known only once the target has been recorded in the
    // constructor body.
    std::unique_ptr<Snapshot> before;
    Lines targetMemos;
    std::string targetAttachments;

    OverwriteCase() {
        const std::string work = card.card.root + "/work";
        // Source and target differ in each kind of attachment: two text memos against two voice
        // memos and a text, no proxy against a proxy. IDs 0 and 1 occur in both, so a mix of old
        // and new memos would show at once.
        Record(card.location(),
               {{{0, false, 5, "new"}, {1, false, -1, "also new"}}, true, false, false}, source,
               work);
        Record(card.location(),
               {{{0, true, 20, ""}, {1, false, 40, "old"}, {3, true, -1, ""}}, true, true, false},
               target, work);
        const std::string name = Name(target);
        targetFiles = {card.card.contents() + "CLIP/" + name + ".XML"};
        // Video and audio are left out by their folders. What remains is the XML, two voice memos,
        // the thumbnail and two proxy files, six in all.
        for (const std::string& file : ItemFiles(target))
            if (file.find("/VIDEO/") == std::string::npos &&
                file.find("/AUDIO/") == std::string::npos)
                targetFiles.push_back(file);
        before = std::make_unique<Snapshot>(targetFiles, card.card.root + "/kept");
        targetMemos = Memos(target);
        targetAttachments = Attachments(target);
    }
    // Backups are recognised by the "~" at the end of the name, wherever they lie on the card.
    Lines Backups() { return Find(card.card.root, "-name '*~'"); }
    // The target as it was: memos with their IDs, thumbnail, proxy, every file.
    void ExpectTargetAsBefore() {
        // Checks three things in turn: the open handle, the bytes on disk with no backup left
        // over, and a clip loaded from a fresh scan. A restore that mended only memory or only the
        // files would fail one of them.
        EXPECT_EQ(Memos(target), targetMemos);
        EXPECT_EQ(Attachments(target), targetAttachments);
        before->ExpectSame();
        EXPECT_EQ(Backups(), Lines{});
        CLocation fresh;
        CClip again;
        ASSERT_EQ(Reload(card, Name(target), fresh, again), 0);
        EXPECT_EQ(Memos(again), targetMemos);
        EXPECT_EQ(Attachments(again), targetAttachments);
    }
};

void droppedBeforeRegisterTheTargetGetsItsOwnBack() {
    OverwriteCase c;
    ASSERT_EQ(c.targetFiles.size(), 6u);  // XML, two voice memos, thumbnail, proxy AV and RTM
    {
        CCreatingCopyClip overwrite;
        ASSERT_EQ(overwrite.InitializeForOverwrite(c.source, c.target, true), 0);
        // The target takes on the source's memos and attachments in InitializeForOverwrite
        // already, not at Register, so giving up has to undo changes in memory as well as on disk.
        EXPECT_EQ(Memos(c.target), Memos(c.source));
        EXPECT_EQ(Attachments(c.target), "thumbnail 2 80x60, proxy none");
        // One for each listed file except the clip XML, which isn't renamed aside.
        EXPECT_EQ(c.Backups().size(), 5u);
        EXPECT_EQ(overwrite.RegisterTemp(), 0);
        // The caller writes the new attachments over the target's names.
        CThumbnail thumbnail;
        ASSERT_EQ(c.target.GetThumbnail(thumbnail), 0);
        // These 10 bytes replace a thumbnail of 3000, so the comparison after the block fails
        // unless the old file is put back over the new one.
        WriteBytes(FileOf(thumbnail), 10, 'n');
    }
    c.ExpectTargetAsBefore();
}

TEST(ClipOverwrite, DroppedBeforeRegisterTheTargetGetsItsOwnBack) {
    InChild(droppedBeforeRegisterTheTargetGetsItsOwnBack);
}

void aRegisteredOverwriteKeepsTheTargetsNameAndUmid() {
    OverwriteCase c;
    const std::string name = Name(c.target);
    const std::string umid = Umid(c.target);
    CCreatingCopyClip overwrite;
    ASSERT_EQ(overwrite.InitializeForOverwrite(c.source, c.target, true), 0);
    CThumbnail thumbnail;
    ASSERT_EQ(c.target.GetThumbnail(thumbnail), 0);
    // The old thumbnail has been set aside under its backup name, so the new clip needs a file
    // here; it has no voice memos or proxy to write.
    WriteBytes(FileOf(thumbnail), 10, 'n');
    CClip out;
    ASSERT_EQ(overwrite.Register(out), 0);
    EXPECT_EQ(Name(out), name);
    EXPECT_EQ(Umid(out), umid);
    // Once registered, the overwrite can't be undone, and the old attachments must be gone with
    // their backups.
    EXPECT_EQ(c.Backups(), Lines{});
    CLocation fresh;
    CClip again;
    ASSERT_EQ(Reload(c.card, name, fresh, again), 0);
    EXPECT_EQ(Memos(again), Memos(c.source));
    EXPECT_EQ(Attachments(again), "thumbnail 2 80x60, proxy none");
    // XML, video, two audio channels and thumbnail: the target's voice memos and proxy went.
    EXPECT_EQ(ClipFiles(c.card, name).size(), 5u);
}

TEST(ClipOverwrite, ARegisteredOverwriteKeepsTheTargetsNameAndUmid) {
    InChild(aRegisteredOverwriteKeepsTheTargetsNameAndUmid);
}

void aFailingBackupOrSaveLeavesTheTargetAsItWas() {
    {
        SCOPED_TRACE("second backup refused");
        OverwriteCase c;
        c.card.faults().renames = 0;
        // The first backup has already been renamed when the second is refused, so
        // InitializeForOverwrite has one file to put back itself: the handle is still alive when
        // the target is checked.
        c.card.faults().renameCall = 2;
        CCreatingCopyClip overwrite;
        EXPECT_EQ(overwrite.InitializeForOverwrite(c.source, c.target, true), kRenameFile);
        c.card.faults().renameCall = 0;
        c.ExpectTargetAsBefore();
        CClip out;
        EXPECT_EQ(overwrite.Register(out), static_cast<long>(0xFFFCFFF6));
    }
    {
        SCOPED_TRACE("target save refused");
        OverwriteCase c;
        {
            // The handle gets a block of its own because a failed Register doesn't restore
            // anything yet; that happens when the handle is dropped.
            CCreatingCopyClip overwrite;
            ASSERT_EQ(overwrite.InitializeForOverwrite(c.source, c.target, true), 0);
            // The save's rename of its temporary clip file is the next one.
            c.card.faults().renames = 0;
            c.card.faults().renameCall = 1;
            CClip out;
            // Only failure is asked for here, not a particular status.
            EXPECT_NE(overwrite.Register(out), 0);
            c.card.faults().renameCall = 0;
            // All five backups must still be there after the failed save, as the destructor needs
            // them to bring the target back.
            EXPECT_EQ(c.Backups().size(), 5u);
        }
        c.ExpectTargetAsBefore();
    }
}

TEST(ClipOverwrite, AFailingBackupOrSaveLeavesTheTargetAsItWas) {
    InChild(aFailingBackupOrSaveLeavesTheTargetAsItWas);
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
