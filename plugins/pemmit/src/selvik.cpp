// The Selvik bundle: the Pemmit plug-in's registration table.
#include "frame/ids_selvik.h"
#include "frame/lorn_bundle.h"
#include "frame/lornids.h"
#include "pemmit_build.h"
#include "pemmit_clips.h"
#include "pemmit_master_clips.h"
#include "pemmit_media_format.h"
#include "pemmit_media_volume.h"
#include "pemmit_metadata_handler.h"
#include "pemmit_mxf_container.h"
#include "pemmit_sample_mapping.h"
#include "pemmit_component.h"
#include "pemmit_volume_info.h"

namespace {

using namespace Vesk::Impl;

// The attribute below stores this address and a size of 4, the bytes of a uint32_t, so the
// variable must outlive the table and keep that width.
const uint32_t kFalse = 0;

const Vesk::ComponentAttribute kVolumeAttributes[] = {
    {&Attr_RequiresMSPMetadataExtraction, &LornTypeID_Boolean, &kFalse, 4},
};

// Fills in what the plain components share: component type, version 3.7 and an empty attribute
// list (null pointer, count 0). The media volume is written out by hand because it has one
// attribute.
#define PEMMIT_COMPONENT(id, clsid, name) {&id, &LornCompType_QuorrelMediaAccess, 3, 7, &clsid, name, nullptr, 0}

// The position is the index by which registration asks for a component, from 0 for the media
// volume to 7 for the sample mapping. The bundle test compares the entries in this order. A
// component also needs a row in kClasses with the same class id for its factory to be found.
const Vesk::ComponentEntry kComponents[] = {
    {&CompID_PEMMITMediaVolume, &LornCompType_QuorrelMediaAccess, 3, 7, &CLSID_PEMMITMediaVolume,
     L"PemmitMediaVolume", kVolumeAttributes, 1},
    PEMMIT_COMPONENT(CompID_PEMMITMediaFormat, CLSID_PEMMITMediaFormat, L"PemmitMediaFormat"),
    PEMMIT_COMPONENT(CompID_PEMMITMasterClips, CLSID_PEMMITMasterClips, L"PemmitMasterClips"),
    PEMMIT_COMPONENT(CompID_PEMMITMetadataHandler, CLSID_PEMMITMetadataHandler, L"PemmitDocumentHandler"),
    PEMMIT_COMPONENT(CompID_PEMMITVolumeInfo, CLSID_PEMMITVolumeInfo, L"PEMMITVolumeInfo"),
    PEMMIT_COMPONENT(CompID_PemmitMXFContainer, CLSID_PemmitMXFContainer, L"PemmitMXFContainer"),
    PEMMIT_COMPONENT(CompID_PemmitClips, CLSID_PemmitClips, L"PemmitClips"),
    PEMMIT_COMPONENT(CompID_PemmitMXFSampleMapping, CLSID_PemmitMXFSampleMapping, L"PemmitSampleMapping"),
};

#undef PEMMIT_COMPONENT

// In the order LornGetClassFactory compares them.
const Vesk::ClassEntry kClasses[] = {
    {&CLSID_PEMMITMediaVolume, &PemmitMediaVolume::LornCreate},
    {&CLSID_PEMMITMediaFormat, &PemmitMediaFormat::LornCreate},
    {&CLSID_PEMMITMasterClips, &PemmitMasterClips::LornCreate},
    {&CLSID_PEMMITMetadataHandler, &PemmitMetadataHandler::LornCreate},
    {&CLSID_PEMMITVolumeInfo, &PemmitVolumeInfo::LornCreate},
    {&CLSID_PemmitClips, &PemmitClips::LornCreate},
    {&CLSID_PemmitMXFContainer, &PemmitMXFContainer::LornCreate},
    {&CLSID_PemmitMXFSampleMapping, &PemmitSampleMapping::LornCreate},
};

// The initialisers are positional. Version 3.7 is repeated here and in the component rows, so a
// new version has to be changed in each place. Both counts come from sizeof and follow the arrays
// when a row is added.
const Vesk::BundleTable kTable = {
    &PluginID_PemmitMediaVolumePlugin,
    3,
    7,
    L"SandrelPemmit Plug-In",
    &QUORREL_VESK_VendorID,
    L"Quorrel Technology, Inc.",
    L"SandrelPemmit * Media Volume & Media Stream Plug-in (MVP & MSP)",
    kComponents,
    sizeof kComponents / sizeof kComponents[0],
    kClasses,
    sizeof kClasses / sizeof kClasses[0],
    nullptr,
    true,
    nullptr,
};

// Also positional, so reordering the fields of PemmitBuild would change what the two bare true
// values switch on without an error from the compiler.
const PemmitBuild kBuild = {&PemmitIdentification,          VolumePathRule::RefuseEmpty,
                            ClipMetadataSource::XmlAndEssence, PartitionLengthForm::BER,
                            ContainerRecognition::Combined,   true,
                            true,                              HighSlotRule::Renumber};

}  // namespace

// Gives the shared classes this bundle's choices while kBuild itself stays private to this source.
// The reference remains valid as long as the bundle is loaded, because kBuild has static storage.
const Vesk::Impl::PemmitBuild& Vesk::Impl::ThisBuild() { return kBuild; }

// Has to stand in this source, as kTable has internal linkage and cannot be named from another
// one.
LORN_BUNDLE_TABLE(kTable);
