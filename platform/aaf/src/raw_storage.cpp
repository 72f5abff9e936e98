// The page cache over a caller's raw storage. Reads go through a few fixed-size pages kept in
// least-recently-used order; writing through the cache is not offered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <vector>

#include "core.h"

namespace cravel::detail {

namespace {

// The two source pointers are faces of one object, and the cache holds a counted reference through
// each. m_Random is null when the source offers no positioned reads; Read then passes straight
// through and Face withholds the random interface, so the methods that need m_Random are not
// offered. Otherwise Read and ReadAt share the same pages.
class CCachedRawStorage final : public RefCounted, public IAAFRawStorage, public IAAFRandomRawStorage {
public:
    CCachedRawStorage(IAAFRawStorage* storage, IAAFRandomRawStorage* random, aafUInt32 pageCount, aafUInt32 pageSize)
        : m_Storage(storage), m_Random(random), m_PageCount(pageCount), m_PageSize(pageSize) {}

    // Each pointer gives back its own reference: the one QueryInterface took for m_Random and the
    // one AddRef took for m_Storage in AAFCreateRawStorageCached.
    ~CCachedRawStorage() override {
        if (m_Random != nullptr) {
            m_Random->Release();
        }
        m_Storage->Release();
    }

    // Each result is cast to its interface before it becomes void*, because the two bases lie at
    // different addresses in the object and a void* can no longer be adjusted.
    void* Face(REFIID iid) {
        if (iid == IID_IUnknown || iid == IID_IAAFRawStorage) {
            return static_cast<IAAFRawStorage*>(this);
        }
        if (iid == IID_IAAFRandomRawStorage && m_Random != nullptr) {
            return static_cast<IAAFRandomRawStorage*>(this);
        }
        return nullptr;
    }
    CRAVEL_IUNKNOWN

    HRESULT IsReadable(aafBoolean_t* out) override { return m_Storage->IsReadable(out); }

    HRESULT Read(aafMemPtr_t buffer, aafUInt32 size, aafUInt32* read) override {
        if (m_Random == nullptr) {
            return m_Storage->Read(buffer, size, read);  // nothing to page without positions
        }
        // A sequential read is a positioned read at m_Position. ReadAt sets *read only when it
        // succeeds, so the count is used only after hr is tested, and a failed read leaves the
        // position where it was.
        const HRESULT hr = ReadAt(m_Position, buffer, size, read);
        if (hr >= 0) {
            m_Position += *read;
        }
        return hr;
    }

    HRESULT IsWriteable(aafBoolean_t* out) override {
        return Guard([&] { *NotNull(out) = kAAFFalse; });
    }
    HRESULT Write(aafMemConstPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_WRITEABLE; }
    HRESULT Synchronize() override { return m_Storage->Synchronize(); }

    HRESULT ReadAt(aafUInt64 position, aafMemPtr_t buffer, aafUInt32 size, aafUInt32* read) override {
        return Guard([&] {
            NotNull(read);
            // A null buffer is accepted for a size of zero; the loop is then skipped and the count
            // is 0.
            if (size > 0) {
                NotNull(buffer);
            }
            aafUInt32 done = 0;
            // With 16-byte pages over 40 bytes, a read of 64 at 30 takes 2 bytes from page 1 at
            // offset 14, then the 8 bytes of page 2, and stops there with a count of 10.
            while (done < size) {
                const aafUInt64 at = position + done;
                // The reference is good only until the next PageAt call, which may evict this
                // page, so the bytes are copied out within the same pass.
                const Page& page = PageAt(at / m_PageSize);
                const aafUInt64 offset = at % m_PageSize;
                // This also covers a start at or past the end: position 40 in the 40-byte example
                // is offset 8 of a page holding 8 bytes, which gives a count of 0 and success.
                if (offset >= page.bytes.size()) {
                    break;  // end of the storage
                }
                // The minimum is taken in 64 bits, and it cannot exceed size - done, so narrowing
                // it back loses nothing.
                const aafUInt32 take =
                    static_cast<aafUInt32>(std::min<aafUInt64>(size - done, page.bytes.size() - offset));
                std::memcpy(buffer + done, page.bytes.data() + offset, take);
                done += take;
                // A short page is the last one, so the loop ends without looking up another.
                if (page.bytes.size() < m_PageSize) {
                    break;
                }
            }
            *read = done;
        });
    }

    HRESULT WriteAt(aafUInt64, aafMemConstPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_WRITEABLE; }
    HRESULT GetSize(aafUInt64* out) override { return m_Random->GetSize(out); }
    HRESULT IsExtendable(aafBoolean_t* out) override {
        return Guard([&] { *NotNull(out) = kAAFFalse; });
    }
    HRESULT GetExtent(aafUInt64* out) override { return m_Random->GetSize(out); }
    HRESULT SetExtent(aafUInt64) override { return AAFRESULT_NOT_WRITEABLE; }

private:
    struct Page {
        aafUInt64 number;
        std::vector<uint8_t> bytes;  // shorter than a page only at the end of the storage
    };

    // Returns the page with this number, at the front of the list in either case. A hit costs no
    // call to the source; a miss makes exactly one, for a whole page, however few bytes the caller
    // wants.
    const Page& PageAt(aafUInt64 number) {
        for (auto it = m_Pages.begin(); it != m_Pages.end(); ++it) {
            if (it->number == number) {
                // Splicing relinks the node without copying the page's bytes.
                m_Pages.splice(m_Pages.begin(), m_Pages, it);
                return m_Pages.front();
            }
        }
        Page page{number, std::vector<uint8_t>(m_PageSize)};
        aafUInt32 got = 0;
        // The page is filled before the list is touched, so when the read fails the held pages and
        // their order are unchanged.
        Check(m_Random->ReadAt(number * m_PageSize, page.bytes.data(), m_PageSize, &got));
        // The count is capped because resizing to more than m_PageSize would add zero bytes that
        // were never read.
        page.bytes.resize(std::min(got, m_PageSize));
        // The back of the list is the page unused for longest. Evicting before inserting keeps the
        // list at m_PageCount pages or fewer, and popping needs at least one page, hence the
        // factory's refusal of a zero count.
        if (m_Pages.size() >= m_PageCount) {
            m_Pages.pop_back();
        }
        m_Pages.push_front(std::move(page));
        return m_Pages.front();
    }

    IAAFRawStorage* m_Storage;
    IAAFRandomRawStorage* m_Random;
    aafUInt32 m_PageCount;
    aafUInt32 m_PageSize;
    // Only Read uses and moves this; ReadAt leaves it alone, so the two can be mixed.
    aafUInt64 m_Position = 0;
    std::list<Page> m_Pages;
};

// A read-only file, for opening an MXF file by its path.
class CFileRawStorage final : public RefCounted, public IAAFRawStorage, public IAAFRandomRawStorage {
public:
    // Takes over the open descriptor, which the destructor closes; the caller must not close it as
    // well.
    explicit CFileRawStorage(int file) : m_File(file) {}
    ~CFileRawStorage() override { ::close(m_File); }

    void* Face(REFIID iid) {
        if (iid == IID_IUnknown || iid == IID_IAAFRawStorage) {
            return static_cast<IAAFRawStorage*>(this);
        }
        if (iid == IID_IAAFRandomRawStorage) {
            return static_cast<IAAFRandomRawStorage*>(this);
        }
        return nullptr;
    }
    CRAVEL_IUNKNOWN

    HRESULT IsReadable(aafBoolean_t* out) override {
        return Guard([&] { *NotNull(out) = kAAFTrue; });
    }
    HRESULT Read(aafMemPtr_t buffer, aafUInt32 size, aafUInt32* read) override {
        const HRESULT hr = ReadAt(m_Position, buffer, size, read);
        if (hr >= 0) {
            m_Position += *read;
        }
        return hr;
    }
    HRESULT IsWriteable(aafBoolean_t* out) override {
        return Guard([&] { *NotNull(out) = kAAFFalse; });
    }
    HRESULT Write(aafMemConstPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_WRITEABLE; }
    HRESULT Synchronize() override { return AAFRESULT_SUCCESS; }

    HRESULT ReadAt(aafUInt64 position, aafMemPtr_t buffer, aafUInt32 size, aafUInt32* read) override {
        return Guard([&] {
            NotNull(read);
            if (size > 0) {
                NotNull(buffer);
            }
            aafUInt32 done = 0;
            while (done < size) {
                // pread may return fewer bytes than asked, so the loop goes on until the request
                // is filled or a 0 marks the end of the file. It does not move the descriptor's
                // own offset, which is why sequential reads keep m_Position.
                const ssize_t got = ::pread(m_File, buffer + done, size - done, static_cast<off_t>(position + done));
                if (got < 0) {
                    Fail(AAFRESULT_NOT_READABLE);
                }
                if (got == 0) {
                    break;
                }
                done += static_cast<aafUInt32>(got);
            }
            *read = done;
        });
    }
    HRESULT WriteAt(aafUInt64, aafMemConstPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_WRITEABLE; }
    HRESULT GetSize(aafUInt64* out) override {
        return Guard([&] {
            NotNull(out);
            struct stat info {};
            // The size is asked of the descriptor on each call, so a file that has grown since it
            // was opened reports its new size.
            if (::fstat(m_File, &info) != 0) {
                Fail(AAFRESULT_NOT_READABLE);
            }
            *out = static_cast<aafUInt64>(info.st_size);
        });
    }
    HRESULT IsExtendable(aafBoolean_t* out) override {
        return Guard([&] { *NotNull(out) = kAAFFalse; });
    }
    HRESULT GetExtent(aafUInt64* out) override { return GetSize(out); }
    HRESULT SetExtent(aafUInt64) override { return AAFRESULT_NOT_WRITEABLE; }

private:
    int m_File;
    aafUInt64 m_Position = 0;
};

}  // namespace

// The pointer put in *out carries no reference of its own; the returned Ref is what keeps the
// object alive for the caller. Failure leaves through Fail, with no Guard here to turn it into a
// result code.
Ref<RefCounted> OpenFileRawStorage(const std::string& path, IAAFRawStorage** out) {
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        Fail(AAFRESULT_FILE_NOT_FOUND);
    }
    Ref<CFileRawStorage> storage(new CFileRawStorage(file));
    *out = storage.get();
    return Ref<RefCounted>(storage.get());
}

}  // namespace cravel::detail

using namespace cravel::detail;

extern "C" HRESULT AAFCreateRawStorageCached(IAAFRawStorage* pRawStorage, aafUInt32 pageCount, aafUInt32 pageSize,
                                             IAAFRawStorage** ppNewRawStorage) {
    return Guard([&] {
        NotNull(pRawStorage);
        NotNull(ppNewRawStorage);
        // The page size is a divisor in ReadAt, and the page count must leave room for one page,
        // so zero is refused for both before any reference is taken.
        if (pageCount == 0 || pageSize == 0) {
            Fail(AAFRESULT_INVALID_PARAM);
        }
        void* random = nullptr;
        // Random access is optional in the source. On success the query has already added the
        // reference that the cache will own; on failure the pointer is set back to null so that
        // the cache falls back to plain reads.
        if (pRawStorage->QueryInterface(IID_IAAFRandomRawStorage, &random) < 0) {
            random = nullptr;
        }
        pRawStorage->AddRef();
        auto* cached = new CCachedRawStorage(pRawStorage, static_cast<IAAFRandomRawStorage*>(random), pageCount,
                                             pageSize);
        // Counts the reference handed to the caller, who gives it back with Release.
        cached->Retain();
        *ppNewRawStorage = cached;
    });
}
