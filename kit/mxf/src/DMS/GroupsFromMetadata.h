// How the caller's descriptive metadata fills the DMS-1 groups, the same in every layout.
#pragma once

#include "vardo/DMS/descriptive_metadata.h"
#include "vardo/DMS/dms_groups.h"

namespace vardo {

// The static items into an initialized clip group.
inline void FillClipGroup(CDMSClip& clip, const CDescriptiveMetadata& dms) {
    clip.SetTakeNumber(dms.GetTakeNumber());
    clip.SetProjectNumber(dms.GetProjectNumber());
    clip.SetProjectName(dms.GetProjectName());
    clip.SetJobFunction(dms.GetJobFunction());
    clip.SetFamilyName(dms.GetFamilyName());
    clip.SetFirstGivenName(dms.GetFirstGivenName());
}

// The event items into an initialized scene group: one event at the clip's start.
inline void FillSceneGroup(CDMSScene& scene, const CDescriptiveMetadata& dms) {
    scene.SetEventPosition(0);
    scene.SetSceneNumber(dms.GetSceneNumber());
}

}  // namespace vardo
