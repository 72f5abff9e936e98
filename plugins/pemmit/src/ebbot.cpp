// The Ebbot bundle: the older MXF-side build of the Pemmit plug-in (container, clip set and sample
// mapping) under a plug-in id of its own.
#include "frame/ids_selvik.h"
#include "frame/lorn_bundle.h"
#include "frame/lornids.h"
#include "pemmit_build.h"
#include "pemmit_clips.h"
#include "pemmit_component.h"
#include "pemmit_mxf_container.h"
#include "pemmit_sample_mapping.h"

namespace {

using namespace Vesk::Impl;

#define EBBOT_COMPONENT(id, clsid, name) {&id, &LornCompType_QuorrelMediaAccess, 3, 5, &clsid, name, nullptr, 0}

const Vesk::ComponentEntry kComponents[] = {
    EBBOT_COMPONENT(CompID_PemmitMXFContainer, CLSID_PemmitMXFContainer, L"PemmitMXFMediaContainer"),
    EBBOT_COMPONENT(CompID_PemmitMXFSampleMapping, CLSID_PemmitMXFSampleMapping, L"PemmitMXFSampleMapping"),
    EBBOT_COMPONENT(CompID_PemmitClips, CLSID_PemmitClips, L"PemmitClips"),
};

#undef EBBOT_COMPONENT

// In the order LornGetClassFactory compares them.
const Vesk::ClassEntry kClasses[] = {
    {&CLSID_PemmitMXFContainer, &PemmitMXFContainer::LornCreate},
    {&CLSID_PemmitClips, &PemmitClips::LornCreate},
    {&CLSID_PemmitMXFSampleMapping, &PemmitSampleMapping::LornCreate},
};

const Vesk::BundleTable kTable = {
    &PluginID_PemmitMXFMediaStreamPlugin,
    3,
    5,
    L"SandrelPemmit MSP Plug-In",
    &QUORREL_VESK_VendorID,
    L"Quorrel Technology, Inc.",
    L"SandrelPemmit * Media Volume & Media Stream Plug-in (MSP)",
    kComponents,
    sizeof kComponents / sizeof kComponents[0],
    kClasses,
    sizeof kClasses / sizeof kClasses[0],
    nullptr,
    true,
    nullptr,
};

// The volume-side fields are Caldus's business; they keep the combined plug-in's values here.
const PemmitBuild kBuild = {&PemmitIdentification,          VolumePathRule::RefuseEmpty,
                            ClipMetadataSource::XmlAndEssence, PartitionLengthForm::FourBytes,
                            ContainerRecognition::Older,      false,
                            false,                             HighSlotRule::KeepUnlessTaken};

}  // namespace

const Vesk::Impl::PemmitBuild& Vesk::Impl::ThisBuild() { return kBuild; }

LORN_BUNDLE_TABLE(kTable);
