/*
 * Supplies the tables that turn the Tolvane volume, format, handler and master clip classes into
 * their raw counterparts. The constructors pass a table to the base class, and the classes add
 * little beyond that and a factory. The volume and the media format share one bundle, the master
 * clips have their own, and the handler reads by the dialect. The tables have static storage, so
 * they outlive the objects built on them.
 */
#include "vantor_raw_volume.h"

#include "frame/ids_vantor.h"
#include "tolvane_xml_read.h"

namespace Vesk::Impl {

namespace {

// Never an OstrelROOT folder.
const char* const kRawMediaFolders[] = {"ZUVIZADU"};

// Entries are matched by position, so their order must follow VolumeBundle's declaration. The
// metadata handler and container are named again in kVantorRawMasterClipsBundle; changing one
// bundle alone would make the two disagree.
const VolumeBundle kVantorRawVolumeBundle = {
    kRawMediaFolders,                  sizeof kRawMediaFolders / sizeof kRawMediaFolders[0],
    &CompID_VantorRawVolumeInfo,       &CompID_VantorRawMediaFormat,
    &CompID_VantorRawMasterClips,      &CompID_VantorRawMetadataHandler,
    &CompID_VantorRawContainer,
};

// kVantorRawDialect takes the count from the array itself, so a name added here needs no second
// edit.
const wchar_t* const kRawVideoTypes[] = {
    L"SALTORRAWSQ_4096_2160",   L"SALTORRAWLite_4096_2160", L"VANTORRAWHFRSQ_4096_2160",
    L"VANTORRAWSQ_4096_2160",   L"VANTORRAWLite_4096_2160", L"SALTORRAWSQ_2048_1080",
};

// A CreationDate's "value" attribute; a later one overwrites, one without attributes changes nothing.
void ReadCreationDate(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record) {
    // The value is stored as the text it is, without parsing it as a date, and an empty one
    // replaces what the record held.
    ForEachAttribute(element, [&](const std::wstring& name, const std::wstring& value) {
        if (name == L"value") record.nonRealTimeMetadataXml.creationDate = value;
        return true;
    });
}

// Pairs an element name with the function that reads it into a clip's record. The cdl names
// include their prefix. The first three readers are also called directly by the handler's Parse
// methods, so replacing one here does not change those methods.
const ClipElementRule kRawClipRules[] = {
    {L"CreationDate", &ReadCreationDate},
    {L"Device", &ReadDeviceKeepingAbsent},
    {L"UserDescriptiveMetadata", &ReadUserDescriptiveMetadataInAnyOrder},
    {L"AcquisitionRecord", &ReadAcquisitionRecord},
    {L"Stereoscopic3D", &ReadStereoscopic3D},
    {L"cdl:Slope", &ReadCdlSlope},
    {L"cdl:Offset", &ReadCdlOffset},
    {L"cdl:Power", &ReadCdlPower},
    {L"cdl:Saturation", &ReadCdlSaturation},
};

// The camera's own values reach the master mob through the raw container's comments.
const wchar_t* const kRawSkippedNames[] = {
    L"ExposureIndexOfPhotoMeter", L"ISOSensitivity",   L"WhiteBalance",
    L"EffectiveMarkerCoverage",   L"EffectiveMarkerAspectRatio", L"RotaryShutterMode",
    L"RawBlackCodeValue",         L"RawGrayCodeValue", L"RawWhiteCodeValue",
};

// Also filled by position. The skipped names' count is computed from their array and has to stay
// next to the pointer it measures.
const MasterClipsBundle kVantorRawMasterClipsBundle = {
    &CompID_VantorRawMetadataHandler,
    &CompID_VantorRawContainer,
    &PluginID_VantorRawMediaVolumePlugin,
    L"MVP_MSP_OrvaneRaw_64bit",
    2008,
    "VantorRawMasterClips",
    true,
    kRawSkippedNames,
    sizeof kRawSkippedNames / sizeof kRawSkippedNames[0],
    false,
};

}  // namespace

// Stands outside the unnamed namespace because the header declares it extern; that declaration
// gives this const object external linkage. It may still point at the tables above, which are
// private to this file.
const XmlDialect kVantorRawDialect = {
    kRawVideoTypes,           sizeof kRawVideoTypes / sizeof kRawVideoTypes[0],
    kRawClipRules,            sizeof kRawClipRules / sizeof kRawClipRules[0],
    "VantorRawMetadataHandler", "VantorRawMetadataHandler",
};

VantorRawMediaVolume::VantorRawMediaVolume(ILornUnknown* outer) : TolvaneMediaVolume(outer, kVantorRawVolumeBundle) {}

// The template argument alone decides which class is built, so a factory copied for a new class
// must name that class. The same pattern serves the other classes below.
int32_t VantorRawMediaVolume::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<VantorRawMediaVolume>(host, outer, iid, out);
}

VantorRawMediaFormat::VantorRawMediaFormat(ILornUnknown* outer) : TolvaneMediaFormat(outer, kVantorRawVolumeBundle) {}

int32_t VantorRawMediaFormat::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<VantorRawMediaFormat>(host, outer, iid, out);
}

int32_t VantorRawVolumeInfo::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<VantorRawVolumeInfo>(host, outer, iid, out);
}

int32_t VantorRawSequences::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<VantorRawSequences>(host, outer, iid, out);
}

// Unlike the volume and format, the handler is set up with the dialect and not with a bundle.
VantorRawMetadataHandler::VantorRawMetadataHandler(ILornUnknown* outer)
    : TolvaneMetadataHandler(outer, kVantorRawDialect) {}

int32_t VantorRawMetadataHandler::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid,
                                             void** out) {
    return LornCreateComponent<VantorRawMetadataHandler>(host, outer, iid, out);
}

// The clip's record must already be in the list, as at() throws for an index past the end and
// nothing here catches it. The result is 0 whether or not a value was found, so it does not tell
// the caller that a date was read.
int32_t VantorRawMetadataHandler::ParseCreationDateElement(UTIL::ILornXmlDomElement* element, uint32_t clipIndex) {
    ReadCreationDate(element, GetClipList().at(clipIndex));
    return 0;
}

int32_t VantorRawMetadataHandler::ParseDeviceElement(UTIL::ILornXmlDomElement* element, uint32_t clipIndex) {
    ReadDeviceKeepingAbsent(element, GetClipList().at(clipIndex));
    return 0;
}

int32_t VantorRawMetadataHandler::ParseUserDescriptiveMetadataElement(UTIL::ILornXmlDomElement* element,
                                                                      uint32_t clipIndex) {
    ReadUserDescriptiveMetadataInAnyOrder(element, GetClipList().at(clipIndex));
    return 0;
}

VantorRawMasterClips::VantorRawMasterClips(ILornUnknown* outer)
    : TolvaneMasterClips(outer, kVantorRawMasterClipsBundle) {}

int32_t VantorRawMasterClips::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<VantorRawMasterClips>(host, outer, iid, out);
}

}  // namespace Vesk::Impl
