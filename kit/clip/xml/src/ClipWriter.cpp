// The clip writers: build a clip's XML text and put it where the clip keeps it.
#include "hollin/xml/clip_writer.h"

#include <utime.h>

#include <hollin/clip_status.h>
#include <hollin/xml/clip_document.h>
#include <mostel/datetime.h>

#include "ClipImp.h"
#include "ClipLog.h"

namespace kivo_middle_clip_manager {

using kivo_middle_clip_parser::FileWriter;

namespace {

const char kWriteFailed[] = "Fail to write XML file.";

}  // namespace

// The two factory members answer different questions. mx_pFactory always ends up as the factory to
// write with, falling back to the clip's own, so it no longer tells whether the caller passed one.
// mx_bExplicitFactory keeps that fact, which the documents receive and SaveXml needs.
CClipWriter::CClipWriter(Type type, CClipImp& clip, IFileIOFactory* factory)
    : mx_clip(clip),
      mx_pFactory(factory ? factory : clip.GetFileIOFactory()),
      mx_bExplicitFactory(factory != nullptr),
      mx_pFileWriter(getNewWriter(type, clip)) {}

CClipWriter::~CClipWriter() = default;

FileWriter* CClipWriter::getNewWriter(Type type, CClipImp& clip) {
    using namespace kivo_middle_clip_parser;
    // Plain is settled before the long-GOP test, so a Plain writer never becomes a twin, even for
    // a long-GOP clip.
    if (type == Plain) return new NormalFileWriter;
    FileWriter* writer = nullptr;
    if (type == Direct) {
        writer = new DirectFileWriter;
    } else {
        writer = new NormalFileWriter;
    }
    // In the twin the writer chosen above is the second half: it gets the saves made with second
    // set, the others go into the one file.
    if (clip.IsLongGop()) return new TwinFileWriter(clip, writer);
    return writer;
}

long CClipWriter::Save(const std::string& path, bool changeTime, bool second) {
    CClipDocument document(mx_bExplicitFactory, false);
    const long status = SaveXml(path, document, Complete, second);
    // Complete has already made the writer close the file, so no later write of this save can
    // disturb the times set here.
    if (status == CLIP_SUCCESS && changeTime) ChangeFileTime(path);
    return status;
}

// Temp and NotClose both leave close false. They differ in the flag given to SetClip, which is
// false for Temp alone.
long CClipWriter::SaveTemp(const std::string& path, bool second) {
    CClipDocument document(mx_bExplicitFactory, false);
    return SaveXml(path, document, Temp, second);
}

long CClipWriter::SaveNotClose(const std::string& path, bool second) {
    CClipDocument document(mx_bExplicitFactory, false);
    return SaveXml(path, document, NotClose, second);
}

long CClipWriter::Close() { return mx_pFileWriter ? mx_pFileWriter->Close() : 0; }

long CClipWriter::ReleaseFileIO() { return mx_pFileWriter ? mx_pFileWriter->Release() : 0; }

ICompoundWriter* CClipWriter::GetCompoundWriter() {
    return mx_pFileWriter ? mx_pFileWriter->GetCompoundWriter() : nullptr;
}

long CClipWriter::SaveXml(const std::string& path, CClipDocument& document, Mode mode,
                          bool second) {
    // A failure here or in the write returns before the position is stored, so the clip keeps its
    // earlier one.
    long status = document.SetClip(mx_clip, mode != Temp);
    HOLLIN_REFUSE_IF(status != CLIP_SUCCESS, status, kWriteFailed);
    status = WriteXml(path, document.GetXMLString(), mode == Complete, mx_pFactory, second);
    HOLLIN_REFUSE_IF(status != CLIP_SUCCESS, status, kWriteFailed);
    // Only now does the clip's own file hold the user area; another medium's copy is not the
    // clip's file, and its blank serial numbers would move the position anyway.
    unsigned long position = 0;
    if (!mx_bExplicitFactory && document.GetUserAreaPosition(position)) {
        mx_clip.SetUserAreaPos(position);
    }
    return CLIP_SUCCESS;
}

long CClipWriter::WriteXml(const std::string& path, const std::string& xml, bool close,
                           IFileIOFactory* factory, bool second) {
    return second ? mx_pFileWriter->Write2nd(path, xml, factory, close)
                  : mx_pFileWriter->Write(path, xml, factory, close);
}

// The file's access and modification times become the clip's last update; failures are quiet.
void CClipWriter::ChangeFileTime(const std::string& path) {
    CDateTime update;
    long long seconds = 0;
    if (mx_clip.GetUpdateDate(update) != CLIP_SUCCESS || update.GetTime(seconds) != 0) return;
    if (!mx_pFactory) return;
    // Utime works by path, so this file object is never opened, but it still has to be released.
    IFileIO* file = mx_pFactory->GetFileIO(true);
    if (!file) return;
    utimbuf times{};
    times.actime = static_cast<time_t>(seconds);
    times.modtime = static_cast<time_t>(seconds);
    file->Utime(path.c_str(), &times);
    file->Release();
}

// The null factory makes the first copy use the clip's own, so that copy is the one whose user
// area position is stored.
CClipDualWriter::CClipDualWriter(CClipImp& clip, IFileIOFactory* secondFactory)
    : CClipWriter(Normal, clip, nullptr), mx_pSecondFactory(secondFactory) {}

long CClipDualWriter::SaveDual(const std::string& path, const std::string& secondPath,
                               CClipImp& clip) {
    (void)clip;  // the writer's own clip
    CClipDocument document(mx_bExplicitFactory, true);
    const long status = SaveXml(path, document, Complete, false);
    if (status != CLIP_SUCCESS) return status;
    // The same writer serves both paths, which needs the first save to have closed it: a one-file
    // writer that is still open ignores a new path. On failure the first copy stays, and
    // WRITER_ERR_SECOND tells the caller so.
    if (mx_pFileWriter->Write(secondPath, document.GetXMLSubString(), mx_pSecondFactory, true) !=
        CLIP_SUCCESS) {
        return kivo_middle_clip_parser::WRITER_ERR_SECOND;
    }
    return CLIP_SUCCESS;
}

}  // namespace kivo_middle_clip_manager
