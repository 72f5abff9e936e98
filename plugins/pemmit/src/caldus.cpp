// The Caldus bundle: the older volume-side build of the Pemmit plug-in. Its master clips hand the
// host the clip XML's AAF file alone, stamped with the host SDK's identification.
#include "aaf/AAFTypes.h"
#include "frame/aaf_identification.h"
#include "frame/ids_selvik.h"
#include "frame/lorn_bundle.h"
#include "frame/lornids.h"
#include "pemmit_build.h"
#include "pemmit_master_clips.h"
#include "pemmit_media_format.h"
#include "pemmit_media_volume.h"
#include "pemmit_metadata_handler.h"
#include "pemmit_volume_info.h"

namespace {

using namespace Vesk::Impl;

// The entry keeps the addresses of id and clsid, so both arguments must be named objects that live
// as long as the table.
#define CALDUS_COMPONENT(id, clsid, name) {&id, &LornCompType_QuorrelMediaAccess, 3, 5, &clsid, name, nullptr, 0}

const Vesk::ComponentEntry kComponents[] = {
    CALDUS_COMPONENT(CompID_PEMMITMediaVolume, CLSID_PEMMITMediaVolume, L"PemmitMediaVolume"),
    CALDUS_COMPONENT(CompID_PEMMITMediaFormat, CLSID_PEMMITMediaFormat, L"PemmitMediaFormat"),
    CALDUS_COMPONENT(CompID_PEMMITMasterClips, CLSID_PEMMITMasterClips, L"PemmitMasterClips"),
    CALDUS_COMPONENT(CompID_PEMMITMetadataHandler, CLSID_PEMMITMetadataHandler, L"PemmitDocumentHandler"),
    CALDUS_COMPONENT(CompID_PEMMITVolumeInfo, CLSID_PEMMITVolumeInfo, L"PemmitVolumeInfo"),
};

#undef CALDUS_COMPONENT

// These are the five class ids of kComponents, each paired with the function that creates its
// class. A component added above needs its row here too.
const Vesk::ClassEntry kClasses[] = {
    {&CLSID_PEMMITMediaVolume, &PemmitMediaVolume::LornCreate},
    {&CLSID_PEMMITMediaFormat, &PemmitMediaFormat::LornCreate},
    {&CLSID_PEMMITMasterClips, &PemmitMasterClips::LornCreate},
    {&CLSID_PEMMITMetadataHandler, &PemmitMetadataHandler::LornCreate},
    {&CLSID_PEMMITVolumeInfo, &PemmitVolumeInfo::LornCreate},
};

// Both row counts come from sizeof, so a row can be added to either array without touching this
// table.
const Vesk::BundleTable kTable = {
    &PluginID_PemmitMediaVolumePlugin,
    3,
    5,
    L"SandrelPemmit MVP Plug-In",
    &QUORREL_VESK_VendorID,
    L"Quorrel Technology, Inc.",
    L"SandrelPemmit * Media Volume & Media Stream Plug-in (MVP)",
    kComponents,
    sizeof kComponents / sizeof kComponents[0],
    kClasses,
    sizeof kClasses / sizeof kClasses[0],
    nullptr,
    true,
    nullptr,
};

// kBuild holds this function rather than its result, so GetProductID runs only when the
// identification is asked for. Each call refills the same static record and returns its address:
// the caller must not free it, and a pointer kept from an earlier call sees the new contents.
aafProductIdentification_t* HostSDKIdentification() {
    static aafProductIdentification_t identification{};
    Vesk::GetProductID(identification);
    return &identification;
}

// The MXF-side fields are Ebbot's business; they keep the combined plug-in's values here.
const PemmitBuild kBuild = {&HostSDKIdentification,         VolumePathRule::StoreAny,
                            ClipMetadataSource::XmlOnly,    PartitionLengthForm::BER,
                            ContainerRecognition::Combined, true,
                            true,                           HighSlotRule::Renumber};

}  // namespace

// Ebbot defines this same function over its own kBuild, so the two bundle sources cannot be linked
// into one binary.
const Vesk::Impl::PemmitBuild& Vesk::Impl::ThisBuild() { return kBuild; }

LORN_BUNDLE_TABLE(kTable);
