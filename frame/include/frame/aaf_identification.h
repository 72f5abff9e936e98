// The product identification a bundle opens its transient AAF files under.
#pragma once

#include <cstdint>

#include "aaf/AAFTypes.h"

namespace Vesk {

// Fills `identification` with the given texts (kept by pointer: they must outlive the file's
// opening) and product id; the platform text "MacOS X" and the version record (release type
// unknown) are static storage of this helper, so one identification is filled at a time.
void GetProductID(aafProductIdentification_t& identification, uint16_t major, uint16_t minor, uint16_t tertiary,
                  uint16_t patchLevel, const aafCharacter* company, const aafCharacter* product,
                  const aafCharacter* versionText, const aafUID_t& productId);

// The host SDK's own identification: "Quorrel" / "Quorrel Media Access" / "1.0.0.1", version
// 1.0.0.0, product id QUORREL_VESK_PRODUCT, platform "MacOS"; the texts and the version record are
// static storage of this helper.
void GetProductID(aafProductIdentification_t& identification);

extern const aafUID_t QUORREL_VESK_PRODUCT;

}  // namespace Vesk
