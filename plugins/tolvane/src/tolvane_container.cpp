#include "tolvane_container.h"

#include <cwctype>
#include <locale>
#include <sstream>

#include "aaf/AAF.h"
#include "frame/ids_tolvane.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "tolvane_sample_provider.h"

namespace Vesk::Impl {

namespace {

constexpr int32_t kPathAlreadySet = static_cast<int32_t>(0xA0000066u);
constexpr int32_t kNoSlotCount = static_cast<int32_t>(0x8AEA0009u);
constexpr int32_t kNoSlot = static_cast<int32_t>(0x8AEA0005u);
const char kSource[] = "TolvaneContainer";

// A wide output stream whose numbers never take the user's grouping or decimal point.
class ostringstream_classic : public std::basic_ostringstream<wchar_t> {
public:
    ostringstream_classic() : std::basic_ostringstream<wchar_t>(std::ios_base::out) { imbue(std::locale::classic()); }
};

// A new host string holding `text`.
int32_t NewHostString(const wchar_t* text, ILornString** out) {
    if (out == nullptr) return LORN_OK;
    VeskString made = VeskStringUtils::CreateWCharVeskString(text, -1);
    ILornString* string = made.InArg();
    if (string == nullptr) return LORN_E_OUTOFMEMORY;
    string->AddRef();
    *out = string;
    return LORN_OK;
}

template <class T>
void ReleaseInto(T*& pointer) {
    if (pointer != nullptr) {
        pointer->Release();
        pointer = nullptr;
    }
}

}  // namespace

std::wstring getUInt(uint64_t value) {
    ostringstream_classic stream;
    stream << value;
    return stream.str();
}

std::wstring getRational(int32_t numerator, int32_t denominator, char separator) {
    ostringstream_classic stream;
    stream << numerator << static_cast<wchar_t>(static_cast<unsigned char>(separator)) << denominator;
    return stream.str();
}

int32_t TolvaneContainer::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TolvaneContainer>(host, outer, iid, out);
}

TolvaneContainer::~TolvaneContainer() {
    ReleaseInto(m_SourceHeader);
    if (m_SourceFile != nullptr) {
        m_SourceFile->Close();
        ReleaseInto(m_SourceFile);
    }
    if (m_ClipFile != nullptr) {
        m_ClipFile->Close();
        ReleaseInto(m_ClipFile);
    }
    ReleaseInto(m_SampleProvider);
    m_FilePath.Clear();
    m_ComponentFactory.Reset();
}

int32_t TolvaneContainer::InitializeInstance(ILornUnknown* host) {
    if (host == nullptr) return LORN_E_POINTER;
    m_ComponentFactory.Reset();
    const int32_t result = host->QueryInterface(IID_ILornComponentFactory, m_ComponentFactory.OutArg());
    return result < 0 ? result : LORN_OK;
}

int32_t TolvaneContainer::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    if (IsEqualUID(iid, IID_IMediaContainer3) || IsEqualUID(iid, IID_IMediaContainer2) ||
        IsEqualUID(iid, IID_IMediaContainer)) {
        *out = static_cast<IMediaContainer3*>(this);
        AddRef();
        return LORN_OK;
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

int32_t TolvaneContainer::SetFilePath(ILornString* path) {
    return Guarded([&]() -> int32_t {
        if (!m_FilePath.IsEmpty()) return kPathAlreadySet;
        if (path == nullptr) return LORN_E_INVALIDARG;
        m_FilePath = VeskString(kLornWideChar, path);
        return LORN_OK;
    });
}

TolvaneSampleProvider* TolvaneContainer::NewProvider(ISampleMapping** out) {
    lorncheck(m_ComponentFactory->CreateInstance(CompID_TolvaneSampleProvider, nullptr, IID_ISampleMapping,
                                                 reinterpret_cast<void**>(out)));
    auto* provider = *out != nullptr ? dynamic_cast<TolvaneSampleProvider*>(*out) : nullptr;
    if (provider == nullptr) {
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    return provider;
}

int32_t TolvaneContainer::IsContainerSupported() {
    try {
        if (m_FilePath.IsEmpty()) return 0;
        const std::wstring path = m_FilePath.GetWCHARString();
        const size_t dot = path.rfind(L'.');
        std::wstring extension = dot == std::wstring::npos ? path : path.substr(dot);
        for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
        if (extension != L".mxf") return 0;
        if (m_SampleProvider == nullptr) {
            ISampleMapping* made = nullptr;
            try {
                NewProvider(&made);
            } catch (...) {
                ReleaseInto(made);
                return 0;
            }
            m_SampleProvider = made;
        }
        auto* provider = static_cast<TolvaneSampleProvider*>(m_SampleProvider);
        provider->SetFilePath(m_FilePath);
        return provider->IsFileSupported() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t TolvaneContainer::GetMasterClips(ILornString*, IClips**) { return LORN_OK; }

int32_t TolvaneContainer::GetSampleMapping(ISampleMapping** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = nullptr;
    const int32_t result = Guarded([&]() -> int32_t {
        NewProvider(out)->SetFilePath(m_FilePath);
        return LORN_OK;
    });
    // A failed call hands out nothing.
    if (result < 0) ReleaseInto(*out);
    return result;
}

int32_t TolvaneContainer::SetAttributeCallback(IAttributeCallback* callback) {
    m_AttributeCallback = callback;
    return LORN_OK;
}

int32_t TolvaneContainer::GetCapabilities(uint32_t* out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = 2;
    return LORN_OK;
}

int32_t TolvaneContainer::GetFileExtension(uint32_t index, ILornString** extension, ILornString** shortName,
                                           ILornString** description) {
    if (index != 0) return LORN_E_BOUNDS;
    return Guarded([&]() -> int32_t {
        lorncheck(NewHostString(L"mxf", extension));
        lorncheck(NewHostString(L"mxf", shortName));
        lorncheck(NewHostString(L"Orvane mxf Media", description));
        return LORN_OK;
    });
}

void TolvaneContainer::ConvertTC(int16_t h, int16_t m, int16_t s, int16_t f, bool drop, int fps, uint32_t& out) {
    const bool paired = fps == 48 || fps == 50 || fps == 60;
    const int32_t b = paired ? fps / 2 : fps;
    const int32_t perMinute = drop ? 60 * b - 2 : 60 * b;
    const int32_t perTen = drop ? 600 * b - 18 : 600 * b;
    const int32_t perHour = drop ? 3600 * b - 108 : 3600 * b;
    const int32_t n = h * perHour + (m / 10) * perTen + (m % 10) * perMinute + s * b + f;
    out = static_cast<uint32_t>(paired ? 2 * n : n);
}

int32_t TolvaneContainer::SetPhysicalTrack(IAAFMob* mob) {
    aafNumSlots_t count = 0;
    HRESULT hr = mob->CountSlots(&count);
    if (hr < 0) {
        g_logger.Write(kLornLogError, "Unable to get slot count, AAFResult = 0x%x, %s(%d)", unsigned(hr), kSource,
                       __LINE__);
        return kNoSlotCount;
    }
    for (aafUInt32 i = 0; i < count; ++i) {
        IAAFMobSlot* slot = nullptr;
        hr = mob->GetSlotAt(i, &slot);
        if (hr >= 0) {
            hr = slot->SetPhysicalNum(i < 3 ? 1 : i - 1);
            slot->Release();
        }
        if (hr < 0) {
            g_logger.Write(kLornLogError, "Unable to get slot, AAFResult = 0x%x, %s(%d)", unsigned(hr), kSource,
                           __LINE__);
            return kNoSlot;
        }
    }
    return LORN_OK;
}

// TolvaneClips

int32_t TolvaneClips::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TolvaneClips>(host, outer, iid, out);
}

TolvaneClips::~TolvaneClips() {
    ReleaseInto(m_ClipFile);
    m_ComponentFactory.Reset();
}

int32_t TolvaneClips::InitializeInstance(ILornUnknown* host) {
    if (host == nullptr) return LORN_E_POINTER;
    m_ComponentFactory.Reset();
    const int32_t result = host->QueryInterface(IID_ILornComponentFactory, m_ComponentFactory.OutArg());
    return result < 0 ? result : LORN_OK;
}

int32_t TolvaneClips::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    if (IsEqualUID(iid, IID_IClips)) {
        *out = static_cast<IClips*>(this);
    } else if (IsEqualUID(iid, IID_IAAFClips)) {
        *out = static_cast<IAAFClips*>(this);
    } else {
        return CLornUnknown::InternalQueryInterface(iid, out);
    }
    static_cast<IClips*>(this)->AddRef();
    return LORN_OK;
}

void TolvaneClips::SetClipFile(IAAFFile* file) {
    ReleaseInto(m_ClipFile);
    m_ClipFile = file;
}

int32_t TolvaneClips::GetMetadata(uint32_t, UTIL::ILornXmlParser**) { return LORN_E_NOTIMPL; }

int32_t TolvaneClips::GetMetadata(uint32_t index, IAAFFile** out) {
    if (index != 0) return LORN_E_BOUNDS;
    if (out == nullptr) return LORN_E_POINTER;
    // A set the host made itself carries no file.
    if (m_ClipFile == nullptr) return LORN_E_FAIL;
    m_ClipFile->AddRef();
    *out = m_ClipFile;
    return LORN_OK;
}

}  // namespace Vesk::Impl
