// The Brannic bundle: the Kivo plug-in's registration table. The class table holds the classes
// built so far; the host gets "class not available" for the rest.
#include "frame/ids_kivo.h"
#include "frame/lorn_bundle.h"
#include "frame/lornids.h"
#include "kivo_master_clips.h"
#include "kivo_media_format.h"
#include "kivo_media_volume.h"
#include "kivo_media_volume_writer.h"
#include "kivo_metadata_handler.h"
#include "kivo_mxf_container.h"
#include "kivo_proxy_metadata_handler.h"
#include "kivo_sample_consumer.h"
#include "kivo_sample_provider.h"

namespace {

using namespace Vesk::Impl;

// The attribute rows hold the addresses of these two values, so they need static storage. Both are
// four bytes wide, the Boolean one too, to match the size 4 in each row.
const uint32_t kFalse = 0;
const uint32_t kOne = 1;

// Each row gives the attribute, its value's type, the value's address and its size in bytes. The
// row count is written by hand as the 2 in the volume's entry below, so a row added here needs
// that number raised as well.
const Vesk::ComponentAttribute kVolumeAttributes[] = {
    {&Attr_RequiresMSPMetadataExtraction, &LornTypeID_Boolean, &kFalse, 4},
    {&Attr_SupportsMediaQuality, &LornTypeID_UInt32, &kOne, 4},
};

// Fills the row of a component without attributes: no attribute table and a count of 0.
// KivoMediaVolume has attributes, so its row is written out in full.
#define KIVO_COMPONENT(id, major, clsid, name) \
    {&id, &LornCompType_QuorrelMediaAccess, major, 0, &clsid, name, nullptr, 0}

// Each class identifier named here also has a row in kClasses, and a new component needs both. The
// text names are separate literals and need not match the class: KivoSampleMappering is created by
// KivoSampleProvider.
const Vesk::ComponentEntry kComponents[] = {
    {&CompID_KivoMediaVolume, &LornCompType_QuorrelMediaAccess, 4, 0, &CLSID_KivoMediaVolume, L"KivoMediaVolume",
     kVolumeAttributes, 2},
    KIVO_COMPONENT(CompID_KivoMediaFormat, 4, CLSID_KivoMediaFormat, L"KivoMediaFormat"),
    KIVO_COMPONENT(CompID_KivoMasterClips, 4, CLSID_KivoMasterClips, L"KivoMasterClips"),
    KIVO_COMPONENT(CompID_KivoMetadataHandler, 4, CLSID_LornKivoMetadataHandler, L"KivoDocumentHandler"),
    KIVO_COMPONENT(CompID_KivoProxyMetadataHandler, 4, CLSID_LornKivoProxyMetadataHandler,
                   L"KivoProxysDocumentHandler"),
    KIVO_COMPONENT(CompID_KivoVolumeInfo, 4, CLSID_KivoVolumeInfo, L"KivoVolumeInfo"),
    KIVO_COMPONENT(CompID_KivoClips, 4, CLSID_KivoClips, L"KivoClips"),
    KIVO_COMPONENT(CompID_KivoMXFContainer, 4, CLSID_KivoMXFContainer, L"KivoMXFContainer"),
    KIVO_COMPONENT(CompID_KivoSampleMapping, 4, CLSID_KivoSampleMapping, L"KivoSampleMappering"),
    KIVO_COMPONENT(CompID_KivoMediaVolumeWriter, 0, CLSID_KivoMediaVolumeWriter, L"KivoMediaVolumeWriter"),
    KIVO_COMPONENT(CompID_KivoSampleConsumer, 0, CLSID_KivoSampleConsumer, L"KivoSampleConsumer"),
};

#undef KIVO_COMPONENT

// In the order LornGetClassFactory compares them.
const Vesk::ClassEntry kClasses[] = {
    {&CLSID_KivoMediaVolume, &KivoMediaVolume::LornCreate},
    {&CLSID_KivoMediaFormat, &KivoMediaFormat::LornCreate},
    {&CLSID_KivoMasterClips, &KivoMasterClips::LornCreate},
    {&CLSID_KivoVolumeInfo, &KivoVolumeInfo::LornCreate},
    {&CLSID_LornKivoMetadataHandler, &KivoMetadataHandler::LornCreate},
    {&CLSID_LornKivoProxyMetadataHandler, &KivoProxyMetadataHandler::LornCreate},
    {&CLSID_KivoSampleMapping, &KivoSampleProvider::LornCreate},
    {&CLSID_KivoClips, &KivoClips::LornCreate},
    {&CLSID_KivoMXFContainer, &KivoMXFContainer::LornCreate},
    {&CLSID_KivoMediaVolumeWriter, &KivoMediaVolumeWriter::LornCreate},
    {&CLSID_KivoSampleConsumer, &KivoSampleConsumer::LornCreate},
};

// Both row counts come from sizeof, so components and classes can be added without touching this
// table.
const Vesk::BundleTable kTable = {
    &PluginID_KivoMediaVolumePlugin,
    4,
    0,
    L"VarnelKivo MVP_MSP Plug-In",
    &QUORREL_VESK_VendorID,
    L"Varnel.",
    L"VarnelKivo * Media Volume & Media Stream Plug-in (MVP_MSP)",
    kComponents,
    sizeof kComponents / sizeof kComponents[0],
    kClasses,
    sizeof kClasses / sizeof kClasses[0],
    nullptr,
    false,
    nullptr,
};

}  // namespace

// Stands after the unnamed namespace closes, so what it expands to is not enclosed in it; kTable
// can still be named here.
LORN_BUNDLE_TABLE(kTable);
