// The host's value types and values.
#pragma once

#include "lorn/lorn_value.h"

namespace lorn {

// The type definition of a value type the host knows; LORN_E_CLASSNOTAVAILABLE for others.
int32_t GetTypeDefinition(const lornUID& typeId, const lornUID& iid, void** out);

}  // namespace lorn
