/*
 * Codes the material package and the file package, which hold a package UID, dates and a list of
 * track UIDs. The material package adds a name, the file package a link to its descriptor. Tracks
 * are referred to by UID only, and adding one updates the length that GetData later renders with.
 */
#include "vardo/Header/packages.h"

#include <cstring>

#include "SetCoding.h"
#include "Text.h"
#include "vardo/mxf_labels.h"

using namespace vardo;

namespace {

// Size without tracks: 40 bytes for key, length and instance UID, 36 for the UMID, 404 for the
// full-width name, 24 for both dates and 12 for the empty track list.
constexpr unsigned int kMaterialBaseLength = 516;
// No name here, but a 20-byte descriptor item: 40 + 36 + 24 + 12 + 20 = 132.
constexpr unsigned int kFileBaseLength = 132;

}  // namespace

CMaterialPackage::CMaterialPackage() : CMXFHeaderBase(KEY_MATERIAL_PACKAGE, kMaterialBaseLength), mx_name() {}

long CMaterialPackage::SetPackageUID(MXFUMIDTag umid) {
    mx_packageUID = umid;
    return kMXFSuccess;
}

long CMaterialPackage::SetPackageCreationDate(MXFTIMESTAMPTag date) {
    mx_created = date;
    return kMXFSuccess;
}

long CMaterialPackage::SetPackageModifiedDate(MXFTIMESTAMPTag date) {
    mx_modified = date;
    return kMXFSuccess;
}

long CMaterialPackage::AddTrack(MXFKEYTag trackUID) {
    const long result = mx_tracks.Add(trackUID);
    // Derived from the count instead of adding 16, so a refused track leaves the length unchanged.
    // Two tracks give 516 + 32 = 548.
    mx_length = kMaterialBaseLength + 16 * mx_tracks.Count();
    return result;
}

long CMaterialPackage::ReplaceTrack(MXFKEYTag from, MXFKEYTag to) {
    // Swaps the first match in place, keeping track order and length; an unknown UID changes
    // nothing.
    return mx_tracks.Replace(from, to) ? kMXFSuccess : kMXFNothing;
}

long CMaterialPackage::SetPackageName(const std::string& name) {
    return Utf8IntoField(name, mx_name, kNameUnits, false) < 0 ? -1 : kMXFSuccess;
}

long CMaterialPackage::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x4401, 32);
        w.Umid(mx_packageUID);
        w.Item(0x4402, 2 * kNameUnits);
        w.Utf16(mx_name, kNameUnits);
        w.Item(0x4405, 8);
        w.Timestamp(mx_created);
        w.Item(0x4404, 8);
        w.Timestamp(mx_modified);
        w.Item(0x4403, static_cast<uint16_t>(mx_tracks.CodedLength()));
        w.Batch(mx_tracks);
    });
}

CFilePackage::CFilePackage() : CMXFHeaderBase(KEY_FILE_PACKAGE, kFileBaseLength) {}

long CFilePackage::SetPackageUID(MXFUMIDTag umid) {
    mx_packageUID = umid;
    return kMXFSuccess;
}

long CFilePackage::SetPackageCreationDate(MXFTIMESTAMPTag date) {
    mx_created = date;
    return kMXFSuccess;
}

long CFilePackage::SetPackageModifiedDate(MXFTIMESTAMPTag date) {
    mx_modified = date;
    return kMXFSuccess;
}

long CFilePackage::AddTrack(MXFKEYTag trackUID) {
    const long result = mx_tracks.Add(trackUID);
    mx_length = kFileBaseLength + 16 * mx_tracks.Count();
    return result;
}

long CFilePackage::SetDescriptor(MXFKEYTag descriptorUID) {
    mx_descriptor = descriptorUID;
    return kMXFSuccess;
}

long CFilePackage::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x4401, 32);
        w.Umid(mx_packageUID);
        w.Item(0x4405, 8);
        w.Timestamp(mx_created);
        w.Item(0x4404, 8);
        w.Timestamp(mx_modified);
        w.Item(0x4403, static_cast<uint16_t>(mx_tracks.CodedLength()));
        w.Batch(mx_tracks);
        w.Item(0x4701, 16);
        w.Key(mx_descriptor);
    });
}
