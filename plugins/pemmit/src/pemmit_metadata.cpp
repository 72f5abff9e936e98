#include "pemmit_metadata.h"

namespace Vesk::Impl {

// {d4039bde-1f02-416e-bc04-db40c25e2d9d}; the other bundle's IMetadata differs in the last byte.
const lornUID IID_IMetadata{0xd4039bde, 0x1f02, 0x416e, {0xbc, 0x04, 0xdb, 0x40, 0xc2, 0x5e, 0x2d, 0x9d}};

}  // namespace Vesk::Impl
