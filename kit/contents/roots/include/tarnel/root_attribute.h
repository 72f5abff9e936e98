// What a card root is: the medium (Kivo card, card-adapter SD, hard disk, SD, USB SD), where it
// lies, which card and slot, which eye of a 3D pair it records, and the file-I/O factory that
// serves it. The caller builds one attribute and hands it to IRoot::Initialize; the root keeps
// its own Clone for its whole life.
#pragma once

#include <hollin/location_id.h>

#include <string>

class IFileIOFactory;

namespace kivo_middle_clip_manager {

// The caller's right/left code; the high nibble tells the dimension (0x00 2D, 0x10 3D).
enum ROOT_RIGHT_LEFT : unsigned long {
    ROOT_2D = 0x01,
    ROOT_3D_LEFT = 0x12,
    ROOT_3D_RIGHT = 0x14,
};

// Root type bits of GetType; callers filter roots with a mask of them.
enum : unsigned long {
    ROOT_TYPE_KIVO = 1,    // Kivo card and card-adapter SD
    ROOT_TYPE_HDD = 2,
    ROOT_TYPE_SD = 16,
    ROOT_TYPE_USB_SD = 32,
    ROOT_TYPE_OTHER = 64,  // location type 4, made by no attribute class
};

class CRootAttribute {
public:
    // True for the media that keep a last-clip record (Kivo card, card-adapter SD).
    virtual bool IsDirectWrite() const = 0;
    // True for the plain SD root, whose clips are built without audio and video essence.
    virtual bool IsProxyOnly() const { return false; }
    // A new attribute of the same class, owned by the caller.
    virtual CRootAttribute* Clone() const = 0;
    virtual ~CRootAttribute();

    CRootAttribute& operator=(const CRootAttribute&) = delete;

    std::string GetDirectory() const;
    std::string GetKivoSerialNo() const;
    const CLocationID* GetLocationID() const { return &mx_LocationID; }
    unsigned long GetSlotNumber() const;
    // One of the ROOT_TYPE bits; stops on a stored type outside 0 to 4.
    unsigned long GetType() const;
    // The ROOT_RIGHT_LEFT code; stops on a stored right/left outside 0 to 2.
    unsigned long GetRightLeft() const;
    bool Is3D() const;
    // Both 2D, or both 3D (left and right count as equal).
    bool EqualRightLeft(unsigned long rightLeft) const;
    // Made on the first call and kept (a null answer is not kept); owned by the attribute.
    IFileIOFactory* GetFileIOFactory() const;
    // The directory followed by "/LASTCLIP.TXT", the directory text unchanged.
    std::string GetLastClipFile() const;

protected:
    // Stops on a right/left code other than 1, 18 or 20.
    CRootAttribute(const std::string& directory, const std::string& serialNo,
                   CLocationID::Type type, unsigned long slotNumber, unsigned long rightLeft);
    // Copies the identity; a factory held by the source is cloned, else the copy has none yet.
    CRootAttribute(const CRootAttribute& other);

    // A new factory for the medium, or null; called only by GetFileIOFactory.
    virtual IFileIOFactory* getFileIOFactory() const = 0;

private:
    CLocationID mx_LocationID;
    mutable IFileIOFactory* mx_pFactory = nullptr;
};

class CKivoRootAttribute : public CRootAttribute {
public:
    CKivoRootAttribute(const std::string& directory, const std::string& serialNo,
                       unsigned long slotNumber, unsigned long rightLeft,
                       unsigned long clusterSize);
    bool IsDirectWrite() const override { return true; }
    CRootAttribute* Clone() const override;

protected:
    CKivoRootAttribute(const CKivoRootAttribute&) = default;
    IFileIOFactory* getFileIOFactory() const override;

private:
    unsigned long mx_ulClusterSize;
};

class CKivoAdapterSdRootAttribute : public CRootAttribute {
public:
    CKivoAdapterSdRootAttribute(const std::string& directory, const std::string& serialNo,
                                unsigned long slotNumber, unsigned long rightLeft,
                                unsigned long clusterSize);
    bool IsDirectWrite() const override { return true; }
    CRootAttribute* Clone() const override;

protected:
    CKivoAdapterSdRootAttribute(const CKivoAdapterSdRootAttribute&) = default;
    IFileIOFactory* getFileIOFactory() const override;

private:
    unsigned long mx_ulClusterSize;
};

class CHddRootAttribute : public CRootAttribute {
public:
    CHddRootAttribute(const std::string& directory, const std::string& serialNo,
                      unsigned long slotNumber, unsigned long rightLeft);
    bool IsDirectWrite() const override { return false; }
    CRootAttribute* Clone() const override;

protected:
    CHddRootAttribute(const CHddRootAttribute&) = default;
    IFileIOFactory* getFileIOFactory() const override;
};

class CSdRootAttribute : public CRootAttribute {
public:
    CSdRootAttribute(const std::string& directory, unsigned long clusterSize);
    bool IsDirectWrite() const override { return false; }
    bool IsProxyOnly() const override { return true; }
    CRootAttribute* Clone() const override;

protected:
    CSdRootAttribute(const CSdRootAttribute&) = default;
    IFileIOFactory* getFileIOFactory() const override;

private:
    unsigned long mx_ulClusterSize;
};

// An SD card in a USB reader: a mounted volume, served by the plain file medium.
class CUsbSdRootAttribute : public CRootAttribute {
public:
    CUsbSdRootAttribute(const std::string& directory, const std::string& serialNo);
    bool IsDirectWrite() const override { return false; }
    CRootAttribute* Clone() const override;

protected:
    CUsbSdRootAttribute(const CUsbSdRootAttribute&) = default;
    IFileIOFactory* getFileIOFactory() const override;
};

}  // namespace kivo_middle_clip_manager
