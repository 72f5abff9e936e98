// The file device over the system's unbuffered file calls. The implementation object holds the
// descriptor and three positions: the logical one the caller works at, the descriptor's own, and
// the greatest position written (the size of a file opened for output alone, whose size on disk
// other writers may change).
#include "trelkit/api/file_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <boost/make_shared.hpp>

#include "macos/fcntl.h"
#include "trelkit/api/utf8.h"

namespace trelkit {

namespace {

// Upper limit on what one read asks of the system when SMALL_READS is off. A request for 100 MiB
// then brings at most 33554432 bytes, so a caller wanting more has to call again.
constexpr int64_t kLargeReadSize = 0x2000000;  // 32 MiB

// The standard library's failure appends its error code's message to what(); the device's callers
// see the short text alone.
class device_failure : public std::ios_base::failure {
public:
    // Keeps the bare pointer besides handing the text to the base class, so the text must outlive
    // the exception. The calls in this file pass string literals, which do; a message built at run
    // time would dangle.
    explicit device_failure(const char* text) : std::ios_base::failure(text), m_Text(text) {}
    const char* what() const noexcept override { return m_Text; }

private:
    const char* m_Text;
};

[[noreturn]] void fail(const char* text) { throw device_failure(text); }

}  // namespace

class file_device::impl {
public:
    // Only records the mode and hints. The descriptor stays at -1 until open_impl succeeds, so an
    // object dropped after a failed open has nothing to close.
    impl(std::ios_base::openmode mode, unsigned hints) : m_Mode(mode), m_Hints(hints) {}
    ~impl() {
        if (m_Descriptor != -1) ::close(m_Descriptor);  // a failure here has no one to report to
    }
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    // Turns the stream mode into open flags, opens the descriptor and then applies the caching
    // hints. Mode bits other than in and out have no effect here.
    void open_impl(const std::string& path) {
        checkMode();
        int flags;
        if ((m_Mode & std::ios_base::in) && (m_Mode & std::ios_base::out)) {
            // Reading and writing together needs an existing file and keeps its contents, since
            // neither O_CREAT nor O_TRUNC is given; output alone creates the file or empties it.
            flags = O_RDWR;
        } else if (m_Mode & std::ios_base::out) {
            flags = O_WRONLY | O_CREAT | O_TRUNC;
        } else {
            flags = O_RDONLY;
        }
        // The process's umask narrows the 0666 given to a newly created file.
        m_Descriptor = ::open(path.c_str(), flags, 0666);
        if (m_Descriptor == -1) fail("bad open");
        m_SmallReadSize = 512;
        m_OptimalBufferSize = 65536;
        // Tuning only: a file system that ignores a hint still reads and writes correctly.
        if (m_Hints & NO_CACHE) macos::fcntl(m_Descriptor, F_NOCACHE, 1);
        // With both read-ahead hints set, both calls are made and the later one, which turns
        // read-ahead on, has the last word.
        if (m_Hints & READ_AHEAD_OFF) macos::fcntl(m_Descriptor, F_RDAHEAD, 0);
        if (m_Hints & READ_AHEAD_ON) macos::fcntl(m_Descriptor, F_RDAHEAD, 1);
    }

    void open_impl(const std::wstring& path) {
        // Checked before the conversion as well, so a bad mode is reported ahead of any trouble
        // with the path.
        checkMode();
        open_impl(util::utf8::from_wide(path));
    }

    // Works on the path and needs no descriptor, hence static. The two values travel as one array,
    // offset first, and failure comes back as false for openPartial to report.
    static bool set_partial_mode(const std::string& path, uint64_t offset, uint64_t duration) {
        uint64_t argument[2] = {offset, duration};
        return ::fsctl(path.c_str(), FSCTL_PARTIAL_FILE, argument, 0) == 0;
    }

    static bool set_partial_mode(const std::wstring& path, uint64_t offset, uint64_t duration) {
        return set_partial_mode(util::utf8::from_wide(path), offset, duration);
    }

    // Reads once from the logical position and returns what arrived, which may be less than asked.
    // End of file gives -1, the Boost.Iostreams convention, whereas a count of zero returns 0
    // without touching the descriptor. If read_impl throws, the logical position stays as it was.
    std::streamsize read(char* buffer, std::streamsize count) {
        if (count == 0) return 0;
        seek_impl();
        int64_t request = std::min<int64_t>(count, (m_Hints & SMALL_READS) ? m_SmallReadSize : kLargeReadSize);
        if (request < 0) request = 0;
        const int64_t got = read_impl(buffer, request);
        if (got == 0) return -1;
        m_Position += got;
        m_DescriptorPosition = m_Position;
        return got;
    }

    int64_t read_impl(char* buffer, int64_t count) {
        const ssize_t got = ::read(m_Descriptor, buffer, static_cast<size_t>(count));
        if (got < 0) fail("bad read");
        return got;
    }

    // Writes once and returns the number of bytes the system took, which can be short of count;
    // the caller has to offer the rest again.
    std::streamsize write(const char* data, std::streamsize count) {
        seek_impl();
        const int64_t written = write_impl(data, count < 0 ? 0 : count);
        m_Position += written;
        m_DescriptorPosition = m_Position;
        // Rewriting earlier bytes must not shrink the recorded size: after 100 bytes, a seek to 10
        // and a write of 5, the position is 15 but the mark stays at 100.
        m_HighWaterMark = std::max(m_HighWaterMark, m_Position);
        return written;
    }

    int64_t write_impl(const char* data, int64_t count) {
        const ssize_t written = ::write(m_Descriptor, data, static_cast<size_t>(count));
        if (written < 0) fail("bad write");
        return written;
    }

    // Moves only the logical position; the descriptor follows in seek_impl at the next read or
    // write, so several seeks in a row cost one lseek at most. An unknown direction changes
    // nothing and returns the current position.
    std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir direction) {
        int64_t position;
        if (direction == std::ios_base::beg) {
            position = offset;
        } else if (direction == std::ios_base::cur) {
            position = m_Position + offset;
        } else if (direction == std::ios_base::end) {
            position = offset + size();
        } else {
            return boost::iostreams::offset_to_position(m_Position);
        }
        // Kept even when negative: the next read or write fails until the caller seeks again.
        m_Position = position;
        if (position < 0) fail("bad seek");
        return boost::iostreams::offset_to_position(position);
    }

    // Brings the descriptor to the logical position when it stands elsewhere.
    void seek_impl() {
        if (m_DescriptorPosition == m_Position) return;
        if (m_Position < 0 || ::lseek(m_Descriptor, m_Position, SEEK_SET) != m_Position) fail("bad seek");
        m_DescriptorPosition = m_Position;
    }

    // Gives seek its base for the end direction, which is why a failed fstat is reported as a bad
    // seek. Output alone can rely on the mark because O_TRUNC starts such a file at zero length.
    int64_t size() const {
        if ((m_Mode & std::ios_base::out) && !(m_Mode & std::ios_base::in)) return m_HighWaterMark;
        struct stat info;
        if (::fstat(m_Descriptor, &info) != 0) fail("bad seek");
        return info.st_size;
    }

    // Cuts or extends the file to the logical position, without needing seek_impl first, because
    // ftruncate takes the length as an argument and leaves the descriptor's offset alone.
    std::streamsize truncate() {
        if (m_Position < 0 || ::ftruncate(m_Descriptor, m_Position) != 0) fail("bad truncate");
        // The file now ends here, also for a file opened for output alone.
        m_HighWaterMark = m_Position;
        return 0;
    }

    void close() {
        if (m_Descriptor == -1) return;
        if (::close(m_Descriptor) != 0) fail("bad close");
        m_Descriptor = -1;
    }

    bool is_open() const { return m_Descriptor != -1; }
    std::streamsize optimal_buffer_size() const { return m_OptimalBufferSize; }
    std::streamsize alignment() const { return 0; }

    unsigned m_Mode;
    unsigned m_Hints;
    int m_Descriptor = -1;
    int64_t m_SmallReadSize = 512;
    int64_t m_OptimalBufferSize = 65536;
    int64_t m_Position = 0;
    int64_t m_DescriptorPosition = 0;
    int64_t m_HighWaterMark = 0;

private:
    void checkMode() const {
        if (!(m_Mode & (std::ios_base::in | std::ios_base::out))) fail("bad openmode");
    }
};

namespace {

template <typename Path>
boost::shared_ptr<file_device::impl> openWhole(const Path& path, std::ios_base::openmode mode, unsigned hints) {
    // The shared pointer owns the object before open_impl runs, so an exception from there also
    // releases it.
    auto opened = boost::make_shared<file_device::impl>(mode, hints);
    opened->open_impl(path);
    return opened;
}

template <typename Path>
boost::shared_ptr<file_device::impl> openPartial(uint64_t offset, uint64_t duration, const Path& path,
                                                 std::ios_base::openmode mode, unsigned hints) {
    // The file is opened first, so a bad mode or path fails before the partial request is made.
    auto opened = openWhole(path, mode, hints);
    if (!file_device::impl::set_partial_mode(path, offset, duration)) {
        opened->close();
        fail("bad partial offset/duration");
    }
    // Set only after the request succeeded, so that hints() tells the caller the file is partial.
    opened->m_Hints |= file_device::PARTIAL;
    return opened;
}

}  // namespace

void file_device::open(const std::string& path, std::ios_base::openmode mode, unsigned hints) {
    // The new file is fully opened before replace runs, so a failed open throws and leaves the
    // device with the file it had.
    replace(openWhole(path, mode, hints));
}

void file_device::open(const std::wstring& path, std::ios_base::openmode mode, unsigned hints) {
    replace(openWhole(path, mode, hints));
}

void file_device::open(uint64_t offset, uint64_t duration, const std::string& path, std::ios_base::openmode mode,
                       unsigned hints) {
    replace(openPartial(offset, duration, path, mode, hints));
}

void file_device::open(uint64_t offset, uint64_t duration, const std::wstring& path, std::ios_base::openmode mode,
                       unsigned hints) {
    replace(openPartial(offset, duration, path, mode, hints));
}

// Drops the device's hold on the former implementation, whose destructor closes the descriptor
// once no other owner is left.
void file_device::replace(boost::shared_ptr<impl> opened) { m_Impl = std::move(opened); }

void file_device::close() {
    if (!m_Impl) return;
    m_Impl->close();
    m_Impl.reset();
}

bool file_device::is_open() const { return m_Impl && m_Impl->is_open(); }

// Common gate for the calls that need an open file: a device never opened and one already closed
// both end in "not open" instead of a null dereference.
file_device::impl& file_device::checked() const {
    if (!is_open()) fail("not open");
    return *m_Impl;
}

std::streamsize file_device::read(char* buffer, std::streamsize count) { return checked().read(buffer, count); }

std::streamsize file_device::write(const char* data, std::streamsize count) { return checked().write(data, count); }

std::streampos file_device::seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir direction) {
    return checked().seek(offset, direction);
}

unsigned file_device::hints() const { return checked().m_Hints; }

unsigned file_device::hints(unsigned value) { return hints(value, ~0u); }

// Replaces the bits chosen by mask and returns the hints as they were. The caching and read-ahead
// hints are applied in open_impl alone, so changing them here does not reach the open descriptor.
unsigned file_device::hints(unsigned value, unsigned mask) {
    impl& device = checked();
    const unsigned previous = device.m_Hints;
    // Bits 1 to 7 are held back whatever the mask says. With previous 0x06, value 0x101 and a full
    // mask, the result is 0x06 | 0x101 = 0x107, and 0x06 is returned.
    const unsigned changeable = mask & 0xFFFFFF01u;
    device.m_Hints = (previous & ~changeable) | (value & changeable);
    return previous;
}

std::streamsize file_device::optimal_buffer_size() const { return checked().optimal_buffer_size(); }

std::streamsize file_device::alignment() const { return checked().alignment(); }

std::streamsize file_device::truncate() { return checked().truncate(); }

}  // namespace trelkit
