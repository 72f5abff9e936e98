// Text, voice and sub voice memos: values, limits, the keep rule for long persons and texts, and
// the choice of a new memo's id.
#include "MemoImp.h"

#include <hollin/clip_status.h>
#include <hollin/memo.h>

#include "ClipLog.h"
#include "ItemText.h"

namespace kivo_middle_clip_manager {

namespace {

// The one sampling rate and the one sample size that the setters and SetDefaultFormat accept.
constexpr unsigned long kVoiceSamplingRate = 12000;
constexpr unsigned long kVoiceBitsPerSample = 16;
// Ids run from 0 to this value inclusive, which gives 100 of them.
constexpr unsigned long kMaxMemoID = 99;

// The flag tells "no defaults given yet" apart from stored values, so a new voice memo can leave
// its format unset.
struct VoiceDefaults {
    unsigned long samplingRate = 0;
    unsigned long bitsPerSample = 0;
    bool set = false;
};

// One object shared by all voice memos, built on the first call, so it doesn't depend on the order
// in which static objects are initialised.
VoiceDefaults& voiceDefaults() {
    static VoiceDefaults defaults;
    return defaults;
}

}  // namespace

// Comes first in a method, so that a refused call neither changes the memo nor writes an output
// argument.
#define HOLLIN_MEMO_ACCESS() \
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.")

bool ChooseMemoID(const std::set<unsigned long>& used, unsigned long& id) {
    if (used.empty()) {
        id = 0;
        return true;
    }
    // The set is sorted, so its last element is the largest id. Gaps are passed over while there
    // is room above: {0, 5} gives 6, not 1, and {98} gives 99.
    if (*used.rbegin() < kMaxMemoID) {
        id = *used.rbegin() + 1;
        return true;
    }
    // The top id is taken, so look for the lowest gap. Ascending order lets candidate count along
    // with the ids: for {0, 1, 3, 99} it reaches 2, meets 3 and stops, giving 2. For {99} it stops
    // at once with 0.
    unsigned long candidate = 0;
    for (unsigned long taken : used) {
        if (taken != candidate) break;
        ++candidate;
    }
    // With 0 to 99 all taken, candidate ends at 100 and the call fails, leaving id unchanged.
    if (candidate > kMaxMemoID) return false;
    id = candidate;
    return true;
}

// ---- memo part

CMemoImp::CMemoImp(unsigned long id, CRefer& clip, IMemoOwner& owner)
    : CComponentImp(clip), mx_ulID(id), mx_owner(owner) {}

CMemoImp::~CMemoImp() = default;

long CMemoImp::GetMemoID(unsigned long& id) {
    HOLLIN_MEMO_ACCESS();
    id = mx_ulID;
    return CLIP_SUCCESS;
}

long CMemoImp::GetOffset(unsigned long& offset) {
    HOLLIN_MEMO_ACCESS();
    return get(mx_offset, offset);
}

// The offset isn't compared with the clip's duration here; an offset past the end is stored and
// reported later by HasInvalidOffset.
long CMemoImp::SetOffset(unsigned long offset) {
    HOLLIN_MEMO_ACCESS();
    mx_offset.Set(offset);
    return CLIP_SUCCESS;
}

long CMemoImp::ClearOffset() {
    HOLLIN_MEMO_ACCESS();
    mx_offset.Clear();
    return CLIP_SUCCESS;
}

void CMemoImp::keep(CMemoText& field, const std::string& value, unsigned long kept) {
    // The size is in bytes and the limit itself still fits: with kept = 30, a value of 30 bytes is
    // held and one of 31 is left to the file. NotifySaving passes field.value itself as value, so
    // the size must be read before the field is cleared.
    if (value.size() > kept && !mx_owner.KeepsAllTexts()) {
        field.state = CMemoText::FILE_ONLY;
        field.value.clear();
    } else {
        field.state = CMemoText::HELD;
        field.value = value;
    }
}

// The text flag chooses which of the owner's two readers is asked and which word the log shows.
// The function argument is the public method's name, so that the log names the caller and not this
// helper.
long CMemoImp::read(CMemoText& field, std::string& out, bool text, const char* function) {
    switch (field.state) {
        case CMemoText::ABSENT:
            return CLIP_ERR_NOT_SET;
        case CMemoText::HELD:
            out = field.value;
            return CLIP_SUCCESS;
        case CMemoText::FILE_ONLY:
            break;
    }
    // Reads into a local string so that a failed reload leaves the caller's string alone. The
    // result isn't stored in the field, which stays FILE_ONLY, so the next call asks the owner
    // again.
    std::string value;
    const long status = text ? mx_owner.ReadFileOnlyText(mx_ulID, value)
                             : mx_owner.ReadFileOnlyPerson(mx_ulID, value);
    // Whatever status the owner reports, the caller sees CLIP_ERR_RELOAD_TEXT.
    HOLLIN_REFUSE_AT(function, status != CLIP_SUCCESS, CLIP_ERR_RELOAD_TEXT, "Fail to load %s.",
                     text ? "Text" : "Person");
    out = value;
    return CLIP_SUCCESS;
}

long CMemoImp::GetPerson(std::string& person) {
    HOLLIN_MEMO_ACCESS();
    return read(mx_person, person, false, __func__);
}

long CMemoImp::SetPerson(const std::string& person) {
    HOLLIN_MEMO_ACCESS();
    HOLLIN_REFUSE_IF(!IsValidItemText(person, MAX_PERSON), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = \"%s\").", person.c_str());
    // Held in full whatever its byte size, because the clip file doesn't have this value yet.
    // Twenty characters of three bytes each make 60 bytes, over the 30 that are kept; they stay in
    // memory until NotifySaving.
    mx_person.state = CMemoText::HELD;
    mx_person.value = person;
    return CLIP_SUCCESS;
}

long CMemoImp::SetPersonImp(const std::string& person) {
    HOLLIN_REFUSE_IF(!IsValidItemText(person, MAX_PERSON), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = \"%s\").", person.c_str());
    // Unlike SetPerson, this applies the keep rule at once: the value comes from the file and can
    // be read from there again.
    keep(mx_person, person, mx_ulLoadedPersonSize);
    return CLIP_SUCCESS;
}

long CMemoImp::ClearPerson() {
    HOLLIN_MEMO_ACCESS();
    mx_person.state = CMemoText::ABSENT;
    mx_person.value.clear();
    return CLIP_SUCCESS;
}

// No access and no offset both give false, so a memo without an offset counts as valid.
bool CMemoImp::HasInvalidOffset() {
    if (!CanAccess()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return false;
    }
    if (!mx_offset.IsSet()) return false;
    unsigned long duration = 0;
    // If the duration can't be had, the offset can't be confirmed and is reported as invalid.
    if (mx_owner.GetDuration(duration) != CLIP_SUCCESS) return true;
    // Offsets count from 0, so with a duration of 100 the last good one is 99 and 100 is invalid.
    // With a duration of 0, every set offset is invalid.
    return mx_offset.Get() >= duration;
}

// Must run after the value has reached the clip file, since a long value's copy in memory is
// dropped here. ABSENT and FILE_ONLY have nothing to drop; passing the empty string of a FILE_ONLY
// field to keep() would turn it into a held empty value.
void CMemoImp::NotifySaving() {
    if (mx_person.state == CMemoText::HELD && !mx_owner.KeepsAllTexts()) {
        keep(mx_person, mx_person.value, mx_ulLoadedPersonSize);
    }
}

// ---- text memo

CTextMemoImp::CTextMemoImp(unsigned long id, CRefer& clip, IMemoOwner& owner)
    : CMemoImp(id, clip, owner) {}

CTextMemoImp::~CTextMemoImp() = default;

// An implementation can't be bound to another one; binding is for the handles. The overload that
// takes a string is a different operation, the loader's way to set the text.
bool CTextMemoImp::SetTextImp(ITextMemo*, CRefer*) { return false; }

long CTextMemoImp::GetText(std::string& text) {
    HOLLIN_MEMO_ACCESS();
    return read(mx_text, text, true, __func__);
}

long CTextMemoImp::SetText(const std::string& text) {
    HOLLIN_MEMO_ACCESS();
    HOLLIN_REFUSE_IF(!IsValidItemText(text, MAX_TEXT), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = \"%s\").", text.c_str());
    // As with SetPerson, a new text stays in memory whatever its length until the next
    // NotifySaving.
    mx_text.state = CMemoText::HELD;
    mx_text.value = text;
    return CLIP_SUCCESS;
}

long CTextMemoImp::SetTextImp(const std::string& text) {
    HOLLIN_REFUSE_IF(!IsValidItemText(text, MAX_TEXT), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = \"%s\").", text.c_str());
    keep(mx_text, text, mx_ulLoadedTextSize);
    return CLIP_SUCCESS;
}

bool CTextMemoImp::HasEmptyText() {
    if (!CanAccess()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return false;
    }
    // The state has to be tested as well: a FILE_ONLY text has an empty value string in memory
    // although its real text is long. An absent text isn't reported as empty either.
    return mx_text.state == CMemoText::HELD && mx_text.value.empty();
}

void CTextMemoImp::NotifySaving() {
    // The base class handles the person; without this call long persons would stay in memory after
    // a save.
    CMemoImp::NotifySaving();
    if (mx_text.state == CMemoText::HELD && !owner().KeepsAllTexts()) {
        keep(mx_text, mx_text.value, mx_ulLoadedTextSize);
    }
}

// ---- voice memo

CVoiceMemoImp::CVoiceMemoImp(unsigned long id, const std::string& fileName, bool creating,
                             CRefer& clip, IMemoOwner& owner)
    : CMemoImp(id, clip, owner), mx_strFileName(fileName), mx_bCreating(creating) {
    // The defaults are copied at construction, so a later SetDefaultFormat affects new memos and
    // not this one.
    if (voiceDefaults().set) {
        mx_samplingRate.Set(voiceDefaults().samplingRate);
        mx_bitsPerSample.Set(voiceDefaults().bitsPerSample);
    }
}

CVoiceMemoImp::~CVoiceMemoImp() = default;

bool CVoiceMemoImp::SetVoiceImp(IVoiceMemo*, CRefer*) { return false; }

long CVoiceMemoImp::GetFileName(std::string& name) {
    HOLLIN_MEMO_ACCESS();
    if (mx_strFileName.empty()) return CLIP_ERR_NOT_SET;
    name = mx_strFileName;
    return CLIP_SUCCESS;
}

long CVoiceMemoImp::GetSamplingRate(unsigned long& rate) {
    HOLLIN_MEMO_ACCESS();
    return get(mx_samplingRate, rate);
}

long CVoiceMemoImp::SetSamplingRate(unsigned long rate) {
    HOLLIN_MEMO_ACCESS();
    HOLLIN_REFUSE_IF(rate != kVoiceSamplingRate, CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", rate);
    return set(mx_samplingRate, rate);
}

long CVoiceMemoImp::GetBitsPerSample(unsigned long& bits) {
    HOLLIN_MEMO_ACCESS();
    return get(mx_bitsPerSample, bits);
}

long CVoiceMemoImp::SetBitsPerSample(unsigned long bits) {
    HOLLIN_MEMO_ACCESS();
    HOLLIN_REFUSE_IF(bits != kVoiceBitsPerSample, CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", bits);
    return set(mx_bitsPerSample, bits);
}

long CVoiceMemoImp::GetRecCondition(unsigned long& condition) {
    HOLLIN_MEMO_ACCESS();
    return get(mx_recCondition, condition);
}

long CVoiceMemoImp::SetRecCondition(unsigned long condition) {
    HOLLIN_MEMO_ACCESS();
    // Accepts 0 and 1; removing the value goes through ClearRecCondition.
    HOLLIN_REFUSE_IF(condition > 1, CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %lu).",
                     condition);
    return set(mx_recCondition, condition);
}

long CVoiceMemoImp::ClearRecCondition() {
    HOLLIN_MEMO_ACCESS();
    mx_recCondition.Clear();
    return CLIP_SUCCESS;
}

long CVoiceMemoImp::FinishCreate() {
    HOLLIN_MEMO_ACCESS();
    // Ends the state that IsBeingCreated reports. Calling it again changes nothing.
    mx_bCreating = false;
    return CLIP_SUCCESS;
}

// The flag allows one such reference at a time and is what referencesWithoutOwner reports. The
// qualified call goes straight to CRefer's counter, past any override, because this reference must
// not add one on the clip.
void CVoiceMemoImp::AddRefSubImp() {
    if (mx_bHeldBySub) return;
    CRefer::AddRef();
    mx_bHeldBySub = true;
}

void CVoiceMemoImp::ReleaseSubImp() {
    if (!mx_bHeldBySub) return;
    // Cleared before the release, since the memo may no longer exist afterwards.
    mx_bHeldBySub = false;
    CRefer::Release();  // may destroy this memo
}

long CVoiceMemoImp::SetDefaultFormat(unsigned long samplingRate, unsigned long bitsPerSample) {
    HOLLIN_REFUSE_IF(samplingRate != kVoiceSamplingRate, CLIP_ERR_INVALID_ARG,
                     "Invalid argument(%s = %lu).", "SamplingRate", samplingRate);
    HOLLIN_REFUSE_IF(bitsPerSample != kVoiceBitsPerSample, CLIP_ERR_INVALID_ARG,
                     "Invalid argument(%s = %lu).", "BitsPerSample", bitsPerSample);
    // Reached once both values have passed, so a refused call leaves the earlier defaults whole.
    voiceDefaults() = {samplingRate, bitsPerSample, true};
    return CLIP_SUCCESS;
}

// ---- sub voice memo

CSubVoiceMemoImp::CSubVoiceMemoImp(const std::string& fileName, CRefer& clip,
                                   CVoiceMemoImp& voice)
    : CComponentImp(clip), mx_strFileName(fileName), mx_voice(voice) {
    // mx_voice is a plain reference and keeps nothing alive by itself; this counted reference
    // makes the voice memo outlast its sub memo. The destructor gives it back.
    mx_voice.AddRefSubImp();
}

CSubVoiceMemoImp::~CSubVoiceMemoImp() { mx_voice.ReleaseSubImp(); }

bool CSubVoiceMemoImp::SetVoiceImp(IVoiceMemo*, CRefer*) { return false; }

// The file name is the sub memo's own, with its own access check; the rest of the memo's data is
// the voice memo's.
long CSubVoiceMemoImp::GetFileName(std::string& name) {
    HOLLIN_MEMO_ACCESS();
    if (mx_strFileName.empty()) return CLIP_ERR_NOT_SET;
    name = mx_strFileName;
    return CLIP_SUCCESS;
}

// From here on calls go to the voice memo, access check included. The two share one id, offset,
// person and format, so a change through either shows in both.
long CSubVoiceMemoImp::GetMemoID(unsigned long& id) { return mx_voice.GetMemoID(id); }
long CSubVoiceMemoImp::GetOffset(unsigned long& offset) { return mx_voice.GetOffset(offset); }
long CSubVoiceMemoImp::SetOffset(unsigned long offset) { return mx_voice.SetOffset(offset); }
long CSubVoiceMemoImp::ClearOffset() { return mx_voice.ClearOffset(); }
long CSubVoiceMemoImp::GetPerson(std::string& person) { return mx_voice.GetPerson(person); }
long CSubVoiceMemoImp::SetPerson(const std::string& person) {
    return mx_voice.SetPerson(person);
}
long CSubVoiceMemoImp::ClearPerson() { return mx_voice.ClearPerson(); }
bool CSubVoiceMemoImp::HasInvalidOffset() { return mx_voice.HasInvalidOffset(); }
long CSubVoiceMemoImp::GetSamplingRate(unsigned long& rate) {
    return mx_voice.GetSamplingRate(rate);
}
long CSubVoiceMemoImp::SetSamplingRate(unsigned long rate) {
    return mx_voice.SetSamplingRate(rate);
}
long CSubVoiceMemoImp::GetBitsPerSample(unsigned long& bits) {
    return mx_voice.GetBitsPerSample(bits);
}
long CSubVoiceMemoImp::SetBitsPerSample(unsigned long bits) {
    return mx_voice.SetBitsPerSample(bits);
}
long CSubVoiceMemoImp::GetRecCondition(unsigned long& condition) {
    return mx_voice.GetRecCondition(condition);
}
long CSubVoiceMemoImp::SetRecCondition(unsigned long condition) {
    return mx_voice.SetRecCondition(condition);
}
long CSubVoiceMemoImp::ClearRecCondition() { return mx_voice.ClearRecCondition(); }
// Finishes the shared voice memo, so one call serves both.
long CSubVoiceMemoImp::FinishCreate() { return mx_voice.FinishCreate(); }

}  // namespace kivo_middle_clip_manager
