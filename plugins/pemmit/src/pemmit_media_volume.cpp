/*
 * Recognises a pack on a volume and creates the objects the host then works with.
 * IsVolumeSupported looks for the two root files, reads the bin paths from the bin list and has
 * CheckDir test each bin's folders and clip list. GetVolumeInfo and GetMediaFormat both go through
 * CreateForVolume, which creates the component by its id and stores the path in it. The factory
 * kept by InitializeInstance is needed for all of this: without it the volume is unsupported and
 * nothing can be created.
 */
#include "pemmit_media_volume.h"

#include "drusk/vesk_volume.h"
#include "frame/ids_selvik.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "pemmit_component.h"
#include "pemmit_media_format.h"
#include "pemmit_vocabulary.h"
#include "pemmit_volume_info.h"

namespace Vesk::Impl {

namespace {

const char kSource[] = "PemmitMediaVolume";

// Creates a Pemmit component through the host, casts it to its class and gives it the pack's path
// in `encoding`. Nothing is handed out on a failure.
template <class Class, class Interface>
int32_t CreateForVolume(int line, const LornPtr<ILornComponentFactory>& factory, const lornUID& componentId,
                        const lornUID& iid, ILornString* path, _lornUnicodeType encoding, Interface** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Reported(line, kSource, [&] {
        if (!factory) {
            return static_cast<int32_t>(LORN_E_POINTER);
        }
        LornPtr<Interface> created;
        lorncheck(factory->CreateInstance(componentId, nullptr, iid, created.OutArg()));
        // The path setter is a method of the class and not of the interface, hence the cast; an
        // object of another class is released by `created` and the caller gets LORN_E_UNEXPECTED.
        Class* object = dynamic_cast<Class*>(created.get());
        if (object == nullptr) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        // The path is set before `out` is written, so the host never holds an object without its
        // path.
        object->SetVolPath(VeskString(encoding, path));
        *out = created.detach();
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace

int32_t PemmitMediaVolume::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<PemmitMediaVolume>(host, outer, iid, out);
}

int32_t PemmitMediaVolume::InitializeInstance(ILornUnknown* host) {
    return ReportFailure(KeepHostFactory(host, m_Factory), __LINE__, kSource);
}

int32_t PemmitMediaVolume::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return ReportedQuery(__LINE__, kSource, [&] {
        if (IsEqualUID(iid, IID_IMediaVolume)) {
            *out = static_cast<IMediaVolume*>(this);
            AddRef();
            return static_cast<int32_t>(LORN_OK);
        }
        return CLornUnknown::InternalQueryInterface(iid, out);
    });
}

// Answers 1 or 0 and no error code: an exception from any step, such as a bin list that cannot be
// opened or parsed, also means "not supported".
int32_t PemmitMediaVolume::IsVolumeSupported(ILornString* path) {
    try {
        VeskVolume volume(path);
        VeskVolume::SearchHandle handle = 0;
        const VeskString binList(volume.GetFirstFile(BINLISTXML, handle), 1);
        const VeskString information(volume.GetFirstFile(LOMBERINFXML, handle), 1);
        // Both files must be found before the parser is created, so a volume of another kind is
        // turned away cheaply.
        if (binList.InArg() == nullptr || information.InArg() == nullptr) {
            return 0;
        }
        VeskString listPath(volume.GetFullPath(), 1);
        const VeskString separator(volume.GetPathSeparator(), 1);
        lorncheck(listPath.ConvertTo(kLornUTF8));
        // The separator is added only when it is missing: "/P" and "/P/" both lead to one
        // separator before the list's name.
        if (!VeskStringUtils::IsEndWith(listPath, separator, 1)) {
            listPath += separator;
        }
        listPath += VeskString(BINLISTXML);

        if (!m_Factory) {
            return 0;
        }
        LornPtr<UTIL::ILornXmlParser> parser;
        lorncheck(m_Factory->CreateInstance(CompID_LornXmlReader, nullptr, IID_ILornXmlParser, parser.OutArg()));
        lorncheck(parser->OpenFile(listPath.InArg()));
        lorncheck(parser->ParseFile(listPath.InArg()));
        LornPtr<UTIL::ILornXmlDomElement> root;
        lorncheck(parser->GetDocumentElement(&root));

        // Whatever was collected before a failure is still checked.
        std::vector<VeskString> bins;
        GetTextFromXML(root.get(), VeskString(BINPATH), bins);
        // One bin that fails CheckDir rejects the whole volume; a list that gives no bin paths
        // leaves nothing to reject.
        for (const VeskString& bin : bins) {
            if (!CheckDir(path, bin)) {
                return 0;
            }
        }
        parser->Close();
        return 1;
    } catch (...) {
        return 0;
    }
}

// Opens its own volume object, so the change of folder for one bin does not carry over to the next
// or to the caller's search.
bool PemmitMediaVolume::CheckDir(ILornString* path, const VeskString& binPath) {
    try {
        VeskVolume volume(path);
        if (volume.ChangeDir(binPath) != 0) {
            return false;
        }
        VeskVolume::SearchHandle handle = 0;
        // Searched after ChangeDir, so this is the clip list inside the bin; the result is judged
        // only once the four folders are known to exist.
        const VeskString clipList(volume.GetFirstFile(BIN_CLIPLIST, handle), 1);
        for (const char* folder : {BIN_AUDIO, BIN_CLIP, BIN_PIC, BIN_VIDEO}) {
            if (volume.DirExists(folder) == 0) {
                return false;
            }
        }
        return clipList.InArg() != nullptr;
    } catch (...) {
        return false;
    }
}

int32_t PemmitMediaVolume::GetTextFromXML(UTIL::ILornXmlDomElement* element, const VeskString& path,
                                          std::vector<VeskString>& out) {
    return CollectXmlText(element, path, out, kSource);
}

// The volume information gets its path as UTF-8, while GetMediaFormat below passes UTF-16; the
// encoding is the only difference in how the two paths are built.
int32_t PemmitMediaVolume::GetVolumeInfo(ILornString* path, IVolumeInfo** out) {
    return CreateForVolume<PemmitVolumeInfo>(__LINE__, m_Factory, CompID_PEMMITVolumeInfo, IID_IVolumeInfo, path,
                                             kLornUTF8, out);
}

int32_t PemmitMediaVolume::GetMediaFormat(ILornString* path, IMediaFormat** out) {
    return CreateForVolume<PemmitMediaFormat>(__LINE__, m_Factory, CompID_PEMMITMediaFormat, IID_IMediaFormat, path,
                                              kLornUTF16, out);
}

// Names the component that reads the pack's MXF files; only its id is given, no object is created
// here.
int32_t PemmitMediaVolume::GetPartnerMSPGUID(lornUID* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = CompID_PemmitMXFContainer;
    return LORN_OK;
}

}  // namespace Vesk::Impl
