// The Pavlen bundle: the Vantor raw plug-in's registration table. A class joins the class table
// with the component that implements it; until then the host gets "class not available".
#include "frame/ids_vantor.h"
#include "frame/lorn_bundle.h"
#include "frame/lornids.h"
#include "vantor_raw_container.h"
#include "vantor_raw_sample_provider.h"
#include "vantor_raw_volume.h"

namespace {

// The attribute entries below hold this object's address together with the size 4, so it has to
// stay a four-byte type with static lifetime. Changing the type means changing the size in both
// entries.
const uint32_t kFalse = 0;

const Vesk::ComponentAttribute kVolumeAttributes[] = {
    {&Attr_RequiresMSPMetadataExtraction, &LornTypeID_Boolean, &kFalse, 4},
};
const Vesk::ComponentAttribute kContainerAttributes[] = {
    {&Attr_SupportsLinkToFile, &LornTypeID_Boolean, &kFalse, 4},
};

// The macro takes the address of id and clsid, so both must be named objects and not temporaries.
// The attribute count is passed by hand: it must equal the length of the array given, and is 0
// where the array is nullptr.
#define VANTOR_COMPONENT(id, clsid, name, attributes, count) \
    {&id, &LornCompType_QuorrelMediaAccess, 2, 2008, &clsid, name, attributes, count}

// Each class ID used here also has a row in kClasses, which supplies its create function. A
// component added here without that row would be announced but could not be created, so the two
// tables have to grow together.
const Vesk::ComponentEntry kComponents[] = {
    VANTOR_COMPONENT(CompID_VantorRawMediaVolume, CLSID_VantorRawMediaVolume, L"VantorRawMediaVolume",
                     kVolumeAttributes, 1),
    VANTOR_COMPONENT(CompID_VantorRawMediaFormat, CLSID_VantorRawMediaFormat, L"VantorRawMediaFormat", nullptr, 0),
    VANTOR_COMPONENT(CompID_VantorRawSequences, CLSID_VantorRawSequences, L"VantorRawSequences", nullptr, 0),
    VANTOR_COMPONENT(CompID_VantorRawMasterClips, CLSID_VantorRawMasterClips, L"VantorRawMasterClips", nullptr, 0),
    VANTOR_COMPONENT(CompID_VantorRawMetadataHandler, CLSID_LornVantorRawMetadataHandler,
                     L"VantorRawDocumentHandler", nullptr, 0),
    VANTOR_COMPONENT(CompID_VantorRawVolumeInfo, CLSID_VantorRawVolumeInfo, L"VantorRawVolumeInfo", nullptr, 0),
    VANTOR_COMPONENT(CompID_VantorRawContainer, CLSID_VantorRawContainer, L"VantorRawCMediaContainer",
                     kContainerAttributes, 1),
    VANTOR_COMPONENT(CompID_VantorRawSampleProvider, CLSID_VantorRawSampleProvider, L"VantorRawCSampleProvider",
                     nullptr, 0),
    // Registered under the sample provider's name.
    VANTOR_COMPONENT(CompID_VantorRawClips, CLSID_VantorRawClips, L"VantorRawCSampleProvider", nullptr, 0),
};

#undef VANTOR_COMPONENT

// In the order LornGetClassFactory compares them.
const Vesk::ClassEntry kClasses[] = {
    {&CLSID_VantorRawMediaVolume, &Vesk::Impl::VantorRawMediaVolume::LornCreate},
    {&CLSID_VantorRawMediaFormat, &Vesk::Impl::VantorRawMediaFormat::LornCreate},
    {&CLSID_VantorRawSequences, &Vesk::Impl::VantorRawSequences::LornCreate},
    {&CLSID_VantorRawMasterClips, &Vesk::Impl::VantorRawMasterClips::LornCreate},
    {&CLSID_LornVantorRawMetadataHandler, &Vesk::Impl::VantorRawMetadataHandler::LornCreate},
    {&CLSID_VantorRawVolumeInfo, &Vesk::Impl::VantorRawVolumeInfo::LornCreate},
    {&CLSID_VantorRawContainer, &Vesk::Impl::VantorRawContainer::LornCreate},
    {&CLSID_VantorRawSampleProvider, &Vesk::Impl::VantorRawSampleProvider::LornCreate},
    {&CLSID_VantorRawClips, &Vesk::Impl::VantorRawClips::LornCreate},
};

// The entries are positional, so their order must follow the fields of Vesk::BundleTable. Both row
// counts are computed with sizeof, which follows added rows by itself but works only while
// kComponents and kClasses are true arrays and not pointers.
const Vesk::BundleTable kTable = {
    &PluginID_VantorRawMediaVolumePlugin,
    2,
    2008,
    L"MVP_MSP_OrvaneRaw_64bit",
    &QUORREL_VESK_VendorID,
    L"Orvane Corporation",
    L"OrvaneRaw * Media Stream Plug-in",
    kComponents,
    sizeof kComponents / sizeof kComponents[0],
    kClasses,
    sizeof kClasses / sizeof kClasses[0],
    "OrvaneVantorRaw loaded",
    true,
    "OrvaneVantorRaw Unloaded",
};

}  // namespace

// kTable has internal linkage, so it has to be handed over in this source file; the line stands
// outside the unnamed namespace.
LORN_BUNDLE_TABLE(kTable);
