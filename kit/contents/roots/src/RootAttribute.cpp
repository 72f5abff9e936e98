// The five kinds of root attribute: right/left and type codes, and the lazily made factory.
#include <tarnel/root_attribute.h>

#include <wendal/file_io.h>

#include "RootLog.h"

namespace kivo_middle_clip_manager {
namespace {

// Passed for the kinds whose constructors take no cluster size: the hard disk and the USB card
// reader.
constexpr unsigned long kDefaultClusterSize = 32768;

// Inverse of GetRightLeft, from the public code to the stored side. It runs in the constructor's
// initialiser list, so an unknown code ends in TARNEL_STOP before the attribute exists.
CLocationID::RightLeft StoredRightLeft(unsigned long code) {
    switch (code) {
    case ROOT_2D: return CLocationID::NONE;
    case ROOT_3D_LEFT: return CLocationID::LEFT;
    case ROOT_3D_RIGHT: return CLocationID::RIGHT;
    default: TARNEL_STOP("UNKNOWN RightLeft");
    }
}

}  // namespace

CRootAttribute::CRootAttribute(const std::string& directory, const std::string& serialNo,
                               CLocationID::Type type, unsigned long slotNumber,
                               unsigned long rightLeft)
    : mx_LocationID(directory, serialNo, type, slotNumber, StoredRightLeft(rightLeft)) {}

// A factory already made is cloned, not shared, because each attribute releases its own in the
// destructor. One not yet made stays null and is made on the copy's first use.
CRootAttribute::CRootAttribute(const CRootAttribute& other)
    : mx_LocationID(other.mx_LocationID),
      mx_pFactory(other.mx_pFactory ? other.mx_pFactory->Clone() : nullptr) {}

CRootAttribute::~CRootAttribute() {
    if (mx_pFactory) mx_pFactory->Release();
}

std::string CRootAttribute::GetDirectory() const { return mx_LocationID.GetDirectory(); }
std::string CRootAttribute::GetKivoSerialNo() const { return mx_LocationID.GetSerialNo(); }
unsigned long CRootAttribute::GetSlotNumber() const { return mx_LocationID.GetSlotNumber(); }

// The adapter kind is built with CLocationID::KIVO, so it answers ROOT_TYPE_KIVO as well. A stored
// value outside the five cases falls through to the stop.
unsigned long CRootAttribute::GetType() const {
    switch (mx_LocationID.GetType()) {
    case CLocationID::KIVO: return ROOT_TYPE_KIVO;
    case CLocationID::HDD: return ROOT_TYPE_HDD;
    case CLocationID::SD: return ROOT_TYPE_SD;
    case CLocationID::USB_SD: return ROOT_TYPE_USB_SD;
    case CLocationID::OTHER: return ROOT_TYPE_OTHER;
    }
    TARNEL_STOP("UNKNOWN TYPE");
}

unsigned long CRootAttribute::GetRightLeft() const {
    switch (mx_LocationID.GetRightLeft()) {
    case CLocationID::NONE: return ROOT_2D;
    case CLocationID::LEFT: return ROOT_3D_LEFT;
    case CLocationID::RIGHT: return ROOT_3D_RIGHT;
    }
    TARNEL_STOP("UNKNOWN VIDEO TYPE");
}

bool CRootAttribute::Is3D() const { return GetRightLeft() != ROOT_2D; }

// Compares just bits 4 to 7, so codes that differ in the low four bits count as equal: 0x11
// matches 0x12 but not 0x21.
bool CRootAttribute::EqualRightLeft(unsigned long rightLeft) const {
    return (GetRightLeft() & 0xF0) == (rightLeft & 0xF0);
}

// Made on first use, since a virtual call from the base constructor would not reach the kind's own
// getFileIOFactory. The attribute keeps the factory and releases it in the destructor; callers
// borrow it. A null result is not remembered: the next call tries again.
IFileIOFactory* CRootAttribute::GetFileIOFactory() const {
    if (!mx_pFactory) mx_pFactory = getFileIOFactory();
    return mx_pFactory;
}

std::string CRootAttribute::GetLastClipFile() const { return GetDirectory() + "/LASTCLIP.TXT"; }

// ---- the kinds

CKivoRootAttribute::CKivoRootAttribute(const std::string& directory, const std::string& serialNo,
                                       unsigned long slotNumber, unsigned long rightLeft,
                                       unsigned long clusterSize)
    : CRootAttribute(directory, serialNo, CLocationID::KIVO, slotNumber, rightLeft),
      mx_ulClusterSize(clusterSize) {}
// Goes through the copy constructor, so the cluster size and a clone of a factory already made go
// with it. The caller owns the result; CRootInfo deletes the one it takes.
CRootAttribute* CKivoRootAttribute::Clone() const { return new CKivoRootAttribute(*this); }
IFileIOFactory* CKivoRootAttribute::getFileIOFactory() const {
    return CFileIOMain::GetFactory(1, nullptr, mx_ulClusterSize);
}

// Differs from CKivoRootAttribute in the factory kind alone, 5 instead of 1. Type, serial number,
// slot and side are stored alike, so CRootInfo::EqualAttribute does not tell the two apart.
CKivoAdapterSdRootAttribute::CKivoAdapterSdRootAttribute(const std::string& directory,
                                                         const std::string& serialNo,
                                                         unsigned long slotNumber,
                                                         unsigned long rightLeft,
                                                         unsigned long clusterSize)
    : CRootAttribute(directory, serialNo, CLocationID::KIVO, slotNumber, rightLeft),
      mx_ulClusterSize(clusterSize) {}
CRootAttribute* CKivoAdapterSdRootAttribute::Clone() const {
    return new CKivoAdapterSdRootAttribute(*this);
}
IFileIOFactory* CKivoAdapterSdRootAttribute::getFileIOFactory() const {
    return CFileIOMain::GetFactory(5, nullptr, mx_ulClusterSize);
}

CHddRootAttribute::CHddRootAttribute(const std::string& directory, const std::string& serialNo,
                                     unsigned long slotNumber, unsigned long rightLeft)
    : CRootAttribute(directory, serialNo, CLocationID::HDD, slotNumber, rightLeft) {}
CRootAttribute* CHddRootAttribute::Clone() const { return new CHddRootAttribute(*this); }
IFileIOFactory* CHddRootAttribute::getFileIOFactory() const {
    return CFileIOMain::GetFactory(0, nullptr, kDefaultClusterSize);
}

// Slot 0 and ROOT_2D are fixed for this kind, so Is3D is false whatever the caller passes.
CSdRootAttribute::CSdRootAttribute(const std::string& directory, unsigned long clusterSize)
    : CRootAttribute(directory, "", CLocationID::SD, 0, ROOT_2D), mx_ulClusterSize(clusterSize) {}
CRootAttribute* CSdRootAttribute::Clone() const { return new CSdRootAttribute(*this); }
// Same factory kind 0 as the hard disk, but with the cluster size the caller gave.
IFileIOFactory* CSdRootAttribute::getFileIOFactory() const {
    return CFileIOMain::GetFactory(0, nullptr, mx_ulClusterSize);
}

// Fixed to slot 0 and ROOT_2D like the SD kind, but the serial number comes from the caller.
CUsbSdRootAttribute::CUsbSdRootAttribute(const std::string& directory,
                                         const std::string& serialNo)
    : CRootAttribute(directory, serialNo, CLocationID::USB_SD, 0, ROOT_2D) {}
CRootAttribute* CUsbSdRootAttribute::Clone() const { return new CUsbSdRootAttribute(*this); }
// The reader's card is a mounted volume: the plain file medium serves it (the file layer has no
// factory for the USB medium kind).
IFileIOFactory* CUsbSdRootAttribute::getFileIOFactory() const {
    return CFileIOMain::GetFactory(0, nullptr, kDefaultClusterSize);
}

}  // namespace kivo_middle_clip_manager
