/*
 * Maps a media type to a new factory that the caller must release; null means either an
 * unsupported type or exhausted memory.
 */
#include "wendal/file_io.h"

#include "Common/CreateNew.h"
#include "MacOSX/MacFileIO.h"

IFileIOFactory* CFileIOMain::GetFactory(unsigned long mediaType, const CNetworkInfo*,
                                        unsigned long clusterSize) {
    switch (mediaType) {
        case 0:
        case 1:
        case 2:
        case 5:
            return CreateNew<CMacFileIOFactory>(mediaType, clusterSize);
        default:
            return nullptr;  // network and USB roots have no implementation here
    }
}
