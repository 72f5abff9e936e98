/*
 * Turns the events of a SAX parse into changes to an AAF master mob and into values the caller
 * reads afterwards. The caller hands over a dictionary and a mob, Start clears what an earlier
 * document left, and each element's name is then kept in m_ElementName so that TextOfElement can
 * sort the text that follows by it. Names, times and comments go to the mob at once, memos wait
 * for their text, and channel names wait for End. The getters hand out what the parse stored, so
 * they are meant to be called after it.
 */
#include "kivo_proxy_metadata_handler.h"

#include <cstdlib>

#include "drusk/vesk_time.h"
#include "drusk/vesk_umid.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "host_information.h"
#include "kivo_component.h"
#include "kivo_handler_check.h"

namespace Vesk::Impl {

namespace {

std::string Utf8(ILornString* text) {
    // The characters are copied before the temporary VeskString that holds them dies at the end of
    // the statement; a null text reads as empty.
    return text == nullptr ? std::string() : std::string(VeskString(kLornUTF8, text).GetUTF8String());
}

// A decimal text's leading number, cut to 32 bits; no digits give 0.
uint32_t Decimal(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The clip codecs whose proxies may run at half the clip's frame rate.
bool IsHalfRateProxyCodec(const std::string& codec) {
    return StartsWith(codec, "AVC-I_720/50p") || StartsWith(codec, "AVC-I_720/59.94p") ||
           StartsWith(codec, "DV100_720/59.94p") || StartsWith(codec, "DV100_720/50p");
}

aafMobID_t MobIDOf(const std::string& text) {
    aafMobID_t id{};
    lorncheck(GetMobIDFromString(text.c_str(), id));
    return id;
}

}  // namespace

int32_t KivoProxyMetadataHandler::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid,
                                             void** out) {
    return LornCreateComponent<KivoProxyMetadataHandler>(host, outer, iid, out);
}

int32_t KivoProxyMetadataHandler::InitializeInstance(ILornUnknown* host) {
    return host == nullptr ? LORN_E_POINTER : LORN_OK;
}

int32_t KivoProxyMetadataHandler::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    // Each interface is a separate base with its own address, so the cast must come before the
    // pointer turns into void; another base's address would lead to the wrong functions.
    if (IsEqualUID(iid, IID_ILornSaxDocumentHandler)) {
        return AnswerInterface(static_cast<UTIL::ILornSaxDocumentHandler*>(this), out);
    }
    if (IsEqualUID(iid, IID_ILornSaxErrorHandler)) {
        return AnswerInterface(static_cast<UTIL::ILornSaxErrorHandler*>(this), out);
    }
    if (IsEqualUID(iid, IID_IProxyMetadata)) {
        return AnswerInterface(static_cast<IProxyMetadata*>(this), out);
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

int32_t KivoProxyMetadataHandler::SetDictionary(IAAFDictionary* dictionary) {
    if (dictionary == nullptr) {
        return LORN_E_INVALIDARG;
    }
    m_Dictionary = dictionary;
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::SetMasterMob(IAAFMob* mob) {
    if (mob == nullptr) {
        return LORN_E_INVALIDARG;
    }
    m_MasterMob = mob;
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::GetFPS(uint16_t& out) {
    out = m_TimecodeFPS;
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::GetAudioTrackCount(uint16_t& audio, uint16_t& proxyAudio) {
    audio = m_AudioTrackCount;
    proxyAudio = m_ProxyAudioTrackCount;
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::GetOffsetInShot(uint32_t& out) {
    out = m_OffsetInShot;
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::GetTimecode(aafTimecode_t& out) {
    out = m_Timecode;
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::GetCreationTime(aafTimeStamp_t& out) {
    out = m_CreationTime;
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::GetMasterMobID(aafMobID_t& out) {
    out = m_PartOfSpan ? m_ShotMobID : m_ClipMobID;
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::GetMobSlotForEssenceMarkers(IAAFMobSlot** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = m_Marks.Slot();
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::Start() {
    // The dictionary and the master mob are left alone, since both are set before the parse and
    // are needed all through it.
    m_ElementName.clear();
    m_OffsetInShot = 0;
    m_PartOfSpan = false;
    m_EditRate = {0, 0};
    m_TimecodeFPS = 0;
    m_DropFrame = 0;
    m_Timecode = {};
    m_Codec.clear();
    m_FrameRateConvert = false;
    m_AudioTrackCount = 0;
    m_ProxyAudioTrackCount = 0;
    m_GlobalClipID.clear();
    m_ClipMobID = {};
    m_ShotMobID = {};
    m_CreationTime = {};
    m_MarkPosition = 0;
    m_MemoPerson.Clear();
    m_MemoPending = false;
    m_HasMarks = false;
    m_InClipMetadata = false;
    m_OriginalChannels.clear();
    m_Marks.Reset();
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::Element(ILornString* name) {
    return Guarded([&] { return ElementStarted(name); });
}

int32_t KivoProxyMetadataHandler::ElementStarted(ILornString* name) {
    m_ElementName = Utf8(name);
    if (m_ElementName == "Audio") {
        ++m_AudioTrackCount;
    } else if (m_ElementName == "ProxyAudio") {
        ++m_ProxyAudioTrackCount;
    } else if (m_ElementName == "Thumbnail") {
        // A memo that reaches the thumbnail without a text still gets its mark, with no comment
        // text.
        if (m_MemoPending) {
            MarkPendingMemo(nullptr);
        }
        m_MemoPending = false;
    } else if (m_ElementName == "ClipMetadata") {
        // No event ends an element, so the flag stays up until the next Start and covers
        // everything after the first ClipMetadata.
        m_InClipMetadata = true;
    }
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::Attribute(ILornString* name, ILornString* value) {
    return Guarded([&] {
        const std::string attribute = Utf8(name);
        if (attribute == "DropFrameFlag") {
            m_DropFrame = Utf8(value) == "true" ? 1 : 0;
        } else if (attribute == "MemoID") {
            // A second MemoID means the memo before it had no text. It is marked now, before the
            // new memo's Offset and Person replace the values it needs.
            if (m_MemoPending) {
                MarkPendingMemo(nullptr);
            }
            m_MemoPending = true;
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoProxyMetadataHandler::Text(ILornString* text) {
    return Guarded([&] { return TextOfElement(text); });
}

void KivoProxyMetadataHandler::Comment(const char* name, ILornString* text) {
    const int32_t result = AddDescriptiveMetadataEx(VeskString(name), text, m_MasterMob.get());
    if (result != LORN_OK && result != kCommentNotStored) {
        throw static_cast<int>(result);
    }
}

void KivoProxyMetadataHandler::MarkPendingMemo(ILornString* text) {
    // Cleared before the mark is made, so the next MemoID or Thumbnail does not mark the same memo
    // again.
    m_MemoPending = false;
    // A mark that cannot be made is logged by the marks and fails nothing.
    m_Marks.CreateEssenceMarks(m_Dictionary.get(), m_MarkPosition, m_EditRate, text, m_MemoPerson, m_HasMarks);
}

int32_t KivoProxyMetadataHandler::TextOfElement(ILornString* text) {
    const std::string& element = m_ElementName;
    const std::string value = Utf8(text);
    if (element == "OffsetInShot") {
        m_OffsetInShot = Decimal(value);
        m_PartOfSpan = true;
    } else if (element == "EditUnit") {
        ConvertEditRate(value, m_EditRate);
        m_TimecodeFPS = TimecodeFPSOf(m_EditRate.numerator);
    } else if (element == "Codec") {
        m_Codec = value;
    } else if (element == "ProxyFrameRate") {
        // A 50p or 59.94p clip whose proxy was recorded at half its rate.
        if (IsHalfRateProxyCodec(m_Codec) && (m_TimecodeFPS == 50 || m_TimecodeFPS == 60)) {
            // With the codec "AVC-I_720/59.94p" and a frame rate of 60, a value of "29.97p" sets
            // the flag and "59.94p" clears it.
            m_FrameRateConvert = !(StartsWith(value, "50") || StartsWith(value, "59.94"));
        }
    } else if (element == "ProxyAudioCodec") {
        lorncheck(AddDescriptiveMetadataEx(VeskString("Audio Format"), text, m_MasterMob.get()));
    } else if (element == "StartTimecode") {
        // The frame rate, the drop flag and the shot offset go into the start frame, so they must
        // be known here; a later change to them does not alter m_Timecode.
        const int64_t start = ShotStartFrames(value.c_str(), m_TimecodeFPS, m_DropFrame == 1, m_OffsetInShot);
        m_Timecode = {start, static_cast<aafDropType_t>(m_DropFrame), m_TimecodeFPS};
    } else if (element == "Pulldown") {
        Comment("Pulldown", text);
    } else if (element == "StartDate") {
        lorncheck(ConvertTimeString(value.c_str(), m_CreationTime));
        lorncheck(m_MasterMob->SetCreateTime(m_CreationTime));
        lorncheck(m_MasterMob->SetModTime(m_CreationTime));
        if (m_InClipMetadata) {
            Comment("StartDate", text);
        }
    } else if (element == "UserClipName") {
        // A clip named just by its global id leaves the mob's name alone. The test needs
        // GlobalClipID first: until then the stored id is empty and any non-empty name is set.
        if (value != m_GlobalClipID) {
            lorncheck(m_MasterMob->SetName(kivo_handler::WideOf(VeskString(value.c_str())).c_str()));
        }
        if (m_InClipMetadata) {
            Comment("UserClipName", text);
        }
    } else if (element == "GlobalClipID") {
        m_GlobalClipID = value;
        m_ClipMobID = MobIDOf(value);
    } else if (element == "GlobalShotID") {
        m_ShotMobID = MobIDOf(value);
    } else if (element == "Offset") {
        // Turns a position counted from the clip's start into one counted from the shot's: offset
        // 120 in a clip that begins at 300 gives 420.
        m_MarkPosition = Decimal(value) + m_OffsetInShot;
    } else if (element == "Person") {
        m_MemoPerson = VeskString(value.c_str());
    } else if (element == "Text") {
        MarkPendingMemo(text);
    } else if (element == "OriginalChannel") {
        // The names pile up here, each followed by a space, because one comment holds them all:
        // "CH1" and "CH2" give "CH1 CH2 ".
        m_OriginalChannels += value + " ";
    } else if (m_InClipMetadata) {
        // An element without a branch of its own above becomes a comment under its element name,
        // so a new plain element inside the clip metadata needs no code.
        Comment(element.c_str(), text);
    }
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::End() {
    return Guarded([&] {
        // The channel list is complete only when the document ends, so it is written here; a
        // document without ClipMetadata gets no such comment.
        if (m_InClipMetadata) {
            AddDescriptiveMetadataEx(VeskString("OriginalChannel"), VeskString(m_OriginalChannels.c_str()),
                                     m_MasterMob.get());
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoProxyMetadataHandler::Warning(ILornString* message) {
    g_logger.Write(kLornLogWarning, "%s", Utf8(message).c_str());
    return LORN_OK;
}

int32_t KivoProxyMetadataHandler::Error(ILornString* message) {
    g_logger.Write(kLornLogError, "%s", Utf8(message).c_str());
    return LORN_OK;
}

// Logged like an ordinary error and answered with LORN_OK, so the handler does not stop the parse
// by its answer.
int32_t KivoProxyMetadataHandler::FatalError(ILornString* message) { return Error(message); }

}  // namespace Vesk::Impl
