// The file writers of the clip XML.
#include "hollin/xml/clip_writer.h"

#include <fcntl.h>

#include <hollin/essence_factory.h>
#include <hollin/xml/xml_document.h>
#include <wendal/directory.h>

#include "ClipLog.h"
#include "HeldObject.h"

// The stream layer's file-information record: its first field names the kind of file (4, a
// metadata text). This platform's layer takes the record without reading it.
struct SFileInfo {
    unsigned long kind;
};

namespace kivo_middle_clip_parser {

namespace {

// O_TRUNC discards the old content at opening, so a file opened with these flags is lost if the
// write then fails. NormalFileWriter therefore opens only its temporary file.
constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC;

const char kWriteFailed[] = "Fail to write XML file.";

using kivo_middle_clip_manager::Held;

// The whole text into `path`; 0, WRITER_ERR_OPEN or WRITER_ERR_WRITE.
long writeWhole(IFileIOFactory* factory, const std::string& path, const std::string& xml) {
    Held<IFileIO> file(factory->GetFileIO(true));
    HOLLIN_REFUSE_AT("Write", !file.object, WRITER_ERR_OPEN, kWriteFailed);
    HOLLIN_REFUSE_AT("Write", !file.object->Open(path.c_str(), kWriteFlags), WRITER_ERR_OPEN,
                     kWriteFailed);
    const long written = file.object->Write(xml.data(), xml.size());
    // The file is closed before the count is judged, so a failed write does not leave it open.
    const bool closed = file.object->Close();
    // A short write is a failure too: 60 of 100 bytes gives WRITER_ERR_WRITE. The sign is tested
    // before the cast, which would turn a negative result into a huge count.
    HOLLIN_REFUSE_AT("Write", written < 0 || static_cast<unsigned long>(written) != xml.size(),
                     WRITER_ERR_WRITE, kWriteFailed);
    HOLLIN_REFUSE_AT("Write", !closed, WRITER_ERR_WRITE, kWriteFailed);
    return 0;
}

}  // namespace

// ---- normal

std::string NormalFileWriter::TemporaryPath(const std::string& path) { return path + ".tmp"; }

// The text goes to a temporary file beside the target, and only the rename touches the target, so
// a failed write leaves the previous XML in place. The close argument has no effect, as nothing
// stays open between calls.
long NormalFileWriter::Write(const std::string& path, const std::string& xml,
                             IFileIOFactory* factory, bool) {
    HOLLIN_REFUSE_IF(!factory, WRITER_ERR_OPEN, "Hollin module error occurred.");
    const std::string temporary = TemporaryPath(path);
    // Obtained before anything is written, so that a missing directory object is refused without
    // leaving a temporary file behind.
    Held<IDirectoryOp> directory(factory->GetDirectoryOp());
    HOLLIN_REFUSE_IF(!directory.object, WRITER_ERR_OPEN, "Hollin module error occurred.");
    const long status = writeWhole(factory, temporary, xml);
    if (status == 0 && directory.object->Rename(temporary.c_str(), path.c_str())) return 0;
    // Serves both a failed write and a failed rename. Its result is ignored, since after a failed
    // open there may be no file to remove.
    directory.object->Unlink(temporary.c_str());
    if (status != 0) return status;  // logged where it failed
    HOLLIN_LOG_ERROR(kWriteFailed);
    return WRITER_ERR_WRITE;
}

// ---- direct

DirectFileWriter::~DirectFileWriter() {
    if (mx_pStream) mx_pStream->Close();
    Release();
}

// Later texts overwrite the earlier one from the start of the open file, so a shorter text must
// cover the old tail. With a one-character line end, 120 characters over an old 200 grow by 50
// blanks and a line end to 171, then by 28 and a line end to 200.
std::string DirectFileWriter::Padded(const std::string& xml, unsigned long lastSize) {
    const std::string& lineEnd = CXMLDocument::GetNewLine();
    std::string text = xml;
    while (text.size() < lastSize) {
        // The one subtracted leaves room for the line end. It cannot wrap, since the loop runs
        // only while the text is shorter.
        unsigned long blanks = lastSize - text.size() - 1;
        if (blanks > 50) blanks = 50;
        text.append(blanks, ' ');
        text += lineEnd;
    }
    if (text.size() % 2 != 0) text += lineEnd;
    return text;
}

// Only the first call opens the file; while the stream is kept, later calls reuse it and ignore
// path and factory. After a failure everything is given up, and the caller gets the write's own
// status, not that of the cleanup.
long DirectFileWriter::Write(const std::string& path, const std::string& xml,
                             IFileIOFactory* factory, bool close) {
    if (!mx_pStream) {
        const long status = open(path, factory);
        if (status != 0) return status;
    }
    const long status = writeText(xml);
    if (status != 0) {
        CloseAndRelease();
        return status;
    }
    return close ? CloseAndRelease() : 0;
}

long DirectFileWriter::open(const std::string& path, IFileIOFactory* factory) {
    HOLLIN_REFUSE_IF(!factory || mx_pStream, WRITER_ERR_OPEN, "Hollin module error occurred.");
    IStreamFileIO* stream = factory->GetStreamFileIO(0);
    HOLLIN_REFUSE_IF(!stream, WRITER_ERR_OPEN, "Can't allocate memory.");
    const SFileInfo info{4};
    // Each failing step undoes just what was done before it: release alone until the file is open,
    // then close and release. mx_pStream is set only after the last step, so it never holds a
    // half-prepared stream.
    if (!stream->SetFileInfo(&info)) {
        stream->Release();
        HOLLIN_LOG_ERROR("Hollin module error occurred.");
        return WRITER_ERR_OPEN;
    }
    if (!stream->Open(path.c_str(), kWriteFlags)) {
        stream->Release();
        HOLLIN_LOG_ERROR("Can't open file in write mode(file path = %s).", path.c_str());
        return WRITER_ERR_OPEN;
    }
    if (!stream->RegisterCallback(this)) {
        stream->Close();
        stream->Release();
        HOLLIN_LOG_ERROR("Hollin module error occurred.");
        return WRITER_ERR_OPEN;
    }
    mx_pStream = stream;
    mx_ulLastSize = 0;
    return 0;
}

long DirectFileWriter::writeText(const std::string& xml) {
    const std::string text = Padded(xml, mx_ulLastSize);
    // Fetched once and kept until Release, because the pieces still in the queue must go back to
    // the allocator they came from.
    if (!mx_pAllocator) {
        mx_pAllocator = mx_pStream->GetLocalStreamPieceAllocator();
        HOLLIN_REFUSE_IF(!mx_pAllocator, WRITER_ERR_WRITE, "Can't allocate memory.");
    }
    StreamPiece* piece = mx_pAllocator->Allocate(text.size());
    HOLLIN_REFUSE_IF(!piece, WRITER_ERR_WRITE, "Can't allocate memory.");
    // The piece is not queued yet, so it can be freed directly. Once queued, it must be freed
    // under the mutex, as the completion may get there first.
    if (piece->Write(0, text.data(), static_cast<long long>(text.size())) != 0) {
        mx_pAllocator->Deallocate(piece);
        HOLLIN_LOG_ERROR("Hollin module error occurred.");
        return WRITER_ERR_WRITE;
    }
    {
        // The piece must be queued before the write starts, or an early completion would not find
        // it. The guard ends before the write because the callback takes the same mutex.
        Mutex::Guard guard(mx_mutex);
        mx_pieces.push_back(piece);
    }
    // The completion may come before Write returns, on this thread or another.
    const long long written = mx_pStream->Write(piece, 0, nullptr);
    if (written != static_cast<long long>(text.size())) {
        takeBack(piece);
        HOLLIN_LOG_ERROR(kWriteFailed);
        return WRITER_ERR_WRITE;
    }
    // The padded size is kept, not that of the XML, so the covered length never shrinks while the
    // stream is open.
    mx_ulLastSize = text.size();
    // Brings the next text back over this one.
    HOLLIN_REFUSE_IF(mx_pStream->Seek(0, SEEK_SET) != 0, WRITER_ERR_WRITE, kWriteFailed);
    return 0;
}

// A piece whose write failed: still queued unless its completion already freed it.
void DirectFileWriter::takeBack(StreamPiece* piece) {
    Mutex::Guard guard(mx_mutex);
    for (auto at = mx_pieces.begin(); at != mx_pieces.end(); ++at) {
        if (*at == piece) {
            mx_pieces.erase(at);
            mx_pAllocator->Deallocate(piece);
            return;
        }
    }
}

// A failed completion frees nothing; it only sets mx_bError, which Release reports later, and the
// piece stays queued for takeBack or Release. A good one frees the front piece, which relies on
// completions coming in the order of the writes.
void DirectFileWriter::CallbackForWriteComplete(unsigned long, int failed, int) {
    if (failed != 0) {
        Mutex::Guard guard(mx_mutex);
        mx_bError = true;
        return;
    }
    Mutex::Guard guard(mx_mutex);
    if (mx_pAllocator && !mx_pieces.empty()) {
        mx_pAllocator->Deallocate(mx_pieces.front());
        mx_pieces.pop_front();
    }
}

long DirectFileWriter::Close() {
    if (!mx_pStream) return 0;
    mx_ulLastSize = 0;
    HOLLIN_REFUSE_IF(!mx_pStream->Close(), WRITER_ERR_WRITE, kWriteFailed);
    return 0;
}

long DirectFileWriter::Release() {
    // Pieces go back first, then the allocator, then the stream, as each depends on the next.
    // Cleared pointers make a repeated call harmless.
    for (StreamPiece* piece : mx_pieces) mx_pAllocator->Deallocate(piece);
    mx_pieces.clear();
    if (mx_pAllocator) mx_pAllocator->Release();
    mx_pAllocator = nullptr;
    if (mx_pStream) mx_pStream->Release();
    mx_pStream = nullptr;
    mx_ulLastSize = 0;
    bool failed = false;
    {
        Mutex::Guard guard(mx_mutex);
        // Read and cleared together, so a failed completion is reported once and does not spoil
        // the next file.
        failed = mx_bError;
        mx_bError = false;
    }
    HOLLIN_REFUSE_IF(failed, WRITER_ERR_WRITE, kWriteFailed);
    return 0;
}

// Release runs even if closing failed; the closing error takes precedence.
long DirectFileWriter::CloseAndRelease() {
    const long closed = Close();
    const long released = Release();
    return closed != 0 ? closed : released;
}

// ---- one file

namespace {

constexpr unsigned long kMaxCompoundText = 0xFFFF;  // the compound writer takes a 16-bit size

// The caller passes its own __func__, since used here it would name this helper in the log.
void failIn(const char* function, const char* step) {
    HOLLIN_LOG_AT(function, kivo_middle_common::LOG_NOTICE, "Fail in %s", step);
}

}  // namespace

OneFileWriter::OneFileWriter(kivo_middle_clip_manager::IClip& clip, bool flag)
    : mx_pWriter(kivo_middle_clip_manager::CEssenceFactory::CreateWriter(clip, flag)) {}

OneFileWriter::~OneFileWriter() { delete mx_pWriter; }

long OneFileWriter::Write(const std::string& path, const std::string& xml, IFileIOFactory*,
                          bool close) {
    HOLLIN_REFUSE_IF(!mx_pWriter, WRITER_ERR_ONE_FILE, "mx_writer is null pointer");
    // Tested before opening, so a text that is too long never touches the file: 65535 bytes pass,
    // 65536 are refused.
    if (xml.size() > kMaxCompoundText) {
        failIn(__func__, "WriteXml");
        return WRITER_ERR_ONE_FILE;
    }
    // A writer that is already open keeps its file, and the path is then not looked at.
    if (!mx_pWriter->IsOpened() && !mx_pWriter->Open(path.c_str())) {
        failIn(__func__, "Open");
        return WRITER_ERR_ONE_FILE;
    }
    const long written = mx_pWriter->WriteXml(xml.data(), xml.size());
    if (written < 0 || static_cast<unsigned long>(written) != xml.size()) {
        failIn(__func__, "WriteXml");
        // Closed even if the caller asked to keep it open; the write error is what gets reported.
        mx_pWriter->Close();
        return WRITER_ERR_ONE_FILE;
    }
    if (close && !mx_pWriter->Close()) {
        failIn(__func__, "Close");
        return WRITER_ERR_ONE_FILE;
    }
    return 0;
}

long OneFileWriter::Close() {
    HOLLIN_REFUSE_IF(!mx_pWriter, WRITER_ERR_ONE_FILE, "mx_writer is null pointer");
    if (!mx_pWriter->Close()) {
        failIn(__func__, "Close");
        return WRITER_ERR_ONE_FILE;
    }
    return 0;
}

// ---- twin

TwinFileWriter::TwinFileWriter(kivo_middle_clip_manager::IClip& clip, FileWriter* second)
    : mx_pSecond(second), mx_pOneFile(new OneFileWriter(clip, false)) {}

// Closes whatever an unclosed save left open; the results are lost here, so callers who need them
// must call Close first.
TwinFileWriter::~TwinFileWriter() {
    mx_pOneFile->Close();
    mx_pSecond->Close();
}

long TwinFileWriter::Write(const std::string& path, const std::string& xml,
                           IFileIOFactory* factory, bool close) {
    HOLLIN_REFUSE_IF(mx_pOneFile->Write(path, xml, factory, close) != 0, WRITER_ERR_ONE_FILE,
                     "OneFileWriter::Write %s", path.c_str());
    return 0;
}

// The second writer's own open and write codes are folded into WRITER_ERR_ONE_FILE, so callers see
// one code for either half.
long TwinFileWriter::Write2nd(const std::string& path, const std::string& xml,
                              IFileIOFactory* factory, bool close) {
    HOLLIN_REFUSE_IF(mx_pSecond->Write(path, xml, factory, close) != 0, WRITER_ERR_ONE_FILE,
                     "FileWriter::Write %s", path.c_str());
    return 0;
}

long TwinFileWriter::Close() {
    // Both halves are closed before either result is judged, so a failure in one does not leave
    // the other open. Release follows the same rule.
    const long first = mx_pOneFile->Close();
    const long second = mx_pSecond->Close();
    return first != 0 || second != 0 ? long{WRITER_ERR_ONE_FILE} : 0L;
}

long TwinFileWriter::Release() {
    const long first = mx_pOneFile->Release();
    const long second = mx_pSecond->Release();
    return first != 0 || second != 0 ? long{WRITER_ERR_ONE_FILE} : 0L;
}

kivo_middle_clip_manager::ICompoundWriter* TwinFileWriter::GetCompoundWriter() {
    return mx_pOneFile->GetCompoundWriter();
}

}  // namespace kivo_middle_clip_parser
