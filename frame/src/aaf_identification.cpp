#include "frame/aaf_identification.h"

namespace Vesk {

void GetProductID(aafProductIdentification_t& identification, uint16_t major, uint16_t minor, uint16_t tertiary,
                  uint16_t patchLevel, const aafCharacter* company, const aafCharacter* product,
                  const aafCharacter* versionText, const aafUID_t& productId) {
    static aafCharacter platform[] = L"MacOS X";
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

}  // namespace Vesk
