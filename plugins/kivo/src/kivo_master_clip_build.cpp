// Building one master clip: a one-file clip through its container's view, a clip XML through the
// metadata handler and the header metadata of the clip's MXF files, and the shared helpers.
#include <cstdio>
#include <cstring>
#include <string>

#include "aaf/umid_mobid.h"
#include "drusk/vesk_path.h"
#include "drusk/vesk_volume.h"
#include "frame/file_problem.h"
#include "frame/ids_kivo.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "kivo_aaf_steps.h"
#include "kivo_file.h"
#include "kivo_handler_check.h"
#include "kivo_master_clips.h"
#include "kivo_metadata.h"
#include "kivo_op1b_aaf.h"
#include "kivo_opatom_damage.h"
#include "kivo_vocabulary.h"

namespace Vesk::Impl {

// Both texts are matched as prefixes of what the metadata handler reports, so a codec text that
// goes on after "AVC-I" still counts.
const lornUTF16LiteralToUTF16 kAVCIntraStr16(CFSTR("AVC-I"));
const lornUTF16LiteralToUTF16 kAVClass200Str16(CFSTR("200"));

using namespace kivo_aaf;

namespace {

const char kSource[] = "KivoMasterClips";
// The arguments are the path, the source name and the line number, in that order; the two calls
// that use this format must both be changed if it changes.
const char kNotRecognised[] = "Kivo Plugin: MXF file wasn't recognized as a supported Kivo MXF file: %s.  %s (%d)";
const char kNoContainer[] = "Unable create IMediaContainer object, AAFResult = 0x%x, %s(%d)";

// ConvertTo works in place, so it is given a copy and the caller's string keeps its encoding. A
// failed conversion or a null buffer gives an empty string, which can still go to fopen or a %s
// without a null pointer.
std::string Utf8Of(const VeskString& text) {
    VeskString copy(text);
    return copy.ConvertTo(kLornUTF8) >= 0 && copy.GetUTF8String() != nullptr ? copy.GetUTF8String() : std::string();
}

// A file that is not there, empty, unreadable or cut inside its header partition is not
// "unrecognised": its cause, after that record.
void WriteFileProblem(const std::string& path) {
    // The two probes run from the cheap question to the detailed one: a problem with the file as a
    // whole wins, and the partition check is asked when the first finds nothing. If both come back
    // empty, no second record follows the "wasn't recognized" one.
    std::string problem = FileProblem(path);
    if (problem.empty()) {
        problem = OpAtomDamage(path, KivoAnnouncedEssence{});
    }
    if (!problem.empty()) {
        g_logger.Write(kLornLogError, "Kivo Plugin: cannot read the MXF file %s: %s.  %s (%d)", path.c_str(),
                       problem.c_str(), kSource, __LINE__);
    }
}

// A file whose header metadata the AAF runtime read but that cannot give the clip its file source
// mob: where those bytes stand, after the failing step's own record (if any).
void WriteHeaderProblem(const std::string& path, int32_t result) {
    if (!FileProblem(path).empty() || !OpAtomDamage(path, KivoAnnouncedEssence{}).empty()) {
        return;  // the file's own damage, recorded where it was found
    }
    // An empty place means there is nothing to add, and the caller's error code is then the sole
    // sign of the failure.
    const std::string place = HeaderMetadataPlace(path);
    if (!place.empty()) {
        g_logger.Write(kLornLogError, "Kivo Plugin: cannot read the MXF file %s: %s does not give the clip its file "
                       "(0x%08X).  %s (%d)", path.c_str(), place.c_str(), static_cast<unsigned>(result), kSource, __LINE__);
    }
}

// The first master mob of the file; empty when it has none.
LornPtr<IAAFMob> FirstMasterMob(IAAFFile* file) {
    LornPtr<IEnumAAFMobs> masters = MobsOfKind(HeaderOf(file).get(), kAAFMasterMob);
    LornPtr<IAAFMob> mob;
    Next(masters.get(), mob);
    return mob;
}

// The sound tracks of the handler's master mob: one per sound file the clip XML names.
uint32_t SoundTrackCount(IAAFFile* handlerFile) {
    LornPtr<IAAFMob> master = FirstMasterMob(handlerFile);
    uint32_t count = 0;
    // A file without a master mob counts as zero slots, so the loop is skipped and the clip is
    // taken to have no sound files.
    const aafNumSlots_t slots = master ? SlotCount(master.get()) : 0;
    for (aafUInt32 i = 0; i < slots; ++i) {
        aafBoolean_t sound = kAAFFalse;
        lorncheck(DataDefOf(SlotAt(master.get(), i).get())->IsSoundKind(&sound));
        count += sound != kAAFFalse ? 1 : 0;
    }
    return count;
}

// Closes and drops a transient file the caller no longer hands out.
void Discard(LornPtr<IAAFFile>& file) {
    // An empty holder is accepted, so failure paths can call this without knowing whether the file
    // was ever opened.
    if (file) {
        file->Close();
        file.Reset();
    }
}

}  // namespace

// Makes a fresh container for one file. It reports failure by throwing the result code as an int,
// not by returning it, so call it inside a Guarded block, as the callers here do. Any nonzero
// result counts as a failure, and so does a zero result that comes with no object.
LornPtr<IMediaContainer> KivoMasterClips::NewContainer() {
    if (!m_Factory) {
        throw static_cast<int>(LORN_E_POINTER);
    }
    LornPtr<IMediaContainer> container;
    const int32_t created =
        m_Factory->CreateInstance(CompID_KivoMXFContainer, nullptr, IID_IMediaContainer, container.OutArg());
    if (created != 0 || !container) {
        g_logger.Write(kLornLogError, kNoContainer, static_cast<unsigned>(created), kSource, __LINE__);
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    return container;
}

// Takes one of two routes by the extension of the path. An MXF file is a whole clip by itself and
// goes to NewAAFFromKivoOp1B. Anything else is parsed as clip XML: the handler builds one AAF file
// from the XML, a second, transient file is built from the MXF files' header metadata, and the
// XML's facts are merged into it. On the XML route out stays null until the last step has
// succeeded; the caller then owns the file.
int32_t KivoMasterClips::GetHiResMetadata(const VeskString& path, IAAFFile** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    VeskString wide(path);
    wide.ConvertTo(kLornUTF16);
    // The card's case of a name says nothing: "longgop1.mxf" is a one-file clip as "LONGGOP1.MXF" is.
    if (VeskStringUtils::IsEndWith(wide, VeskString(MXFExt), 0) != 0) {
        return Guarded([&] {
            // The container serves here just to decide whether the file is supported; the clip
            // itself is built from the stdio stream opened below.
            LornPtr<IMediaContainer> container = NewContainer();
            lorncheck(container->SetFilePath(wide.InArg()));
            if (container->IsContainerSupported() == 0) {
                g_logger.Write(kLornLogError, kNotRecognised, Utf8Of(wide).c_str(), kSource, __LINE__);
                WriteFileProblem(Utf8Of(wide));
                return static_cast<int32_t>(LORN_E_FAIL);
            }
            FILE* file = std::fopen(Utf8Of(wide).c_str(), "rb");
            if (file == nullptr) {
                return static_cast<int32_t>(LORN_E_UNEXPECTED);
            }
            const int32_t result = NewAAFFromKivoOp1B(m_Console, m_Factory.get(), wide, file, out);
            std::fclose(file);
            return result;
        });
    }

    // Parse phase: the handler builds its file from the clip XML.
    LornPtr<IAAFFile> handlerFile;
    // These three carry the handler's answers from the parse phase to the assembly phase. If
    // parsing fails before they are fetched, the strings stay empty and the timecode stays zeroed.
    LornPtr<ILornString> codec;
    LornPtr<ILornString> clipClass;
    aafTimecode_t timecode{};
    LornPtr<UTIL::ILornXmlSaxParser> parser;
    if (GetSaxParser(&parser) < 0 || !parser) {
        return LORN_E_POINTER;
    }
    const int32_t parsed = Guarded([&] {
        LornPtr<IMetadata> metadata;
        // The parser reports to the same object that answers IMetadata here. GetSaxParser must
        // therefore have attached m_DocumentHandler before Parse, and the questions below make
        // sense after it.
        lorncheck(m_DocumentHandler->QueryInterface(IID_IMetadata, metadata.OutArg()));
        lorncheck(metadata->SetVolume(m_RootPath.InArg()));
        const int32_t result = parser->Parse(0, wide.InArg());
        IAAFFile* built = metadata->GetMetadata();
        handlerFile = built;
        if (built != nullptr) {
            built->Release();  // the holder has its own reference now
        }
        // The parse result is checked after the built file has been taken over, so a file that the
        // handler made before an error is still held and gets closed later.
        lorncheck(result);
        lorncheck(metadata->GetCodecType(&codec));
        lorncheck(metadata->GetClass(&clipClass));
        lorncheck(metadata->GetSTimecode(timecode));
        return static_cast<int32_t>(LORN_OK);
    });
    // A parse failure is logged but does not end the call. What decides is whether the handler
    // produced a file: with one, assembly goes on with what was read; without one, the check below
    // gives LORN_E_FAIL.
    if (parsed < 0) {
        LornPtr<ILornString> error;
        if (parser->GetLastError(&error) >= 0 && error) {
            const VeskString text(kLornUTF8, error.get());
            if (!text.IsEmpty()) {
                g_logger.Write(kLornLogError, "%s, %s(%d)", Utf8Of(text).c_str(), kSource, __LINE__);
            }
        }
    }
    if (!handlerFile) {
        return LORN_E_FAIL;
    }

    // Assembly phase: every failure is the clip's.
    LornPtr<IAAFFile> transient;
    std::vector<std::string> read;  // the files whose header metadata the clip is built from
    bool assembling = false;        // every file read, the clip being built from them
    const int32_t assembled = Guarded([&] {
        const VeskString codecText(kLornUTF16, codec.get());
        const VeskString classText(kLornUTF16, clipClass.get());
        // Both prefixes must match. Codec "AVC-Intra" with class "200" gives 1, the same codec
        // with class "100" gives 0, and a missing codec or class gives 0. The flag goes to the
        // video file's clone; sound files are passed 0.
        const int classAVCIntra200 =
            codec && clipClass && VeskStringUtils::IsStartWith(codecText, VeskString(kAVCIntraStr16), 1) != 0 &&
                    VeskStringUtils::IsStartWith(classText, VeskString(kAVClass200Str16), 1) != 0
                ? 1
                : 0;
        // The name is read before the transient file exists and is written as the last assembly
        // step, so the clip ends up with the name from the XML whatever the steps between put on
        // the master mob.
        VeskString clipName;
        lorncheck(GetClipName(handlerFile.get(), clipName));
        const HRESULT opened = kivo_handler::OpenTransientFile(&transient);
        if (opened != 0) {
            g_logger.Write(kLornLogError, "Unable create AAF file object, AAFResult = 0x%x, %s(%d)",
                           static_cast<unsigned>(opened), kSource, __LINE__);
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        // The clip's base name ties the files together: the XML, the video file and the sound
        // files share it. It has to come without an extension, since MXFExt is appended to it
        // directly.
        LornPtr<ILornString> baseName;
        lorncheck(VeskSplitPath(wide.InArg(), &baseName));
        const VeskString base(kLornUTF16, baseName.get());
        VeskVolume volume(m_RootPath);
        const VeskString separator(volume.GetPathSeparator(), 1);

        // A root given without its closing separator gets one: the card's folders are below it.
        VeskString cardRoot(m_RootPath);
        if (!cardRoot.IsEmpty() && VeskStringUtils::IsEndWith(cardRoot, separator, 1) == 0) {
            cardRoot += separator;
        }
        // For root R, separator / and base 0001AB this gives R/CONTENT_MAIN/CONTENT_VIDEO/0001AB
        // plus MXFExt, with the two constants standing for their folder names.
        VeskString videoPath(cardRoot);
        videoPath += VeskString(CONTENT_MAIN);
        videoPath += separator;
        videoPath += VeskString(CONTENT_VIDEO);
        videoPath += separator;
        videoPath += base;
        videoPath += VeskString(MXFExt);
        // The path that AsOnCard returns replaces the one built above, so the opening, the log
        // records and the list of files read agree on one spelling.
        videoPath = VeskString(AsOnCard(Utf8Of(videoPath)).c_str());
        {
            LornPtr<IMediaContainer> container = NewContainer();
            lorncheck(CloneFileSourceMob(container, videoPath, transient.get(), 1, classAVCIntra200));
            // Added after the clone has succeeded, so the list names just files whose metadata
            // went into the transient file. The sound loop keeps the same order.
            read.push_back(Utf8Of(videoPath));
        }

        VeskString audioFolder(CONTENT_MAIN);
        audioFolder += separator;
        audioFolder += VeskString(CONTENT_AUDIO);
        // The card keeps channel N of the clip as AUDIO/<clip>NN.MXF; a clip lacking one of the
        // files its XML names would list a track nothing can be read from.
        const uint32_t channels = SoundTrackCount(handlerFile.get());
        // File numbers start at 0 while track names start at 1. With three sound tracks and base
        // 0001AB the files checked end in 0001AB00, 0001AB01 and 0001AB02; if the last is missing,
        // the record names track A3. This pass only checks the files and reads no metadata from
        // them, so a gap stops the clip before the first sound file is cloned.
        for (uint32_t channel = 0; channel < channels; ++channel) {
            char number[16];
            std::snprintf(number, sizeof number, "%02u", channel);
            VeskString soundPath(cardRoot);
            soundPath += audioFolder;
            soundPath += separator;
            soundPath += base;
            soundPath += VeskString(number);
            soundPath += VeskString(MXFExt);
            soundPath = VeskString(AsOnCard(Utf8Of(soundPath)).c_str());
            const std::string problem = FileProblem(Utf8Of(soundPath));
            if (!problem.empty()) {
                g_logger.Write(kLornLogError,
                               "Kivo Plugin: cannot read the sound file %s of track A%u of the clip %s: %s.  %s (%d)",
                               Utf8Of(soundPath).c_str(), channel + 1, Utf8Of(wide).c_str(), problem.c_str(), kSource,
                               __LINE__);
                // Assembling is still false here, so the record above is the one the user gets,
                // without the later summary of header places.
                return static_cast<int32_t>(LORN_E_FAIL);
            }
        }
        // The files to clone come from the folder listing, not from the count above. A file that
        // starts with the base name is therefore taken even when its number is beyond the tracks
        // in the XML, and the sound mobs follow the order of the listing.
        lorncheck(volume.ChangeDir(audioFolder));
        VeskVolume::SearchHandle handle = 0;
        VeskString pattern("*");
        pattern += VeskString(MXFExt);
        for (ILornString* found = volume.GetFirstFile(pattern, handle); found != nullptr;
             found = volume.GetNextFile(handle)) {
            const VeskString name(found, 1);
            // The folder holds the sound files of other clips too, so the base name is what
            // selects this clip's. The extension is tested again after the search pattern, with
            // the same last argument of 0 as the extension test at the top of the method.
            if (VeskStringUtils::IsStartWith(name, base, 0) == 0 ||
                VeskStringUtils::IsEndWith(name, VeskString(MXFExt), 0) == 0) {
                continue;
            }
            VeskString audioPath(volume.GetFullPath(), 1);
            audioPath += name;
            LornPtr<IMediaContainer> container = NewContainer();
            lorncheck(CloneFileSourceMob(container, audioPath, transient.get(), 0, 0));
            read.push_back(Utf8Of(audioPath));
        }

        // From here on a failure concerns the files taken together and not one of them, which is
        // what the summary record after this block relies on.
        assembling = true;
        VeskString existing;
        if (GetClipName(transient.get(), existing) < 0) {
            lorncheck(SetClipName(transient.get(), clipName));
        }
        lorncheck(CorrectMetaDataInfo(transient.get()));
        lorncheck(AddSFileMobAndDescInOneMob(timecode, transient.get()));
        // The timecode slot goes before the handler's facts are merged in. AddSlot2MasterMob
        // appends at the current end of the slot list, so it should find the master mob with its
        // tracks settled.
        lorncheck(RemoveTimeCodeFromMasterMob(transient.get()));
        lorncheck(AddSlot2MasterMob(handlerFile.get(), transient.get()));
        lorncheck(CloneComments2MasterMob(handlerFile.get(), transient.get()));
        lorncheck(CloneStereoScopicAttributes2MasterMob(handlerFile.get(), transient.get()));
        lorncheck(SetClipName(transient.get(), clipName));
        return static_cast<int32_t>(LORN_OK);
    });
    // Closed on success and failure alike, and not before this point, because the merge steps
    // above read from it until the end.
    Discard(handlerFile);
    if (assembled < 0 && assembling) {
        // The files were read whole, but their header metadata do not make one clip: where each
        // stands, for the user to find what was damaged.
        std::string places;
        for (const std::string& path : read) {
            const std::string place = HeaderMetadataPlace(path);
            // Entries are joined by "; " and a file without a known place is listed by path alone.
            // Two files a and b, with a place P known for a, give "a: P; b".
            places += (places.empty() ? "" : "; ") + path + (place.empty() ? "" : ": " + place);
        }
        g_logger.Write(kLornLogError, "Kivo Plugin: the clip %s cannot be built from the header metadata of its files "
                       "(0x%08X): %s.  %s (%d)", Utf8Of(wide).c_str(), static_cast<unsigned>(assembled), places.c_str(),
                       kSource, __LINE__);
    }
    // Callers see one code for any assembly failure; the specific code is kept in the log record
    // above when the failure came during the merge. The transient file is closed here because it
    // will not be handed out.
    if (assembled < 0) {
        Discard(transient);
        return LORN_E_FAIL;
    }
    *out = transient.detach();
    return LORN_OK;
}

// Reads one MXF file through the container, copies its file source mob into the transient file and
// closes the file's own AAF view again. The transient file stays open and belongs to the caller. A
// negative result is the code of the step that failed, and WriteHeaderProblem has then been asked
// to say where the header metadata stand.
int32_t KivoMasterClips::CloneFileSourceMob(LornPtr<IMediaContainer> container, const VeskString& path,
                                            IAAFFile* transient, int video, int classAVCIntra200) {
    LornPtr<IAAFFile> file;
    const int32_t got = GetAAFFile(container, path, &file);
    if (got < 0) {
        WriteHeaderProblem(Utf8Of(path), got);
        return got;
    }
    // The clone step reports by throwing. Guarded turns that into a code here, so that the Close
    // below runs after a failure too.
    const int32_t cloned = Guarded([&] {
        CloneSourceMob2BasicAAF(video, transient, file.get(), classAVCIntra200);
        return static_cast<int32_t>(LORN_OK);
    });
    file->Close();
    if (cloned < 0) {
        WriteHeaderProblem(Utf8Of(path), cloned);
    }
    return cloned;
}

// Gives the AAF view of one MXF file, provided it describes exactly one clip. The path must be set
// before the container is asked whether it supports the file, and that before its clips are
// fetched. On failure out is left untouched, so pass a holder that is already empty.
int32_t KivoMasterClips::GetAAFFile(LornPtr<IMediaContainer> container, const VeskString& path, IAAFFile** out) {
    if (!container) {
        return LORN_E_POINTER;
    }
    return Guarded([&] {
        VeskString text(path);
        const int32_t set = container->SetFilePath(text.InArg());
        // This code is passed on as it is, while a failure to fetch the clips further down is
        // reduced to LORN_E_FAIL.
        if (set < 0) {
            return set;
        }
        if (container->IsContainerSupported() == 0) {
            g_logger.Write(kLornLogError, kNotRecognised, Utf8Of(path).c_str(), kSource, __LINE__);
            WriteFileProblem(Utf8Of(path));
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        LornPtr<IAAFClips> clips;
        if (container->GetAAFMasterClips(&clips) < 0) {
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        if (!clips) {
            return static_cast<int32_t>(LORN_E_POINTER);
        }
        const uint32_t count = clips->Count();
        if (count != 1) {
            g_logger.Write(kLornLogError, "Expected 1 clip, got %d.  %s(%d)", static_cast<int>(count), kSource,
                           __LINE__);
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        // Held locally until the master mobs have been counted, so a file that fails the count is
        // not handed out.
        LornPtr<IAAFFile> file;
        const int32_t got = clips->GetMetadata(0, &file);
        if (got < 0) {
            return got;
        }
        // The set always holds one view; the clips in it are the view's material packages, and a
        // file with more than one would merge two clips into one.
        aafNumSlots_t masters = 0;
        aafSearchCrit_t criterion{};
        criterion.searchTag = kAAFByMobKind;
        criterion.tags.mobKind = kAAFMasterMob;
        LornPtr<IEnumAAFMobs> all;
        lorncheck(HeaderOf(file.get())->GetMobs(&criterion, &all));
        for (LornPtr<IAAFMob> mob; Next(all.get(), mob);) {
            ++masters;
        }
        // Zero is refused as well as two or more: without a master mob there would be no clip to
        // build from.
        if (masters != 1) {
            g_logger.Write(kLornLogError, "Expected 1 clip, got %d.  %s(%d)", static_cast<int>(masters), kSource,
                           __LINE__);
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        *out = file.detach();
        return static_cast<int32_t>(LORN_OK);
    });
}

// Creates a parser and attaches this object's document and error handlers. The parser is new on
// each call, but the handlers are members and so are shared between parses. The caller receives it
// just when both handlers were accepted.
int32_t KivoMasterClips::GetSaxParser(UTIL::ILornXmlSaxParser** out) {
    if (!m_Factory) {
        return LORN_E_POINTER;
    }
    LornPtr<UTIL::ILornXmlSaxParser> parser;
    int32_t result = m_Factory->CreateInstance(CompID_LornXmlSaxReader, nullptr, IID_ILornXmlSaxParser,
                                               parser.OutArg());
    if (result < 0 || !parser) {
        g_logger.Write(kLornLogError, "Unable to create XML Sax parser component, result = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), kSource, __LINE__);
        // A success code that comes without an object must not reach the caller as success, so it
        // becomes LORN_E_POINTER.
        return result < 0 ? result : LORN_E_POINTER;
    }
    result = parser->SetDocumentHandler(m_DocumentHandler.get());
    if (result < 0) {
        g_logger.Write(kLornLogError, "Unable to set document handler, result = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), kSource, __LINE__);
        return result;
    }
    result = parser->SetErrorHandler(m_ErrorHandler.get());
    if (result < 0) {
        g_logger.Write(kLornLogError, "Unable to set error handler, result = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), kSource, __LINE__);
        return result;
    }
    *out = parser.detach();
    return LORN_OK;
}

// Copies the name of the first master mob. A file without a master mob leaves name as it was and
// still gives LORN_OK; a negative result means that a step inside threw.
int32_t KivoMasterClips::GetClipName(IAAFFile* file, VeskString& name) {
    return Guarded([&] {
        LornPtr<IAAFMob> master = FirstMasterMob(file);
        if (master) {
            name = VeskString(NameOf(master.get()).c_str());
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Renames the first master mob and leaves further ones alone. Without a master mob nothing is
// written and the result is LORN_OK.
int32_t KivoMasterClips::SetClipName(IAAFFile* file, const VeskString& name) {
    return Guarded([&] {
        LornPtr<IAAFMob> master = FirstMasterMob(file);
        if (master) {
            VeskString text(name);
            // The conversion is made on a copy because name is const. A null wide buffer is
            // written as an empty name, not passed on.
            lorncheck(text.ConvertTo(kLornWideChar));
            const wchar_t* wide = text.GetWCHARString();
            lorncheck(master->SetName(wide == nullptr ? L"" : wide));
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Builds the proxy's AAF file through the component CompID_qtMSPGuid and then adapts its mob with
// UpdateProxyMobInOneMob. The out pointer stays null unless both succeed; the caller then owns the
// file.
int32_t KivoMasterClips::GetProxyMetadata(const VeskString& path, IAAFFile** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    if (!m_Factory) {
        return LORN_E_POINTER;
    }
    // Declared outside the Guarded block so that a file obtained before a later step failed can
    // still be closed below.
    LornPtr<IAAFFile> file;
    const int32_t result = Guarded([&] {
        LornPtr<IMediaContainer2> container;
        lorncheck(m_Factory->CreateInstance(CompID_qtMSPGuid, nullptr, IID_IMediaContainer2, container.OutArg()));
        VeskString text(path);
        lorncheck(container->SetFilePath(text.InArg()));
        if (container->IsContainerSupported() == 0) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        LornPtr<IAAFClips> clips;
        lorncheck(container->GetAAFMasterClips(&clips));
        // At least one clip is needed and the first is used. This is looser than GetAAFFile, which
        // demands exactly one.
        if (!clips || clips->Count() == 0) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        lorncheck(clips->GetMetadata(0, &file));
        lorncheck(UpdateProxyMobInOneMob(text, file.get()));
        return static_cast<int32_t>(LORN_OK);
    });
    if (result < 0) {
        Discard(file);
        return result;
    }
    *out = file.detach();
    return LORN_OK;
}

// Reads the mob id straight from the end of the proxy file, without a container or parser. The id
// is written only when all 32 bytes were read; on failure it keeps its old value.
int32_t KivoMasterClips::GetProxyMobID(const VeskString& path, aafMobID_t& id) {
    VeskString text(path);
    if (text.IsEmpty()) {
        return LORN_E_INVALIDARG;
    }
    FILE* file = std::fopen(Utf8Of(text).c_str(), "rb");
    if (file == nullptr) {
        return LORN_E_UNEXPECTED;
    }
    uint8_t bytes[32] = {};
    // A file too short to hold the id is refused rather than read from before its start.
    const bool read = std::fseek(file, -76, SEEK_END) == 0 && std::fread(bytes, 1, sizeof bytes, file) == 32;
    std::fclose(file);
    if (!read) {
        return LORN_E_UNEXPECTED;
    }
    cravel::UMIDBytesToMobID(bytes, id);
    return LORN_OK;
}

}  // namespace Vesk::Impl
