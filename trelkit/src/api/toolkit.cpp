// The kit's identity and its default UID generator.
#include "trelkit/api/toolkit.h"

#include "trelkit/api/interfaces.h"
#include "trelkit/klv/util.h"

// The numbers are literals, so a new version means editing them here by hand. Each call returns a
// fresh copy that the caller may change.
MXFProductVersion getTrelkitToolkitVersion() {
    MXFProductVersion version;
    version.major = 4;
    version.minor = 2;
    version.patch = 0;
    version.build = 84;
    version.release = 1;
    return version;
}

std::wstring getTrelkitPlatform() { return L"Orvane Trelkit (MacOS X)"; }

MXFUID TrelkitDefaultUIDGenerator::create() { return MXFUID(); }
