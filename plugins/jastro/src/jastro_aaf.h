// The AAF clip of one MXF file: mobs, slots, locators, essence descriptors with their bounds
// boxes, and the descriptive text as comments.
#pragma once

#include <cstdint>
#include <string>

#include "aaf/AAF.h"
#include "frame/aaf_smart_pointer.h"
#include "frame/lorncheck.h"

namespace MXF {
class MXString;
class MXImporter;
}

namespace Vesk::Impl {

// Another interface of an AAF object; a failed query is thrown.
template <class T>
IAAFSmartPointer<T> Query(IUnknown* object, const IID& iid) {
    IAAFSmartPointer<T> result;
    lorncheck(object->QueryInterface(iid, reinterpret_cast<void**>(&result)));
    return result;
}

// Imports the file and writes what the listing leaves out through the bundle's logger: the failure
// (an error naming the file and its cause) or each warning of the import. The import's result.
int32_t ImportLogged(MXF::MXImporter& importer);
// Writes an error record naming the file an importer could not open and why.
void LogNotOpened(const MXF::MXImporter& importer);

// Results beyond the framework's codes.
inline constexpr int32_t kUnknownPictureCoding = static_cast<int32_t>(0x8AEA000Au);

// Length of every timecode slot and nil reference of the import source mob.
inline constexpr int64_t kImportSlotLength = 12960000;

// The mob id of a material package's basic UMID: the utility library's convention, except that
// the material number's third field comes from UMID bytes 25 and 24.
aafMobID_t MobIDFromPackageUMID(const uint8_t umid[32]);

// The standard conversion of a 16-byte SMPTE label into an AUID.
aafUID_t LabelToAUID(const uint8_t label[16]);
// The compression AUID of a picture coding code (2 to 12); all zero for any other.
aafUID_t CompressionLabelForCoding(uint32_t coding);

struct BoundsRational {
    int32_t numerator = 0, denominator = 0;
    bool operator==(const BoundsRational&) const = default;
};
struct BoundsBox {
    BoundsRational positionX, positionY, width, height;
};
// The box of a picture of displayed size W x H at the packed aspect ratio.
BoundsBox ComputeBoundsBox(uint32_t packedAspect, uint32_t displayWidth, uint32_t displayHeight);

// Registers the record type on the dictionary and sets the three box properties on the descriptor.
// Throws a failing call's result.
void SetBoundsBoxes(IAAFDictionary* dictionary, IAAFDigitalImageDescriptor* descriptor, const BoundsBox& box);
void RegisterBoundsBoxType(IAAFDictionary* dictionary, IAAFTypeDefRecord* record);

// Appends a network locator with the file's URL to the descriptor. 0 or a negative result.
int32_t AddNetworkLocator(const std::string& utf8Path, IAAFDictionary* dictionary, IAAFEssenceDescriptor* descriptor);

// Turns the name-value pairs inside the element "Metadata" of a text item into comments of the
// master mob. One per clip build; the mob is borrowed.
class TesselMetadataHandler {
public:
    TesselMetadataHandler(IAAFMob* masterMob, const MXF::MXString& text);
    TesselMetadataHandler(IAAFMob* masterMob, std::string utf8Text);
    // 0, a thrown negative int, or 0x8000FFFF.
    int32_t Run();

private:
    size_t ParseTagName();
    void ParseAttributes(size_t nameEnd);
    void SetElement(const std::wstring& name);
    void OnAttribute(const std::wstring& name, const std::wstring& value);

    IAAFMob* m_MasterMob;
    std::string m_Text;          // UTF-8
    std::wstring m_Document;   // the same text, one unit per character
    size_t m_Position = 0;
    std::wstring m_Tag;
    std::wstring m_Element;
    std::wstring m_PendingValue;
    bool m_InsideMetadata = false;
};

}  // namespace Vesk::Impl
