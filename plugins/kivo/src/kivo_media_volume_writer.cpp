// The volume writer's object, its small operations, its export targets and the card list.
#include "kivo_media_volume_writer.h"

#include <cstdio>
#include <cstring>

#include "frame/ids_kivo.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "kivo_card_serial.h"
#include "kivo_component.h"
#include "kivo_tovrin_wrapper.h"
#include "macos/mount.h"

namespace Vesk {

// Filled by the writer's constructor and read by BuildKivoCardList, where entry i becomes the id
// of the record in slot i.
lornUID CARD_UID[6] = {};

namespace Impl {

TvrHandleTag* KivoMediaVolumeWriter::_handle = nullptr;

namespace {

// Both codes have the top bit set and so are negative as int32_t, which makes them failures to a
// test for below zero.
constexpr int32_t kExportBegun = static_cast<int32_t>(0xA0000066u);
constexpr int32_t kNoExport = static_cast<int32_t>(0xA0000068u);

// A mount's device belongs to a card when it is the card's BSD device or one of its partitions
// ("disk2" holds "disk2" and "disk2s1", never "disk20s1").
bool MountedFrom(const char* mountDevice, const char* bsdName) {
    const size_t nameLength = std::strlen(bsdName);
    // An empty name is a prefix of everything, so without this test an empty device text would
    // count as a match.
    if (nameLength == 0) {
        return false;
    }
    const char* device = std::strncmp(mountDevice, "/dev/", 5) == 0 ? mountDevice + 5 : mountDevice;
    if (std::strncmp(device, bsdName, nameLength) != 0) {
        return false;
    }
    const char* rest = device + nameLength;
    if (*rest == '\0') {
        return true;
    }
    // For "disk2" the rest of "disk20s1" is "0s1" and fails here, as does a bare "s" with no
    // number after it.
    if (*rest != 's' || rest[1] == '\0') {
        return false;
    }
    // Digits must run to the end: the rest "s1" passes, while "s1s1" stops at its second "s" and
    // is refused.
    for (++rest; *rest != '\0'; ++rest) {
        if (*rest < '0' || *rest > '9') {
            return false;
        }
    }
    return true;
}

// A host string holding UTF-8 text, handed out with one reference.
int32_t NewHostString(const char* utf8, ILornString** out) {
    lorncheck(VeskString::CreateString(out));
    const int32_t set = (*out)->SetText(kLornUTF8, utf8, -1);
    // Tested by hand instead of with lorncheck, because the new string must be released and the
    // output cleared before the failure goes back.
    if (set < 0) {
        (*out)->Release();
        *out = nullptr;
    }
    return set < 0 ? set : LORN_OK;
}

}  // namespace

KivoMediaVolumeWriter::KivoMediaVolumeWriter(ILornUnknown* outer) : CLornUnknown(outer) {
    // The card scan in InitializeInstance needs these ids, so they are copied before it, here.
    // Each writer stores the same values, so a second writer changes nothing for the first.
    const lornUID* slots[kCardSlots] = {&KIVO_CARD_SLOT1_UID, &KIVO_CARD_SLOT2_UID, &KIVO_CARD_SLOT3_UID,
                                        &KIVO_CARD_SLOT4_UID, &KIVO_CARD_SLOT5_UID, &KIVO_CARD_SLOT6_UID};
    for (size_t i = 0; i < kCardSlots; ++i) {
        CARD_UID[i] = *slots[i];
    }
}

KivoMediaVolumeWriter::~KivoMediaVolumeWriter() {
    // Only a writer that counted itself among the binding's users gives its use back: a writer
    // whose initialisation failed must not unload the binding another writer still uses.
    if (m_UsesBinding) {
        // Compares the count from before the decrement: 1 means this was the last user and the
        // binding goes, 2 leaves it loaded with one user.
        if (gKivoSDKWrapperCnt-- == 1) {
            delete gKivoSDKWrapper;
            gKivoSDKWrapper = nullptr;
            gKivoSDKWrapperCnt = 0;
        }
    }
}

int32_t KivoMediaVolumeWriter::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<KivoMediaVolumeWriter>(host, outer, iid, out);
}

int32_t KivoMediaVolumeWriter::InitializeInstance(ILornUnknown* host) {
    if (host == nullptr) {
        return LORN_E_POINTER;
    }
    return Guarded([&] {
        m_Factory.Reset();
        lorncheck(host->QueryInterface(IID_ILornComponentFactory, m_Factory.OutArg()));
        m_Console.Reset();
        lorncheck(host->QueryInterface(IID_ILornConsole, m_Console.OutArg()));
        // The binding is shared by all writers: the first one creates it and later ones only add
        // themselves to the count.
        if (gKivoSDKWrapper == nullptr) {
            gKivoSDKWrapper = KivoTovrinWrapper::CreateInstance();
            if (gKivoSDKWrapper == nullptr) {
                return static_cast<int32_t>(LORN_E_UNEXPECTED);
            }
            // The library refuses a log folder that does not exist; the export goes on without
            // its log.
            if (gKivoSDKWrapper->IsInitialized()) {
                gKivoSDKWrapper->TvrSetLogDirectory(ERRORLOG);
            }
        }
        // Counted only after the steps above have succeeded, and marked at once, so the destructor
        // gives the use back even if the card scan below fails.
        ++gKivoSDKWrapperCnt;
        m_UsesBinding = true;
        BuildKivoCardList(false);
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoMediaVolumeWriter::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    // Each interface is a separate base with its own address inside the object, so every id needs
    // the cast to its own base.
    if (IsEqualUID(iid, IID_IMediaVolumeWriter) || IsEqualUID(iid, IID_IMediaVolumeWriter2)) {
        return AnswerInterface(static_cast<IMediaVolumeWriter2*>(this), out);
    }
    if (IsEqualUID(iid, IID_ILornParametersXML)) {
        return AnswerInterface(static_cast<ILornParametersXML*>(this), out);
    }
    if (IsEqualUID(iid, IID_IParametersHandler)) {
        return AnswerInterface(static_cast<IParametersHandler*>(this), out);
    }
    if (IsEqualUID(iid, IID_IUncompressedImageConsumer)) {
        return AnswerInterface(static_cast<IUncompressedImageConsumer*>(this), out);
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

void KivoMediaVolumeWriter::Report(const char* text) {
    if (m_Console) {
        // The text is passed as an argument and not as the format, so a percent sign in it is
        // printed as it stands.
        m_Console->Message(1, "%s", text);
    }
}

int32_t KivoMediaVolumeWriter::GetWriterCapabilities(uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = 4;
    return LORN_OK;
}

int32_t KivoMediaVolumeWriter::GetWriterShortName(ILornString** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] { return NewHostString("Varnel Kivo", out); });
}

int32_t KivoMediaVolumeWriter::GetWriterDescription(ILornString** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] { return NewHostString("Implementation of the Varnel Kivo volume writeback", out); });
}

int32_t KivoMediaVolumeWriter::AddAAFSequences(IAAFSequences* sequences) {
    if (sequences == nullptr) {
        return LORN_E_INVALIDARG;
    }
    // Nothing is taken from the sequences here; the answer only tells whether an export has begun.
    return m_WriteBegun ? LORN_OK : kNoExport;
}

int32_t KivoMediaVolumeWriter::AddFullAAFSequences(IAAFSequences* sequences) { return AddAAFSequences(sequences); }

int32_t KivoMediaVolumeWriter::SetVolumePath(ILornString* path) {
    // A string without text is one the host cannot use; the path itself is not kept.
    if (path == nullptr || path->GetUTF8Text() == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return m_WriteBegun ? kExportBegun : LORN_OK;
}

int32_t KivoMediaVolumeWriter::GetVolumePathCount(uint32_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    // A folder export has exactly one target, however many cards are selected.
    if (m_ExportToFolder != 0) {
        *out = 1;
        return LORN_OK;
    }
    uint32_t selected = 0;
    for (const auto& card : m_Cards) {
        selected += card->selected ? 1 : 0;
    }
    *out = selected;
    return LORN_OK;
}

int32_t KivoMediaVolumeWriter::GetVolumePath(uint32_t index, ILornString** out) {
    uint32_t count = 0;
    // Valid indexes run from 0 to count - 1, so with no card selected and no folder export every
    // index is refused.
    const int32_t counted = GetVolumePathCount(&count);
    if (counted < 0) {
        return counted;
    }
    if (out == nullptr || index >= count) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        std::string text;
        if (m_ExportToFolder != 0) {
            VeskString folder(m_Folder);
            if (!folder.IsEmpty()) {
                lorncheck(folder.ConvertTo(kLornUTF8));
                text = folder.GetUTF8String();
            }
        } else {
            uint32_t seen = 0;
            for (const auto& card : m_Cards) {
                // The counter moves on only for selected cards, so index counts among those. With
                // cards 0 and 2 selected, index 1 passes card 0 at 0, skips card 1 and matches
                // card 2 at 1.
                if (card->selected && seen++ == index) {
                    text = card->path;
                    break;
                }
            }
        }
        return NewHostString(text.c_str(), out);
    });
}

bool KivoMediaVolumeWriter::GetAvailableSpace(const char* path, uint64_t* out) {
    if (out == nullptr || path == nullptr) {
        return false;
    }
    return macos::VolumeAvailableBytes(path, out);
}

// Joins the cards found by serial number with the mount table and merges them into m_Cards. The
// scan removes no record and appends new ones at the end, so a known card keeps its slot from one
// scan to the next.
int KivoMediaVolumeWriter::BuildKivoCardList(bool keepSelection) {
    KivoInfo found[kCardSlots] = {};
    int count = 0;
    GetKivoCardSerialNumber(found, static_cast<int>(kCardSlots), &count);
    // A card this scan did not find keeps its record and slot, but no span may go to its old
    // mount point.
    std::vector<bool> seen(m_Cards.size(), false);
    // With no card found the mount table is not read, and the last loop sets the free space of
    // every record to 0.
    if (count > 0) {
        macos::statfs* mounts = nullptr;
        // MNT_NOWAIT takes the figures the system already holds instead of asking each file
        // system, which a slow network mount could delay. The array belongs to getmntinfo and is
        // not freed here.
        const int mounted = macos::getmntinfo(&mounts, macos::MNT_NOWAIT);
        for (int m = 0; m < mounted; ++m) {
            for (int c = 0; c < count; ++c) {
                // The length is bounded by the array, so a name that fills it without a closing
                // zero is not read past its end.
                const std::string device(found[c].device, strnlen(found[c].device, sizeof found[c].device));
                if (!MountedFrom(mounts[m].f_mntfromname, device.c_str())) {
                    continue;
                }
                uint64_t free = 0;
                if (!GetAvailableSpace(mounts[m].f_mntonname, &free)) {
                    free = 0;
                }
                char sizeText[64];
                // A gigabyte here is 2 to the power of 30 bytes: 64000000000 free bytes give "59.6
                // GB". The text shows the space before kCardReserve is taken off.
                std::snprintf(sizeText, sizeof sizeText, "%.1f GB",
                              static_cast<double>(static_cast<float>(free) * (1.0f / 1073741824.0f)));
                const std::string serial(found[c].serial, strnlen(found[c].serial, sizeof found[c].serial));
                size_t at = 0;
                // Matched by serial because a card may come back under another device name or
                // mount point; the index ends at the size when the serial is new.
                while (at < m_Cards.size() && m_Cards[at]->serial != serial) {
                    ++at;
                }
                if (at == m_Cards.size()) {
                    auto card = std::make_unique<_KivoCardInfo>();
                    card->serial = serial;
                    m_Cards.push_back(std::move(card));
                    // Grows together with m_Cards, since both are indexed by the same position
                    // below.
                    seen.push_back(false);
                }
                _KivoCardInfo& card = *m_Cards[at];
                // When several partitions of one card are mounted, the one latest in the mount
                // table sets the path and the space.
                card.path = mounts[m].f_mntonname;
                card.sizeText = sizeText;
                // Compared before subtracting, because the unsigned difference would wrap to a
                // huge number on a card with less than the reserve. Space equal to the reserve
                // gives 0.
                card.available = static_cast<int64_t>(free) > static_cast<int64_t>(kCardReserve)
                                     ? free - kCardReserve
                                     : 0;
                seen[at] = true;
            }
        }
    }
    for (size_t i = 0; i < m_Cards.size(); ++i) {
        if (!seen[i]) {
            m_Cards[i]->available = 0;
        }
        // The id follows the slot and not the serial, and a record past the last slot would index
        // beyond CARD_UID.
        if (i < kCardSlots) {
            m_Cards[i]->uid = CARD_UID[i];
            if (!keepSelection) {
                m_Cards[i]->selected = false;
            }
        }
    }
    return 1;
}

}  // namespace Impl
}  // namespace Vesk
