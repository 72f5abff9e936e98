// Common reader of the library's OP-Atom files: one clip-wrapped essence element behind the
// header partition, the header metadata and one body partition pack, all within the file's
// first 32768 bytes. It opens a named file through the caller's stream file, locates the
// essence, streams it out piece by piece and answers local-item queries against the header.
//
// Derived readers (video, audio, header editing) override ReadHeader to take their own values
// after the base one, and may override Close and GetOpenFlag.
#pragma once

#include "mostel/mutex.h"
#include "vardo/mxf_types.h"

class CPartition;
class IStreamFileIO;
class StreamPiece;

class CReadMXFBase {
public:
    // File-type codes of GetFileType.
    static constexpr unsigned long kFileTypeOther = 0x20000;
    static constexpr unsigned long kFileTypeVideo = 0x20001;
    static constexpr unsigned long kFileTypeAudio = 0x20002;
    // The bytes from the start of the file that hold everything up to the essence.
    static constexpr unsigned int kHeaderAreaSize = 0x8000;
    // File names are kept in a buffer of this size, terminator included.
    static constexpr unsigned int kMaxFilename = 256;

    CReadMXFBase();
    virtual ~CReadMXFBase();

    CReadMXFBase(const CReadMXFBase&) = delete;
    CReadMXFBase& operator=(const CReadMXFBase&) = delete;

    // Under the lock: opens the stored file name on `io` with GetOpenFlag(); with `readHeader`
    // runs ReadHeader(). 0; 0xFFF8FFFE for a null io; 0xFFF8FFFB when the open fails; the
    // ReadHeader result otherwise (0xFFF8FFF9, an empty essence, leaves the file open with the
    // header read; any other failure closes it).
    virtual long Open(IStreamFileIO* io, bool readHeader);
    // Under the lock: FileClose; 0.
    virtual long Close();
    // Under the lock: fills `piece` from the current position; the bytes read, or -1 (not
    // open; and, after closing the file, a null piece, the end of the file or a read failure).
    virtual long long Read(StreamPiece* piece);
    // Reads the header partition, the body partition and the essence element's key and length
    // from the first 32768 bytes (all of a shorter file) and leaves the file at the first essence
    // byte. A KLV fill item right behind either partition pack is stepped over. An essence whose
    // declared length runs past the end of the file counts only the bytes the file holds. 0
    // (also when not open or already read); 0xFFF8FFF9 for an empty essence, the file left open;
    // otherwise the file is closed and the result is 0xFFF8FFFB (read), 0xFFF8FFFE (a pack that
    // does not decode) or 0xFFF8FFFF (not OP-Atom, a position outside the bytes read, or an
    // essence element followed by another: frame-wrapped essence).
    virtual long ReadHeader();
    // The open mode for the stream: read only.
    virtual int GetOpenFlag();

    // True when `label` is `known` or differs from it only in the wrapping it names (frame or
    // clip): the layout read from the file, one essence element, decides how frames lie.
    static bool IsContainer(const MXFKEYTag& label, const MXFKEYTag& known);
    // True for the AES3 and broadcast-wave sound containers, either wrapping.
    static bool IsSoundContainer(const MXFKEYTag& label);

    // Copies the path; 0xFFF8FFFE for a null path or one of kMaxFilename bytes or more.
    long SetFilename(const char* path);
    const char* GetFilename() const { return mx_filename; }
    bool IsOpened() const { return mx_opened; }
    bool IsReadHeader() const { return mx_headerRead; }
    // True when the header holds item 0x8001 in a DMS-1 clip or scene framework set.
    bool IsValidDMS();

    // Not open: 0xFFF8FFFC; null: 0xFFF8FFFE; a failing seek: 0xFFF8FFFB. GetFileSize leaves
    // the position at the end of the file; GetFileOffset answers the current position.
    long GetFileOffset(long long* out);
    long GetFileSize(long long* out);
    // Header not read: 0xFFF8FFFC; null: 0xFFF8FFFE.
    long GetFileType(unsigned long* out);
    long GetDataSize(long long* out);
    long GetDataOffset(unsigned long* out);

    // Closes the stream's file when one is open and forgets the stream; 0.
    long FileClose();

    // Local item `tag` of the first header set with `key`, searched in the bytes before the
    // essence. With a buffer, `*length` gives the buffer's capacity and receives the value's
    // length, and the value is copied. Without one, `*length` (when given) receives the length
    // and `*offset` (when given) the value's position in the file. The read position is kept.
    // 0; 0xFFF8FFFC header not read; 0xFFF8FFFE a buffer without a length, or too small;
    // 0xFFF8FFFB a piece cannot be had or read; 0xFFF8FFF9 set or item absent.
    long ReadMetadata(MXFKEYTag key, unsigned short tag, void* buffer, unsigned long* length, long long* offset);

protected:
    char mx_filename[kMaxFilename];
    IStreamFileIO* mx_io = nullptr;
    bool mx_headerRead = false;
    bool mx_opened = false;
    unsigned int mx_dataOffset = 0;
    long long mx_dataSize = 0;
    MXFKEYTag mx_essenceContainer{};
    Mutex mx_mutex;

private:
    // Where the partition that follows `pack` (at `packPos`) and its header and index bytes
    // begins, behind a KLV fill item that may follow the pack; false when outside the area.
    static bool StepOverPartition(CPartition& pack, const unsigned char* area, size_t areaLength, long long packPos,
                                  long long& next);
    // True when an essence element's key starts at `position` of the file.
    bool IsEssenceElementAt(long long position, long long fileSize);
};
