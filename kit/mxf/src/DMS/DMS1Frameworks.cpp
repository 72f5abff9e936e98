// The DMS-1 clip and scene frameworks and the contacts list, participant, person and project sets.
#include <cstring>

#include "SetCoding.h"
#include "Text.h"
#include "vardo/DMS/dms_sets.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"

using namespace vardo;

namespace {

// Every length is the sum of the items the set's GetData codes plus 40 bytes common to each set.
// An item costs 4 bytes of tag and size ahead of its value, so the contacts list, with one 24-byte
// value, comes to 4 + 24 + 40 = 68. The numbers are fixed by hand: whoever adds, drops or resizes
// an item must change the length with it.
constexpr unsigned int kClipFrameworkLength = 185;
constexpr unsigned int kSceneFrameworkLength = 83;
constexpr unsigned int kContactsListLength = 68;
constexpr unsigned int kParticipantLength = 212;
constexpr unsigned int kPersonLength = 308;
constexpr unsigned int kProjectLength = 480;

// Plain ASCII, so its 25 characters take 25 UTF-16 units. A replacement has to fit kClipKindUnits,
// since the constructor does not look at the result of the conversion.
constexpr char kClipKind[] = "moving pictures and sound";
// "en" and its terminator.
constexpr unsigned char kLanguage[3] = {'e', 'n', 0};

// A strong reference to one set, coded as a batch of one.
void SingleReference(SetWriter& w, uint16_t tag, const MXFKEYTag& uid) {
    // The value is a 4-byte count, a 4-byte element size and the 16-byte key: 4 + 4 + 16 = 24.
    // With its own header the item takes 28 bytes of the set.
    w.Item(tag, 24);
    w.U32(1);
    w.U32(16);
    w.Key(uid);
}

// Fixed-size ASCII item: a longer text is refused and the item keeps what it held.
long SetAsciiField(const std::string& text, unsigned char* field, size_t size) {
    // The test comes before the field is touched, which is what preserves the old value. A text of
    // exactly size bytes is accepted and leaves no room for a terminator.
    if (text.size() > size) return kMXFInvalidArgument;
    // Clearing first pads a short text with zeros and removes the tail of a longer earlier one:
    // "12" over "1234" leaves '1', '2', 0, 0.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size());
    return kMXFSuccess;
}

// Fixed-size UTF-16 item: a text that does not fit or is not UTF-8 leaves it empty.
long SetUtf16Field(const std::string& text, uint16_t* field, size_t units) {
    return Utf8IntoField(text, field, units, false) < 0 ? -1 : kMXFSuccess;
}

}  // namespace

CClipFramework::CClipFramework() : CMXFHeaderBase(KEYCLIPFRAMEWORK, kClipFrameworkLength) {
    Utf8IntoField(kClipKind, mx_clipKind, kClipKindUnits, false);
}

// Keeps only the UID, not the set it names. GetData codes the reference whether or not it was
// given, so the link has to be made before the set is coded.
long CClipFramework::SetContactsList(MXFKEYTag contactsListUID) {
    mx_contactsList = contactsListUID;
    return kMXFSuccess;
}

long CClipFramework::SetProject(MXFKEYTag projectUID) {
    mx_project = projectUID;
    return kMXFSuccess;
}

long CClipFramework::SetParticipant(MXFKEYTag participantUID) {
    mx_participant = participantUID;
    return kMXFSuccess;
}

long CClipFramework::SetTakeNumber(unsigned short takeNumber) {
    mx_takeNumber = takeNumber;
    return kMXFSuccess;
}

long CClipFramework::GetData(unsigned char** out) {
    // RenderSet receives the length along with the callback that codes the items, so the two must
    // agree byte for byte.
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x8001, sizeof kLanguage);
        w.Bytes(kLanguage, sizeof kLanguage);
        // The whole field is coded, not just the text in it, which keeps the set's length
        // constant. Item counts bytes, hence two per UTF-16 unit.
        w.Item(0x8012, 2 * kClipKindUnits);
        w.Utf16(mx_clipKind, kClipKindUnits);
        w.Item(0x8004, 16);
        w.Key(mx_contactsList);
        w.Item(0x800D, 16);
        w.Key(mx_project);
        // The participant goes out as a batch of one, taking 28 bytes, where the two plain
        // references above take 20 each.
        SingleReference(w, 0x8005, mx_participant);
        w.Item(0x8010, 2);
        w.U16(mx_takeNumber);
    });
}

// The number starts as all zeros, so a scene without one still codes a full-size item.
CSceneFramework::CSceneFramework() : CMXFHeaderBase(KEYSCENEFRAMEWORK, kSceneFrameworkLength), mx_sceneNumber() {}

long CSceneFramework::SetSceneNumber(const std::string& number) {
    return SetAsciiField(number, mx_sceneNumber, kSceneNumberSize);
}

long CSceneFramework::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x8001, sizeof kLanguage);
        w.Bytes(kLanguage, sizeof kLanguage);
        w.Item(0x8011, kSceneNumberSize);
        w.Bytes(mx_sceneNumber, kSceneNumberSize);
    });
}

CContactsList::CContactsList() : CMXFHeaderBase(KEYCONTACTSLIST, kContactsListLength) {}

long CContactsList::SetPerson(MXFKEYTag personUID) {
    mx_person = personUID;
    return kMXFSuccess;
}

long CContactsList::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        SingleReference(w, 0x8008, mx_person);
    });
}

CParticipant::CParticipant() : CMXFHeaderBase(KEYPARTICIPANT, kParticipantLength), mx_jobFunction() {
    // Made once per object and coded as an item of its own. It is separate from mx_instanceUID,
    // which is the UID other sets use to refer to this one.
    CreateUUID(mx_participantUID);
}

long CParticipant::SetPerson(MXFKEYTag personUID) {
    mx_person = personUID;
    return kMXFSuccess;
}

long CParticipant::SetJobFunction(const std::string& function) {
    return SetUtf16Field(function, mx_jobFunction, kJobFunctionUnits);
}

long CParticipant::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x8006, 16);
        w.Key(mx_participantUID);
        w.Item(0x8007, 2 * kJobFunctionUnits);
        w.Utf16(mx_jobFunction, kJobFunctionUnits);
        SingleReference(w, 0x800C, mx_person);
    });
}

CPerson::CPerson() : CMXFHeaderBase(KEYPERSON, kPersonLength), mx_familyName(), mx_firstGivenName() {
    CreateUUID(mx_personUID);
}

long CPerson::SetFamilyName(const std::string& name) { return SetUtf16Field(name, mx_familyName, kNameUnits); }

long CPerson::SetFirstGivenName(const std::string& name) {
    return SetUtf16Field(name, mx_firstGivenName, kNameUnits);
}

long CPerson::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x8009, 16);
        w.Key(mx_personUID);
        // Both names have the same fixed width. Of the 308 bytes, 40 are common, 20 hold the
        // person UID and 8 are the two name headers, which leaves 240 bytes, or 60 units for each
        // name.
        w.Item(0x800A, 2 * kNameUnits);
        w.Utf16(mx_familyName, kNameUnits);
        w.Item(0x800B, 2 * kNameUnits);
        w.Utf16(mx_firstGivenName, kNameUnits);
    });
}

CProject::CProject() : CMXFHeaderBase(KEYPROJECT, kProjectLength), mx_projectNumber(), mx_projectName() {}

long CProject::SetProjectNumber(const std::string& number) {
    return SetAsciiField(number, mx_projectNumber, kProjectNumberSize);
}

long CProject::SetProjectName(const std::string& name) {
    return SetUtf16Field(name, mx_projectName, kProjectNameUnits);
}

long CProject::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        // The number is stored one byte per character and the name two bytes per unit, so only the
        // name's size is doubled. Together the two values fill 480 - 40 - 8 = 432 bytes.
        w.Item(0x800E, kProjectNumberSize);
        w.Bytes(mx_projectNumber, kProjectNumberSize);
        w.Item(0x800F, 2 * kProjectNameUnits);
        w.Utf16(mx_projectName, kProjectNameUnits);
    });
}
