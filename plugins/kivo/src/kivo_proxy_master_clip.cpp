// A proxy's AAF view (as the host's QuickTime container makes it) reworked into the card's master
// clip: the clip's id and offset, the card's track layout, the clip XML's essence marks, and the
// clip's rates when the proxy runs at half of them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "drusk/vesk_volume.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/ids_kivo.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "kivo_aaf_steps.h"
#include "kivo_master_clips.h"
#include "kivo_proxy_metadata_handler.h"
#include "kivo_vocabulary.h"

namespace Vesk::Impl {

using namespace kivo_aaf;

namespace {

// The comments a proxy master mob keeps from its container.
bool KeptComment(const wchar_t* name) {
    // The comparison is exact and sensitive to case, so a name that merely contains one of these
    // two words is removed.
    return std::wcscmp(name, VeskString(VideoFileFormat).GetWCHARString()) == 0 || std::wcscmp(name, L"Video") == 0;
}

// The first mob of the kind; an empty list ends the call with the enumeration's answer when that
// is a failure, else with 0x80000005.
LornPtr<IAAFMob> FirstOfKind(IAAFHeader* header, aafMobKind_t kind) {
    // NextOne's result is tested by hand because two outcomes need separate treatment: a failure
    // is thrown with its own code, while a success that delivers no mob gets a fixed one. Callers
    // can therefore use the returned pointer without a null test.
    LornPtr<IEnumAAFMobs> mobs = MobsOfKind(header, kind);
    LornPtr<IAAFMob> mob;
    const HRESULT result = mobs->NextOne(&mob);
    if (result < 0) {
        throw static_cast<int>(result);
    }
    if (!mob) {
        throw static_cast<int>(LORN_E_POINTER);
    }
    return mob;
}

bool IsZero(const aafMobID_t& id) {
    // Being static, the reference value is zeroed in every byte, so memcmp can compare the whole
    // struct at once. The caller uses a zero id to mean that none was supplied.
    static const aafMobID_t zero{};
    return std::memcmp(&id, &zero, sizeof id) == 0;
}

}  // namespace

// Strips the mob's comments down to those KeptComment accepts, one removal per pass. With four
// comments of which two are kept, passes one and two each remove one, and pass three finds nothing
// and stops.
int32_t KivoMasterClips::CleanupProxyMetadata(IAAFMob* masterMob) {
    if (masterMob == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        LornPtr<IAAFMob2> mob = Require<IAAFMob2>(masterMob, IID_IAAFMob2);
        aafUInt32 count = 0;
        lorncheck(mob->CountComments(&count));
        // The count taken beforehand only bounds the passes: each removes at most one comment, so
        // that many are enough even when none is kept.
        for (aafUInt32 walk = 0; walk < count; ++walk) {
            LornPtr<IEnumAAFTaggedValues> comments;
            // The enumeration is fetched anew on each pass, and the inner loop ends at the first
            // removal, so no enumerator is advanced after the list it walks has changed.
            lorncheck(mob->GetComments(&comments));
            bool removed = false;
            for (LornPtr<IAAFTaggedValue> comment; !removed && Next(comments.get(), comment);) {
                aafUInt32 bytes = 0;
                lorncheck(comment->GetNameBufLen(&bytes));
                // Names are read through a buffer of 256 bytes: a longer one fails the clean-up.
                std::vector<aafCharacter> name(std::max<size_t>(bytes, 256) / sizeof(aafCharacter) + 1, 0);
                lorncheck(comment->GetName(name.data(), 256));
                if (!KeptComment(name.data())) {
                    lorncheck(mob->RemoveComment(comment.get()));
                    removed = true;
                }
            }
            if (!removed) {
                break;
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Reworks the mobs in place, in a fixed order: clean the master, read the clip XML, settle the
// ids, complete the master's tracks, then the physical mob, and last the file mobs that refer to
// it. Changes already made are not undone when a later step fails.
int32_t KivoMasterClips::UpdateProxyMobInOneMob(const VeskString& path, IAAFFile* proxyFile) {
    return Guarded([&] {
        LornPtr<IAAFHeader> header = HeaderOf(proxyFile);
        LornPtr<IAAFDictionary> dictionary = DictionaryOf(header.get());
        LornPtr<IAAFMob> master = FirstOfKind(header.get(), kAAFMasterMob);
        lorncheck(CleanupProxyMetadata(master.get()));
        VeskString clipName;
        GetClipName(proxyFile, clipName);

        // The clip XML of the same name; without it the proxy still becomes a master clip.
        LornPtr<IProxyMetadata> metadata;
        // A failure in here is swallowed, so a clip without usable XML goes on. Until the handler
        // has answered for IID_IProxyMetadata, metadata stays null and the blocks below that
        // depend on it are skipped.
        try {
            const VeskString contents(CONTENT_MAIN);
            const int32_t at = path.FindString(contents, 0);
            if (at >= 0) {
                // The extra 1 takes in the separator after the contents folder. If the folder name
                // starts at index 3 and has 8 characters, the third argument is 3 + 8 + 1 = 12,
                // and the clip folder can be appended directly.
                const VeskString root = VeskStringUtils::GetSubString(path, 0, at + contents.GetNumCharacters() + 1);
                VeskVolume volume(root);
                VeskString xml(root);
                xml += VeskString(CONTENT_CLIP);
                xml += VeskString(volume.GetPathSeparator(), 1);
                xml += clipName;
                xml += VeskString(".XML");
                LornPtr<UTIL::ILornXmlSaxParser> parser;
                lorncheck(m_Factory->CreateInstance(CompID_LornXmlSaxReader, nullptr, IID_ILornXmlSaxParser,
                                                    parser.OutArg()));
                LornPtr<UTIL::ILornSaxDocumentHandler> handler;
                lorncheck(m_Factory->CreateInstance(CompID_KivoProxyMetadataHandler, nullptr,
                                                    IID_ILornSaxDocumentHandler, handler.OutArg()));
                LornPtr<UTIL::ILornSaxErrorHandler> errors;
                // One handler object serves in three roles: it receives the document events,
                // receives the parse errors, and afterwards answers through IProxyMetadata for
                // what it gathered.
                lorncheck(handler->QueryInterface(IID_ILornSaxErrorHandler, errors.OutArg()));
                lorncheck(parser->SetDocumentHandler(handler.get()));
                lorncheck(parser->SetErrorHandler(errors.get()));
                lorncheck(handler->QueryInterface(IID_IProxyMetadata, metadata.OutArg()));
                // The dictionary and master mob are handed over before Parse, because a SAX parser
                // calls the handler while it is still reading.
                lorncheck(metadata->SetDictionary(dictionary.get()));
                lorncheck(metadata->SetMasterMob(master.get()));
                parser->Parse(0, xml.InArg());
            }
        } catch (...) {
        }

        LornPtr<IAAFMobSlot> marks;
        // These zeros are the answers for a clip without XML: no missing audio tracks, no leading
        // filler, and an id that IsZero sends to the path-based fallback.
        uint16_t audioTracks = 0;
        uint16_t proxyAudioTracks = 0;
        uint32_t offset = 0;
        aafMobID_t id{};
        aafTimecode_t timecode{};
        if (metadata) {
            IAAFMobSlot* borrowed = nullptr;  // the handler keeps its reference
            lorncheck(metadata->GetMobSlotForEssenceMarkers(&borrowed));
            marks = borrowed;
            lorncheck(metadata->GetAudioTrackCount(audioTracks, proxyAudioTracks));
            lorncheck(metadata->GetOffsetInShot(offset));
            lorncheck(metadata->GetMasterMobID(id));
            lorncheck(metadata->GetTimecode(timecode));
            m_NeedFrameRateConvert = metadata->NeedFrameRateConvert() ? 1 : 0;
        }
        // This also catches XML that was read but gave no id. It has to come before SetMobID and
        // DerivedMobID, since both work from the final id.
        if (IsZero(id)) {
            lorncheck(GetProxyMobID(path, id));
        }
        lorncheck(master->SetMobID(id));
        // The physical mob takes this id and the file mobs' source clips name it, so both places
        // must use the same value or the reference chain breaks.
        const aafMobID_t derived = DerivedMobID(id);

        unsigned int nextSlot = 0;
        unsigned short nextAudio = 0;
        lorncheck(AddSequenceToMasterMob(dictionary.get(), master.get(), nextSlot, nextAudio));
        // The test also protects the unsigned subtraction: 4 tracks against 2 gives 2 missing,
        // whereas 2 against 4 would wrap to 65534.
        if (audioTracks > proxyAudioTracks) {
            unsigned short missing = static_cast<unsigned short>(audioTracks - proxyAudioTracks);
            lorncheck(AddFillerAudioTracksToMasterMob(dictionary.get(), master.get(), missing, nextSlot, nextAudio));
        }
        CAAFBuiltinDefs defs(dictionary.get());
        // Shifts the content of every master slot later by the offset. It runs after the filler
        // audio tracks are added, so they move too, and before the marks slot goes in, so that one
        // does not.
        if (offset != 0) {
            LornPtr<IEnumAAFMobSlots> slots;
            lorncheck(master->GetSlots(&slots));
            for (LornPtr<IAAFMobSlot> slot; Next(slots.get(), slot);) {
                LornPtr<IAAFSegment> segment;
                lorncheck(slot->GetSegment(&segment));
                LornPtr<IAAFSequence> sequence = Require<IAAFSequence>(segment.get(), IID_IAAFSequence);
                LornPtr<IAAFComponent> whole = Require<IAAFComponent>(segment.get(), IID_IAAFComponent);
                LornPtr<IAAFDataDef> dataDef;
                // The filler takes the data definition of the sequence it joins, since a
                // sequence's components must match its kind.
                lorncheck(whole->GetDataDef(&dataDef));
                LornPtr<IAAFFiller> filler;
                lorncheck(defs.cdFiller()->CreateInstance(IID_IAAFFiller, Out(filler)));
                lorncheck(filler->Initialize(dataDef.get(), offset));
                aafLength_t length = 0;
                // The length is read before the filler goes in, so the sum is right whether or not
                // prepending changes it. A length of 100 with an offset of 25 ends as 125.
                lorncheck(whole->GetLength(&length));
                lorncheck(sequence->PrependComponent(Require<IAAFComponent>(filler.get(), IID_IAAFComponent).get()));
                lorncheck(whole->SetLength(length + offset));
            }
        }
        if (marks) {
            // The index counts from zero, so the marks become the third slot, and the master must
            // already hold at least two.
            lorncheck(master->InsertSlotAt(2, marks.get()));
        }

        // The physical mobs lose their timecode track of physical number 3, one at most each.
        {
            LornPtr<IEnumAAFMobs> physicals = MobsOfKind(header.get(), kAAFPhysicalMob);
            for (LornPtr<IAAFMob> mob; Next(physicals.get(), mob);) {
                const aafNumSlots_t count = SlotCount(mob.get());
                for (aafUInt32 index = 0; index < count; ++index) {
                    LornPtr<IAAFMobSlot> slot = SlotAt(mob.get(), index);
                    LornPtr<IAAFDataDef> dataDef = DataDefOf(slot.get());
                    aafUInt32 number = 0;
                    // A slot that gives no physical number is passed over rather than ending the
                    // call.
                    if (slot->GetPhysicalNum(&number) != 0) {
                        continue;
                    }
                    if (IsTimecodeKind(dataDef.get()) && number == 3) {
                        lorncheck(mob->RemoveSlotAt(index));
                        // Leaving at once matters: the removal makes both count and index stale
                        // for this mob.
                        break;
                    }
                }
            }
        }
        LornPtr<IAAFMob> physical = FirstOfKind(header.get(), kAAFPhysicalMob);
        lorncheck(physical->SetMobID(derived));
        {
            LornPtr<IEnumAAFMobSlots> slots;
            lorncheck(physical->GetSlots(&slots));
            bool timecodeTreated = false;
            // Numbering starts at 0 and follows the removal above, so the ids have no gap. File
            // mob slots start at 1, so file slot 1 refers to the physical mob's second slot, and
            // none refers to slot 0.
            aafSlotID_t k = 0;
            for (LornPtr<IAAFMobSlot> slot; Next(slots.get(), slot); ++k) {
                lorncheck(slot->SetSlotID(k));
                ApplyProxyEditRate(Require<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot).get());
                if (m_NeedFrameRateConvert != 0 && !timecodeTreated) {
                    aafBoolean_t isTimecode = kAAFFalse;
                    lorncheck(Require<IAAFDataDef2>(DataDefOf(slot.get()).get(), IID_IAAFDataDef2)
                                  ->IsTimecodeKind(&isTimecode));
                    timecodeTreated = isTimecode != kAAFFalse;
                    LornPtr<IAAFSegment> segment;
                    lorncheck(slot->GetSegment(&segment));
                    LornPtr<IAAFComponent> first;
                    lorncheck(Require<IAAFSequence>(segment.get(), IID_IAAFSequence)->GetComponentAt(0, &first));
                    LornPtr<IAAFTimecode> tc = Require<IAAFTimecode>(first.get(), IID_IAAFTimecode);
                    aafTimecode_t value{};
                    lorncheck(tc->GetTimecode(&value));
                    // The rate goes from 25 to 50, for example. Once timecodeTreated is set, later
                    // slots are left alone.
                    value.fps = static_cast<aafUInt16>(value.fps * 2);
                    lorncheck(tc->SetTimecode(&value));
                }
            }
        }
        if (metadata) {
            aafTimeStamp_t created{};
            lorncheck(metadata->GetCreationTime(created));
            lorncheck(physical->SetCreateTime(created));
        }

        LornPtr<IEnumAAFMobs> fileMobs = MobsOfKind(header.get(), kAAFFileMob);
        for (LornPtr<IAAFMob> mob; Next(fileMobs.get(), mob);) {
            LornPtr<IEnumAAFMobSlots> slots;
            lorncheck(mob->GetSlots(&slots));
            aafSlotID_t n = 1;
            for (LornPtr<IAAFMobSlot> slot; Next(slots.get(), slot); ++n) {
                lorncheck(slot->SetSlotID(n));
                ApplyProxyEditRate(Require<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot).get());
                LornPtr<IAAFSegment> segment;
                lorncheck(slot->GetSegment(&segment));
                if (m_NeedFrameRateConvert != 0) {
                    LornPtr<IAAFComponent> component = Require<IAAFComponent>(segment.get(), IID_IAAFComponent);
                    aafLength_t length = 0;
                    lorncheck(component->GetLength(&length));
                    // At twice the rate the same duration holds twice the edit units: 300 at 25
                    // becomes 600 at 50.
                    lorncheck(component->SetLength(length * 2));
                }
                LornPtr<IAAFSourceClip> clip = Require<IAAFSourceClip>(segment.get(), IID_IAAFSourceClip);
                aafSourceRef_t reference{};
                lorncheck(clip->GetSourceReference(&reference));
                reference.sourceID = derived;
                reference.sourceSlotID = n;
                if (metadata) {
                    // The start is the clip's first timecode frame plus its offset in the shot:
                    // 90000 and 50 give 90050. Without metadata the container's own start time
                    // stays.
                    reference.startTime = static_cast<aafPosition_t>(offset) + timecode.startFrame;
                }
                lorncheck(clip->SetSourceReference(reference));
            }
            if (m_NeedFrameRateConvert != 0) {
                LornPtr<IAAFEssenceDescriptor> essence;
                lorncheck(Require<IAAFSourceMob>(mob.get(), IID_IAAFSourceMob)->GetEssenceDescriptor(&essence));
                LornPtr<IAAFMultipleDescriptor> multiple =
                    Require<IAAFMultipleDescriptor>(essence.get(), IID_IAAFMultipleDescriptor);
                aafUInt32 count = 0;
                lorncheck(multiple->CountFileDescriptors(&count));
                for (aafUInt32 i = 0; i < count; ++i) {
                    LornPtr<IAAFFileDescriptor> descriptor;
                    lorncheck(multiple->GetFileDescriptorAt(i, &descriptor));
                    // Query lets descriptors of another kind, such as sound, be skipped with their
                    // rate and length untouched. The break below ends the search after the first
                    // picture descriptor.
                    if (!Query<IAAFDigitalImageDescriptor>(descriptor.get(), IID_IAAFDigitalImageDescriptor)) {
                        continue;
                    }
                    aafRational_t rate{};
                    lorncheck(descriptor->GetSampleRate(&rate));
                    // Doubling only the numerator keeps fractional rates exact: 30000/1001 becomes
                    // 60000/1001.
                    rate.numerator *= 2;
                    lorncheck(descriptor->SetSampleRate(rate));
                    aafLength_t length = 0;
                    lorncheck(descriptor->GetLength(&length));
                    lorncheck(descriptor->SetLength(length * 2));
                    break;
                }
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
