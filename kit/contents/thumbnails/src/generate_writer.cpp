#include "galdor/generate_writer.h"

#include <fcntl.h>

#include <limits>

#include "galdor/bitmap_generator.h"
#include "wendal/file_io.h"

namespace kivo_middle_bitmap {

bool FileWriter::Write(const char* path, StreamPiece* piece, bool wait)
{
    if (mx_io == nullptr || path == nullptr || piece == nullptr) {
        return false;
    }
    if (!mx_io->Open(path, O_WRONLY | O_CREAT | O_TRUNC)) {
        return false;
    }
    // A short or failed write (a full disk) must not pass as a stored thumbnail.
    const bool written = mx_io->Write(piece, 0, nullptr) == piece->GetSize();
    const bool synced = !wait || mx_io->DataSync();
    const bool closed = mx_io->Close();
    return written && synced && closed;
}

long CreateIconFile(const BitmapGenerator& generator, IStreamFileIO* io, StreamPiece* piece, const char* path)
{
    if (path == nullptr || piece == nullptr || io == nullptr || !generator.SetToStreamPiece(piece)) {
        return -1;
    }
    return FileWriter(io).Write(path, piece, false) ? 0 : -1;
}

GenerateWriter::GenerateWriter(bool wide, const std::string& path, IFileIOFactory* factory, bool wideAvc)
    : mx_wide(wide), mx_path(path)
{
    if (factory == nullptr || (mx_fileio = factory->GetStreamFileIO(0)) == nullptr) {
        return;
    }
    mx_allocator = mx_fileio->GetLocalStreamPieceAllocator();
    if (mx_allocator == nullptr) {
        mx_fileio->Release();
        mx_fileio = nullptr;
        return;
    }
    mx_piece = mx_allocator->Allocate(wideAvc ? kThumbWideFileSize : kThumbFileSize);
    if (mx_piece == nullptr) {
        mx_allocator->Release();
        mx_allocator = nullptr;
        mx_fileio->Release();
        mx_fileio = nullptr;
    }
}

GenerateWriter::GenerateWriter(IStreamFileIO* fileio, StreamPiece* piece, const std::string& path)
    : mx_wide(true), mx_path(path), mx_fileio(fileio), mx_piece(piece)
{
}

GenerateWriter::~GenerateWriter()
{
    if (mx_allocator != nullptr) {
        mx_allocator->Deallocate(mx_piece);
        mx_allocator->Release();
        mx_fileio->Release();
    }
}

bool GenerateWriter::isWide() const
{
    return mx_piece != nullptr && mx_piece->GetSize() == static_cast<long long>(kThumbWideFileSize);
}

bool GenerateWriter::WriteDv(const unsigned char* difFrame, unsigned long frameSize)
{
    if (difFrame == nullptr) {
        return false;
    }
    return createIconFile(BitmapGenerator(difFrame, frameSize, mx_wide, false));
}

bool GenerateWriter::WriteDv(const unsigned char* difFrame)
{
    return WriteDv(difFrame, std::numeric_limits<unsigned long>::max());
}

bool GenerateWriter::WriteDvFromFile(const char* mxfPath)
{
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    if (factory == nullptr) {
        return false;
    }
    IStreamFileIO* io = factory->GetStreamFileIO(0);
    bool ok = false;
    if (io != nullptr) {
        io->SetFileInfo(nullptr);  // no file information: this platform's file I/O ignores it
        ok = createIconFile(BitmapGenerator(io, mxfPath, 0, mx_wide));
        io->Release();
    }
    factory->Release();
    return ok;
}

bool GenerateWriter::WriteAvc(const unsigned char* rgb565)
{
    if (rgb565 == nullptr) {
        return false;
    }
    return createIconFile(BitmapGenerator(rgb565, isWide()));
}

bool GenerateWriter::createIconFile(const BitmapGenerator& generator)
{
    if (mx_piece == nullptr || mx_fileio == nullptr || !generator.SetToStreamPiece(mx_piece)) {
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
    if (srcFactory == nullptr || info == nullptr || srcPath == nullptr || dstPath == nullptr || dstFactory == nullptr) {
        return -1;
    }
    IStreamFileIO* src = srcFactory->GetStreamFileIO(0);
    if (src == nullptr) {
        return -1;
    }
    IStreamFileIO* dst = dstFactory->GetStreamFileIO(0);
    if (dst == nullptr) {
        src->Release();
        return -1;
    }
    src->SetFileInfo(info);
    long result = -1;
    IStreamPieceAllocator* allocator = dst->GetLocalStreamPieceAllocator();
    if (allocator != nullptr) {
        const kivo_middle_bitmap::BitmapGenerator generator(src, srcPath, frame, wide);
        StreamPiece* piece = generator.GetNewStreamPiece(allocator);
        if (piece != nullptr) {
            result = kivo_middle_bitmap::FileWriter(dst).Write(dstPath, piece, true) ? 0 : -1;
            allocator->Deallocate(piece);
        }
        allocator->Release();
    }
    dst->Release();
    src->Release();
    return result;
}

long BmpCreateAvciIconFile(const unsigned char* rgb565, bool wide, IStreamFileIO* io, StreamPiece* piece,
                           const char* path)
{
    if (rgb565 == nullptr) {
        return -1;
    }
    return kivo_middle_bitmap::CreateIconFile(kivo_middle_bitmap::BitmapGenerator(rgb565, wide), io, piece,
                                              path);
}
