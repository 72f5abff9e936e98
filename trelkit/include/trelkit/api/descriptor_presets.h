// The complete picture descriptors of the standard-definition DV and D-10 formats, fixed by their
// essence container label. A label outside the family, or of a variant the preset has no values
// for, throws util::assertion_failure before a descriptor is handed out.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "trelkit/api/picture_tables.h"
#include "trelkit/metadata/descriptors.h"

namespace trelkit {

// `version` (the file's MXF version) decides only the 625-line colour siting.
boost::shared_ptr<CDCIPictureDescriptor> createDVPictureDescriptor(const KLVKey& essenceContainer, uint16_t version);
boost::shared_ptr<CDCIPictureDescriptor> createD10PictureDescriptor(const KLVKey& essenceContainer);

KLVKey getDVPictureEssenceCoding(const KLVKey& essenceContainer);
KLVKey getD10PictureEssenceCoding(const KLVKey& essenceContainer);
SubsamplingPair getDVSubsampling(const KLVKey& essenceContainer);

}  // namespace trelkit
