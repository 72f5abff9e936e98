/*
 * Turns video frames into BMP thumbnails and stores them as files. A BitmapGenerator describes the
 * source (a DV frame, a clip read through file I/O, or an RGB565 picture) and renders into a
 * StreamPiece, which FileWriter then writes to a path. GenerateWriter keeps one piece and one file
 * I/O for repeated use and answers with bool; the BmpCreateIconFile family does a single job with
 * the caller's objects and answers 0 or -1.
 */
#include "galdor/generate_writer.h"

#include <fcntl.h>

#include <limits>

#include "galdor/bitmap_generator.h"
#include "galdor_log.h"
#include "wendal/file_io.h"

namespace kivo_middle_bitmap {

// Once the file is open there is no early return: a failed write or sync is logged and the code
// still goes on to Close, so the file does not stay open. One call can therefore log several
// records.
bool FileWriter::Write(const char* path, StreamPiece* piece, bool wait)
{
    if (mx_io == nullptr || path == nullptr || piece == nullptr) {
        GALDOR_LOG_NULL(mx_io == nullptr ? "mx_io" : path == nullptr ? "path" : "piece");
        return false;
    }
    // O_TRUNC drops the old content at once, so a longer earlier file leaves no tail, but a
    // failure after this point does not bring the old thumbnail back.
    if (!mx_io->Open(path, O_WRONLY | O_CREAT | O_TRUNC)) {
        GALDOR_LOG("Cannot open the thumbnail file");
        return false;
    }
    // A short or failed write (a full disk) must not pass as a stored thumbnail.
    const long long count = mx_io->Write(piece, 0, nullptr);
    // With a piece of 10854 bytes and 10000 written, the record shows 0x00002710 expected
    // 0x00002A66; a count of -1 shows as 0xFFFFFFFF.
    const bool written = count == piece->GetSize();
    if (!written) {
        GALDOR_LOG_CHECK("mx_io->Write(piece, 0, nullptr)", count, piece->GetSize());
    }
    // Without wait, DataSync is not called and the step counts as passed.
    const bool synced = !wait || mx_io->DataSync();
    if (!synced) {
        GALDOR_LOG("DataSync failed");
    }
    const bool closed = mx_io->Close();
    if (!closed) {
        GALDOR_LOG("Close failed");
    }
    return written && synced && closed;
}

// The piece and the I/O stay the caller's, on failure too. The file is written without waiting for
// DataSync.
long CreateIconFile(const BitmapGenerator& generator, IStreamFileIO* io, StreamPiece* piece, const char* path)
{
    if (path == nullptr || piece == nullptr || io == nullptr) {
        GALDOR_LOG_NULL(path == nullptr ? "path" : piece == nullptr ? "piece" : "io");
        return -1;
    }
    if (!generator.SetToStreamPiece(piece)) {
        return -1;
    }
    return FileWriter(io).Write(path, piece, false) ? 0 : -1;
}

// The two flags are independent: wide is handed to the DV generators, while wideAvc only picks the
// piece size, from which isWide later answers for WriteAvc. A step that fails releases what was
// obtained before it and resets those pointers to null, so createIconFile refuses and the
// destructor does nothing.
GenerateWriter::GenerateWriter(bool wide, const std::string& path, IFileIOFactory* factory, bool wideAvc)
    : mx_wide(wide), mx_path(path)
{
    if (factory == nullptr) {
        return;  // a writer without a factory stays empty: its writes fail and log there
    }
    if ((mx_fileio = factory->GetStreamFileIO(0)) == nullptr) {
        GALDOR_LOG_NULL("mx_fileio");
        return;
    }
    mx_allocator = mx_fileio->GetLocalStreamPieceAllocator();
    if (mx_allocator == nullptr) {
        GALDOR_LOG_NULL("mx_allocator");
        mx_fileio->Release();
        mx_fileio = nullptr;
        return;
    }
    mx_piece = mx_allocator->Allocate(wideAvc ? kThumbWideFileSize : kThumbFileSize);
    if (mx_piece == nullptr) {
        GALDOR_LOG_ALLOCATION("Allocate");
        mx_allocator->Release();
        mx_allocator = nullptr;
        mx_fileio->Release();
        mx_fileio = nullptr;
    }
}

// Borrows the caller's I/O and piece. mx_allocator is not set here, and the destructor takes a
// non-null allocator as the sign that it owns all three.
GenerateWriter::GenerateWriter(IStreamFileIO* fileio, StreamPiece* piece, const std::string& path)
    : mx_wide(true), mx_path(path), mx_fileio(fileio), mx_piece(piece)
{
}

GenerateWriter::~GenerateWriter()
{
    if (mx_allocator != nullptr) {
        // The piece goes back before its allocator is released, and the allocator before the I/O
        // it came from.
        mx_allocator->Deallocate(mx_piece);
        mx_allocator->Release();
        mx_fileio->Release();
    }
}

// Judges by the size of the piece, not by mx_wide, so it also fits a piece supplied by the caller.
bool GenerateWriter::isWide() const
{
    return mx_piece != nullptr && mx_piece->GetSize() == static_cast<long long>(kThumbWideFileSize);
}

bool GenerateWriter::WriteDv(const unsigned char* difFrame, unsigned long frameSize)
{
    if (difFrame == nullptr) {
        GALDOR_LOG_NULL("difFrame");
        return false;
    }
    return createIconFile(BitmapGenerator(difFrame, frameSize, mx_wide, false));
}

bool GenerateWriter::WriteDv(const unsigned char* difFrame)
{
    // No length is known here, so the largest unsigned long is passed; the buffer must hold a
    // whole frame.
    return WriteDv(difFrame, std::numeric_limits<unsigned long>::max());
}

// Reads the clip's frame 0 through a factory and I/O of its own, leaving mx_fileio free for
// writing the thumbnail.
bool GenerateWriter::WriteDvFromFile(const char* mxfPath)
{
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    if (factory == nullptr) {
        GALDOR_LOG_NULL("factory");
        return false;
    }
    IStreamFileIO* io = factory->GetStreamFileIO(0);
    bool ok = false;
    if (io == nullptr) {
        GALDOR_LOG_NULL("io");
    } else {
        io->SetFileInfo(nullptr);  // no file information: this platform's file I/O ignores it
        // The temporary generator uses io, so rendering and writing both finish before io is
        // released.
        ok = createIconFile(BitmapGenerator(io, mxfPath, 0, mx_wide));
        io->Release();
    }
    factory->Release();
    return ok;
}

bool GenerateWriter::WriteAvc(const unsigned char* rgb565)
{
    if (rgb565 == nullptr) {
        GALDOR_LOG_NULL("rgb565");
        return false;
    }
    return createIconFile(BitmapGenerator(rgb565, isWide()));
}

// Renders over whatever the piece held before. The file I/O is required even when the path is
// empty and no file gets written.
bool GenerateWriter::createIconFile(const BitmapGenerator& generator)
{
    if (mx_piece == nullptr || mx_fileio == nullptr) {
        GALDOR_LOG_NULL(mx_piece == nullptr ? "mx_piece" : "mx_fileio");
        return false;
    }
    if (!generator.SetToStreamPiece(mx_piece)) {
        return false;
    }
    if (mx_path.empty()) {
        return true;  // the BMP stays in the piece for the caller
    }
    return FileWriter(mx_fileio).Write(mx_path.c_str(), mx_piece, false);
}

}  // namespace kivo_middle_bitmap

long BmpCreateIconFile(const unsigned char* difFrame, unsigned long frameSize, bool wide, IStreamFileIO* io,
                       StreamPiece* piece, const char* path, bool oddFrame)
{
    if (difFrame == nullptr) {
        GALDOR_LOG_NULL("difFrame");
        return -1;
    }
    return kivo_middle_bitmap::CreateIconFile(
        kivo_middle_bitmap::BitmapGenerator(difFrame, frameSize, wide, oddFrame), io, piece, path);
}

long BmpCreateIconFile(const unsigned char* difFrame, bool wide, IStreamFileIO* io, StreamPiece* piece,
                       const char* path, bool oddFrame)
{
    return BmpCreateIconFile(difFrame, std::numeric_limits<unsigned long>::max(), wide, io, piece, path, oddFrame);
}

long BmpCreateIconFile(IFileIOFactory* srcFactory, const SFileInfo* info, const char* srcPath, unsigned long frame,
                       bool wide, IFileIOFactory* dstFactory, const char* dstPath)
{
    const char* missing = srcFactory == nullptr ? "srcFactory"
                          : info == nullptr     ? "info"
                          : srcPath == nullptr  ? "srcPath"
                          : dstPath == nullptr  ? "dstPath"
                          : dstFactory == nullptr ? "dstFactory"
                                                  : nullptr;
    // Only the first null in the order above is logged: with srcPath and dstFactory both null, the
    // record names srcPath.
    if (missing != nullptr) {
        GALDOR_LOG_NULL(missing);
        return -1;
    }
    IStreamFileIO* src = srcFactory->GetStreamFileIO(0);
    if (src == nullptr) {
        GALDOR_LOG_NULL("src");
        return -1;
    }
    IStreamFileIO* dst = dstFactory->GetStreamFileIO(0);
    if (dst == nullptr) {
        GALDOR_LOG_NULL("dst");
        src->Release();
        return -1;
    }
    // Set before the generator reads from src.
    src->SetFileInfo(info);
    long result = -1;
    IStreamPieceAllocator* allocator = dst->GetLocalStreamPieceAllocator();
    if (allocator == nullptr) {
        GALDOR_LOG_NULL("allocator");
    } else {
        const kivo_middle_bitmap::BitmapGenerator generator(src, srcPath, frame, wide);
        StreamPiece* piece = generator.GetNewStreamPiece(allocator);
        // A null piece leaves result at -1, and the releases below still run.
        if (piece != nullptr) {
            // Unlike the other writers here, this one waits for DataSync, so 0 also means that the
            // sync succeeded.
            result = kivo_middle_bitmap::FileWriter(dst).Write(dstPath, piece, true) ? 0 : -1;
            allocator->Deallocate(piece);
        }
        allocator->Release();
    }
    dst->Release();
    src->Release();
    return result;
}

// The caller states wide directly, whereas GenerateWriter::WriteAvc derives it from the piece
// size.
long BmpCreateAvciIconFile(const unsigned char* rgb565, bool wide, IStreamFileIO* io, StreamPiece* piece,
                           const char* path)
{
    if (rgb565 == nullptr) {
        GALDOR_LOG_NULL("rgb565");
        return -1;
    }
    return kivo_middle_bitmap::CreateIconFile(kivo_middle_bitmap::BitmapGenerator(rgb565, wide), io, piece,
                                              path);
}
