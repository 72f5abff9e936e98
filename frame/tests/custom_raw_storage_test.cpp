// The raw storage over a file: reads, positions, refusals and the shared reference count.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/custom_raw_storage.h"
#include "vesk_test/support.h"

namespace {

// The codes have their top bit set, so they are written as unsigned literals and cast; as signed
// 32-bit results they are negative, which marks failure, while 0 means success.
constexpr HRESULT kNullParam = static_cast<HRESULT>(0x80120164u);
constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kNoFile = static_cast<HRESULT>(0x80120167u);

// Each byte becomes one wide character with no decoding, so this holds for ASCII paths only.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A file of `size` bytes counting 0, 1, 2 ... (mod 256).
std::wstring MakeFile(const std::string& name, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The cast keeps the low eight bits, so byte 255 holds 255, byte 256 holds 0 and byte 260
        // holds 4.
        bytes[i] = static_cast<uint8_t>(i);
    }
    const std::string path = vesk_test::ScratchDir() + "/" + name;
    vesk_test::WriteFileBytes(path, bytes);
    return Wide(path);
}

// Lets a unique_ptr give up its reference through Release instead of calling delete, because the
// storage frees itself when its count reaches zero. A new storage starts with a count of one, and
// that is the reference the pointer owns.
struct Releaser {
    void operator()(CCustomRawStorage* storage) const { storage->Release(); }
};
using StoragePtr = std::unique_ptr<CCustomRawStorage, Releaser>;

// Turns the constructor's way of refusing, a thrown int, into a return value, with 0 for success.
// When the constructor throws, the language frees the memory and no object exists, so Release is
// called only on the path where construction finished.
int ConstructionCode(const wchar_t* path, _aafFileAccess_e access, _aafFileExistence_e existence) {
    try {
        CCustomRawStorage* storage = new CCustomRawStorage(path, access, existence);
        storage->Release();
    } catch (int code) {
        return code;
    }
    return 0;
}

TEST(CustomRawStorage, ConstructionRefusals) {
    // The rows below borrow this string's buffer through c_str(), so it must stay alive and
    // unchanged until the loop ends.
    const std::wstring path = MakeFile("refusals.bin", 16);
    const struct {
        const wchar_t* path;
        _aafFileAccess_e access;
        _aafFileExistence_e existence;
        // The int that must be thrown, or 0 where construction must succeed. The last row uses the
        // same path as the refused ones, which shows that the modes caused those refusals and not
        // the file.
        HRESULT code;
    } cases[] = {
        {nullptr, kAAFFileAccess_read, kAAFFileExistence_existing, kNullParam},
        {path.c_str(), kAAFFileAccess_write, kAAFFileExistence_existing, kNotImplemented},
        {path.c_str(), kAAFFileAccess_modify, kAAFFileExistence_existing, kNotImplemented},
        {path.c_str(), kAAFFileAccess_read, kAAFFileExistence_new, kNoFile},
        {path.c_str(), kAAFFileAccess_read, kAAFFileExistence_existing, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConstructionCode(c.path, c.access, c.existence), c.code) << c.access << " " << c.existence;
    }
}

// A missing file does not make the constructor throw. The failure is kept and given back by each
// later call that needs the file, while the questions about access still succeed.
TEST(CustomRawStorage, MissingFileAnswersNotInitialisedOnEveryRead) {
    const std::wstring path = Wide(vesk_test::ScratchDir() + "/no-such-file.mxf");
    StoragePtr storage(new CCustomRawStorage(path.c_str(), kAAFFileAccess_read, kAAFFileExistence_existing));
    uint8_t buffer[4];
    // A marker value: it must still be 7 after the failed reads, which shows that they leave the
    // count alone.
    aafUInt32 got = 7;
    aafUInt64 size = 0;
    EXPECT_EQ(storage->Read(buffer, 4, &got), kNoFile);
    EXPECT_EQ(storage->ReadAt(0, buffer, 4, &got), kNoFile);
    EXPECT_EQ(storage->GetSize(&size), kNoFile);
    EXPECT_EQ(storage->Synchronize(), kNoFile);
    EXPECT_EQ(got, 7u);
    // Starts at 0 so that IsReadable has to write the 1, which IsWriteable then has to overwrite
    // with 0.
    aafBoolean_t flag = 0;
    EXPECT_EQ(storage->IsReadable(&flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(storage->IsWriteable(&flag), 0);
    EXPECT_EQ(flag, 0);
}

TEST(CustomRawStorage, ReadsSharePositionWithGetSize) {
    const std::wstring path = MakeFile("reads.bin", 300);
    StoragePtr storage(new CCustomRawStorage(path.c_str(), kAAFFileAccess_read, kAAFFileExistence_existing));
    uint8_t buffer[8] = {};
    aafUInt32 got = 0;
    ASSERT_EQ(storage->Read(buffer, 4, &got), 0);
    EXPECT_EQ(got, 4u);
    aafUInt64 size = 0;
    // Asked between two reads on purpose: if finding the size moved the read position and did not
    // put it back, the next Read would not begin at byte 4.
    ASSERT_EQ(storage->GetSize(&size), 0);
    EXPECT_EQ(size, 300u);
    ASSERT_EQ(storage->Read(buffer, 4, &got), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buffer[0], 4);  // continues after the first read
    EXPECT_EQ(buffer[3], 7);

    ASSERT_EQ(storage->ReadAt(260, buffer, 8, &got), 0);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(buffer[0], 260 % 256);
    // Only 300 - 296 = 4 bytes are left of the 8 asked for. At offset 300 none are left, and the
    // call still succeeds with a count of 0.
    ASSERT_EQ(storage->ReadAt(296, buffer, 8, &got), 0);
    EXPECT_EQ(got, 4u);  // a short count at the end is not an error
    ASSERT_EQ(storage->ReadAt(300, buffer, 8, &got), 0);
    EXPECT_EQ(got, 0u);

    // The count pointer is required even though the buffer is valid.
    EXPECT_EQ(storage->Read(buffer, 4, nullptr), kNullParam);
    EXPECT_EQ(storage->GetSize(nullptr), kNullParam);
    EXPECT_EQ(storage->IsReadable(nullptr), kNullParam);
    EXPECT_EQ(storage->IsWriteable(nullptr), kNullParam);
    EXPECT_EQ(storage->IsExtendable(nullptr), kNullParam);
    EXPECT_EQ(storage->Synchronize(), 0);
}

// The file exists and opens, so these refusals come from the operations themselves and not from a
// missing file.
TEST(CustomRawStorage, WritingIsNotImplemented) {
    const std::wstring path = MakeFile("writes.bin", 16);
    StoragePtr storage(new CCustomRawStorage(path.c_str(), kAAFFileAccess_read, kAAFFileExistence_existing));
    const uint8_t bytes[2] = {1, 2};
    aafUInt32 written = 0;
    aafUInt64 extent = 0;
    EXPECT_EQ(storage->Write(bytes, 2, &written), kNotImplemented);
    EXPECT_EQ(storage->WriteAt(0, bytes, 2, &written), kNotImplemented);
    EXPECT_EQ(storage->GetExtent(&extent), kNotImplemented);
    EXPECT_EQ(storage->SetExtent(4), kNotImplemented);
    // Starts at 1, so the 0 expected below must have been written by the call.
    aafBoolean_t flag = 1;
    EXPECT_EQ(storage->IsExtendable(&flag), 0);
    EXPECT_EQ(flag, 0);
}

// Follows one count through two pointers: 1 after construction, 2 after QueryInterface, 3 after
// AddRef, then 2, 1 and 0 as the references are released. Neither pointer may be used after the
// last Release.
TEST(CustomRawStorage, InterfacesShareOneCount) {
    const std::wstring path = MakeFile("count.bin", 16);
    auto* storage = new CCustomRawStorage(path.c_str(), kAAFFileAccess_read, kAAFFileExistence_existing);
    void* out = nullptr;
    EXPECT_EQ(storage->QueryInterface(IID_IAAFRawStorage, nullptr), kNullParam);
    // A refused interface must not add a reference, or the counts below would all be one too high.
    EXPECT_EQ(storage->QueryInterface(IID_IAAFFile, &out), static_cast<HRESULT>(0x80000004u));
    ASSERT_EQ(storage->QueryInterface(IID_IAAFRandomRawStorage, &out), 0);
    auto* random = static_cast<IAAFRandomRawStorage*>(out);
    // An object with several bases can hold each at its own address, so the storage is converted
    // to the interface before the addresses are compared.
    EXPECT_EQ(static_cast<void*>(random), static_cast<void*>(static_cast<IAAFRandomRawStorage*>(storage)));
    EXPECT_EQ(random->AddRef(), 3u);
    EXPECT_EQ(storage->Release(), 2u);
    aafUInt64 size = 0;
    EXPECT_EQ(random->GetSize(&size), 0);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(random->Release(), 1u);
    EXPECT_EQ(random->Release(), 0u);  // freed here; the leak check confirms it
}

}  // namespace
