/*
 * Serves one media file to the host: works out which of three kinds it is, builds an AAF view for
 * it and hands out its samples. The path must be set first; it settles whether the file is a
 * proxy, and otherwise a key at a fixed offset is tried before the AAF library opens the file. The
 * support check, the listing and the sample mapping share m_View, m_Header and m_OneFile. The
 * listing wraps m_View in a KivoClips object. For a proxy, the container is also the SAX handler
 * of the clip XML, whose rates decide on frame doubling.
 */
#include "kivo_mxf_container.h"

#include <cstring>
#include <string>

#include "drusk/vesk_path.h"
#include "drusk/vesk_volume.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/custom_raw_storage.h"
#include "frame/ids_kivo.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "kivo_aaf_steps.h"
#include "kivo_component.h"
#include "kivo_master_clips.h"
#include "kivo_op1b_aaf.h"
#include "kivo_op1b_layout.h"
#include "kivo_opatom_damage.h"
#include "kivo_sample_provider.h"
#include "kivo_vocabulary.h"
#include "vardo/mxf_utility.h"

namespace Vesk::Impl {

namespace {

const char kSource[] = "KivoMXFContainer";
// The high bit makes these four codes negative as int32_t, which is what tests such as the one in
// ClearOnFailure take for a failure. The two that OpenOpAtomFile returns go no further, because
// its callers compare its result with LORN_OK alone.
constexpr int32_t kPathAlreadySet = static_cast<int32_t>(0xA0000066u);
constexpr int32_t kNoPath = static_cast<int32_t>(0xA0000068u);
constexpr int32_t kNoFile = static_cast<int32_t>(0x8AEA0003u);
constexpr int32_t kNoHeader = static_cast<int32_t>(0x8AEA0009u);

// Where a one-file clip keeps the key of the maker's static framework set.
constexpr long kStaticKeyOffset = 0x80F4;

// Rows follow the index given to GetFileExtension, columns its three out parameters: extension,
// short name, description. A new row also needs the count in GetFileExtensionCount and the bound
// in GetFileExtension raised.
const char* const kExtensions[3][3] = {
    {"MXF", "MXF", "Material eXchange Format"},
    {"MOV", "MOV", "QuickTime MOV Format"},
    {"MP4", "MP4", "QuickTime MP4 Format"},
};

// Null gives an empty string, so log calls can pass the result on unchecked. The bytes are copied
// into a std::string because the converted VeskString dies on return.
std::string Utf8Of(ILornString* text) {
    if (text == nullptr) {
        return std::string();
    }
    const VeskString copy(kLornUTF8, text);
    const char* utf8 = copy.GetUTF8String();
    return utf8 == nullptr ? std::string() : std::string(utf8);
}

// The product names a card's OP-Atom files carry; exact and case-sensitive.
bool AcceptedProduct(const std::wstring& name, const char** said) {
    // The first name must match as a whole, bare or padded with five spaces, while rfind at
    // position 0 makes the others prefix tests. So "Felsk 200" is accepted and "Kivo 200" is
    // refused. Letter case counts, and only Sarnet is listed in three spellings.
    if (name == L"Kivo" || name == L"Kivo     ") {
        *said = "Product Name is Kivo";
    } else if (name.rfind(L"Felsk", 0) == 0) {
        *said = "Product Name is Felsk";
    } else if (name.rfind(L"Ombrel", 0) == 0) {
        *said = "Product Name is Ombrel";
    } else if (name.rfind(L"sarnet", 0) == 0 || name.rfind(L"Sarnet", 0) == 0 || name.rfind(L"SARNET", 0) == 0) {
        *said = "Product Name is Sarnet";
    } else {
        *said = "Product Name is NOT Kivo";
        // `*said` is filled on refusal as well, so the caller can log it before it looks at the
        // answer.
        return false;
    }
    return true;
}

// Releases what a failed call put in `*out`.
template <class T>
int32_t ClearOnFailure(int32_t result, T** out) {
    // Only a negative result clears the pointer. The callers set `*out` to null before they start,
    // and they must: a stale value left by the host would otherwise be released here as if this
    // call had made it.
    if (result < 0 && out != nullptr && *out != nullptr) {
        (*out)->Release();
        *out = nullptr;
    }
    return result;
}

}  // namespace

int32_t KivoMXFContainer::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<KivoMXFContainer>(host, outer, iid, out);
}

KivoMXFContainer::~KivoMXFContainer() {
    // The header comes out of the view, and the view reads through the cached storage, so they are
    // given up in that order, with the storage last. The view is closed before its reference is
    // dropped.
    m_Header.Reset();
    if (m_View) {
        m_View->Close();
        m_View.Reset();
    }
    m_CachedStorage.Reset();
    // The handle is this object's own. NewAAFFromKivoOp1B works on it without taking it over, and
    // fclose must not be given null.
    if (m_OneFile != nullptr) {
        std::fclose(m_OneFile);
        m_OneFile = nullptr;
    }
}

int32_t KivoMXFContainer::InitializeInstance(ILornUnknown* host) {
    if (host == nullptr) {
        return LORN_E_POINTER;
    }
    return Guarded([&] {
        // Both interfaces are required: a host without a component factory or a console fails the
        // initialisation. The methods that create other components rely on m_Factory from here on.
        lorncheck(host->QueryInterface(IID_ILornComponentFactory, m_Factory.OutArg()));
        lorncheck(host->QueryInterface(IID_ILornConsole, m_Console.OutArg()));
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoMXFContainer::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    // The three versions of the container interface share one pointer. The casts matter because
    // the class has several interface bases, each at its own address in the object, so a bare
    // `this` would hand out the wrong table of methods.
    if (IsEqualUID(iid, IID_IMediaContainer) || IsEqualUID(iid, IID_IMediaContainer2) ||
        IsEqualUID(iid, IID_IMediaContainer3)) {
        return AnswerInterface(static_cast<IMediaContainer3*>(this), out);
    }
    if (IsEqualUID(iid, IID_ILornSaxDocumentHandler)) {
        return AnswerInterface(static_cast<UTIL::ILornSaxDocumentHandler*>(this), out);
    }
    if (IsEqualUID(iid, IID_ILornSaxErrorHandler)) {
        return AnswerInterface(static_cast<UTIL::ILornSaxErrorHandler*>(this), out);
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

std::string KivoMXFContainer::PathUTF8() const {
    // Works on a copy because ConvertTo changes the string it is called on, and m_Path has to stay
    // wide for GetWCHARString in OpenOpAtomFile. A failed conversion gives an empty string.
    VeskString path(m_Path);
    return path.ConvertTo(kLornUTF8) >= 0 && path.GetUTF8String() != nullptr ? path.GetUTF8String() : std::string();
}

int32_t KivoMXFContainer::SetFilePath(ILornString* path) {
    if (path == nullptr) {
        return LORN_E_INVALIDARG;
    }
    // One container stands for one file. The view, the header and the open handle all belong to
    // the first path, so a second path is refused instead of being mixed with them.
    if (!m_Path.IsEmpty()) {
        return kPathAlreadySet;
    }
    return Guarded([&] {
        m_Path = VeskString(kLornWideChar, path);
        // FindString returns a position, so 0 or more means that the extension was found. The flag
        // picks the proxy branch in Supported and BuildView, and lets GetAAFMasterClips reuse a
        // view that is already there.
        m_IsProxy = m_Path.FindString(VeskString(KivoMXFContainer_MOVFileExtWithDot), 0) >= 0 ||
                    m_Path.FindString(VeskString(KivoMXFContainer_MP4FileExtWithDot), 0) >= 0;
        g_logger.Write(kLornLogTrace, "KivoMXFContainer::SetFilePath  Container File Path = %s", PathUTF8().c_str());
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoMXFContainer::OpenOp1BFile() {
    // Once a view stands, the kind of file is settled and is not probed again. An open m_OneFile
    // beside the view means a one-file clip; a view without it came from another branch, and the
    // answer is a failure that sends the caller on to that branch.
    if (m_View) {
        return m_OneFile == nullptr ? LORN_E_FAIL : LORN_OK;
    }
    // Without a view, each call starts afresh: Supported may have left the file open, and
    // BuildView then asks again. The old handle is closed first so that it does not leak.
    if (m_OneFile != nullptr) {
        std::fclose(m_OneFile);
        m_OneFile = nullptr;
    }
    m_OneFile = std::fopen(PathUTF8().c_str(), "rb");
    if (m_OneFile == nullptr) {
        return LORN_E_UNEXPECTED;
    }
    uint8_t key[16] = {};
    // The offset 0x80F4 is byte 33012, so a file needs at least 33028 bytes to hold the 16-byte
    // key; a shorter one gives a short read and is refused. On refusal the handle is closed and
    // cleared, which keeps the rule that m_OneFile is set on return only for a file whose key
    // matched.
    if (std::fseek(m_OneFile, kStaticKeyOffset, SEEK_SET) != 0 || std::fread(key, 1, sizeof key, m_OneFile) != 16 ||
        std::memcmp(key, kKivoStaticUL, sizeof key) != 0) {
        std::fclose(m_OneFile);
        m_OneFile = nullptr;
        return LORN_E_UNEXPECTED;
    }
    return LORN_OK;
}

int32_t KivoMXFContainer::OpenOpAtomFile() {
    // The steps run in a lambda so that each failure, wherever it occurs, passes through the one
    // cleanup below. View and header are kept after success, and a later call returns at once.
    const int32_t result = [&]() -> int32_t {
        if (!m_View) {
            LornPtr<IAAFRawStorage> storage;
            try {
                storage = static_cast<IAAFRawStorage*>(new CCustomRawStorage(
                    m_Path.GetWCHARString(), kAAFFileAccess_read, kAAFFileExistence_existing));
                storage->Release();  // the holder keeps the one reference the object was made with
            } catch (...) {
                g_logger.Write(kLornLogError, "Error in CCustomRawStorage, %s(%d)", kSource, __LINE__);
                return kNoFile;
            }
            // Reads go through a cache of two pages of 0x8000 bytes, 65536 bytes together. The AAF
            // calls here are compared with 0, so a positive HRESULT counts as a failure too.
            HRESULT aaf = AAFCreateRawStorageCached(storage.get(), 2, 0x8000, &m_CachedStorage);
            if (aaf != 0) {
                g_logger.Write(kLornLogError, "Error in AAFCreateRawStorageCached, AAFResult = 0x%x, %s(%d)",
                               static_cast<unsigned>(aaf), kSource, __LINE__);
                return kNoFile;
            }
            aaf = AAFCreateAAFFileOnRawStorage(m_CachedStorage.get(), kAAFFileExistence_existing, kAAFFileAccess_read,
                                               nullptr, 0, nullptr, &m_View);
            if (aaf != 0) {
                return kNoFile;
            }
            storage.Reset();
            // Creating the file object does not read the file; Open does. If Open fails, m_View is
            // already set, and the cleanup at the end closes and drops it.
            aaf = m_View->Open();
            if (aaf != 0) {
                g_logger.Write(kLornLogError, "Unable create AAF file object, AAFResult = 0x%x, %s(%d)",
                               static_cast<unsigned>(aaf), kSource, __LINE__);
                // Where the objects that could not be read stand, for the user to find.
                if (const std::string place = HeaderMetadataPlace(PathUTF8()); !place.empty()) {
                    g_logger.Write(kLornLogError, "KivoMXFContainer: %s cannot be read: %s cannot be read as AAF "
                                   "objects, %s(%d)", PathUTF8().c_str(), place.c_str(), kSource, __LINE__);
                }
                return kNoFile;
            }
        }
        if (m_Header) {
            return LORN_OK;
        }
        const HRESULT aaf = m_View->GetHeader(&m_Header);
        if (aaf != 0) {
            g_logger.Write(kLornLogError, "Unable to retrieve AAF file object header, AAFResult = 0x%x, %s(%d)",
                           static_cast<unsigned>(aaf), kSource, __LINE__);
            return kNoHeader;
        }
        return LORN_OK;
    }();
    // No half-opened state may survive. OpenOp1BFile takes a set m_View to mean that the kind of
    // the file is known, and the `!m_View` test above would skip the opening on the next call.
    if (result != LORN_OK) {
        if (m_View) {
            m_View->Close();
            m_View.Reset();
        }
        m_Header.Reset();
        m_CachedStorage.Reset();
    }
    return result;
}

int32_t KivoMXFContainer::IsContainerSupported() {
    // The host gets a plain 1 or 0. Whatever is thrown below, including the kNoPath code for an
    // unset path, is logged and answered as not supported.
    try {
        return Supported() ? 1 : 0;
    } catch (...) {
        g_logger.Write(kLornLogError, "Received an unknown exception, %s(%d)", kSource, __LINE__);
        return 0;
    }
}

bool KivoMXFContainer::Supported() {
    if (m_Path.IsEmpty()) {
        g_logger.Write(kLornLogError, "_filepath is empty, %s(%d)", kSource, __LINE__);
        throw static_cast<int>(kNoPath);
    }
    if (m_IsProxy) {
        if (m_View) {
            return false;
        }
        LornPtr<IAAFClips> created;
        lorncheck(m_Factory->CreateInstance(CompID_KivoMasterClips, nullptr, IID_IAAFClips, created.OutArg()));
        // GetProxyMetadata is called on the concrete class, so an object of another class made
        // under the same component ID ends in a refusal.
        auto* clips = dynamic_cast<KivoMasterClips*>(created.get());
        if (clips == nullptr) {
            return false;
        }
        // The view is written straight into m_View. GetAAFMasterClips finds it there later and
        // does not read the proxy's metadata again.
        return clips->GetProxyMetadata(m_Path, &m_View) >= 0 && m_View;
    }
    // The key test comes first because it costs one seek and a 16-byte read, while the OP-Atom
    // branch opens the whole file through the AAF library. A matching key is enough, and no
    // product name is asked for.
    if (OpenOp1BFile() == LORN_OK) {
        return true;
    }
    if (OpenOpAtomFile() != LORN_OK || !m_Header) {
        return false;
    }
    LornPtr<IAAFIdentification> identification;
    // Only the identification at index 0 decides; any further ones are not looked at.
    if (m_Header->GetIdentificationAt(0, &identification) != 0 || !identification) {
        return false;
    }
    // The size passed is in bytes and one character short of the array. As the array starts
    // zeroed, its last character always ends the name: with 4-byte characters there is room for
    // 256, and 1020 bytes are offered.
    aafCharacter name[1024 / sizeof(aafCharacter)] = {};
    if (identification->GetProductName(name, sizeof name - sizeof(aafCharacter)) != 0) {
        return false;
    }
    const char* said = nullptr;
    const bool accepted = AcceptedProduct(name, &said);
    g_logger.Write(kLornLogTrace, "%s", said);
    return accepted;
}

int32_t KivoMXFContainer::IsAAFSupported() {
    g_logger.Write(kLornLogTrace, "KivoMXFContainer::IsAAFSupported : true");
    return 1;
}

int32_t KivoMXFContainer::GetMasterClips(ILornString*, IClips**) {
    g_logger.Write(kLornLogTrace, "KivoMXFContainer::GetMasterClips : Not Implemented");
    return LORN_E_NOTIMPL;
}

int32_t KivoMXFContainer::BuildView() {
    using namespace kivo_aaf;
    // Each branch leaves its result in m_View. The proxy and one-file branches build into a local
    // holder and assign only after success, so a failure leaves the member as it was. The
    // assignment takes a reference of its own, and the local one goes at the end of the scope.
    if (m_IsProxy) {
        LornPtr<IAAFClips> created;
        lorncheck(m_Factory->CreateInstance(CompID_KivoMasterClips, nullptr, IID_IAAFClips, created.OutArg()));
        auto* clips = dynamic_cast<KivoMasterClips*>(created.get());
        if (clips == nullptr) {
            return LORN_E_UNEXPECTED;
        }
        LornPtr<IAAFFile> view;
        lorncheck(clips->GetProxyMetadata(m_Path, &view));
        if (!view) {
            return LORN_E_UNEXPECTED;
        }
        m_View = view.get();
        return LORN_OK;
    }
    if (OpenOp1BFile() == LORN_OK) {
        LornPtr<IAAFFile> view;
        lorncheck(NewAAFFromKivoOp1B(m_Console, m_Factory.get(), m_Path, m_OneFile, &view));
        m_View = view.get();
        return LORN_OK;
    }
    if (OpenOpAtomFile() != LORN_OK || !m_Header) {
        return LORN_E_UNEXPECTED;
    }
    // An empty cause means that no damage was found. The test compares the file with the essence
    // its header announces, and it runs before the view is changed in any way.
    if (const std::string cause = OpAtomDamage(PathUTF8(), AnnouncedEssence(m_Header.get())); !cause.empty()) {
        g_logger.Write(kLornLogError, "KivoMXFContainer: %s cannot be listed: %s, %s(%d)", PathUTF8().c_str(),
                       cause.c_str(), kSource, __LINE__);
        return LORN_E_FAIL;
    }
    CAAFBuiltinDefs defs(DictionaryOf(m_Header.get()).get());
    LornPtr<IEnumAAFMobs> mobs = MobsOfKind(m_Header.get(), kAAFFileMob);
    // Gives each file mob's descriptor a network locator with the URL of this file, so that
    // whoever receives the view can find the essence. The file is open for reading and nothing
    // here saves it, so the locators exist only in the view.
    for (LornPtr<IAAFMob> mob; Next(mobs.get(), mob);) {
        LornPtr<IAAFSourceMob> source = Query<IAAFSourceMob>(mob.get(), IID_IAAFSourceMob);
        if (!source) {
            return LORN_E_UNEXPECTED;
        }
        LornPtr<IAAFEssenceDescriptor> descriptor;
        if (source->GetEssenceDescriptor(&descriptor) != 0 || !descriptor) {
            // Without a descriptor there is nothing to hang a locator on, so the mob is passed
            // over. The other failures in this loop end the listing.
            continue;
        }
        LornPtr<IAAFLocator> locator;
        if (defs.cdNetworkLocator()->CreateInstance(IID_IAAFLocator, Out(locator)) != 0 || !locator) {
            return LORN_E_UNEXPECTED;
        }
        LornPtr<ILornString> url;
        lorncheck(MakeURLPathFromFilePath(m_Path.InArg(), &url));
        const VeskString wide(kLornWideChar, url.get());
        if (locator->SetPath(wide.GetWCHARString()) != 0) {
            return LORN_E_UNEXPECTED;
        }
        g_logger.Write(kLornLogTrace, "Set Path to url = %s\n", Utf8Of(url.get()).c_str());
        if (descriptor->AppendLocator(locator.get()) != 0) {
            return LORN_E_UNEXPECTED;
        }
    }
    return LORN_OK;
}

int32_t KivoMXFContainer::GetAAFMasterClips(IAAFClips** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    if (m_Path.IsEmpty()) {
        g_logger.Write(kLornLogError, "_filepath is empty, %s(%d)", kSource, __LINE__);
        return kNoPath;
    }
    // The clip set is created straight into `*out`, and steps that follow can still fail.
    // ClearOnFailure then releases it, so the host never gets an error together with an object.
    return ClearOnFailure(Guarded([&] {
                              if (!m_Factory) {
                                  return static_cast<int32_t>(LORN_E_POINTER);
                              }
                              // A proxy's view is built once, by whichever of the two asks first.
                              if (!(m_IsProxy && m_View)) {
                                  lorncheck(BuildView());
                              }
                              LornPtr<IAAFHeader> header;
                              // The header is asked from the view again because m_Header is filled
                              // only by OpenOpAtomFile and stays null for a one-file clip or a
                              // proxy.
                              lorncheck(m_View->GetHeader(&header));
                              aafUInt32 count = 0;
                              lorncheck(header->CountEssenceData(&count));
                              // Removes the essence data so that the set carries metadata alone;
                              // samples are reached through GetSampleMapping. Removing an entry
                              // changes the collection, so each round makes a new enumerator and
                              // takes its first entry. With two entries, round one removes the
                              // first and round two the one that has moved up.
                              for (aafUInt32 i = 0; i < count; ++i) {
                                  LornPtr<IEnumAAFEssenceData> all;
                                  lorncheck(header->EnumEssenceData(&all));
                                  LornPtr<IAAFEssenceData> data;
                                  lorncheck(all->NextOne(&data));
                                  lorncheck(header->RemoveEssenceData(data.get()));
                              }
                              lorncheck(m_Factory->CreateInstance(CompID_KivoClips, nullptr, IID_IAAFClips,
                                                                  reinterpret_cast<void**>(out)));
                              auto* clips = dynamic_cast<KivoClips*>(*out);
                              if (clips == nullptr) {
                                  return static_cast<int32_t>(LORN_E_UNEXPECTED);
                              }
                              clips->SetAAFFile(m_View.get());
                              return static_cast<int32_t>(LORN_OK);
                          }),
                          out);
}

int32_t KivoMXFContainer::GetSampleMapping(ISampleMapping** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    return ClearOnFailure(
        Guarded([&] {
            if (!m_Factory) {
                return static_cast<int32_t>(LORN_E_POINTER);
            }
            const bool proxy = VeskStringUtils::IsEndWith(m_Path, VeskString(KivoMXFContainer_MOVFileExtWithDot), 1) ||
                               VeskStringUtils::IsEndWith(m_Path, VeskString(KivoMXFContainer_MP4FileExtWithDot), 1);
            // The host's QuickTime container reads the proxy, and its mapping is handed to the
            // bundle's provider as the inner one. It is asked whether it supports the file before
            // anything is created in `*out`.
            if (proxy) {
                LornPtr<IMediaContainer2> quickTime;
                lorncheck(m_Factory->CreateInstance(CompID_qtMSPGuid, nullptr, IID_IMediaContainer2,
                                                    quickTime.OutArg()));
                lorncheck(quickTime->SetFilePath(m_Path.InArg()));
                if (quickTime->IsContainerSupported() == 0) {
                    return static_cast<int32_t>(LORN_E_UNEXPECTED);
                }
                LornPtr<ISampleMapping> inner;
                lorncheck(quickTime->GetSampleMapping(&inner));
                lorncheck(m_Factory->CreateInstance(CompID_KivoSampleMapping, nullptr, IID_ISampleMapping,
                                                    reinterpret_cast<void**>(out)));
                auto* provider = dynamic_cast<KivoSampleProvider*>(*out);
                if (provider == nullptr) {
                    return static_cast<int32_t>(LORN_E_UNEXPECTED);
                }
                // Has to come before SetFrameDoubling, since the parse is what sets
                // m_FrameDoubling. Its result is not used: a proxy without clip XML still gets its
                // samples, with the flag as it stood, which is false at first.
                CheckFrameRate();
                lorncheck(provider->SetFilePath(m_Path, inner.get()));
                provider->SetFrameDoubling(m_FrameDoubling);
                return static_cast<int32_t>(LORN_OK);
            }
            if (OpenOp1BFile() == LORN_OK) {
                // The reader places every picture by the index tables: a clip they do not hold
                // together is refused here, as its listing is.
                if (const std::string cause = OneFileDamageOf(PathUTF8()); !cause.empty()) {
                    g_logger.Write(kLornLogError, "Kivo Plugin: cannot read the MXF file %s: %s.  %s (%d)",
                                   PathUTF8().c_str(), cause.c_str(), kSource, __LINE__);
                    return static_cast<int32_t>(LORN_E_FAIL);
                }
                lorncheck(m_Factory->CreateInstance(CompID_KivoSampleMapping, nullptr, IID_ISampleMapping,
                                                    reinterpret_cast<void**>(out)));
                auto* provider = dynamic_cast<KivoSampleProvider*>(*out);
                if (provider == nullptr) {
                    return static_cast<int32_t>(LORN_E_UNEXPECTED);
                }
                // Null stands for the inner mapping, as no other container lies behind the
                // provider for a one-file clip.
                lorncheck(provider->SetFilePath(m_Path, nullptr));
                return static_cast<int32_t>(LORN_OK);
            }
            // The header metadata says how much the essence must hold; a file the AAF runtime
            // cannot open is left to the generic container to refuse.
            const KivoAnnouncedEssence announced =
                OpenOpAtomFile() == LORN_OK ? AnnouncedEssence(m_Header.get()) : KivoAnnouncedEssence{};
            // The check runs even when the AAF library could not open the file; an empty
            // KivoAnnouncedEssence then stands in for the header's figures.
            if (const std::string cause = OpAtomDamage(PathUTF8(), announced); !cause.empty()) {
                g_logger.Write(kLornLogError, "KivoMXFContainer: %s cannot be read: %s, %s(%d)", PathUTF8().c_str(),
                               cause.c_str(), kSource, __LINE__);
                return static_cast<int32_t>(LORN_E_FAIL);
            }
            LornPtr<IMediaContainer> generic;
            const int32_t created =
                m_Factory->CreateInstance(CompID_GenericMXFContainer, nullptr, IID_IMediaContainer, generic.OutArg());
            if (created != 0 || !generic) {
                g_logger.Write(kLornLogError, "Unable create IMediaContainer object, AAFResult = 0x%x, %s(%d)",
                               static_cast<unsigned>(created), kSource, __LINE__);
                return static_cast<int32_t>(LORN_E_UNEXPECTED);
            }
            lorncheck(generic->SetFilePath(m_Path.InArg()));
            lorncheck(generic->GetSampleMapping(out));
            // Asked for the trace line only. The mapping is already in `*out`, and the answer does
            // not change the result.
            if (generic->IsContainerSupported() != 0) {
                g_logger.Write(kLornLogTrace,
                               "KivoMXFContainer::GetSampleMapping call the MXF plug-in & setting sample mapping file "
                               "path to = %s",
                               PathUTF8().c_str());
            }
            return static_cast<int32_t>(LORN_OK);
        }),
        out);
}

int32_t KivoMXFContainer::SetAttributeCallback(IAttributeCallback* callback) {
    m_AttributeCallback = callback;
    return LORN_OK;
}

int32_t KivoMXFContainer::GetCapabilities(uint32_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = 3;
    return LORN_OK;
}

// Must equal the number of rows in kExtensions, because the host counts with it and then asks for
// each index below it.
uint32_t KivoMXFContainer::GetFileExtensionCount() { return 3; }

int32_t KivoMXFContainer::GetFileExtension(uint32_t index, ILornString** extension, ILornString** shortName,
                                           ILornString** description) {
    if (index >= 3) {
        return LORN_E_BOUNDS;
    }
    return Guarded([&] {
        ILornString** outs[3] = {extension, shortName, description};
        for (int i = 0; i < 3; ++i) {
            // A null parameter is skipped, so a caller may ask for just one of the three texts.
            // Each string is detached from its holder, which leaves the caller with the reference.
            if (outs[i] == nullptr) {
                continue;
            }
            LornPtr<ILornString> copy;
            lorncheck(VeskString::CreateString(&copy));
            lorncheck(copy->SetText(kLornUTF8, kExtensions[index][i], -1));
            *outs[i] = copy.detach();
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoMXFContainer::CheckFrameRate() {
    return Guarded([&] {
        const VeskString contents(CONTENT_MAIN);
        const int32_t at = m_Path.FindString(contents, 0);
        // A proxy outside a card's folder tree has no clip XML to look for. That is no error, and
        // the rate fields keep their values.
        if (at < 0) {
            return static_cast<int32_t>(LORN_OK);
        }
        // Cuts the path just after the contents folder, with 1 more for the separator. With
        // "CONTENTS" in "/V/CONTENTS/PROXY/0001AB.MP4" the position is 3, and 3 + 8 + 1 = 12
        // characters give "/V/CONTENTS/". The clip folder, a separator, the base name and ".XML"
        // are then added.
        const VeskString root = VeskStringUtils::GetSubString(m_Path, 0, at + contents.GetNumCharacters() + 1);
        VeskVolume volume(root);
        VeskString xml(root);
        xml += VeskString(CONTENT_CLIP);
        xml += VeskString(volume.GetPathSeparator(), 1);
        LornPtr<ILornString> base;
        lorncheck(VeskSplitPath(m_Path.InArg(), &base));
        xml += VeskString(kLornWideChar, base.get());
        xml += VeskString(".XML");
        LornPtr<UTIL::ILornXmlSaxParser> parser;
        lorncheck(m_Factory->CreateInstance(CompID_LornXmlSaxReader, nullptr, IID_ILornXmlSaxParser,
                                            parser.OutArg()));
        LornPtr<UTIL::ILornSaxDocumentHandler> document;
        LornPtr<UTIL::ILornSaxErrorHandler> errors;
        lorncheck(QueryInterface(IID_ILornSaxDocumentHandler, document.OutArg()));
        lorncheck(QueryInterface(IID_ILornSaxErrorHandler, errors.OutArg()));
        lorncheck(parser->SetDocumentHandler(document.get()));
        lorncheck(parser->SetErrorHandler(errors.get()));
        // The result is held back until the handlers are taken off again, so that this also
        // happens after a failed parse.
        const int32_t parsed = parser->Parse(0, xml.InArg());
        // The parser keeps references to its handlers, and they are this container.
        parser->SetDocumentHandler(nullptr);
        parser->SetErrorHandler(nullptr);
        return parsed;
    });
}

int32_t KivoMXFContainer::Start() {
    // Clears what an earlier parse found. Until the EditUnit text arrives the base stays 0, which
    // rules out frame doubling in Text.
    m_FrameRateBase = 0;
    m_FrameDoubling = false;
    return LORN_OK;
}

int32_t KivoMXFContainer::Element(ILornString* name) {
    return Guarded([&] {
        // Only the name of the last opened element is kept, with no stack of parents. Text
        // compares this name to know what it has been given.
        m_Element = VeskString(kLornUTF16, name);
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoMXFContainer::Text(ILornString* text) {
    return Guarded([&] {
        const VeskString value(kLornUTF16, text);
        // The order in the XML matters: the decision falls when ProxyFrameRate arrives and uses
        // the base and codec collected so far, so EditUnit and Codec have to come earlier in the
        // document.
        if (m_Element == VeskString(EditUnit)) {
            const std::string utf8 = Utf8Of(text);
            // The rate is the number after the slash, and repeated slashes are skipped.
            // "1001/60000" gives 60000 and base 60, "1/25" gives base 25, and "1001/30000" falls
            // to the default of 30, as does text without a number. Text with no slash is read from
            // its start.
            const size_t slash = utf8.find('/');
            size_t digits = slash == std::string::npos ? 0 : slash + 1;
            while (digits < utf8.size() && utf8[digits] == '/') {
                ++digits;
            }
            const long number = std::strtol(utf8.c_str() + digits, nullptr, 10);
            m_FrameRateBase = number == 25 ? 25 : number == 50 ? 50 : number == 24000 ? 24 : number == 60000 ? 60 : 30;
        } else if (m_Element == VeskString(Codec)) {
            m_Codec = value;
        } else if (m_Element == VeskString(ProxyFrameRate)) {
            bool halfRateClip = false;
            for (const auto* format : {&AVC_I_720_50p, &AVC_I_720_5994p, &DV100_720_5994p, &DV100_720_50p}) {
                halfRateClip = halfRateClip || VeskStringUtils::IsStartWith(m_Codec, VeskString(*format), 1) != 0;
            }
            // Doubling applies only to the four listed 720-line formats with a base of 50 or 60.
            // With base 60, a proxy rate starting with "59.94" runs as fast as the clip and leaves
            // the flag false, while "29.97" sets it.
            if (halfRateClip && (m_FrameRateBase == 50 || m_FrameRateBase == 60)) {
                m_FrameDoubling = !(VeskStringUtils::IsStartWith(value, VeskString("50"), 1) != 0 ||
                                    VeskStringUtils::IsStartWith(value, VeskString("59.94"), 1) != 0);
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoMXFContainer::Report(int level, ILornString* message) {
    // Parser messages are only logged, and the handler answers OK even for a fatal error. Whether
    // the parse failed is known from the result of Parse, which CheckFrameRate returns.
    g_logger.Write(level, "%s", Utf8Of(message).c_str());
    return LORN_OK;
}

int32_t KivoMXFContainer::Warning(ILornString* message) { return Report(kLornLogWarning, message); }
int32_t KivoMXFContainer::Error(ILornString* message) { return Report(kLornLogError, message); }
int32_t KivoMXFContainer::FatalError(ILornString* message) { return Report(kLornLogError, message); }

int32_t KivoClips::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<KivoClips>(host, outer, iid, out);
}

int32_t KivoClips::InitializeInstance(ILornUnknown* host) {
    if (host == nullptr) {
        return LORN_E_POINTER;
    }
    return host->QueryInterface(IID_ILornComponentFactory, m_Factory.OutArg());
}

int32_t KivoClips::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (IsEqualUID(iid, IID_IAAFClips)) {
        return AnswerInterface(static_cast<IAAFClips*>(this), out);
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

int32_t KivoClips::GetMetadata(uint32_t index, IAAFFile** out) {
    // Count is fixed at 1, so 0 is the only valid index.
    if (index != 0) {
        return LORN_E_BOUNDS;
    }
    // OK is returned with `*out` untouched, so OK alone does not tell the caller that it received
    // a view.
    if (out == nullptr || !m_View) {
        return LORN_OK;
    }
    // The caller gets a reference of its own and has to release it; the set keeps the one it
    // holds.
    m_View.get()->AddRef();
    *out = m_View.get();
    return LORN_OK;
}

}  // namespace Vesk::Impl
