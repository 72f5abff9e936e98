/*
 * Holds the fields of an MXF preface set and writes them out as one KLV local set. The setters
 * store values; the two Add methods and SetPrimaryPackage also refresh mx_length, since they
 * change the size. GetData recomputes that length and passes it to RenderSet with a lambda that
 * writes the items, so ComputeLength and the item list must agree byte for byte.
 */
#include "vardo/Header/preface.h"

#include "SetCoding.h"
#include "vardo/mxf_labels.h"

using namespace vardo;

namespace {

constexpr uint16_t kVersion = 0x0103;
// 40 bytes up to the end of the instance UID item, then 12 + 6 + 28 + 20 + 20 for the fixed items
// and 12 for each of the two empty batches: 150.
constexpr unsigned int kBaseLength = 150;
constexpr unsigned int kPrimaryPackageItem = 20;

}  // namespace

CPreface::CPreface() : CMXFHeaderBase(KEY_PREFACE, kBaseLength), mx_operationPattern(LABEL_OPATOM) {}

unsigned int CPreface::ComputeLength() const {
    return kBaseLength + 16 * (mx_essenceContainers.Count() + mx_dmSchemes.Count()) +
           (mx_hasPrimaryPackage ? kPrimaryPackageItem : 0);
}

long CPreface::SetLastModifiedDate(MXFTIMESTAMPTag date) {
    mx_lastModified = date;
    return kMXFSuccess;
}

long CPreface::SetIdentification(MXFKEYTag identificationUID) {
    mx_identification = identificationUID;
    return kMXFSuccess;
}

long CPreface::SetContentStorage(MXFKEYTag contentStorageUID) {
    mx_contentStorage = contentStorageUID;
    return kMXFSuccess;
}

long CPreface::SetOperationPattern(MXFKEYTag label) {
    mx_operationPattern = label;
    return kMXFSuccess;
}

// A second call replaces the key, and the flag keeps the item counted once.
long CPreface::SetPrimaryPackage(MXFKEYTag packageUID) {
    mx_primaryPackage = packageUID;
    mx_hasPrimaryPackage = true;
    mx_length = ComputeLength();
    return kMXFSuccess;
}

long CPreface::AddEssenceContainer(MXFKEYTag label) {
    const long result = mx_essenceContainers.Add(label);
    mx_length = ComputeLength();
    return result;
}

long CPreface::AddDMScheme(MXFKEYTag label) {
    const long result = mx_dmSchemes.Add(label);
    mx_length = ComputeLength();
    return result;
}

long CPreface::GetData(unsigned char** out) {
    mx_length = ComputeLength();
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x3B02, 8);
        w.Timestamp(mx_lastModified);
        w.Item(0x3B05, 2);
        w.U16(kVersion);
        if (mx_hasPrimaryPackage) {
            w.Item(0x3B08, 16);
            w.Key(mx_primaryPackage);
        }
        // Exactly one identification.
        w.Item(0x3B06, 24);
        // A batch header, count 1 and element size 16, precedes the key: 8 + 16 = 24 bytes.
        w.U32(1);
        w.U32(16);
        w.Key(mx_identification);
        w.Item(0x3B03, 16);
        w.Key(mx_contentStorage);
        w.Item(0x3B09, 16);
        w.Key(mx_operationPattern);
        w.Item(0x3B0A, static_cast<uint16_t>(mx_essenceContainers.CodedLength()));
        w.Batch(mx_essenceContainers);
        w.Item(0x3B0B, static_cast<uint16_t>(mx_dmSchemes.CodedLength()));
        w.Batch(mx_dmSchemes);
    });
}
