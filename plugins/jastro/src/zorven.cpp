// The Zorven bundle: the registration table of the Jastro MXF-import plug-in.
#include "frame/lorn_bundle.h"
#include "frame/lornids.h"
#include "samplecam.h"
#include "tessel_master_clips.h"
#include "tessel_volume.h"
#include "zorven_ids.h"

namespace {

using namespace Vesk::Impl;

// The attribute row stores a pointer to this value, so it has to be an object that lives as long
// as the table. As a uint32_t it fills the 4 bytes stated there.
const uint32_t kFalse = 0;

// Belongs to the media volume alone; the last column of that component's row gives the number of
// entries here.
const Vesk::ComponentAttribute kVolumeAttributes[] = {
    {&Attr_RequiresMSPMetadataExtraction, &LornTypeID_Boolean, &kFalse, 4},
};

// Fills in no attributes, as nullptr and 0. The media volume has one, which is why its row is
// written out in full.
#define ZORVEN_COMPONENT(id, clsid, name) {&id, &LornCompType_QuorrelMediaAccess, 1, 5, &clsid, name, nullptr, 0}

// Each row leads from a component id to a class id, and kClasses leads from the class id to the
// create function. A new component therefore needs a row in both tables.
const Vesk::ComponentEntry kComponents[] = {
    {&CompID_TesselMediaVolume, &LornCompType_QuorrelMediaAccess, 1, 5, &CLSID_TesselMediaVolume,
     L"TesselMediaVolume", kVolumeAttributes, 1},
    ZORVEN_COMPONENT(CompID_TesselMediaFormat, CLSID_TesselMediaFormat, L"TesselMediaFormat"),
    ZORVEN_COMPONENT(CompID_TesselSequences, CLSID_TesselSequences, L"TesselSequences"),
    ZORVEN_COMPONENT(CompID_TesselMasterClips, CLSID_TesselMasterClips, L"TesselMasterClips"),
    ZORVEN_COMPONENT(CompID_TesselVolumeInfo, CLSID_TesselVolumeInfo, L"TesselVolumeInfo"),
    ZORVEN_COMPONENT(CompID_SampleCamMovContainer, CLSID_SampleCamMovContainer, L"SampleCamMovMediaContainer"),
    ZORVEN_COMPONENT(CompID_SampleCamSampleMapping, CLSID_SampleCamSampleMapping, L"SampleCamMovSampleMapping"),
    ZORVEN_COMPONENT(CompID_SampleCamClips, CLSID_SampleCamClips, L"SampleCamClips"),
};

#undef ZORVEN_COMPONENT

// In the order of the component table.
const Vesk::ClassEntry kClasses[] = {
    {&CLSID_TesselMediaVolume, &TesselMediaVolume::LornCreate},
    {&CLSID_TesselMediaFormat, &TesselMediaFormat::LornCreate},
    {&CLSID_TesselSequences, &TesselSequences::LornCreate},
    {&CLSID_TesselMasterClips, &TesselMasterClips::LornCreate},
    {&CLSID_TesselVolumeInfo, &TesselVolumeInfo::LornCreate},
    {&CLSID_SampleCamMovContainer, &SampleCamMovContainer::LornCreate},
    {&CLSID_SampleCamSampleMapping, &SampleCamSampleMapping::LornCreate},
    {&CLSID_SampleCamClips, &SampleCamClips::LornCreate},
};

// The row counts are computed from the arrays, so adding a row needs no change here.
const Vesk::BundleTable kTable = {
    &PluginID_TesselMediaVolumePlugin,
    1,
    5,
    L"MVP_MSP_TESSEL_MXF",
    &CINDRAL_VendorID,
    L"Cindral GmbH",
    L"TESSEL BRISBY MXF",
    kComponents,
    sizeof kComponents / sizeof kComponents[0],
    kClasses,
    sizeof kClasses / sizeof kClasses[0],
    "Zorven loaded",
    false,
    nullptr,
};

}  // namespace

// kTable is local to this source file, so the macro that takes it has to stand here too.
LORN_BUNDLE_TABLE(kTable);
