#include "kivo_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Vesk::Impl {

KivoFile::~KivoFile() { Close(); }

bool KivoFile::Open(const std::string& path, bool readOnly) {
    if (m_Descriptor != 0) {
        return true;
    }
    const int descriptor = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    m_Descriptor = descriptor;
    m_Path = path;
    return true;
}

bool KivoFile::Seek(int64_t offset, int from) {
    if (m_Descriptor == 0) {
        return false;
    }
    return ::lseek(m_Descriptor, static_cast<off_t>(offset), from == 0 ? SEEK_SET : SEEK_END) >= 0;
}

int64_t KivoFile::Read(uint64_t count, void* buffer) {
    if (m_Descriptor == 0) {
        return -1;
    }
    uint64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_Descriptor, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t KivoFile::Tell() {
    if (m_Descriptor == 0) {
        return -1;
    }
    return ::lseek(m_Descriptor, 0, SEEK_CUR);
}

void KivoFile::Close() {
    if (m_Descriptor != 0) {
        ::close(m_Descriptor);
        m_Descriptor = 0;
    }
}

}  // namespace Vesk::Impl
