/*
 * Answers a host's questions about one volume: serial number, label, type and the modification
 * time of its folder. Those four calls go through VolumeFact, which checks the out pointer, builds
 * a short-lived VeskVolume on the stored path and writes the answer only once the read has
 * succeeded. The device serial number and the root folder do not consult the volume. The stored
 * path is the only state the methods here share, so it has to be set before the first volume fact
 * is asked for.
 */
#include "pemmit_volume_info.h"

#include "drusk/vesk_volume.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "pemmit_component.h"

namespace Vesk::Impl {

namespace {

const char kSource[] = "PemmitVolumeInfo";
// The top bit is set, so the value is negative as an int32_t and counts as a failure under a "less
// than zero" test. The cast is needed because the literal does not fit a signed 32-bit integer.
constexpr int32_t kNoDeviceSerialNumber = static_cast<int32_t>(0xA000006Fu);

// One fact of the volume at `path`, read through a volume helper made for the call.
template <class Value, class Read>
int32_t VolumeFact(int line, const VeskString& path, Value* out, Read read) {
    // Tested before any volume helper is made, so a null out costs no volume access.
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Reported(line, kSource, [&] {
        // The helper lives only inside this lambda. If read throws, the assignment below is
        // skipped and the caller's variable keeps its old value.
        VeskVolume volume(path);
        *out = read(volume);
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace

int32_t PemmitVolumeInfo::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<PemmitVolumeInfo>(host, outer, iid, out);
}

// Keeps no factory: the facts come from the volume helper alone.
int32_t PemmitVolumeInfo::InitializeInstance(ILornUnknown* host) {
    // The host is only tested for null; it is not stored.
    return ReportFailure(host == nullptr ? LORN_E_POINTER : LORN_OK, __LINE__, kSource);
}

int32_t PemmitVolumeInfo::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return ReportedQuery(__LINE__, kSource, [&] {
        // One cast serves both interface ids. It is needed because the class has two bases, and
        // out must receive the address of the IVolumeInfo2 part.
        if (IsEqualUID(iid, IID_IVolumeInfo) || IsEqualUID(iid, IID_IVolumeInfo2)) {
            *out = static_cast<IVolumeInfo2*>(this);
            // The pointer handed out carries its own reference, which the caller has to release.
            AddRef();
            return static_cast<int32_t>(LORN_OK);
        }
        return CLornUnknown::InternalQueryInterface(iid, out);
    });
}

int32_t PemmitVolumeInfo::GetVolumeSerialNumber(uint32_t* out) {
    return VolumeFact(__LINE__, m_VolumePath, out, [](VeskVolume& volume) { return volume.GetVolumeSerialNumber(); });
}

int32_t PemmitVolumeInfo::GetVolumeName(ILornString** out) {
    return VolumeFact(__LINE__, m_VolumePath, out, [](VeskVolume& volume) {
        ILornString* label = volume.GetVolumeLabel();
        // The lambda returns the label itself and has no status to return, so a missing label has
        // to leave by throwing. That also keeps a null from being stored in out with LORN_OK.
        if (label == nullptr) {
            throw static_cast<int>(LORN_E_UNEXPECTED);
        }
        return label;
    });
}

int32_t PemmitVolumeInfo::GetVolumeType(_VeskVolumeType* out) {
    return VolumeFact(__LINE__, m_VolumePath, out, [](VeskVolume& volume) { return volume.GetVolumeType(); });
}

// The pack folder itself, not any clip file in it.
int32_t PemmitVolumeInfo::GetAssetModifiedTime(uint32_t* out) {
    return VolumeFact(__LINE__, m_VolumePath, out,
                      [](VeskVolume& volume) { return volume.GetModificationDate(VeskString(".")); });
}

// Returns the fixed failure code for any argument, without reading or writing the out pointer.
int32_t PemmitVolumeInfo::GetDeviceSerialNumber(ILornString**) { return kNoDeviceSerialNumber; }

int32_t PemmitVolumeInfo::GetVolumeRootFolder(ILornString** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        ILornString* text = nullptr;
        // From here the method owns text until it is stored in out.
        lorncheck(VeskString::CreateString(&text));
        const VeskString empty("");
        const int32_t assigned = text->Assign(empty.GetUnicodeType(), empty.InArg());
        if (assigned < 0) {
            // A failed Assign must give the new string back, or it would leak; out is still
            // untouched at this point.
            text->Release();
            return assigned;
        }
        *out = text;
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
