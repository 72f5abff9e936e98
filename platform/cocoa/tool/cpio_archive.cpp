#include "cpio_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace ditto {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kHeaderSize = 76;
constexpr size_t kMaxName = 4096;
constexpr size_t kMaxLinkTarget = 4096;
constexpr uint64_t kMaxFileField = 077777777777ull;
const char kTrailer[] = "TRAILER!!!";

// A failure message: one line, with the entry's name made printable and kept short.
bool Complain(const std::string& entry, const std::string& reason) {
    std::string name;
    for (char c : entry.substr(0, 256)) {
        name += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    }
    if (entry.size() > 256) {
        name += "...";
    }
    std::fprintf(stderr, "ditto: %s: %s\n", name.c_str(), reason.c_str());
    return false;
}

std::string ErrnoText() {
    return std::strerror(errno);
}

class Fd {
public:
    explicit Fd(int fd = -1) : m_Fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_Fd(other.m_Fd) { other.m_Fd = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            m_Fd = other.m_Fd;
            other.m_Fd = -1;
        }
        return *this;
    }
    int Get() const { return m_Fd; }
    // Closes now and answers whether the close succeeded (write errors can show only here).
    bool Close() {
        const int fd = m_Fd;
        m_Fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    bool Valid() const { return m_Fd >= 0; }
    void Reset() {
        if (m_Fd >= 0) {
            ::close(m_Fd);
        }
        m_Fd = -1;
    }

private:
    int m_Fd;
};

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// ---- packing ----

class GzipWriter {
public:
    explicit GzipWriter(int fd) : m_Fd(fd) {
        m_Ready = deflateInit2(&m_Stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~GzipWriter() {
        if (m_Ready) {
            deflateEnd(&m_Stream);
        }
    }
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    bool Write(const void* data, size_t size) { return Run(data, size, Z_NO_FLUSH); }
    bool Finish() { return Run(nullptr, 0, Z_FINISH); }

private:
    bool Run(const void* data, size_t size, int flush) {
        if (!m_Ready) {
            return false;
        }
        m_Stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        m_Stream.avail_in = static_cast<uInt>(size);
        uint8_t out[kChunk];
        int result = Z_OK;
        do {
            m_Stream.next_out = out;
            m_Stream.avail_out = sizeof out;
            result = deflate(&m_Stream, flush);
            if (result == Z_STREAM_ERROR || !WriteAll(m_Fd, out, sizeof out - m_Stream.avail_out)) {
                return false;
            }
        } while (m_Stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return true;
    }

    int m_Fd;
    z_stream m_Stream{};
    bool m_Ready = false;
};

std::string Octal(uint64_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", width, static_cast<unsigned long long>(value));
    return text;
}

class Packer {
public:
    explicit Packer(GzipWriter& out) : m_Out(out) {}

    bool Entry(const std::string& path, const std::string& name) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            return Complain(name, "cannot be read: " + ErrnoText());
        }
        if (name.size() + 1 > kMaxName) {
            return Complain(name, "name is too long");
        }
        std::string data;
        uint64_t size = 0;
        if (S_ISLNK(info.st_mode)) {
            data.resize(kMaxLinkTarget);
            const ssize_t length = ::readlink(path.c_str(), data.data(), data.size());
            if (length < 0 || static_cast<size_t>(length) >= data.size()) {
                return Complain(name, "link cannot be read");
            }
            data.resize(static_cast<size_t>(length));
            size = data.size();
        } else if (S_ISREG(info.st_mode)) {
            size = static_cast<uint64_t>(info.st_size);
            if (size > kMaxFileField) {
                return Complain(name, "file is too large for the archive");
            }
        } else if (!S_ISDIR(info.st_mode)) {
            return Complain(name, "special files are not archived");
        }
        std::string header = "070707" + Octal(0, 6) + Octal(++m_Inode & 0777777, 6) + Octal(info.st_mode & 0177777, 6) +
                             Octal(info.st_uid & 0777777, 6) + Octal(info.st_gid & 0777777, 6) +
                             Octal(S_ISDIR(info.st_mode) ? 2 : 1, 6) + Octal(0, 6) +
                             Octal(static_cast<uint64_t>(info.st_mtime) & kMaxFileField, 11) + Octal(name.size() + 1, 6) +
                             Octal(size, 11);
        header += name;
        header += '\0';
        if (!m_Out.Write(header.data(), header.size())) {
            return Complain(name, "archive cannot be written");
        }
        if (S_ISLNK(info.st_mode)) {
            return m_Out.Write(data.data(), data.size()) || Complain(name, "archive cannot be written");
        }
        if (S_ISREG(info.st_mode)) {
            return CopyData(path, name, size);
        }
        return Children(path, name);
    }

    bool Trailer() {
        std::string header = "070707" + Octal(0, 6) + Octal(0, 6) + Octal(0, 6) + Octal(0, 6) + Octal(0, 6) +
                             Octal(1, 6) + Octal(0, 6) + Octal(0, 11) + Octal(sizeof kTrailer, 6) + Octal(0, 11);
        header.append(kTrailer, sizeof kTrailer);
        return m_Out.Write(header.data(), header.size()) || Complain("archive", "cannot be written");
    }

    bool Children(const std::string& path, const std::string& name) {
        std::vector<std::string> names;
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) {
            return Complain(name, "folder cannot be read: " + ErrnoText());
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string child = entry->d_name;
            if (child != "." && child != "..") {
                names.push_back(child);
            }
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& child : names) {
            if (!Entry(path + "/" + child, name.empty() ? child : name + "/" + child)) {
                return false;
            }
        }
        return true;
    }

private:
    bool CopyData(const std::string& path, const std::string& name, uint64_t size) {
        Fd in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.Valid()) {
            return Complain(name, "cannot be opened: " + ErrnoText());
        }
        std::vector<uint8_t> buffer(kChunk);
        while (size > 0) {
            const ssize_t got = ::read(in.Get(), buffer.data(), static_cast<size_t>(std::min<uint64_t>(size, kChunk)));
            if (got <= 0) {
                return Complain(name, "file changed or cannot be read while archiving");
            }
            if (!m_Out.Write(buffer.data(), static_cast<size_t>(got))) {
                return Complain(name, "archive cannot be written");
            }
            size -= static_cast<uint64_t>(got);
        }
        return true;
    }

    GzipWriter& m_Out;
    uint64_t m_Inode = 0;
};

std::string BaseName(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- unpacking ----

class GzipReader {
public:
    explicit GzipReader(int fd) : m_Fd(fd) { m_Ready = inflateInit2(&m_Stream, 15 + 16) == Z_OK; }
    ~GzipReader() {
        if (m_Ready) {
            inflateEnd(&m_Stream);
        }
    }
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Exactly `size` bytes; false at a cut or a corrupt stream, with Error() set unless the stream
    // simply ended. Got() tells how many bytes the last call delivered.
    bool Read(void* data, size_t size) {
        auto* out = static_cast<uint8_t*>(data);
        m_Got = 0;
        while (size > 0) {
            if (m_Pos == m_Buffered.size() && !Fill()) {
                return false;
            }
            const size_t take = std::min(size, m_Buffered.size() - m_Pos);
            std::memcpy(out, m_Buffered.data() + m_Pos, take);
            m_Pos += take;
            out += take;
            size -= take;
            m_Got += take;
        }
        return true;
    }

    size_t Got() const { return m_Got; }

    // Reads to the end so that the stream's checksums are verified.
    bool Drain() {
        m_Pos = m_Buffered.size();
        while (Fill()) {
            m_Pos = m_Buffered.size();
        }
        return m_Error.empty();
    }

    const std::string& Error() const { return m_Error; }

private:
    bool SkipPadding() {
        m_Buffered.clear();
        for (;;) {
            for (uInt i = 0; i < m_Stream.avail_in; i++) {
                if (m_Stream.next_in[i] != 0) {
                    m_Error = "data after the gzip stream";
                    return false;
                }
            }
            m_Stream.avail_in = 0;
            ssize_t got = 0;
            do {
                got = ::read(m_Fd, m_Input, sizeof m_Input);
            } while (got < 0 && errno == EINTR);
            if (got < 0) {
                m_Error = "archive cannot be read: " + ErrnoText();
                return false;
            }
            if (got == 0) {
                return false;
            }
            m_Stream.next_in = m_Input;
            m_Stream.avail_in = static_cast<uInt>(got);
        }
    }

    bool Fill() {
        m_Buffered.resize(kChunk);
        m_Pos = 0;
        for (;;) {
            if (!m_Ready) {
                m_Error = "not a gzip stream";
                return false;
            }
            if (m_Stream.avail_in == 0) {
                ssize_t got = 0;
                do {
                    got = ::read(m_Fd, m_Input, sizeof m_Input);
                } while (got < 0 && errno == EINTR);
                if (got < 0) {
                    m_Error = "archive cannot be read: " + ErrnoText();
                    return false;
                }
                if (got == 0) {
                    if (!m_AtMemberEnd) {
                        m_Error = m_SeenInput ? "archive is cut short" : "archive is empty";
                    }
                    m_Buffered.clear();
                    return false;
                }
                m_SeenInput = true;
                m_Stream.next_in = m_Input;
                m_Stream.avail_in = static_cast<uInt>(got);
            }
            if (m_AtMemberEnd && m_Stream.next_in[0] == 0) {
                // Zero bytes after a member pad the stream to a block size (as tape-oriented
                // writers do); anything else there is damage.
                return SkipPadding();
            }
            if (m_AtMemberEnd) {
                // Another gzip member follows.
                if (inflateReset(&m_Stream) != Z_OK) {
                    m_Error = "corrupt gzip stream";
                    return false;
                }
                m_AtMemberEnd = false;
            }
            m_Stream.next_out = m_Buffered.data();
            m_Stream.avail_out = static_cast<uInt>(m_Buffered.size());
            const int result = inflate(&m_Stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                m_Error = m_Stream.msg != nullptr ? std::string("not a valid gzip stream: ") + m_Stream.msg
                                                  : std::string("not a valid gzip stream");
                return false;
            }
            m_AtMemberEnd = result == Z_STREAM_END;
            const size_t produced = m_Buffered.size() - m_Stream.avail_out;
            if (produced > 0) {
                m_Buffered.resize(produced);
                return true;
            }
        }
    }

    int m_Fd;
    z_stream m_Stream{};
    bool m_Ready = false;
    bool m_AtMemberEnd = false;
    bool m_SeenInput = false;
    uint8_t m_Input[kChunk];
    std::vector<uint8_t> m_Buffered;
    size_t m_Pos = 0;
    size_t m_Got = 0;
    std::string m_Error;
};

bool ParseOctal(const char* text, size_t width, uint64_t& value) {
    value = 0;
    for (size_t i = 0; i < width; ++i) {
        if (text[i] < '0' || text[i] > '7') {
            return false;
        }
        value = value * 8 + static_cast<uint64_t>(text[i] - '0');
    }
    return true;
}

struct Header {
    uint64_t mode = 0;
    uint64_t mtime = 0;
    uint64_t nameSize = 0;
    uint64_t fileSize = 0;
};

struct FolderFix {
    std::vector<std::string> parts;
    mode_t mode;
    time_t mtime;
};

class Unpacker {
public:
    Unpacker(GzipReader& in, int root) : m_In(in), m_Root(root) {}

    bool Run() {
        for (;;) {
            Header header;
            std::string name;
            if (!ReadHeader(header, name)) {
                return false;
            }
            if (name == kTrailer) {
                break;
            }
            if (!Entry(header, name)) {
                return false;
            }
        }
        if (!m_In.Drain()) {
            return Complain("archive", m_In.Error());
        }
        return FixFolders();
    }

private:
    bool ReadHeader(Header& header, std::string& name) {
        char raw[kHeaderSize];
        if (!m_In.Read(raw, 6)) {
            return Complain("archive", m_In.Error().empty() ? "archive ends before its trailer" : m_In.Error());
        }
        if (std::memcmp(raw, "070707", 6) != 0) {
            const bool otherCpio = std::memcmp(raw, "07070", 5) == 0;
            return Complain("archive", otherCpio ? "only the ASCII \"070707\" cpio format is read"
                                                 : "not an ASCII cpio archive");
        }
        if (!m_In.Read(raw + 6, kHeaderSize - 6)) {
            return Complain("archive", "header cut: " + m_In.Error());
        }
        uint64_t ignored = 0;
        const bool ok = ParseOctal(raw + 6, 6, ignored) && ParseOctal(raw + 12, 6, ignored) &&
                        ParseOctal(raw + 18, 6, header.mode) && ParseOctal(raw + 24, 6, ignored) &&
                        ParseOctal(raw + 30, 6, ignored) && ParseOctal(raw + 36, 6, ignored) &&
                        ParseOctal(raw + 42, 6, ignored) && ParseOctal(raw + 48, 11, header.mtime) &&
                        ParseOctal(raw + 59, 6, header.nameSize) && ParseOctal(raw + 65, 11, header.fileSize);
        if (!ok) {
            return Complain("archive", "corrupt header");
        }
        if (header.nameSize == 0 || header.nameSize > kMaxName) {
            return Complain("archive", "entry name size out of range");
        }
        name.resize(static_cast<size_t>(header.nameSize));
        if (!m_In.Read(name.data(), name.size())) {
            return Complain("archive", "header cut: " + m_In.Error());
        }
        if (name.back() != '\0' || name.find('\0') != name.size() - 1) {
            return Complain("archive", "corrupt entry name");
        }
        name.pop_back();
        return true;
    }

    // The name as components below the destination; empty for the destination itself.
    static bool SplitName(const std::string& name, std::vector<std::string>& parts) {
        if (name.empty() || name[0] == '/') {
            return Complain(name, name.empty() ? "empty name" : "absolute names are not extracted");
        }
        size_t start = 0;
        while (start <= name.size()) {
            size_t end = name.find('/', start);
            if (end == std::string::npos) {
                end = name.size();
            }
            const std::string part = name.substr(start, end - start);
            if (part == "..") {
                return Complain(name, "names with \"..\" are not extracted");
            }
            if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = end + 1;
        }
        return true;
    }

    // Opens the folder holding the last component, creating missing folders; never through a link.
    Fd OpenParent(const std::string& name, const std::vector<std::string>& parts, size_t count) {
        Fd current(::dup(m_Root));
        for (size_t i = 0; i < count && current.Valid(); ++i) {
            int fd = ::openat(current.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) {
                if (::mkdirat(current.Get(), parts[i].c_str(), 0755) != 0) {
                    Complain(name, "folder cannot be created: " + ErrnoText());
                    return Fd();
                }
                fd = ::openat(current.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (fd < 0) {
                Complain(name, errno == ELOOP || errno == ENOTDIR ? "entries reached through a link or a file are not extracted"
                                                                  : "folder cannot be entered: " + ErrnoText());
                return Fd();
            }
            current = Fd(fd);
        }
        return current;
    }

    // An entry whose data the archive ends inside: the sizes that disagree, and the stream's
    // own fault when it has one.
    std::string DataCut(uint64_t declared, uint64_t held) const {
        std::string text = "data cut: declared " + std::to_string(declared) + " bytes, the archive holds " +
                           std::to_string(held);
        return m_In.Error().empty() ? text : text + " (" + m_In.Error() + ")";
    }

    bool Entry(const Header& header, const std::string& name) {
        std::vector<std::string> parts;
        if (!SplitName(name, parts)) {
            return false;
        }
        const mode_t type = static_cast<mode_t>(header.mode & S_IFMT);
        if (type != S_IFDIR && type != S_IFREG && type != S_IFLNK) {
            return Complain(name, "devices, fifos and sockets are not extracted");
        }
        if (type == S_IFDIR && header.fileSize != 0) {
            return Complain(name, "corrupt header: a folder with data");
        }
        if (parts.empty()) {
            return type == S_IFDIR || Complain(name, "only a folder may stand for the destination");
        }
        Fd parent = OpenParent(name, parts, parts.size() - 1);
        if (!parent.Valid()) {
            return false;
        }
        const std::string& leaf = parts.back();
        struct stat existing {};
        const bool exists = ::fstatat(parent.Get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        // Set-id and sticky bits are never restored.
        const auto mode = static_cast<mode_t>(header.mode & 0777);
        const auto mtime = static_cast<time_t>(header.mtime);
        if (type == S_IFDIR) {
            if (exists && !S_ISDIR(existing.st_mode)) {
                return Complain(name, "an item that is not a folder is in the way");
            }
            if (!exists && ::mkdirat(parent.Get(), leaf.c_str(), 0700) != 0) {
                return Complain(name, "folder cannot be created: " + ErrnoText());
            }
            m_Folders.push_back({parts, mode, mtime});
            return true;
        }
        if (exists) {
            if (S_ISDIR(existing.st_mode)) {
                return Complain(name, "a folder is in the way");
            }
            if (::unlinkat(parent.Get(), leaf.c_str(), 0) != 0) {
                return Complain(name, "existing item cannot be replaced: " + ErrnoText());
            }
        }
        return type == S_IFLNK ? Link(parent.Get(), leaf, name, parts.size() - 1, header, mtime)
                               : File(parent.Get(), leaf, name, header.fileSize, mode, mtime);
    }

    bool Link(int parent, const std::string& leaf, const std::string& name, size_t depth, const Header& header,
              time_t mtime) {
        if (header.fileSize == 0 || header.fileSize > kMaxLinkTarget) {
            return Complain(name, "link target size out of range");
        }
        std::string target(static_cast<size_t>(header.fileSize), '\0');
        if (!m_In.Read(target.data(), target.size())) {
            return Complain(name, DataCut(header.fileSize, m_In.Got()));
        }
        if (target.find('\0') != std::string::npos) {
            return Complain(name, "corrupt link target");
        }
        if (target[0] == '/') {
            return Complain(name, "absolute links are not extracted");
        }
        // ".." only as a leading run: it then climbs real folders made here, so counting is exact.
        long level = static_cast<long>(depth);
        bool descended = false;
        size_t start = 0;
        while (start <= target.size()) {
            size_t end = target.find('/', start);
            if (end == std::string::npos) {
                end = target.size();
            }
            const std::string part = target.substr(start, end - start);
            if (part == "..") {
                if (descended || --level < 0) {
                    return Complain(name, "links that point out of the destination are not extracted");
                }
            } else if (!part.empty() && part != ".") {
                descended = true;
            }
            start = end + 1;
        }
        if (::symlinkat(target.c_str(), parent, leaf.c_str()) != 0) {
            return Complain(name, "link cannot be created: " + ErrnoText());
        }
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(parent, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return true;
    }

    bool File(int parent, const std::string& leaf, const std::string& name, uint64_t size, mode_t mode, time_t mtime) {
        struct statvfs space {};
        if (::fstatvfs(parent, &space) == 0 &&
            size > static_cast<uint64_t>(space.f_bavail) * static_cast<uint64_t>(space.f_frsize)) {
            return Complain(name, "file is larger than the space left at the destination");
        }
        Fd out(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.Valid()) {
            return Complain(name, "file cannot be created: " + ErrnoText());
        }
        std::vector<uint8_t> buffer(kChunk);
        std::string failure;
        const uint64_t declared = size;
        while (size > 0 && failure.empty()) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(size, kChunk));
            if (!m_In.Read(buffer.data(), piece)) {
                failure = DataCut(declared, declared - size + m_In.Got());
            } else if (!WriteAll(out.Get(), buffer.data(), piece)) {
                failure = "file cannot be written: " + ErrnoText();
            }
            size -= piece;
        }
        if (failure.empty()) {
            ::fchmod(out.Get(), mode);
            const timespec times[2] = {{mtime, 0}, {mtime, 0}};
            ::futimens(out.Get(), times);
            if (!out.Close()) {
                failure = "file cannot be written: " + ErrnoText();
            }
        }
        if (!failure.empty()) {
            out.Reset();
            ::unlinkat(parent, leaf.c_str(), 0);
            return Complain(name, failure);
        }
        return true;
    }

    // Folder modes and times last, deepest first, so that their contents could be written.
    bool FixFolders() {
        for (auto it = m_Folders.rbegin(); it != m_Folders.rend(); ++it) {
            Fd parent = OpenParent("", it->parts, it->parts.size() - 1);
            if (!parent.Valid()) {
                continue;
            }
            Fd folder(::openat(parent.Get(), it->parts.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (folder.Valid()) {
                ::fchmod(folder.Get(), it->mode);
                const timespec times[2] = {{it->mtime, 0}, {it->mtime, 0}};
                ::futimens(folder.Get(), times);
            }
        }
        return true;
    }

    GzipReader& m_In;
    int m_Root;
    std::vector<FolderFix> m_Folders;
};

bool MakeFolders(const std::string& path) {
    std::string partial;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        partial = path.substr(0, end);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

bool Pack(const std::string& source, const std::string& archive, bool keepParent) {
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return Complain(source, "not a folder");
    }
    Fd out(::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out.Valid()) {
        return Complain(archive, "cannot be created: " + ErrnoText());
    }
    bool ok = false;
    {
        GzipWriter writer(out.Get());
        Packer packer(writer);
        ok = (keepParent ? packer.Entry(source, BaseName(source)) : packer.Children(source, "")) && packer.Trailer();
        ok = ok && (writer.Finish() || Complain(archive, "cannot be written"));
    }
    if (!out.Close() && ok) {
        ok = Complain(archive, "cannot be written: " + ErrnoText());
    }
    if (!ok) {
        ::unlink(archive.c_str());
    }
    return ok;
}

bool Unpack(const std::string& archive, const std::string& destination) {
    Fd in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) {
        return Complain(archive, "cannot be opened: " + ErrnoText());
    }
    if (!MakeFolders(destination)) {
        return Complain(destination, "cannot be created: " + ErrnoText());
    }
    Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid()) {
        return Complain(destination, "cannot be opened: " + ErrnoText());
    }
    GzipReader reader(in.Get());
    Unpacker unpacker(reader, root.Get());
    return unpacker.Run();
}

}  // namespace ditto
