// The plain file the one-file clip's loader, reader and decoder read through: a read-only (or
// read-write) descriptor with positioned reads.
#pragma once

#include <cstdint>
#include <string>

namespace Vesk::Impl {

class KivoFile {
public:
    KivoFile() = default;
    ~KivoFile();
    KivoFile(const KivoFile&) = delete;
    KivoFile& operator=(const KivoFile&) = delete;

    // True at once when already open; false when the open fails (the file stays unusable).
    bool Open(const std::string& path, bool readOnly);
    // `from` 0: from the start of the file; any other value: from its end. True on success.
    bool Seek(int64_t offset, int from);
    // The bytes read (fewer at the end of the file), negative on error.
    int64_t Read(uint64_t count, void* buffer);
    int64_t Tell();
    void Close();

    const std::string& Path() const { return m_Path; }

private:
    int32_t m_Descriptor = 0;
    std::string m_Path;
};

// The path of the file the card holds under `path`: each name that is not there as given is taken
// as the card names it, ASCII case aside (a card mounted or copied with its names lowered keeps
// the clip XML's upper-case names of its files). A name the card does not have stays as given.
std::string AsOnCard(const std::string& path);

}  // namespace Vesk::Impl
