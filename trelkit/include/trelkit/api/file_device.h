// The kit's seekable file device, and the two stream-library devices over it through which the
// kit's readers and writers reach a file (stream<ostrel::fam_source> with a 4096-byte buffer, for
// example). The device reads and writes with one unbuffered system call a step, keeps its own
// position and moves the descriptor only when a read or write finds it elsewhere. Copies share one
// open file; the file closes when the last copy goes. Failures throw std::ios_base::failure with
// one of "bad open", "bad openmode", "bad read", "bad write", "bad seek", "bad close",
// "bad truncate", "not open", "bad partial offset/duration".
#pragma once

#include <cstdint>
#include <ios>
#include <string>

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/positioning.hpp>
#include <boost/shared_ptr.hpp>

namespace trelkit {

class file_device {
public:
    // Hint bits.
    static constexpr unsigned SMALL_READS = 0x01;       // reads of at most 512 bytes; may change while open
    static constexpr unsigned NO_CACHE = 0x02;          // at open: bypass the file cache
    static constexpr unsigned READ_AHEAD_ON = 0x04;     // at open
    static constexpr unsigned READ_AHEAD_OFF = 0x08;    // at open, before READ_AHEAD_ON
    static constexpr unsigned PARTIAL = 0x40;           // set by a partial open that succeeded

    class impl;

    // Only the in and out flags of the mode count: in and out read-write (the file must exist),
    // out alone creates or empties the file, in alone reads. A failed open leaves the device as it
    // was, still open on an earlier file if it had one.
    void open(const std::string& path, std::ios_base::openmode mode, unsigned hints);
    // The wide path is taken as code points and converted to UTF-8 (util::utf8::invalid_code_point).
    void open(const std::wstring& path, std::ios_base::openmode mode, unsigned hints);
    // Opens, then asks the file system to present only the stretch (offset, duration) of the file,
    // both in the file system's unit; "bad partial offset/duration" when it refuses.
    void open(uint64_t offset, uint64_t duration, const std::string& path, std::ios_base::openmode mode,
              unsigned hints);
    void open(uint64_t offset, uint64_t duration, const std::wstring& path, std::ios_base::openmode mode,
              unsigned hints);
    // Nothing happens without a file; a failed close ("bad close") leaves the device open.
    void close();
    bool is_open() const;

    // One system read of at most 32 MiB (512 with SMALL_READS); -1 at end of file; 0 for count 0.
    std::streamsize read(char* buffer, std::streamsize count);
    // One system write; may write fewer bytes than asked.
    std::streamsize write(const char* data, std::streamsize count);
    // Sets the position only. From the end of a file opened for output alone counts from the
    // greatest position written.
    std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir direction);
    unsigned hints() const;
    unsigned hints(unsigned value);  // hints(value, ~0u); answers the previous word
    // Only bit 0 and bits 8 to 31 of the mask change; answers the previous word.
    unsigned hints(unsigned value, unsigned mask);
    std::streamsize optimal_buffer_size() const;  // 65536
    std::streamsize alignment() const;            // 0
    // Cuts or extends the file to the current position; answers 0.
    std::streamsize truncate();

private:
    impl& checked() const;
    void replace(boost::shared_ptr<impl> opened);

    boost::shared_ptr<impl> m_Impl;
};

}  // namespace trelkit

namespace ostrel {

// The device as the input side of a seekable buffered stream.
class fam_source {
public:
    typedef char char_type;
    struct category : boost::iostreams::input_seekable,
                      boost::iostreams::device_tag,
                      boost::iostreams::optimally_buffered_tag {};

    fam_source() = default;
    explicit fam_source(const trelkit::file_device& device) : m_Device(device) {}

    std::streamsize read(char* buffer, std::streamsize count) { return m_Device.read(buffer, count); }
    std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir direction) {
        return m_Device.seek(offset, direction);
    }
    std::streamsize optimal_buffer_size() const { return m_Device.optimal_buffer_size(); }
    trelkit::file_device& device() { return m_Device; }

private:
    trelkit::file_device m_Device;
};

// The device as the output side of a seekable buffered stream.
class fam_sink {
public:
    typedef char char_type;
    struct category : boost::iostreams::output_seekable,
                      boost::iostreams::device_tag,
                      boost::iostreams::optimally_buffered_tag {};

    fam_sink() = default;
    explicit fam_sink(const trelkit::file_device& device) : m_Device(device) {}

    std::streamsize write(const char* data, std::streamsize count) { return m_Device.write(data, count); }
    std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir direction) {
        return m_Device.seek(offset, direction);
    }
    std::streamsize optimal_buffer_size() const { return m_Device.optimal_buffer_size(); }
    trelkit::file_device& device() { return m_Device; }

private:
    trelkit::file_device m_Device;
};

}  // namespace ostrel
