/*
 * Answers two questions about a Kivo card: whether it holds a marked edit list, and which master
 * clips it has. Both start from m_VolumePath and create their helper, an XML reader or the clip
 * list, through the factory that InitializeInstance took from the host, so the object needs its
 * initialisation and the card's path first. The clip list scans the card itself; this class only
 * starts the scan and hands the list over.
 */
#include "kivo_media_format.h"

#include "drusk/vesk_volume.h"
#include "frame/ids_kivo.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "kivo_component.h"
#include "kivo_master_clips.h"
#include "kivo_vocabulary.h"

namespace Vesk::Impl {

int32_t KivoMediaFormat::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<KivoMediaFormat>(host, outer, iid, out);
}

int32_t KivoMediaFormat::InitializeInstance(ILornUnknown* host) { return KeepHostFactory(host, m_Factory); }

int32_t KivoMediaFormat::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (IsEqualUID(iid, IID_IMediaFormat)) {
        *out = static_cast<IMediaFormat*>(this);
        AddRef();
        return LORN_OK;
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

// Answers 1 at the first XML file whose parse against the IDENTITY root is non-zero and leaves the
// rest unread; 0 when the folder is missing or no file matches.
int32_t KivoMediaFormat::HasEDLs() {
    return Guarded([&] {
        VeskVolume volume(m_VolumePath);
        if (volume.ChangeDir(VeskString(EDITLIST_MAIN)) != 0) {
            return static_cast<int32_t>(0);
        }
        const VeskString root(IDENTITY);
        VeskVolume::SearchHandle handle = 0;
        for (ILornString* found = volume.GetFirstFile("*.xml", handle); found != nullptr;
             found = volume.GetNextFile(handle)) {
            const VeskString name(found, 1);
            if (KivoMasterClips::IsHiddenName(name)) {
                continue;  // a desktop's file, not an edit list
            }
            VeskString path(volume.GetFullPath(), 1);
            lorncheck(path.ConvertTo(kLornUTF16));
            path += name;
            // Tested only once a file has to be read, so a card without edit lists answers 0 even
            // when there is no factory.
            if (!m_Factory) {
                return static_cast<int32_t>(LORN_E_POINTER);
            }
            LornPtr<UTIL::ILornXmlParser> parser;
            lorncheck(m_Factory->CreateInstance(CompID_LornXmlReader, nullptr, IID_ILornXmlParser, parser.OutArg()));
            lorncheck(parser->OpenFile(path.InArg()));
            // The answer is kept aside so that the reader is closed before returning, match or
            // not.
            const bool marked = parser->ParseWithRoot(root.InArg()) != 0;
            lorncheck(parser->Close());
            if (marked) {
                return static_cast<int32_t>(1);
            }
        }
        return static_cast<int32_t>(0);
    });
}

int32_t KivoMediaFormat::GetAAFMasterClips(IAAFClips** out) {
    if (!m_Factory) {
        return LORN_E_POINTER;
    }
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    // Held until the scan succeeds: a failure hands nothing out, since the caller would not
    // release what a failed call left behind.
    LornPtr<IAAFClips> clips;
    return Guarded([&] {
        lorncheck(m_Factory->CreateInstance(CompID_KivoMasterClips, nullptr, IID_IAAFClips, clips.OutArg()));
        KivoMasterClips* list = dynamic_cast<KivoMasterClips*>(clips.get());
        if (list == nullptr) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        // The scan reads below the root path, so the path goes in first. A card without
        // CONTENTS/CLIP makes QueryMCs throw while clips still holds the list.
        list->SetRootPath(m_VolumePath);
        list->QueryMCs();
        *out = clips.detach();
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
