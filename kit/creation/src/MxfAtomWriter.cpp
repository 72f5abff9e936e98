/*
 * Writes a single MXF file through a library object, from opening it in the constructor to closing
 * it and changing its header afterwards. Pieces pass through Write. ReadBack takes the trailing
 * bytes out into a piece that the writer then holds until WriteBack returns them to the file.
 * Close saves duration, data offset and size, so the getters still answer once the file is
 * finished. The writer owns the library object, the stream and its own clone of the factory.
 */
#include <ostwin/mxf_atom_writer.h>

#include <ostwin/identification.h>

#include <vardo/create_mxf.h>
#include <vardo/modify_mxf_header.h>
#include <wendal/file_io.h>

#include <cstring>
#include <string>

#include "CreatorError.h"

// The stream layer's file-information record: its first word names the kind of file.
struct SFileInfo {
    unsigned long kind;
};

namespace kivo_middle_creator {

namespace {
constexpr const char kSource[] = "MxfAtomWriter";
}

MxfAtomWriter::MxfAtomWriter(CCreateMXFBase* mxf, IFileIOFactory* factory,
                             unsigned long fileKind, const char* fileName, Hook* hook)
    : mx_hook(hook) {
    mx_fileIOFactory = factory ? factory->Clone() : nullptr;
    // No destructor runs for an object whose constructor throws, so the handler must release the
    // clone and the stream itself. This is why the argument checks stand inside the block too.
    try {
        if (!mxf) OSTWIN_THROW("Mxf is 0");
        if (!mx_fileIOFactory) OSTWIN_THROW("FileIOFactory is 0");
        mx_fileIO = mx_fileIOFactory->GetStreamFileIO(0);
        if (!mx_fileIO) OSTWIN_THROW("FileIO is 0");
        if (!fileName) OSTWIN_THROW("FileName is 0");
        // A length equal to kFileNameSize is refused as well, because the terminator needs the
        // last place.
        if (std::strlen(fileName) >= kFileNameSize) OSTWIN_THROW("FileName is too long");
        std::strcpy(mx_fileName, fileName);
        const SFileInfo info{fileKind};
        mx_fileIO->SetFileInfo(&info);
        OSTWIN_CHECK(mxf->Open(mx_fileIO, true));
    } catch (...) {
        releaseStream();
        throw;
    }
    // Taken over only after a successful open. Until then the library object belongs to the
    // caller, who frees it on failure.
    mx_mxf = mxf;
}

MxfAtomWriter::~MxfAtomWriter() {
    DestroyPiece(mx_readBackPiece);
    // The library object was opened on the stream, so it must go before the stream is released.
    delete mx_mxf;
    releaseStream();
}

void MxfAtomWriter::releaseStream() {
    if (mx_fileIO) mx_fileIO->Release();
    mx_fileIO = nullptr;
    if (mx_fileIOFactory) mx_fileIOFactory->Release();
    mx_fileIOFactory = nullptr;
}

long long MxfAtomWriter::Write(TransmitBuffer& buffer) {
    StreamPiece* piece = buffer.GetStreamPiece();
    // The hook sees each piece before it is written, always with true as second argument. If it
    // throws, the piece does not get into the file.
    if (mx_hook) mx_hook->Write(piece, true);
    return mx_mxf->Write(piece, 0);
}

void MxfAtomWriter::Close() {
    // A second call ends here and leaves the saved values as they are.
    if (!mx_mxf->IsOpened()) return;
    // The three values are read while the file is still open, and they remain even if the library
    // then fails to close it.
    mx_duration = GetDuration();
    mx_dataOffset = GetDataOffset();
    mx_dataSize = GetDataSize();
    // A file the library could not finish is reported: no clip over a broken file.
    OSTWIN_CHECK(mx_mxf->Close());
}

unsigned long long MxfAtomWriter::GetReadBackSize() { return mx_mxf->GetReadBackSize(); }

bool MxfAtomWriter::ReadBack(StreamPiece* piece) {
    // One piece can be held at a time, so WriteBack must come before the next ReadBack. The piece
    // passes to this object only when the answer is true; after false the caller still has it.
    if (mx_readBackPiece) return false;
    try {
        if (!piece) OSTWIN_THROW("piece is null");
        // A piece of another size is refused before the library sees it: the library closes
        // its file on a mismatch, which would end the recording.
        const unsigned long long trailing = mx_mxf->GetReadBackSize();
        // With nothing trailing, a piece of any size is accepted. Otherwise the sizes must match
        // exactly.
        if (trailing != 0 && static_cast<unsigned long long>(piece->GetSize()) != trailing)
            OSTWIN_THROW("ReadBack Error");
        const long long read = mx_mxf->ReadBack(piece);
        if (read < 0) OSTWIN_THROW("ReadBack Error");
        mx_readBackPiece = piece;
        mx_readBackBytes = read;
        return true;
    } catch (const kivo_middle_common::Exception&) {
        return false;
    }
}

bool MxfAtomWriter::WriteBack() {
    if (!mx_readBackPiece) return false;
    try {
        // Exactly the bytes ReadBack took out: none when the essence ended on a cluster boundary.
        if (mx_readBackBytes > 0 && mx_mxf->Write(mx_readBackPiece, 3) != mx_readBackBytes)
            OSTWIN_THROW("FAIL to write ReadBack data");
    } catch (const kivo_middle_common::Exception&) {
        // The piece and its byte count are kept, so the call can be repeated, and the destructor
        // frees the piece if it never succeeds.
        return false;
    }
    DestroyPiece(mx_readBackPiece);
    mx_readBackPiece = nullptr;
    mx_readBackBytes = 0;
    return true;
}

bool MxfAtomWriter::DataSync() { return mx_mxf->DataSync() == 0; }

bool MxfAtomWriter::RegisterCallback(IFileIOCallback* callback) {
    return mx_mxf->RegisterCallback(callback) == 0;
}

unsigned long long MxfAtomWriter::GetDuration() {
    // Zero stands for not saved yet, and the library is asked. If it cannot answer, the result is
    // 0.
    if (mx_duration != 0) return mx_duration;
    unsigned long long frames = 0;
    if (mx_mxf->GetTotalDuration(&frames) != 0) return 0;
    return frames;
}

unsigned long long MxfAtomWriter::GetDataOffset() {
    if (mx_dataOffset != 0) return mx_dataOffset;
    unsigned long long offset = 0;
    mx_mxf->GetDataOffset(&offset);
    return offset;
}

unsigned long long MxfAtomWriter::GetDataSize() {
    if (mx_dataSize != 0) return mx_dataSize;
    long long size = 0;
    // A negative size is turned into 0, since the cast below would make it an enormous number.
    if (mx_mxf->GetTotalDataSize(&size) != 0 || size < 0) return 0;
    return static_cast<unsigned long long>(size);
}

void MxfAtomWriter::SetShotUmid(const MXFUMIDTag& umid) {
    // An open file takes the UMID through the library object. After closing, the header on disk is
    // edited instead, found by the name copied in the constructor.
    if (mx_mxf->IsOpened())
        OSTWIN_CHECK(mx_mxf->SetShotUMID(umid));
    else
        modifyHeader(umid);
}

void MxfAtomWriter::modifyHeader(const MXFUMIDTag& umid) {
    CModifyMXFHeaderData editor;
    OSTWIN_CHECK(editor.SetShotUMID(umid));
    OSTWIN_CHECK(editor.Save(mx_fileName));
}

void MxfAtomWriter::SetStartTimecode(CTimecode& timecode) {
    OSTWIN_CHECK(mx_mxf->SetStartTimecode(timecode));
}

void MxfAtomWriter::SetIdentification(const Identification& identification) {
    identification.SetToMxf(*mx_mxf);
}

void MxfAtomWriter::SetDms1(Dms1& dms1) {
    const std::string name(dms1.GetPackageName());
    OSTWIN_CHECK(mx_mxf->SetPackageName(name));
    // Clips that carry only a package name have no metadata object, and the call is left out for
    // them.
    if (CDescriptiveMetadata* metadata = dms1.GetDescriptiveMetadata())
        OSTWIN_CHECK(mx_mxf->SetDescriptiveMetadata(*metadata));
}

}  // namespace kivo_middle_creator
