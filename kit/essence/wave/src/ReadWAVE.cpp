/*
 * Reads WAVE files through a POSIX descriptor. Open takes the stored name, walks the header with
 * ReadHeader and leaves the file offset on the first sample byte, ready for Read and Seek. The
 * header steps hand the file offset on to each other, each starting where the last one stopped, so
 * their order is fixed. What they find stays in the mx_ fields for the getters until Clear resets
 * it. SetFilename, Open, Read, Seek, Close and the header getters hold mx_mutex; the helpers below
 * them take no lock.
 */
#include "sabrel/read_wave.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "WaveCommon.h"

using namespace sabrel;

namespace {

constexpr const char* kSource = "ReadWAVE";
// Also the size of the field buffer in analyzeFmt, where the last field is two bytes at offset 14,
// so a smaller value would read past that buffer.
constexpr uint32_t kMinimumFmtSize = 16;

// RIFF chunks of odd size are followed by one pad byte.
long PaddedSize(uint32_t size) { return static_cast<long>(size) + (size & 1); }

// A header value for a caller's pointer; `nullMessage` and kWaveNullArgument for a null one.
template <typename Out, typename Value>
long CopyOut(Out* out, Value value, const char* nullMessage, const WaveLogSite& site) {
    // The record carries the getter's own function and line, since the getter builds the site.
    if (!out) {
        LogWaveError(site, nullMessage);
        return kWaveNullArgument;
    }
    *out = static_cast<Out>(value);
    return kWaveSuccess;
}

}  // namespace

// mx_fd must be -1 from the start, because Clear and FileOpen take any other value for a
// descriptor to close.
CReadWAVE::CReadWAVE() { Init(); }

CReadWAVE::~CReadWAVE() { Clear(); }

// Forgets the descriptor without closing it, so on an open object FileClose has to come first, as
// in Clear. The name goes too, which is why SetFilename is needed again before the next Open.
void CReadWAVE::Init() {
    mx_fd = -1;
    mx_filename[0] = '\0';
    mx_open = false;
    mx_dataSize = 0;
    mx_headerSize = 0;
    mx_fileSize = 0;
    mx_bitsPerSample = 0;
    mx_channels = 0;
    mx_samplingRate = 0;
}

long CReadWAVE::Clear() {
    long result = kWaveSuccess;
    // Tested on mx_fd and not on mx_open, since Open can fail while it holds a descriptor but has
    // not set mx_open yet.
    if (mx_fd != -1) {
        result = FileClose();
        if (result != kWaveSuccess) WAVE_LOG(kSource, "Can't Close...");
    }
    // Runs even when closing failed, so the object can be used again either way.
    Init();
    return result;
}

long CReadWAVE::SetFilename(const char* name) {
    Mutex::Guard lock(mx_mutex);
    // This test comes first: while a file is open even a null name gives kWaveBusy.
    if (mx_open) {
        WAVE_LOG(kSource, "Can't Set untill Close()");
        return kWaveBusy;
    }
    if (!name) {
        WAVE_LOG(kSource, "pFilename is NULL...");
        return kWaveNullArgument;
    }
    if (!IsAcceptedWaveName(name, true)) {
        WAVE_LOG(kSource, "The value of pFileName is invalid...");
        return kWaveInvalidValue;
    }
    std::snprintf(mx_filename, sizeof mx_filename, "%s", name);
    return kWaveSuccess;
}

long CReadWAVE::Open() {
    Mutex::Guard lock(mx_mutex);
    // A second Open changes nothing, not even the read offset.
    if (mx_open) return kWaveSuccess;
    if (mx_filename[0] == '\0') {
        WAVE_LOG(kSource, "The input filename isn't still set...");
        return kWaveNotReady;
    }
    // The name survives this failure, so Open can be tried again; the later failures go through
    // Clear and lose it.
    if (FileOpen(mx_filename) != kWaveSuccess) {
        WAVE_LOG(kSource, "Can't open read_file...");
        return kWaveOpenFailed;
    }
    unsigned long length = 0;
    // The end offset is the length. An empty file gets its own code here instead of the read
    // failure ReadHeader would give.
    if (FileSeek(0, SEEK_END) != kWaveSuccess || Position(&length) != kWaveSuccess) {
        WAVE_LOG(kSource, "Seek Error...");
        Clear();
        return kWaveSeekFailed;
    }
    if (length == 0) {
        WAVE_LOG(kSource, "File Size is 0...");
        Clear();
        return kWaveFileSizeInvalid;
    }
    // ReadHeader reads from the current offset, which the length check left at the end.
    if (FileSeek(0, SEEK_SET) != kWaveSuccess) {
        WAVE_LOG(kSource, "Seek Error...");
        Clear();
        return kWaveSeekFailed;
    }
    // The failing step's code is handed on, so a caller can tell a wrong chunk (kWaveWrongChunk)
    // from a file that ends too early (kWaveReadFailed).
    const long header = ReadHeader();
    if (header != kWaveSuccess) {
        WAVE_LOG(kSource, "Can't read WAVE_header...");
        Clear();
        return header;
    }
    if (mx_fileSize == 8) {  // RIFF size 0
        WAVE_LOG(kSource, "FileSize in HeaderInformation is invalid...");
        Clear();
        return kWaveRiffSizeInvalid;
    }
    // Set only once the whole header is accepted, so an open object has its header fields filled.
    mx_open = true;
    return kWaveSuccess;
}

long CReadWAVE::Read(char* buffer, unsigned long size) {
    Mutex::Guard lock(mx_mutex);
    if (!buffer) {
        WAVE_LOG(kSource, "pData is NULL...");
        return kWaveNullArgument;
    }
    if (!mx_open) {
        WAVE_LOG(kSource, "You must Open() before...");
        return kWaveNotReady;
    }
    // Only a negative count is a failure; near the end of the file fewer bytes may arrive with
    // kWaveSuccess. Reading does not stop at the end of the data chunk, so callers keep to
    // GetDataSize themselves.
    if (FileRead(buffer, size) < 0) {
        WAVE_LOG(kSource, "Read Error...");
        Clear();
        return kWaveReadFailed;
    }
    return kWaveSuccess;
}

long CReadWAVE::Seek(long offset, int whence) {
    Mutex::Guard lock(mx_mutex);
    if (!mx_open) {
        WAVE_LOG(kSource, "You must Open() before...");
        return kWaveNotReady;
    }
    // Offsets count from the start of the file, not of the samples: with a 44-byte header,
    // Seek(44, SEEK_SET) goes back to the first sample. A failure closes the file and drops the
    // name.
    if (FileSeek(offset, whence) != kWaveSuccess) {
        WAVE_LOG(kSource, "Seek Error...");
        Clear();
        return kWaveSeekFailed;
    }
    return kWaveSuccess;
}

long CReadWAVE::Close() {
    Mutex::Guard lock(mx_mutex);
    if (mx_open) Clear();
    return kWaveSuccess;
}

long CReadWAVE::GetFilePosition(unsigned long* position) {
    if (!position) {
        WAVE_LOG(kSource, "pPosition is NULL...");
        return kWaveNullArgument;
    }
    if (!mx_open) {
        WAVE_LOG(kSource, "Can't Get Position");
        return kWavePositionFailed;
    }
    // The header is included, so right after Open this equals GetHeaderSize. Unlike in Read and
    // Seek, a failure leaves the file open.
    if (Position(position) != kWaveSuccess) {
        WAVE_LOG(kSource, "Can't GetFilePosition...");
        return kWaveSeekFailed;
    }
    return kWaveSuccess;
}

long CReadWAVE::Position(unsigned long* position) {
    const off_t at = CurrentOffset(mx_fd);
    if (at < 0) return kWaveSeekFailed;
    *position = static_cast<unsigned long>(at);
    return kWaveSuccess;
}

// Like the other header getters it needs no open file: before Open and after Close it gives the 0
// stored by Init, with kWaveSuccess.
long CReadWAVE::GetSamplingRate(unsigned long* rate) {
    Mutex::Guard lock(mx_mutex);
    return CopyOut(rate, mx_samplingRate, "Argument is NULL...", WAVE_SITE(kSource));
}

long CReadWAVE::GetChannels(unsigned short* channels) {
    Mutex::Guard lock(mx_mutex);
    return CopyOut(channels, mx_channels, "Argument is NULL...", WAVE_SITE(kSource));
}

long CReadWAVE::GetBitsPerSample(unsigned short* bits) {
    Mutex::Guard lock(mx_mutex);
    return CopyOut(bits, mx_bitsPerSample, "pusBitsPerSample is NULL...", WAVE_SITE(kSource));
}

long CReadWAVE::GetFileSize(unsigned long* size) {
    Mutex::Guard lock(mx_mutex);
    return CopyOut(size, mx_fileSize, "Argument is NULL...", WAVE_SITE(kSource));
}

long CReadWAVE::GetHeaderSize(unsigned long* size) {
    Mutex::Guard lock(mx_mutex);
    return CopyOut(size, mx_headerSize, "Argument is NULL...", WAVE_SITE(kSource));
}

long CReadWAVE::GetDataSize(unsigned long* size) {
    Mutex::Guard lock(mx_mutex);
    return CopyOut(size, mx_dataSize, "Argument is NULL...", WAVE_SITE(kSource));
}

// Header parsing, from offset 0: "RIFF" size "WAVE", "fmt " chunk, any other chunks, "data" size.
long CReadWAVE::ReadHeader() {
    if (mx_fd == -1) {
        WAVE_LOG(kSource, "The input file isn't still opened...");
        return kWaveHeaderNotOpened;
    }
    // With a 16-byte fmt chunk and no extra chunks, the offset is 8, 12, 16, 36 and 44 after these
    // five steps. The first failure stops the chain.
    long result = confirmRIFF();
    if (result == kWaveSuccess) result = confirmWAVE();
    if (result == kWaveSuccess) result = confirmFmt();
    if (result == kWaveSuccess) result = analyzeFmt();
    if (result == kWaveSuccess) result = confirmData();
    return result;
}

long CReadWAVE::confirmRIFF() {
    char id[4];
    long result = ReadChunkId(id);
    if (result == kWaveSuccess) result = confirmString(id, "RIFF", "RIFF file");
    uint32_t size = 0;
    if (result == kWaveSuccess) result = ReadUint32(&size);
    // The stored size leaves out the id and the size field itself, hence 8 more: 24036 gives
    // 24044. Widening first keeps a size near the 32-bit limit from wrapping.
    if (result == kWaveSuccess) mx_fileSize = static_cast<uint64_t>(size) + 8;
    return result;
}

long CReadWAVE::confirmWAVE() {
    char id[4];
    long result = ReadChunkId(id);
    return result == kWaveSuccess ? confirmString(id, "WAVE", "WAVE file") : result;
}

long CReadWAVE::confirmFmt() {
    char id[4];
    long result = ReadChunkId(id);
    return result == kWaveSuccess ? confirmString(id, "fmt ", "fmt chunk") : result;
}

long CReadWAVE::analyzeFmt() {
    uint32_t fmtSize = 0;
    long result = ReadUint32(&fmtSize);
    if (result != kWaveSuccess) return result;
    // Fewer than 16 bytes cannot hold the PCM fields; reading on would take the next chunk's
    // bytes for them.
    if (fmtSize < kMinimumFmtSize) {
        WAVE_LOG(kSource, "This isn't %s...", "fmt chunk");
        return kWaveWrongChunk;
    }
    unsigned long start = 0;
    if (Position(&start) != kWaveSuccess) {
        WAVE_LOG(kSource, "Fail in lseek()...");
        return kWaveSeekFailed;
    }
    // These offsets are the ones in SerializeWaveHeader less 20, the start of the fmt body: 22, 24
    // and 34 become 2, 4 and 14.
    uint8_t fields[kMinimumFmtSize];
    result = ReadExactly(fields, sizeof fields);
    if (result != kWaveSuccess) return result;
    // Format tag (any), channels, rate, bytes per second and block align (not kept), bits.
    mx_channels = LittleEndian16(fields + 2);
    mx_samplingRate = LittleEndian32(fields + 4);
    mx_bitsPerSample = LittleEndian16(fields + 14);
    // The next chunk is found from the stated size, not from the 16 bytes read: a body of 18 bytes
    // starting at 20 puts it at 38.
    if (FileSeek(static_cast<long>(start) + PaddedSize(fmtSize), SEEK_SET) != kWaveSuccess) {
        WAVE_LOG(kSource, "Fail in lseek()...");
        return kWaveSeekFailed;
    }
    return kWaveSuccess;
}

// Skips chunks up to "data", then takes its size; the header ends after that size field.
long CReadWAVE::confirmData() {
    for (;;) {
        char id[4];
        long result = ReadChunkId(id);
        if (result != kWaveSuccess) return result;
        const int compared = StrCmp(id, "data", 4);
        if (compared < 0) {
            WAVE_LOG(kSource, "Fail in StrCmp()...");
            return kWaveReadFailed;
        }
        uint32_t size = 0;
        // Needed for other chunks as well, as it gives the distance to the next one.
        result = ReadUint32(&size);
        if (result != kWaveSuccess) return result;
        if (compared == 0) {
            unsigned long position = 0;
            if (Position(&position) != kWaveSuccess) {
                WAVE_LOG(kSource, "Fail in lseek()...");
                return kWaveSeekFailed;
            }
            // A chunk with 5 body bytes between "fmt " and "data" takes 8 + 6 bytes, which makes
            // the header size 58 instead of 44.
            mx_dataSize = size;
            mx_headerSize = position;
            return kWaveSuccess;
        }
        // Every pass moves forward by at least 8 bytes; past the end the next read fails.
        if (FileSeek(PaddedSize(size), SEEK_CUR) != kWaveSuccess) {
            WAVE_LOG(kSource, "Fail in lseek()...");
            return kWaveSeekFailed;
        }
    }
}

long CReadWAVE::confirmString(const char* bytes, const char* expected, const char* what) {
    const int compared = StrCmp(bytes, expected, 4);
    // A comparison that could not be made is a read failure; only a real difference means the
    // wrong chunk.
    if (compared < 0) {
        WAVE_LOG(kSource, "Fail in StrCmp()...");
        return kWaveReadFailed;
    }
    if (compared != 0) {
        WAVE_LOG(kSource, "This isn't %s...", what);
        return kWaveWrongChunk;
    }
    return kWaveSuccess;
}

// Gives 0 for equal, 1 for different and -1 when no comparison was possible, so callers test for
// the negative value before they take non-zero as different.
int CReadWAVE::StrCmp(const char* bytes, const char* text, unsigned long length) {
    if (!bytes || !text) {
        WAVE_LOG(kSource, " Pointer Argument is NULL...");
        return -1;
    }
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) {
        WAVE_LOG(kSource, "Can't memory allocate...");
        return -1;
    }
    // Chunk ids carry no terminator, which strcmp needs, so the copy gets one.
    std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    const int result = std::strcmp(copy, text) == 0 ? 0 : 1;
    std::free(copy);
    return result;
}

long CReadWAVE::ReadExactly(void* buffer, unsigned long size) {
    // A short count and -1 both differ from the size asked for, so a file that ends inside the
    // header fails here.
    if (FileRead(static_cast<char*>(buffer), size) != static_cast<long>(size)) {
        WAVE_LOG(kSource, "Read Error...");
        return kWaveReadFailed;
    }
    return kWaveSuccess;
}

long CReadWAVE::ReadUint32(uint32_t* value) {
    uint8_t bytes[4];
    const long result = ReadExactly(bytes, sizeof bytes);
    if (result == kWaveSuccess) *value = LittleEndian32(bytes);
    return result;
}

long CReadWAVE::ReadChunkId(char id[4]) { return ReadExactly(id, 4); }

long CReadWAVE::FileOpen(const char* name) {
    if (!name) {
        WAVE_LOG(kSource, "Argument is NULL...");
        return kWaveNullArgument;
    }
    // A descriptor still held would be lost when mx_fd is overwritten.
    if (mx_fd != -1) FileClose();
    return OpenWaveFile(name, O_RDONLY, 0, &mx_fd, WAVE_SITE(kSource));
}

long CReadWAVE::FileClose() { return CloseWaveFile(&mx_fd, WAVE_SITE(kSource)); }

long CReadWAVE::FileRead(char* buffer, unsigned long size) {
    if (mx_fd == -1 || !buffer) return -1;
    return ReadAll(mx_fd, buffer, size);
}

long CReadWAVE::FileSeek(long offset, int whence) {
    return SeekWaveFile(mx_fd, offset, whence, WAVE_SITE(kSource));
}
