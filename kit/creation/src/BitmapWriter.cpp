/*
 * Makes a clip's thumbnail through the generator and can remove its file again when the clip is
 * given up. A picture stored by SetData takes the place of the frame in each later Write, and
 * Write notes for Discard whether the file is new.
 */
#include <ostwin/bitmap_writer.h>

#include <galdor/generate_writer.h>
#include <hollin/essence_factory.h>
#include <wendal/directory.h>
#include <wendal/file_io.h>

#include <sys/stat.h>

#include <cassert>
#include <cstring>

#include "CreatorError.h"

namespace kivo_middle_creator {

namespace {
constexpr const char kSource[] = "BitmapWriter";
}

BitmapWriter::BitmapWriter(bool wide, const std::string& fileName, IFileIOFactory* factory,
                           kivo_middle_clip_manager::ICompoundWriter* compoundWriter)
    : mx_factory(factory),
      mx_fileName(fileName),
      mx_compoundWriter(compoundWriter),
      mx_generator(std::make_unique<kivo_middle_bitmap::GenerateWriter>(
          wide, fileName, factory, compoundWriter != nullptr)) {}

BitmapWriter::~BitmapWriter() = default;

// Copies exactly kPictureSize bytes, so the source must hold that many and may be freed
// afterwards.
void BitmapWriter::SetData(const void* picture) {
    if (!mx_picture) mx_picture = std::make_unique<unsigned char[]>(kPictureSize);
    std::memcpy(mx_picture.get(), picture, kPictureSize);
}

bool BitmapWriter::Write(const unsigned char* frame, unsigned long size) {
    assert(mx_generator);
    // The generator writes the file over whatever has its name: only a file that was not there is ours.
    struct stat info {};
    // Must run before the generator creates the file. A repeated Write finds the first one's file
    // and leaves the flag set.
    if (!mx_fileName.empty() && ::stat(mx_fileName.c_str(), &info) != 0) mx_fileMade = true;
    if (mx_picture) {
        if (!mx_generator->WriteAvc(mx_picture.get())) OSTWIN_THROW("WriteAvc");
    } else if (!mx_generator->WriteDv(frame, size)) {
        OSTWIN_THROW("WriteDv");
    }
    if (mx_compoundWriter) {
        StreamPiece* piece = mx_generator->GetStreamPiece();
        if (!piece || !mx_compoundWriter->WriteThumbnail(piece->GetPointer()))
            OSTWIN_THROW("WriteThumbnail");
    }
    return true;
}

void BitmapWriter::Discard() {
    if (!mx_fileMade || !mx_factory) return;
    IDirectoryOp* op = mx_factory->GetDirectoryOp();
    if (!op) return;
    // The flag survives a failed unlink, so another Discard can retry; after success, further
    // calls do nothing.
    if (op->Unlink(mx_fileName.c_str())) mx_fileMade = false;
    op->Release();
}

}  // namespace kivo_middle_creator
