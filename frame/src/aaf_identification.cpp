/*
 * Fills an AAF product identification structure, either from the caller's version numbers, texts
 * and id or from fixed values kept here. The structure holds only pointers to its texts and
 * version record, so what it points at has to outlive the call: the fixed texts and both version
 * records are static, while the caller's texts are borrowed.
 */
#include "frame/aaf_identification.h"

namespace Vesk {

void GetProductID(aafProductIdentification_t& identification, uint16_t major, uint16_t minor, uint16_t tertiary,
                  uint16_t patchLevel, const aafCharacter* company, const aafCharacter* product,
                  const aafCharacter* versionText, const aafUID_t& productId) {
    static aafCharacter platform[] = L"MacOS X";
    // Static because the structure keeps its address after the return. Each overload has its own
    // record, which the next call of that overload overwrites.
    static aafProductVersion_t version{};
    version = {major, minor, tertiary, patchLevel, kAAFVersionUnknown};
    // The runtime copies the texts when the file opens and never writes through these pointers.
    identification.companyName = const_cast<aafCharacter*>(company);
    identification.productName = const_cast<aafCharacter*>(product);
    identification.productVersionString = const_cast<aafCharacter*>(versionText);
    identification.productID = productId;
    identification.platform = platform;
    identification.productVersion = &version;
}

const aafUID_t QUORREL_VESK_PRODUCT{0x3b8e61d2, 0x5a07, 0x4c19, {0x9e, 0x42, 0x17, 0xd0, 0x6b, 0xa8, 0x3c, 0x95}};

void GetProductID(aafProductIdentification_t& identification) {
    static aafCharacter company[] = L"Quorrel";
    static aafCharacter product[] = L"Quorrel Media Access";
    static aafCharacter versionText[] = L"1.0.0.1";
    static aafCharacter platform[] = L"MacOS";
    static aafProductVersion_t version{};
    version = {1, 0, 0, 0, kAAFVersionUnknown};
    identification.companyName = company;
    identification.productName = product;
    identification.productVersionString = versionText;
    identification.productID = QUORREL_VESK_PRODUCT;
    identification.platform = platform;
    identification.productVersion = &version;
}

}  // namespace Vesk
