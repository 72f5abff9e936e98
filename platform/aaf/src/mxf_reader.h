// Reading an MXF file's header metadata as AAF objects.
#pragma once

#include "classes.h"

namespace cravel::detail {

// The header partition's metadata read through `storage` (which must offer random access): an
// open, read-only file object. Fails with AAFRESULT_BADOPEN for anything that is not a sound
// header partition.
Ref<CFile> ReadMXFHeader(IAAFRawStorage* storage);

// A read-only storage over the file at `path` (UTF-8); fails with AAFRESULT_FILE_NOT_FOUND. The
// returned holder keeps it alive; `out` is lent.
Ref<RefCounted> OpenFileRawStorage(const std::string& path, IAAFRawStorage** out);

}  // namespace cravel::detail
