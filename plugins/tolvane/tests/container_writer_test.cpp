// The container writer: an AAF clip of a Tolvane file exported through the component, checked by
// ffprobe, mediainfo and ffmpeg and re-imported through the container; its parameter documents
// (byte for byte, xmllint), the reader's callbacks and the host's export queries; the encoder
// modes; the state and failure cases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "drusk/vesk_umid.h"
#include "lorn/lorn_buffer.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_parameters.h"
#include "reading_support.h"
#include "tolvane_container_writer.h"
#include "trelkit/klv/util.h"
#include "trelkit/metadata/values.h"
#include "volume_support.h"

namespace {

using namespace tolvane_test;
using driver_test::Quote;
using driver_test::RunOk;
using orvane_halden_brenncodec::BrennEncoderMode;
using orvane_halden_brenncodec::mp4metadata;
using Vesk::Impl::TolvaneContainerWriter;
namespace enc = orvane_halden_mp4stp_encoder;

// The codes are written as unsigned hex and cast, since each has its top bit set and becomes a
// negative int32_t, the type the interfaces return.
constexpr int32_t kGivenTwice = static_cast<int32_t>(0xA0000066u);
constexpr int32_t kNothingToWrite = static_cast<int32_t>(0xA0000068u);
constexpr int32_t kUnknownParameter = static_cast<int32_t>(0xA000006Au);
constexpr int32_t kFailed = static_cast<int32_t>(0x80000008u);
constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);

// The kit dates a file by the run's clock when the clip gives no dates; held still, two runs agree.
struct StillClock {
    // The clock is set for the whole process, so the object must live across both exports that are
    // to be compared. Its destructor replaces the fixed time with an empty function, so that the
    // held clock does not outlast the test.
    StillClock() { util::SetUTCClockForTesting([] { return std::chrono::system_clock::from_time_t(1767225600); }); }
    ~StillClock() { util::SetUTCClockForTesting({}); }
};

// A null text becomes "", and the caller's reference is left alone, so callers release the string
// themselves afterwards.
std::string Text(ILornString* string) {
    VeskString copy(kLornUTF8, string);
    return copy.GetUTF8String() ? copy.GetUTF8String() : "";
}

// A writer made in this process (its class's read-outs are reachable), on the Mirrel host.
struct LocalWriter {
    // A borrowed pointer to the same object that writer holds; it is good for as long as this
    // LocalWriter lives. It gives access to read-outs such as EncoderMode and QualityLevel, which
    // the tests do not reach through an interface.
    TolvaneContainerWriter* object = nullptr;
    LornPtr<Vesk::IMediaContainerWriter> writer;
    explicit LocalWriter(lorn::Host& host) {
        // EXPECT and not ASSERT, because googletest's fatal checks return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(TolvaneContainerWriter::LornCreate(host.Unknown(), nullptr, IID_IMediaContainerWriter,
                                                     writer.OutArg()),
                  0);
        object = dynamic_cast<TolvaneContainerWriter*>(writer.get());
    }
    // Asks the same object for another of its interfaces. The result holds a reference of its own,
    // so state set through one interface is seen through the other.
    template <class I>
    LornPtr<I> As(const lornUID& iid) const {
        LornPtr<I> out;
        EXPECT_EQ(writer->QueryInterface(iid, out.OutArg()), 0);
        return out;
    }
};

// ---- clips ----

using Edit = std::function<void(IAAFFile*)>;

// The clip list of a container, kept open with it (its AAF file closes with the container), each
// file edited before it is handed out.
class HeldClips final : public Vesk::IAAFClips {
public:
    // Takes hold of both the container and its clip list. ClipsOf lets go of its own pointers when
    // it returns, so these members are what keeps the AAF file open for as long as an export uses
    // the list.
    HeldClips(Vesk::IMediaContainer3* container, Vesk::IAAFClips* inner, Edit edit) : m_Edit(std::move(edit)) {
        m_Container = container;
        m_Inner = inner;
    }
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        if (out == nullptr) return LORN_E_INVALIDARG;
        // Just the two ids an IAAFClips user needs are answered. A null out pointer is refused
        // before anything is written through it.
        if (!IsEqualUID(iid, IID_IAAFClips) && !IsEqualUID(iid, IID_ILornUnknown)) return LORN_E_NOINTERFACE;
        *out = static_cast<Vesk::IAAFClips*>(this);
        AddRef();
        return 0;
    }
    uint32_t AddRef() override { return ++m_References; }
    // The count starts at 1 for the creator and the object deletes itself at 0, so the remaining
    // count is kept in a local: the member is gone by the time the function returns.
    uint32_t Release() override {
        const uint32_t left = --m_References;
        if (left == 0) delete this;
        return left;
    }
    uint32_t Count() override { return m_Inner->Count(); }
    // The edit runs on every successful call, not once per clip. If the list hands out the same
    // file again, the edit meets its own result, so it must bear repeating: AsTheHostDelivers
    // finds 1080 the second time and leaves it, and RemoveTimecodes finds nothing more to remove.
    // An empty Edit is skipped.
    int32_t GetMetadata(uint32_t index, IAAFFile** out) override {
        const int32_t result = m_Inner->GetMetadata(index, out);
        if (result == 0 && m_Edit) m_Edit(*out);
        return result;
    }

private:
    // Private, so that the object cannot be put on the stack or deleted past its reference count.
    ~HeldClips() = default;
    // Members are destroyed in reverse order, so the clip list is released before the container it
    // came from.
    LornPtr<Vesk::IMediaContainer3> m_Container;
    LornPtr<Vesk::IAAFClips> m_Inner;
    Edit m_Edit;
    uint32_t m_References = 1;
};

// Declared ahead because PictureDescriptors uses it before its definition below.
std::vector<LornPtr<IAAFMob>> MobsOfKind(IAAFFile* file, aafMobKind_t kind);

// The picture descriptors of the file source mobs.
std::vector<LornPtr<IAAFDigitalImageDescriptor>> PictureDescriptors(IAAFFile* file) {
    // Every file source mob is expected to carry a multiple descriptor with one sub-descriptor per
    // essence. The question for the image interface is itself the filter: sound descriptors do not
    // answer it and are passed over without an error.
    std::vector<LornPtr<IAAFDigitalImageDescriptor>> found;
    for (const auto& mob : MobsOfKind(file, kAAFFileMob)) {
        LornPtr<IAAFSourceMob> source;
        LornPtr<IAAFEssenceDescriptor> descriptor;
        LornPtr<IAAFMultipleDescriptor> multiple;
        EXPECT_EQ(mob->QueryInterface(IID_IAAFSourceMob, source.OutArg()), 0);
        EXPECT_EQ(source->GetEssenceDescriptor(&descriptor), 0);
        EXPECT_EQ(descriptor->QueryInterface(IID_IAAFMultipleDescriptor, multiple.OutArg()), 0);
        aafUInt32 count = 0;
        multiple->CountFileDescriptors(&count);
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFFileDescriptor> sub;
            LornPtr<IAAFDigitalImageDescriptor> image;
            EXPECT_EQ(multiple->GetFileDescriptorAt(i, &sub), 0);
            if (sub->QueryInterface(IID_IAAFDigitalImageDescriptor, image.OutArg()) == 0) found.push_back(image);
        }
    }
    return found;
}

// The host describes the pictures it delivers at their raster: the file's coded 1088 lines are
// the project's 1080.
void AsTheHostDelivers(IAAFFile* file) {
    // The stored view is read and written with the height first and the width second. A height
    // other than 1088, such as 720, is written back unchanged.
    for (const auto& image : PictureDescriptors(file)) {
        aafUInt32 height = 0, width = 0;
        ASSERT_EQ(image->GetStoredView(&height, &width), 0);
        ASSERT_EQ(image->SetStoredView(height == 1088 ? 1080 : height, width), 0);
    }
}

LornPtr<Vesk::IAAFClips> ClipsOf(Mirrel& mirrel, const std::string& path, Edit edit = AsTheHostDelivers) {
    auto container = mirrel.Container(path);
    LornPtr<Vesk::IAAFClips> clips;
    EXPECT_EQ(container->GetAAFMasterClips(&clips), 0) << path;
    // HeldClips is born with one reference. Storing it through the address of the smart pointer,
    // as a call with an out parameter would, lets held take that reference over instead of adding
    // a second one that nobody would release.
    LornPtr<Vesk::IAAFClips> held;
    *&held = new HeldClips(container.get(), clips.get(), std::move(edit));
    return held;
}

std::vector<LornPtr<IAAFMob>> MobsOfKind(IAAFFile* file, aafMobKind_t kind) {
    LornPtr<IAAFHeader> header;
    EXPECT_EQ(file->GetHeader(&header), 0);
    // The search is by mob kind alone, and the tag says which member of the union the header is to
    // read. An enumeration without matches gives an empty vector, so callers that take at(0) throw
    // instead of reading past the end.
    aafSearchCrit_t criterion{};
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kind;
    LornPtr<IEnumAAFMobs> mobs;
    EXPECT_EQ(header->GetMobs(&criterion, &mobs), 0);
    std::vector<LornPtr<IAAFMob>> out;
    // One smart pointer is refilled by each NextOne, and the vector keeps a copy with its own
    // reference. The loop ends at the first result other than 0.
    for (LornPtr<IAAFMob> mob; mobs->NextOne(&mob) == 0;) out.push_back(mob);
    return out;
}

enum Kind { kPicture, kSound, kTimecode, kOther };

// Asks the slot's data definition one kind after the other and stops at the first yes. The
// timecode question belongs to the second version of the definition interface, hence the extra
// query. Whatever is none of the three is kOther, so new kinds of slot do not disturb the callers.
Kind KindOf(IAAFMobSlot* slot) {
    LornPtr<IAAFDataDef> definition;
    EXPECT_EQ(slot->GetDataDef(&definition), 0);
    LornPtr<IAAFDataDef2> definition2;
    EXPECT_EQ(definition->QueryInterface(IID_IAAFDataDef2, definition2.OutArg()), 0);
    aafBoolean_t is = kAAFFalse;
    definition->IsPictureKind(&is);
    if (is) return kPicture;
    definition->IsSoundKind(&is);
    if (is) return kSound;
    definition2->IsTimecodeKind(&is);
    return is ? kTimecode : kOther;
}

// Removes every timecode slot of the master and tape mobs.
void RemoveTimecodes(IAAFFile* file) {
    for (aafMobKind_t kind : {kAAFMasterMob, kAAFPhysicalMob}) {
        for (const auto& mob : MobsOfKind(file, kind)) {
            aafNumSlots_t count = 0;
            mob->CountSlots(&count);
            // Runs from the last slot down because removal moves the later slots up. With slots 0
            // to 3, removing slot 1 makes the old slot 2 the new slot 1, and an ascending loop
            // would step over it. The form i-- > 0 also ends correctly for an unsigned index and
            // for an empty mob.
            for (aafUInt32 i = count; i-- > 0;) {
                LornPtr<IAAFMobSlot> slot;
                ASSERT_EQ(mob->GetSlotAt(i, &slot), 0);
                if (KindOf(slot.get()) == kTimecode) { ASSERT_EQ(mob->RemoveSlotAt(i), 0); }
            }
        }
    }
}

// What a re-import must keep: the master mob's slots (kind, length), its start timecode and id.
struct ClipFacts {
    std::vector<std::pair<Kind, aafLength_t>> slots;
    // Negative means that no timecode has been found yet; FactsOf relies on this to take the first
    // one and ignore the rest.
    aafFrameOffset_t start = -1;
    uint8_t umid[32] = {};
};

ClipFacts FactsOf(Mirrel& mirrel, const std::string& path) {
    ClipFacts facts;
    // The empty edit leaves the file as the container describes it, with the coded height and all
    // timecode slots, since here the container's own answer is what is being compared.
    LornPtr<Vesk::IAAFClips> clips = ClipsOf(mirrel, path, {});
    LornPtr<IAAFFile> file;
    EXPECT_EQ(clips->GetMetadata(0, &file), 0);
    // Returns the empty facts, so the caller's comparisons fail with a message instead of the test
    // crashing on a null file.
    if (!file) return facts;
    LornPtr<IAAFMob> master = MobsOfKind(file.get(), kAAFMasterMob).at(0);
    aafMobID_t id{};
    master->GetMobID(&id);
    drusk::MobIDToUMID(id, facts.umid);
    // The master mob's slots; the start timecode wherever the clip keeps it.
    std::vector<LornPtr<IAAFMob>> mobs = MobsOfKind(file.get(), kAAFPhysicalMob);
    for (const auto& tape : MobsOfKind(file.get(), kAAFTapeMob)) mobs.push_back(tape);
    // The master mob goes to the front so that its own timecode wins over one in a physical or
    // tape mob; the loop below keeps the first it finds.
    mobs.insert(mobs.begin(), master);
    for (const auto& mob : mobs) {
        LornPtr<IEnumAAFMobSlots> slots;
        mob->GetSlots(&slots);
        for (LornPtr<IAAFMobSlot> slot; slots->NextOne(&slot) == 0;) {
            LornPtr<IAAFSegment> segment;
            slot->GetSegment(&segment);
            LornPtr<IAAFComponent> component;
            segment->QueryInterface(IID_IAAFComponent, component.OutArg());
            aafLength_t length = -1;
            component->GetLength(&length);
            const Kind kind = KindOf(slot.get());
            // Slots are recorded for the master mob alone. The other mobs are walked just for
            // their timecode.
            if (mob.get() == master.get()) facts.slots.emplace_back(kind, length);
            LornPtr<IAAFSequence> sequence;
            // Three reasons to go on to the next slot: it is not timecode, a start is already
            // known, or its segment is no sequence, so there is no first component to read the
            // start from.
            if (kind != kTimecode || facts.start >= 0 ||
                segment->QueryInterface(IID_IAAFSequence, sequence.OutArg()) != 0) {
                continue;
            }
            LornPtr<IAAFComponent> first;
            LornPtr<IAAFTimecode> timecode;
            aafTimecode_t value{};
            if (sequence->GetComponentAt(0, &first) == 0 &&
                first->QueryInterface(IID_IAAFTimecode, timecode.OutArg()) == 0 && timecode->GetTimecode(&value) == 0) {
                facts.start = value.startFrame;
            }
        }
    }
    // A tape's timecode counts from the tape's start: the file's picture starts into it.
    for (const auto& mob : MobsOfKind(file.get(), kAAFFileMob)) {
        LornPtr<IEnumAAFMobSlots> slots;
        mob->GetSlots(&slots);
        for (LornPtr<IAAFMobSlot> slot; slots->NextOne(&slot) == 0;) {
            LornPtr<IAAFSegment> segment;
            LornPtr<IAAFSequence> sequence;
            LornPtr<IAAFComponent> first;
            LornPtr<IAAFSourceClip> clip;
            aafSourceRef_t reference{};
            if (KindOf(slot.get()) == kPicture && slot->GetSegment(&segment) == 0 &&
                segment->QueryInterface(IID_IAAFSequence, sequence.OutArg()) == 0 &&
                sequence->GetComponentAt(0, &first) == 0 &&
                first->QueryInterface(IID_IAAFSourceClip, clip.OutArg()) == 0 &&
                clip->GetSourceReference(&reference) == 0) {
                // Added to the start found above, so this loop has to run after the timecode
                // search. The offset is the start of the picture's source clip in the file mob,
                // which places the clip within its tape.
                facts.start += reference.startTime;
            }
        }
    }
    return facts;
}

// ---- feeding ----

struct Feed {
    // The defaults fit the clip of SourceClip: 1920x1080, four sound tracks and three frames. At
    // four bytes a pixel one picture is 1920 * 1080 * 4 = 8294400 bytes. One frame of sound at 48
    // kHz is 48000 * 1001 / 24000 = 2002 samples.
    uint32_t width = 1920, height = 1080;
    uint32_t bytesPerPixel = 4;
    uint32_t soundTracks = 4;
    int64_t frames = 3;
    uint32_t samplesPerFrame = 2002;  // 48 kHz at 24000/1001
    // No frame has the number -1, so by default every picture is of full size.
    int64_t shortPicture = -1;        // this frame's picture one byte short
    bool soundSetUpFirst = false;
    bool soundAfterLastFrame = false;  // one more sound unit once the file is ended
};

// Three bytes a sample, so 2002 samples make 6006 bytes. The content depends on track, frame and
// position: track 1 starts with 53, 56, 59 in frame 0 and with 60 in frame 1, so exchanged tracks
// or frames show up. As it can be computed again, the test needs no stored copy of what was fed.
Bytes SoundOf(uint32_t track, int64_t frame, uint32_t samples) {
    Bytes bytes(size_t(samples) * 3);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(track * 53 + frame * 7 + i * 3);
    return bytes;
}

// Wraps the bytes in one of the host's buffers and hands it to the consumer. The checks in here do
// not stop the function; the consumer's own result is what the caller gets.
int32_t Give(lorn::Host& host, Vesk::ISampleConsumer* consumer, uint32_t track, uint64_t sample, const Bytes& bytes) {
    LornPtr<Vesk::IAVBuffer> buffer;
    LornPtr<ILornBuffer> memory;
    void* data = nullptr;
    EXPECT_EQ(host.Factory()->CreateInstance(lorn::id::CompID_AVBuffer, nullptr, lorn::id::IID_IAVBuffer,
                                             buffer.OutArg()),
              0);
    EXPECT_EQ(buffer->GetMemory(&memory), 0);
    EXPECT_EQ(memory->Allocate(bytes.size(), 512), 0);
    EXPECT_EQ(memory->GetData(&data), 0);
    std::memcpy(data, bytes.data(), bytes.size());
    // The fill size and the range have to be set before the buffer is handed over, as they tell
    // the consumer how much is valid and where it belongs. The range counts edit units: a buffer
    // with 2002 sound samples is still one sample of its track.
    memory->SetState(kLornBufferFilled, bytes.size(), 0);
    buffer->SetSampleRange(track, sample, 1);
    return consumer->ConsumeSample(buffer.get());
}

// The results of one export: the first failing step's name and result, else "" and 0.
struct Outcome {
    std::string step;
    int32_t result = 0;
};

// Sets every track up (picture first), feeds each frame's picture and sound and completes it,
// then cleans up.
Outcome Export(lorn::Host& host, Vesk::IMediaContainerWriter* writer, Vesk::IAAFClips* clips, const std::string& path,
               const Feed& feed) {
    // Path, clips, BeginWrite and BeginClip in this order, as BeginWrite refuses to start without
    // the first two. The first failing step returns at once, without Cleanup or FinishWrite, so in
    // those tests the writer is ended by its release.
    VeskString text(path.c_str());
    if (int32_t r = writer->SetContainerPath(text.InArg()); r != 0) return {"SetContainerPath", r};
    if (int32_t r = writer->AddAAFClips(clips); r != 0) return {"AddAAFClips", r};
    if (int32_t r = writer->BeginWrite(); r != 0) return {"BeginWrite", r};
    LornPtr<Vesk::ISampleConsumer> consumer;
    if (int32_t r = writer->BeginClip(0, &consumer); r != 0) return {"BeginClip", r};
    LornPtr<Vesk::ISampleConsumer2> notified;
    EXPECT_EQ(consumer->QueryInterface(IID_ISampleConsumer2, notified.OutArg()), 0);
    for (uint32_t i = 0; i <= feed.soundTracks; ++i) {
        // Track 0 is the picture and 1 to soundTracks are the sound, hence the inclusive loop.
        // With four sound tracks the other order is 1, 2, 3, 4, 0, which sets the picture up last.
        const uint32_t track = feed.soundSetUpFirst ? (i + 1) % (feed.soundTracks + 1) : i;
        if (int32_t r = consumer->Setup(track, 0); r != 0) return {"Setup " + std::to_string(track), r};
    }
    for (int64_t f = 0; f < feed.frames; ++f) {
        // The size is exact except for the one frame named in shortPicture, which lacks its last
        // byte.
        Bytes picture(size_t(feed.width) * feed.height * feed.bytesPerPixel - (f == feed.shortPicture ? 1 : 0));
        // Writing every 64th byte is enough to make the frames differ from one another without
        // filling more than eight million bytes for each.
        for (size_t i = 0; i < picture.size(); i += 64) picture[i] = uint8_t(f + i / 64);
        if (int32_t r = Give(host, consumer.get(), 0, uint64_t(f), picture); r != 0) return {"picture", r};
        for (uint32_t t = 1; t <= feed.soundTracks; ++t) {
            if (int32_t r = Give(host, consumer.get(), t, uint64_t(f), SoundOf(t, f, feed.samplesPerFrame)); r != 0) {
                return {"sound", r};
            }
        }
        // Comes after the picture and all sound of the frame, because the notification is the
        // point at which the writer needs the whole edit unit.
        if (int32_t r = notified->NotifyFrameIsComplete(uint64_t(f)); r != 0) return {"NotifyFrameIsComplete", r};
    }
    if (feed.soundAfterLastFrame) {
        // The unit's number equals the number of frames, which is one past the last valid one:
        // unit 3 of a clip with units 0, 1 and 2.
        if (int32_t r = Give(host, consumer.get(), 1, uint64_t(feed.frames), SoundOf(1, feed.frames, feed.samplesPerFrame));
            r != 0) {
            return {"late sound", r};
        }
    }
    // From the last sound track down to the picture, so that with four sound tracks the order is
    // 4, 3, 2, 1, 0.
    for (uint32_t track = feed.soundTracks + 1; track-- > 0;) consumer->Cleanup(track);
    writer->FinishWrite();
    return {};
}

// Made through the host's factory from the loaded bundle, as an application would get it. Tests
// that must look inside the object use LocalWriter instead.
LornPtr<Vesk::IMediaContainerWriter> BundleWriter(Mirrel& mirrel) {
    LornPtr<Vesk::IMediaContainerWriter> writer;
    EXPECT_EQ(mirrel.host.Factory()->CreateInstance(CompID_TolvaneContainerWriter, nullptr, IID_IMediaContainerWriter,
                                                    writer.OutArg()),
              0);
    return writer;
}

// A new writer of the bundle in a project of that raster, scan and rate.
LornPtr<Vesk::IMediaContainerWriter> WriterForProject(Mirrel& mirrel, int32_t height, bool progressive,
                                                      lornRational32 rate) {
    // The settings are put on the host before the writer is made, so they are in place whenever it
    // reads them. They stay on the host afterwards, which is why the tests that use this clear
    // them at the end.
    mirrel.host.SetUInt32Setting(VeskHostSetting_VideoImageHeight, height);
    mirrel.host.SetBooleanSetting(VeskHostSetting_VideoIsProgressive, progressive);
    mirrel.host.SetRationalSetting(VeskHostSetting_VideoEditRate, rate);
    return BundleWriter(mirrel);
}

const std::string& SourceClip() {
    static const std::string path = [] {
        ClipSpec spec;
        spec.editRate = {24000, 1001};
        spec.width = 1920;
        spec.height = 1080;
        spec.channels = 4;
        spec.frames = 3;
        // Ten hours counted at 24 frames a second: 864000 frames, which is 10:00:00:00. The export
        // test expects this number again after the re-import.
        spec.startTimecode = 10 * 3600 * 24;
        const std::string clip = Scratch() + "/source.mxf";
        WriteTolvaneClip(spec, clip);
        return clip;
    }();
    return path;
}

// ---- the export ----

TEST(TolvaneContainerWriter, ExportPassesOutsideReadersAndReimportsWithTheSameTracks) {
    const StillClock clock;
    Mirrel mirrel;
    const std::string path = Scratch() + "/export";
    // The log outlives single encoders, so it is emptied to make the counts below belong to this
    // one export.
    enc::ClearEncoderLog();
    {
        auto writer = BundleWriter(mirrel);
        const Outcome outcome = Export(mirrel.host, writer.get(), ClipsOf(mirrel, SourceClip()).get(), path, Feed());
        ASSERT_EQ(outcome.result, 0) << outcome.step;
        // Read inside the block, while the writer still exists. The writer is released at the
        // block's end, and the log read after it must show the one termination.
        EXPECT_EQ(enc::ReadEncoderLog().terminations, 0u) << "the encoder stays set up while the writer lives";
    }
    const enc::EncoderLog log = enc::ReadEncoderLog();
    ASSERT_EQ(log.setups.size(), 1u);
    EXPECT_EQ(log.setups[0].mode, 100) << "1080p 23.976 at the default quality";
    // Entries 4 and 7 are the ones that the mode test below sees change between the YCbCr and the
    // RGB qualities; here they have their YCbCr values 2 and 0.
    const int32_t control[10] = {16, 0, 16, -1, 2, 4, 1, 0, 2, 11};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(log.setups[0].control.c[i], control[i]) << i;
    EXPECT_EQ(log.terminations, 1u) << "ended exactly once";
    EXPECT_EQ(log.destroyedWhileSetUp, 0u);

    // The path was given without an extension, and the writer adds ".mxf" itself.
    const std::string file = path + ".mxf";
    EXPECT_EQ(RunOk("ffprobe -v fatal -show_entries format_tags=operational_pattern_ul,timecode -of default=nw=1 " +
                    Quote(file)),
              "TAG:operational_pattern_ul=060e2b34.04010101.0d010201.01010900\nTAG:timecode=10:00:00:00\n");
    // The streams of the clip it came from.
    const std::string streams = "ffprobe -v fatal -count_packets -show_entries "
                                "stream=codec_type,width,height,channels,bits_per_sample,nb_read_packets -of csv=p=0 ";
    EXPECT_EQ(RunOk(streams + Quote(file)), RunOk(streams + Quote(SourceClip())));
    // Equality with the source alone would also hold if both listings were empty or wrong in the
    // same way, so the values are fixed too. The height is the coded 1088, a whole number of
    // 16-line rows (68 * 16), though pictures of 1080 lines were fed.
    EXPECT_EQ(RunOk(streams + Quote(file)), "video,1920,1088,3\naudio,1,24,3\naudio,1,24,3\naudio,1,24,3\naudio,1,24,3\n");
    EXPECT_EQ(driver_test::MediaInfo(file, "Format_Profile"), "OP-1a");
    EXPECT_EQ(driver_test::MediaInfo(file, "Format_Settings"), "Closed / Complete");
    EXPECT_EQ(RunOk("mediainfo --Inform='Video;%BitRate%' " + Quote(file)), "360000000\n");
    // Each picture element is one compressed frame of the mode: 360,000,000 / 192 bytes.
    const std::string sizes = RunOk("ffprobe -v fatal -select_streams v -show_entries packet=size -of csv=p=0 " +
                                    Quote(file));
    // The 192 is 8 bits times 24 frames a second: 360000000 / 8 / 24 = 1875000. All three packets
    // have the same size because the mode fixes it.
    EXPECT_EQ(sizes, "1875000\n1875000\n1875000\n");
    // ffmpeg gives back each track's sound as it was fed.
    std::string extract = "ffmpeg -v error -nostdin -y -i " + Quote(file);
    for (uint32_t t = 1; t <= 4; ++t) {
        // ffmpeg counts sound streams from 0 and the writer's sound tracks start at 1, hence t -
        // 1. One command writes all four files.
        extract += " -map 0:a:" + std::to_string(t - 1) + " -f s24le " + Quote(Scratch() + "/sound" + std::to_string(t));
    }
    RunOk(extract);
    for (uint32_t t = 1; t <= 4; ++t) {
        Bytes fed;
        for (int64_t f = 0; f < 3; ++f) {
            // Uses the same arguments as Export did, so this rebuilds the bytes that were fed,
            // frame after frame.
            const Bytes unit = SoundOf(t, f, 2002);
            fed.insert(fed.end(), unit.begin(), unit.end());
        }
        EXPECT_EQ(vesk_test::ReadFileBytes(Scratch() + "/sound" + std::to_string(t)), fed) << t;
    }

    const ClipFacts before = FactsOf(mirrel, SourceClip());
    const ClipFacts after = FactsOf(mirrel, file);
    // Compares kind and length of every slot of the master mob in their order, so a lost, added,
    // shortened or reordered track fails here.
    EXPECT_EQ(after.slots, before.slots);
    EXPECT_EQ(std::count_if(after.slots.begin(), after.slots.end(), [](auto& s) { return s.first == kSound; }), 4);
    EXPECT_EQ(after.start, 864000);
    EXPECT_EQ(after.start, before.start);
    for (int i = 0; i < 32; ++i) {
        // The ids are compared in thirty of their 32 bytes; bytes 7 and 10 are left out and may
        // differ after the export.
        if (i != 7 && i != 10) { EXPECT_EQ(after.umid[i], before.umid[i]) << "umid byte " << i; }
    }

    // The same clip again gives the same file.
    {
        // A second writer is needed, as one writer takes its path and its clips once. The clock
        // object is still alive, so the dates in both files agree and the comparison can be byte
        // for byte.
        auto writer = BundleWriter(mirrel);
        ASSERT_EQ(Export(mirrel.host, writer.get(), ClipsOf(mirrel, SourceClip()).get(), path + "_again", Feed()).result,
                  0);
    }
    RunOk("cmp " + Quote(file) + " " + Quote(path + "_again.mxf"));
}

// veskhost exports a Tolvane medium's clip through the bundle's container writer: the file holds
// the medium's pictures, sound and start timecode (a plain clip's, and a tape recording's, whose
// timecode the tape's mob holds) and re-imports as the clip it came from.
TEST(TolvaneContainerWriter, VeskhostExportsAMediumsClipsAsFiles) {
    struct Case {
        const char* what;
        const wchar_t* packageName;  // null: the fixture's own
        int64_t startTimecode;
    };
    // At 50 frames a second 4000 is 00:01:20:00. The tape case is one hour (180000), 62 seconds
    // (3100) and 7 frames, together 183107 or 01:01:02:07. Both differ from zero, so a start that
    // got lost cannot pass as right.
    const Case cases[] = {{"plain", nullptr, 4000}, {"tape", L"AB12/Tape 7", 180000 + 50 * 62 + 7}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string medium = Scratch() + "/medium" + std::to_string(n);
        const std::string target = Scratch() + "/exported" + std::to_string(n);
        ClipSpec spec;  // 720p50, two sound tracks
        spec.editRate = {50, 1};
        spec.channels = 2;
        spec.frames = 2;
        spec.startTimecode = c.startTimecode;
        if (c.packageName != nullptr) spec.packageName = c.packageName;
        const std::string source = Scratch() + "/medium_source" + std::to_string(n) + ".mxf";
        // The counter goes up in the last name that uses it, so the four names of one case share a
        // number and the cases do not touch each other's folders.
        const std::string again = Scratch() + "/again" + std::to_string(n++);
        WriteTolvaneClip(spec, source);
        WriteMedium(medium, {{"C0001.MXF", "U1", ""}}, source);
        std::filesystem::create_directories(target);
        const vesk_test::CommandResult run = vesk_test::Run(Quote(VESK_VESKHOST) + " export " + Quote(VESK_MIRREL) +
                                                            " " + Quote(medium) + " " + Quote(target));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("clip 0: 2 frames, 2 sound tracks"), std::string::npos) << run.output;
        // The exported file takes the name of the medium's clip, with the extension in lower case.
        const std::string file = target + "/C0001.mxf";
        const std::string streams = "ffprobe -v fatal -count_packets -show_entries "
                                    "stream=codec_type,width,height,channels,nb_read_packets:format_tags=timecode -of "
                                    "csv=p=0 ";
        EXPECT_EQ(RunOk(streams + Quote(file)), RunOk(streams + Quote(source)));
        const std::string timecode = "ffprobe -v fatal -show_entries format_tags=timecode -of csv=p=0 ";
        EXPECT_EQ(RunOk(timecode + Quote(file)), RunOk(timecode + Quote(source)));
        // The equality before this would also hold for two files that both start at zero.
        EXPECT_NE(RunOk(timecode + Quote(file)), "00:00:00:00\n");
        // Every sound track as the medium holds it, every picture decoding as the medium's does.
        std::string md5s;
        // One checksum output for each sound track, so that exchanged tracks show; a single sum
        // over the file could not say which track differs.
        for (int t = 0; t < 2; ++t) md5s += " -map 0:a:" + std::to_string(t) + " -f md5 -";
        EXPECT_EQ(RunOk("ffmpeg -v fatal -nostdin -i " + Quote(file) + md5s),
                  RunOk("ffmpeg -v fatal -nostdin -i " + Quote(source) + md5s));
        // The export becomes the clip of a medium of its own, so that the tool reads the original
        // and the export in the same way in the steps that follow.
        WriteMedium(again, {{"C0001.MXF", "U1", ""}}, file);
        for (const std::string& folder : {medium, again}) {
            // The last argument is the frame number: of the two frames 0 and 1 this takes the
            // second, which a file with just a good first picture would not pass.
            RunOk(Quote(VESK_VESKHOST) + " frames " + Quote(VESK_MIRREL) + " " + Quote(folder + "/Clip/C0001.MXF") +
                  " " + Quote(folder + ".frames") + " 1");
        }
        RunOk("cmp " + Quote(medium + ".frames") + " " + Quote(again + ".frames"));
        // The listing's start frame is the first frame's timecode, of the medium and of the export.
        for (const std::string& folder : {medium, again}) {
            const std::string json = RunOk(Quote(VESK_VESKHOST) + " clips " + Quote(VESK_MIRREL) + " " + Quote(folder) +
                                           " --json");
            // The comma after the number belongs to the search text: without it a start of 4000
            // would also be found in 40001.
            EXPECT_NE(json.find("\"startTimecode\": {\"frame\": " + std::to_string(c.startTimecode) + ","),
                      std::string::npos)
                << json;
        }
        Mirrel mirrel;
        const ClipFacts before = FactsOf(mirrel, source);
        const ClipFacts after = FactsOf(mirrel, file);
        EXPECT_EQ(after.slots, before.slots);
        EXPECT_EQ(after.start, before.start);
    }
}

// A medium whose clip was cut short (a copy that stopped at 70 % of its bytes) exports as far as it
// reads, and the bundle's warning of the cut, recorded when the clip's tracks are read for the
// export, makes the export end with exit status 5; a picture past its end and a write past the
// file-size limit are named so. A FORMAT given to an export through the
// container writer, which has no format list, ends it with exit status 2 and no file.
TEST(TolvaneContainerWriter, VeskhostCountsTheWarningsOfTheWholeExport) {
    ClipSpec spec;
    spec.editRate = {50, 1};
    spec.channels = 1;
    spec.frames = 4;
    const std::string source = Scratch() + "/counted_source.mxf";
    WriteTolvaneClip(spec, source);
    const std::string medium = Scratch() + "/counted";
    WriteMedium(medium, {{"C0001.MXF", "U1", ""}}, source);
    const std::string clip = medium + "/Clip/C0001.MXF";
    // The clip inside the medium is cut, not the source. What is lost is the end of the file, so
    // the first pictures can still be read and the export has something to write.
    ASSERT_EQ(truncate(clip.c_str(), static_cast<off_t>(std::filesystem::file_size(clip) * 7 / 10)), 0);
    const std::string target = Scratch() + "/counted_out";
    std::filesystem::create_directories(target);
    // The error stream is joined to the output, because the summary and the messages are searched
    // for in one text.
    vesk_test::CommandResult run = vesk_test::Run(Quote(VESK_VESKHOST) + " export " + Quote(VESK_MIRREL) + " " +
                                                  Quote(medium) + " " + Quote(target) + " 2>&1");
    // The export counts as done, as the summary and the file show, yet the status differs from 0
    // so that a script notices the cut.
    EXPECT_EQ(run.exitCode, 5) << run.output;
    EXPECT_NE(run.output.find("1 clips written, 0 refused\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("veskhost: the bundle recorded "), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::exists(target + "/C0001.mxf"));
    // A picture past what the cut clip holds is named as such.
    run = vesk_test::Run(Quote(VESK_VESKHOST) + " frames " + Quote(VESK_MIRREL) + " " + Quote(clip) + " " +
                         Quote(Scratch() + "/counted.bin") + " 3 2>&1");
    // The source had frames 0 to 3, so frame 3 is one that existed before the cut.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("frame 3 not delivered: 0x8AEA0098 (no such frame: past the clip's end)"),
              std::string::npos)
        << run.output;

    // Writes past the file-size limit: the file is named as one that cannot be written. (The system's
    // cause follows only when the failed call was in the step that found it: a buffered write's
    // failure is found by a later step.)
    const std::string limited = Scratch() + "/counted_limit";
    std::filesystem::create_directories(limited);
    // The parentheses start a subshell, which keeps the size limit to this one command. Set in the
    // test's own process it would hold for every file written later.
    run = vesk_test::Run("( ulimit -f 300; " + Quote(VESK_VESKHOST) + " export " + Quote(VESK_MIRREL) + " " +
                         Quote(medium) + " " + Quote(limited) + " ) 2>&1");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(limited + "/C0001.mxf: cannot be written"), std::string::npos)
        << run.output;
    // A failed write has to arrive as a message about the file, not as the text of an internal
    // check.
    EXPECT_EQ(run.output.find("assertion failure"), std::string::npos) << run.output;
    // The part that was written before the limit was reached must be gone as well.
    EXPECT_TRUE(std::filesystem::is_empty(limited));

    const std::string other = Scratch() + "/counted_format";
    std::filesystem::create_directories(other);
    run = vesk_test::Run(Quote(VESK_VESKHOST) + " export " + Quote(VESK_MIRREL) + " " + Quote(medium) + " " +
                         Quote(other) + " 0 2>&1");
    // A wrong argument has a status of its own, apart from the 1 of a failed export. The folder
    // stays empty because the argument is refused before a file is started.
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("veskhost: FORMAT 0 cannot be used: "), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(other));
}

// veskhost samples reads a Tolvane clip, whose pictures come through its provider, into a folder
// it makes: the pictures as veskhost frames delivers them, the sound as the file holds it.
TEST(TolvaneContainerWriter, VeskhostSamplesReadsPicturesThroughTheProvider) {
    const std::string medium = Scratch() + "/samples_medium";
    WriteMedium(medium, {{"C0001.MXF", "U1", ""}}, SmallClip(Scratch()));
    const std::string clip = medium + "/Clip/C0001.MXF";
    const std::string out = Scratch() + "/samples/not/there";
    // Removes what an earlier run left, so that the tool has to make all levels of the folder
    // itself.
    std::filesystem::remove_all(Scratch() + "/samples");
    const vesk_test::CommandResult run =
        vesk_test::Run(Quote(VESK_VESKHOST) + " samples " + Quote(VESK_MIRREL) + " " + Quote(clip) + " " + Quote(out));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Runs after the samples command on purpose: its output file lies in the folder which that
    // command has made. Frames 0 and 1 go into one file, in the same order as in track0.raw.
    RunOk(Quote(VESK_VESKHOST) + " frames " + Quote(VESK_MIRREL) + " " + Quote(clip) + " " +
          Quote(Scratch() + "/samples/frames") + " 0 1");
    const Bytes pictures = vesk_test::ReadFileBytes(out + "/track0.raw");
    EXPECT_FALSE(pictures.empty());
    EXPECT_EQ(pictures, vesk_test::ReadFileBytes(Scratch() + "/samples/frames"));
    EXPECT_EQ(RunOk("cut -d' ' -f1,4 " + Quote(out + "/track0.txt")), "0 1\n1 1\n");
    const std::string sound = RunOk("ffmpeg -v fatal -nostdin -i " + Quote(clip) + " -map 0:a:0 -f s24le - | wc -c");
    // For the sound the number of bytes is compared, not the content. The newline is added because
    // wc ends its number with one.
    EXPECT_EQ(std::to_string(vesk_test::ReadFileBytes(out + "/track1.raw").size()) + "\n", sound);
}

// A small file system of its own at `folder` (tmpfs with `options`), taken away again at the end.
class Mount {
public:
    // A mount that fails, for instance without the needed rights, is remembered and not reported,
    // so the test can ask Mounted and skip itself.
    Mount(const std::string& folder, const std::string& options) : m_Folder(folder) {
        std::filesystem::create_directories(folder);
        m_Mounted = vesk_test::Run("mount -t tmpfs -o " + options + " tmpfs " + Quote(folder) + " 2>&1").exitCode == 0;
    }
    // Unmounts just what was mounted here; a plain folder left by a failed mount is not touched.
    ~Mount() {
        if (m_Mounted) vesk_test::Run("umount " + Quote(m_Folder));
    }
    bool Mounted() const { return m_Mounted; }

private:
    std::string m_Folder;
    bool m_Mounted = false;
};

// An export that cannot be written says why, naming the file and the system's cause in words, and
// leaves no file: a read-only target, one too full to start the file, one that fills up after the
// first of three frames (about 940 kB each), and a raster and rate the encoder has no mode for
// (1080p/60), which names both and what the writer takes. Skipped where no tmpfs can be mounted.
TEST(TolvaneContainerWriter, VeskhostExportErrorsNameTheirCause) {
    // Each case's texts are looked for separately, so a message can be checked around a part that
    // may vary. %T is replaced by the target folder, which is not known until the case runs.
    struct Case {
        const char* what;
        const char* options;  // of the target's tmpfs; null: a plain folder
        MXFRational rate;
        uint32_t width, height;
        std::vector<std::string> said;  // on the output, the target's path standing for %T
    } cases[] = {
        {"read-only", "size=4m,ro", {50, 1}, 1280, 720, {"%T/C0001.mxf: bad open: Read-only file system"}},
        {"full", "size=8k", {50, 1}, 1280, 720, {"%T/C0001.mxf: ", ": No space left on device"}},
        {"full midway", "size=2m", {50, 1}, 1280, 720, {"%T/C0001.mxf: ", ": No space left on device"}},
        // The refusal's own line says it, not only the bundle's record.
        {"1080p60", nullptr, {60, 1}, 1920, 1080,
         {"refused: writing it failed: the encoder has no mode for 1920x1080p at 60/1; the writer takes YCbCr 4:2:2 "
          "1920x1080p at 23.976, 24, 25, 29.97"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string medium = Scratch() + "/failing" + std::to_string(n);
        const std::string target = Scratch() + "/failing_out" + std::to_string(n++);
        // The last field keeps WriteMedium from writing the clip itself, since every case needs
        // one of its own raster and rate, written below.
        WriteMedium(medium, {{"C0001.MXF", "U1", "", false}}, "");
        ClipSpec spec;
        spec.editRate = c.rate;
        spec.width = c.width;
        spec.height = c.height;
        spec.channels = 1;
        spec.frames = 3;
        WriteTolvaneClip(spec, medium + "/Clip/C0001.MXF");
        // Declared inside the loop, so the file system is taken away at the end of each case. The
        // check for an empty target at the bottom still runs while it is mounted and therefore
        // looks at the small file system itself.
        std::unique_ptr<Mount> mount;
        if (c.options != nullptr) {
            mount = std::make_unique<Mount>(target, c.options);
            if (!mount->Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        } else {
            std::filesystem::create_directories(target);
        }
        const vesk_test::CommandResult run = vesk_test::Run(Quote(VESK_VESKHOST) + " export " + Quote(VESK_MIRREL) +
                                                            " " + Quote(medium) + " " + Quote(target) + " 2>&1");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("0 clips written, 1 refused: C0001\n"), std::string::npos) << run.output;
        // Taken by value because the placeholder is replaced in place and the table is const here.
        for (std::string said : c.said) {
            if (const size_t at = said.find("%T"); at != std::string::npos) said.replace(at, 2, target);
            EXPECT_NE(run.output.find(said), std::string::npos) << said << "\n" << run.output;
        }
        // The message is meant for a user and must not carry the path of a source file.
        EXPECT_EQ(run.output.find("/src/"), std::string::npos) << run.output;
        EXPECT_TRUE(std::filesystem::is_empty(target));
    }
}

// A medium whose clips differ from the first in size or picture form, or hold sound of a depth the
// host does not read, into a target holding files of two clips' names (an earlier export's): veskhost
// writes every clip the export takes and refuses the others with a message, leaving no file of them;
// the files that were there are neither replaced nor removed, whether their clip would have been
// written or refused.
TEST(TolvaneContainerWriter, VeskhostRefusesClipsOfAnotherSizeOrFormAndGoesOn) {
    const std::string medium = Scratch() + "/mixed";
    const std::string target = Scratch() + "/mixed_out";
    // The first clip sets the export's size and picture form and the others are measured against
    // it. C0002 differs in form and C0004 would fit, but both names are taken, and that is the
    // reason given for both. The refusal text is the start of the clip's message; null marks the
    // one clip that is written.
    struct Case {
        const char* name;
        uint32_t width, height;
        uint16_t kind;
        bool there;           // a file of the clip's name is in the target already
        const char* refusal;  // null: written
        uint32_t soundBits = 24;
    } cases[] = {
        {"C0001", 1280, 720, orvane_halden_stand_in::kKindYCbCr422, false, nullptr},
        {"C0002", 1280, 720, orvane_halden_stand_in::kKindRGB444, true, "C0002.mxf is there already and is not replaced"},
        {"C0003", 1920, 1080, orvane_halden_stand_in::kKindYCbCr422, false,
         "its pictures are 1920x1080p, the export's 1280x720p"},
        {"C0004", 1280, 720, orvane_halden_stand_in::kKindYCbCr422, true,
         "C0004.mxf is there already and is not replaced"},
        {"C0005", 1280, 720, orvane_halden_stand_in::kKindRGB444, false, "its pictures are not in the writer's form"},
        {"C0006", 1280, 720, orvane_halden_stand_in::kKindYCbCr422, false,
         "its sound is 32-bit; the host reads 16- and 24-bit sound", 32},
    };
    std::vector<MediumClip> index;
    for (const Case& c : cases) {
        MediumClip clip;
        clip.file = std::string(c.name) + ".MXF";
        clip.umid = std::string("U") + c.name;
        // The clips are written one by one further down, because each has a size, picture form or
        // sound depth of its own.
        clip.writeFile = false;
        index.push_back(clip);
    }
    WriteMedium(medium, index, "");
    std::filesystem::create_directories(target);
    for (const Case& c : cases) {
        ClipSpec spec;
        spec.editRate = {50, 1};
        spec.channels = 1;
        spec.frames = 2;
        spec.width = c.width;
        spec.height = c.height;
        spec.kind = c.kind;
        spec.soundBits = c.soundBits;
        WriteTolvaneClip(spec, medium + "/Clip/" + c.name + ".MXF");
        if (c.there) {
            // The text names the clip, so a file that was replaced, or exchanged with the other
            // one, is noticed.
            const std::string text = std::string("an earlier export of ") + c.name;
            vesk_test::WriteFileBytes(target + "/" + c.name + ".mxf", Bytes(text.begin(), text.end()));
        }
    }
    const vesk_test::CommandResult run = vesk_test::Run(Quote(VESK_VESKHOST) + " export " + Quote(VESK_MIRREL) + " " +
                                                        Quote(medium) + " " + Quote(target));
    // One refused clip is enough for status 1, even though another was written.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("1 clips written, 5 refused: C0002, C0003, C0004, C0005, C0006\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("the clip's pictures are RGB 4:4:4, the writer takes YCbCr 4:2:2"), std::string::npos)
        << run.output;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = target + "/" + c.name + ".mxf";
        if (c.there) {
            const std::string text = std::string("an earlier export of ") + c.name;
            EXPECT_EQ(vesk_test::ReadFileBytes(file), Bytes(text.begin(), text.end()));
        }
        if (c.refusal != nullptr) {
            // Refusals over an existing file begin with its full path, the others with the reason
            // itself, hence the folder in front for the former alone.
            const std::string refused = std::string("(") + c.name + ") refused: " + (c.there ? target + "/" : "") +
                                        c.refusal + "; no file written";
            EXPECT_NE(run.output.find(refused), std::string::npos) << refused << "\n" << run.output;
            // A refused clip has a file in the target exactly when one was there before.
            EXPECT_EQ(std::filesystem::exists(file), c.there);
            continue;
        }
        const std::string source = medium + "/Clip/" + c.name + ".MXF";
        const std::string streams = "ffprobe -v fatal -count_packets -show_entries "
                                    "stream=codec_type,width,height,channels,nb_read_packets -of csv=p=0 ";
        EXPECT_EQ(RunOk(streams + Quote(file)), RunOk(streams + Quote(source)));
    }
    // Three entries are C0001 just written and the earlier files of C0002 and C0004. A leftover
    // part of a refused clip would make it four.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target), std::filesystem::directory_iterator()), 3);
}

// A medium of a 16-bit and a 24-bit clip, in either order, at 29.97 with the media's sound cadence
// (units of 1602, 1601, 1602, 1601 and 1602 samples): veskhost writes both, the writer's files hold
// 24-bit sound, and ffmpeg reads every channel of each with the source's samples, 16-bit ones
// widened exactly.
TEST(TolvaneContainerWriter, VeskhostHandsEveryClipsSoundOnAtTheWritersDepth) {
    // Both orders are run because the first clip of an export could decide the depth for the rest:
    // with one order alone, a depth taken from the first clip might go unnoticed.
    struct Order {
        const char* what;
        uint32_t bits[2];
    } orders[] = {{"16-bit first", {16, 24}}, {"24-bit first", {24, 16}}};
    int n = 0;
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        const std::string medium = Scratch() + "/depths" + std::to_string(n);
        const std::string target = Scratch() + "/depths_out" + std::to_string(n++);
        const char* names[2] = {"C0001", "C0002"};
        std::vector<MediumClip> index;
        for (const char* name : names) {
            MediumClip clip;
            clip.file = std::string(name) + ".MXF";
            clip.umid = std::string("U") + name;
            clip.writeFile = false;
            index.push_back(clip);
        }
        WriteMedium(medium, index, "");
        for (int i = 0; i < 2; ++i) {
            ClipSpec spec;
            spec.editRate = {30000, 1001};
            spec.width = 1920;
            spec.height = 1080;
            spec.channels = 2;
            spec.frames = 3;
            spec.soundBits = order.bits[i];
            // At 48 kHz a frame lasts 48000 * 1001 / 30000 = 1601.6 samples, so whole units have
            // to alternate. The three frames here get 1602, 1601 and 1602.
            spec.samples = [](int64_t unit) { return static_cast<uint32_t>(unit % 2 == 0 ? 1602 : 1601); };
            WriteTolvaneClip(spec, medium + "/Clip/" + names[i] + ".MXF");
        }
        std::filesystem::create_directories(target);
        const vesk_test::CommandResult run = vesk_test::Run(Quote(VESK_VESKHOST) + " export " + Quote(VESK_MIRREL) +
                                                            " " + Quote(medium) + " " + Quote(target));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("2 clips written, 0 refused\n"), std::string::npos) << run.output;
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(names[i]);
            const std::string source = medium + "/Clip/" + names[i] + ".MXF";
            const std::string file = target + "/" + names[i] + ".mxf";
            const std::string codecs =
                "ffprobe -v fatal -select_streams a -show_entries stream=codec_name -of csv=p=0 ";
            // One line for each of the two sound tracks. The source has the depth of its order,
            // while the export below is expected at 24 bits in both cases.
            const std::string stored = order.bits[i] == 16 ? "pcm_s16le\n" : "pcm_s24le\n";
            EXPECT_EQ(RunOk(codecs + Quote(source)), stored + stored);
            EXPECT_EQ(RunOk(codecs + Quote(file)), "pcm_s24le\npcm_s24le\n");
            for (int t = 0; t < 2; ++t) {
                const std::string a = Scratch() + "/depths_a.raw", b = Scratch() + "/depths_b.raw";
                // Both files are decoded to 24 bits, so a 16-bit source is widened by ffmpeg here
                // and by the export there, and the two results must agree.
                const std::string decode = " -map 0:a:" + std::to_string(t) + " -f s24le -c:a pcm_s24le ";
                RunOk("ffmpeg -v fatal -nostdin -y -i " + Quote(source) + decode + Quote(a));
                RunOk("ffmpeg -v fatal -nostdin -y -i " + Quote(file) + decode + Quote(b));
                const Bytes sourceSound = vesk_test::ReadFileBytes(a);
                // 4805 samples of three bytes are 14415 bytes. Without this check two empty or
                // equally shortened files would compare as equal.
                EXPECT_EQ(sourceSound.size(), size_t{1602 + 1601 + 1602} * 3) << "track " << t;
                // EXPECT_TRUE on the comparison keeps a failure from printing thousands of bytes.
                EXPECT_TRUE(vesk_test::ReadFileBytes(b) == sourceSound) << "track " << t;
            }
        }
    }
}

// Clips without timecode: only 1001-based rates counted in thirties are drop-frame.
TEST(TolvaneContainerWriter, ClipsWithoutTimecodeExportWithTheirRatesDropFlag) {
    // The samples are one frame of 48 kHz sound: 48000 / 25 = 1920 for 25p, and 2002 at
    // 24000/1001. The picture sizes follow from the quality: 937500 bytes for 0 and 1875000 for 1.
    // The semicolon in the timecode is ffprobe's mark for drop-frame.
    struct Case {
        MXFRational rate;
        uint32_t samples;
        const char* timecode;
        uint32_t quality;
        const char* pictureBytes;
    };
    // The 25p clip's sound is set up before its picture: the file still takes the Lite quality.
    const Case cases[] = {
        {{25, 1}, 1920, "00:00:00:00", 0, "937500"},
        {{30000, 1001}, 1601, "00:00:00;00", 1, "1875000"},
        {{24000, 1001}, 2002, "00:00:00:00", 1, "1875000"},
    };
    Mirrel mirrel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate.numerator);
        ClipSpec spec;
        spec.editRate = c.rate;
        spec.width = 1920;
        spec.height = 1080;
        spec.channels = 1;
        spec.frames = 1;
        // The clip does have a start that is not zero, and the edit takes its slots away. The
        // zeros expected in the export thus show that the removed start was not picked up from
        // elsewhere.
        spec.startTimecode = 5000;
        const std::string clip = Scratch() + "/untimed.mxf";
        WriteTolvaneClip(spec, clip);
        Feed feed;
        feed.soundTracks = 1;
        feed.frames = 1;
        feed.samplesPerFrame = c.samples;
        feed.soundSetUpFirst = c.quality == 0;
        LocalWriter local(mirrel.host);
        // The quality is applied before the export begins, because the encoder's mode is chosen
        // from it during Setup. This needs the object itself and so a LocalWriter.
        local.object->ApplyQuality(c.quality);
        const std::string path = Scratch() + "/untimed_out";
        const Outcome outcome =
            Export(mirrel.host, local.writer.get(), ClipsOf(mirrel, clip, [](IAAFFile* file) { AsTheHostDelivers(file), RemoveTimecodes(file); }).get(), path, feed);
        ASSERT_EQ(outcome.result, 0) << outcome.step;
        EXPECT_EQ(RunOk("ffprobe -v fatal -show_entries format_tags=timecode:packet=size -select_streams v -of "
                        "default=nw=1 " +
                        Quote(path + ".mxf")),
                  "size=" + std::string(c.pictureBytes) + "\nTAG:timecode=" + c.timecode + "\n");
    }
}

TEST(TolvaneContainerWriter, SetupRefusesClipsItCannotEncodeOrWrite) {
    Mirrel mirrel;
    const auto removePictureDescriptor = [](IAAFFile* file) {
        for (const auto& mob : MobsOfKind(file, kAAFFileMob)) {
            LornPtr<IAAFSourceMob> source;
            ASSERT_EQ(mob->QueryInterface(IID_IAAFSourceMob, source.OutArg()), 0);
            LornPtr<IAAFEssenceDescriptor> descriptor;
            ASSERT_EQ(source->GetEssenceDescriptor(&descriptor), 0);
            LornPtr<IAAFMultipleDescriptor> multiple;
            ASSERT_EQ(descriptor->QueryInterface(IID_IAAFMultipleDescriptor, multiple.OutArg()), 0);
            aafUInt32 count = 0;
            multiple->CountFileDescriptors(&count);
            // Counts down because removing a descriptor moves the later ones up, as with the slots
            // in RemoveTimecodes.
            for (aafUInt32 i = count; i-- > 0;) {
                LornPtr<IAAFFileDescriptor> sub;
                LornPtr<IAAFDigitalImageDescriptor> image;
                ASSERT_EQ(multiple->GetFileDescriptorAt(i, &sub), 0);
                if (sub->QueryInterface(IID_IAAFDigitalImageDescriptor, image.OutArg()) == 0) {
                    ASSERT_EQ(multiple->RemoveFileDescriptorAt(i), 0);
                }
            }
        }
    };
    // Changes the edit rate of the master mob's picture slot and leaves the descriptors as they
    // are, so the raster is still one the encoder knows and the rate alone is the reason for the
    // refusal.
    const auto rate15 = [](IAAFFile* file) {
        LornPtr<IAAFMob> master = MobsOfKind(file, kAAFMasterMob).at(0);
        LornPtr<IAAFMobSlot> slot;
        LornPtr<IAAFTimelineMobSlot> timeline;
        aafNumSlots_t count = 0;
        master->CountSlots(&count);
        for (aafUInt32 i = 0; i < count; ++i) {
            ASSERT_EQ(master->GetSlotAt(i, &slot), 0);
            if (KindOf(slot.get()) != kPicture) continue;
            ASSERT_EQ(slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutArg()), 0);
            ASSERT_EQ(timeline->SetEditRate(aafRational_t{15, 1}), 0);
        }
    };
    struct Case {
        const char* name;
        Edit edit;
        std::string path;
        int32_t result;
    };
    // The first two fail on what the clip says, the last on opening the file, and they have
    // different codes. All three are expected at the first Setup, so the steps before it succeed
    // even with a folder that does not exist.
    const std::vector<Case> cases = {
        {"no picture descriptor", removePictureDescriptor, Scratch() + "/refused", kUnexpected},
        {"an edit rate of 15/1", rate15, Scratch() + "/refused", kUnexpected},
        {"an unwritable path", {}, Scratch() + "/no such folder/out", kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalWriter local(mirrel.host);
        const Outcome outcome =
            Export(mirrel.host, local.writer.get(), ClipsOf(mirrel, SourceClip(), [&c](IAAFFile* file) {
                // The host's raster is applied in every case, so that the refusal comes from the
                // case's own edit and not from 1088 lines.
                AsTheHostDelivers(file);
                if (c.edit) c.edit(file);
            }).get(), c.path, Feed());
        EXPECT_EQ(outcome.step, "Setup 0");
        EXPECT_EQ(outcome.result, c.result);
        // The failure stands for every later Setup.
        auto consumer = local.As<Vesk::ISampleConsumer>(IID_ISampleConsumer);
        EXPECT_EQ(consumer->Setup(0, 0), c.result);
    }
}

TEST(TolvaneContainerWriter, ShortPicturesAndUndeliveredUnitsFailTheExport) {
    Mirrel mirrel;
    {
        // A picture of exactly width x height x 4 bytes is taken (frame 0), one byte less is not.
        LocalWriter local(mirrel.host);
        Feed feed;
        // Frames count from 0, so this is the second picture, one byte short of 8294400. The first
        // one is of full size and is taken.
        feed.shortPicture = 1;
        const Outcome outcome =
            Export(mirrel.host, local.writer.get(), ClipsOf(mirrel, SourceClip()).get(), Scratch() + "/short", feed);
        EXPECT_EQ(outcome.step, "picture");
        EXPECT_EQ(outcome.result, kUnexpected);
    }
    {
        // A frame completed without its sound: the edit unit cannot be written, nor reported done.
        LocalWriter local(mirrel.host);
        Feed feed;
        // With no sound tracks in the feed, Export sets up track 0 alone and gives no sound, while
        // the clip itself still has four tracks waiting for theirs.
        feed.soundTracks = 0;
        feed.frames = 1;
        // Setup of the picture alone starts the file with the clip's four sound tracks.
        const Outcome outcome =
            Export(mirrel.host, local.writer.get(), ClipsOf(mirrel, SourceClip()).get(), Scratch() + "/silent", feed);
        EXPECT_EQ(outcome.step, "NotifyFrameIsComplete");
        EXPECT_EQ(outcome.result, kFailed);
    }
}

TEST(TolvaneContainerWriter, UnitsOutsideTheClipAreRefused) {
    // The export writer has no unit for them: the answer says so and the bytes do not leak.
    Mirrel mirrel;
    Feed extraPicture;
    // The fourth picture has the number 3, one past the last unit of the clip; the late sound unit
    // of the other case has the same number.
    extraPicture.frames = 4;  // of a three-frame clip
    Feed lateSound;
    lateSound.soundAfterLastFrame = true;
    const std::vector<std::pair<Feed, std::string>> cases = {{extraPicture, "picture"}, {lateSound, "late sound"}};
    // The step that fails shows that the units before it were accepted: the late sound comes after
    // all three frames have been completed.
    for (const auto& [feed, step] : cases) {
        SCOPED_TRACE(step);
        LocalWriter local(mirrel.host);
        const Outcome outcome =
            Export(mirrel.host, local.writer.get(), ClipsOf(mirrel, SourceClip()).get(), Scratch() + "/outside", feed);
        EXPECT_EQ(outcome.step, step);
        EXPECT_EQ(outcome.result, int32_t(0x80000003u));
    }
}

// ---- states ----

TEST(TolvaneContainerWriter, StateCasesNamesAndImageFormat) {
    Mirrel mirrel;
    LocalWriter local(mirrel.host);
    Vesk::IMediaContainerWriter* w = local.writer.get();
    EXPECT_EQ(w->BeginWrite(), kNothingToWrite) << "no clips, no path";
    auto consumer = local.As<Vesk::ISampleConsumer>(IID_ISampleConsumer);
    // The answer 1 is neither success nor a failure, as failures are negative. Nothing is done
    // with the null buffer at this point.
    EXPECT_EQ(consumer->ConsumeSample(nullptr), 1) << "before any Setup";
    EXPECT_EQ(local.As<Vesk::ISampleConsumer2>(IID_ISampleConsumer2)->NotifyFrameIsComplete(0), 1)
        << "nothing to complete before any Setup";

    VeskString empty("");
    // The refused calls do not use up the one path a writer takes, which the successful call after
    // them shows. The same holds below for the null clip list.
    EXPECT_EQ(w->SetContainerPath(nullptr), int32_t(0x80000005u));
    EXPECT_EQ(w->SetContainerPath(empty.InArg()), int32_t(0x80000005u)) << "the host string says it is empty";
    VeskString path((Scratch() + "/state").c_str()), other((Scratch() + "/other").c_str());
    ASSERT_EQ(w->SetContainerPath(path.InArg()), 0);
    EXPECT_EQ(w->SetContainerPath(other.InArg()), kGivenTwice);
    EXPECT_EQ(w->BeginWrite(), kNothingToWrite) << "no clips";

    EXPECT_EQ(w->AddAAFClips(nullptr), int32_t(0x80000005u));
    LornPtr<Vesk::IAAFClips> clips = ClipsOf(mirrel, SourceClip());
    ASSERT_EQ(w->AddAAFClips(clips.get()), 0);
    EXPECT_EQ(w->AddAAFClips(clips.get()), kGivenTwice);
    // Succeeds now that both the path and the clips have been given; with either missing it
    // answered that there is nothing to write.
    EXPECT_EQ(w->BeginWrite(), 0);

    LornPtr<Vesk::ISampleConsumer> first, second;
    // The list holds one clip, so index 1 is the first one outside. Neither this refusal nor the
    // one for the null pointer counts as a begun clip, as the next call still succeeds.
    EXPECT_EQ(w->BeginClip(1, &first), int32_t(0x80000003u));
    EXPECT_EQ(w->BeginClip(0, nullptr), int32_t(0x80000005u));
    ASSERT_EQ(w->BeginClip(0, &first), 0);
    EXPECT_EQ(w->BeginClip(0, &second), kGivenTwice);
    // Cancelling ends the begun clip, so that the same index, refused just before as given twice,
    // can be begun again without new clips or a new path.
    EXPECT_EQ(w->CancelWrite(), 0);
    EXPECT_EQ(w->BeginClip(0, &second), 0);
    EXPECT_EQ(w->FinishWrite(), 0);

    // Starts at a value other than the expected 0, so that a call which writes nothing is noticed.
    uint64_t capabilities = 7;
    EXPECT_EQ(w->GetContainerCapabilities(&capabilities), 0);
    EXPECT_EQ(capabilities, 0u);
    EXPECT_EQ(w->GetContainerCapabilities(nullptr), int32_t(0x80000003u));
    ILornString* name = nullptr;
    ASSERT_EQ(w->GetWriterShortName(&name), 0);
    EXPECT_EQ(Text(name), "Tolvane");
    name->Release();
    ASSERT_EQ(w->GetWriterDescription(&name), 0);
    EXPECT_EQ(Text(name), "Orvane Tolvane Bundle");
    name->Release();
    EXPECT_EQ(w->GetWriterDescription(nullptr), int32_t(0x80000003u));

    // Before the host settings are read the pictures are asked for as progressive.
    using P = Vesk::IUncompressedImageProvider;
    auto images = local.As<Vesk::IUncompressedImageConsumer>(IID_IUncompressedImageConsumer);
    P::_PixelFormat pixels{};
    P::_ChromaSubSampling chroma{};
    P::_ComponentType component{};
    P::_ComponentRangeType range{};
    P::_ColorSpace space{};
    P::_TemporalFieldOrder order{};
    P::_FrameBufferLayout layout{};
    P::_BufferLineOrientation orientation{};
    // A lambda without a result, because ASSERT returns from the function it stands in. It fills
    // the same variables again, so both answers can be compared in the same order.
    auto ask = [&] {
        ASSERT_EQ(images->GetImageFormat(&pixels, &chroma, &component, &range, &space, &order, &layout, &orientation),
                  0);
    };
    ask();
    EXPECT_EQ(std::vector<int>({pixels, chroma, component, range, space, order, layout, orientation}),
              std::vector<int>({2, 1, 4, 1, 8, 256, 256, 1}));
    mirrel.host.SetBooleanSetting(VeskHostSetting_VideoIsProgressive, false);
    // The quality and the interlaced setting together change four of the eight values: pixel
    // format, chroma, colour space and field order. Component type, range, layout and line
    // orientation stay as they were.
    local.object->ApplyQuality(3);
    local.As<ILornParametersXML>(IID_ILornParametersXML);  // reads the settings
    ask();
    EXPECT_EQ(std::vector<int>({pixels, chroma, component, range, space, order, layout, orientation}),
              std::vector<int>({64, 2, 4, 1, 2, 512, 256, 1}));
}

// ---- encoder modes ----

TEST(TolvaneContainerWriter, EncoderModesOfTheQualityValues) {
    // The frame size follows from the bit rate and the whole frame count of the rate code:
    // 225000000 / 8 / 30 = 937500 for code 4 and 750000000 / 8 / 50 = 1875000 for code 6. Codes 1
    // and 2 both count 24, as 360000000 / 8 / 24 = 1875000 and 720000000 / 8 / 24 = 3750000 show.
    struct Case {
        uint16_t width, height;
        bool progressive;
        uint8_t frameRate;
        uint32_t quality;
        int32_t mode;  // 0: no mode
        uint32_t bitRate, frameSize;
    };
    const Case cases[] = {
        {1920, 1080, true, 1, 1, 100, 360000000, 1875000},  {1920, 1080, false, 4, 0, 206, 225000000, 937500},
        {1920, 1080, true, 6, 0, 111, 375000000, 937500},   {1920, 1080, true, 6, 1, 400, 750000000, 1875000},
        {1920, 1080, true, 6, 3, 611, 1500000000, 3750000}, {1920, 1080, true, 6, 4, 1111, 1500000000, 3750000},
        {1280, 720, true, 7, 1, 109, 450000000, 937500},    {1280, 720, true, 7, 3, 0, 0, 0},
        {1920, 1080, true, 2, 4, 1001, 720000000, 3750000}, {1920, 1080, true, 1, 2, 300, 360000000, 1875000},
        {1920, 1080, true, 3, 0, 202, 187500000, 937500},   {1920, 1080, false, 3, 2, 305, 375000000, 1875000},
    };
    lorn::Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " quality " + std::to_string(c.quality));
        // A new writer for every case, so that neither a quality nor an encoder already set up
        // carries over.
        LocalWriter local(host);
        local.object->ApplyQuality(c.quality);
        mp4metadata m;
        m.width = c.width;
        m.height = c.height;
        m.progressive = c.progressive;
        m.frame_rate = c.frameRate;
        if (c.mode == 0) {
            // A quality without a mode for this picture ends in an exception and does not fall
            // back to another quality. Here it is 720p with quality 3, while quality 1 at the same
            // rate has mode 109.
            EXPECT_THROW(local.object->InitEncoder(m), util::assertion_failure);
            continue;
        }
        local.object->InitEncoder(m);
        EXPECT_EQ(local.object->EncoderMode(), c.mode);
        EXPECT_EQ(local.object->PictureMetadata().bit_rate, c.bitRate);
        EXPECT_EQ(orvane_halden_brenncodec::getCompressedFrameSize(c.frameRate, c.bitRate), c.frameSize);
        // Qualities 0 and 1 are the YCbCr ones, 2 and above the RGB ones; these two control
        // entries follow that split.
        const bool rgb = c.quality >= 2;
        EXPECT_EQ(local.object->EncoderControl().c[4], rgb ? 3 : 2);
        EXPECT_EQ(local.object->EncoderControl().c[7], rgb ? 2 : 0);
    }
    // A 2048-wide picture finds no mode at any quality; nor does a rate without a code.
    for (uint32_t quality = 0; quality <= 4; ++quality) {
        // The mode table does have a row 2048 wide, as the next test shows, so the width alone is
        // not what is missing: no quality leads to a row at these rates.
        for (uint8_t rate : {1, 2, 3}) {
            LocalWriter local(host);
            local.object->ApplyQuality(quality);
            mp4metadata m;
            m.width = 2048;
            m.height = 1080;
            m.progressive = 1;
            m.frame_rate = rate;
            EXPECT_THROW(local.object->InitEncoder(m), util::assertion_failure) << quality << " " << int(rate);
        }
    }
    LocalWriter local(host);
    mp4metadata m;
    m.width = 1920;
    m.height = 1080;
    m.frame_rate = 0;
    // Caught by hand and not with EXPECT_THROW, because the text matters: it tells the check of
    // the rate from the failed search for a row. The raster is a good one here, which leaves the
    // rate as the reason.
    try {
        local.object->InitEncoder(m);
        ADD_FAILURE() << "a code of 0 has no mode";
    } catch (const util::assertion_failure& failure) {
        EXPECT_STREQ(failure.what(), "assertion failure: valid frame_rate");
    }
    try {
        // Now the rate is good and the width is not, so the first check passes and the search for
        // a row fails, with the other text. The same metadata and writer are used again after the
        // first failure.
        m.frame_rate = 3;
        m.width = 1000;
        local.object->InitEncoder(m);
        ADD_FAILURE() << "no row";
    } catch (const util::assertion_failure& failure) {
        EXPECT_STREQ(failure.what(), "assertion failure: supported format");
    }
    EXPECT_THROW(orvane_halden_brenncodec::getCompressedFrameSize(9, 360000000), util::assertion_failure);
}

TEST(TolvaneContainerWriter, ModeTableHasFiftyNineDistinctRowsTheEncoderAccepts) {
    const auto [first, last] = BrennEncoderMode::getModeTable();
    ASSERT_EQ(last - first, 59);
    // The same address on a second call means that pointers and references into the table, such as
    // those getMode returns, stay good.
    EXPECT_EQ(BrennEncoderMode::getModeTable().first, first) << "built once";
    for (const BrennEncoderMode* a = first; a != last; ++a) {
        // Looking up a row's own picture must lead back to that very row. If two rows had equal
        // metadata, the search would stop at the earlier one and the later could not be reached,
        // so this also proves that the rows are distinct.
        EXPECT_EQ(&BrennEncoderMode::getMode(a->metadata), a) << a->mode << " is the first row of its picture";
        enc::CEncoderMP4_API encoder;
        // Each row gets its own encoder, ended before the next, so that a mode cannot pass on the
        // state of the one before it.
        EXPECT_EQ(encoder.Initialize(a->mode, &enc::publicBasicCtrl, 0), 0) << a->mode;
        encoder.Terminate();
    }
    EXPECT_EQ(first[0].mode, 100);
    EXPECT_EQ(first[58].mode, 1202);
    EXPECT_EQ(first[58].metadata.width, 2048);
}

// ---- parameters ----

std::string Document(bool information, int choices) {
    // The expected text is compared byte for byte, so the space and the tabs in front of every tag
    // belong to it and must not be tidied. With information set it is the GetParameterInfos
    // document, and otherwise the GetValues one, which ignores the number of choices.
    std::string d =
        "<?xml version=\"1.0\"?> <lornComponents xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"./lornparametersxml.xsd\">"
        " \t<component id=\"CBAB53E7-2274-4923-94EA-66166371275C\">"
        " \t\t<version>1.0</version>"
        " \t\t<shortName>Vesk Tolvane Writeback</shortName>"
        " \t\t<track number=\"0\">";
    if (information) {
        d += " \t\t\t<parameterInfos>"
             " \t\t\t\t<version>1.0</version>"
             " \t\t\t\t<parameter id=\"1363A2D6-4D5E-4974-9F93-46EC76D1E200\">"
             " \t\t\t\t\t<description>Quality value</description>"
             " \t\t\t\t\t<shortName>Quality</shortName>"
             " \t\t\t\t\t<unitName>Format</unitName>"
             " \t\t\t\t\t<valueInfo>"
             " \t\t\t\t\t\t<valueInfoDiscrete default=\"2\">"
             " \t\t\t\t\t\t\t<discrete value=\"0\">422 YUV-Lite</discrete>"
             " \t\t\t\t\t\t\t<discrete value=\"1\">422 YUV-SQ</discrete>";
        // The two RGB entries are left out for a project that offers two choices. The rest of the
        // document is the same.
        if (choices == 4) {
            d += " \t\t\t\t\t\t\t<discrete value=\"2\">444 RGB-SQ</discrete>"
                 " \t\t\t\t\t\t\t<discrete value=\"3\">444 RGB-HQ</discrete>";
        }
        d += " \t\t\t\t\t\t</valueInfoDiscrete>"
             " \t\t\t\t\t</valueInfo>"
             " \t\t\t\t</parameter>"
             " \t\t\t</parameterInfos>";
    }
    d += " \t\t\t<activeSet>2D17EDBC-45A9-4676-A270-67877E4B1EBC</activeSet>"
         " \t\t\t<parameterSet id=\"2D17EDBC-45A9-4676-A270-67877E4B1EBC\" readOnly=\"false\">"
         " \t\t\t\t<version>1.0</version>"
         " \t\t\t\t<name>Parameter Set 1</name>"
         " \t\t\t\t<modifiedDateTime>2012-05-07T12:00:00-05:00</modifiedDateTime>"
         " \t\t\t\t<parameter id=\"1363A2D6-4D5E-4974-9F93-46EC76D1E200\">"
         " \t\t\t\t\t<valueUInt32>";
    // The two documents differ in the value they carry: 1 next to the descriptions and 4 in the
    // document of values.
    d += information ? "1" : "4";
    d += "</valueUInt32>"
         " \t\t\t\t</parameter>"
         " \t\t\t</parameterSet>"
         " \t\t</track>"
         " \t</component>"
         " </lornComponents>";
    return d;
}

// Takes the getter as a member function pointer, so the three document getters share one check,
// including their answer to a null out pointer. The text is released here after it has been
// copied.
std::string Answer(int32_t (ILornParametersXML::*get)(ILornString**), ILornParametersXML* parameters) {
    ILornString* text = nullptr;
    EXPECT_EQ((parameters->*get)(&text), 0);
    EXPECT_EQ((parameters->*get)(nullptr), int32_t(0x80000005u));
    const std::string out = text != nullptr ? Text(text) : "";
    if (text != nullptr) text->Release();
    return out;
}

// Checks that the text parses as XML, not that it follows the schema it names. As the expected
// documents equal the writer's answers byte for byte, this covers those answers too.
void ExpectWellFormed(const std::string& text, const std::string& name) {
    const std::string file = Scratch() + "/" + name + ".xml";
    vesk_test::WriteFileBytes(file, Bytes(text.begin(), text.end()));
    RunOk("xmllint --noout " + Quote(file));
}

TEST(TolvaneContainerWriter, ParameterDocumentsByTheHostSettings) {
    Mirrel mirrel;
    {
        // Made directly, nothing has read the settings yet: four choices.
        LocalWriter local(mirrel.host);
        // Taken from the class pointer and not by a query, because asking the object for this
        // interface is what makes it read the host's settings.
        ILornParametersXML* parameters = local.object;
        EXPECT_EQ(Answer(&ILornParametersXML::GetParameterInfos, parameters), Document(true, 4));
        EXPECT_EQ(Answer(&ILornParametersXML::GetValues, parameters), Document(false, 0));
        EXPECT_EQ(Answer(&ILornParametersXML::GetPresets, parameters), "<?xml version=\"1.0\"?><lornComponents/>");
        ExpectWellFormed(Document(true, 4), "four");
        ExpectWellFormed(Document(true, 2), "two");
        ExpectWellFormed(Document(false, 0), "values");
        ExpectWellFormed("<?xml version=\"1.0\"?><lornComponents/>", "presets");
    }
    struct Case {
        int32_t height;
        bool progressive;
        lornRational32 rate;
        int choices;
    };
    // The listed projects with two choices are the 720-line ones and 1080 progressive at 50 and
    // above. At 1080 lines, interlaced 50 keeps all four, so the rate alone does not decide, and
    // so does 576 progressive at 23.976.
    const Case cases[] = {
        {720, true, {60000, 1001}, 2}, {720, false, {25, 1}, 2},      {1080, true, {50, 1}, 2},
        {1080, true, {60000, 1001}, 2}, {1080, true, {60, 1}, 2},     {1080, false, {30000, 1001}, 4},
        {1080, true, {25, 1}, 4},       {1080, false, {50, 1}, 4},    {576, true, {24000, 1001}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " " + std::to_string(c.rate.numerator));
        auto writer = WriterForProject(mirrel, c.height, c.progressive, c.rate);
        LornPtr<ILornParametersXML> parameters;
        // The query makes the writer read the project's settings, so the document asked for next
        // already follows them.
        ASSERT_EQ(writer->QueryInterface(IID_ILornParametersXML, parameters.OutArg()), 0);
        EXPECT_EQ(Answer(&ILornParametersXML::GetParameterInfos, parameters.get()), Document(true, c.choices));
    }
    // The bundle's host would otherwise keep the last project for whatever is made on it
    // afterwards.
    mirrel.host.ClearSettings();
}

// A values document as the host's writer makes it: the quality for `component` on `track`.
LornPtr<ILornString> ValuesDocument(lorn::Host& host, const lornUID& component, uint32_t track, uint32_t quality) {
    // The calls have an order: the component, its track, the parameter set, then the value, and
    // Finish gives the text. The component and track are parameters so that a test can address a
    // document to someone else.
    LornPtr<Vesk::IParametersWriter> document;
    EXPECT_EQ(host.Factory()->CreateInstance(CompID_ParametersWriter, nullptr, IID_IParametersWriter,
                                             document.OutArg()),
              0);
    VeskString name("Parameter Set 1");
    document->Begin(component, 1.0f);
    document->Track(track);
    document->BeginParameterSet(lornUID{0x2d17edbc, 0x45a9, 0x4676, {0xa2, 0x70, 0x67, 0x87, 0x7e, 0x4b, 0x1e, 0xbc}},
                                name.InArg(), 1.0f, 0, 0);
    LornPtr<ILornTypeDefinition> type;
    LornPtr<ILornValue> value;
    EXPECT_EQ(host.Factory()->GetTypeDefinition(LornTypeID_UInt32, IID_ILornTypeDefinition, type.OutArg()), 0);
    // The value is made from the four raw bytes of the quality, matching the UInt32 type it was
    // asked from.
    EXPECT_EQ(type->CreateValueFromData(&quality, 4, &value), 0);
    document->WriteParameter(TolvaneParam_BitRateQuality, value.get());
    LornPtr<ILornString> text;
    EXPECT_EQ(document->Finish(&text), 0);
    return text;
}

TEST(TolvaneContainerWriter, SetValuesAppliesOnlyItsOwnQuality) {
    Mirrel mirrel;
    LocalWriter local(mirrel.host);
    ILornParametersXML* parameters = local.object;
    const lornUID otherWriter{0x0bfcfd8b, 0xa46b, 0x4c98, {0xb9, 0xfb, 0x63, 0x5f, 0x8f, 0xc2, 0x17, 0x73}};
    struct Case {
        const char* name;
        lornUID component;
        uint32_t track, quality;
        uint32_t ycbcr, level;  // after
    };
    // One writer goes through all cases, so each starts from the state the one before it left. The
    // first three leave the initial 1 and 1 in place. Then quality 4 gives RGB at level 3, quality
    // 0 YCbCr at level 0 and quality 3 RGB at level 2; the RGB levels are one below their quality.
    const Case cases[] = {
        {"another writer's quality 4", otherWriter, 0, 4, 1, 1}, {"track 1", CompID_TolvaneContainerWriter, 1, 4, 1, 1},
        {"quality 5", CompID_TolvaneContainerWriter, 0, 5, 1, 1},  {"quality 4", CompID_TolvaneContainerWriter, 0, 4, 0, 3},
        {"quality 0", CompID_TolvaneContainerWriter, 0, 0, 1, 0},  {"quality 3", CompID_TolvaneContainerWriter, 0, 3, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is 0 even for a document that changes nothing: one for another component,
        // another track or an unknown quality is passed over, not refused.
        ASSERT_EQ(parameters->SetValues(ValuesDocument(mirrel.host, c.component, c.track, c.quality).get()), 0);
        EXPECT_EQ(local.object->IsYCbCr422(), c.ycbcr);
        EXPECT_EQ(local.object->QualityLevel(), c.level);
    }
    // The reader's refusal of a malformed document is the answer; the quality stays.
    VeskString broken("<Parameters component=");
    EXPECT_LT(parameters->SetValues(broken.InArg()), 0);
    // Still the level of the last case in the table, quality 3.
    EXPECT_EQ(local.object->QualityLevel(), 2u);
    EXPECT_EQ(parameters->SetValues(nullptr), int32_t(0x80000003u));
    EXPECT_EQ(parameters->ResetValues(), 0);
    // A reset returns to the state in which the writer started, YCbCr at level 1, and not to the
    // last document applied.
    EXPECT_EQ(local.object->IsYCbCr422(), 1u);
    EXPECT_EQ(local.object->QualityLevel(), 1u);
    // The values document is fixed at 4, whatever the quality.
    EXPECT_EQ(Answer(&ILornParametersXML::GetValues, parameters), Document(false, 0));
}

std::vector<uint8_t> ValueBytes(Vesk::IMediaContainerWriter* writer, const lornUID& id, lornUID* type = nullptr) {
    LornPtr<ILornValue> value;
    EXPECT_EQ(writer->GetMediaWriterParameter(id, &value), 0);
    if (!value) return {};
    if (type != nullptr) value->GetTypeID(type);
    // The data belongs to the value object, so the bytes are copied before the local reference to
    // it goes. Without a value the result is empty, and the comparison in the caller fails.
    const auto* data = static_cast<const uint8_t*>(value->GetData());
    return std::vector<uint8_t>(data, data + value->GetSize());
}

// Copies the numbers as they lie in memory, in the byte order of the machine, which is how the
// value hands out its data.
std::vector<uint8_t> Ints(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> bytes;
    for (int32_t v : values) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
    }
    return bytes;
}

TEST(TolvaneContainerWriter, ExportQueriesFollowTheProject) {
    Mirrel mirrel;
    struct Case {
        int32_t height;
        bool progressive;
        lornRational32 rate;
        int32_t format;
        lornRational32 delivered;
    };
    // The 720-line projects at 25, 29.97 and 30 ask for twice their rate, 25/1 becoming 50/1 and
    // 30000/1001 becoming 60000/1001. All others keep theirs. The format is 3 for 720 lines, 2 for
    // 1080 interlaced and 1 for the rest, the interlaced 576 and 486 included.
    const Case cases[] = {
        {720, true, {30000, 1001}, 3, {60000, 1001}}, {720, true, {25, 1}, 3, {50, 1}},
        {720, true, {30, 1}, 3, {60, 1}},             {1080, false, {30000, 1001}, 2, {30000, 1001}},
        {1080, true, {25, 1}, 1, {25, 1}},            {576, false, {25, 1}, 1, {25, 1}},
        {486, false, {30000, 1001}, 1, {30000, 1001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " " + std::to_string(c.rate.numerator));
        auto writer = WriterForProject(mirrel, c.height, c.progressive, c.rate);
        lornUID type{};
        EXPECT_EQ(ValueBytes(writer.get(), Vesk_Halvo_ExportVolumeVideoFormat_ID, &type), Ints({c.format}));
        EXPECT_TRUE(IsEqualUID(type, LornTypeID_SInt32));
        // The second query must give the same rate: a writer that stored the doubled value and
        // doubled it again would answer 120000/1001 for the first case.
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(ValueBytes(writer.get(), Vesk_Halvo_ExportVolumeVideoSampleRate_ID, &type),
                      Ints({c.delivered.numerator, c.delivered.denominator}));
            EXPECT_TRUE(IsEqualUID(type, LornTypeID_Int32Array));
        }
    }
    auto writer = BundleWriter(mirrel);
    EXPECT_EQ(ValueBytes(writer.get(), Vesk_Halvo_ExportVolumeAudioSampleRate_ID), Ints({48000}));
    EXPECT_EQ(ValueBytes(writer.get(), Vesk_Halvo_ExportVolumeAudioBitDepth_ID), Ints({24}));
    EXPECT_EQ(ValueBytes(writer.get(), Vesk_Halvo_ExportVolumeAudioMixFormat_ID), Ints({1}));
    lornUID type{};
    const lornUID uncompressed{0x04010201, 0, 0, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
    const std::vector<uint8_t> coding = ValueBytes(writer.get(), Vesk_Halvo_ExportVolumeVideoEssenceCoding_ID, &type);
    ASSERT_EQ(coding.size(), 16u);
    // Compares the 16 bytes of the id as they lie in memory, the form in which the value carries
    // it.
    EXPECT_EQ(std::memcmp(coding.data(), &uncompressed, 16), 0);
    EXPECT_TRUE(IsEqualUID(type, LornTypeID_UID));
    EXPECT_EQ(ValueBytes(writer.get(), Vesk_Halvo_ExportVolumeAudioEssenceCoding_ID), std::vector<uint8_t>(16, 0));

    // Starts at a marker that is not null, so the refusal can be seen to clear the pointer. The
    // quality is set through the parameter documents and is not among the parameters answered
    // here.
    ILornValue* value = reinterpret_cast<ILornValue*>(0x40);
    EXPECT_EQ(writer->GetMediaWriterParameter(TolvaneParam_BitRateQuality, &value), kUnknownParameter);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(writer->GetMediaWriterParameter(Vesk_Halvo_ExportVolumeAudioBitDepth_ID, nullptr), int32_t(0x80000005u));
    // Setting is refused even for an id that the getter answers.
    EXPECT_EQ(writer->SetMediaWriterParameter(Vesk_Halvo_ExportVolumeAudioBitDepth_ID, nullptr), kUnknownParameter);
    mirrel.host.ClearSettings();
}

}  // namespace
