// What the Tolvane and raw media containers share: the three container faces, the clip path given
// once, the sample providers made through the host factory (one kept for the support test and
// the master clip, a new one for every mapping handed out), the support test by extension and
// parse, and the one-entry extension table. `Provider` is the bundle's sample provider class; it
// answers SetFilePath(const VeskString&) and IsFileSupported().
#pragma once

#include <cwctype>
#include <string>

#include "drusk/vesk_string.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"

namespace Vesk::Impl {

// A new host string holding `text` into `out`; nothing when `out` is null.
int32_t NewHostString(const wchar_t* text, ILornString** out);

// Whether the path's tail from its last "." (the whole path without one) is ".mxf", in any case.
bool HasMxfExtension(const std::wstring& path);

// Why a container does not take its file, for the record of a clip that cannot be listed.
class ContainerRefusal {
public:
    // The cause in words; empty when the container takes its file, or when what it made to read
    // the file has already recorded why not, naming the file.
    virtual std::string RefusalCause() = 0;

protected:
    ~ContainerRefusal() = default;
};

template <class Provider>
class MediaContainerBase : public IMediaContainer3, public CLornUnknown, public ContainerRefusal {
public:
    LORN_DELEGATING_UNKNOWN
    int32_t IsContainerSupported() override;
    std::string RefusalCause() override;
    int32_t IsAAFSupported() override { return 1; }
    // No XML clip list: 0, the out pointer untouched.
    int32_t GetMasterClips(ILornString*, IClips**) override { return LORN_OK; }
    int32_t SetFilePath(ILornString* path) override;
    int32_t GetSampleMapping(ISampleMapping** out) override;
    int32_t SetAttributeCallback(IAttributeCallback* callback) override {
        m_AttributeCallback = callback;
        return LORN_OK;
    }
    int32_t GetCapabilities(uint32_t* out) override;
    uint32_t GetFileExtensionCount() override { return 1; }
    int32_t GetFileExtension(uint32_t index, ILornString** extension, ILornString** shortName,
                             ILornString** description) override;

    int32_t InitializeInstance(ILornUnknown* host) override { return KeepHostFactory(host, m_ComponentFactory); }
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

protected:
    MediaContainerBase(ILornUnknown* outer, const lornUID& providerComponent)
        : CLornUnknown(outer), m_ProviderComponent(providerComponent) {}
    ~MediaContainerBase() override {
        if (m_SampleProvider != nullptr) m_SampleProvider->Release();
        m_FilePath.Clear();
        m_ComponentFactory.Reset();
    }

    // A new sample provider from the host factory, of this bundle's class; throws a negative
    // factory result, or 0x8000FFFF for a missing object or another class (`*out` then holds
    // what the factory gave, for the caller to release).
    Provider* NewProvider(ISampleMapping** out);
    // The kept provider, made and given the path on first need; throws as NewProvider.
    Provider* KeptProvider();

    LornPtr<ILornComponentFactory> m_ComponentFactory;
    VeskString m_FilePath;
    IAttributeCallback* m_AttributeCallback = nullptr;  // never called
    ISampleMapping* m_SampleProvider = nullptr;          // the support test's, one reference

private:
    const lornUID& m_ProviderComponent;
};

template <class Provider>
int32_t MediaContainerBase<Provider>::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    if (IsEqualUID(iid, IID_IMediaContainer3) || IsEqualUID(iid, IID_IMediaContainer2) ||
        IsEqualUID(iid, IID_IMediaContainer)) {
        *out = static_cast<IMediaContainer3*>(this);
        AddRef();
        return LORN_OK;
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

template <class Provider>
int32_t MediaContainerBase<Provider>::SetFilePath(ILornString* path) {
    return Guarded([&]() -> int32_t {
        if (!m_FilePath.IsEmpty()) return static_cast<int32_t>(0xA0000066u);
        if (path == nullptr) return LORN_E_INVALIDARG;
        m_FilePath = VeskString(kLornWideChar, path);
        return LORN_OK;
    });
}

template <class Provider>
Provider* MediaContainerBase<Provider>::NewProvider(ISampleMapping** out) {
    lorncheck(m_ComponentFactory->CreateInstance(m_ProviderComponent, nullptr, IID_ISampleMapping,
                                                 reinterpret_cast<void**>(out)));
    auto* provider = *out != nullptr ? dynamic_cast<Provider*>(*out) : nullptr;
    if (provider == nullptr) throw static_cast<int>(LORN_E_UNEXPECTED);
    return provider;
}

template <class Provider>
Provider* MediaContainerBase<Provider>::KeptProvider() {
    if (m_SampleProvider == nullptr) {
        ISampleMapping* made = nullptr;
        try {
            NewProvider(&made);
        } catch (...) {
            if (made != nullptr) made->Release();
            throw;
        }
        m_SampleProvider = made;
        static_cast<Provider*>(m_SampleProvider)->SetFilePath(m_FilePath);
    }
    return static_cast<Provider*>(m_SampleProvider);
}

template <class Provider>
int32_t MediaContainerBase<Provider>::IsContainerSupported() {
    try {
        if (m_FilePath.IsEmpty() || !HasMxfExtension(m_FilePath.GetWCHARString())) return 0;
        Provider* provider = KeptProvider();
        provider->SetFilePath(m_FilePath);
        return provider->IsFileSupported() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

template <class Provider>
std::string MediaContainerBase<Provider>::RefusalCause() {
    if (m_FilePath.IsEmpty()) return "no file path was given";
    if (!HasMxfExtension(m_FilePath.GetWCHARString())) return "its name does not end in .mxf";
    try {
        Provider* provider = KeptProvider();
        if (provider->IsFileSupported()) return std::string();
        const std::string cause = provider->RefusalCause();
        return cause.empty() && provider->ParseResult() == 0 ? "it holds no essence this plug-in reads" : cause;
    } catch (...) {
        return "no sample provider could be made for it";
    }
}

template <class Provider>
int32_t MediaContainerBase<Provider>::GetSampleMapping(ISampleMapping** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = nullptr;
    const int32_t result = Guarded([&]() -> int32_t {
        NewProvider(out)->SetFilePath(m_FilePath);
        return LORN_OK;
    });
    // A failed call hands out nothing.
    if (result < 0 && *out != nullptr) {
        (*out)->Release();
        *out = nullptr;
    }
    return result;
}

template <class Provider>
int32_t MediaContainerBase<Provider>::GetCapabilities(uint32_t* out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = 2;
    return LORN_OK;
}

template <class Provider>
int32_t MediaContainerBase<Provider>::GetFileExtension(uint32_t index, ILornString** extension,
                                                       ILornString** shortName, ILornString** description) {
    if (index != 0) return LORN_E_BOUNDS;
    return Guarded([&]() -> int32_t {
        lorncheck(NewHostString(L"mxf", extension));
        lorncheck(NewHostString(L"mxf", shortName));
        lorncheck(NewHostString(L"Orvane mxf Media", description));
        return LORN_OK;
    });
}

}  // namespace Vesk::Impl
