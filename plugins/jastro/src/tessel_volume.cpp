/*
 * Lets the host treat a folder holding MXF files as a media volume. The volume object tests the
 * folder and creates the info and format objects through the host's component factory; the format
 * object creates the sequence list and the master clips the same way. A new object gets the folder
 * path before the host receives it, because its later answers are worked out from that stored
 * path. InitializeInstance has to run before the creating methods, since it is what fills
 * m_Factory. Output pointers are written once the work has succeeded, apart from an early null in
 * the creation helpers.
 */
#include "tessel_volume.h"

#include <sys/stat.h>

#include "drusk/vesk_volume.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "clip_set.h"
#include "tessel_master_clips.h"
#include "zorven_ids.h"

namespace Vesk::Impl {

namespace {

// Creates one of the bundle's components through the host, checks its class and hands it
// `path`. Nothing is handed out on a failure.
template <class Class, class Interface>
int32_t CreateForVolume(const LornPtr<ILornComponentFactory>& factory, const lornUID& componentId,
                        const lornUID& iid, const VeskString& path, Interface** out) {
    // Tested ahead of Guarded because the statement after it already writes through the pointer.
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    return Guarded([&] {
        LornPtr<Interface> created;
        lorncheck(factory->CreateInstance(componentId, nullptr, iid, created.OutArg()));
        // SetVolPath is not part of the host's interfaces, so the object's own class is needed to
        // reach it. If the factory answers the id with another class, the call ends here with
        // `*out` still null.
        Class* object = dynamic_cast<Class*>(created.get());
        if (object == nullptr) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        // The path goes in before detach, so the host does not get to see an object without one.
        object->SetVolPath(path);
        *out = created.detach();
        // The lambda's return type is deduced, so both returns are cast to the same type.
        return static_cast<int32_t>(LORN_OK);
    });
}

VeskString UTF16Path(ILornString* path) { return VeskString(kLornUTF16, path); }

}  // namespace

std::vector<std::string> CollectMXFFiles(ILornString* path, size_t limit) {
    std::vector<std::string> files;
    try {
        VeskVolume volume(path);
        // Carries the position of the search from GetFirstFile to the GetNextFile calls, so both
        // must use this one variable.
        VeskVolume::SearchHandle handle = 0;
        // Each name is a new host string: taken over at once, and none asked for past the limit.
        for (ILornString* found = volume.GetFirstFile("*.mxf", handle); found != nullptr;
             found = files.size() < limit ? volume.GetNextFile(handle) : nullptr) {
            VeskString name(found, 1);
            // The test for a leading dot compares UTF-16 units, so the name is converted first.
            // "._A.mxf" matches the pattern but is skipped here; the length test keeps index 0
            // from being read in an empty name.
            lorncheck(name.ConvertTo(kLornUTF16));
            if (name.GetNumCharacters() > 0 && name.GetUTF16String()[0] == u'.') {
                continue;
            }
            // Built anew for each name, because += changes it. Folder and name are both UTF-16
            // when joined, and the result becomes UTF-8 for stat. No separator is added, so the
            // folder path must bring its own: "/card/" and "A.mxf" give "/card/A.mxf".
            VeskString full(volume.GetFullPath(), 1);
            lorncheck(full.ConvertTo(kLornUTF16));
            full += name;
            lorncheck(full.ConvertTo(kLornUTF8));
            struct stat info {};
            // Success of stat is the whole test; size and kind are not looked at. A name that
            // fails is left out and the search goes on.
            if (stat(full.GetUTF8String(), &info) == 0) {
                files.emplace_back(full.GetUTF8String());
            }
        }
    } catch (...) {
        // What was collected stays.
    }
    return files;
}

// ---------------------------------------------------------------- media volume

int32_t TesselMediaVolume::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    // The bundle's class table holds the address of this function, so its signature has to match
    // that of the other classes there.
    return LornCreateComponent<TesselMediaVolume>(host, outer, iid, out);
}

// Keeps the factory that GetVolumeInfo and GetMediaFormat create their objects with.
int32_t TesselMediaVolume::InitializeInstance(ILornUnknown* host) { return KeepHostFactory(host, m_Factory); }

int32_t TesselMediaVolume::InternalQueryInterface(const lornUID& iid, void** out) {
    // The object has two bases, so the cast settles which one's address is offered for the
    // interface id.
    return AnswerInterface(this, static_cast<IMediaVolume*>(this), iid, out, {&IID_IMediaVolume});
}

// A folder is ours on the name pattern and one file that exists: nothing is opened or parsed.
int32_t TesselMediaVolume::IsVolumeSupported(ILornString* path) {
    try {
        // With a limit of 1 the search ends at the first file that counts. For "._A.mxf" followed
        // by "A.mxf" the first is skipped, the list is still empty, the second is asked for and
        // added, and no third is requested.
        return CollectMXFFiles(path, 1).empty() ? 0 : 1;
    } catch (...) {
        // The result is a yes or no, not a status code, so a failure has to read as "not
        // supported".
        return 0;
    }
}

int32_t TesselMediaVolume::GetVolumeInfo(ILornString* path, IVolumeInfo** out) {
    // This outer Guarded covers the path conversion, which runs before CreateForVolume enters its
    // own.
    return Guarded([&] {
        return CreateForVolume<TesselVolumeInfo>(m_Factory, CompID_TesselVolumeInfo, IID_IVolumeInfo, UTF16Path(path),
                                                 out);
    });
}

int32_t TesselMediaVolume::GetMediaFormat(ILornString* path, IMediaFormat** out) {
    return Guarded([&] {
        return CreateForVolume<TesselMediaFormat>(m_Factory, CompID_TesselMediaFormat, IID_IMediaFormat,
                                                  UTF16Path(path), out);
    });
}

int32_t TesselMediaVolume::GetPartnerMSPGUID(lornUID* out) {
    // The id handed back belongs to a component registered in this same bundle, so the two must
    // stay registered together.
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = CompID_SampleCamMovContainer;
    return LORN_OK;
}

// ---------------------------------------------------------------- volume info

namespace {

// One fact of the volume at `path`, read through a volume helper made for the call.
template <class Value, class Read>
int32_t VolumeFact(const VeskString& path, Value* out, Read read) {
    // The helper is made anew for each call, so no fact is cached between calls. When `read`
    // throws, the assignment has not happened and `*out` keeps its former value.
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        VeskVolume volume(path);
        *out = read(volume);
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace

int32_t TesselVolumeInfo::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TesselVolumeInfo>(host, outer, iid, out);
}

// This class creates no components, so it checks the host without keeping a factory.
int32_t TesselVolumeInfo::InitializeInstance(ILornUnknown* host) { return host == nullptr ? LORN_E_POINTER : LORN_OK; }

int32_t TesselVolumeInfo::InternalQueryInterface(const lornUID& iid, void** out) {
    // GetVolumeInfo asks for the object under IID_IVolumeInfo, so that id must stay in the list
    // beside IID_IVolumeInfo2.
    return AnswerInterface(this, static_cast<IVolumeInfo2*>(this), iid, out, {&IID_IVolumeInfo, &IID_IVolumeInfo2});
}

int32_t TesselVolumeInfo::GetVolumeSerialNumber(uint32_t* out) {
    return VolumeFact(m_VolumePath, out, [](VeskVolume& volume) { return volume.GetVolumeSerialNumber(); });
}

int32_t TesselVolumeInfo::GetVolumeName(ILornString** out) {
    return VolumeFact(m_VolumePath, out, [](VeskVolume& volume) {
        ILornString* label = volume.GetVolumeLabel();
        // The lambda can return nothing but the value, so a missing label leaves by a throw; a
        // null is not passed on as a successful answer.
        if (label == nullptr) {
            throw static_cast<int>(LORN_E_UNEXPECTED);
        }
        return label;
    });
}

int32_t TesselVolumeInfo::GetVolumeType(_VeskVolumeType* out) {
    return VolumeFact(m_VolumePath, out, [](VeskVolume& volume) { return volume.GetVolumeType(); });
}

// The volume folder itself.
int32_t TesselVolumeInfo::GetAssetModifiedTime(uint32_t* out) {
    return VolumeFact(m_VolumePath, out,
                      [](VeskVolume& volume) { return volume.GetModificationDate(VeskString(".")); });
}

// Fails without touching the output, so a caller has to check the result before using its pointer.
int32_t TesselVolumeInfo::GetDeviceSerialNumber(ILornString**) { return LORN_E_FAIL; }

int32_t TesselVolumeInfo::GetVolumeRootFolder(ILornString** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        VeskString empty("");
        lorncheck(empty.ConvertTo(kLornUTF16));
        // The new string stays in this pointer until Assign has succeeded; a failure before that
        // leaves `*out` unwritten.
        LornPtr<ILornString> text;
        lorncheck(VeskString::CreateString(&text));
        lorncheck(text->Assign(empty.GetUnicodeType(), empty.InArg()));
        *out = text.detach();
        return static_cast<int32_t>(LORN_OK);
    });
}

// ---------------------------------------------------------------- media format

int32_t TesselMediaFormat::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TesselMediaFormat>(host, outer, iid, out);
}

// GetSequences and CreateMasterClips both call through the factory kept here.
int32_t TesselMediaFormat::InitializeInstance(ILornUnknown* host) { return KeepHostFactory(host, m_Factory); }

int32_t TesselMediaFormat::InternalQueryInterface(const lornUID& iid, void** out) {
    return AnswerInterface(this, static_cast<IMediaFormat*>(this), iid, out, {&IID_IMediaFormat});
}

int32_t TesselMediaFormat::GetSequences(ISequences** out) {
    return Guarded([&] {
        // m_VolumePath goes on unconverted: the volume object already made it UTF-16 when it
        // created this format.
        return CreateForVolume<TesselSequences>(m_Factory, CompID_TesselSequences, IID_ISequences, m_VolumePath, out);
    });
}

template <class Interface>
int32_t TesselMediaFormat::CreateMasterClips(const lornUID& iid, Interface** out) {
    // CreateForVolume does not fit here: its dynamic_cast starts from the interface pointer, and
    // one of the two faces is a separate part of the clips object. FromInterface finds the object
    // from either.
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    return Guarded([&] {
        LornPtr<Interface> created;
        lorncheck(m_Factory->CreateInstance(CompID_TesselMasterClips, nullptr, iid, created.OutArg()));
        // The clip-set face of the object is a base of the class; the AAF face is a part of it.
        TesselMasterClips* clips = TesselMasterClips::FromInterface(created.get());
        if (clips == nullptr) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        clips->SetVolPath(m_VolumePath);
        // CollectClipFiles takes no path, so SetVolPath must come first. The files are gathered
        // before the host receives the object.
        clips->CollectClipFiles();
        *out = created.detach();
        return static_cast<int32_t>(LORN_OK);
    });
}

// This and the AAF variant share no object: each call goes through CreateInstance and gathers the
// files again.
int32_t TesselMediaFormat::GetMasterClips(IClips** out) { return CreateMasterClips(IID_IClips, out); }

int32_t TesselMediaFormat::GetAAFMasterClips(IAAFClips** out) { return CreateMasterClips(IID_IAAFClips, out); }

// ---------------------------------------------------------------- sequences

int32_t TesselSequences::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TesselSequences>(host, outer, iid, out);
}

int32_t TesselSequences::InitializeInstance(ILornUnknown* host) { return host == nullptr ? LORN_E_POINTER : LORN_OK; }

int32_t TesselSequences::InternalQueryInterface(const lornUID& iid, void** out) {
    return AnswerInterface(this, static_cast<ISequences*>(this), iid, out, {&IID_ISequences});
}

}  // namespace Vesk::Impl
