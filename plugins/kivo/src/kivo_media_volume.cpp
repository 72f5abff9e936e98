/*
 * Recognises a Kivo card by its folders and hands the host the objects that describe it.
 * GetVolumeInfo and GetMediaFormat each create a component through the host's factory and give it
 * the card's path, which it keeps for its later calls; they need the factory from
 * InitializeInstance, while the recognition does not. Facts that come from the disk are read on
 * demand through a VeskVolume made for the single call, so nothing is cached between calls.
 */
#include "kivo_media_volume.h"

#include "drusk/vesk_umid.h"
#include "drusk/vesk_volume.h"
#include "frame/ids_kivo.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "kivo_component.h"
#include "kivo_media_format.h"
#include "kivo_vocabulary.h"

namespace Vesk::Impl {

namespace {

constexpr int32_t kNoDeviceSerialNumber = static_cast<int32_t>(0xA000006Fu);

// One fact of the volume at `path`, read through a volume helper made for the call.
template <class Value, class Read>
int32_t VolumeFact(const VeskString& path, Value* out, Read read) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        // Built inside Guarded, so a path that cannot be opened ends as a failure result, just as
        // a failed read does.
        VeskVolume volume(path);
        return read(volume, *out);
    });
}

// Creates a Kivo component through the host, casts it to its class and gives it the card's path.
template <class Class, class Interface>
int32_t CreateForVolume(const LornPtr<ILornComponentFactory>& factory, const lornUID& componentId,
                        const lornUID& iid, ILornString* path, Interface** out) {
    if (!factory) {
        return LORN_E_POINTER;
    }
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        *out = nullptr;
        // Held until it is known to be ours: a failure hands nothing out.
        LornPtr<Interface> created;
        lorncheck(factory->CreateInstance(componentId, nullptr, iid, created.OutArg()));
        // The factory creates by id and returns an interface, which has no SetVolumePath; the cast
        // both reaches that method and refuses an object of another class.
        Class* object = dynamic_cast<Class*>(created.get());
        if (object == nullptr) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        // Set before the object is handed out, so the caller never holds one without its path.
        object->SetVolumePath(VeskString(kLornUTF16, path));
        *out = created.detach();
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace

int32_t KivoMediaVolume::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<KivoMediaVolume>(host, outer, iid, out);
}

int32_t KivoMediaVolume::InitializeInstance(ILornUnknown* host) { return KeepHostFactory(host, m_Factory); }

int32_t KivoMediaVolume::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    // Both ids get the same IMediaVolume2 pointer; any other id goes on to the base class.
    if (IsEqualUID(iid, IID_IMediaVolume) || IsEqualUID(iid, IID_IMediaVolume2)) {
        return AnswerInterface(static_cast<IMediaVolume2*>(this), out);
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

int32_t KivoMediaVolume::IsVolumeSupported(ILornString* path) {
    // The answer is yes or no, not a result code, so an exception, for example from a path that
    // cannot be opened, has to become 0 as well.
    try {
        VeskVolume volume(path);
        if (volume.ChangeDir(VeskString(CONTENT_MAIN)) != 0) {
            return 0;
        }
        // Looked up inside CONTENT_MAIN, which is why the change of folder comes first. All three
        // folders must exist but may be empty: with video and clip present and audio missing the
        // answer is 0.
        return volume.DirExists(VeskString(CONTENT_VIDEO)) != 0 && volume.DirExists(VeskString(CONTENT_AUDIO)) != 0 &&
                       volume.DirExists(VeskString(CONTENT_CLIP)) != 0
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

int32_t KivoMediaVolume::GetVolumeInfo(ILornString* path, IVolumeInfo** out) {
    return CreateForVolume<KivoVolumeInfo>(m_Factory, CompID_KivoVolumeInfo, IID_IVolumeInfo, path, out);
}

int32_t KivoMediaVolume::GetMediaFormat(ILornString* path, IMediaFormat** out) {
    return CreateForVolume<KivoMediaFormat>(m_Factory, CompID_KivoMediaFormat, IID_IMediaFormat, path, out);
}

// Only the component's id is handed out; nothing is created here, so this works without a factory.
int32_t KivoMediaVolume::GetPartnerMSPGUID(lornUID* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = CompID_KivoMXFContainer;
    return LORN_OK;
}

int32_t KivoMediaVolume::GetPartnerMediaVolumeWriterGUID(lornUID* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = CompID_KivoMediaVolumeWriter;
    return LORN_OK;
}

int32_t KivoVolumeInfo::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<KivoVolumeInfo>(host, outer, iid, out);
}

int32_t KivoVolumeInfo::InitializeInstance(ILornUnknown* host) { return KeepHostFactory(host, m_Factory); }

int32_t KivoVolumeInfo::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (IsEqualUID(iid, IID_IVolumeInfo) || IsEqualUID(iid, IID_IVolumeInfo2) || IsEqualUID(iid, IID_IVolumeInfo3)) {
        return AnswerInterface(static_cast<IVolumeInfo3*>(this), out);
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

int32_t KivoVolumeInfo::GetVolumeSerialNumber(uint32_t* out) {
    return VolumeFact(m_VolumePath, out, [](VeskVolume& volume, uint32_t& serial) {
        serial = volume.GetVolumeSerialNumber();
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoVolumeInfo::GetVolumeName(ILornString** out) {
    return VolumeFact(m_VolumePath, out, [](VeskVolume& volume, ILornString*& name) {
        ILornString* label = volume.GetVolumeLabel();
        // A volume without a label is a failure rather than an empty name, and the output is then
        // left as it was.
        if (label == nullptr) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        name = label;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoVolumeInfo::GetVolumeType(_VeskVolumeType* out) {
    return VolumeFact(m_VolumePath, out, [](VeskVolume& volume, _VeskVolumeType& type) {
        type = volume.GetVolumeType();
        return static_cast<int32_t>(LORN_OK);
    });
}

// The top folder's LASTCLIP.TXT, not one inside CONTENTS; 0 without it.
int32_t KivoVolumeInfo::GetAssetModifiedTime(uint32_t* out) {
    return VolumeFact(m_VolumePath, out, [](VeskVolume& volume, uint32_t& time) {
        VeskVolume::SearchHandle handle = 0;
        // The helper still stands in the card's top folder here, as no ChangeDir was made. The
        // time is then read by the name the search returned.
        ILornString* found = volume.GetFirstFile("LASTCLIP.TXT", handle);
        time = 0;
        if (found != nullptr) {
            const VeskString name(found, 1);
            time = volume.GetModificationDate(name);
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Answers with a fixed code and leaves the output untouched.
int32_t KivoVolumeInfo::GetDeviceSerialNumber(ILornString**) { return kNoDeviceSerialNumber; }

int32_t KivoVolumeInfo::GetVolumeRootFolder(ILornString** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        const VeskString folder(CONTENT_MAIN);
        ILornString* text = nullptr;
        lorncheck(VeskString::CreateString(&text));
        // The holder owns the first reference and drops it on every way out, so a failed Assign
        // leaks nothing; the AddRef below makes the caller's own.
        const VeskString holder(text, 1);
        lorncheck(text->Assign(folder.GetUnicodeType(), folder.InArg()));
        text->AddRef();
        *out = text;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoVolumeInfo::GetUID(lornUID* out) {
    return Guarded([&] {
        // The path's UTF-16 bytes: the generator counts bytes, so a code-point count would hash
        // only the first half of the path and two cards could share an id.
        VeskString path(m_VolumePath);
        lorncheck(path.ConvertTo(kLornUTF16));
        // Two bytes for each UTF-16 unit: a path of 13 plain letters gives 26. Only the path goes
        // in, so the id depends on where the card is mounted and not on its contents.
        const uint32_t bytes = static_cast<uint32_t>(path.GetNumCharacters()) * 2;
        GenerateUMIDFromDataContext context;
        lorncheck(GenerateUMIDFromData_Begin(&context));
        lorncheck(GenerateUMIDFromData_AddData(&context, bytes, path.GetUTF16String()));
        lorncheck(GenerateUMIDFromData_Finish(&context, out));
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
