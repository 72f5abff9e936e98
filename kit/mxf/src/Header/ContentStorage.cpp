/*
 * Builds two MXF header sets: a storage set that lists package and essence container UIDs, and a
 * set that ties one file package UMID to its index and body stream IDs. Setters only store values,
 * and GetData passes them to RenderSet together with mx_length, so that length has to match the
 * items written by then.
 */
#include "vardo/Header/content_storage.h"

#include "SetCoding.h"
#include "vardo/mxf_labels.h"

using namespace vardo;

namespace {

// Covers both batches while empty; each UID then adds 16 bytes, so two packages and one container
// give 64 + 48 = 112.
constexpr unsigned int kStorageBaseLength = 64;
constexpr unsigned int kEssenceContainerDataLength = 92;

}  // namespace

CContentStorage::CContentStorage() : CMXFHeaderBase(KEY_CONTENT_STORAGE, kStorageBaseLength) {}

long CContentStorage::AddPackage(MXFKEYTag packageUID) {
    const long result = mx_packages.Add(packageUID);
    // Recomputed from both counts rather than incremented, so it stays right whatever Add did with
    // the UID.
    mx_length = kStorageBaseLength + 16 * (mx_packages.Count() + mx_essenceContainerData.Count());
    return result;
}

long CContentStorage::AddEssenceContainerData(MXFKEYTag essenceContainerDataUID) {
    const long result = mx_essenceContainerData.Add(essenceContainerDataUID);
    mx_length = kStorageBaseLength + 16 * (mx_packages.Count() + mx_essenceContainerData.Count());
    return result;
}

long CContentStorage::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x1901, static_cast<uint16_t>(mx_packages.CodedLength()));
        w.Batch(mx_packages);
        w.Item(0x1902, static_cast<uint16_t>(mx_essenceContainerData.CodedLength()));
        w.Batch(mx_essenceContainerData);
    });
}

CEssenceContainerData::CEssenceContainerData()
    : CMXFHeaderBase(KEY_ESSENCE_CONTAINERDATA, kEssenceContainerDataLength) {}

long CEssenceContainerData::SetIndexSID(unsigned int sid) {
    mx_indexSID = sid;
    return kMXFSuccess;
}

long CEssenceContainerData::SetBodySID(unsigned int sid) {
    mx_bodySID = sid;
    return kMXFSuccess;
}

long CEssenceContainerData::SetFilePackageUMID(MXFUMIDTag umid) {
    mx_linkedPackage = umid;
    return kMXFSuccess;
}

// The items take 36 + 8 + 8 = 52 of the fixed 92 bytes.
long CEssenceContainerData::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x2701, 32);
        w.Umid(mx_linkedPackage);
        w.Item(0x3F06, 4);
        w.U32(mx_indexSID);
        w.Item(0x3F07, 4);
        w.U32(mx_bodySID);
    });
}
