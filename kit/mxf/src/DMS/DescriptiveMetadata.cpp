/*
 * Collects descriptive values for a clip and a scene and records which of the two kinds has been
 * supplied. Setters store what they are given without checking length or content, and report
 * success. Clip values raise one flag and the scene number raises the other, while the video
 * standard raises neither. The flags stay up until ResetParam clears them.
 */
#include "vardo/DMS/descriptive_metadata.h"

#include "vardo/mxf_types.h"

using vardo::kMXFSuccess;

CDescriptiveMetadata::CDescriptiveMetadata() { ResetParam(); }

long CDescriptiveMetadata::SetVideoStd(unsigned int code) {
    mx_videoStd = code;
    return kMXFSuccess;
}

long CDescriptiveMetadata::SetTakeNumber(unsigned short takeNumber) {
    mx_takeNumber = takeNumber;
    // Raised by the call, not by the value, so a take number of 0 or an empty text in the setters
    // below also counts as supplied.
    mx_staticMetadata = 1;
    return kMXFSuccess;
}

long CDescriptiveMetadata::SetProjectName(const std::string& name) {
    mx_projectName = name;
    mx_staticMetadata = 1;
    return kMXFSuccess;
}

long CDescriptiveMetadata::SetProjectNumber(const std::string& number) {
    mx_projectNumber = number;
    mx_staticMetadata = 1;
    return kMXFSuccess;
}

long CDescriptiveMetadata::SetFirstGivenName(const std::string& name) {
    mx_firstGivenName = name;
    mx_staticMetadata = 1;
    return kMXFSuccess;
}

long CDescriptiveMetadata::SetFamilyName(const std::string& name) {
    mx_familyName = name;
    mx_staticMetadata = 1;
    return kMXFSuccess;
}

long CDescriptiveMetadata::SetJobFunction(const std::string& function) {
    mx_jobFunction = function;
    mx_staticMetadata = 1;
    return kMXFSuccess;
}

long CDescriptiveMetadata::SetSceneNumber(const std::string& number) {
    mx_sceneNumber = number;
    mx_eventMetadata = 1;
    return kMXFSuccess;
}

// Also run by the constructor, so a new field needs its starting value only here. It clears the
// video standard too, which must be set again afterwards.
long CDescriptiveMetadata::ResetParam() {
    mx_videoStd = 0;
    mx_jobFunction.clear();
    mx_familyName.clear();
    mx_firstGivenName.clear();
    mx_projectNumber.clear();
    mx_projectName.clear();
    mx_sceneNumber.clear();
    mx_takeNumber = 0;
    mx_staticMetadata = 0;
    mx_eventMetadata = 0;
    return kMXFSuccess;
}
