/*
 * Supplies the AAF side of a clip container: timecode-to-frame conversion, slot numbering, text
 * helpers for host strings and numbers, and a set of one clip that hands out an AAF file. Both
 * component classes are created through LornCreateComponent. The set owns one reference to its
 * file from SetClipFile until it is replaced or destroyed, and index 0 of GetMetadata lends out
 * further references. The container closes its source and clip files before letting go of them.
 * Failures travel as negative result codes, and slot numbering also logs them.
 */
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
#include "aaf_build_helpers.h"
#include "tolvane_sample_provider.h"

namespace Vesk::Impl {

namespace {

constexpr int32_t kNoSlotCount = static_cast<int32_t>(0x8AEA0009u);
constexpr int32_t kNoSlot = static_cast<int32_t>(0x8AEA0005u);
const char kSource[] = "TolvaneContainer";

// A wide output stream whose numbers never take the user's grouping or decimal point.
class ostringstream_classic : public std::basic_ostringstream<wchar_t> {
public:
    ostringstream_classic() : std::basic_ostringstream<wchar_t>(std::ios_base::out) { imbue(std::locale::classic()); }
};

}  // namespace

// A null `out` counts as success and nothing is made. `out` is left untouched when the string
// cannot be created.
int32_t NewHostString(const wchar_t* text, ILornString** out) {
    if (out == nullptr) return LORN_OK;
    VeskString made = VeskStringUtils::CreateWCharVeskString(text, -1);
    ILornString* string = made.InArg();
    if (string == nullptr) return LORN_E_OUTOFMEMORY;
    // `made` gives up its own reference on return, so the caller needs this one.
    string->AddRef();
    *out = string;
    return LORN_OK;
}

bool HasMxfExtension(const std::wstring& path) {
    // A path without a dot is compared whole and so cannot match. The comparison ignores case, so
    // "A.MXF" passes.
    const size_t dot = path.rfind(L'.');
    std::wstring extension = dot == std::wstring::npos ? path : path.substr(dot);
    for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
    return extension == L".mxf";
}

std::wstring getUInt(uint64_t value) {
    ostringstream_classic stream;
    stream << value;
    return stream.str();
}

std::wstring getRational(int32_t numerator, int32_t denominator, char separator) {
    ostringstream_classic stream;
    // Going through unsigned char keeps a separator above 127 from being sign-extended into a
    // different wide character.
    stream << numerator << static_cast<wchar_t>(static_cast<unsigned char>(separator)) << denominator;
    return stream.str();
}

int32_t TolvaneContainer::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TolvaneContainer>(host, outer, iid, out);
}

TolvaneContainer::~TolvaneContainer() {
    // The header goes first, while the file it belongs to is still open.
    ReleaseInto(m_SourceHeader);
    if (m_SourceFile != nullptr) {
        m_SourceFile->Close();
        ReleaseInto(m_SourceFile);
    }
    if (m_ClipFile != nullptr) {
        m_ClipFile->Close();
        ReleaseInto(m_ClipFile);
    }
}

void TolvaneContainer::ConvertTC(int16_t h, int16_t m, int16_t s, int16_t f, bool drop, int fps, uint32_t& out) {
    const bool paired = fps == 48 || fps == 50 || fps == 60;
    const int32_t b = paired ? fps / 2 : fps;
    // Drop counting skips two frame labels each minute except every tenth, hence 18 fewer per ten
    // minutes and 108 per hour. At 30 fps, 00:00:59;29 gives 1799 and 00:01:00;02 gives 1798 + 2 =
    // 1800, the very next frame.
    const int32_t perMinute = drop ? 60 * b - 2 : 60 * b;
    const int32_t perTen = drop ? 600 * b - 18 : 600 * b;
    const int32_t perHour = drop ? 3600 * b - 108 : 3600 * b;
    const int32_t n = h * perHour + (m / 10) * perTen + (m % 10) * perMinute + s * b + f;
    // For paired rates `f` counts pairs, so the total is doubled: at 50 fps, 00:00:01:05 gives 25
    // + 5 = 30 pairs, or 60 frames.
    out = static_cast<uint32_t>(paired ? 2 * n : n);
}

int32_t TolvaneContainer::SetPhysicalTrack(IAAFMob* mob) { return NumberPhysicalTracks(mob, kSource); }

int32_t NumberPhysicalTracks(IAAFMob* mob, const char* source) {
    aafNumSlots_t count = 0;
    HRESULT hr = mob->CountSlots(&count);
    if (hr < 0) {
        g_logger.Write(kLornLogError, "Unable to get slot count, AAFResult = 0x%x, %s(%d)", unsigned(hr), source,
                       __LINE__);
        return kNoSlotCount;
    }
    for (aafUInt32 i = 0; i < count; ++i) {
        IAAFMobSlot* slot = nullptr;
        hr = mob->GetSlotAt(i, &slot);
        if (hr >= 0) {
            // Indexes 0, 1 and 2 all get 1, index 3 gets 2, index 4 gets 3. A failure further on
            // leaves the numbers already set in place.
            hr = slot->SetPhysicalNum(i < 3 ? 1 : i - 1);
            slot->Release();
        }
        if (hr < 0) {
            g_logger.Write(kLornLogError, "Unable to get slot, AAFResult = 0x%x, %s(%d)", unsigned(hr), source,
                           __LINE__);
            return kNoSlot;
        }
    }
    return LORN_OK;
}

// The clip sets

int32_t TolvaneClips::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TolvaneClips>(host, outer, iid, out);
}

ClipSetOfOne::~ClipSetOfOne() {
    ReleaseInto(m_ClipFile);
    m_ComponentFactory.Reset();
}

int32_t ClipSetOfOne::InitializeInstance(ILornUnknown* host) { return KeepHostFactory(host, m_ComponentFactory); }

int32_t ClipSetOfOne::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    // Each interface is a separate base with its own address, so the pointer must be cast to the
    // one asked for.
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

void ClipSetOfOne::SetClipFile(IAAFFile* file) {
    ReleaseInto(m_ClipFile);
    // No AddRef here: the caller's reference becomes the set's, and the destructor releases it.
    m_ClipFile = file;
}

int32_t ClipSetOfOne::GetMetadata(uint32_t, UTIL::ILornXmlParser**) { return LORN_E_NOTIMPL; }

int32_t ClipSetOfOne::GetMetadata(uint32_t index, IAAFFile** out) {
    // The index is checked before the pointer, so a wrong index answers LORN_E_BOUNDS even with a
    // null `out`.
    if (index != 0) return LORN_E_BOUNDS;
    if (out == nullptr) return LORN_E_POINTER;
    // A set the host made itself carries no file.
    if (m_ClipFile == nullptr) return LORN_E_FAIL;
    m_ClipFile->AddRef();
    *out = m_ClipFile;
    return LORN_OK;
}

}  // namespace Vesk::Impl
