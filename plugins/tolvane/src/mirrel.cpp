// The Mirrel bundle: the Tolvane plug-in's registration table. A class joins the class table
// with the component that implements it; until then the host gets "class not available".
#include "frame/ids_tolvane.h"
#include "frame/lorn_bundle.h"
#include "frame/lornids.h"
#include "tolvane_container.h"
#include "tolvane_container_writer.h"
#include "tolvane_master_clips.h"
#include "tolvane_metadata_handler.h"
#include "tolvane_sample_provider.h"
#include "tolvane_volume.h"

namespace {

// Attribute rows hold the address of this value, not a copy, so it needs static storage; their 4
// is its size in bytes.
const uint32_t kFalse = 0;

// The component table repeats this array's length by hand as the count 1, so a row added here
// needs the count raised there.
const Vesk::ComponentAttribute kVolumeAttributes[] = {
    {&Attr_RequiresMSPMetadataExtraction, &LornTypeID_Boolean, &kFalse, 4},
};
// Shares kFalse with the volume's attribute, so changing that constant would change both.
const Vesk::ComponentAttribute kContainerAttributes[] = {
    {&Attr_SupportsLinkToFile, &LornTypeID_Boolean, &kFalse, 4},
};

// Takes the addresses of id and clsid, so both must be named objects with static lifetime. The
// attributes arrive as a bare pointer without a length, so count has to match the array, and
// nullptr goes with 0.
#define TOLVANE_COMPONENT(id, clsid, name, attributes, count) \
    {&id, &LornCompType_QuorrelMediaAccess, 2, 2013, &clsid, name, attributes, count}

// Holds the same ten class IDs as kClasses but not in the same order: the metadata handler
// precedes the volume info here and follows it there. A row therefore pairs with its creator by
// class ID, not by index.
const Vesk::ComponentEntry kComponents[] = {
    TOLVANE_COMPONENT(CompID_TolvaneMediaVolume, CLSID_TolvaneMediaVolume, L"TolvaneMediaVolume", kVolumeAttributes, 1),
    TOLVANE_COMPONENT(CompID_TolvaneMediaFormat, CLSID_TolvaneMediaFormat, L"TolvaneMediaFormat", nullptr, 0),
    TOLVANE_COMPONENT(CompID_TolvaneSequences, CLSID_TolvaneSequences, L"TolvaneSequences", nullptr, 0),
    TOLVANE_COMPONENT(CompID_TolvaneMasterClips, CLSID_TolvaneMasterClips, L"TolvaneMasterClips", nullptr, 0),
    TOLVANE_COMPONENT(CompID_TolvaneMetadataHandler, CLSID_LornTolvaneMetadataHandler, L"TolvaneDocumentHandler",
                      nullptr, 0),
    TOLVANE_COMPONENT(CompID_TolvaneVolumeInfo, CLSID_TolvaneVolumeInfo, L"TolvaneVolumeInfo", nullptr, 0),
    TOLVANE_COMPONENT(CompID_TolvaneContainer, CLSID_TolvaneContainer, L"TolvaneCMediaContainer",
                      kContainerAttributes, 1),
    TOLVANE_COMPONENT(CompID_TolvaneSampleProvider, CLSID_TolvaneSampleProvider, L"TolvaneCSampleProvider", nullptr,
                      0),
    // Registered under the sample provider's name.
    TOLVANE_COMPONENT(CompID_TolvaneClips, CLSID_TolvaneClips, L"TolvaneCSampleProvider", nullptr, 0),
    TOLVANE_COMPONENT(CompID_TolvaneContainerWriter, CLSID_TolvaneContainerWriter, L"TolvaneCMediaContainerWriter",
                      nullptr, 0),
};

#undef TOLVANE_COMPONENT

// In the order LornGetClassFactory compares them.
const Vesk::ClassEntry kClasses[] = {
    {&CLSID_TolvaneMediaVolume, &Vesk::Impl::TolvaneMediaVolume::LornCreate},
    {&CLSID_TolvaneMediaFormat, &Vesk::Impl::TolvaneMediaFormat::LornCreate},
    {&CLSID_TolvaneSequences, &Vesk::Impl::TolvaneSequences::LornCreate},
    {&CLSID_TolvaneMasterClips, &Vesk::Impl::TolvaneMasterClips::LornCreate},
    {&CLSID_TolvaneVolumeInfo, &Vesk::Impl::TolvaneVolumeInfo::LornCreate},
    {&CLSID_LornTolvaneMetadataHandler, &Vesk::Impl::TolvaneMetadataHandler::LornCreate},
    {&CLSID_TolvaneContainer, &Vesk::Impl::TolvaneContainer::LornCreate},
    {&CLSID_TolvaneSampleProvider, &Vesk::Impl::TolvaneSampleProvider::LornCreate},
    {&CLSID_TolvaneClips, &Vesk::Impl::TolvaneClips::LornCreate},
    {&CLSID_TolvaneContainerWriter, &Vesk::Impl::TolvaneContainerWriter::LornCreate},
};

// Both array lengths are computed, so a component or class added above is counted without a change
// here.
const Vesk::BundleTable kTable = {
    &PluginID_TolvaneMediaVolumePlugin,
    2,
    2013,
    L"MVP_MSP_OrvaneTolvane_64bit",
    &QUORREL_VESK_VendorID,
    L"Orvane Corporation",
    L"Orvane Ferrow Brenn * Deck Media Stream Plug-in",
    kComponents,
    sizeof kComponents / sizeof kComponents[0],
    kClasses,
    sizeof kClasses / sizeof kClasses[0],
    "OrvaneTolvane loaded",
    true,
    "OrvaneTolvane Unloaded",
};

}  // namespace

// Stands outside the unnamed namespace but in the same source file, since kTable has internal
// linkage and cannot be named from another.
LORN_BUNDLE_TABLE(kTable);
