// The diagnostic identifiers in the error handler's form, made from their catalogue bytes at load.
#include "trelkit/api/labels.h"

namespace trelkit {

namespace {

// Copies nothing but the raw bytes across, so the two forms of an identifier agree byte for byte
// and the catalogue stays the one place to change a value.
MXFUID identifier(const KLVKey& bytes) { return MXFUID::fromBytes(bytes.bytes); }

}  // namespace

// These constants are initialized by function calls, in the order written here, but C++ sets no
// order against other source files. Another file's static initializer should therefore not read
// them. A const at namespace scope is also private to its file unless an extern declaration comes
// first, so a new identifier needs one in the header.
const MXFUID DIAG_UNSPECIFIED = identifier(diagnostic_bytes::UNSPECIFIED);
const MXFUID DIAG_OPERATIONAL_PATTERN = identifier(diagnostic_bytes::OPERATIONAL_PATTERN);
const MXFUID DIAG_ESSENCE_CONTAINER = identifier(diagnostic_bytes::ESSENCE_CONTAINER);
const MXFUID DIAG_PARTITION_KIND = identifier(diagnostic_bytes::PARTITION_KIND);
const MXFUID DIAG_PARTITION_STATUS = identifier(diagnostic_bytes::PARTITION_STATUS);
const MXFUID DIAG_MISSING_FOOTER = identifier(diagnostic_bytes::MISSING_FOOTER);
const MXFUID DIAG_MISSING_RANDOM_INDEX = identifier(diagnostic_bytes::MISSING_RANDOM_INDEX);
const MXFUID DIAG_KLV_ALIGNMENT = identifier(diagnostic_bytes::KLV_ALIGNMENT);
const MXFUID DIAG_HEADER_BYTE_COUNT = identifier(diagnostic_bytes::HEADER_BYTE_COUNT);
const MXFUID DIAG_BODY_SID = identifier(diagnostic_bytes::BODY_SID);
const MXFUID DIAG_INDEX_SID = identifier(diagnostic_bytes::INDEX_SID);
const MXFUID DIAG_MISSING_PROPERTY = identifier(diagnostic_bytes::MISSING_PROPERTY);
const MXFUID DIAG_UNEXPECTED_VALUE = identifier(diagnostic_bytes::UNEXPECTED_VALUE);
const MXFUID DIAG_ODD_POSITION = identifier(diagnostic_bytes::ODD_POSITION);
const MXFUID DIAG_UNEXPECTED_PROPERTY = identifier(diagnostic_bytes::UNEXPECTED_PROPERTY);
const MXFUID DIAG_USER_STAMP = identifier(diagnostic_bytes::USER_STAMP);
const MXFUID DIAG_MXF_VERSION = identifier(diagnostic_bytes::MXF_VERSION);
const MXFUID DIAG_CONTINUITY_COUNT = identifier(diagnostic_bytes::CONTINUITY_COUNT);
const MXFUID DIAG_SYSTEM_ITEM_CONTENT = identifier(diagnostic_bytes::SYSTEM_ITEM_CONTENT);

}  // namespace trelkit
