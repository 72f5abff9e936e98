/*
 * Lists the clips found under a volume path and turns one at a time into an AAF file. SetVolPath
 * stores the root, QueryMCs walks the bin list, clip lists and clip files below it to fill
 * m_Clips, and GetMetadata reads the entry at an index. Depending on the build, the result is the
 * clip XML's own AAF file, shortened to what its media files hold, or a new one joined from those
 * files with the XML's name and comments. One SAX handler, made in InitializeInstance, serves
 * every parse, so parses must not overlap.
 */
#include "pemmit_master_clips.h"

#include <algorithm>
#include <cctype>

#include "drusk/vesk_path.h"
#include "drusk/vesk_volume.h"
#include "frame/aaf_utils.h"
#include "frame/file_problem.h"
#include "frame/ids_selvik.h"
#include "frame/lorn_bundle.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "pemmit_build.h"
#include "pemmit_component.h"
#include "pemmit_clip_values.h"
#include "pemmit_metadata.h"
#include "pemmit_metadata_handler.h"
#include "pemmit_mxf_header.h"
#include "pemmit_vocabulary.h"

namespace Vesk::Impl {

namespace {

const char kSource[] = "PemmitMasterClips";
// These codes have the top bit set, so they are negative as int32_t and pass the `< 0` tests
// through which BuildClip and GetXmlMetadata recognise failures.
constexpr int32_t kNoPath = static_cast<int32_t>(0x8AEA0002u);
constexpr int32_t kNoName = static_cast<int32_t>(0xA000006Au);
constexpr int32_t kNoMedia = static_cast<int32_t>(0xA000006Fu);

void Record(const char* message, int32_t code, int line) {
    g_logger.Write(kLornLogError, "%s 0x%08X %s(%d)\n", message, static_cast<unsigned>(code), kSource, line);
}

// Names the file the container refused and, when the file itself is the reason (missing, empty,
// unreadable), that reason; otherwise the container's own records above give it.
void RecordRefusedFile(const std::string& path) {
    const std::string problem = MXFFileProblem(path);
    const std::string text = "The clip's MXF file " + path + " was refused: " +
                             (problem.empty() ? std::string("the container does not take it as a Pemmit MXF file "
                                                            "(its records above say why)")
                                              : problem) +
                             ".\n";
    Record(text.c_str(), LORN_E_FAIL, __LINE__);
}

// Converts a copy, so the caller's text keeps its encoding. A failed conversion or a null result
// becomes an empty string, which callers can search and join without a null test.
std::string Utf8(const VeskString& text) {
    VeskString copy(text);
    return copy.ConvertTo(kLornUTF8) >= 0 && copy.GetUTF8String() != nullptr ? copy.GetUTF8String() : std::string();
}

// A name from the pack that stays where it is listed: no ".." component.
bool StaysInside(const std::string& name) {
    // Compares one "/"-separated component at a time: "a/../b" is refused, while "..a" and an
    // empty name pass. After a trailing "/" `start` equals the size, which compare still accepts;
    // one more would make it throw.
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find('/', start);
        if (name.compare(start, (end == std::string::npos ? name.size() : end) - start, "..") == 0 &&
            (end == std::string::npos ? name.size() : end) - start == 2) {
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

std::string CollapseDoubleSlashes(std::string text) {
    // Searches from the beginning after each erase, so longer runs shrink too: "a///b" becomes
    // "a//b" and then "a/b".
    for (size_t at = text.find("//"); at != std::string::npos; at = text.find("//")) {
        text.erase(at, 1);
    }
    return text;
}

bool FileIn(const std::string& folder, const std::string& name) {
    VeskVolume volume(VeskString(folder.c_str()));
    VeskVolume::SearchHandle handle = 0;
    const VeskString found(volume.GetFirstFile(name.c_str(), handle), 1);
    return found.InArg() != nullptr;
}

// Returns the mobs in the file's order, so that callers can stop at the first one or, as
// CloneComments2MasterMob does, pair two files' mobs by position.
std::vector<LornPtr<IAAFMob>> MobsOfKind(IAAFFile* file, aafMobKind_t kind) {
    LornPtr<IAAFHeader> header;
    lorncheck(file->GetHeader(&header));
    aafSearchCrit_t criterion{};
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kind;
    LornPtr<IEnumAAFMobs> walk;
    lorncheck(header->GetMobs(&criterion, &walk));
    std::vector<LornPtr<IAAFMob>> mobs;
    LornPtr<IAAFMob> mob;
    while (walk->NextOne(&mob) == AAFRESULT_SUCCESS) {
        mobs.push_back(mob);
    }
    return mobs;
}

// The length and edit rate of the master mob's first picture (or sound) slot; 0 and 0/0 without one.
int32_t MasterSlotLength(IAAFFile* file, bool picture, aafLength_t& length, aafRational_t& rate) {
    // A slot that is not a timeline slot of the wanted kind is passed over, but once one matches,
    // a failed call ends the search as an error. Without a match `length` and `rate` keep what the
    // caller put in them, so the caller has to set the zeros first.
    return Guarded([&] {
        for (const LornPtr<IAAFMob>& master : MobsOfKind(file, kAAFMasterMob)) {
            LornPtr<IEnumAAFMobSlots> slots;
            lorncheck(master->GetSlots(&slots));
            for (LornPtr<IAAFMobSlot> slot; slots->NextOne(&slot) == AAFRESULT_SUCCESS;) {
                LornPtr<IAAFDataDef> dataDef;
                LornPtr<IAAFTimelineMobSlot> timeline;
                LornPtr<IAAFSegment> segment;
                aafBoolean_t kind = kAAFFalse;
                if (slot->GetDataDef(&dataDef) < 0 || !dataDef ||
                    (picture ? dataDef->IsPictureKind(&kind) : dataDef->IsSoundKind(&kind)) < 0 || !kind ||
                    slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutArg()) < 0 || !timeline) {
                    continue;
                }
                lorncheck(timeline->GetEditRate(&rate));
                lorncheck(slot->GetSegment(&segment));
                LornPtr<IAAFComponent> component;
                lorncheck(segment->QueryInterface(IID_IAAFComponent, component.OutArg()));
                lorncheck(component->GetLength(&length));
                return static_cast<int32_t>(LORN_OK);
            }
            // Ends after the first master mob, whether or not it had a matching slot; later ones
            // are not searched.
            break;
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace

int32_t PemmitMasterClips::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<PemmitMasterClips>(host, outer, iid, out);
}

int32_t PemmitMasterClips::InitializeInstance(ILornUnknown* host) {
    return ReportFailure(Guarded([&] {
                             // The factory has to be kept first, since the next call creates the
                             // handler with it. The error handler is another interface of that
                             // same handler object, so document events and parse errors reach one
                             // shared state.
                             lorncheck(KeepHostFactory(host, m_Factory));
                             lorncheck(m_Factory->CreateInstance(CompID_PEMMITMetadataHandler, nullptr,
                                                                 IID_ILornSaxDocumentHandler, m_Document.OutArg()));
                             lorncheck(m_Document->QueryInterface(IID_ILornSaxErrorHandler, m_Errors.OutArg()));
                             return static_cast<int32_t>(LORN_OK);
                         }),
                         __LINE__, kSource);
}

int32_t PemmitMasterClips::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    // Only IAAFClips is answered here, with a reference added for the caller; other ids go to the
    // base class. ReportedQuery keeps a plain "no such interface" out of the log.
    return ReportedQuery(__LINE__, kSource, [&] {
        if (IsEqualUID(iid, IID_IAAFClips)) {
            *out = static_cast<IAAFClips*>(this);
            AddRef();
            return static_cast<int32_t>(LORN_OK);
        }
        return CLornUnknown::InternalQueryInterface(iid, out);
    });
}

int32_t PemmitMasterClips::GetTextFromXML(UTIL::ILornXmlDomElement* element, const VeskString& path,
                                          std::vector<VeskString>& out) {
    return CollectXmlText(element, path, out, kSource);
}

// Only stores the root; QueryMCs does the reading. An empty path is refused just in builds whose
// rule is RefuseEmpty and is stored in the others.
int32_t PemmitMasterClips::SetVolPath(const VeskString& path) {
    if (path.IsEmpty() && ThisBuild().volumePath == VolumePathRule::RefuseEmpty) {
        Record("Invalid parameter(s)!", LORN_E_INVALIDARG, __LINE__);
        return LORN_E_INVALIDARG;
    }
    m_VolumePath = path;
    return LORN_OK;
}

uint32_t PemmitMasterClips::Count() { return static_cast<uint32_t>(m_Clips.size()); }

// True means that the file was opened and has a document element, not that `xmlPath` was found in
// it: a root of another name leaves `out` as it was and still gives true. Texts are added to what
// `out` already holds, after the parser is closed.
bool PemmitMasterClips::CollectFromFile(const std::string& path, const char* xmlPath, std::vector<std::string>& out) {
    const int32_t result = Guarded([&] {
        LornPtr<UTIL::ILornXmlParser> parser;
        lorncheck(m_Factory->CreateInstance(CompID_LornXmlReader, nullptr, IID_ILornXmlParser, parser.OutArg()));
        lorncheck(parser->OpenFile(VeskString(path.c_str()).InArg()));
        LornPtr<UTIL::ILornXmlDomElement> root;
        lorncheck(parser->GetDocumentElement(&root));
        std::vector<VeskString> texts;
        GetTextFromXML(root.get(), VeskString(xmlPath), texts);
        parser->Close();
        for (const VeskString& text : texts) {
            out.push_back(Utf8(text));
        }
        return static_cast<int32_t>(LORN_OK);
    });
    // A file that cannot be read is written and passed over; the walk goes on.
    return ReportFailure(result, __LINE__, kSource) == LORN_OK;
}

// Works down three levels: the bin list names bins, each bin's clip list names clip files, and
// each clip file names its videos. An unusable bin or clip is skipped, while an unreadable bin
// list ends the walk with no clips. Found entries are appended to m_Clips, which is not cleared
// here, so a second call on the same object would add the clips again.
void PemmitMasterClips::QueryMCs() {
    const int32_t result = Guarded([&] {
        const std::string root = Utf8(m_VolumePath);
        VeskVolume rootVolume(VeskString(root.c_str()));
        const std::string sep = Utf8(VeskString(rootVolume.GetPathSeparator(), 1));
        std::vector<std::string> bins;
        std::vector<std::string> listed;  // each clip file once
        if (!CollectFromFile(root + sep + BINLISTXML, BINPATH, bins)) {
            return static_cast<int32_t>(LORN_OK);
        }
        for (const std::string& binPath : bins) {
            // Tested with the path as the list writes it, relative to the root volume, before the
            // leading dot is cut off below.
            if (!StaysInside(binPath) || rootVolume.DirExists(binPath.c_str()) == 0) {
                continue;
            }
            // Dropping the dot but keeping the slash creates the "//" that GetXmlMetadata later
            // cuts at: with root "/Vol" and separator "/", "./BIN001/" becomes "/BIN001/" and the
            // joined folder "/Vol//BIN001/". Joining is plain concatenation from here on, so the
            // bin path has to bring its own closing "/".
            const std::string bin = !binPath.empty() && binPath[0] == '.' ? binPath.substr(1) : binPath;
            if (!FileIn(root + sep + bin, BIN_CLIPLIST)) {
                continue;
            }
            std::vector<std::string> clipInfs;
            if (!CollectFromFile(root + sep + bin + BIN_CLIPLIST, CLIPINFFILE, clipInfs)) {
                continue;
            }
            for (const std::string& clipInf : clipInfs) {
                if (!StaysInside(clipInf)) {
                    continue;
                }
                // Splits the clip file into folder and name for the search. With the bin
                // "/Vol//BIN001/" and the listed "./CLIP/a.xml", the folder becomes
                // "/Vol/BIN001/CLIP" and the name "a.xml". The min keeps a lone "." from starting
                // substr beyond its end, which would throw and end the whole walk.
                std::string folder = CollapseDoubleSlashes(root + sep + bin);
                std::string name = !clipInf.empty() && clipInf[0] == '.' ? clipInf.substr(std::min<size_t>(2, clipInf.size()))
                                                                         : clipInf;
                const size_t slash = name.rfind('/');
                if (slash != std::string::npos) {
                    folder += name.substr(0, slash);
                    name = name.substr(slash + 1);
                }
                if (!FileIn(folder, name)) {
                    g_logger.Write(kLornLogError, "Clip %s left out: its clip file %s/%s is missing",
                                   clipInf.c_str(), folder.c_str(), name.c_str());
                    continue;
                }
                // A clip the list names twice is one clip: listed once. Names match as the card's
                // file system matches them, whatever case and "./" they are written with.
                std::string named = CollapseDoubleSlashes(folder + sep + name);
                // The upper-case form serves only as the key in `listed`; the stored entry keeps
                // its spelling. The parameter is unsigned char because toupper is undefined for
                // negative values, which bytes of UTF-8 text can be as plain char.
                std::transform(named.begin(), named.end(), named.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                if (std::find(listed.begin(), listed.end(), named) != listed.end()) {
                    g_logger.Write(kLornLogWarning,
                                   "Clip %s of %s%s listed once: the clip list names it more than once",
                                   clipInf.c_str(), CollapseDoubleSlashes(root + sep + bin).c_str(), BIN_CLIPLIST);
                    continue;
                }
                // Noted before the clip file is read, so a clip that is left out further down is
                // not read and logged a second time when the list repeats it.
                listed.push_back(named);
                // The entry keeps its uncollapsed form, such as "/Vol//BIN001/./CLIP/a.xml".
                // Tidying the double slash away here would make GetXmlMetadata fail with kNoPath,
                // because that is where it finds the end of the volume.
                const std::string entry = root + sep + bin + clipInf;
                std::vector<std::string> videos;
                if (!CollectFromFile(entry, VIDEOFILE, videos)) {
                    continue;
                }
                const std::string videoFolder = root + sep + bin + BIN_VIDEO;
                // A video must be a bare file name that exists in the bin's video folder. The
                // first one that fails leaves the whole clip out; a clip file that names no video
                // passes, as there is nothing to miss.
                const auto missing = std::find_if(videos.begin(), videos.end(), [&](const std::string& video) {
                    return !StaysInside(video) || video.find('/') != std::string::npos || !FileIn(videoFolder, video);
                });
                if (missing == videos.end()) {
                    m_Clips.emplace_back(entry.c_str());
                } else {
                    g_logger.Write(kLornLogError, "Clip %s left out: its video file %s/%s is missing",
                                   entry.c_str(), CollapseDoubleSlashes(videoFolder).c_str(), missing->c_str());
                }
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
    // Reached after a throw as well: the failure is logged, and the clips gathered up to then stay
    // listed.
    ReportFailure(result, __LINE__, kSource);
}

// Makes a new parser for each call but connects it to the shared m_Document and m_Errors. Any
// non-zero result counts as failure, and `out` is written only at the end, when detach passes the
// parser's reference to the caller.
int32_t PemmitMasterClips::GetSaxParser(UTIL::ILornXmlSaxParser** out) {
    LornPtr<UTIL::ILornXmlSaxParser> parser;
    int32_t result = m_Factory->CreateInstance(CompID_LornXmlSaxReader, nullptr, IID_ILornXmlSaxParser,
                                               parser.OutArg());
    if (result != 0) {
        g_logger.Write(kLornLogError, "Unable to create XML Sax parser component, result = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), kSource, __LINE__);
        return result;
    }
    result = parser->SetDocumentHandler(m_Document.get());
    if (result != 0) {
        g_logger.Write(kLornLogError, "Unable to set document handler, result = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), kSource, __LINE__);
        return result;
    }
    result = parser->SetErrorHandler(m_Errors.get());
    if (result != 0) {
        g_logger.Write(kLornLogError, "Unable to set error handler, result = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), kSource, __LINE__);
        return result;
    }
    *out = parser.detach();
    return LORN_OK;
}

// In builds that do not take the XML alone, the clip XML supplies the name, the media paths and
// the comments, and BuildClip takes the tracks from the media files. `*out` is cleared only after
// both argument checks, so a refused call leaves it untouched.
int32_t PemmitMasterClips::GetMetadata(uint32_t index, IAAFFile** out) {
    if (ThisBuild().clipMetadata == ClipMetadataSource::XmlOnly) {
        return GetXmlMetadata(index, out);
    }
    if (out == nullptr) {
        Record("Invalid parameter(s)!", LORN_E_INVALIDARG, __LINE__);
        return LORN_E_INVALIDARG;
    }
    if (index >= Count()) {
        Record("Clip's index out of range!\n", LORN_E_BOUNDS, __LINE__);
        return LORN_E_BOUNDS;
    }
    *out = nullptr;
    LornPtr<UTIL::ILornXmlSaxParser> parser;
    if (GetSaxParser(&parser) != LORN_OK) {
        return LORN_E_POINTER;
    }
    LornPtr<IMetadata> metadata;
    LornPtr<IAAFFile> clipFile;
    const int32_t parsed = Guarded([&] {
        lorncheck(m_Document->QueryInterface(IID_IMetadata, metadata.OutArg()));
        const std::string entry = Utf8(m_Clips[index]);
        // The handler finds the bin from the clip file's own folder, whatever form the entry has.
        const size_t slash = entry.rfind('/');
        if (slash == std::string::npos) {
            Record("Failed to get path.\n", kNoPath, __LINE__);
            return kNoPath;
        }
        // Has to come before Parse, because the handler receives its events during that call. This
        // path passes the clip file's folder, for example "/Vol//BIN001/./CLIP", whereas
        // GetXmlMetadata passes the volume alone.
        lorncheck(metadata->SetVolume(VeskString(entry.substr(0, slash).c_str()).InArg()));
        lorncheck(parser->Parse(0, m_Clips[index].InArg()));
        return static_cast<int32_t>(LORN_OK);
    });
    // Fetched even when the parse failed, so that a file the handler had already made is closed
    // below. If there is one, the clip is still built from it and the parse error is only logged.
    // Storing through the raw pointer slot takes the returned pointer without adding a reference.
    if (metadata) {
        *&clipFile = metadata->GetMetadata();
    }
    if (parsed != LORN_OK) {
        LornPtr<ILornString> error;
        if (parser->GetLastError(&error) == 0 && error && !VeskString(kLornUTF8, error.get()).IsEmpty()) {
            Record(VeskString(kLornUTF8, error.get()).GetUTF8String(), parsed, __LINE__);
        }
    }
    // Closes the XML's AAF file on both ways out below. It is declared after `clipFile` and so
    // destroyed before it, while the pointer is still held, and after BuildClip has finished
    // reading from the file.
    struct Closer {
        LornPtr<IAAFFile>& file;
        ~Closer() {
            if (file) {
                file->Close();
            }
        }
    } closeClipFile{clipFile};
    if (!clipFile) {
        Record("Get AAF file failed!\n", LORN_E_POINTER, __LINE__);
        return LORN_E_POINTER;
    }
    return BuildClip(clipFile.get(), out);
}

// Answers with the AAF file the handler makes from the clip XML, without joining the media files'
// own metadata. The media files are still consulted: HoldToFiles may refuse the clip or have it
// parsed again with a shorter duration.
int32_t PemmitMasterClips::GetXmlMetadata(uint32_t index, IAAFFile** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (index >= Count()) {
        return LORN_E_BOUNDS;
    }
    *out = nullptr;
    LornPtr<UTIL::ILornXmlSaxParser> parser;
    GetSaxParser(&parser);  // logs its own failure; the parse below then meets an empty parser
    // The cap on the duration is not part of the interface, so the concrete class is needed. Null
    // is allowed here; HoldToFiles then refuses a clip that it would have to shorten.
    auto* handler = dynamic_cast<PemmitMetadataHandler*>(m_Document.get());
    // The handler outlives this call and serves the next clip as well. The destructor lifts the
    // cap on every way out, so that a clip cut to 240 frames does not cut the one read after it.
    struct Unlimited {
        PemmitMetadataHandler* handler;
        ~Unlimited() {
            if (handler != nullptr) {
                handler->LimitDuration(UINT32_MAX);
            }
        }
    } unlimited{handler};
    const int32_t result = Guarded([&] {
        ClipXml clip{parser.get(), nullptr, index, Utf8(m_Clips[index]), std::string()};
        LornPtr<IMetadata> metadata;
        lorncheck(m_Document->QueryInterface(IID_IMetadata, metadata.OutArg()));
        clip.metadata = metadata.get();
        // The volume is everything before the entry's last "//", where the bin was joined on.
        const size_t separator = clip.entry.rfind("//");
        if (separator == std::string::npos) {
            g_logger.Write(kLornLogError, "Failed to get path separator,%s(%d)", kSource, __LINE__);
            g_logger.Write(kLornLogError, "The clip entry %s holds no \"//\" to cut its volume at, %s(%d)",
                           clip.entry.c_str(), kSource, __LINE__);
            return kNoPath;
        }
        clip.volume = clip.entry.substr(0, separator);
        LornPtr<IAAFFile> file;
        ParseClipXml(clip, file);
        if (!file) {
            return static_cast<int32_t>(LORN_E_POINTER);
        }
        if (const int32_t held = HoldToFiles(clip, handler, file); held != LORN_OK) {
            return held;
        }
        *out = file.detach();
        return static_cast<int32_t>(LORN_OK);
    });
    if (result < 0 && parser) {
        LornPtr<ILornString> error;
        if (parser->GetLastError(&error) == 0 && error && !VeskString(kLornUTF8, error.get()).IsEmpty()) {
            g_logger.Write(kLornLogError, "%s, %s(%d)", VeskString(kLornUTF8, error.get()).GetUTF8String(), kSource,
                           __LINE__);
        }
    }
    return result;
}

// Called a first time by GetXmlMetadata and again by HoldToFiles when the clip has to be
// shortened; both run under the same Guarded, which turns the throw into a result. `file` must be
// empty on entry, since the new pointer is stored over it without a reference being added.
void PemmitMasterClips::ParseClipXml(const ClipXml& clip, LornPtr<IAAFFile>& file) {
    if (const int32_t set = clip.metadata->SetVolume(VeskString(clip.volume.c_str()).InArg()); set < 0) {
        g_logger.Write(kLornLogError, "The clip entry %s gives the volume %s (all before its last \"//\"), %s(%d)",
                       clip.entry.c_str(), clip.volume.c_str(), kSource, __LINE__);
        throw static_cast<int>(set);
    }
    lorncheck(clip.parser->Parse(0, m_Clips[clip.index].InArg()));
    *&file = clip.metadata->GetMetadata();
}

// On LORN_OK `file` holds an open AAF file for the caller; on the failures returned here it is
// closed and empty. For example, with 250 frames in the XML and 240 in the shortest file, the
// first AAF file is discarded, the handler is capped at 240 and the XML is parsed again.
int32_t PemmitMasterClips::HoldToFiles(const ClipXml& clip, PemmitMetadataHandler* handler,
                                       LornPtr<IAAFFile>& file) {
    FilesHold held;
    if (const int32_t checked = CheckEssenceFiles(file.get(), held); checked != LORN_OK) {
        file->Close();
        file.Reset();
        return checked;
    }
    // A clip without a picture slot has 0 in both numbers and is taken as it is.
    if (held.frames >= held.clipFrames) {
        return static_cast<int32_t>(LORN_OK);
    }
    // Listed as long as its shortest file: the XML is parsed again, its duration capped.
    file->Close();
    file.Reset();
    if (handler == nullptr) {
        g_logger.Write(kLornLogError, "Clip %s left out: its XML gives a duration of %llu, but its file %s holds %llu %s",
                       clip.entry.c_str(), static_cast<unsigned long long>(held.clipFrames), held.file.c_str(),
                       static_cast<unsigned long long>(held.count), held.unit);
        return static_cast<int32_t>(LORN_E_FAIL);
    }
    g_logger.Write(kLornLogWarning,
                   "Clip %s is listed with %llu frames: its XML gives a duration of %llu, but its file %s holds "
                   "%llu %s (a clip XML longer than its files?)",
                   clip.entry.c_str(), static_cast<unsigned long long>(held.frames),
                   static_cast<unsigned long long>(held.clipFrames), held.file.c_str(),
                   static_cast<unsigned long long>(held.count), held.unit);
    handler->LimitDuration(static_cast<uint32_t>(held.frames));
    ParseClipXml(clip, file);
    return file ? static_cast<int32_t>(LORN_OK) : static_cast<int32_t>(LORN_E_POINTER);
}

// Has three outcomes: LORN_OK with `read` true and a usable `count`; LORN_OK with `read` false,
// when there is no container to ask but the file shows no problem; and a failure, already logged
// with the file's name. `count` means nothing unless `read` is true.
int32_t PemmitMasterClips::CountSamples(const VeskString& path, bool& read, uint64_t& count) {
    const std::string text = Utf8(path);
    read = false;
    // The partner container, from the sample bundle on the same host, reads the file as the host
    // will; without one only the file's presence can be told.
    LornPtr<IMediaContainer> container;
    if (m_Factory->CreateInstance(CompID_PemmitMXFContainer, nullptr, IID_IMediaContainer, container.OutArg()) < 0 ||
        !container) {
        if (!FileProblem(text).empty()) {
            RecordRefusedFile(text);
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        return static_cast<int32_t>(LORN_OK);
    }
    lorncheck(container->SetFilePath(path.InArg()));
    // The path must be set first, as the container is asked about that file.
    if (container->IsContainerSupported() == 0) {
        RecordRefusedFile(text);
        return static_cast<int32_t>(LORN_E_FAIL);
    }
    LornPtr<ISampleMapping> mapping;
    if (container->GetSampleMapping(&mapping) < 0 || !mapping || mapping->GetNumberOfSamples(0, &count) < 0) {
        const std::string why =
            "The clip's MXF file " + text + " was refused: its samples cannot be read (the records above say why).\n";
        Record(why.c_str(), LORN_E_FAIL, __LINE__);
        return static_cast<int32_t>(LORN_E_FAIL);
    }
    read = true;
    return static_cast<int32_t>(LORN_OK);
}

// Finds the answer by bisection, so it uses the same AudioSampleCount rule without having to
// invert it; that needs a count which does not fall as frames rise. If a frame takes 1920 samples,
// 10000 samples and 8 clip frames are tried as 4 (7680, fits), 6 (11520, too many) and 5 (9600,
// fits), giving 5.
uint64_t PemmitMasterClips::FramesOfSamples(uint64_t samples, uint64_t clipFrames, const aafRational_t& sampleRate,
                                            const aafRational_t& editRate) {
    const EditRate perSecond{sampleRate.numerator, sampleRate.denominator};
    const EditRate frameRate{editRate.numerator, editRate.denominator};
    uint64_t low = 0, high = clipFrames;  // the most frames whose samples the file holds
    while (low < high) {
        // The + 1 rounds the middle up. With low 4 and high 5, rounding down would try 4 again,
        // set low to 4 and loop forever.
        const uint64_t middle = low + (high - low + 1) / 2;
        if (AudioSampleCount(perSecond, static_cast<uint32_t>(middle), frameRate) <= samples) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

// Finds the shortest media file in terms of picture frames. `held` starts at the clip's own length
// and is lowered file by file, so `held.frames` ends as the minimum and does not exceed
// `held.clipFrames`. Both lengths come from the XML's AAF file, and the counts from the media
// files.
int32_t PemmitMasterClips::CheckEssenceFiles(IAAFFile* file, FilesHold& held) {
    aafRational_t editRate{0, 0}, sampleRate{0, 0};
    aafLength_t pictureLength = 0, soundLength = 0;
    lorncheck(MasterSlotLength(file, true, pictureLength, editRate));
    lorncheck(MasterSlotLength(file, false, soundLength, sampleRate));
    held.clipFrames = pictureLength < 0 ? 0 : static_cast<uint64_t>(pictureLength);
    held.frames = held.clipFrames;
    std::vector<VeskString> paths;
    lorncheck(GetMediaPathList(file, paths));
    for (const VeskString& path : paths) {
        const std::string text = Utf8(path);
        // Locators with neither word in their path are not measured; BuildClip applies the same
        // test before it joins a file.
        if (text.find("VIDEO") == std::string::npos && text.find("AUDIO") == std::string::npos) {
            continue;
        }
        bool read = false;
        uint64_t count = 0;
        lorncheck(CountSamples(path, read, count));
        // The length of an unread file is unknown, so it cannot shorten the clip.
        if (!read) {
            continue;
        }
        // A picture file counts frames, a sound file samples, of which whole frames' worth count.
        // What the file holds decides which, not the folders its path runs through.
        const EssenceKind kind = MXFEssenceKind(text);
        if (kind == EssenceKind::kUnknown) {
            const std::string why = "The clip's MXF file " + text +
                                    " was refused: its essence container is not one of a Pemmit picture or sound "
                                    "file.\n";
            Record(why.c_str(), LORN_E_FAIL, __LINE__);
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        const bool picture = kind == EssenceKind::kPicture;
        uint64_t frames = count;
        if (!picture) {
            // A sound file with at least the slot's samples covers the whole clip, and only a
            // shorter one is converted to frames, so rounding cannot cost a complete file its last
            // frame. The max matters because a negative length cast to uint64_t would be huge and
            // make every sound file look short.
            frames = count < static_cast<uint64_t>(std::max<aafLength_t>(soundLength, 0))
                         ? FramesOfSamples(count, held.clipFrames, sampleRate, editRate)
                         : held.clipFrames;
        }
        // The strict comparison leaves the first of several equally short files as the one named.
        // File, count and unit are filled in only here, and HoldToFiles reads them only when
        // `frames` has dropped below `clipFrames`.
        if (frames < held.frames) {
            held.frames = frames;
            held.file = text;
            held.count = count;
            held.unit = picture ? "frames" : "samples";
        }
    }
    return static_cast<int32_t>(LORN_OK);
}

// Joins the AAF files of the clip's media files into one transient file and then gives it the
// XML's comments and name. `made` lives outside the guarded part so that the failure branch can
// close a half-built file; `*out` is set only on success.
int32_t PemmitMasterClips::BuildClip(IAAFFile* clipFile, IAAFFile** out) {
    LornPtr<IAAFFile> made;
    const int32_t result = Guarded([&] {
        VeskString name;
        lorncheck(GetClipName(clipFile, name));
        if (name.IsEmpty()) {
            Record("Get clip's name failed!\n", kNoName, __LINE__);
            return kNoName;
        }
        std::vector<VeskString> paths;
        lorncheck(GetMediaPathList(clipFile, paths));
        if (paths.empty()) {
            Record("Get mxf file path failed!\n", kNoMedia, __LINE__);
            return kNoMedia;
        }
        lorncheck(AAFFileOpenTransient(PemmitIdentification(), &made));
        for (const VeskString& path : paths) {
            LornPtr<IMediaContainer> container;
            lorncheck(m_Factory->CreateInstance(CompID_PemmitMXFContainer, nullptr, IID_IMediaContainer,
                                                container.OutArg()));
            const std::string text = Utf8(path);
            if (text.find("VIDEO") == std::string::npos && text.find("AUDIO") == std::string::npos) {
                continue;
            }
            LornPtr<IAAFFile> essence;
            lorncheck(GetAAFFile(container.get(), path, &essence));
            const int32_t imported = Vesk::AAFUtils::AAFImportClip(made.get(), essence.get(), false);
            // Closed before the import result is looked at, so that the throw below does not leave
            // it open.
            essence->Close();
            // This branch only explains the failure in the log; the lorncheck after it ends the
            // build.
            if (imported < 0) {
                const std::string why =
                    "The clip's MXF file " + text +
                    (imported == Vesk::AAFUtils::kResultMasterMobMismatch
                         ? " belongs to another clip: its material package differs from that of the clip's files "
                           "before it.\n"
                         : " cannot be joined to the clip's files before it: the tracks that " +
                               HeaderMetadataPlace(text) + ", gives do not fit theirs (a damaged copy?).\n");
                Record(why.c_str(), imported, __LINE__);
            }
            lorncheck(imported);
        }
        // Comes after the imports because the comments need a master mob in `made` to go to;
        // without one the first comment would make the call fail.
        lorncheck(CloneComments2MasterMob(clipFile, made.get()));
        lorncheck(Vesk::AAFUtils::GenerateSFILEMobForMasterMob(made.get(), nullptr, nullptr));
        lorncheck(Vesk::AAFUtils::RemoveTimeCodeFromMasterMob(made.get()));
        // Set after the imports, so the clip bears the name from its XML whatever name the media
        // files brought along.
        lorncheck(SetClipName(made.get(), name));
        return static_cast<int32_t>(LORN_OK);
    });
    // Positive results count as failures too and are turned into LORN_E_FAIL, so a caller that
    // tests for negative values does not take one for success.
    if (result != LORN_OK) {
        Record("Get metadata failed", result < 0 ? result : LORN_E_FAIL, __LINE__);
        if (made) {
            made->Close();
        }
        return result < 0 ? result : LORN_E_FAIL;
    }
    *out = made.detach();
    return LORN_OK;
}

// Logs the specific reason inside the guarded part, but answers LORN_E_FAIL for whatever went
// wrong there. On success the caller owns the AAF file and has to close it, as BuildClip does
// after each import.
int32_t PemmitMasterClips::GetAAFFile(IMediaContainer* container, const VeskString& path, IAAFFile** out) {
    if (container == nullptr || out == nullptr || path.IsEmpty()) {
        Record("Invalid parameter(s)!", LORN_E_INVALIDARG, __LINE__);
        return LORN_E_INVALIDARG;
    }
    const int32_t result = Guarded([&] {
        lorncheck(container->SetFilePath(path.InArg()));
        if (container->IsContainerSupported() == 0) {
            Record("This MXF file is not supported.\n", LORN_E_FAIL, __LINE__);
            RecordRefusedFile(Utf8(path));
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        LornPtr<IAAFClips> clips;
        if (container->GetAAFMasterClips(&clips) < 0) {
            Record("Using MediaContainer to get aaf master clip failed!\n", LORN_E_FAIL, __LINE__);
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        // Only index 0 is fetched below, so a container with no clip or with several is refused
        // rather than cut down to its first.
        if (clips->Count() != 1) {
            Record("Clips count is not equal to 1.\n", LORN_E_FAIL, __LINE__);
            return static_cast<int32_t>(0x80000008u);
        }
        lorncheck(clips->GetMetadata(0, out));
        return static_cast<int32_t>(LORN_OK);
    });
    if (result != LORN_OK) {
        Record("Using MediaContainer to get aaf master clip failed!\n", LORN_E_FAIL, __LINE__);
        return LORN_E_FAIL;
    }
    return LORN_OK;
}

// Leaves `name` as it was, and still answers LORN_OK, when the first master mob has no name or
// there is no master mob. BuildClip therefore tests for an empty name itself.
int32_t PemmitMasterClips::GetClipName(IAAFFile* file, VeskString& name) {
    if (file == nullptr) {
        Record("Invalid parameter(s)!", LORN_E_INVALIDARG, __LINE__);
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        for (const LornPtr<IAAFMob>& master : MobsOfKind(file, kAAFMasterMob)) {
            aafUInt32 bytes = 0;
            if (master->GetNameBufLen(&bytes) >= 0 && bytes > 0) {
                // The AAF length is in bytes, the vector's in characters. With 4-byte characters,
                // 24 bytes give 7 elements, and the extra zero at the end keeps the text
                // terminated.
                std::vector<aafCharacter> text(bytes / sizeof(aafCharacter) + 1, 0);
                lorncheck(master->GetName(text.data(), bytes));
                name = VeskString(text.data());
            }
            break;
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Renames the first master mob only, the same one GetClipName reads. An empty name is refused, so
// an existing name cannot be wiped out through this call.
int32_t PemmitMasterClips::SetClipName(IAAFFile* file, const VeskString& name) {
    if (file == nullptr || name.IsEmpty()) {
        Record("Invalid parameter(s)!", LORN_E_INVALIDARG, __LINE__);
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        for (const LornPtr<IAAFMob>& master : MobsOfKind(file, kAAFMasterMob)) {
            const wchar_t* wide = name.GetWCHARString();
            lorncheck(master->SetName(wide == nullptr ? L"" : wide));
            break;
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Gathers the locators of source mobs that have an essence descriptor; other mobs are passed over.
// The paths keep the order in which they are found, and BuildClip joins the files in that order.
// One URL that gives no path fails the whole list, since a clip without one of its files would be
// incomplete.
int32_t PemmitMasterClips::GetMediaPathList(IAAFFile* file, std::vector<VeskString>& paths) {
    if (file == nullptr) {
        Record("Invalid parameter(s)!", LORN_E_INVALIDARG, __LINE__);
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        for (const LornPtr<IAAFMob>& mob : MobsOfKind(file, kAAFAllMob)) {
            LornPtr<IAAFSourceMob> source;
            if (mob->QueryInterface(IID_IAAFSourceMob, source.OutArg()) < 0 || !source) {
                continue;
            }
            LornPtr<IAAFEssenceDescriptor> descriptor;
            if (source->GetEssenceDescriptor(&descriptor) < 0 || !descriptor) {
                continue;
            }
            aafUInt32 count = 0;
            lorncheck(descriptor->CountLocators(&count));
            for (aafUInt32 i = 0; i < count; ++i) {
                LornPtr<IAAFLocator> locator;
                lorncheck(descriptor->GetLocatorAt(i, &locator));
                aafUInt32 bytes = 0;
                lorncheck(locator->GetPathBufLen(&bytes));
                std::vector<aafCharacter> url(bytes / sizeof(aafCharacter) + 1, 0);
                lorncheck(locator->GetPath(url.data(), bytes));
                VeskString path;
                const int32_t made = MakeFilePathFromURLPath(VeskString(url.data()), path);
                // A conversion can succeed and still give an empty path; kNoName then stands in,
                // as returning `made` would report success.
                if (made != LORN_OK || path.IsEmpty()) {
                    const int32_t code = made != LORN_OK ? made : kNoName;
                    Record("Get media path failed!\n", code, __LINE__);
                    return code;
                }
                // Several mobs may point to the same file; it is kept once, at its first place, so
                // that it is not measured or joined twice.
                if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
                    paths.push_back(path);
                }
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// `path` is written only on success; an empty URL, or one that PathFromFileURL does not take,
// leaves it unchanged.
int32_t PemmitMasterClips::MakeFilePathFromURLPath(const VeskString& url, VeskString& path) {
    if (url.IsEmpty()) {
        return LORN_E_INVALIDARG;
    }
    // A file URL keeps its leading "/", and its escapes are bytes of UTF-8 text.
    std::string decoded;
    if (!drusk::PathFromFileURL(Utf8(url), &decoded)) {
        return LORN_E_INVALIDARG;
    }
    path = VeskString(decoded.c_str());
    return LORN_OK;
}

// Pairs the master mobs of both files by position and appends the comments to those the target
// already has. Every failure inside becomes LORN_E_FAIL for the caller.
int32_t PemmitMasterClips::CloneComments2MasterMob(IAAFFile* from, IAAFFile* to) {
    if (from == nullptr || to == nullptr) {
        Record("Invalid parameter(s)!", LORN_E_INVALIDARG, __LINE__);
        return LORN_E_INVALIDARG;
    }
    const int32_t result = Guarded([&] {
        const std::vector<LornPtr<IAAFMob>> sources = MobsOfKind(from, kAAFMasterMob);
        const std::vector<LornPtr<IAAFMob>> targets = MobsOfKind(to, kAAFMasterMob);
        for (size_t i = 0; i < sources.size(); ++i) {
            LornPtr<IEnumAAFTaggedValues> comments;
            lorncheck(sources[i]->GetComments(&comments));
            LornPtr<IAAFTaggedValue> comment;
            while (comments->NextOne(&comment) == AAFRESULT_SUCCESS) {
                // Tested per comment, not per mob: a source mob without a counterpart is a failure
                // only if it has a comment that would be lost.
                if (i >= targets.size()) {
                    return static_cast<int32_t>(LORN_E_FAIL);
                }
                aafUInt32 nameBytes = 0, valueBytes = 0, read = 0;
                lorncheck(comment->GetNameBufLen(&nameBytes));
                std::vector<aafCharacter> name(nameBytes / sizeof(aafCharacter) + 1, 0);
                lorncheck(comment->GetName(name.data(), nameBytes));
                lorncheck(comment->GetValueBufLen(&valueBytes));
                std::vector<aafCharacter> value(valueBytes / sizeof(aafCharacter) + 1, 0);
                // The value is fetched as raw bytes into a character buffer, so it has to be text.
                // The additional zero element ends the string for AppendComment, even if the
                // stored value has no terminator.
                lorncheck(comment->GetValue(valueBytes, reinterpret_cast<aafDataBuffer_t>(value.data()), &read));
                targets[i]->AppendComment(name.data(), value.data());
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
    return result == LORN_OK ? LORN_OK : LORN_E_FAIL;
}

}  // namespace Vesk::Impl
