// The AAF clip of one imported MXF file: master, file source and import source mob.
#include <cstring>

#include "drusk/vesk_path.h"
#include "drusk/vesk_string.h"
#include "drusk/vesk_umid.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_data_defs.h"
#include "frame/aaf_utils.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "jastro_aaf.h"
#include "mxf/mx_importer.h"
#include "zorven_ids.h"

namespace Vesk::Impl {

namespace {

// Turns an imported MXF file into an AAF file holding three chained mobs: the master refers to the
// file source, and the file source to the import source, where the chain ends. BuildAAFFile
// imports on demand, creates and names the mobs, then lets each track add its slots through
// AddToMobs and its descriptor to one shared multiple descriptor. A ClipBuildState handed from
// track to track carries the slot counts and the start timecode, so timecode tracks have to go
// first. A failing call throws inside the steps, and Guarded turns that into a result code.
constexpr uint8_t kFileSourceInstance = 0xB1;
// Has to differ from the file source's value: both source mob ids are derived from the same master
// id, and this value alone tells them apart.
constexpr uint8_t kImportSourceInstance = 0xA1;
// In wide characters without the terminator; the name buffer in AddToMobs is one longer.
constexpr size_t kSlotNameLimit = 128;
const char kImportSource[] = "JastroImport";

// A host string's text as wide characters.
std::wstring WideText(ILornString* string) {
    VeskString text(string, 0);
    return text.GetWCHARString();
}

}  // namespace

aafMobID_t MobIDFromPackageUMID(const uint8_t umid[32]) {
    aafMobID_t id{};
    // Has to run before the assignment below, which replaces one field of its result. With byte 24
    // = 0x12 and byte 25 = 0x34 that field becomes 0x1234.
    drusk::UMIDToMobID(umid, id);
    // Bytes 22-23 of the UMID never reach the id: its third field is taken from bytes 25 and 24.
    id.material.Data3 = static_cast<uint16_t>(umid[24] << 8 | umid[25]);
    return id;
}

// Warnings are written only after a successful import; a failed one leaves the single error
// record.
int32_t ImportLogged(MXF::MXImporter& importer) {
    const int32_t result = static_cast<int32_t>(importer.Import());
    if (result < 0) {
        g_logger.Write(kLornLogError, "MXF file not imported: %s %s(%d)", importer.FailureText().c_str(), kImportSource,
                       __LINE__);
        return result;
    }
    for (const std::string& warning : importer.Warnings)
        g_logger.Write(kLornLogWarning, "%s %s(%d)", warning.c_str(), kImportSource, __LINE__);
    return result;
}

void LogNotOpened(const MXF::MXImporter& importer) {
    g_logger.Write(kLornLogError, "MXF file not opened: %s: %s %s(%d)", importer.Path().c_str(),
                   std::strerror(importer.OpenError()), kImportSource, __LINE__);
}

// Each call creates a locator of its own, so BuildAAFFile can give the same path to two
// descriptors. The locator gets its URL before it is appended, so a path that cannot be converted
// leaves the descriptor as it was.
int32_t AddNetworkLocator(const std::string& utf8Path, IAAFDictionary* dictionary, IAAFEssenceDescriptor* descriptor) {
    return Guarded([&] {
        CAAFBuiltinDefs defs(dictionary);
        VeskString path(utf8Path.c_str());
        VeskString url;
        lorncheck(MakeURLPathFromFilePath(path.InArg(), url.OutArg()));
        IAAFSmartPointer<IUnknown> created;
        lorncheck(defs.cdNetworkLocator()->CreateInstance(IID_IAAFNetworkLocator, &created));
        auto locator = Query<IAAFLocator>(created, IID_IAAFLocator);
        lorncheck(locator->SetPath(WideText(url.InArg()).c_str()));
        lorncheck(descriptor->AppendLocator(locator));
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl

namespace MXF {

using namespace Vesk::Impl;

// A timecode track gets a slot in the import source mob only; a picture or sound track gets one in
// all three mobs, under the same id. All tracks of one clip must pass through the same state,
// because its counts decide both the id and the name.
int32_t ClipTrack::AddToMobs(ClipBuildState& state, uint32_t rateNumerator, uint32_t rateDenominator,
                             int64_t clipLength, IAAFDictionary* dictionary, IAAFMob* masterMob, IAAFMob* fileSourceMob,
                             IAAFMob* importSourceMob, IAAFMultipleDescriptor* multiple) const {
    return Guarded([&]() -> int32_t {
        // Read before this track is counted, so ids run on from 1 across the kinds. One timecode,
        // one picture and two sound tracks give the timecode slot 1, V1 slot 2, A1 slot 3 and A2
        // slot 4.
        const aafSlotID_t slotID = 1 + state.timecodeCount + state.soundCount + state.pictureCount;
        const aafUID_t* dataDefId = nullptr;
        wchar_t name[kSlotNameLimit + 1] = {};
        if (timecodeTrack != nullptr) {
            dataDefId = &DDEF_Timecode;
            ++state.timecodeCount;
            // Kept for the picture and sound tracks that follow, whose file source references
            // start there. With several timecode tracks the last one counts.
            state.startTimecode = timecodeTrack->components.empty() ? 0 : timecodeTrack->components[0].startTimecode;
        } else if (track != nullptr && track->GetKind() == 2) {
            dataDefId = &DDEF_Picture;
            ++state.pictureCount;
            BuildPictureDescriptor(dictionary, multiple, clipLength);
            std::swprintf(name, kSlotNameLimit, L"V%d", static_cast<int>(state.pictureCount));
        } else if (track != nullptr && track->GetKind() == 3) {
            dataDefId = &DDEF_Sound;
            ++state.soundCount;
            BuildSoundDescriptor(dictionary, multiple);
            std::swprintf(name, kSlotNameLimit, L"A%d", static_cast<int>(state.soundCount));
        } else {
            // Other kinds are skipped without an error. No count has moved, so the next track
            // takes this slot id.
            return LORN_OK;
        }
        aafMobID_t fileSourceID{}, importSourceID{};
        lorncheck(fileSourceMob->GetMobID(&fileSourceID));
        lorncheck(importSourceMob->GetMobID(&importSourceID));
        IAAFSmartPointer<IAAFDataDef> dataDef;
        lorncheck(dictionary->LookupDataDef(*dataDefId, &dataDef));

        auto importSource = Query<IAAFSourceMob>(importSourceMob, IID_IAAFSourceMob);
        if (timecodeTrack != nullptr) {
            // The slot's own start is 0; the real start timecode enters as the position at which
            // the file source refers to the import source.
            const aafTimecode_t start{0, timecodeTrack->dropFrame, timecodeTrack->roundedTimecodeBase};
            const aafRational_t rate{static_cast<aafInt32>(editRateNumerator),
                                     static_cast<aafInt32>(editRateDenominator)};
            lorncheck(importSource->AppendTimecodeSlot(rate, static_cast<aafInt32>(slotID), start,
                                                       static_cast<aafFrameLength_t>(kImportSlotLength)));
            return LORN_OK;
        }
        const aafRational_t clipRate{static_cast<aafInt32>(rateNumerator), static_cast<aafInt32>(rateDenominator)};
        // Finds the slot by its id, so it works only after the call that creates that slot on the
        // mob.
        auto nameSlot = [&](IAAFMob* mob) {
            IAAFSmartPointer<IAAFMobSlot> slot;
            lorncheck(mob->LookupSlot(slotID, &slot));
            lorncheck(slot->SetName(name));
        };
        auto master = Query<IAAFMasterMob>(masterMob, IID_IAAFMasterMob);
        lorncheck(master->NewPhysSourceRef(clipRate, slotID, dataDef, aafSourceRef_t{fileSourceID, slotID, 0},
                                           clipLength));
        nameSlot(masterMob);
        auto fileSource = Query<IAAFSourceMob>(fileSourceMob, IID_IAAFSourceMob);
        // Frame 0 of the clip lies at the start timecode in the import source: with a start of
        // 90000, frame 10 refers to position 90010.
        lorncheck(fileSource->NewPhysSourceRef(clipRate, slotID, dataDef,
                                               aafSourceRef_t{importSourceID, slotID, state.startTimecode},
                                               clipLength));
        nameSlot(fileSourceMob);
        // Ends the chain. The length is the fixed one and not the clip's, since references into
        // this slot begin at the start timecode rather than at 0.
        lorncheck(importSource->AddNilReference(slotID, kImportSlotLength, dataDef, clipRate));
        nameSlot(importSourceMob);
        return LORN_OK;
    });
}

namespace {

// Creates a mob of the class and answers it as IAAFMob.
IAAFSmartPointer<IAAFMob> CreateMob(IAAFClassDef* classDef) {
    IAAFSmartPointer<IUnknown> created;
    lorncheck(classDef->CreateInstance(IID_IAAFMob, &created));
    return Query<IAAFMob>(created, IID_IAAFMob);
}

}  // namespace

// On success the caller owns a reference to the file. `*out` is written as the last step, so after
// a failure it still holds what the caller had there.
int32_t MXImporter::BuildAAFFile(IAAFFile** out) {
    if (out == nullptr || !IsOpen()) {
        return LORN_E_INVALIDARG;
    }
    // No header partition means nothing has been imported yet. An importer that already has one is
    // not imported again.
    if (HeaderPartitionSize() == 0 && !ImportFailed()) {
        const int32_t imported = ImportLogged(*this);
        if (imported < 0) return imported;
    }
    // A later call on an importer whose import failed half-way must not build from what it reached.
    if (ImportFailed()) return LORN_E_FAIL;
    return Guarded([&]() -> int32_t {
        const VeskString path(path_.c_str());
        // Held in strings because the identification structure takes pointers to non-const
        // characters.
        std::wstring company = L"Cindral GmbH", product = L"MVP_MSP_TESSEL_MXF", versionText = L"1.4",
                     platform = L"MacOS X";
        aafProductVersion_t version{1, 4, 0, 0, kAAFVersionReleased};
        aafProductIdentification_t identification{company.data(), product.data(), versionText.data(),
                                                  kTesselProductID, platform.data(), &version};
        IAAFSmartPointer<IAAFFile> file;
        lorncheck(AAFFileOpenTransient(&identification, &file));
        IAAFSmartPointer<IAAFHeader> header;
        lorncheck(file->GetHeader(&header));
        IAAFSmartPointer<IAAFDictionary> dictionary;
        lorncheck(header->GetDictionary(&dictionary));
        CAAFBuiltinDefs defs(dictionary);

        auto masterMob = CreateMob(defs.cdMasterMob());
        lorncheck(Query<IAAFMasterMob>(masterMob, IID_IAAFMasterMob)->Initialize());
        auto fileSourceMob = CreateMob(defs.cdSourceMob());
        lorncheck(Query<IAAFSourceMob>(fileSourceMob, IID_IAAFSourceMob)->Initialize());
        auto importSourceMob = CreateMob(defs.cdSourceMob());
        lorncheck(Query<IAAFSourceMob>(importSourceMob, IID_IAAFSourceMob)->Initialize());

        // The package id, the tracks, the edit rate and the duration are all results of the
        // import, so none of this can move above it.
        const aafMobID_t mobID = MobIDFromPackageUMID(MaterialPackageUID);
        lorncheck(masterMob->SetMobID(mobID));
        lorncheck(fileSourceMob->SetMobID(Vesk::AAFUtils::DerivedMobID(mobID, kFileSourceInstance)));
        lorncheck(importSourceMob->SetMobID(Vesk::AAFUtils::DerivedMobID(mobID, kImportSourceInstance)));

        VeskString clipName;
        lorncheck(Vesk::VeskSplitPath(path.InArg(), clipName.OutArg()));
        const std::wstring name = WideText(clipName.InArg());
        for (IAAFMob* mob : {static_cast<IAAFMob*>(masterMob), static_cast<IAAFMob*>(fileSourceMob),
                             static_cast<IAAFMob*>(importSourceMob)})
            lorncheck(mob->SetName(name.c_str()));

        IAAFSmartPointer<IUnknown> created;
        // Created before the tracks are walked, because every picture and sound track appends its
        // own descriptor to it.
        lorncheck(defs.cdMultipleDescriptor()->CreateInstance(IID_IAAFMultipleDescriptor, &created));
        auto multiple = Query<IAAFMultipleDescriptor>(created, IID_IAAFMultipleDescriptor);
        lorncheck(multiple->Initialize());

        const MXMetadata& metadata = HeaderPartition()->GetMetadata();
        // Only the first text item is read; a file without one simply gets no comments. A failure
        // while reading it ends the whole build.
        if (metadata.TextItemCount() > 0) {
            const auto& text = metadata.TextItem(0).Get<MXString>(Keys::kTextItem);
            lorncheck(TesselMetadataHandler(masterMob, text).Run());
        }

        // The numerator is in the upper 16 bits: 0x00190001 is 25/1.
        const uint32_t rateNumerator = EditRate >> 16, rateDenominator = EditRate & 0xFFFF;
        ClipBuildState state;
        // Must stay ahead of the clip tracks, which read the start timecode these calls leave in
        // the state.
        for (const auto& timecode : TimecodeTracks)
            lorncheck(ClipTrack::ForTimecode(*timecode)
                          .AddToMobs(state, rateNumerator, rateDenominator, Duration, dictionary, masterMob,
                                     fileSourceMob, importSourceMob, multiple));
        for (const ClipTrack& entry : ClipTracks)
            lorncheck(entry.AddToMobs(state, rateNumerator, rateDenominator, Duration, dictionary, masterMob,
                                      fileSourceMob, importSourceMob, multiple));

        // The same object as `multiple` through another interface, so the file source receives the
        // descriptors the tracks have appended.
        auto fileDescriptor = Query<IAAFEssenceDescriptor>(multiple, IID_IAAFEssenceDescriptor);
        lorncheck(AddNetworkLocator(path_, dictionary, fileDescriptor));
        lorncheck(Query<IAAFSourceMob>(fileSourceMob, IID_IAAFSourceMob)->SetEssenceDescriptor(fileDescriptor));

        lorncheck(defs.cdImportDescriptor()->CreateInstance(IID_IAAFImportDescriptor, &created));
        auto importDescriptor = Query<IAAFEssenceDescriptor>(created, IID_IAAFEssenceDescriptor);
        lorncheck(AddNetworkLocator(path_, dictionary, importDescriptor));
        lorncheck(Query<IAAFSourceMob>(importSourceMob, IID_IAAFSourceMob)->SetEssenceDescriptor(importDescriptor));

        lorncheck(header->AddMob(masterMob));
        lorncheck(header->AddMob(fileSourceMob));
        lorncheck(header->AddMob(importSourceMob));
        // The smart pointer gives up its reference when the block ends, so the caller needs one of
        // its own.
        file->AddRef();
        *out = file;
        return LORN_OK;
    });
}

}  // namespace MXF
