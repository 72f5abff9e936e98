// Read-only raw storage over one file, opened through the operating system.
#include "frame/custom_raw_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include "drusk/vesk_string.h"

namespace {

constexpr HRESULT kNullParam = static_cast<HRESULT>(0x80120164u);
constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kNoFile = static_cast<HRESULT>(0x80120167u);
constexpr HRESULT kNotReadable = static_cast<HRESULT>(0x80120027u);
constexpr HRESULT kBadPosition = static_cast<HRESULT>(0x80120027u);
constexpr HRESULT kNotOpen = static_cast<HRESULT>(0x80120021u);
constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80000004u);

}  // namespace

// Accepts only read access to an existing file. Argument errors are thrown as int codes, since a
// constructor returns no HRESULT. A failed open does not throw: m_File stays 0, and Read, ReadAt,
// GetSize and Synchronize then answer kNoFile. The count starts at 1, so the creator owns a
// reference and gives it back with Release.
CCustomRawStorage::CCustomRawStorage(const wchar_t* path, _aafFileAccess_e access, _aafFileExistence_e existence)
    : m_RefCount(1), m_Access(access), m_File(0) {
    if (path == nullptr) {
        throw static_cast<int>(kNullParam);
    }
    if (access != kAAFFileAccess_read) {
        throw static_cast<int>(kNotImplemented);
    }
    if (existence != kAAFFileExistence_existing) {
        throw static_cast<int>(kNoFile);
    }
    // open() needs a byte string, so the wide path goes through a UTF-8 copy, which has to outlive
    // the call.
    const VeskString name = VeskStringUtils::CreateWCharVeskString(path, -1);
    const int file = ::open(name.GetUTF8String(), O_RDONLY);
    // Descriptor 0 would read as "no file"; a storage opened with stdin closed is kept usable.
    if (file == 0) {
        // F_DUPFD gives the lowest free descriptor not below 1, so the file is held elsewhere
        // before 0 is closed. If duplication fails it returns -1, and the storage is left without
        // a file.
        const int moved = ::fcntl(file, F_DUPFD, 1);
        ::close(file);
        m_File = moved > 0 ? moved : 0;
    } else {
        m_File = file > 0 ? file : 0;
    }
}

CCustomRawStorage::~CCustomRawStorage() {
    if (m_File != 0) {
        ::close(m_File);
        m_File = 0;
    }
}

HRESULT CCustomRawStorage::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) {
        return kNullParam;
    }
    if (iid == IID_IUnknown || iid == IID_IAAFRawStorage) {
        *out = static_cast<IAAFRawStorage*>(this);
    } else if (iid == IID_IAAFRandomRawStorage) {
        *out = static_cast<IAAFRandomRawStorage*>(this);
    } else {
        return kNoInterface;
    }
    // The reference added here belongs to the caller, who ends it with Release.
    AddRef();
    return 0;
}

uint32_t CCustomRawStorage::AddRef() { return static_cast<uint32_t>(++m_RefCount); }

uint32_t CCustomRawStorage::Release() {
    // The count is copied to a local because `delete this` ends the object, after which m_RefCount
    // may no longer be read.
    const int32_t count = --m_RefCount;
    if (count == 0) {
        delete this;
    }
    return static_cast<uint32_t>(count);
}

HRESULT CCustomRawStorage::IsReadable(aafBoolean_t* out) {
    if (out == nullptr) {
        return kNullParam;
    }
    *out = (m_Access == kAAFFileAccess_read || m_Access == kAAFFileAccess_modify) ? 1 : 0;
    return 0;
}

HRESULT CCustomRawStorage::IsWriteable(aafBoolean_t* out) {
    if (out == nullptr) {
        return kNullParam;
    }
    *out = (m_Access == kAAFFileAccess_write || m_Access == kAAFFileAccess_modify) ? 1 : 0;
    return 0;
}

HRESULT CCustomRawStorage::IsExtendable(aafBoolean_t* out) {
    if (out == nullptr) {
        return kNullParam;
    }
    *out = 0;
    return 0;
}

// Reads from the descriptor's current position and advances it, so successive calls walk through
// the file. Getting fewer bytes than asked for, even 0 at the end of the file, still returns 0 as
// the result; the caller has to look at *bytesRead.
HRESULT CCustomRawStorage::Read(aafMemPtr_t buffer, aafUInt32 size, aafUInt32* bytesRead) {
    if (m_File == 0) {
        return kNoFile;
    }
    if (bytesRead == nullptr) {
        return kNullParam;
    }
    aafBoolean_t readable = 0;
    IsReadable(&readable);
    if (readable == 0) {
        return kNotReadable;
    }
    const ssize_t got = ::read(m_File, buffer, size);
    // A failed read reports nothing read rather than a wrapped count.
    *bytesRead = got > 0 ? static_cast<aafUInt32>(got) : 0;
    return 0;
}

// Moves the shared position and then reads, so a later Read goes on from there: a ReadAt at 100
// that gets 20 bytes leaves the position at 120. The catch turns the code thrown by pvtSetPosition
// into a result, as in GetSize.
HRESULT CCustomRawStorage::ReadAt(aafUInt64 position, aafMemPtr_t buffer, aafUInt32 size, aafUInt32* bytesRead) {
    if (m_File == 0) {
        return kNoFile;
    }
    try {
        pvtSetPosition(position);
    } catch (int code) {
        return static_cast<HRESULT>(code);
    }
    return Read(buffer, size, bytesRead);
}

HRESULT CCustomRawStorage::GetSize(aafUInt64* size) {
    if (size == nullptr) {
        return kNullParam;
    }
    if (m_File == 0) {
        return kNoFile;
    }
    // Seeking to the end is what yields the size, so the present position is saved first and put
    // back below; otherwise the next Read would start at the end. *size is written only after that
    // has worked.
    const off_t here = ::lseek(m_File, 0, SEEK_CUR);
    const off_t end = ::lseek(m_File, 0, SEEK_END);
    if (here < 0 || end < 0) {
        return kBadPosition;
    }
    try {
        pvtSetPosition(static_cast<aafUInt64>(here));
    } catch (int code) {
        return static_cast<HRESULT>(code);
    }
    *size = static_cast<aafUInt64>(end);
    return 0;
}

HRESULT CCustomRawStorage::Synchronize() { return m_File != 0 ? 0 : kNoFile; }

HRESULT CCustomRawStorage::Write(aafMemConstPtr_t, aafUInt32, aafUInt32*) { return kNotImplemented; }
HRESULT CCustomRawStorage::WriteAt(aafUInt64, aafMemConstPtr_t, aafUInt32, aafUInt32*) { return kNotImplemented; }
HRESULT CCustomRawStorage::GetExtent(aafUInt64*) { return kNotImplemented; }
HRESULT CCustomRawStorage::SetExtent(aafUInt64) { return kNotImplemented; }

// Reports failure by throwing an int code, so callers that return an HRESULT must wrap it in a try
// block.
void CCustomRawStorage::pvtSetPosition(aafUInt64 position) {
    if (m_File == 0) {
        throw static_cast<int>(kNotOpen);
    }
    // off_t is signed: a position of 2^63 would turn negative in the cast below, so it is refused
    // first.
    if (position > static_cast<aafUInt64>(INT64_MAX)) {
        throw static_cast<int>(kBadPosition);
    }
    // lseek accepts a position beyond the end of a file; a read there simply gets 0 bytes.
    // Comparing the result with the request also catches an off_t too narrow to hold it.
    const off_t at = ::lseek(m_File, static_cast<off_t>(position), SEEK_SET);
    if (at < 0 || static_cast<aafUInt64>(at) != position) {
        throw static_cast<int>(kBadPosition);
    }
}
