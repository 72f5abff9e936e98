#include "kivo_master_clips.h"

#include <cctype>
#include <string>
#include <vector>

#include "drusk/vesk_volume.h"
#include "frame/ids_kivo.h"
#include "frame/lorn_bundle.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "kivo_component.h"
#include "kivo_vocabulary.h"

static const lornUTF16LiteralToUTF16 PATH_SEP_CHAR_(CFSTR("/"));
static const lornUTF16LiteralToUTF16 FILE_SEP_CHAR_(CFSTR("."));

namespace Vesk::Impl {

const wchar_t* const PARAMETER_NAME = L"Vesk_Parameters";

namespace {

constexpr int32_t kNoClipFolder = static_cast<int32_t>(0x8AEA0002u);
const char kSource[] = "KivoMasterClips";

// "CONTENTS" + separator + folder.
VeskString ContentsFolder(const VeskString& separator, const lornUTF16LiteralToUTF16& folder) {
    VeskString path(CONTENT_MAIN);
    path += separator;
    path += VeskString(folder);
    return path;
}

// Hands `accept` the full path of every file matching `pattern` that is the card's (hidden names
// left out), in the host's order.
template <class Accept>
void Enumerate(VeskVolume& volume, const char* pattern, Accept accept) {
    VeskVolume::SearchHandle handle = 0;
    for (ILornString* found = volume.GetFirstFile(pattern, handle); found != nullptr;
         found = volume.GetNextFile(handle)) {
        const VeskString name(found, 1);
        if (KivoMasterClips::IsHiddenName(name)) {
            continue;
        }
        VeskString path(volume.GetFullPath(), 1);
        lorncheck(path.ConvertTo(kLornUTF16));
        path += name;
        accept(path);
    }
}

std::string Utf8Of(const VeskString& text) {
    VeskString copy(text);
    return copy.ConvertTo(kLornUTF8) >= 0 && copy.GetUTF8String() != nullptr ? copy.GetUTF8String() : std::string();
}

// Picture and sound files of the card that no listed clip reads (a clip reads VIDEO/<base>.MXF and
// the AUDIO files whose names begin with its base): a card that lost a clip XML would otherwise list
// as whole, and a user who checks or copies it by its listing would lose that clip's media unawares.
// One warning per lost clip, naming its files (sound files without their picture file go together
// by the clip their names give); nothing else changes.
void SayUnlistedEssence(const VeskString& root, const VeskString& separator, const std::vector<VeskString>& bases) {
    // Whether a listed clip reads the file of base name `name`.
    const auto read = [&](const VeskString& name, bool picture) {
        for (const VeskString& base : bases) {
            if (picture ? name == base : VeskStringUtils::IsStartWith(name, base, 1) != 0) {
                return true;
            }
        }
        return false;
    };
    struct Lost {
        std::string base;  // the clip's base name (its picture file's less the extension); empty: unknown
        bool picture;  // its picture file is among its files
        std::vector<std::string> files;
    };
    std::vector<Lost> lost;
    VeskVolume volume(root);
    if (volume.ChangeDir(ContentsFolder(separator, CONTENT_VIDEO)) == 0) {
        Enumerate(volume, "*.MXF", [&](const VeskString& path) {
            VeskString base;
            VeskString folder;
            KivoMasterClips::ParseFileName(path, base, folder);
            if (!read(base, true)) lost.push_back({Utf8Of(base), true, {Utf8Of(path)}});
        });
    }
    VeskVolume sound(root);
    if (sound.ChangeDir(ContentsFolder(separator, CONTENT_AUDIO)) == 0) {
        Enumerate(sound, "*.MXF", [&](const VeskString& path) {
            VeskString base;
            VeskString folder;
            KivoMasterClips::ParseFileName(path, base, folder);
            if (read(base, false)) return;
            // With the lost picture file whose name it begins with, as a clip's sound files are named.
            const std::string name = Utf8Of(base);
            for (Lost& clip : lost) {
                if (clip.picture && name.compare(0, clip.base.size(), clip.base) == 0) {
                    clip.files.push_back(Utf8Of(path));
                    return;
                }
            }
            // Without it, with the other channels of its clip: channel NN of a clip is <clip>NN.
            const bool channel = name.size() > 2 && std::isdigit(static_cast<unsigned char>(name[name.size() - 1])) &&
                                 std::isdigit(static_cast<unsigned char>(name[name.size() - 2]));
            const std::string clipBase = channel ? name.substr(0, name.size() - 2) : std::string();
            for (Lost& clip : lost) {
                if (!clip.picture && !clipBase.empty() && clip.base == clipBase) {
                    clip.files.push_back(Utf8Of(path));
                    return;
                }
            }
            lost.push_back({clipBase, false, {Utf8Of(path)}});
        });
    }
    for (const Lost& clip : lost) {
        std::string files;
        for (const std::string& file : clip.files) files += (files.empty() ? "" : ", ") + file;
        const std::string xml = clip.base.empty() ? std::string("their clip XML") : "CONTENTS/CLIP/" + clip.base + ".XML";
        g_logger.Write(kLornLogWarning,
                       "Kivo Plugin: no clip XML of the card names %s: their clip is not listed (%s missing?).  %s (%d)",
                       files.c_str(), xml.c_str(), kSource, __LINE__);
    }
}

// A clip name the host hands in names one file of a card folder: nothing that leaves it.
bool IsPlainFileName(ILornString* name) {
    VeskString text(kLornUTF16, name);
    const uint16_t* units = text.GetUTF16String();
    const int32_t count = text.GetNumCharacters();
    for (int32_t i = 0; i < count; ++i) {
        if (units[i] == 0 || units[i] == u'/') {
            return false;
        }
        if (units[i] == u'.' && i + 1 < count && units[i + 1] == u'.') {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t KivoMasterClips::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<KivoMasterClips>(host, outer, iid, out);
}

int32_t KivoMasterClips::InitializeInstance(ILornUnknown* host) {
    if (host == nullptr) {
        return LORN_E_POINTER;
    }
    return Guarded([&] {
        lorncheck(host->QueryInterface(IID_ILornComponentFactory, m_Factory.OutArg()));
        lorncheck(m_Factory->CreateInstance(CompID_KivoMetadataHandler, nullptr, IID_ILornSaxDocumentHandler,
                                            m_DocumentHandler.OutArg()));
        lorncheck(m_DocumentHandler->QueryInterface(IID_ILornSaxErrorHandler, m_ErrorHandler.OutArg()));
        lorncheck(host->QueryInterface(IID_ILornConsole, m_Console.OutArg()));
        if (!m_Factory || !m_ErrorHandler || !m_Console) {
            return static_cast<int32_t>(LORN_E_POINTER);
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoMasterClips::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (IsEqualUID(iid, IID_IAAFClips) || IsEqualUID(iid, IID_IAAFClips2)) {
        *out = static_cast<IAAFClips2*>(this);
    } else if (IsEqualUID(iid, IID_ILornParametersXML)) {
        *out = static_cast<ILornParametersXML*>(this);
    } else if (IsEqualUID(iid, IID_IParametersHandler)) {
        *out = static_cast<IParametersHandler*>(this);
    } else {
        return CLornUnknown::InternalQueryInterface(iid, out);
    }
    AddRef();
    return LORN_OK;
}

void KivoMasterClips::QueryMCs() {
    VeskVolume clipVolume(m_RootPath);
    VeskVolume proxyVolume(m_RootPath);
    VeskVolume oneFileVolume(m_RootPath);
    const VeskString separator(clipVolume.GetPathSeparator(), 1);

    if (clipVolume.ChangeDir(ContentsFolder(separator, CONTENT_CLIP)) != 0) {
        throw static_cast<int>(kNoClipFolder);
    }
    const bool hasProxyFolder = proxyVolume.ChangeDir(ContentsFolder(separator, CONTENT_PROXY)) == 0;
    const bool hasOneFileFolder = oneFileVolume.ChangeDir(ContentsFolder(separator, CONTENT_AVCLIP)) == 0;

    // Base names of the listed entries, taken once each: every clip XML is compared with all of them.
    std::vector<VeskString> listedBases;
    for (const VeskString& listed : m_Clips) {
        VeskString base;
        VeskString folder;
        ParseFileName(listed, base, folder);
        listedBases.push_back(base);
    }
    const auto list = [&](const VeskString& path, const VeskString& base) {
        m_Clips.push_back(path);
        listedBases.push_back(base);
    };
    if (hasOneFileFolder) {
        Enumerate(oneFileVolume, "*.MXF", [&](const VeskString& path) {
            VeskString base;
            VeskString folder;
            ParseFileName(path, base, folder);
            list(path, base);
        });
    }
    // A clip XML whose base name an entry already has is that entry's: the one-file clip carries
    // its XML inside.
    Enumerate(clipVolume, "*.xml", [&](const VeskString& path) {
        VeskString base;
        VeskString folder;
        ParseFileName(path, base, folder);
        for (const VeskString& listedBase : listedBases) {
            if (listedBase == base) {
                return;
            }
        }
        list(path, base);
    });
    SayUnlistedEssence(m_RootPath, separator, listedBases);
    if (hasProxyFolder) {
        Enumerate(proxyVolume, "*.MOV", [&](const VeskString& path) { m_Proxies.push_back(path); });
        Enumerate(proxyVolume, "*.MP4", [&](const VeskString& path) { m_Proxies.push_back(path); });
    }
}

bool KivoMasterClips::IsHiddenName(const VeskString& name) {
    VeskString text(name);
    text.ConvertTo(kLornUTF16);
    return text.GetNumCharacters() > 0 && text.GetUTF16String()[0] == static_cast<const uint16_t*>(FILE_SEP_CHAR_)[0];
}

bool KivoMasterClips::ParseFileName(const VeskString& path, VeskString& baseName, VeskString& folder) {
    VeskString text(path);
    if (text.IsEmpty()) {
        return false;
    }
    text.ConvertTo(kLornUTF16);
    const uint16_t* units = text.GetUTF16String();
    const int32_t length = text.GetNumCharacters();
    const uint16_t dot = static_cast<const uint16_t*>(FILE_SEP_CHAR_)[0];
    const uint16_t slash = static_cast<const uint16_t*>(PATH_SEP_CHAR_)[0];
    // Neither the last nor the first character is taken as the dot.
    int32_t dotAt = -1;
    for (int32_t i = length - 2; i >= 1; --i) {
        if (units[i] == dot) {
            dotAt = i;
            break;
        }
    }
    const int32_t end = dotAt >= 0 ? dotAt : length;
    for (int32_t i = dotAt >= 0 ? dotAt : 0; i >= 0; --i) {
        if (units[i] == slash) {
            baseName = VeskStringUtils::GetSubString(text, i + 1, end - i - 1);
            folder = VeskStringUtils::GetSubString(text, 0, i + 1);
            return true;
        }
    }
    return true;
}

uint32_t KivoMasterClips::Count() {
    m_HasProxies = !m_Proxies.empty();
    m_HasClips = !m_Clips.empty();
    if (m_HasProxies && m_HasClips) {
        return static_cast<uint32_t>(m_VideoQuality == 2 ? m_Proxies.size() : m_Clips.size());
    }
    if (m_HasProxies) {
        return static_cast<uint32_t>(m_Proxies.size());
    }
    return static_cast<uint32_t>(m_Clips.size());
}

int32_t KivoMasterClips::GetMetadata(uint32_t index, IAAFFile** out) {
    return Guarded([&] {
        const bool proxies = m_HasProxies && (!m_HasClips || m_VideoQuality == 2);
        if (!proxies && !m_HasClips) {
            return static_cast<int32_t>(LORN_OK);
        }
        const std::vector<VeskString>& list = proxies ? m_Proxies : m_Clips;
        if (index >= list.size()) {
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        return proxies ? GetProxyMetadata(list[index], out) : GetHiResMetadata(list[index], out);
    });
}

int32_t KivoMasterClips::GetMetadata(ILornString* root, ILornString* name, IAAFFile** out) {
    if (root == nullptr || name == nullptr || out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        // Refused before any path is made: the name must stay inside the card's folder.
        if (!IsPlainFileName(name)) {
            return static_cast<int32_t>(LORN_E_INVALIDARG);
        }
        m_RootPath = VeskString(kLornUTF16, root);
        const bool proxies = m_VideoQuality == 2;
        const VeskString slash(PATH_SEP_CHAR_);
        VeskString path(m_RootPath);
        path += slash;
        path += VeskString(CONTENT_MAIN);
        path += slash;
        path += VeskString(proxies ? CONTENT_PROXY : CONTENT_CLIP);
        path += slash;
        path += VeskString(kLornUTF16, name);
        const int32_t result = proxies ? GetProxyMetadata(path, out) : GetHiResMetadata(path, out);
        return result < 0 ? result : static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoMasterClips::GetPresets(ILornString** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    return LORN_OK;
}

int32_t KivoMasterClips::SetValues(const ILornString* values) {
    return ReadParameterValues(m_Factory.get(), *this, values);
}

int32_t KivoMasterClips::Parameter(lornUID id, ILornValue* value) {
    // A value without four bytes of data is skipped rather than read past its end.
    if (value == nullptr || value->GetData() == nullptr || value->GetSize() < 4) {
        return LORN_OK;
    }
    const uint32_t number = *static_cast<const uint32_t*>(value->GetData());
    if (IsEqualUID(id, Vesk_VideoQualityResolution)) {
        m_VideoQuality = number;
    } else if (IsEqualUID(id, Vesk_AudioQualityResolution)) {
        m_AudioQuality = number;
    }
    return LORN_OK;
}

// Begin, track 0, the descriptions when asked for, the values, finish. The descriptions document
// consults every step; the values document only the track and the values.
int32_t KivoMasterClips::WriteDocument(ILornString** out, bool descriptions) const {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (!m_Factory) {
        return LORN_E_POINTER;
    }
    return Guarded([&] {
        LornPtr<IParametersWriter> writer;
        lorncheck(m_Factory->CreateInstance(CompID_ParametersWriter, nullptr, IID_IParametersWriter,
                                            writer.OutArg()));
        const int32_t begun = writer->Begin(CompID_KivoMediaVolume, 0.1f);
        if (descriptions) {
            lorncheck(begun);
        }
        lorncheck(writer->Track(0));
        if (descriptions) {
            lorncheck(WriteParameterInfos(writer.get()));
        }
        lorncheck(WriteActiveValues(writer.get()));
        const int32_t finished = writer->Finish(out);
        if (descriptions) {
            lorncheck(finished);
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoMasterClips::GetParameterInfos(ILornString** out) { return WriteDocument(out, true); }

int32_t KivoMasterClips::GetValues(ILornString** out) { return WriteDocument(out, false); }

int32_t KivoMasterClips::WriteParameterInfos(IParametersWriter* writer) const {
    const int32_t result = writer->BeginDescriptions(1.0f);
    return result < 0 ? result : LORN_OK;
}

int32_t KivoMasterClips::WriteActiveValues(IParametersWriter* writer) const {
    return Guarded([&] {
        ILornString* created = nullptr;
        lorncheck(VeskString::CreateString(&created));
        const VeskString name(created, 1);
        lorncheck(created->SetText(kLornWideChar, PARAMETER_NAME, -1));
        lorncheck(writer->BeginParameterSet(Vesk_QualityParameterSet, name.InArg(), 1.0f, 1, 1));

        LornPtr<ILornTypeDefinition> type;
        lorncheck(m_Factory->GetTypeDefinition(LornTypeID_UInt32, IID_ILornTypeDefinition, type.OutArg()));
        LornPtr<ILornValue> value;
        lorncheck(type->CreateValue(&value));
        for (const auto& [id, quality] : {std::pair{&Vesk_VideoQualityResolution, m_VideoQuality},
                                          std::pair{&Vesk_AudioQualityResolution, m_AudioQuality}}) {
            lorncheck(value->Initialize());
            lorncheck(value->SetValue(LornTypeID_UInt32, &quality, 4, 0));
            writer->WriteParameter(*id, value.get());  // the document keeps what it can
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
