// The volume writer's export run over the recording clip-writer library: the coding chosen from the
// host's format, clip records read from AAF clips built in the host's AAF runtime, the calls of each
// clip's session in order, span plans over a folder, a simulated card size and fake cards, the
// messages of every failure, and calls out of order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "aaf_fixture.h"
#include "dv_subcode.h"
#include "export_test_support.h"
#include "fake_card_drive.h"
#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "kivo_media_volume_writer.h"
#include "kivo_sample_consumer.h"
#include "kivo_test_host.h"
#include "kivo_tovrin_wrapper.h"
#include "lorn/lorn_console.h"
#include "lorn/lorn_ids.h"
#include "macos/mount.h"
#include "tovrin_double.h"
#include "vesk_test/support.h"

namespace {

using Vesk::ClipExportMetadata;
using Vesk::Impl::KivoMediaVolumeWriter;
using Vesk::Impl::KivoSampleConsumer;
using Calls = std::vector<std::string>;

// Answered when a step of the export itself fails: a format off the table in BeginWrite, a refused
// clip list, a failed BeginClip or a close that fails at FinishWrite. The value does not fit a
// signed 32-bit literal, hence the cast.
constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);
// Answered when there is no export to work on: a call before BeginWrite, a BeginClip before clips
// were added, a second FinishWrite, or a folder export whose path was emptied halfway.
constexpr int32_t kNoExport = static_cast<int32_t>(0xA0000068u);
// Taken from the writer rather than copied, so MountFakeCards can add it to each card's free space
// and a card's room in frames stays exact if the reserve changes.
constexpr uint64_t kReserve = KivoMediaVolumeWriter::kCardReserve;

// Another component answering the consumer's interface.
class ForeignConsumer final : public Vesk::ISampleConsumer {
public:
    int32_t QueryInterface(const lornUID&, void**) override { return LORN_E_NOINTERFACE; }
    uint32_t AddRef() override { return ++m_Refs; }
    uint32_t Release() override {
        // The count is kept in a local because m_Refs is gone once the object has deleted itself.
        const uint32_t left = --m_Refs;
        if (left == 0) delete this;
        return left;
    }
    int32_t Setup(uint32_t, uint64_t) override { return LORN_OK; }
    int32_t ConsumeSample(Vesk::IAVBuffer*) override { return LORN_OK; }
    int32_t ConsumeSampleEx(Vesk::IAVBuffer*, uint64_t, uint64_t) override { return LORN_OK; }
    int32_t Cleanup(uint32_t) override { return LORN_OK; }

private:
    // Private, so the object can be neither put on the stack nor deleted from outside; the last
    // Release is the one way it ends.
    ~ForeignConsumer() = default;
    // Starts at 1 for the reference that ExportHost::CreateInstance hands to its caller without an
    // AddRef.
    std::atomic<uint32_t> m_Refs{1};
};

// The host as the writer sees it during an export: the test host's factory, which also makes the
// bundle's sample consumer, and a console that keeps every message.
class ExportHost final : public ILornComponentFactory, public ILornConsole {
public:
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        if (out == nullptr) return LORN_E_POINTER;
        // Both bases are component interfaces, so the unknown is always answered through the
        // factory base. That keeps one identity for the host, whichever interface the question
        // comes through.
        if (IsEqualUID(iid, IID_ILornUnknown) || IsEqualUID(iid, IID_ILornComponentFactory)) {
            *out = static_cast<ILornComponentFactory*>(this);
        } else if (IsEqualUID(iid, IID_ILornConsole)) {
            *out = static_cast<ILornConsole*>(this);
        } else {
            *out = nullptr;
            return LORN_E_NOINTERFACE;
        }
        return LORN_OK;
    }
    // The host is a member of Export and lives as long as the test needs it, so references are not
    // counted and no Release can destroy it. QueryInterface may therefore hand out pointers
    // without an AddRef.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    int32_t CreateInstance(const lornUID& id, ILornUnknown* outer, const lornUID& iid, void** out) override {
        // The real consumer is created with this object as its factory, not with the test host's,
        // so whatever it asks for later passes through here and its messages can reach the
        // recording console.
        if (IsEqualUID(id, CompID_KivoSampleConsumer) && !foreignConsumer) {
            return KivoSampleConsumer::LornCreate(static_cast<ILornComponentFactory*>(this), outer, iid, out);
        }
        // Reached only with foreignConsumer set. The caller gets a working ISampleConsumer of
        // another class, which is what BeginClip has to notice and refuse.
        if (IsEqualUID(id, CompID_KivoSampleConsumer)) {
            *out = static_cast<Vesk::ISampleConsumer*>(new ForeignConsumer);
            return LORN_OK;
        }
        return test.Factory()->CreateInstance(id, outer, iid, out);
    }
    int32_t GetClassFactory(const lornUID& id, const lornUID& iid, void** out) override {
        return test.Factory()->GetClassFactory(id, iid, out);
    }
    int32_t IsComponentAvailable(const lornUID& id) override { return test.Factory()->IsComponentAvailable(id); }
    int32_t GetTypeDefinition(const lornUID& id, const lornUID& iid, void** out) override {
        return test.Factory()->GetTypeDefinition(id, iid, out);
    }
    // Formats like printf and stores the level, a space and the text with its line end, for
    // example "1 Unable to set the timecode.\n". Text beyond 511 characters is cut by vsnprintf,
    // so an expectation longer than that could not match.
    int32_t Message(int32_t level, const char* format, ...) override {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        // Held only for the append. The tests read `messages` directly, without the lock, so they
        // have to look at it when no other thread is still reporting.
        std::lock_guard<std::mutex> lock(m_Lock);
        messages.push_back(std::to_string(level) + " " + text);
        return LORN_OK;
    }

    kivo_test::KivoTestHost test;
    bool foreignConsumer = false;
    // In order of arrival and never cleared by the fixture, so a test with several failures either
    // compares the whole list or looks at the last entry.
    std::vector<std::string> messages;

private:
    std::mutex m_Lock;
};

// The host's clip list: AAF files the test built.
class ClipList final : public Vesk::IAAFClips {
public:
    int32_t QueryInterface(const lornUID&, void**) override { return LORN_E_NOINTERFACE; }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    uint32_t Count() override { return static_cast<uint32_t>(files.size()); }
    int32_t GetMetadata(uint32_t index, IAAFFile** out) override {
        // The out pointer is left untouched for an index past the end; for a valid one the caller
        // receives a reference of its own, which it has to release.
        if (index >= files.size()) return LORN_E_INVALIDARG;
        *out = files[index].get();
        (*out)->AddRef();
        return LORN_OK;
    }
    std::vector<LornPtr<IAAFFile>> files;
};

// What varies between the clips of the tests. The defaults give a 12-frame, 25 fps, non-drop clip
// with two sounds, starting at timecode 0. The timecode a clip starts at is start + offset.
struct ClipSpec {
    aafLength_t frames = 12;
    int sounds = 2;
    aafPosition_t start = 0;   // of the tape's timecode
    aafPosition_t offset = 0;  // of the picture file into the tape
    aafUInt16 fps = 25;
    bool drop = false;
    const wchar_t* tape = L"A001C003";
    // ClipFile adds the sound's index to it, so the two default sounds have 5760 and 5761 and a
    // test can tell which length went to which track.
    aafLength_t soundLength = 5760;  // of each sound file's descriptor
    bool secondMaster = false;
};

// A clip as an editor's AAF description has it: a master mob whose picture and sound slots lead to
// file mobs, the picture file mob to a physical mob with the clip's timecode.
LornPtr<IAAFFile> ClipFile(const ClipSpec& spec) {
    using namespace aaffix;
    LornPtr<IAAFFile> file = NewFile();
    LornPtr<IAAFHeader> header = HeaderOf(file.get());
    LornPtr<IAAFDictionary> d = DictionaryOf(file.get());
    const aafRational_t rate{spec.fps, 1};
    // Mob ids are fixed by role: 1 is the picture file, 2 onwards the sound files, 9 the tape, 20
    // the master mob and 21 a second master. A clip can thus have up to seven sounds before a
    // sound's id would meet the tape's.
    LornPtr<IAAFMob> tape = NewSourceMob(d.get(), MobId(9), AUID_AAFImportDescriptor);
    tape->SetName(spec.tape);
    const aafTimecode_t timecode{spec.start, spec.drop ? kAAFTcDrop : kAAFTcNonDrop, spec.fps};
    // 100,000 frames of timecode are longer than any clip built here, the longest being 53,781
    // frames, so a clip's start always falls inside the tape.
    LornPtr<IAAFSequence> tcs = NewSequence(d.get(), kAAFDataDef_Timecode, {NewTimecode(d.get(), 100000, timecode)});
    // The timecode and the picture sit in two slots of one mob with the same edit rate, so a
    // position in the picture slot is also a position in the timecode slot and no conversion
    // between them is needed.
    AddSlot(tape.get(), 1, rate, tcs.get());
    // The empty source reference ends the chain of mobs here: the tape is the last place to look
    // for a timecode.
    AddSlot(tape.get(), 2, rate, NewSourceClip(d.get(), kAAFDataDef_Picture, 100000, {}).get());
    EXPECT_OK(header->AddMob(tape.get()));

    LornPtr<IAAFMob> video = NewSourceMob(d.get(), MobId(1), AUID_AAFCDCIDescriptor);
    // Points at slot 2, the tape's picture, not at the timecode slot. With start 17982 and offset
    // 1800 the first frame of the file has timecode frame 19782.
    aafSourceRef_t toTape{MobId(9), 2, spec.offset};
    AddSlot(video.get(), 1, rate, NewSourceClip(d.get(), kAAFDataDef_Picture, spec.frames, toTape).get());
    EXPECT_OK(header->AddMob(video.get()));
    LornPtr<IAAFMob> master = NewMasterMob(d.get(), MobId(20), L"export me");
    AddSlot(master.get(), 1, rate, NewSourceClip(d.get(), kAAFDataDef_Picture, spec.frames, {MobId(1), 1, 0}).get());
    // Sound s becomes file mob 2 + s and slot 2 + s of the master mob; slot 1 is the picture's.
    for (int s = 0; s < spec.sounds; ++s) {
        const aafMobID_t id = MobId(static_cast<uint8_t>(2 + s));
        LornPtr<IAAFMob> sound = NewSourceMob(d.get(), id, AUID_AAFPCMDescriptor);
        LornPtr<IAAFEssenceDescriptor> descriptor;
        EXPECT_OK(As<IAAFSourceMob>(sound.get(), IID_IAAFSourceMob)->GetEssenceDescriptor(&descriptor));
        // Only the descriptor gets the extra s; the source clip below keeps the plain length. An
        // expected length based on 5761 therefore shows that the value was read from the
        // descriptor.
        EXPECT_OK(As<IAAFFileDescriptor>(descriptor.get(), IID_IAAFFileDescriptor)->SetLength(spec.soundLength + s));
        // The file mob's slot counts samples at 48 kHz, while the master mob's slot for the same
        // sound counts picture frames.
        AddSlot(sound.get(), 1, {48000, 1}, NewSourceClip(d.get(), kAAFDataDef_Sound, spec.soundLength, {}).get());
        EXPECT_OK(header->AddMob(sound.get()));
        AddSlot(master.get(), static_cast<aafSlotID_t>(2 + s), rate,
                NewSourceClip(d.get(), kAAFDataDef_Sound, spec.frames, {id, 1, 0}).get());
    }
    EXPECT_OK(header->AddMob(master.get()));
    // The additional master mob has no slots and makes the file ambiguous, which AddAAFClips has
    // to refuse.
    if (spec.secondMaster) {
        EXPECT_OK(header->AddMob(NewMasterMob(d.get(), MobId(21), L"another").get()));
    }
    return file;
}

// The binding over the recording library, and the fake drives and mounts, for one test.
struct Surroundings {
    // Sets the clip-writer library alone. Fake drives and mounts put in place earlier survive the
    // construction of an Export, which has a Surroundings of its own.
    Surroundings() { Vesk::SetTovrinLibraryForTesting(TOVRIN_RECORDING); }
    // The overrides and the writer's _handle are global to the process, so anything left set would
    // carry over into the next test or the next case of a loop. Clearing the mount table also
    // drops the pointer to a test's local vector.
    ~Surroundings() {
        Vesk::SetTovrinLibraryForTesting(nullptr);
        Vesk::SetKelvarLibraryForTesting(nullptr);
        macos::SetIORegistryForTesting({});
        macos::SetMountTableForTesting(nullptr);
        Vesk::Impl::KivoMediaVolumeWriter::_handle = nullptr;
    }
};

// What the user and the project choose for an export. The fields become host settings (height,
// scan, rate) and writer parameters (the others) in Export; the defaults are a 576i project at 25
// fps exported to a folder.
struct Settings {
    uint32_t height = 576;
    bool progressive = false;
    lornRational32 editRate{25, 1};
    uint32_t videoFormat = 1;  // DVCPRO 25 at 576 lines
    // An index, not a number of bits: 1 is 24 bits and 0 is 16 bits, as the round trip's sound
    // files show.
    uint32_t bitDepth = 0;
    bool folder = true;
    std::string path;
    // An index as well; 4 stands for a card of 7,744,843,777 bytes. At 0 the clip opens on the
    // real path, with any other accepted size on an empty one.
    uint32_t cardSize = 0;
    std::vector<int> cards;  // slots chosen

    // The project's raster, scan and rate, and the video format chosen.
    static Settings Of(uint32_t height, bool progressive, lornRational32 editRate, uint32_t videoFormat) {
        // The target keeps its defaults, a folder with an empty path, so the caller still has to
        // set a path or choose cards before a clip can begin.
        Settings s;
        s.height = height;
        s.progressive = progressive;
        s.editRate = editRate;
        s.videoFormat = videoFormat;
        return s;
    }
};

// Card drives whose cards are mounted on `folders`, each with room for the frames given (and the
// reserve), their serials ending in 1, 2, ...
void MountFakeCards(const std::vector<std::string>& folders, const std::vector<double>& frames, uint32_t frameSize,
                    std::vector<macos::MountEntry>& mounts) {
    // `frames` is read by the index of `folders`, so it needs at least as many entries. With both
    // lists empty the process sees no drives and no mounts at all, whatever the machine has.
    std::vector<kivo_test::DriveSpec> drives;
    for (size_t i = 0; i < folders.size(); ++i) {
        // Drive and mount are tied by this name: the drive is disk2 and its mounted partition
        // /dev/disk2s1. The two must agree for a card to be matched to its folder.
        const std::string bsd = "disk" + std::to_string(i + 2);
        drives.push_back({2, bsd, std::make_shared<kivo_test::FakeCardDrive>()});
        drives.back().driver->page = {'C', 'A', 'R', 0, 'D', 0, static_cast<uint8_t>(i + 1)};
        // Fractions of a frame are kept in bytes: 9.9 frames of 144,000 bytes make 1,425,600 bytes
        // above the reserve. A test can so give a card that is not quite full to the next frame.
        mounts.push_back({"/dev/" + bsd + "s1", folders[i], "msdos",
                          static_cast<int64_t>(static_cast<double>(kReserve) + frames[i] * frameSize)});
    }
    macos::SetIORegistryForTesting(kivo_test::RegistryOf(drives));
    // The caller's vector is passed by address. The tests declare it before the Export, whose
    // Surroundings clears the pointer on destruction, before the vector itself goes.
    macos::SetMountTableForTesting(&mounts);
}

// One writer with its host, settings and clip list, ready for BeginWrite. A test calls Begin once,
// then BeginClip for each clip, feeds Consumer() if it needs frames, and ends with FinishWrite or
// CancelWrite. The library calls are read from `tovrin` and the messages from `host`.
class Export {
public:
    // Over the recording clip writer, or the library file given.
    explicit Export(const Settings& s = Settings(), const char* library = TOVRIN_RECORDING) : tovrin(TOVRIN_RECORDING) {
        // Libraries and project settings are in place before LornCreate, so the writer meets them
        // no matter when it first reads them.
        Vesk::SetKelvarLibraryForTesting(KELVAR_DOUBLE);
        // Replaces the choice that `around` made when it was constructed. A null pointer lifts the
        // override, which is how the round trip gets the real clip writer.
        Vesk::SetTovrinLibraryForTesting(library);
        host.test.Host().SetUInt32Setting(VeskHostSetting_VideoImageHeight, s.height);
        host.test.Host().SetBooleanSetting(VeskHostSetting_VideoIsProgressive, s.progressive);
        host.test.Host().SetRationalSetting(VeskHostSetting_VideoEditRate, s.editRate);
        // The result is kept in `created` for the test to check, since a constructor cannot use
        // the ASSERT macros, which return from the function.
        created = KivoMediaVolumeWriter::LornCreate(static_cast<ILornComponentFactory*>(&host), nullptr,
                                                    IID_IMediaVolumeWriter2, writer.OutArg());
        // The concrete object gives access to Cards(), which the interface does not have. It is
        // null when creation failed, and then no values are set.
        object = dynamic_cast<KivoMediaVolumeWriter*>(writer.get());
        if (object != nullptr) SetValues(s);
    }

    // Takes the way a host would: the values are written as parameters with the ParametersWriter,
    // and the resulting text is given to the writer through ILornParametersXML. It may be called
    // again during an export to change the settings under it.
    void SetValues(const Settings& s) {
        // All of these are stored as 32-bit unsigned numbers. The radio value is 1 for a folder
        // and 3 for cards.
        std::vector<std::pair<lornUID, uint32_t>> numbers = {{KIVO_VIDEO_FORMAT_UID, s.videoFormat},
                                                             {KIVO_AUDIO_BIT_DEPTH_UID, s.bitDepth},
                                                             {KIVO_RADIO_UID, s.folder ? 1u : 3u},
                                                             {KIVO_CARD_SIZES_UID, s.cardSize}};
        // Only chosen slots are written; the others are left out rather than written as 0.
        for (int slot : s.cards) numbers.emplace_back(Vesk::CARD_UID[slot], 1);
        LornPtr<Vesk::IParametersWriter> w =
            host.test.Create<Vesk::IParametersWriter>(CompID_ParametersWriter, IID_IParametersWriter);
        ASSERT_EQ(w->Begin(CompID_KivoMediaVolumeWriter, 1.0f), LORN_OK);
        ASSERT_EQ(w->Track(0), LORN_OK);
        ASSERT_EQ(w->BeginParameterSet(KIVO_ParamSet_UID, kivo_test::HostString(host.test.Host(), "set").get(), 1.0f,
                                       1, 0),
                  LORN_OK);
        // An ASSERT in here returns from the lambda and not from SetValues. The failure is still
        // recorded, but the following parameters are written all the same.
        auto write = [&](const lornUID& id, const lornUID& typeId, const void* data, uint32_t size) {
            LornPtr<ILornTypeDefinition> type;
            ASSERT_EQ(host.GetTypeDefinition(typeId, IID_ILornTypeDefinition, type.OutArg()), LORN_OK);
            LornPtr<ILornValue> value;
            ASSERT_EQ(type->CreateValueFromData(data, size, &value), LORN_OK);
            ASSERT_EQ(w->WriteParameter(id, value.get()), LORN_OK);
        };
        for (const auto& [id, number] : numbers) write(id, LornTypeID_UInt32, &number, 4);
        // The path value is a 4-byte length in the machine's byte order followed by the characters
        // without a terminator: "/tmp" takes 8 bytes, the number 4 and then four characters. The
        // length has to be copied in before the text is appended.
        std::string path(4, '\0');
        const auto length = static_cast<uint32_t>(s.path.size());
        std::memcpy(path.data(), &length, 4);
        path += s.path;
        write(KIVO_FOLDER_UID, VeskTypeID_FilePath, path.data(), static_cast<uint32_t>(path.size()));
        LornPtr<ILornString> text;
        ASSERT_EQ(w->Finish(&text), LORN_OK);
        LornPtr<ILornParametersXML> parameters;
        ASSERT_EQ(writer->QueryInterface(IID_ILornParametersXML, parameters.OutArg()), LORN_OK);
        ASSERT_EQ(parameters->SetValues(text.get()), LORN_OK);
    }

    // BeginWrite and AddAAFClips of the clips; the record of calls is cleared after them.
    void Begin(const std::vector<ClipSpec>& specs) {
        // Adds to the list instead of replacing it, so a clip's index in BeginClip is its position
        // over all Begin calls of the test.
        for (const ClipSpec& spec : specs) clips.files.push_back(ClipFile(spec));
        ASSERT_EQ(writer->BeginWrite(), LORN_OK);
        ASSERT_EQ(writer->AddAAFClips(&clips), LORN_OK);
        // With the calls of the setup dropped, the tests can count from the first clip: call 0 is
        // TvrSetIdentification and call 7 is TvrOpen when everything succeeds.
        tovrin.Reset();
    }

    int32_t BeginClip(uint32_t index) {
        // Releases the consumer of the clip before, so an empty pointer after a failed call means
        // that the call handed nothing out.
        consumer.Reset();
        return writer->BeginClip(index, &consumer);
    }
    // Null without a consumer, and also when the consumer is not the bundle's own class.
    KivoSampleConsumer* Consumer() const { return dynamic_cast<KivoSampleConsumer*>(consumer.get()); }

    // The lengths in frames of the planned spans, in the consumer's order. It needs a successful
    // BeginClip, since the consumer is used without a check for null.
    std::vector<uint32_t> Spans() const {
        std::vector<uint32_t> frames;
        for (const auto& [index, span] : Consumer()->Spans()) frames.push_back(span.duration);
        return frames;
    }

    // Declared first and so destroyed last: consumer, writer and host are released before the
    // bindings, drives and mounts are reset.
    Surroundings around;
    // Opens the recording library even when the writer runs over another one; in that case its
    // list of calls says nothing about the export.
    kivo_test::TovrinDouble tovrin;
    ExportHost host;
    int32_t created = 0;
    LornPtr<Vesk::IMediaVolumeWriter2> writer;
    // A second view of `writer` that holds no reference; valid as long as `writer` is.
    KivoMediaVolumeWriter* object = nullptr;
    ClipList clips;
    LornPtr<Vesk::ISampleConsumer> consumer;
};

// The coding of the export: rate and compression codes by the host's raster, scan and edit rate and
// the chosen video format; a combination off the table ends BeginWrite.
TEST(KivoExportRun, CodingFromTheHostFormat) {
    struct Case {
        uint32_t height;
        bool progressive;
        int32_t numerator;
        uint32_t videoFormat;
        // The middle number is 1 in every row because the default clip is non-drop; the drop-frame
        // clip of ClipToAFolderInOrder gets 0 there.
        const char* format;  // TvrSetFormat's rate, drop and compression; null: BeginWrite fails
    } cases[] = {
        {1080, true, 24000, 1, "6, 1, 7"},  {1080, true, 25, 0, "5, 1, 5"},    {1080, false, 30000, 0, "0, 1, 3"},
        {1080, false, 25, 4, "1, 1, 17"},   {1080, false, 25, 3, "1, 1, 15"},  {720, true, 60000, 0, "2, 1, 3"},
        {720, true, 50, 2, "3, 1, 6"},      {720, true, 30000, 1, "4, 1, 6"},  {576, false, 25, 2, "1, 1, 2"},
        {486, false, 30000, 0, "0, 1, 0"},  {1080, true, 25, 2, nullptr},      {720, true, 30000, 2, nullptr},
        {1080, false, 24000, 0, nullptr},   {576, true, 25, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + (c.progressive ? "p " : "i ") + std::to_string(c.numerator) + " #" +
                     std::to_string(c.videoFormat));
        Settings s;
        s.height = c.height;
        s.progressive = c.progressive;
        // Numerators above 1000 are the NTSC rates: 24000 becomes 24000/1001, about 23.98 fps,
        // while 25 and 50 stay whole.
        s.editRate = {c.numerator, c.numerator > 1000 ? 1001 : 1};
        s.videoFormat = c.videoFormat;
        s.path = vesk_test::ScratchDir();
        Export e(s);
        ASSERT_EQ(e.created, 0);
        if (c.format == nullptr) {
            // The coding is decided here, before any clip is known, so an unsupported choice is
            // refused before a session exists.
            EXPECT_EQ(e.writer->BeginWrite(), kUnexpected);
            // The export stays begun.
            EXPECT_EQ(e.writer->BeginWrite(), static_cast<int32_t>(0xA0000066u));
            continue;
        }
        e.Begin({ClipSpec{}});
        ASSERT_EQ(e.BeginClip(0), 0);
        const Calls calls = e.tovrin.Calls();
        ASSERT_GE(calls.size(), 5u);
        // The fifth call of a clip, after identification, handle, clip name and bits per sample.
        EXPECT_EQ(calls[4], std::string("TvrSetFormat(h1, ") + c.format + ")");
    }
}

// One clip to a folder: the calls in order, the record handed to the consumer, the start timecode
// in BCD, one span of the whole clip; FinishWrite closes the session.
TEST(KivoExportRun, ClipToAFolderInOrder) {
    Settings s;
    s.path = vesk_test::ScratchDir();
    s.bitDepth = 1;
    Export e(s);
    ClipSpec clip;
    // Drop-frame counting leaves out two numbers in each minute but every tenth: 10 minutes are
    // 18,000 - 9 * 2 = 17,982 frames. Adding 1800 gives 19,782, and 11 minutes skip 20 numbers, so
    // the label is 19,802 of the undropped count, 00:11:00;02.
    clip.start = 17982;  // the tape's timecode, 00:10:00;00 at 29.97 drop frame
    clip.offset = 1800;  // the file starts 1800 frames into the tape: 00:11:00;02
    // Differs from the project's 25 fps on purpose: the timecode must follow the clip, while the
    // rate code in TvrSetFormat still comes from the host.
    clip.fps = 30;
    clip.drop = true;
    clip.frames = 40;
    e.Begin({clip});
    ASSERT_EQ(e.BeginClip(0), 0);
    ASSERT_NE(e.Consumer(), nullptr);
    const ClipExportMetadata& m = e.Consumer()->Metadata();
    EXPECT_EQ(m.duration, 40);
    EXPECT_EQ(m.pictureSlotId, 1u);
    // The keys are the track numbers the host feeds, with 0 taken by the picture; the values count
    // the sounds from 0, as the entries of soundTrackLength do.
    EXPECT_EQ(m.soundTracks, (std::map<uint32_t, uint64_t>{{1, 0}, {2, 1}}));
    // Twice the descriptor's length: 5760 gives 11,520 here and 5761 gives 11,522 for the second
    // sound. The entry after the last sound stays 0.
    EXPECT_EQ(m.soundTrackLength[0], 2u * 5760);
    EXPECT_EQ(m.soundTrackLength[1], 2u * 5761);
    EXPECT_EQ(m.soundTrackLength[2], 0u);
    EXPECT_EQ(m.bitsPerSample, 24);
    EXPECT_EQ(m.startPosition, 17982 + 1800);
    EXPECT_EQ(m.timecodeFps, 30);
    EXPECT_TRUE(m.dropFrame);
    EXPECT_EQ(m.clipName, "A001C003");
    // The order matters as much as the values, since the handle must exist before it is configured
    // and all settings come before TvrOpen. The start timecode is packed with the frames in front
    // and the hours at the end: 00:11:00;02 becomes 02001100.
    const Calls expected = {
        "TvrSetIdentification(\"Varnel\", \"Kivo\", \"4.0\", 6EC0B7D03DCDD74AACFBF03A4F42A231)",
        "TvrGetNewHandle()",
        "TvrSetUserClipName(h1, \"A001C003\")",
        "TvrSetBitsPerSample(h1, 24)",
        "TvrSetFormat(h1, 1, 0, 1)",
        "TvrSetChannel(h1, 2)",
        "TvrSetStartTimecode(h1, 02001100)",
        "TvrOpen(h1, \"" + s.path + "\", \"\")",
    };
    EXPECT_EQ(e.tovrin.Calls(), expected);
    EXPECT_EQ(e.Spans(), std::vector<uint32_t>{40});
    EXPECT_EQ(e.writer->FinishWrite(), 0);
    EXPECT_EQ(e.tovrin.Calls().back(), "TvrClose(h1)");
    // A successful export says nothing on the console.
    EXPECT_EQ(e.host.messages, std::vector<std::string>{});
}

// A simulated card size plans against its capacity and hands the writer an empty path; spans are
// the largest multiple of 20 frames below 4 GiB of frames.
TEST(KivoExportRun, SimulatedCardSizePlansItsCapacity) {
    // Card size 4: 7,744,843,777 bytes = 53,783 frames of 144,000 bytes, 53,780 in whole 5-frame groups.
    for (aafLength_t frames : {53780, 53781}) {
        Settings s;
        s.path = vesk_test::ScratchDir();
        // The scratch folder's real free space plays no part from here on; it only appears by name
        // in the message.
        s.cardSize = 4;
        Export e(s);
        ClipSpec clip;
        clip.frames = frames;
        e.Begin({clip});
        // One frame more than the card holds in whole groups. The raw capacity has room for 53,783
        // frames, so a plan without the rounding would accept this clip.
        if (frames == 53781) {
            EXPECT_EQ(e.BeginClip(0), kUnexpected);
            EXPECT_EQ(e.host.messages,
                      std::vector<std::string>{"1 Not enough space on the current volume: 53781 frames of 144000 "
                                               "bytes, room for 53780 (7744843777 bytes free in " + s.path + ").\n"});
            EXPECT_FALSE(e.consumer);
            // The space is checked after the session was configured but before it is opened, so no
            // TvrOpen is recorded for the refused clip.
            EXPECT_EQ(e.tovrin.Calls().back(), "TvrSetStartTimecode(h1, 00000000)");
            continue;
        }
        ASSERT_EQ(e.BeginClip(0), 0);
        // 0xFFFFFFFF / 144000 = 29,826 frames, 29,820 in whole 20-frame groups.
        EXPECT_EQ(e.Spans(), (std::vector<uint32_t>{29820, 53780 - 29820}));
        // An empty path in every span keeps a simulated export from writing to the folder, also
        // when it moves on to the second span.
        for (const auto& [index, span] : e.Consumer()->Spans()) EXPECT_EQ(span.path, "");
        EXPECT_EQ(e.tovrin.Calls().back(), "TvrOpen(h1, \"\", \"\")");
    }
    Settings s;
    s.path = vesk_test::ScratchDir();
    // One past the size used above, and without a capacity: the export begins normally and fails
    // only when the first clip asks for the space.
    s.cardSize = 5;
    Export e(s);
    e.Begin({ClipSpec{}});
    EXPECT_EQ(e.BeginClip(0), kUnexpected);
    EXPECT_EQ(e.host.messages, std::vector<std::string>{"1 Unable to get available space.\n"});
}

// Cards: spans fill the chosen cards in list order with each card's serial, continue on the next
// card through the consumer; 720p DVCPRO 100 spans keep whole frame pairs; cards whose whole
// frames do not cover the clip are refused before the session opens.
TEST(KivoExportRun, SpansOverCards) {
    struct Case {
        const char* what;
        uint32_t height, videoFormat;
        bool progressive;
        lornRational32 rate;
        uint32_t frameSize;
        // At 576 lines a card's room is rounded down to groups of five frames, so 9.9 frames count
        // as 5 and two such cards hold 10, too few for 12, although 19.8 frames of bytes are free.
        // At 720p the groups are pairs: 1005 becomes 1004 and the second card takes the other 496.
        double cardA, cardB;  // frames of room
        aafLength_t frames;
        std::vector<uint32_t> spans;  // empty: refused
    } cases[] = {
        {"DVCPRO 25", 576, 1, false, {25, 1}, 144000, 5, 10, 12, {5, 7}},
        {"one card enough", 576, 1, false, {25, 1}, 144000, 20, 10, 12, {12}},
        {"DVCPRO 100 720p/50", 720, 0, true, {50, 1}, 288000, 1005, 1000, 1500, {1004, 496}},
        {"rounded cards short", 576, 1, false, {25, 1}, 144000, 9.9, 9.9, 12, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Inside the loop, so each case starts without the cards of the one before, also after a
        // `continue`.
        Surroundings around;
        const std::string a = vesk_test::ScratchDir() + "/A", b = vesk_test::ScratchDir() + "/B";
        std::vector<macos::MountEntry> mounts;
        // Comes before the Export, since the writer's card list is already examined right after
        // construction.
        MountFakeCards({a, b}, {c.cardA, c.cardB}, c.frameSize, mounts);
        Settings s = Settings::Of(c.height, c.progressive, c.rate, c.videoFormat);
        s.folder = false;
        s.cards = {0, 1};
        Export e(s);
        ASSERT_EQ(e.object->Cards().size(), 2u);
        const std::string serialA = e.object->Cards()[0]->serial, serialB = e.object->Cards()[1]->serial;
        ASSERT_FALSE(serialA.empty());
        ClipSpec clip;
        clip.frames = c.frames;
        // Without sounds a frame is complete with its picture alone, which keeps the feeding loop
        // and the count of calls simple.
        clip.sounds = 0;
        e.Begin({clip});
        if (c.spans.empty()) {
            EXPECT_EQ(e.BeginClip(0), kUnexpected);
            EXPECT_EQ(e.host.messages,
                      std::vector<std::string>{"1 Not enough available space, please replace Kivo card(s).\n"});
            EXPECT_FALSE(e.consumer);
            // Refused before opening: nothing may have been started on either card.
            for (const std::string& call : e.tovrin.Calls()) EXPECT_EQ(call.find("TvrOpen"), std::string::npos);
            continue;
        }
        ASSERT_EQ(e.BeginClip(0), 0);
        EXPECT_EQ(e.Spans(), c.spans);
        // The session always opens on the first span's card; the second card is first named by
        // TvrNextClip, once frames arrive for it.
        EXPECT_EQ(e.tovrin.Calls().back(), "TvrOpen(h1, \"" + a + "\", \"" + serialA + "\")");
        // Only the first case is fed: it has two spans and the small frame size.
        if (c.spans.size() < 2 || c.frameSize != 144000) continue;
        // The host feeds the clip; the second span opens on the second card.
        Vesk::ISampleConsumer2* consumer = e.Consumer();
        ASSERT_EQ(consumer->Setup(0, 0), 0);
        // Drops the calls of BeginClip and Setup, so the indices below start at the first frame.
        e.tovrin.Reset();
        for (uint64_t f = 0; f < static_cast<uint64_t>(c.frames); ++f) {
            // Each frame is filled with its own number, so no two frames of the clip are alike.
            const std::vector<uint8_t> frame(c.frameSize, static_cast<uint8_t>(f));
            ASSERT_EQ(kivo_test::FeedSample(e.host.test.Factory(), consumer, 0, f, frame.data(), frame.size()), 0);
            ASSERT_EQ(consumer->NotifyFrameIsComplete(f), 0);
        }
        const Calls calls = e.tovrin.Calls();
        // Five frames, the thumbnail that ends the first span, TvrNextClip, seven frames and the
        // second thumbnail: 5 + 1 + 1 + 7 + 1 = 15.
        ASSERT_EQ(calls.size(), 15u);
        EXPECT_EQ(calls[5], "TvrSetThumbnailOffset(h1, 0)");
        EXPECT_EQ(calls[6], "TvrNextClip(h1, \"" + b + "\", \"" + serialB + "\")");
        EXPECT_EQ(calls[14], "TvrSetThumbnailOffset(h1, 0)");
    }
}

// Every failure of BeginClip reports its message, answers 0x8000FFFF and hands out no consumer;
// the session left open is ended by the next clip or the export's end.
TEST(KivoExportRun, FailuresReportTheirMessages) {
    struct Case {
        const char* entry;
        const char* message;
        // Null for the two entries that fail before a handle exists, as there is nothing to cancel
        // then.
        const char* lastCall;
    } cases[] = {
        {"TvrSetIdentification", "Unable to set the identification metadata.\n", nullptr},
        {"TvrGetNewHandle", "Unable to create new Kivo session.\n", nullptr},
        {"TvrSetUserClipName", "Unable to set the userclip metadata.\n", "TvrCancel(h1)"},
        {"TvrSetBitsPerSample", "Unable to set the audio bits/sample.\n", "TvrCancel(h1)"},
        {"TvrSetFormat", "Unable to set the video format.\n", "TvrCancel(h1)"},
        {"TvrSetChannel",
         "Kivo write-back does not support 3 audio tracks. Kivo only supports 0, 1, 2, 4, and 8 audio tracks.\n",
         "TvrCancel(h1)"},
        {"TvrSetStartTimecode", "Unable to set the timecode.\n", "TvrCancel(h1)"},
        {"TvrOpen", "Unable to open a Kivo session.\n", "TvrCancel(h1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Settings s;
        s.path = vesk_test::ScratchDir();
        Export e(s);
        ClipSpec clip;
        // Three sounds are what the TvrSetChannel message has to name. The later cases get past
        // TvrSetChannel with the same clip, so the refusal comes from the library's answer and not
        // from a count in the writer.
        clip.sounds = 3;
        e.Begin({clip});
        // The clip name is failed with 1 and the other entries with -1: for that call a positive
        // answer is a failure too, not only a negative one.
        e.tovrin.Fail(c.entry, std::string(c.entry) == "TvrSetUserClipName" ? 1 : -1);
        EXPECT_EQ(e.BeginClip(0), kUnexpected);
        EXPECT_FALSE(e.consumer);
        EXPECT_EQ(e.host.messages, std::vector<std::string>{std::string("1 ") + c.message});
        // The failure is lifted first, so CancelWrite is seen on its own. It succeeds and cancels
        // the handle that the failed BeginClip left behind.
        e.tovrin.Fail(c.entry, 0);
        EXPECT_EQ(e.writer->CancelWrite(), 0);
        if (c.lastCall != nullptr) {
            EXPECT_EQ(e.tovrin.Calls().back(), c.lastCall);
        } else {
            EXPECT_EQ(e.tovrin.Calls().back().find("TvrCancel"), std::string::npos);
        }
    }
    {
        // No record for the index; a component that is not the bundle's consumer; no console.
        Settings s;
        s.path = vesk_test::ScratchDir();
        Export e(s);
        e.Begin({ClipSpec{}});
        // The list holds one clip, so 1 is the first index without a record.
        EXPECT_EQ(e.BeginClip(1), kUnexpected);
        EXPECT_EQ(e.host.messages.back(), "1 Unable to locate clip metadata.\n");
        e.host.foreignConsumer = true;
        EXPECT_EQ(e.BeginClip(0), kUnexpected);
        EXPECT_EQ(e.host.messages.back(), "1 Unable to locate sample consumer.\n");
        EXPECT_FALSE(e.consumer);
        // Emptying the path in the middle of an export makes the target invalid. This answers
        // kNoExport, unlike the other failures of BeginClip, though it reports a message as they
        // do.
        s.folder = true;
        s.path = "";
        e.SetValues(s);
        // Switched off again, so that the empty path is the only reason left for the refusal.
        e.host.foreignConsumer = false;
        EXPECT_EQ(e.BeginClip(0), kNoExport);
        EXPECT_EQ(e.host.messages.back(), "1 Volume was not properly initialized.\n");
    }
    {
        // The second clip ends the first clip's session; a failed thumbnail stops it.
        Settings s;
        s.path = vesk_test::ScratchDir();
        Export e(s);
        e.Begin({ClipSpec{}, ClipSpec{}});
        ASSERT_EQ(e.BeginClip(0), 0);
        ASSERT_EQ(e.BeginClip(1), 0);
        const Calls calls = e.tovrin.Calls();
        // Calls 0 to 7 began the first clip. Beginning the second first ends that session,
        // thumbnail and then close, and starts over at call 10, with the new handle at call 11.
        EXPECT_EQ(calls[8], "TvrSetThumbnailOffset(h1, 0)");
        EXPECT_EQ(calls[9], "TvrClose(h1)");
        EXPECT_EQ(calls[11], "TvrGetNewHandle()");
        EXPECT_EQ(calls.back(), "TvrOpen(h2, \"" + s.path + "\", \"\")");
        e.tovrin.Fail("TvrSetThumbnailOffset", -1);
        // Both messages are expected in this order: the step that failed, then its consequence.
        // The session is closed even so, and no third handle is asked for.
        EXPECT_EQ(e.BeginClip(0), kUnexpected);
        EXPECT_EQ(e.host.messages, (std::vector<std::string>{"1 Unable to create ICON bitmap.\n",
                                                             "1 Unable to close the previous Kivo session.\n"}));
        EXPECT_EQ(e.tovrin.Calls().back(), "TvrClose(h2)");
    }
    {
        // A close that fails (the clip's XML not written) is heard: the next clip does not begin,
        // and the export's end fails.
        Settings s;
        s.path = vesk_test::ScratchDir();
        Export e(s);
        e.Begin({ClipSpec{}, ClipSpec{}});
        ASSERT_EQ(e.BeginClip(0), 0);
        // Only the close fails here; the thumbnail before it succeeds, so a single message names
        // the cause.
        e.tovrin.Fail("TvrClose", -4);
        EXPECT_EQ(e.BeginClip(1), kUnexpected);
        EXPECT_EQ(e.host.messages.back(), "1 Unable to close the previous Kivo session.\n");
        e.tovrin.Fail("TvrClose", 0);
        // The failed close has not spoiled the export: the same clip begins on the next try and
        // gets h2, which shows that the refused attempt took no handle.
        ASSERT_EQ(e.BeginClip(1), 0);
        e.tovrin.Fail("TvrClose", -4);
        // FinishWrite has a message of its own for a failed close, without the word "previous".
        EXPECT_EQ(e.writer->FinishWrite(), kUnexpected);
        EXPECT_EQ(e.host.messages.back(), "1 Unable to close the Kivo session.\n");
        EXPECT_EQ(e.tovrin.Calls().back(), "TvrClose(h2)");
        // Even a FinishWrite that fails ends the export, so there is nothing left to finish a
        // second time.
        EXPECT_EQ(e.writer->FinishWrite(), kNoExport);
    }
}

// Walks the writer through its states with calls that do not fit them: everything before
// BeginWrite, a second BeginWrite, a clip before the list was added, and a list with a bad file.
// None of it may reach the library's session calls.
TEST(KivoExportRun, CallsOutOfOrderAndBadClips) {
    Settings s;
    s.path = vesk_test::ScratchDir();
    Export e(s);
    LornPtr<Vesk::ISampleConsumer> consumer;
    EXPECT_EQ(e.writer->AddAAFClips(&e.clips), kNoExport);
    EXPECT_EQ(e.writer->BeginClip(0, &consumer), kNoExport);
    EXPECT_EQ(e.writer->FinishWrite(), kNoExport);
    EXPECT_EQ(e.writer->CancelWrite(), kNoExport);
    ASSERT_EQ(e.writer->BeginWrite(), 0);
    // A code of its own for an export already begun, different from the one for an export not
    // begun.
    EXPECT_EQ(e.writer->BeginWrite(), static_cast<int32_t>(0xA0000066u));
    EXPECT_EQ(e.writer->BeginClip(0, &consumer), kNoExport);  // no clips added
    EXPECT_EQ(e.writer->AddAAFClips(nullptr), LORN_E_INVALIDARG);
    // Two master mobs, or a master mob without slots, end the list.
    ClipSpec two;
    two.secondMaster = true;
    e.clips.files.push_back(ClipFile(ClipSpec{}));
    e.clips.files.push_back(ClipFile(two));
    // The first file is good and the second is not; the call as a whole fails rather than keeping
    // the good clip.
    EXPECT_EQ(e.writer->AddAAFClips(&e.clips), kUnexpected);
    // The export is still begun after the refused list and can be cancelled without any session to
    // end.
    EXPECT_EQ(e.writer->CancelWrite(), 0);
    // The record was not cleared in this test, so this is every call since the fixture was made:
    // no handle was created and nothing needed cancelling.
    EXPECT_EQ(e.tovrin.Calls(), Calls{"TvrSetLogDirectory(\"errlog\")"});
}

// The picture format the writer asks of the host depends on project and chosen format only, so it
// is read here without BeginWrite, a clip or a path. Colour space and field order vary; the other
// values are the same in each case.
TEST(KivoExportRun, ImageFormat) {
    using P = Vesk::IUncompressedImageProvider;
    struct Case {
        uint32_t height;
        bool progressive;
        uint32_t videoFormat;
        P::_ColorSpace space;
        // Field order follows the scan. The colour space needs both scan and format number: number
        // 3 gives kColorSpace_4 for 1080i but kColorSpace_2 for 1080p.
        P::_TemporalFieldOrder order;
    } cases[] = {
        {1080, false, 3, P::kColorSpace_4, P::kFieldOrder_Interlaced},
        {1080, false, 4, P::kColorSpace_2, P::kFieldOrder_Interlaced},
        {1080, true, 3, P::kColorSpace_2, P::kFieldOrder_Progressive},
        {720, true, 0, P::kColorSpace_2, P::kFieldOrder_Progressive},
        {576, false, 0, P::kColorSpace_2, P::kFieldOrder_Interlaced},
    };
    for (const Case& c : cases) {
        Settings s;
        s.height = c.height;
        s.progressive = c.progressive;
        s.videoFormat = c.videoFormat;
        Export e(s);
        LornPtr<Vesk::IUncompressedImageConsumer> image;
        ASSERT_EQ(e.writer->QueryInterface(IID_IUncompressedImageConsumer, image.OutArg()), 0);
        // The outputs start at zero, and the pixel format, chroma, component, range, layout and
        // orientation expected below are not zero, so a value left unwritten fails the test.
        P::_PixelFormat pixel{};
        P::_ChromaSubSampling chroma{};
        P::_ComponentType component{};
        P::_ComponentRangeType range{};
        P::_ColorSpace space{};
        P::_TemporalFieldOrder order{};
        P::_FrameBufferLayout layout{};
        P::_BufferLineOrientation orientation{};
        ASSERT_EQ(image->GetImageFormat(&pixel, &chroma, &component, &range, &space, &order, &layout, &orientation), 0);
        EXPECT_EQ(pixel, 2);
        EXPECT_EQ(chroma, 1);
        EXPECT_EQ(component, 0x400);
        EXPECT_EQ(range, 2);
        EXPECT_EQ(space, c.space) << c.height << " " << c.videoFormat;
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(layout, 0x100);
        EXPECT_EQ(orientation, 1);
        // Each output is optional: a host may pass null for the ones it does not want, here for
        // all of them.
        EXPECT_EQ(image->GetImageFormat(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
}

// Files under `root` whose path holds `part`, sorted.
std::vector<std::string> FilesUnder(const std::string& root, const std::string& part) {
    std::vector<std::string> files;
    // Iterating over a folder that does not exist would throw; an empty list lets the caller's
    // count report it instead.
    if (!std::filesystem::is_directory(root)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // The part is looked for in the whole path, root included. Callers give it with slashes on
        // both sides, so it matches a folder's name and not a piece of a file name.
        if (entry.is_regular_file() && entry.path().string().find(part) != std::string::npos) {
            files.push_back(entry.path().string());
        }
    }
    // Directory iteration has no defined order; sorting makes results of two runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

// Reads one value from the JSON text without parsing it: the characters between the key and the
// next comma or closing brace. From `"fps": 25, "drop": false` the key `"fps": ` gives 25. A key
// not found, or a `from` of npos after a failed search, gives "(none)", which no expectation
// equals.
std::string After(const std::string& text, const std::string& key, size_t from = 0) {
    const size_t at = text.find(key, from);
    if (at == std::string::npos) return "(none)";
    const size_t start = at + key.size();
    return text.substr(start, text.find_first_of(",}", start) - start);
}

// DV frames made by ffmpeg exported through the writer and the real clip writer to a folder, and
// over two fake cards: the cards' video decodes to the source frames in order, the sound files keep
// the bit depth, and the bundle lists each card's clip with its frames, timecode and channels.
TEST(KivoExportRun, DvRoundTripThroughTheRealWriter) {
    // The whole test depends on both tools, so they are asked for before any file is made.
    for (const char* tool : {"ffmpeg", "ffprobe"}) VESK_REQUIRE_TOOL(tool);
    struct Case {
        const char* what;
        uint32_t height;
        bool progressive;
        lornRational32 rate;
        uint32_t videoFormat;
        const char* size;
        const char* pixels;
        const char* fps;
        // Checked twice: against the size of the stream ffmpeg makes and against the consumer's
        // GetFrameSize.
        uint32_t frameSize;
        uint32_t bitDepth;  // the setting: 1 is 24 bits
        aafUInt16 tcFps;
        // Differs from tcFps only at 720p/59.94, where the clip's timecode counts 30 and the card
        // is listed with 60.
        aafUInt16 listedFps;  // of the card's timecode as the bundle lists it
        bool drop;
        // In frames: 90000 + 25 * 62 + 3 = 91,553 is one hour, 62 seconds and 3 frames at 25 fps,
        // 01:01:02:03, the same timecode that ffmpeg writes into that case's source.
        aafPosition_t start;
        std::vector<uint32_t> cards;  // frames of room per card; empty: a folder
        uint32_t frames;
        // At 720p the five frames of room on the first card are cut to two pairs, so eight frames
        // split into 4 and 4; at 1080i all five are used, leaving 3.
        std::vector<uint32_t> spans;
    } cases[] = {
        {"DVCPRO 50 576i to a folder", 576, false, {25, 1}, 2, "720x576", "yuv422p", "25", 288000, 1, 25, 25, false,
         90000 + 25 * 62 + 3, {}, 6, {6}},
        {"DV 486i drop frame to a folder", 486, false, {30000, 1001}, 0, "720x480", "yuv411p", "30000/1001", 120000, 0,
         30, 30, true, 17982 + 1800, {}, 6, {6}},
        {"DVCPRO 100 1080i over two cards", 1080, false, {25, 1}, 0, "1440x1080", "yuv422p", "25", 576000, 0, 25,
         25, false, 250, {5, 10}, 8, {5, 3}},
        {"DVCPRO 100 720p/59.94 over two cards", 720, true, {60000, 1001}, 0, "960x720", "yuv422p", "60000/1001",
         240000, 0, 30, 60, false, 0, {5, 10}, 8, {4, 4}},
    };
    const std::string work = vesk_test::ScratchDir();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = work + "/" + std::to_string(n++);
        std::filesystem::create_directories(dir);
        const std::string dv = dir + "/source.dv";
        // The re-exported clip's frames carry its start timecode in their subcode, as a camera's do.
        const bool reexported = c.cards.empty() && c.bitDepth == 1;
        // The moving test pattern makes the frames differ from one another, so a frame lost,
        // repeated or out of place changes the list of hashes compared later.
        auto run = vesk_test::Run(std::string("ffmpeg -y -v error -f lavfi -i testsrc=size=") + c.size + ":rate=" +
                                  c.fps + " -frames:v " + std::to_string(c.frames) + " -pix_fmt " + c.pixels +
                                  " -c:v dvvideo -threads 2" + (reexported ? " -timecode 01:01:02:03" : "") + " -f dv " + dv);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<uint8_t> stream = vesk_test::ReadFileBytes(dv);
        // A raw DV stream is nothing but whole frames in a row, so frame f begins at f *
        // frameSize. Six DVCPRO 50 frames, for example, are 1,728,000 bytes.
        ASSERT_EQ(stream.size(), uint64_t{c.frames} * c.frameSize);

        Surroundings around;
        std::vector<std::string> targets;
        std::vector<macos::MountEntry> mounts;
        std::vector<double> room;
        for (size_t i = 0; i < c.cards.size(); ++i) {
            targets.push_back(dir + "/card" + std::to_string(i));
            std::filesystem::create_directories(targets.back());
            room.push_back(c.cards[i]);
        }
        // For a folder case both lists are empty, which hides the machine's own drives and mounts
        // from the writer.
        MountFakeCards(targets, room, c.frameSize, mounts);
        Settings s = Settings::Of(c.height, c.progressive, c.rate, c.videoFormat);
        s.bitDepth = c.bitDepth;
        if (c.cards.empty()) {
            targets.push_back(dir + "/folder");
            std::filesystem::create_directories(targets.back());
            s.path = targets.back();
        } else {
            s.folder = false;
            s.cards = {0, 1};
        }
        // Bytes per sample, used for the sounds fed in and again for the codec expected in the
        // files.
        const uint32_t bytes = c.bitDepth == 1 ? 3 : 2;
        {
            // In a scope of its own: the writer is gone and the real library's files are finished
            // before they are read back.
            Export e(s, nullptr);
            ASSERT_EQ(e.created, 0);
            ClipSpec clip;
            clip.frames = c.frames;
            clip.fps = c.tcFps;
            clip.drop = c.drop;
            clip.start = c.start;
            e.Begin({clip});
            ASSERT_EQ(e.BeginClip(0), 0) << (e.host.messages.empty() ? "" : e.host.messages.back());
            EXPECT_EQ(e.Spans(), c.spans);
            KivoSampleConsumer* consumer = e.Consumer();
            // Track 0 is the picture and 1 and 2 are the sounds; each is set up before its first
            // sample.
            for (uint32_t track : {0u, 1u, 2u}) ASSERT_EQ(consumer->Setup(track, 0), 0);
            auto feed = [&](uint32_t track, uint64_t sample, const uint8_t* data, uint32_t size) {
                return kivo_test::FeedSample(e.host.test.Factory(), consumer, track, sample, data, size);
            };
            const uint32_t frameSize = consumer->GetFrameSize();
            ASSERT_EQ(frameSize, c.frameSize);
            for (uint32_t f = 0; f < c.frames; ++f) {
                ASSERT_EQ(feed(0, f, stream.data() + uint64_t{f} * frameSize, frameSize), 0) << f;
                // A frame's sound is the difference of two running totals. At 30000/1001 fps a
                // frame lasts 1601.6 samples at 48 kHz, so its share cannot be the same whole
                // number each time; differences of totals keep the sum right.
                const uint32_t sound = consumer->GetAudioSize(frameSize, bytes * 8, f + 1) -
                                       consumer->GetAudioSize(frameSize, bytes * 8, f);
                const std::vector<uint8_t> samples(sound, static_cast<uint8_t>(f));
                for (uint32_t track : {1u, 2u}) ASSERT_EQ(feed(track, f, samples.data(), sound), 0);
                // Called once the picture and both sounds of the frame are in.
                ASSERT_EQ(consumer->NotifyFrameIsComplete(f), 0) << f;
            }
            for (uint32_t track : {1u, 2u, 0u}) ASSERT_EQ(consumer->Cleanup(track), 0);
            // The test gives up its consumer before FinishWrite closes the session, as a host does
            // that is done with the clip.
            e.consumer.Reset();
            ASSERT_EQ(e.writer->FinishWrite(), 0);
            EXPECT_EQ(e.host.messages, std::vector<std::string>{});
        }

        // The cards' frames, in span order, are the source's.
        const std::string md5 = " -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6";
        const std::string given = vesk_test::Run("ffmpeg -v error -i " + dv + md5).output;
        std::string stored, firstJson;
        for (size_t t = 0; t < targets.size(); ++t) {
            const std::vector<std::string> video = FilesUnder(targets[t], "/VIDEO/");
            // One clip means one video file on each card, no matter how the clip was split.
            ASSERT_EQ(video.size(), 1u) << targets[t];
            stored += vesk_test::Run("ffmpeg -v error -i " + vesk_test::ShellQuote(video[0]) + md5).output;
            const std::vector<std::string> audio = FilesUnder(targets[t], "/AUDIO/");
            ASSERT_EQ(audio.size(), 2u);
            for (const std::string& a : audio) {
                const std::string probe = vesk_test::Run("ffprobe -v error -select_streams a -show_entries "
                                                         "stream=codec_name -of csv=p=0 " + vesk_test::ShellQuote(a))
                                              .output;
                EXPECT_EQ(probe, bytes == 3 ? "pcm_s24le\n" : "pcm_s16le\n") << a;
            }
            // The bundle's view of the card: the first card's clip with its span's frames; a later
            // card's clip joins the shot it continues, of the clip's frames. Every card's listing
            // starts at the shot's start timecode (its master clip's position 0), where ffprobe reads
            // the first card's.
            const std::string json = vesk_test::Run(std::string(VESK_VESKHOST) + " clips " +
                                                    vesk_test::ShellQuote(VESK_BRANNIC) + " " +
                                                    vesk_test::ShellQuote(targets[t]) + " --json")
                                         .output;
            // The searches for frame, rate and drop flag start here, so the same keys earlier in
            // the listing are not picked up.
            const size_t at = json.find("\"startTimecode\"");
            ASSERT_NE(at, std::string::npos) << json;
            if (t == 0) firstJson = json;
            EXPECT_EQ(After(json, "\"frame\": ", at), std::to_string(c.start)) << json;
            // Reads the first card for each t, so the label is compared with the file where the
            // shot begins.
            EXPECT_EQ(vesk_test::TimecodeLabel(c.start, c.tcFps, c.drop),
                      vesk_test::FfprobeTimecode(FilesUnder(targets[0], "/VIDEO/")[0]));
            EXPECT_EQ(After(json, "\"fps\": ", at), std::to_string(c.listedFps)) << json;
            EXPECT_EQ(After(json, "\"drop\": ", at), c.drop ? "true" : "false") << json;
            const size_t picture = json.find("\"kind\": \"picture\"");
            ASSERT_NE(picture, std::string::npos) << json;
            // For the 1080i case this is 5 on the first card, its own span, and 8 on the second,
            // the whole shot.
            EXPECT_EQ(After(json, "\"length\": ", picture), std::to_string(t == 0 ? c.spans[0] : c.frames)) << json;
            size_t sounds = 0;
            for (size_t p = json.find("\"kind\": \"sound\""); p != std::string::npos;
                 p = json.find("\"kind\": \"sound\"", p + 1)) {
                ++sounds;
            }
            EXPECT_EQ(sounds, 2u) << json;
        }
        // The hashes of all targets in order against those of the source: for two cards, the lines
        // of the first followed by those of the second.
        EXPECT_EQ(stored, given);
        // Without a line of hashes on either side the comparison above would hold for two empty
        // outputs.
        EXPECT_NE(given.find('\n'), std::string::npos);
        if (c.height == 1080) {
            // A stored DV frame is no picture for the long-GOP encoder, which reads a whole v210
            // picture: for an AVC-LongG 25 export (the fourth 1080i format) of the DV clip the host
            // decodes the frames itself and hands over whole pictures.
            const std::string longG = dir + "/longg";
            std::filesystem::create_directories(longG);
            run = vesk_test::Run(std::string(VESK_VESKHOST) + " export " + vesk_test::ShellQuote(VESK_BRANNIC) + " " +
                                 vesk_test::ShellQuote(targets[0]) + " " + vesk_test::ShellQuote(longG) + " 3");
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_NE(run.output.find("DV pictures decoded by the host to 10-bit YCbCr 4:2:2 1920x1080"),
                      std::string::npos) << run.output;
            // The export runs in a child process, so a sanitizer report there shows up only in its
            // output.
            EXPECT_EQ(run.output.find("AddressSanitizer"), std::string::npos) << run.output;
            const std::vector<std::string> coded = FilesUnder(longG, "/AVCLIP/");
            ASSERT_EQ(coded.size(), 1u);
            // -count_frames makes ffprobe decode the file and count what comes out, so the number
            // does not rest on the container's own claim. For this case the answer is "h264,5".
            EXPECT_EQ(vesk_test::Run("ffprobe -v quiet -select_streams v -count_frames -show_entries "
                                     "stream=codec_name,nb_read_frames -of csv=p=0 " + vesk_test::ShellQuote(coded[0]))
                          .output,
                      "h264," + std::to_string(c.spans[0]) + "\n");  // the first card's span
        }
        // One re-export (the 24-bit one) is enough for the host's side.
        if (!reexported) continue;

        // The stand-in host exports the written folder again, reading its clips through the bundle:
        // the same frames, timecode, length and channels come out.
        const std::string again = dir + "/again";
        std::filesystem::create_directories(again);
        // The last argument is the video format's number, here the one the folder was first
        // written with.
        run = vesk_test::Run(std::string(VESK_VESKHOST) + " export " + vesk_test::ShellQuote(VESK_BRANNIC) + " " +
                             vesk_test::ShellQuote(targets[0]) + " " + vesk_test::ShellQuote(again) + " " +
                             std::to_string(c.videoFormat));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("clip 0: " + std::to_string(c.frames) + " frames, 2 sound tracks"), std::string::npos)
            << run.output;
        const std::vector<std::string> video = FilesUnder(again, "/VIDEO/");
        ASSERT_EQ(video.size(), 1u);
        // DVCPRO 50 frames are no DV 50i frames (the first 576i format): the clip is refused before
        // the writer sees it, and the target stays empty.
        const std::string other = dir + "/other";
        std::filesystem::create_directories(other);
        run = vesk_test::Run(std::string(VESK_VESKHOST) + " export " + vesk_test::ShellQuote(VESK_BRANNIC) + " " +
                             vesk_test::ShellQuote(targets[0]) + " " + vesk_test::ShellQuote(other) + " 0");
        // A refused clip is also visible in the exit code, not just in the text.
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("refused: its frames are DVCPRO 50 (288000 bytes), the writer's format DV 50i takes "
                                  "DV 25 4:2:0 frames (144000 bytes); no file written"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("0 clips written, 1 refused: "), std::string::npos) << run.output;
        // Lists folders as well as files, so not even an empty card structure may have been
        // created.
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(other)) left.push_back(e.path().string());
        EXPECT_EQ(left, std::vector<std::string>{});
        // Compared with the hashes of ffmpeg's source and not with the first export's, so the
        // frames are proven over both generations at once.
        EXPECT_EQ(vesk_test::Run("ffmpeg -v error -i " + vesk_test::ShellQuote(video[0]) + md5).output, given);
        const std::string& before = firstJson;
        const std::string after = vesk_test::Run(std::string(VESK_VESKHOST) + " clips " +
                                                 vesk_test::ShellQuote(VESK_BRANNIC) + " " + vesk_test::ShellQuote(again) +
                                                 " --json")
                                      .output;
        // Tracks, rates, lengths and the start timecode as they were: the listing's start frame and
        // ffprobe's timecode of the written video file.
        const size_t tracks = before.find("\"tracks\"");
        ASSERT_NE(tracks, std::string::npos) << before;
        const size_t tracksAfter = after.find("\"tracks\"");
        ASSERT_NE(tracksAfter, std::string::npos) << after;
        // The text between the two keys is compared as it stands, which covers every field of the
        // tracks without naming them. Whatever lies outside, such as paths, may differ between the
        // folders.
        EXPECT_EQ(after.substr(tracksAfter, after.find("\"comments\"") - tracksAfter),
                  before.substr(tracks, before.find("\"comments\"") - tracks));
        EXPECT_EQ(After(after, "\"frame\": ", after.find("\"startTimecode\"")), std::to_string(c.start)) << after;
        // Asks for the tag on the format and on the streams, since a timecode may be kept in
        // either place.
        const std::string tc = " -v error -show_entries format_tags=timecode:stream_tags=timecode -of csv=p=0 ";
        const std::string tcBefore = vesk_test::Run("ffprobe" + tc + vesk_test::ShellQuote(FilesUnder(targets[0], "/VIDEO/")[0])).output;
        // Checks the first export for the actual value, so the next comparison cannot succeed with
        // two empty answers.
        EXPECT_NE(tcBefore.find("01:01:02:03"), std::string::npos) << tcBefore;
        EXPECT_EQ(vesk_test::Run("ffprobe" + tc + vesk_test::ShellQuote(video[0])).output, tcBefore);
        // The DV subcode keeps the timecode in both exports.
        const std::string subcode = kivo_test::SubcodeTimecode(FilesUnder(targets[0], "/VIDEO/")[0], dir);
        // The subcode is part of the DV frames themselves, apart from the file's timecode tag, so
        // it is read and compared separately.
        EXPECT_EQ(subcode, "01:01:02:03");
        EXPECT_EQ(kivo_test::SubcodeTimecode(video[0], dir), subcode);
        EXPECT_EQ(After(after, "\"fps\": "), std::to_string(c.listedFps));
        EXPECT_EQ(After(after, "\"drop\": "), c.drop ? "true" : "false");
        for (const std::string& a : FilesUnder(again, "/AUDIO/")) {
            EXPECT_EQ(vesk_test::Run("ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 " +
                                     vesk_test::ShellQuote(a))
                          .output,
                      bytes == 3 ? "pcm_s24le\n" : "pcm_s16le\n");
        }
    }
}

}  // namespace
