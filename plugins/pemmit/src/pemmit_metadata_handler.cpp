// The clip document: its AAF file and mobs, the texts of its elements, the mob ids read from the
// clip's video file, its comments, and the end of the clip.
#include "pemmit_metadata_handler.h"

#include <cstdlib>
#include <new>

#include "drusk/vesk_string.h"
#include "drusk/vesk_time.h"
#include "drusk/vesk_volume.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_utils.h"
#include "frame/file_problem.h"
#include "frame/ids_selvik.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "pemmit_build.h"
#include "pemmit_component.h"
#include "pemmit_handler_check.h"
#include "pemmit_mxf_header.h"
#include "pemmit_vocabulary.h"

namespace Vesk::Impl {

using handler::kSource;
using handler::Out;

namespace {

// Null becomes an empty string, so the callbacks can compare and convert names and texts without
// testing for null first.
std::string Utf8(ILornString* text) {
    return text == nullptr ? std::string() : VeskString(kLornUTF8, text).GetUTF8String();
}

// Mob names and comments are passed to AAF as wide strings; a text without a wide form becomes an
// empty one.
std::wstring Wide(const std::string& utf8) {
    const VeskString text(utf8.c_str());
    const wchar_t* wide = text.GetWCHARString();
    return wide == nullptr ? std::wstring() : std::wstring(wide);
}

// A file name that stays inside its bin folder: no separator and no ".." in it.
bool IsPlainFileName(const std::string& name) {
    // Only the whole name ".." is refused: "a..b.mxf" passes, since without a separator it cannot
    // leave the folder.
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "..";
}

// Which bin list the bin title was looked for in, from which volume path, and why it could not be
// read there.
void WriteBinListProblem(const std::string& volume, const BinLocation& location) {
    const std::string list = location.root + BINLISTXML;
    std::string cause;
    if (location.binFolder.empty()) {
        cause = "the volume path names no bin folder (no \"/BIN\" in it), so the bin list was looked for "
                "relative to the current folder";
    } else {
        // An empty answer means no problem was found with the file itself, which leaves the
        // parser's reading of it as the cause.
        cause = FileProblem(list);
        if (cause.empty()) {
            cause = "the host's XML parser could not read it as a bin list";
        }
    }
    g_logger.Write(kLornLogError, "Unable to read the bin list %s for the volume %s: %s, %s(%d)", list.c_str(),
                   volume.c_str(), cause.c_str(), kSource, __LINE__);
}

// The elements whose text is kept as a comment on the master mob; AddDescriptiveMetadata drops the
// text of the others without an error.
bool IsCommentElement(const std::string& element) {
    for (const char* name : {InputSource, Manufacturer, SerialNo, Model, StartDate, EndDate, Bitrate, BitsPerSample,
                             CheckMark}) {
        if (element == name) {
            return true;
        }
    }
    return false;
}

// Runs one parser callback: a thrown code is written (when `writeCode`), an exception of another
// kind as an unknown one; either drops the clip through `cleanUp`. A non-zero result that has no
// record yet is reported.
template <class Action, class CleanUpAction>
int32_t Callback(int line, bool writeCode, Action action, CleanUpAction cleanUp) noexcept {
    int32_t result = 0;
    bool written = false;
    try {
        result = action();
    } catch (int code) {
        // With `writeCode` false a thrown code is not written here; it goes to ReportFailure
        // below, so it still gets its one record.
        if (writeCode) {
            g_logger.Write(kLornLogError, "Received an LORNRESULT exception, err = 0x%x, %s(%d)",
                           static_cast<unsigned>(code), kSource, line);
            written = true;
        }
        result = code;
    } catch (...) {
        g_logger.Write(kLornLogError, "Received an unknown exception, %s(%d)", kSource, line);
        result = LORN_E_UNEXPECTED;
        written = true;
    }
    // Any non-zero result counts as a failure, positive ones included, whether it was returned or
    // thrown.
    if (result != 0) {
        cleanUp();
    }
    // The same code again with only a line number would say nothing more.
    return written ? result : ReportFailure(result, line, kSource);
}

}  // namespace

// The match is exact and case-sensitive. Of the kinds found here, Element acts only on video and
// audio.
_PemmitTrackType GetTrackType(const std::string& elementName) {
    struct Entry {
        const char* name;
        _PemmitTrackType type;
    };
    static const Entry kTypes[] = {
        {Video, kPemmitTrackVideo},     {Audio, kPemmitTrackAudio},         {AncillaryFiles, kPemmitTrackAncillary},
        {VBIFiles, kPemmitTrackVBI},    {Proxy, kPemmitTrackProxy},         {TCTable, kPemmitTrackTCTable},
    };
    for (const Entry& entry : kTypes) {
        if (elementName == entry.name) {
            return entry.type;
        }
    }
    return kPemmitTrackNone;
}

PemmitMetadataHandler::PemmitMetadataHandler(ILornUnknown* outer) : CLornUnknown(outer) {}

// A file that was built but never taken through GetMetadata is closed here.
PemmitMetadataHandler::~PemmitMetadataHandler() { CleanUp(); }

int32_t PemmitMetadataHandler::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<PemmitMetadataHandler>(host, outer, iid, out);
}

int32_t PemmitMetadataHandler::InitializeInstance(ILornUnknown* host) {
    m_Factory.Reset();
    return ReportFailure(KeepHostFactory(host, m_Factory), __LINE__, kSource);
}

int32_t PemmitMetadataHandler::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return ReportedQuery(__LINE__, kSource, [&] {
        if (IsEqualUID(iid, IID_ILornSaxDocumentHandler)) {
            *out = static_cast<UTIL::ILornSaxDocumentHandler*>(this);
        } else if (IsEqualUID(iid, IID_ILornSaxErrorHandler)) {
            *out = static_cast<UTIL::ILornSaxErrorHandler*>(this);
        } else if (IsEqualUID(iid, IID_IMetadata)) {
            *out = static_cast<IMetadata*>(this);
        } else {
            return CLornUnknown::InternalQueryInterface(iid, out);
        }
        AddRef();
        return static_cast<int32_t>(LORN_OK);
    });
}

// Must be called before each document, since CleanUpAAF clears the bin folder when a clip ends or
// fails. The bin title comes from the pack's bin list and later becomes the front part of the
// clip's name.
int32_t PemmitMetadataHandler::SetVolume(ILornString* path) {
    return Reported(__LINE__, kSource, [&] {
        const BinLocation location = NormaliseBinPath(Utf8(path));
        std::string title;
        // A null path skips the look-up and counts as a failure; result 1 stands for it, and no
        // bin list problem is written as there is no list to name.
        const int32_t result = path == nullptr ? 1 : GetBinTitle(m_Factory.get(), location, title);
        if (result != 0) {
            ReportFailure(result, __LINE__, kSource);
            g_logger.Write(kLornLogError, "Unable to GetBinTitle, AAFResult = 0x%x, %s(%d)",
                           static_cast<unsigned>(result), kSource, __LINE__);
            if (path != nullptr) {
                WriteBinListProblem(Utf8(path), location);
            }
            return handler::kValueNotSet;
        }
        // The three members change together and only after the title was read, so a failed call
        // never leaves a mixture of two volumes.
        m_BinTitle = title;
        m_VolumeRoot = location.root;
        m_BinFolder = location.binFolder;
        return static_cast<int32_t>(LORN_OK);
    });
}

IAAFFile* PemmitMetadataHandler::GetMetadata() {
    // The caller takes the reference: the handler never closes or hands out this file again.
    IAAFFile* file = m_File.get();
    if (file != nullptr) {
        m_File.detach();
    }
    return file;
}

// Begins a clip: resets the counters, opens a new AAF file and then makes the mobs, which need
// that file's dictionary. The volume set by SetVolume is left alone, because it was given before
// the document began.
int32_t PemmitMetadataHandler::Start() {
    m_TrackType = kPemmitTrackNone;
    m_MasterSlotCount = 0;
    m_FileMobSlotCount = 0;
    m_DropFrame = 0;
    InitializeAAF();
    return Callback(
        __LINE__, false,
        [&] {
            CreateMobs();
            return static_cast<int32_t>(LORN_OK);
        },
        [&] { CleanUp(); });
}

void PemmitMetadataHandler::InitializeAAF() {
    // A file from a document whose result was never taken is not the caller's: close it.
    if (m_File) {
        m_File->Close();
        m_File.Reset();
    }
    const int32_t result = Guarded([&] {
        // A transient AAF file lives without a file on disk. The header is taken from it and the
        // dictionary from the header, so the three steps cannot change places.
        PEMMIT_CHECK(AAFFileOpenTransient(ThisBuild().identification(), &m_File), handler::kFileNotMade,
                     "Unable create AAF file object, AAFResult = 0x%x, %s(%d)");
        PEMMIT_CHECK(m_File->GetHeader(&m_Header), handler::kNotFound,
                     "Unable to retrieve AAF file object header, AAFResult = 0x%x, %s(%d)");
        PEMMIT_CHECK(m_Header->GetDictionary(&m_Dictionary), handler::kNotFound,
                     "Unable to retrieve AAF dictionary, AAFResult = 0x%x, %s(%d)");
        return static_cast<int32_t>(LORN_OK);
    });
    ReportFailure(result, __LINE__, kSource);
}

// Makes the two mobs of the clip and the import descriptor, but only as general interfaces;
// InitializeMobs asks for their master and source faces later. The descriptor waits in
// m_EssenceDescriptor until FinishClip puts it on the file mob.
void PemmitMetadataHandler::CreateMobs() {
    CAAFBuiltinDefs defs(m_Dictionary.get());
    PEMMIT_CHECK(defs.cdMasterMob()->CreateInstance(IID_IAAFMob, Out(m_MasterMob)), handler::kNotCreated,
                 "Unable to create Master Mob, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(defs.cdSourceMob()->CreateInstance(IID_IAAFMob, Out(m_FileMob)), handler::kNotCreated,
                 "Unable to create SFILE Mob, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFImportDescriptor> import;
    PEMMIT_CHECK(defs.cdImportDescriptor()->CreateInstance(IID_IAAFImportDescriptor, Out(import)),
                 handler::kNotCreated, "Unable to create Import Descriptor, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(import->QueryInterface(IID_IAAFEssenceDescriptor, m_EssenceDescriptor.OutArg()),
                 handler::kQueryFailed, "Unable to query Essence Descriptor, AAFResult = 0x%x, %s(%d)");
}

int32_t PemmitMetadataHandler::Element(ILornString* name) {
    return Callback(
        __LINE__, false,
        [&] {
            // Text and Attribute are not told which element they belong to, so Text goes by this
            // name.
            m_ElementName = Utf8(name);
            const _PemmitTrackType kind = GetTrackType(m_ElementName);
            if (kind != kPemmitTrackVideo && kind != kPemmitTrackAudio) {
                return static_cast<int32_t>(LORN_OK);
            }
            // The track kind stays set through the elements that follow, until the next video or
            // audio element, so that Count and other values reach the right track. Each such
            // element starts with a source mob of its own.
            m_TrackType = kind;
            m_TrackMob.Reset();
            CAAFBuiltinDefs defs(m_Dictionary.get());
            PEMMIT_CHECK(defs.cdSourceMob()->CreateInstance(IID_IAAFSourceMob, Out(m_TrackMob)),
                         handler::kNotCreated, "Unable to create Source Mob, AAFResult = 0x%x, %s(%d)");
            return static_cast<int32_t>(LORN_OK);
        },
        [&] { CleanUp(); });
}

// Run at the first Gid attribute and once per clip: AAF does not accept a second Initialize on the
// same mob, so the flag is set only when both mobs are done.
void PemmitMetadataHandler::InitializeMobs() {
    PEMMIT_CHECK(m_MasterMob->QueryInterface(IID_IAAFMasterMob, m_MasterMobFace.OutArg()), handler::kQueryFailed,
                 "Unable to query Master Mob, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(m_MasterMobFace->Initialize(), handler::kInitializeFailed,
                 "Unable to initialize Master Mob, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(m_FileMob->QueryInterface(IID_IAAFSourceMob, m_FileMobFace.OutArg()), handler::kQueryFailed,
                 "Unable to query SourceMob, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(m_FileMobFace->Initialize(), handler::kInitializeFailed,
                 "Unable to initialize Source Mob, AAFResult = 0x%x, %s(%d)");
    m_MobsInitialized = true;
}

int32_t PemmitMetadataHandler::Attribute(ILornString* name, ILornString* value) {
    return Callback(
        __LINE__, true,
        [&] {
            const std::string attribute = Utf8(name);
            // The value of Gid is not used; its appearance alone starts the initialization of the
            // mobs.
            if (attribute == Gid) {
                if (!m_MobsInitialized) {
                    InitializeMobs();
                }
            } else if (attribute == Count) {
                // Text that is not a number counts as 0. The count goes to the current track kind,
                // and one read before any video or audio element is ignored.
                const int32_t count = std::atoi(Utf8(value).c_str());
                if (m_TrackType == kPemmitTrackVideo) {
                    m_VideoFilesLeft = count;
                } else if (m_TrackType == kPemmitTrackAudio) {
                    m_AudioFilesLeft = count;
                }
            }
            return static_cast<int32_t>(LORN_OK);
        },
        [&] { CleanUp(); });
}

int32_t PemmitMetadataHandler::Text(ILornString* text) {
    // Separates the one harmless failure, a comment that AAF refuses, from all others: the error
    // is still returned, but the clip is not dropped.
    bool keepClip = false;
    const int32_t result = Callback(
        __LINE__, true,
        [&]() -> int32_t {
            const std::string value = Utf8(text);
            if (m_ElementName == MDValue) {
                m_CommentValue = value;
                // A comment needs both parts. The key was stored by an earlier MDKey element, so a
                // value that comes before its key is skipped.
                if (m_CommentKey.empty() || m_CommentValue.empty()) {
                    return LORN_OK;
                }
                const int32_t added = m_MasterMob->AppendComment(Wide(m_CommentKey).c_str(), Wide(value).c_str());
                if (added < 0) {
                    // A comment that cannot be added leaves the clip as it is.
                    g_logger.Write(kLornLogError, "Unable to add comment, AAFResult = 0x%x, %s(%d)",
                                   static_cast<unsigned>(added), kSource, __LINE__);
                    keepClip = true;
                    return handler::kValueNotSet;
                }
                return LORN_OK;
            }
            // IndexOffset marks the point where a track is completed, from the values read so far;
            // the number itself is not looked at here.
            if (m_ElementName == IndexOffset) {
                return CompleteTrack();
            }
            if (m_ElementName == ShotMarkFrame) {
                m_ShotMarkFrame = std::atoi(value.c_str());
                return AddEventMobSlotForEssenceMarks();
            }
            TextOfElement(m_ElementName, value);
            return LORN_OK;
        },
        [&] {
            if (!keepClip) {
                CleanUp();
            }
        });
    return result;
}

// Stores or applies the text of one element. Several branches use what earlier elements left
// behind: UMID needs FileName, and SamplesPerSec needs ClipDuration and FrameRate, so the order of
// elements in the XML matters. A throw from here makes Callback drop the clip.
void PemmitMetadataHandler::TextOfElement(const std::string& element, const std::string& text) {
    if (element == Title) {
        // Only the first Title names the clip; later Title elements, wherever they occur, are
        // ignored.
        if (!m_TitleSet) {
            SetTitle(text);
        }
    } else if (element == StartDate || element == EndDate) {
        // The end date is converted only to check that it is a valid time, then discarded. The
        // start date is kept, because FinishClip uses it as the mobs' creation time. Both texts
        // are also added as comments in their original form.
        aafTimeStamp_t endDate{};
        const int32_t converted = ConvertTimeString(text.c_str(), element == StartDate ? m_StartDate : endDate);
        if (converted != 0) {
            g_logger.Write(kLornLogError, "Unable to convert time stamp, LORNRESULT = 0x%x, %s(%d)",
                           static_cast<unsigned>(converted), kSource, __LINE__);
            throw static_cast<int>(converted);
        }
        AddDescriptiveMetadata(element, text);
    } else if (element == ClipDuration) {
        // The XML's duration is cut to the limit: with a limit of 200, "250" gives 200 and "120"
        // stays 120. Text that is not a number gives 0.
        m_ClipDuration = std::min(static_cast<uint32_t>(std::atoi(text.c_str())), m_DurationLimit);
    } else if (element == StartTC) {
        m_StartTC = text;
    } else if (element == DropFrame) {
        // Only the exact text "true" turns drop frame on; anything else gives 0.
        m_DropFrame = text == "true" ? 1 : 0;
    } else if (element == Vesk::FrameRate) {
        const Impl::FrameRate rate = ConvertFrameRateToEditRate(text);
        m_EditRate = rate.editRate;
        m_TimecodeBase = rate.timecodeBase;
        // The start timecode is added as soon as the rate is known, so a StartTC or DropFrame
        // element that comes after FrameRate is not seen by this call.
        AddStartTC();
    } else if (element == FileName) {
        // The name is later joined into a path inside the bin, so one that could lead out of it
        // ends the clip at once.
        if (!IsPlainFileName(text)) {
            throw static_cast<int>(handler::kNoEssencePath);
        }
        m_FileName = text;
    } else if (element == UMID) {
        // The text of UMID is not used: the ids come from the clip's video file. The first UMID
        // sets them for the whole clip, and the flag keeps later ones, such as those of audio
        // files, from replacing them.
        if (!m_MobIDsSet) {
            SetMobIdentities();
        }
    } else if (element == SamplesPerSec) {
        m_SampleRate = ConvertEditRate(text);
        // Computed here from three values, so a duration or frame rate read later would not change
        // the count.
        m_AudioSampleCount = AudioSampleCount(m_SampleRate, m_ClipDuration, m_EditRate);
    } else if (element == CheckMark) {
        // An unchecked clip gets no CheckMark comment at all, rather than one that says "false".
        if (text == "true" || text == "TRUE") {
            AddDescriptiveMetadata(element, text);
        }
    } else if (element == MDKey) {
        m_CommentKey = text;
    } else {
        AddDescriptiveMetadata(element, text);
    }
}

void PemmitMetadataHandler::SetTitle(const std::string& text) {
    // The two parts are joined without a separator: bin title "A" and clip title "001" give
    // "A001". Both mobs get the same name.
    const std::wstring name = Wide(m_BinTitle + text);
    PEMMIT_CHECK(m_MasterMob->SetName(name.c_str()), handler::kValueNotSet,
                 "Unable to set Mob name, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(m_FileMob->SetName(name.c_str()), handler::kValueNotSet,
                 "Unable to set SFILE Mob name, AAFResult = 0x%x, %s(%d)");
    m_TitleSet = true;
}

void PemmitMetadataHandler::AddDescriptiveMetadata(const std::string& element, const std::string& text) {
    if (!IsCommentElement(element)) {
        return;
    }
    // The element's own name becomes the name of the comment.
    PEMMIT_CHECK(m_MasterMob->AppendComment(Wide(element).c_str(), Wide(text).c_str()), handler::kValueNotSet,
                 "Unable to add comment, AAFResult = 0x%x, %s(%d)");
}

// Builds the path of the current file in one of the bin's folders, or an empty string when there
// is no usable name; callers must test for that. With volume path "/P/", bin folder "B" and file
// "c.mxf" the result is "/P/B/", the folder, "/c.mxf". No separator is put between the volume path
// and the bin folder, so one of them has to bring it.
std::string PemmitMetadataHandler::EssencePath(const char* folder) {
    if (m_FileName.empty() || !IsPlainFileName(m_FileName)) {
        return std::string();
    }
    VeskVolume volume(VeskString(m_VolumeRoot.c_str()));
    VeskString full(volume.GetFullPath(), 1);
    const VeskString separator(volume.GetPathSeparator(), 1);
    lorncheck(full.ConvertTo(kLornUTF8));
    VeskString path = full;
    path += VeskString(m_BinFolder.c_str());
    path += separator;
    path += VeskString(folder);
    path += separator;
    path += VeskString(m_FileName.c_str());
    return path.GetUTF8String();
}

// Gives the master mob the id found in the video file and the file mob an id derived from it,
// since two mobs in one AAF file cannot share an id.
void PemmitMetadataHandler::SetMobIdentities() {
    aafMobID_t mobId{};
    const int32_t result = GetMobIDFromMXF(mobId);
    if (result != 0) {
        // The path is built again only for the message, which tells a clip without a video file
        // name from a file whose header could not be read.
        const std::string path = EssencePath(BIN_VIDEO);
        g_logger.Write(kLornLogError, "Unable to Get MobID From MXF %s: %s, AAFResult = 0x%x, %s(%d)", path.c_str(),
                       path.empty() ? "the clip names no video file" : MXFHeaderProblem(path).c_str(),
                       static_cast<unsigned>(result), kSource, __LINE__);
        throw static_cast<int>(handler::kValueNotSet);
    }
    PEMMIT_CHECK(m_MasterMob->SetMobID(mobId), handler::kValueNotSet, "Unable to set Mob ID, AAFResult = 0x%x, %s(%d)");
    mobId = Vesk::AAFUtils::DerivedMobID(mobId);
    PEMMIT_CHECK(m_FileMob->SetMobID(mobId), handler::kValueNotSet,
                 "Unable to create SFILE Mob ID, AAFResult = 0x%x, %s(%d)");
    // `mobId` was overwritten by the derived id above, so this member holds the file mob's id and
    // not the master mob's.
    m_MobID = mobId;
    m_MobIDsSet = true;
}

int32_t PemmitMetadataHandler::GetMobIDFromMXF(aafMobID_t& mobId) {
    const std::string path = EssencePath(BIN_VIDEO);
    if (path.empty()) {
        return handler::kNoEssencePath;
    }
    MXFHeaderFile mxf;
    const int32_t result = Guarded([&] {
        lorncheck(OpenMXFHeader(path, kSource, mxf));
        // Kept by the handler after the MXF file is closed, until CleanUpAAF releases it.
        m_CachedStorage = mxf.cachedStorage;
        // Limits the search to master mobs, so file and tape mobs in the MXF header cannot supply
        // the clip's id.
        aafSearchCrit_t criterion{};
        criterion.searchTag = kAAFByMobKind;
        criterion.tags.mobKind = kAAFMasterMob;
        LornPtr<IEnumAAFMobs> mobs;
        if (mxf.header->GetMobs(&criterion, &mobs) < 0 || !mobs) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        // The last master mob wins. Without one, the clip keeps the id its master mob was made with.
        int32_t read = LORN_OK;
        bool found = false;
        LornPtr<IAAFMob> mob;
        while (mobs->NextOne(&mob) == AAFRESULT_SUCCESS) {
            read = mob->GetMobID(&mobId);
            found = true;
        }
        if (!found) {
            read = m_MasterMob->GetMobID(&mobId);
        }
        return read;
    });
    // Outside the guarded part, so the MXF file is closed after a failure as well.
    mxf.Close();
    if (result == LORN_E_UNEXPECTED) {
        g_logger.Write(kLornLogError, "Received an unknown exception, %s(%d)", kSource, __LINE__);
    }
    return result;
}

// On success only the working interfaces are released: m_File stays open for GetMetadata to hand
// over. On a failure CleanUp closes it too, and GetMetadata then returns null.
int32_t PemmitMetadataHandler::End() {
    return Callback(
        __LINE__, false,
        [&] {
            FinishClip();
            CleanUpAAF();
            return static_cast<int32_t>(LORN_OK);
        },
        [&] { CleanUp(); });
}

void PemmitMetadataHandler::FinishClip() {
    // The event mob is added only when a shot mark has made a slot for it; a clip without marks
    // gets none.
    if (m_EventSlotMade) {
        AppendEventMob();
    }
    SetPhysicalTrack(m_MasterMob.get());
    SetPhysicalTrack(m_FileMob.get());
    // The descriptor made in CreateMobs is attached here, before the file mob is added to the
    // header.
    PEMMIT_CHECK(m_FileMobFace->SetEssenceDescriptor(m_EssenceDescriptor.get()), handler::kValueNotSet,
                 "Unable to set the descriptor, AAFResult = 0x%x, %s(%d)");
    aafTimeStamp_t now{};
    const int32_t clock = ConvertTime(0, now);
    if (clock != 0) {
        throw static_cast<int>(clock);
    }
    // The master mob carries the clip's start date as both its creation and its modification time;
    // the file mob takes the start date for creation but `now` for modification.
    PEMMIT_CHECK(m_MasterMob->SetCreateTime(m_StartDate), handler::kValueNotSet,
                 "Unable to set the creation time, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(m_MasterMob->SetModTime(m_StartDate), handler::kValueNotSet,
                 "Unable to set the modification time, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(m_MasterMob->AppendComment(L"_videobasename", L"PEMMIT"), handler::kValueNotSet,
                 "Unable to set the video base name, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(m_FileMob->SetCreateTime(m_StartDate), handler::kValueNotSet,
                 "Unable to set the creation time, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(m_FileMob->SetModTime(now), handler::kValueNotSet,
                 "Unable to set the modification time, AAFResult = 0x%x, %s(%d)");
    // The mobs join the file last, when their names, ids, dates and descriptor are set, so a
    // failure in an earlier step never leaves a half-filled mob in the header.
    PEMMIT_CHECK(m_Header->AddMob(m_MasterMob.get()), handler::kMobNotAdded,
                 "Unable to add Master Mob, AAFResult = 0x%x, %s(%d)");
    PEMMIT_CHECK(m_Header->AddMob(m_FileMob.get()), handler::kMobNotAdded,
                 "Unable to add SFILE Mob, AAFResult = 0x%x, %s(%d)");
}

int32_t PemmitMetadataHandler::ParserMessage(_lornDebugLevel level, ILornString* message, bool dropClip) {
    // The parser owns the message and releases it after this call.
    g_logger.Write(level, "%s", Utf8(message).c_str());
    if (dropClip) {
        // The parse ends here and never reaches End: no half-built clip may be handed out.
        CleanUp();
    }
    // The parser gets LORN_OK even for an error; that the clip was lost shows in GetMetadata
    // returning null.
    return LORN_OK;
}

// A warning is only written; parsing goes on and the clip is kept.
int32_t PemmitMetadataHandler::Warning(ILornString* message) {
    return ParserMessage(kLornLogWarning, message, false);
}

int32_t PemmitMetadataHandler::Error(ILornString* message) { return ParserMessage(kLornLogError, message, true); }

int32_t PemmitMetadataHandler::FatalError(ILornString* message) {
    return ParserMessage(kLornLogError, message, true);
}

// Releases the interfaces of one clip and resets its state, but leaves m_File alone, which is what
// lets End use it after a successful clip. The reset flags allow the next document to set its
// title, mobs and ids anew.
void PemmitMetadataHandler::CleanUpAAF() noexcept {
    m_Dictionary.Reset();
    m_Header.Reset();
    m_MasterMobFace.Reset();
    m_MasterMob.Reset();
    m_FileMobFace.Reset();
    m_FileMob.Reset();
    m_EssenceDescriptor.Reset();
    m_EventSequence.Reset();
    m_EventMobSlot.Reset();
    m_EventSlot.Reset();
    m_CachedStorage.Reset();
    m_TrackType = kPemmitTrackNone;
    // The bin folder goes with the clip, so SetVolume has to be called again before the next
    // document.
    m_BinFolder.clear();
    m_TitleSet = false;
    m_MobsInitialized = false;
    m_MobIDsSet = false;
    m_EventSlotMade = false;
    m_ClipDuration = 0;
    // -1 means that no Count was read, which keeps it apart from a count of 0.
    m_VideoFilesLeft = -1;
    m_AudioFilesLeft = -1;
    m_FileName.clear();
}

// Ends a clip that is not to be handed out. The header, dictionary and both clip mobs are released
// before their file is closed; calling it again does nothing more, so the destructor can rely on
// it after any outcome.
void PemmitMetadataHandler::CleanUp() noexcept {
    CleanUpAAF();
    if (m_File) {
        m_File->Close();
        m_File.Reset();
    }
}

}  // namespace Vesk::Impl
