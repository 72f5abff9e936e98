/*
 * Lists a bundle's clips as AAF dumps or JSON, and copies a media file's samples out to raw files.
 * Both paths start from SupportingVolume: PrintClips goes on from the volume to its media format
 * and clip list, while FileSampleMapping goes from the volume to its partner container and that
 * container's sample mapping, which WriteSamples reads. The JSON path works out a start timecode
 * by following source clips from mob to mob, converting positions between edit rates at each step.
 * Failures are reported on standard error and become exit statuses, with LORN_E_FAIL from
 * SupportingVolume kept apart as "nobody supports this folder".
 */
#include "clips_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "drusk/log_sink.h"
#include "frame/lornptr.h"
#include "frames_command.h"
#include "frame/vesk_interfaces.h"
#include "host/volume.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"

namespace {

using namespace lorn::id;

// Gives an empty pointer when the string cannot be created or filled; Reset drops one that was
// created but refused its text.
LornPtr<ILornString> Text(const std::string& utf8) {
    LornPtr<ILornString> text;
    if (lorn::CreateString(&text) != LORN_OK || text->SetText(kLornUTF8, utf8.data(), -1) != LORN_OK) {
        text.Reset();
    }
    return text;
}

// Works on the text alone: "/a/b.mxf" gives "/a", "/a" gives "/", and "b.mxf" gives ".". Both "/"
// and "." map to themselves, so the upward walk in FileSampleMapping has to stop on them
// explicitly.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The bundle's first volume component that supports `folder`.
int32_t SupportingVolume(vesk_host::Bundle& bundle, const std::string& folder, LornPtr<Vesk::IMediaVolume>* out) {
    std::vector<vesk_host::VolumeAnswer> answers;
    if (const int32_t result = vesk_host::AskVolumeComponents(bundle, folder, &answers); result < 0) {
        return result;
    }
    for (const vesk_host::VolumeAnswer& answer : answers) {
        // Only an answer of exactly 1 selects a component; failures and other values are passed
        // over. The first match decides: if creating it fails, that code is returned and no later
        // component is tried.
        if (answer.supported == 1) {
            return bundle.Host().Factory()->CreateInstance(answer.componentId, nullptr, IID_IMediaVolume,
                                                           out->OutArg());
        }
    }
    // Callers read this code as "no component supports the folder": PrintClips turns it into
    // status 3, and FileSampleMapping moves on to the parent folder.
    return LORN_E_FAIL;
}

// Normalising is purely textual, so links are not resolved: "cards/../A" in /work becomes
// "/work/A". If the current folder cannot be determined, the path comes back as given.
std::string Absolute(const char* path) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return failed ? std::string(path) : absolute.lexically_normal().string();
}

std::string ResultText(int32_t result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(result));
    const char* meaning = nullptr;
    // The cast lets the labels with the top bit set match a negative result. 0x0AEA0065 has that
    // bit clear, so callers testing for a negative result do not treat it as a failure.
    switch (static_cast<uint32_t>(result)) {
    case 0x80000001u: meaning = "not implemented"; break;
    case 0x80000002u: meaning = "out of memory"; break;
    case 0x80000003u: meaning = "invalid argument"; break;
    case 0x80000004u: meaning = "no such interface"; break;
    case 0x80000005u: meaning = "null pointer"; break;
    case 0x80000008u: meaning = "failed"; break;
    case 0x8000000Cu: meaning = "out of bounds"; break;
    case 0x8000FFFFu: meaning = "unexpected failure"; break;
    case 0x0AEA0065u: meaning = "not decoded yet"; break;
    case 0x8AEA0098u: meaning = "no such frame: past the clip's end"; break;
    default: break;
    }
    return meaning != nullptr ? std::string(code) + " (" + meaning + ")" : std::string(code);
}

// Returns 1 so that a caller can report and leave in a single return statement.
int Fail(const char* what, int32_t result) {
    std::fprintf(stderr, "veskhost: %s failed with %s\n", what, ResultText(result).c_str());
    return 1;
}

int FailOn(const char* file, const char* what, int32_t result) {
    std::fprintf(stderr, "veskhost: %s failed with %s for %s\n", what, ResultText(result).c_str(), file);
    return 1;
}

int PrintAAFDump(IAAFFile* file) {
    std::string dump;
    cravel::DumpOptions options;
    options.timestamps = false;
    const HRESULT dumped = cravel::DumpFile(file, options, &dump);
    // Closing before the result is checked covers the failure path too, and the finished text no
    // longer needs the file. Callers must not close the file again.
    file->Close();
    if (dumped < 0) {
        return Fail("the AAF dump", dumped);
    }
    std::fputs(dump.c_str(), stdout);
    return 0;
}

namespace {

std::string Json(const std::wstring& text) {
    std::string out = "\"";
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // UTF-8 of the code point.
            const uint32_t u = static_cast<uint32_t>(c);
            // The branches write everything but the last byte, which all lengths share below.
            // U+00E9 gives C3 A9, and U+20AC gives E2 82 AC: 0xE0 with the top four bits, then two
            // groups of six bits behind 0x80.
            if (u < 0x800) {
                out += static_cast<char>(0xC0 | (u >> 6));
            } else {
                if (u < 0x10000) {
                    out += static_cast<char>(0xE0 | (u >> 12));
                } else {
                    out += static_cast<char>(0xF0 | (u >> 18));
                    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
                }
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            }
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out + "\"";
}

template <class Object>
std::wstring NameOf(Object* object) {
    aafUInt32 bytes = 0;
    if (object->GetNameBufLen(&bytes) != 0) return std::wstring();
    // The length is in bytes, hence the division. The extra zero element keeps the text terminated
    // even when the object reports no bytes or writes no terminator; a failing call gives an empty
    // name.
    std::vector<aafCharacter> name(bytes / sizeof(aafCharacter) + 1, 0);
    if (object->GetName(name.data(), bytes) != 0) return std::wstring();
    return name.data();
}

// The mob id as the 64 hexadecimal digits of its UMID (the material number's first three fields
// big-endian, as the files store them).
std::string MobIdText(const aafMobID_t& id) {
    uint8_t bytes[32] = {};
    std::memcpy(bytes, id.SMPTELabel, 12);
    bytes[12] = id.length;
    bytes[13] = id.instanceHigh;
    bytes[14] = id.instanceMid;
    bytes[15] = id.instanceLow;
    // Shifting by 24, 16, 8 and 0 puts the high byte first whatever the machine's byte order:
    // 0x11223344 becomes 11 22 33 44.
    for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<uint8_t>(id.material.Data1 >> (24 - 8 * i));
    bytes[20] = static_cast<uint8_t>(id.material.Data2 >> 8);
    bytes[21] = static_cast<uint8_t>(id.material.Data2);
    bytes[22] = static_cast<uint8_t>(id.material.Data3 >> 8);
    bytes[23] = static_cast<uint8_t>(id.material.Data3);
    std::memcpy(bytes + 24, id.material.Data4, 8);
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}


// A rate of 0/0 stands for "unknown", either because the slot is not a timeline slot or because a
// call failed. Convert then leaves the value as it is.
aafRational_t SlotRate(IAAFMobSlot* slot) {
    LornPtr<IAAFTimelineMobSlot> timeline;
    aafRational_t rate{0, 0};
    if (slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutArg()) != 0 || timeline->GetEditRate(&rate) != 0) {
        return {0, 0};
    }
    return rate;
}

// `value` edit units of rate `from` in edit units of rate `to` (rounded down); unchanged when
// either rate is unknown.
int64_t Convert(int64_t value, const aafRational_t& from, const aafRational_t& to) {
    // A 64-bit value times two 32-bit factors can overflow 64 bits, so the product is formed in
    // 128. For example, 48000 units at 48000/1 converted to 25/1 are 48000 * 25 / 48000 = 25.
    const __int128 numerator = __int128(value) * from.denominator * to.numerator;
    const __int128 denominator = __int128(from.numerator) * to.denominator;
    // A 0/0 rate on either side makes this product zero, so this test also prevents a division by
    // zero.
    if (denominator <= 0) return value;
    __int128 quotient = numerator / denominator;
    // Integer division cuts toward zero, so a negative inexact quotient needs one less: -1 unit at
    // 50/1 is -25/50 at 25/1, which is cut to 0 and corrected to -1.
    if (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) --quotient;
    return static_cast<int64_t>(quotient);
}

// The members of a segment in order, each with its length: the segment alone, or a sequence's
// components.
std::vector<std::pair<LornPtr<IAAFComponent>, aafLength_t>> Members(IAAFSegment* segment) {
    std::vector<std::pair<LornPtr<IAAFComponent>, aafLength_t>> members;
    LornPtr<IAAFSequence> sequence;
    aafUInt32 count = 0;
    // The sequence test must come first, because an AAF sequence is a component as well and would
    // otherwise be returned as one single member. Nested sequences are not opened.
    if (segment->QueryInterface(IID_IAAFSequence, sequence.OutArg()) == 0) {
        if (sequence->CountComponents(&count) != 0) return members;
        for (aafUInt32 index = 0; index < count; ++index) {
            LornPtr<IAAFComponent> component;
            aafLength_t length = 0;
            // A component that cannot be fetched ends the list, since the positions of those after
            // it would be unknown; the members found so far are kept.
            if (sequence->GetComponentAt(index, &component) != 0) break;
            // An unreadable length counts as 0. SourceChain treats such a member as covering
            // whatever position it is looking for.
            if (component->GetLength(&length) != 0) length = 0;
            members.emplace_back(component, length);
        }
        return members;
    }
    LornPtr<IAAFComponent> component;
    aafLength_t length = 0;
    if (segment->QueryInterface(IID_IAAFComponent, component.OutArg()) == 0) {
        if (component->GetLength(&length) != 0) length = 0;
        members.emplace_back(component, length);
    }
    return members;
}

// The timecode of `mob` at `position` (edit units of `rate`): from its first timecode slot, whose
// segment is a timecode component or a sequence of fillers and timecode components. Past its
// timecode components (in a filler, or beyond the last) the nearest one before, or else the first,
// counts on.
bool TimecodeAt(IAAFMob* mob, aafPosition_t position, const aafRational_t& rate, aafTimecode_t* out) {
    LornPtr<IEnumAAFMobSlots> slots;
    mob->GetSlots(&slots);
    for (LornPtr<IAAFMobSlot> slot; slots && slots->NextOne(&slot) == 0;) {
        LornPtr<IAAFSegment> segment;
        if (slot->GetSegment(&segment) != 0) continue;
        const aafRational_t slotRate = SlotRate(slot.get());
        // Members are measured in the timecode slot's own units, so the position is converted
        // first: 48000 at 48000/1 becomes 25 in a 25/1 slot.
        const int64_t at = Convert(position, rate, slotRate);
        bool found = false;
        aafTimecode_t value{};
        aafPosition_t componentStart = 0, q = 0;
        for (const auto& [component, length] : Members(segment.get())) {
            LornPtr<IAAFTimecode> timecode;
            aafTimecode_t here{};
            // The first timecode component is taken wherever it starts, and later ones replace it
            // only while they start at or before the position. With a filler of 10, timecode A of
            // 100 and timecode B of 50, position 120 picks B at offset 10, while position 5 picks
            // A at offset -5.
            if (component->QueryInterface(IID_IAAFTimecode, timecode.OutArg()) == 0 && timecode->GetTimecode(&here) == 0 &&
                (!found || q <= at)) {
                value = here;
                componentStart = q;
                found = true;
            }
            // Every member moves the running start, fillers included, so q is the start of the
            // next member.
            q += length;
        }
        // A slot without any timecode component is skipped; the first slot that has one settles
        // the answer.
        if (!found) continue;
        // The component counts frames of its own rate; the slot's edit units may be another.
        const int64_t nominal =
            slotRate.denominator > 0 ? (int64_t{slotRate.numerator} + slotRate.denominator / 2) / slotRate.denominator : 0;
        int64_t offset = at - componentStart;
        // The rate is rounded to whole frames before comparing, so 30000/1001 gives 30 and matches
        // a timecode of 30 fps without scaling. With 60000/1001 and 30 fps, an offset of 120 edit
        // units becomes 120 * 30 / 60 = 60 frames.
        if (nominal > 0 && value.fps > 0 && nominal != value.fps) offset = offset * value.fps / nominal;
        value.startFrame += offset;
        *out = value;
        return true;
    }
    return false;
}

// A place in a mob: the slot, the position in its edit units and their rate.
struct Place {
    LornPtr<IAAFMob> mob;
    aafSlotID_t slot = 0;
    aafPosition_t position = 0;
    // 0/0 marks an unknown rate, as in SlotRate.
    aafRational_t rate{0, 0};
};

// The places that `from` derives from, following the source clips down the mobs of `header`:
// `from` first, the deepest last.
std::vector<Place> SourceChain(IAAFHeader* header, Place from) {
    std::vector<Place> chain;
    // The limit of 16 places ends the walk even when mobs refer to each other in a circle.
    for (int depth = 0; depth < 16; ++depth) {
        // The place is stored before anything is looked up, so the chain holds at least the
        // starting place even when the first lookup fails.
        chain.push_back(from);
        LornPtr<IAAFMobSlot> slot;
        LornPtr<IAAFSegment> segment;
        if (from.mob->LookupSlot(from.slot, &slot) != 0 || slot->GetSegment(&segment) != 0) break;
        LornPtr<IAAFSourceReference> reference;
        aafPosition_t leafStart = 0, q = 0;
        for (const auto& [component, length] : Members(segment.get())) {
            // Picks the member that covers the position and notes where it starts. A member of
            // length 0 or less is accepted at once, since its extent says nothing. If the position
            // lies past the last member, no reference is found and the chain ends.
            if (from.position < q + length || length <= 0) {
                component->QueryInterface(IID_IAAFSourceReference, reference.OutArg());
                leafStart = q;
                break;
            }
            q += length;
        }
        LornPtr<IAAFSourceClip> clip;
        aafSourceRef_t ref{};
        Place next;
        LornPtr<IAAFMobSlot> nextSlot;
        // The chain ends at a filler or other member that is no source clip, and at a clip whose
        // mob or slot the header cannot find.
        if (!reference || reference->QueryInterface(IID_IAAFSourceClip, clip.OutArg()) != 0 ||
            clip->GetSourceReference(&ref) != 0 || header->LookupMob(ref.sourceID, &next.mob) != 0 ||
            next.mob->LookupSlot(ref.sourceSlotID, &nextSlot) != 0) {
            break;
        }
        next.slot = ref.sourceSlotID;
        next.rate = SlotRate(nextSlot.get());
        // The distance into the clip is converted to the next slot's units and added to the clip's
        // start. Position 30 at 50/1, in a clip starting at 10 with startTime 1000, leads to 1000
        // + 10 = 1010 in a 25/1 slot.
        next.position = ref.startTime + Convert(from.position - leafStart, from.rate, next.rate);
        from = next;
    }
    return chain;
}

// The start timecode of a master clip: the timecode at position 0 of its picture slot (its first
// sound slot without picture). The slot's first essence may sit after fillers (a clip placed in
// its shot): the timecode there, from the deepest mob down its source chain that has one, counted
// back to position 0.
bool StartTimecode(IAAFHeader* header, IAAFMob* master, aafTimecode_t* out) {
    LornPtr<IAAFMobSlot> chosen;
    LornPtr<IEnumAAFMobSlots> slots;
    master->GetSlots(&slots);
    for (LornPtr<IAAFMobSlot> slot; slots && slots->NextOne(&slot) == 0;) {
        LornPtr<IAAFDataDef> dataDef;
        aafBoolean_t picture = kAAFFalse, sound = kAAFFalse;
        if (slot->GetDataDef(&dataDef) != 0) continue;
        dataDef->IsPictureKind(&picture);
        dataDef->IsSoundKind(&sound);
        // The first picture slot ends the search and replaces a sound slot chosen earlier; a sound
        // slot is kept only while nothing has been chosen.
        if (picture) {
            chosen = slot;
            break;
        }
        if (sound && !chosen) chosen = slot;
    }
    // A master clip with neither picture nor sound has no slot to measure from, and ClipJson falls
    // back to searching all mobs.
    if (!chosen) return false;
    Place place;
    place.mob = master;
    if (chosen->GetSlotID(&place.slot) != 0) return false;
    place.rate = SlotRate(chosen.get());
    place.position = FirstEssencePosition(chosen.get());
    const std::vector<Place> chain = SourceChain(header, place);
    // Walking the chain backwards gives the deepest source's timecode precedence over those of the
    // mobs nearer the master clip.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!TimecodeAt(it->mob.get(), it->position, it->rate, out)) continue;
        const aafRational_t frames{out->fps, 1};
        // The timecode found belongs to the first essence, so the leading fillers are taken off
        // again. The master's own position is used, not the source's: with 50 units of filler at
        // 25/1, frame 90050 at 25 fps becomes 90000. TimecodeAt has already set fps at this point.
        out->startFrame -= Convert(place.position, place.rate, frames);
        return true;
    }
    return false;
}

// One master clip as a JSON object: its master mob's name, id, start timecode, tracks and comments.
std::string ClipJson(IAAFFile* file) {
    LornPtr<IAAFHeader> header;
    // The text "null" is valid JSON for the clip value, so a file without a readable header or
    // master mob does not break the surrounding object.
    if (file->GetHeader(&header) != 0) return "null";
    aafSearchCrit_t criterion{};
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kAAFMasterMob;
    LornPtr<IEnumAAFMobs> masters;
    LornPtr<IAAFMob> master;
    // Only the first master mob is described, even if the file holds several.
    if (header->GetMobs(&criterion, &masters) != 0 || masters->NextOne(&master) != 0) return "null";
    aafMobID_t id{};
    master->GetMobID(&id);
    std::string json = "{\"name\": " + Json(NameOf(master.get())) + ", \"mobId\": \"" + MobIdText(id) + "\"";
    auto startText = [](const aafTimecode_t& value) {
        return "{\"frame\": " + std::to_string(value.startFrame) + ", \"fps\": " + std::to_string(value.fps) +
               ", \"drop\": " + (value.drop == kAAFTcDrop ? "true" : "false") + "}";
    };
    // Without a timecode on the master clip's source chain, the first timecode of the clip's mobs.
    std::string start = "null";
    aafTimecode_t value{};
    if (StartTimecode(header.get(), master.get(), &value)) {
        start = startText(value);
    } else {
        criterion.tags.mobKind = kAAFAllMob;
        LornPtr<IEnumAAFMobs> all;
        if (header->GetMobs(&criterion, &all) == 0) {
            // The text in `start` doubles as the loop's stop signal: the first mob with a timecode
            // replaces "null". Position 0 with a 0/0 rate asks for the very start and needs no
            // conversion.
            for (LornPtr<IAAFMob> mob; start == "null" && all->NextOne(&mob) == 0;) {
                if (TimecodeAt(mob.get(), 0, {0, 0}, &value)) start = startText(value);
            }
        }
    }
    json += ", \"startTimecode\": " + start + ", \"tracks\": [";
    LornPtr<IEnumAAFMobSlots> slots;
    master->GetSlots(&slots);
    bool firstTrack = true;
    for (LornPtr<IAAFMobSlot> slot; slots && slots->NextOne(&slot) == 0;) {
        aafSlotID_t slotId = 0;
        slot->GetSlotID(&slotId);
        std::string kind = "other";
        LornPtr<IAAFDataDef> dataDef;
        aafBoolean_t yes = kAAFFalse;
        if (slot->GetDataDef(&dataDef) == 0) {
            // A data definition that is neither picture nor sound, or that cannot be read, leaves
            // the kind as "other".
            if (dataDef->IsPictureKind(&yes) == 0 && yes) kind = "picture";
            else if (dataDef->IsSoundKind(&yes) == 0 && yes) kind = "sound";
        }
        std::string rate = "null", length = "null";
        LornPtr<IAAFTimelineMobSlot> timeline;
        if (slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutArg()) == 0) {
            aafRational_t editRate{0, 0};
            timeline->GetEditRate(&editRate);
            rate = "\"" + std::to_string(editRate.numerator) + "/" + std::to_string(editRate.denominator) + "\"";
            LornPtr<IAAFSegment> segment;
            LornPtr<IAAFComponent> component;
            aafLength_t value = 0;
            if (slot->GetSegment(&segment) == 0 && segment->QueryInterface(IID_IAAFComponent, component.OutArg()) == 0 &&
                component->GetLength(&value) == 0) {
                length = std::to_string(value);
            }
        } else {
            // A slot without a timeline interface has no edit rate or length to give, so both stay
            // null and its kind is overwritten, whatever its data definition said.
            kind = "marks";
        }
        json += std::string(firstTrack ? "" : ", ") + "{\"slot\": " + std::to_string(slotId) + ", \"name\": " +
                Json(NameOf(slot.get())) + ", \"kind\": \"" + kind + "\", \"editRate\": " + rate +
                ", \"length\": " + length + "}";
        firstTrack = false;
    }
    json += "], \"comments\": [";
    LornPtr<IEnumAAFTaggedValues> comments;
    bool firstComment = true;
    if (master->GetComments(&comments) == 0) {
        for (LornPtr<IAAFTaggedValue> comment; comments->NextOne(&comment) == 0;) {
            aafUInt32 bytes = 0;
            std::wstring value;
            if (comment->GetValueBufLen(&bytes) == 0) {
                // The value is read as characters whatever its declared type. As in NameOf, the
                // extra zero element guarantees termination, and a failing call leaves an empty
                // value in the output instead of dropping the comment.
                std::vector<aafCharacter> text(bytes / sizeof(aafCharacter) + 1, 0);
                aafUInt32 read = 0;
                if (comment->GetValue(bytes, reinterpret_cast<aafDataBuffer_t>(text.data()), &read) == 0) {
                    value = text.data();
                }
            }
            json += std::string(firstComment ? "" : ", ") + "{\"name\": " + Json(NameOf(comment.get())) +
                    ", \"value\": " + Json(value) + "}";
            firstComment = false;
        }
    }
    return json + "]}";
}

}  // namespace

namespace {

// What the host knows of a clip that failed: its place and the answer; the bundle's records above
// say which file and why.
std::wstring FailureWords(int32_t result) {
    // A success code without a file is also a failure for the listing, and it gets wording of its
    // own because the code alone would not show it. The text is plain ASCII, so widening it
    // character by character is exact.
    const std::string text = result < 0 ? "GetMetadata failed with " + ResultText(result) : "GetMetadata gave no AAF file";
    return std::wstring(text.begin(), text.end());
}

void ClipFailed(const char* folder, uint32_t index, int32_t result) {
    const std::wstring words = FailureWords(result);
    std::fprintf(stderr, "veskhost: clip %u of %s: %s\n", index, folder, std::string(words.begin(), words.end()).c_str());
}

// A listing during which the bundle recorded an error or a warning dropped, cut or refused something
// (a clip, a track, units past a damaged file's end): it does not end as a clean one does.
int ListingStatus(int status, uint64_t recordsBefore) {
    // Subtracting the earlier count leaves out whatever was recorded before this listing began.
    const uint64_t recorded = drusk::ErrorAndWarningRecordCount() - recordsBefore;
    if (recorded == 0) return status;
    std::fprintf(stderr, "veskhost: the bundle recorded %llu error%s or warning%s while listing (above)\n",
                 static_cast<unsigned long long>(recorded), recorded == 1 ? "" : "s", recorded == 1 ? "" : "s");
    // An earlier failure status is kept, so 4 (a clip failed) wins over 5 (every clip came, but
    // the bundle recorded something).
    return status != 0 ? status : 5;
}

}  // namespace

int PrintClips(vesk_host::Bundle& bundle, const char* folder, bool json) {
    // Taken before the bundle is asked anything, so that records made while finding the volume or
    // building the clip list count as well.
    const uint64_t recordsBefore = drusk::ErrorAndWarningRecordCount();
    // No bundle is asked about a folder that is not there.
    struct stat info {};
    if (stat(folder, &info) != 0) {
        std::fprintf(stderr, "veskhost: cannot list %s: %s\n", folder, std::strerror(errno));
        return 1;
    }
    if (!S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "veskhost: cannot list %s: it is not a folder\n", folder);
        return 1;
    }
    LornPtr<Vesk::IMediaVolume> volume;
    // LornPtr's own & yields the out argument for interface calls, as with &format below;
    // std::addressof gives the address of the smart pointer itself, which SupportingVolume
    // expects.
    if (const int32_t result = SupportingVolume(bundle, folder, std::addressof(volume)); result == LORN_E_FAIL) {
        std::printf("no volume component supports %s\n", folder);
        return 3;
    } else if (result < 0) {
        return Fail("creating the volume component", result);
    }
    // A host hands the bundles absolute paths: the clips' locators are URLs of them.
    LornPtr<ILornString> path = Text(Absolute(folder));
    LornPtr<Vesk::IMediaFormat> format;
    if (const int32_t result = volume->GetMediaFormat(path.get(), &format); result < 0) {
        return Fail("GetMediaFormat", result);
    }
    LornPtr<Vesk::IAAFClips> clips;
    // Each object comes from the one before it: the volume gives the format for this path, and the
    // format gives the clip list.
    if (const int32_t result = format->GetAAFMasterClips(&clips); result < 0) {
        return Fail("GetAAFMasterClips", result);
    }
    const uint32_t count = clips->Count();
    int status = 0;
    if (json) {
        std::printf("{\"folder\": %s, \"clips\": [", Json(std::wstring(folder, folder + std::strlen(folder))).c_str());
        for (uint32_t index = 0; index < count; ++index) {
            LornPtr<IAAFFile> file;
            const int32_t result = clips->GetMetadata(index, &file);
            const bool failed = result < 0 || !file;
            // A failed clip says in words what the host knows of it: the call and its answer.
            const std::string error = failed ? ", \"error\": " + Json(FailureWords(result)) : std::string();
            // The comma goes before every entry but the first. ClipJson runs while the arguments
            // are evaluated, so the file is still open; it is closed only afterwards.
            std::printf("%s\n  {\"index\": %u, \"result\": \"0x%08X\"%s, \"clip\": %s}", index == 0 ? "" : ",", index,
                        static_cast<uint32_t>(result), error.c_str(), failed ? "null" : ClipJson(file.get()).c_str());
            if (result < 0 || !file) {
                // This goes to standard error, so the JSON on standard output stays intact, and
                // the loop carries on with the remaining clips.
                ClipFailed(folder, index, result);
                status = 4;
            } else {
                file->Close();
            }
        }
        std::printf("\n]}\n");
        return ListingStatus(status, recordsBefore);
    }
    std::printf("Clips %u\n", count);
    for (uint32_t index = 0; index < count; ++index) {
        LornPtr<IAAFFile> file;
        const int32_t result = clips->GetMetadata(index, &file);
        std::printf("Clip %u: 0x%08X\n", index, static_cast<uint32_t>(result));
        if (result < 0 || !file) {
            ClipFailed(folder, index, result);
            status = 4;
            continue;
        }
        // The dump closes the file itself, so there is no Close here. Unlike a clip that fails to
        // load, a failed dump ends the listing at once with status 1.
        if (const int dumped = PrintAAFDump(file.get()); dumped != 0) {
            return dumped;
        }
    }
    return ListingStatus(status, recordsBefore);
}

// Reads every sample of every track in runs of contiguous samples, each run at the position the
// mapping gives; writes OUT/trackN.raw with the bytes and OUT/trackN.txt with one line per run:
// first sample, file position, bytes, samples.
int FileSampleMapping(vesk_host::Bundle& bundle, const char* file, LornPtr<Vesk::ISampleMapping>* out) {
    // No bundle is asked for a file that cannot be read.
    if (access(file, R_OK) != 0) {
        std::fprintf(stderr, "veskhost: cannot read %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    // A file may sit deep inside its volume (a card keeps its media in folders below the root the
    // volume component recognises): the nearest folder up from the file that one supports.
    LornPtr<Vesk::IMediaVolume> volume;
    // Starts as "not supported". The loop goes on only while this code comes back, so any other
    // failure stops the climb and is reported below.
    int32_t found = LORN_E_FAIL;
    // For /card/CONTENTS/CLIP/x the folders asked are /card/CONTENTS/CLIP, /card/CONTENTS, /card
    // and then /. A relative path is followed only as far as its own text goes, ending at ".".
    for (std::string folder = FolderOf(file);; folder = FolderOf(folder)) {
        found = SupportingVolume(bundle, folder, std::addressof(volume));
        if (found != LORN_E_FAIL || folder == "/" || folder == ".") {
            break;
        }
    }
    if (found == LORN_E_FAIL) {
        std::printf("no volume component supports a folder of %s\n", file);
        return 3;
    } else if (found < 0) {
        return Fail("creating the volume component", found);
    }
    // The volume names the class of the container that belongs to it; that identifier is then
    // given to the same factory that created the volume.
    lornUID containerId{};
    if (const int32_t result = volume->GetPartnerMSPGUID(&containerId); result < 0) {
        return FailOn(file, "GetPartnerMSPGUID", result);
    }
    LornPtr<Vesk::IMediaContainer> container;
    if (const int32_t result = bundle.Host().Factory()->CreateInstance(containerId, nullptr, IID_IMediaContainer,
                                                                       container.OutArg());
        result < 0) {
        return FailOn(file, "creating the container", result);
    }
    LornPtr<ILornString> path = Text(Absolute(file));
    if (const int32_t result = container->SetFilePath(path.get()); result < 0) {
        return FailOn(file, "SetFilePath", result);
    }
    // Dereferencing first and then applying LornPtr's & gives the interface call its out argument;
    // plain `out` is a pointer to the smart pointer.
    if (const int32_t result = container->GetSampleMapping(&*out); result < 0) {
        return FailOn(file, "GetSampleMapping", result);
    }
    return 0;
}

namespace {

// A mapping that lists no tracks delivers nothing through samples: says what of the file is
// reachable instead (a provider's decoded pictures) and fails.
int NoTracks(Vesk::ISampleMapping* mapping, const char* file) {
    LornPtr<Vesk::ISampleProvider> provider;
    // Whether a provider exists changes only the message; the status is 1 either way.
    if (QuerySampleProvider(mapping, std::addressof(provider)) >= 0 && provider) {
        std::fprintf(stderr,
                     "veskhost: %s: its container's sample mapping lists no tracks, so none of its stored essence, "
                     "sound included, is reachable here; its pictures come decoded from the container's sample "
                     "provider (veskhost frames)\n",
                     file);
    } else {
        std::fprintf(stderr, "veskhost: %s: its container's sample mapping lists no tracks: nothing of it is delivered\n",
                     file);
    }
    return 1;
}

}  // namespace

// Copies each track's samples into a raw file with an index beside it. The mapping only tells
// where bytes lie, so they are read straight from the media file; samples of track 0 without
// stored bytes are fetched as pictures from the sample provider. The first failure ends the track
// being copied and keeps later tracks from starting.
int WriteSamples(vesk_host::Bundle& bundle, const char* file, const char* outFolder) {
    LornPtr<Vesk::ISampleMapping> mapping;
    if (const int status = FileSampleMapping(bundle, file, std::addressof(mapping)); status != 0) {
        return status;
    }
    const int descriptor = open(file, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        std::fprintf(stderr, "veskhost: cannot read %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    std::error_code made;
    // Parent folders are made as needed, and a folder that already exists is not an error.
    std::filesystem::create_directories(outFolder, made);
    if (made) {
        std::fprintf(stderr, "veskhost: cannot make %s\n", outFolder);
        close(descriptor);
        return 1;
    }
    // Pictures the container keeps no bytes of in its sample table come through its provider.
    LornPtr<Vesk::ISampleProvider> provider;
    // True only after a successful Setup, so that Setup is not repeated for each picture and
    // Cleanup runs only when there is something to undo.
    bool providing = false;
    struct ProviderCleanup {
        LornPtr<Vesk::ISampleProvider>& provider;
        bool& providing;
        // The references let the destructor see a provider obtained later in the loop. It runs on
        // every return from here on, and before `provider` itself is released, because it was
        // declared after it.
        ~ProviderCleanup() {
            if (providing) provider->Cleanup(0);
        }
    } cleanup{provider, providing};
    int status = 0;
    const uint32_t tracks = mapping->GetNumberOfTracks();
    std::printf("Tracks %u\n", tracks);
    if (tracks == 0) {
        close(descriptor);
        return NoTracks(mapping.get(), file);
    }
    for (uint32_t track = 0; track < tracks && status == 0; ++track) {
        uint64_t samples = 0, properties = 0;
        if (const int32_t result = mapping->GetNumberOfSamples(track, &samples); result < 0) {
            std::fprintf(stderr, "veskhost: %s: track %u: GetNumberOfSamples failed with %s\n", file, track,
                         ResultText(result).c_str());
            status = 1;
            break;
        }
        mapping->GetSampleProperties(track, 0, &properties, nullptr);
        const std::string base = std::string(outFolder) + "/track" + std::to_string(track);
        std::FILE* raw = std::fopen((base + ".raw").c_str(), "wb");
        std::FILE* index = std::fopen((base + ".txt").c_str(), "w");
        uint64_t bytes = 0, runs = 0;
        std::vector<uint8_t> buffer;
        // There is no step in the loop header: each turn must either advance `sample` or set
        // `status`, or the loop never ends. A file that failed to open skips the loop and is
        // reported after it.
        for (uint64_t sample = 0; sample < samples && status == 0 && raw && index;) {
            uint64_t position = 0, count = 0, size = 0;
            const char* query = "GetSamplePosition";
            int32_t result = mapping->GetSamplePosition(track, sample, &position);
            if (result >= 0 &&
                (mapping->GetNumberOfContiguousSamples(track, sample, &count) < 0 ||
                 mapping->GetNumberOfContiguousBytes(track, sample, &size) < 0)) {
                // A mapping without runs (variable-size pictures) is read one sample at a time.
                count = 1;
                // Renamed so that the message below names the call that actually failed; a failing
                // GetSamplePosition skips this block and keeps the first name.
                query = "GetSampleSize";
                result = mapping->GetSampleSize(track, sample, &size);
            }
            if (result < 0) {
                std::fprintf(stderr, "veskhost: %s: track %u sample %llu of %llu: %s failed with %s\n", file, track,
                             static_cast<unsigned long long>(sample), static_cast<unsigned long long>(samples), query,
                             ResultText(result).c_str());
                status = 1;
            } else if (size == 0 && track == 0 &&
                       (providing || (QuerySampleProvider(mapping.get(), std::addressof(provider)) >= 0 &&
                                      (providing = provider->Setup(0) >= 0)))) {
                // The provider gives one picture per turn, whole in `buffer`, so its size comes
                // from the buffer and not from the mapping. A non-zero answer counts as failure.
                if (const int32_t delivered = DeliverFrame(bundle.Host(), provider.get(), sample, buffer); delivered != 0) {
                    status = Fail("delivering a picture", delivered);
                } else if (std::fwrite(buffer.data(), 1, buffer.size(), raw) != buffer.size()) {
                    std::fprintf(stderr, "veskhost: cannot copy track %u sample %llu\n", track,
                                 static_cast<unsigned long long>(sample));
                    status = 1;
                } else {
                    // A delivered picture has no place in the file: its position is given as 0.
                    std::fprintf(index, "%llu 0 %zu 1\n", static_cast<unsigned long long>(sample), buffer.size());
                    bytes += buffer.size();
                    ++runs;
                    ++sample;
                }
            } else if (count == 0 || size == 0) {
                // A run of no samples would leave `sample` where it is, and an empty run outside
                // the provider's reach has nothing to copy, so both end the track.
                std::fprintf(stderr, "veskhost: %s: track %u sample %llu of %llu has no bytes\n", file, track,
                             static_cast<unsigned long long>(sample), static_cast<unsigned long long>(samples));
                status = 1;
            } else {
                buffer.resize(size);
                // Reading at an explicit position needs no seek between runs. A short read, for
                // instance at the end of a truncated file, counts as a failure just like a short
                // write.
                if (pread(descriptor, buffer.data(), size, static_cast<off_t>(position)) != static_cast<ssize_t>(size) ||
                    std::fwrite(buffer.data(), 1, size, raw) != size) {
                    std::fprintf(stderr, "veskhost: cannot copy track %u sample %llu\n", track,
                                 static_cast<unsigned long long>(sample));
                    status = 1;
                }
                // A line "0 4096 192000 100" stands for samples 0 to 99, stored as 192000 bytes
                // from position 4096; the next line then starts at sample 100.
                std::fprintf(index, "%llu %llu %llu %llu\n", static_cast<unsigned long long>(sample),
                             static_cast<unsigned long long>(position), static_cast<unsigned long long>(size),
                             static_cast<unsigned long long>(count));
                bytes += size;
                ++runs;
                sample += count;
            }
        }
        // Checked after the loop so that whichever of the two files did open is still closed
        // below.
        if (raw == nullptr || index == nullptr) {
            std::fprintf(stderr, "veskhost: cannot write %s\n", base.c_str());
            status = 1;
        }
        if (raw) std::fclose(raw);
        if (index) std::fclose(index);
        // Also printed for a track that stopped early, with the totals reached by then.
        std::printf("Track %u: properties %llu, %llu samples, %llu runs, %llu bytes\n", track,
                    static_cast<unsigned long long>(properties), static_cast<unsigned long long>(samples),
                    static_cast<unsigned long long>(runs), static_cast<unsigned long long>(bytes));
    }
    close(descriptor);
    return status;
}

// Where the slot's first essence begins: past the fillers that lead its sequence (a clip placed
// at an offset in its shot).
aafPosition_t FirstEssencePosition(IAAFMobSlot* slot) {
    LornPtr<IAAFSegment> segment;
    LornPtr<IAAFSequence> sequence;
    aafUInt32 count = 0;
    // A slot whose segment is not a sequence has no leading fillers, so its essence begins at 0;
    // failing calls give the same answer.
    if (slot->GetSegment(&segment) != 0 || segment->QueryInterface(IID_IAAFSequence, sequence.OutArg()) != 0 ||
        sequence->CountComponents(&count) != 0) {
        return 0;
    }
    aafPosition_t position = 0;
    for (aafUInt32 index = 0; index < count; ++index) {
        LornPtr<IAAFComponent> component;
        LornPtr<IAAFFiller> filler;
        aafLength_t length = 0;
        // The first member that is not a filler ends the sum: fillers of 10 and 5 before a clip
        // give 15. A sequence of nothing but fillers gives its whole length.
        if (sequence->GetComponentAt(index, &component) != 0 ||
            component->QueryInterface(IID_IAAFFiller, filler.OutArg()) != 0 || component->GetLength(&length) != 0) {
            break;
        }
        position += length;
    }
    return position;
}
