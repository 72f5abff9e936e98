// The public thumbnail writer: lays a BMP into its stream piece and, with a target path, stores
// the piece as a file.
#pragma once

#include <string>

class IFileIOFactory;
class IStreamFileIO;
class IStreamPieceAllocator;
class StreamPiece;

namespace kivo_middle_bitmap {

class BitmapGenerator;

class GenerateWriter {
public:
    // With a factory the writer owns a stream file I/O, its local allocator and a piece of
    // 10854 bytes (wideAvc) or 14454; a failing step leaves it empty.
    GenerateWriter(bool wide, const std::string& path, IFileIOFactory* factory, bool wideAvc);
    // Borrows the file I/O and the piece.
    GenerateWriter(IStreamFileIO* fileio, StreamPiece* piece, const std::string& path);
    ~GenerateWriter();
    GenerateWriter(const GenerateWriter&) = delete;
    GenerateWriter& operator=(const GenerateWriter&) = delete;

    // One DV DIF frame of `frameSize` bytes; false when it cannot be decoded or its BMP does
    // not fit the piece.
    bool WriteDv(const unsigned char* difFrame, unsigned long frameSize);
    // The caller vouches that the buffer holds the whole frame of its family.
    bool WriteDv(const unsigned char* difFrame);
    // The first frame of a DV OP-Atom MXF file.
    bool WriteDvFromFile(const char* mxfPath);
    // An 80x45 RGB565 picture (7200 bytes).
    bool WriteAvc(const unsigned char* rgb565);
    StreamPiece* GetStreamPiece() const { return mx_piece; }
    bool isWide() const;

private:
    bool createIconFile(const BitmapGenerator& generator);

    bool mx_wide;
    std::string mx_path;
    IStreamFileIO* mx_fileio = nullptr;
    StreamPiece* mx_piece = nullptr;
    IStreamPieceAllocator* mx_allocator = nullptr;
};

// Stores a stream piece as a file through one stream file I/O it does not own.
class FileWriter {
public:
    explicit FileWriter(IStreamFileIO* io) : mx_io(io) {}
    // True only when the whole piece was written and the file closed.
    bool Write(const char* path, StreamPiece* piece, bool wait);

private:
    IStreamFileIO* mx_io;
};

// -1, or 0 once the generator's BMP is in the piece and written to the path.
long CreateIconFile(const BitmapGenerator& generator, IStreamFileIO* io, StreamPiece* piece, const char* path);

}  // namespace kivo_middle_bitmap

long BmpCreateIconFile(const unsigned char* difFrame, unsigned long frameSize, bool wide, IStreamFileIO* io,
                       StreamPiece* piece, const char* path, bool oddFrame);
// The caller vouches that the buffer holds the whole frame of its family.
long BmpCreateIconFile(const unsigned char* difFrame, bool wide, IStreamFileIO* io, StreamPiece* piece,
                       const char* path, bool oddFrame);
struct SFileInfo;
// The BMP of one frame of a DV OP-Atom MXF file written to dstPath: 0, or -1.
long BmpCreateIconFile(IFileIOFactory* srcFactory, const SFileInfo* info, const char* srcPath, unsigned long frame,
                       bool wide, IFileIOFactory* dstFactory, const char* dstPath);
long BmpCreateAvciIconFile(const unsigned char* rgb565, bool wide, IStreamFileIO* io, StreamPiece* piece,
                           const char* path);
