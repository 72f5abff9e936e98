/*
 * Creates the file, stream, scanner and folder objects for the media type and cluster size it was
 * given.
 */
#include "MacOSX/MacFileIO.h"

#include "Common/CreateNew.h"
#include "MacOSX/MacDirectory.h"

CMacFileIOFactory::CMacFileIOFactory(unsigned long mediaType, unsigned long clusterSize)
    : mx_mediaType(mediaType), mx_clusterSize(clusterSize) {}

IFileIO* CMacFileIOFactory::GetFileIO(bool option) { return CreateNew<CMacFileIO>(option); }

IStreamFileIO* CMacFileIOFactory::GetStreamFileIO(unsigned long) {
    return CreateNew<CMacStreamFileIO>(mx_clusterSize);
}

IDirectoryScan* CMacFileIOFactory::GetDirectoryScan() { return CMacDirectoryScan::Create(); }

IDirectoryOp* CMacFileIOFactory::GetDirectoryOp() {
    IDirectoryScan* scan = GetDirectoryScan();
    IFileIO* file = GetFileIO(true);
    // The folder object owns both parts once it exists. If any of the three is missing, the parts
    // that were made are released here, so a failure leaks nothing.
    CMacDirectoryOp* op = (scan && file) ? CreateNew<CMacDirectoryOp>(file, scan) : nullptr;
    if (!op) {
        if (scan) scan->Release();
        if (file) file->Release();
    }
    return op;
}

IFileIOFactory* CMacFileIOFactory::Clone() {
    // The clone is independent and needs its own Release.
    return CreateNew<CMacFileIOFactory>(mx_mediaType, mx_clusterSize);
}

void CMacFileIOFactory::Release() { delete this; }
