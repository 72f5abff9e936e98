// The AAF runtime's MXF header reader on files from outside: opened over a caller's raw storage
// behind the runtime's page cache, and by path, then every object dumped. Every object the
// runtime handed out must be gone once the references are given back.
//
// Input: the MXF file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "fuzz_common.h"

namespace {

// A read-only storage over the input, with random access.
class InputStorage final : public IAAFRawStorage, public IAAFRandomRawStorage {
public:
    // Borrows the bytes without copying them, so the input must outlive the storage and everything
    // that reads through it.
    InputStorage(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        // Both bases lead to IUnknown, so one of them has to be chosen; using the raw storage side
        // for both ids gives the unknown one fixed address.
        if (iid == IID_IUnknown || iid == IID_IAAFRawStorage) {
            *out = static_cast<IAAFRawStorage*>(this);
        } else if (iid == IID_IAAFRandomRawStorage) {
            *out = static_cast<IAAFRandomRawStorage*>(this);
        } else {
            return AAFRESULT_NOINTERFACE;
        }
        ++m_Count;
        return AAFRESULT_SUCCESS;
    }
    uint32_t AddRef() override { return ++m_Count; }
    // Deletes nothing at zero, since the storage lives on the stack of the fuzz entry, which reads
    // the count afterwards.
    uint32_t Release() override { return --m_Count; }
    HRESULT IsReadable(aafBoolean_t* out) override { return *out = kAAFTrue, AAFRESULT_SUCCESS; }
    HRESULT Read(aafMemPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_IMPLEMENTED; }
    HRESULT IsWriteable(aafBoolean_t* out) override { return *out = kAAFFalse, AAFRESULT_SUCCESS; }
    HRESULT Write(aafMemConstPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_IMPLEMENTED; }
    HRESULT Synchronize() override { return AAFRESULT_SUCCESS; }
    HRESULT ReadAt(aafUInt64 at, aafMemPtr_t buffer, aafUInt32 size, aafUInt32* read) override {
        // The offset is limited to the size while still 64 bits wide, so the cast loses nothing
        // and the subtraction below cannot wrap. With 90 bytes of input, a read of 20 at 80 gives
        // 10, and one at 100 gives 0, still with success.
        const size_t from = static_cast<size_t>(std::min<aafUInt64>(at, m_Size));
        const size_t take = std::min<size_t>(size, m_Size - from);
        // An empty input may come with a null pointer, which memcpy must not get even for zero
        // bytes.
        if (take > 0) std::memcpy(buffer, m_Data + from, take);
        *read = static_cast<aafUInt32>(take);
        return AAFRESULT_SUCCESS;
    }
    HRESULT WriteAt(aafUInt64, aafMemConstPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_IMPLEMENTED; }
    HRESULT GetSize(aafUInt64* out) override { return *out = m_Size, AAFRESULT_SUCCESS; }
    HRESULT IsExtendable(aafBoolean_t* out) override { return *out = kAAFFalse, AAFRESULT_SUCCESS; }
    HRESULT GetExtent(aafUInt64* out) override { return GetSize(out); }
    HRESULT SetExtent(aafUInt64) override { return AAFRESULT_NOT_IMPLEMENTED; }
    uint32_t References() const { return m_Count; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    uint32_t m_Count = 1;
};

// Expects an opened file and uses up the caller's reference. The text is dropped; only the walk
// through the objects matters.
void DumpAndClose(IAAFFile* file) {
    std::string text;
    cravel::DumpFile(file, cravel::DumpOptions{}, &text);
    file->Close();
    file->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int live = cravel::LiveObjectCount();
    InputStorage storage(data, size);
    IAAFRawStorage* cached = nullptr;
    // Setting up the cache does not depend on a well-formed file, so a failure aborts, while a
    // refusal to open the input below is an ordinary result.
    if (AAFCreateRawStorageCached(&storage, 2, 0x8000, &cached) != AAFRESULT_SUCCESS) std::abort();
    IAAFFile* file = nullptr;
    if (AAFCreateAAFFileOnRawStorage(cached, kAAFFileExistence_existing, kAAFFileAccess_read, nullptr, 0, nullptr,
                                     &file) == AAFRESULT_SUCCESS) {
        if (file->Open() == AAFRESULT_SUCCESS) {
            DumpAndClose(file);
        } else {
            // The file never opened, so it is released without Close.
            file->Release();
        }
    }
    cached->Release();
    // The file and the cache are both released by now, so only the storage's own starting
    // reference may be left; the message subtracts it.
    if (storage.References() != 1) {
        std::fprintf(stderr, "aaf_mxf_fuzzer: the runtime kept %u references to the storage\n", storage.References() - 1);
        std::abort();
    }

    const std::string path = vesk_fuzz::Scratch::Get().Write("file.mxf", data, size);
    // Widened char by char, which fits a path of plain ASCII.
    const std::wstring wide(path.begin(), path.end());
    IAAFFile* byPath = nullptr;
    // This call returns a file that is already open, so there is no separate Open before the dump.
    if (AAFFileOpenExistingRead(wide.c_str(), 0, &byPath) == AAFRESULT_SUCCESS) DumpAndClose(byPath);
    // Compared with the count from the start of this run, so it covers both ways of opening at
    // once.
    if (cravel::LiveObjectCount() != live) {
        std::fprintf(stderr, "aaf_mxf_fuzzer: %d runtime objects outlived the files\n", cravel::LiveObjectCount() - live);
        std::abort();
    }
    return 0;
}
