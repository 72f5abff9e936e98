// A read-only raw storage over one existing file, for opening an MXF file's header metadata
// through the host's AAF runtime. Writing is not supported.
#pragma once

#include <cstdint>

#include "aaf/AAF.h"

class CCustomRawStorage : public IAAFRawStorage, public IAAFRandomRawStorage {
public:
    // Throws an int: 0x80120164 for a null path, 0x80004001 for any access but read, 0x80120167
    // for any existence but an existing file. A file the system refuses to open is not a failure
    // here: every reading operation then answers 0x80120167.
    CCustomRawStorage(const wchar_t* path, _aafFileAccess_e access, _aafFileExistence_e existence);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT IsReadable(aafBoolean_t* out) override;
    HRESULT Read(aafMemPtr_t buffer, aafUInt32 size, aafUInt32* bytesRead) override;
    HRESULT IsWriteable(aafBoolean_t* out) override;
    HRESULT Write(aafMemConstPtr_t buffer, aafUInt32 size, aafUInt32* bytesWritten) override;
    HRESULT Synchronize() override;
    virtual ~CCustomRawStorage();

    HRESULT ReadAt(aafUInt64 position, aafMemPtr_t buffer, aafUInt32 size, aafUInt32* bytesRead) override;
    HRESULT WriteAt(aafUInt64 position, aafMemConstPtr_t buffer, aafUInt32 size, aafUInt32* bytesWritten) override;
    HRESULT GetSize(aafUInt64* size) override;
    HRESULT IsExtendable(aafBoolean_t* out) override;
    HRESULT GetExtent(aafUInt64* extent) override;
    HRESULT SetExtent(aafUInt64 extent) override;

    // Throws 0x80120021 without a file, 0x80120027 when the file cannot be moved to `position`.
    void pvtSetPosition(aafUInt64 position);

private:
    int32_t m_RefCount;
    _aafFileAccess_e m_Access;
    int32_t m_File;  // 0: no file open
};
