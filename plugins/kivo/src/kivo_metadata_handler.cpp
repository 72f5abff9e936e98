// The clip document's events: the per-document state, the texts of the card vocabulary, the mob
// ids with shot joining, the stereoscopic eye, the timecodes and the memos.
#include "kivo_metadata_handler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "aaf/AAFClassDefUIDs.h"
#include "drusk/vesk_time.h"
#include "drusk/vesk_umid.h"
#include "frame/aaf_utils.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "host_information.h"
#include "kivo_handler_check.h"

namespace Vesk::Impl {

using kivo_handler::kSource;
using kivo_handler::Out;

namespace {

// A null text gives an empty string. The result is built from a C string, so a text with a NUL
// inside is cut there; callers that must notice this have to look at the host's text itself.
std::string Utf8(ILornString* text) {
    return text == nullptr ? std::string() : std::string(VeskString(kLornUTF8, text).GetUTF8String());
}

std::wstring Wide(const std::string& utf8) {
    return kivo_handler::WideOf(VeskString(utf8.c_str()));
}

// Takes the leading number and ignores what follows it; a text that does not begin with a number
// gives 0.
uint32_t Decimal(const std::string& text) { return static_cast<uint32_t>(std::atoi(text.c_str())); }

// A clip name names the clip's essence and thumbnail files inside the card's folders.
bool IsPlainClipName(ILornString* text) {
    // The string's own length is compared with the length up to the first NUL, because the search
    // below would miss whatever stands behind one. An empty name passes; "a/b", "." and ".." do
    // not.
    const VeskString utf8(kLornUTF8, text);
    const std::string name = utf8.GetUTF8String();
    const bool holdsNul = utf8.InArg() != nullptr && utf8.InArg()->GetLength() != name.size();
    return !holdsNul && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Rate 0 (no "EditUnit" yet) gives no samples; lengths beyond 32 bits are cut to the largest.
uint32_t AudioLength(uint32_t duration, const aafRational_t& editRate, const aafRational_t& sampleRate) {
    // This also keeps the divisions below from meeting a zero denominator.
    if (editRate.numerator == 0 || editRate.denominator == 0 || sampleRate.numerator == 0 ||
        sampleRate.denominator == 0) {
        return 0;
    }
    // Frames divided by the edit rate give seconds, and seconds times the sample rate give
    // samples: 250 frames at 25/1 with 48000/1 are 10 s, so 480000 samples.
    const double samples = duration / (static_cast<double>(editRate.numerator) / editRate.denominator) *
                           (static_cast<double>(sampleRate.numerator) / sampleRate.denominator);
    // A zero duration or a negative rate ends here, before the cast, since converting a negative
    // double to an unsigned type is undefined.
    if (!(samples > 0)) {
        return 0;
    }
    // The limit is tested on the double, as a cast of a larger value would be undefined too. A
    // fraction of a sample is dropped.
    return samples >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(samples);
}

int32_t HostString(_lornUnicodeType type, const std::string& utf8, ILornString** out) {
    // Once `out` is known to be usable it is set to null, and it receives the string only after
    // the last step succeeded. The caller then owns that one reference.
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    LornPtr<ILornString> text;
    lorncheck(VeskString::CreateString(&text));
    lorncheck(text->SetText(kLornUTF8, utf8.data(), static_cast<int32_t>(utf8.size())));
    lorncheck(text->ConvertTo(type));
    *out = text.detach();
    return LORN_OK;
}

// Runs one event: a thrown code is written (when `writeCode`), an exception of another kind as an
// unknown one; a failure drops the document through `cleanUp`.
template <class Action, class CleanUpAction>
int32_t Event(int line, bool writeCode, Action action, CleanUpAction cleanUp) noexcept {
    // Any result other than 0 counts as a failure, whether `action` returned it or threw it, so
    // both ways end in the same clean-up. `cleanUp` runs outside the try block of a noexcept
    // function and therefore must not throw.
    int32_t result = 0;
    try {
        result = action();
    } catch (int code) {
        // Start, Element and End pass false here, Attribute and Text pass true. With false, a
        // thrown code leaves no record beyond the one its failing step wrote.
        if (writeCode) {
            g_logger.Write(kLornLogError, "Received an LORNRESULT exception, err = 0x%x, %s(%d)",
                           static_cast<unsigned>(code), kSource, line);
        }
        result = code;
    } catch (...) {
        g_logger.Write(kLornLogError, "Received an unknown exception, %s(%d)", kSource, line);
        result = kivo_handler::kUnexpected;
    }
    if (result != 0) {
        cleanUp(result);
    }
    return result;
}

}  // namespace

KivoMetadataHandler::KivoMetadataHandler(ILornUnknown* outer) : CLornUnknown(outer) {}

KivoMetadataHandler::~KivoMetadataHandler() { CleanUp(); }

int32_t KivoMetadataHandler::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<KivoMetadataHandler>(host, outer, iid, out);
}

int32_t KivoMetadataHandler::InitializeInstance(ILornUnknown* host) {
    // The host is only checked for null; no reference to it is kept.
    return host == nullptr ? LORN_E_POINTER : LORN_OK;
}

int32_t KivoMetadataHandler::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    // Each cast selects the base whose function table matches the requested id. The bases lie at
    // different addresses in the object, so a plain `this` would not do.
    if (IsEqualUID(iid, IID_ILornSaxDocumentHandler)) {
        *out = static_cast<UTIL::ILornSaxDocumentHandler*>(this);
    } else if (IsEqualUID(iid, IID_ILornSaxErrorHandler)) {
        *out = static_cast<UTIL::ILornSaxErrorHandler*>(this);
    } else if (IsEqualUID(iid, IID_IMetadata)) {
        *out = static_cast<IMetadata*>(this);
    } else {
        return CLornUnknown::InternalQueryInterface(iid, out);
    }
    // Only the three interfaces above reach this count; the base class has already answered for
    // the others through the return.
    AddRef();
    return LORN_OK;
}

int32_t KivoMetadataHandler::SetVolume(ILornString* path) {
    // ResetDocument leaves this path alone, so it can be set before Start and still serve the
    // document that follows.
    m_VolumePath = Utf8(path);
    return LORN_OK;
}

IAAFFile* KivoMetadataHandler::GetMetadata() {
    if (!m_Finished) {
        // A document the parser gave up on (it reported a fatal error and never ended it) is no
        // clip: its half-built file is dropped, not handed out.
        CleanUp();
        return nullptr;
    }
    // The file is handed out once: a second call finds the flag down, takes the branch above and
    // returns null.
    m_Finished = false;
    return m_File ? m_File.detach() : nullptr;
}

int32_t KivoMetadataHandler::GetProxyFormat(ILornString** out) {
    // The proxy format goes out as wide characters, while the codec and the class below go out as
    // UTF-16.
    return Guarded([&] { return HostString(kLornWideChar, m_ProxyFormat, out); });
}

int32_t KivoMetadataHandler::GetCodecType(ILornString** out) {
    return Guarded([&] { return HostString(kLornUTF16, m_Codec, out); });
}

int32_t KivoMetadataHandler::GetClass(ILornString** out) {
    return Guarded([&] { return HostString(kLornUTF16, m_Class, out); });
}

int32_t KivoMetadataHandler::GetSTimecode(aafTimecode_t& out) {
    // All fields are zero until the document's "StartTimecode" text has been read.
    out = m_MasterTimecode;
    return LORN_OK;
}

void KivoMetadataHandler::ResetDocument() {
    // Covers the plain values and the marks. The AAF objects are not released here, which is why
    // Start calls CleanUp first, and m_VolumePath is kept on purpose of the call order: SetVolume
    // comes before the parse.
    m_ElementName.clear();
    m_Duration = 0;
    m_OffsetInShot = 0;
    m_EditRate = {0, 0};
    m_SampleRate = {0, 0};
    m_AudioLength = 0;
    m_TimecodeFPS = 0;
    m_DropFrame = 0;
    m_MasterTimecode = {};
    m_IdText.clear();
    m_GlobalClipID.clear();
    m_MobID = {};
    m_StereoEye = 0;
    m_StereoGroup.clear();
    m_ClipName.clear();
    m_Codec.clear();
    m_Class.clear();
    m_ProxyFormat.clear();
    m_VRFRState.clear();
    m_ThumbnailFormat.clear();
    m_FrameOffset.clear();
    m_MemoPerson.Clear();
    m_MarkPosition = 0;
    m_OriginalChannels.clear();
    m_CreationTime = {};
    m_OpenTrackType = kKivoTrackNone;
    m_TrackCount = 0;
    m_AudioTrackCount = 0;
    m_FileSlotCount = 0;
    m_ClipNameSeen = false;
    m_MobsInitialized = false;
    m_MobIDSet = false;
    m_InClipMetadata = false;
    m_TopSeen = false;
    m_MemoPending = false;
    m_HasMarks = false;
    // Clearing this lets a new document run after a failed one; otherwise the checks at the head
    // of each event would keep answering the old code.
    m_Failure = 0;
    m_Finished = false;
    m_Marks.Reset();
}

int32_t KivoMetadataHandler::Start() {
    // A file of an earlier document that nobody took is dropped with it.
    CleanUp();
    ResetDocument();
    return Event(
        __LINE__, false,
        [&] {
            InitializeAAF();
            CreateMobs();
            return static_cast<int32_t>(LORN_OK);
        },
        [&](int32_t failure) { Fail(failure); });
}

int32_t KivoMetadataHandler::Element(ILornString* name) {
    // A failed event has dropped the document, so the steps below would have no mobs or dictionary
    // to work on.
    if (m_Failure != 0) {
        return m_Failure;
    }
    return Event(
        __LINE__, false,
        [&] {
            // Stored before the element is handled, because the texts that follow are matched
            // against this name.
            m_ElementName = Utf8(name);
            return ElementStarted(m_ElementName);
        },
        [&](int32_t failure) { Fail(failure); });
}

int32_t KivoMetadataHandler::ElementStarted(const std::string& name) {
    if (name == "Top") {
        m_TopSeen = true;
    }
    // The element that starts right after "Video" or "Audio" completes that track. The steps below
    // are skipped for it, but its name is already stored, so its text is still read.
    if (m_OpenTrackType != kKivoTrackNone) {
        return CompleteTrack();
    }
    int32_t result = LORN_OK;
    m_OpenTrackType = name == "Video" ? kKivoTrackVideo : name == "Audio" ? kKivoTrackAudio : kKivoTrackNone;
    if (m_OpenTrackType != kKivoTrackNone) {
        m_TrackMob.Reset();
        const HRESULT made = m_Dictionary->CreateInstance(AUID_AAFSourceMob, IID_IAAFSourceMob, Out(m_TrackMob));
        if (made < 0) {
            g_logger.Write(kLornLogError, "Unable to create Source Mob, AAFResult = 0x%x, %s(%d)",
                           static_cast<unsigned>(made), kSource, __LINE__);
            // The code is kept in `result` and returned at the end, where Event treats it like a
            // thrown one and drops the document.
            result = kivo_handler::kNotCreated;
        }
    }
    // By now m_IdText holds the shot's id if "GlobalShotID" followed the clip's id, else the
    // clip's own. Clips of one shot thus get the same master mob id. Later "EssenceList" elements
    // change nothing.
    if (!m_MobIDSet && name == "EssenceList") {
        FixMobIDs();
    }
    if (name == "Thumbnail") {
        // A memo still pending here had no "Text", so its mark is made without one. Attribute does
        // the same when the next "MemoID" arrives.
        if (m_MemoPending) {
            MarkPendingMemo(nullptr);
        }
        m_MemoPending = false;
    }
    if (name == "ClipMetadata") {
        // No element end is reported, so this stays true up to the next Start, and elements after
        // the metadata block are treated as part of it.
        m_InClipMetadata = true;
    }
    return result;
}

void KivoMetadataHandler::FixMobIDs() {
    aafMobID_t id{};
    const int32_t converted = GetMobIDFromString(m_IdText.c_str(), id);
    if (converted != 0) {
        g_logger.Write(kLornLogError, "Unable to convert MobID string, LORNRESULT = 0x%x, %s(%d)",
                       static_cast<unsigned>(converted), kSource, __LINE__);
        // Event in Element turns this into the document's failure.
        throw static_cast<int>(converted);
    }
    KIVO_CHECK(m_MasterMob->SetMobID(id), kivo_handler::kValueNotSet, "Unable to set Mob ID, AAFResult = 0x%x, %s(%d)");
    // The order matters: the master mob has taken the converted id above, and the file mob needs a
    // different one derived from it. From here on `id`, and so m_MobID, is the file mob's.
    id = AAFUtils::DerivedMobID(id);
    KIVO_CHECK(m_FileMob->SetMobID(id), kivo_handler::kValueNotSet,
               "Unable to create SFILE Mob ID, AAFResult = 0x%x, %s(%d)");
    m_MobID = id;
    m_MobIDSet = true;
}

int32_t KivoMetadataHandler::Attribute(ILornString* name, ILornString* value) {
    if (m_Failure != 0) {
        return m_Failure;
    }
    return Event(
        __LINE__, true,
        [&] {
            const std::string attribute = Utf8(name);
            if (attribute == "DropFrameFlag") {
                // Only the exact text "true" means drop frame. The flag must arrive before the
                // "StartTimecode" text, which reads it.
                m_DropFrame = Utf8(value) == "true" ? 1 : 0;
            } else if (attribute == "MemoID") {
                // A new memo begins while the last one still waits for its text, so the last one
                // is marked first; the single flag can track just one memo.
                if (m_MemoPending) {
                    MarkPendingMemo(nullptr);
                }
                m_MemoPending = true;
            } else if (attribute == "VRFRState") {
                // Kept for a later "VFRRatio" text, which appends it.
                m_VRFRState = Utf8(value);
            } else if (attribute == "Class") {
                m_Class = Utf8(value);
            }
            return static_cast<int32_t>(LORN_OK);
        },
        [&](int32_t failure) { Fail(failure); });
}

int32_t KivoMetadataHandler::Text(ILornString* text) {
    if (m_Failure != 0) {
        return m_Failure;
    }
    return Event(
        __LINE__, true, [&] { return TextOfElement(text); }, [&](int32_t failure) { Fail(failure); });
}

int32_t KivoMetadataHandler::TextOfElement(ILornString* text) {
    const std::string& element = m_ElementName;
    const std::string value = Utf8(text);
    IAAFMob* master = m_MasterMob.get();
    if (element == "ClipName") {
        // The host's text is checked rather than `value`, which would already be cut at a NUL.
        if (!IsPlainClipName(text)) {
            g_logger.Write(kLornLogError, "Unusable clip name, %s(%d)", kSource, __LINE__);
            return kivo_handler::kInitializeFailed;
        }
        // The first "ClipName" after a "Top" element renames the mobs but leaves m_ClipName as it
        // is. Otherwise the first name seen is stored and used, and further ones are ignored.
        if (m_TopSeen) {
            SetClipName(value);
            m_TopSeen = false;
        } else if (!m_ClipNameSeen) {
            m_ClipName = value;
            SetClipName(value);
            m_ClipNameSeen = true;
        }
    } else if (element == "GlobalClipID") {
        // Only the first id counts, as the mobs can be initialised just once. It also becomes the
        // mob id text, which a following "GlobalShotID" replaces; a shot id that came earlier is
        // overwritten here.
        if (!m_MobsInitialized) {
            m_IdText = value;
            InitializeMobs();
            m_GlobalClipID = value;
            ReadStereoEye();
        }
    } else if (element == "GlobalShotID") {
        m_IdText = value;
    } else if (element == "Duration") {
        m_Duration = Decimal(value);
    } else if (element == "OffsetInShot") {
        m_OffsetInShot = Decimal(value);
    } else if (element == "EditUnit") {
        ConvertEditRate(value, m_EditRate);
        // Derived from the numerator alone; the denominator plays no part in the timecode rate.
        m_TimecodeFPS = TimecodeFPSOf(m_EditRate.numerator);
    } else if (element == "VideoFormat") {
        return AddDescriptiveMetadataEx(VeskString("Video File Format"), VeskString((value + " (OP-Atom)").c_str()),
                                        master);
    } else if (element == "AudioFormat") {
        return AddDescriptiveMetadataEx(VeskString("Audio Format"), VeskString(("PCM (" + value + ")").c_str()),
                                        master);
    } else if (element == "Codec") {
        m_Codec = value;
    } else if (element == "VFRRatio") {
        // With the state "x", the ratio "24/25" is stored as "24/25(x)".
        const std::string ratio = m_VRFRState.empty() ? value : value + "(" + m_VRFRState + ")";
        return AddDescriptiveMetadataEx(VeskString("VFRRatio"), VeskString(ratio.c_str()), master);
    } else if (element == "StartTimecode") {
        StartTimecode(value);
    } else if (element == "Pulldown") {
        return AddDescriptiveMetadata(text, master);
    } else if (element == "SamplingRate") {
        ConvertEditRate(value, m_SampleRate);
        // Computed from what has been read so far, so "Duration" must have come before as well, or
        // the length is 0.
        m_AudioLength = AudioLength(m_Duration, m_EditRate, m_SampleRate);
    } else if (element == "UserClipName") {
        // A user name that merely repeats the clip's id is not used as a name. A different one
        // replaces the name the mobs got from "ClipName", while m_ClipName stays.
        if (value != m_GlobalClipID) {
            SetClipName(value);
        }
        return m_InClipMetadata ? AddDescriptiveMetadata(text, master) : LORN_OK;
    } else if (element == "StartDate") {
        const int32_t converted = ConvertTimeString(value.c_str(), m_CreationTime);
        if (converted != 0) {
            g_logger.Write(kLornLogError, "Unable to convert time stamp, LORNRESULT = 0x%x, %s(%d)",
                           static_cast<unsigned>(converted), kSource, __LINE__);
            return converted;
        }
        return m_InClipMetadata ? AddDescriptiveMetadata(text, master) : LORN_OK;
    } else if (element == "ThumbnailFormat") {
        m_ThumbnailFormat = Wide(value);
    } else if (element == "FrameOffset") {
        m_FrameOffset = Wide(value);
    } else if (element == "Offset") {
        // Memo offsets count from the clip's start, marks from the shot's: offset 10 in a clip
        // that begins at frame 100 of its shot gives 110.
        m_MarkPosition = Decimal(value) + m_OffsetInShot;
    } else if (element == "Person") {
        m_MemoPerson = VeskString(value.c_str());
    } else if (element == "ProxyFormat") {
        m_ProxyFormat = value;
        return m_InClipMetadata ? AddDescriptiveMetadata(text, master) : LORN_OK;
    } else if (element == "OriginalChannel") {
        // Each channel is followed by a space, the last one too: "CH1" and "CH2" give "CH1 CH2 ".
        m_OriginalChannels += value + " ";
    } else if (m_InClipMetadata) {
        return AddDescriptiveMetadata(text, master);
    }
    return LORN_OK;
}

void KivoMetadataHandler::InitializeMobs() {
    // The master and source mob interfaces are kept next to the general ones; both pointers of a
    // pair refer to the same mob.
    KIVO_CHECK(m_MasterMob->QueryInterface(IID_IAAFMasterMob, m_MasterMobFace.OutArg()), kivo_handler::kQueryFailed,
               "Unable to query Master Mob, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(m_MasterMobFace->Initialize(), kivo_handler::kInitializeFailed,
               "Unable to initialize Master Mob, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(m_FileMob->QueryInterface(IID_IAAFSourceMob, m_FileMobFace.OutArg()), kivo_handler::kQueryFailed,
               "Unable to query SourceMob, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(m_FileMobFace->Initialize(), kivo_handler::kInitializeFailed,
               "Unable to initialize Source Mob, AAFResult = 0x%x, %s(%d)");
    // Reached only when both mobs are initialised, since a failing check leaves by a throw.
    m_MobsInitialized = true;
}

void KivoMetadataHandler::ReadStereoEye() {
    // Only a basic UMID's 64 digits carry the instance number and the material number.
    if (m_GlobalClipID.size() != 64) {
        return;
    }
    // In the 64 digits, 26 to 31 are the instance number and 32 to 63 the material number.
    // Instance 1 or 2 selects the eye, any other gives 0; two clips with the same material number
    // fall into one stereo group.
    const std::string instance = m_GlobalClipID.substr(26, 6);
    m_StereoEye = instance == "000001" ? 1 : instance == "000002" ? 2 : 0;
    m_StereoGroup = Wide(m_GlobalClipID.substr(32, 32));
}

void KivoMetadataHandler::StartTimecode(const std::string& text) {
    // Uses the rate, the drop flag and the shot offset, so all three must have been read before
    // this text.
    const int64_t start = ShotStartFrames(text.c_str(), m_TimecodeFPS, m_DropFrame == 1, m_OffsetInShot);
    const aafDropType_t drop = m_DropFrame == 1 ? kAAFTcDrop : kAAFTcNonDrop;
    m_MasterTimecode = {start, drop, m_TimecodeFPS};
    // The slot covers the shot up to the clip's end: offset 100 and duration 250 give 350 frames.
    // The cast makes the sum 64 bits wide, so it cannot wrap at 32.
    AddTimecode(m_MasterMob.get(), 0, static_cast<aafLength_t>(m_OffsetInShot) + m_Duration, m_MasterTimecode);
    // The file mob's timecode starts at 0 and runs for the longest duration of this rate,
    // independent of the clip's start.
    const aafTimecode_t fileTimecode{0, drop, m_TimecodeFPS};
    AddTimecode(m_FileMob.get(), 2, GetMaxDuration(m_TimecodeFPS, m_DropFrame == 1), fileTimecode);
}

void KivoMetadataHandler::SetClipName(const std::string& name) {
    const std::wstring wide = Wide(name);
    // Both mobs carry the same name, so every rename has to go through here.
    KIVO_CHECK(m_MasterMob->SetName(wide.c_str()), kivo_handler::kValueNotSet,
               "Unable to set Mob name, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(m_FileMob->SetName(wide.c_str()), kivo_handler::kValueNotSet,
               "Unable to set SFILE Mob name, AAFResult = 0x%x, %s(%d)");
}

int32_t KivoMetadataHandler::AddDescriptiveMetadata(ILornString* text, IAAFMob* mob) {
    const int32_t result = AddDescriptiveMetadataEx(VeskString(m_ElementName.c_str()), text, mob);
    // A text that was not stored as a comment is no failure: it becomes the memo's mark if the
    // element is "Text", and is otherwise passed over. Other codes go back to the caller
    // unchanged.
    if (result != kCommentNotStored) {
        return result;
    }
    if (m_ElementName == "Text") {
        MarkPendingMemo(text);
    }
    return LORN_OK;
}

void KivoMetadataHandler::MarkPendingMemo(ILornString* text) {
    // Lowered first, so that the next "MemoID" or "Thumbnail" does not mark the same memo again.
    m_MemoPending = false;
    // A mark that cannot be made is logged by the marks and leaves the document as it is.
    m_Marks.CreateEssenceMarks(m_Dictionary.get(), m_MarkPosition, m_EditRate, text, m_MemoPerson, m_HasMarks);
}

int32_t KivoMetadataHandler::End() {
    if (m_Failure != 0) {
        return m_Failure;
    }
    return Event(
        __LINE__, false,
        [&] {
            // m_Finished is set last: if finishing throws, it stays false and GetMetadata hands
            // out nothing. The clean-up in between must leave m_File in place for that call.
            FinishDocument();
            CleanUpAAF();
            m_Finished = true;
            return static_cast<int32_t>(LORN_OK);
        },
        [&](int32_t failure) { Fail(failure); });
}

int32_t KivoMetadataHandler::ParserMessage(_lornDebugLevel level, ILornString* message) {
    // The parser owns the message and releases it after this call.
    g_logger.Write(level, "%s", Utf8(message).c_str());
    return LORN_OK;
}

int32_t KivoMetadataHandler::Warning(ILornString* message) { return ParserMessage(kLornLogWarning, message); }

int32_t KivoMetadataHandler::Error(ILornString* message) { return ParserMessage(kLornLogError, message); }

// Only logs. The document is not failed here; GetMetadata recognises it by the End that did not
// come.
int32_t KivoMetadataHandler::FatalError(ILornString* message) { return ParserMessage(kLornLogError, message); }

}  // namespace Vesk::Impl
