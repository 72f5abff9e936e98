// Memo handles: a memo part and a text or voice part, each with its own reference.
#include <hollin/clip_status.h>
#include <hollin/memo.h>

#include "MemoImp.h"

namespace kivo_middle_clip_manager {

namespace {

// Takes the new reference before giving back the old one, so re-binding never destroys.
template <class I>
void rebind(I*& imp, CRefer*& refer, I* newImp, CRefer* newRefer) {
    // The order matters when both references are the same object: with a count of 1, AddRef makes
    // it 2 and the later Release brings it back to 1. Releasing first would drop it to 0 in
    // between.
    if (newRefer) newRefer->AddRef();
    CRefer* old = refer;
    // The pointer and its reference are set or cleared together, so the forwarding methods need to
    // test only the pointer. A null newRefer unbinds whatever newImp holds.
    imp = newRefer ? newImp : nullptr;
    refer = newRefer;
    // Releasing comes last because it may destroy the old implementation; by then neither field
    // refers to it.
    if (old) old->Release();
}

}  // namespace

// ---- memo part

CMemo::CMemo(const CMemo& other) : IMemo() { rebind(mx_pMemo, mx_pMemoRefer, other.mx_pMemo, other.mx_pMemoRefer); }

// Copying shares the implementation and doesn't clone it: a change made through one handle shows
// in the other. Assigning from an unbound handle unbinds this one.
CMemo& CMemo::operator=(const CMemo& other) {
    if (this != &other) rebind(mx_pMemo, mx_pMemoRefer, other.mx_pMemo, other.mx_pMemoRefer);
    return *this;
}

// Gives back the memo part alone. A derived handle's destructor has already run by now and has
// given back its own part.
CMemo::~CMemo() { CMemo::release(); }

// A null argument is refused with the old binding left as it was; unbinding goes through
// release().
bool CMemo::SetImp(IMemo* imp, CRefer* refer) {
    if (!imp || !refer) return false;
    rebind(mx_pMemo, mx_pMemoRefer, imp, refer);
    return true;
}

void CMemo::release() { rebind<IMemo>(mx_pMemo, mx_pMemoRefer, nullptr, nullptr); }

// An unbound handle answers CLIP_ERR_UNBOUND and leaves the output argument untouched. The other
// status-returning forwarders of the memo part do the same.
long CMemo::GetMemoID(unsigned long& id) {
    return mx_pMemo ? mx_pMemo->GetMemoID(id) : CLIP_ERR_UNBOUND;
}
long CMemo::GetOffset(unsigned long& offset) {
    return mx_pMemo ? mx_pMemo->GetOffset(offset) : CLIP_ERR_UNBOUND;
}
long CMemo::SetOffset(unsigned long offset) {
    return mx_pMemo ? mx_pMemo->SetOffset(offset) : CLIP_ERR_UNBOUND;
}
long CMemo::ClearOffset() { return mx_pMemo ? mx_pMemo->ClearOffset() : CLIP_ERR_UNBOUND; }
long CMemo::GetPerson(std::string& person) {
    return mx_pMemo ? mx_pMemo->GetPerson(person) : CLIP_ERR_UNBOUND;
}
long CMemo::SetPerson(const std::string& person) {
    return mx_pMemo ? mx_pMemo->SetPerson(person) : CLIP_ERR_UNBOUND;
}
long CMemo::ClearPerson() { return mx_pMemo ? mx_pMemo->ClearPerson() : CLIP_ERR_UNBOUND; }
// There is no status to return here, so an unbound handle reads as false, the same answer as for a
// bound memo with a good offset.
bool CMemo::HasInvalidOffset() { return mx_pMemo && mx_pMemo->HasInvalidOffset(); }

// ---- text memo

CTextMemo::CTextMemo(const CTextMemo& other) : IMemo(), ITextMemo(), CMemo(other) {
    rebind(mx_pText, mx_pTextRefer, other.mx_pText, other.mx_pTextRefer);
}

CTextMemo& CTextMemo::operator=(const CTextMemo& other) {
    if (this != &other) {
        // Both parts must be copied, or the handle would take its offset and person from one memo
        // and its text from another.
        CMemo::operator=(other);
        rebind(mx_pText, mx_pTextRefer, other.mx_pText, other.mx_pTextRefer);
    }
    return *this;
}

CTextMemo::~CTextMemo() { rebind<ITextMemo>(mx_pText, mx_pTextRefer, nullptr, nullptr); }

// One successful call takes two references on refer, one for each part. Nulls are tested before
// either part is touched, so a refused call can't leave the parts bound to different memos.
bool CTextMemo::SetTextImp(ITextMemo* imp, CRefer* refer) {
    if (!imp || !refer || !CMemo::SetImp(imp, refer)) return false;
    rebind(mx_pText, mx_pTextRefer, imp, refer);
    return true;
}

// Drops the text part, then the memo part. After SetTextImp both references are on the same
// object, so the first Release still leaves the one held by the memo part.
void CTextMemo::release() {
    rebind<ITextMemo>(mx_pText, mx_pTextRefer, nullptr, nullptr);
    CMemo::release();
}

long CTextMemo::GetText(std::string& text) {
    return mx_pText ? mx_pText->GetText(text) : CLIP_ERR_UNBOUND;
}
long CTextMemo::SetText(const std::string& text) {
    return mx_pText ? mx_pText->SetText(text) : CLIP_ERR_UNBOUND;
}
// False also means unbound, so it doesn't prove that there is a text.
bool CTextMemo::HasEmptyText() { return mx_pText && mx_pText->HasEmptyText(); }

// ---- voice memo

CVoiceMemo::CVoiceMemo(const CVoiceMemo& other) : IMemo(), IVoiceMemo(), CMemo(other) {
    rebind(mx_pVoice, mx_pVoiceRefer, other.mx_pVoice, other.mx_pVoiceRefer);
}

CVoiceMemo& CVoiceMemo::operator=(const CVoiceMemo& other) {
    if (this != &other) {
        CMemo::operator=(other);
        rebind(mx_pVoice, mx_pVoiceRefer, other.mx_pVoice, other.mx_pVoiceRefer);
    }
    return *this;
}

CVoiceMemo::~CVoiceMemo() { rebind<IVoiceMemo>(mx_pVoice, mx_pVoiceRefer, nullptr, nullptr); }

// Binds like SetTextImp: the memo part first, then the voice part, with one reference each.
bool CVoiceMemo::SetVoiceImp(IVoiceMemo* imp, CRefer* refer) {
    if (!imp || !refer || !CMemo::SetImp(imp, refer)) return false;
    rebind(mx_pVoice, mx_pVoiceRefer, imp, refer);
    return true;
}

void CVoiceMemo::release() {
    rebind<IVoiceMemo>(mx_pVoice, mx_pVoiceRefer, nullptr, nullptr);
    CMemo::release();
}

// The macro holds the return statement itself, so it must be the last statement of a method. The
// argument is pasted after the arrow and has to be a complete call with its parentheses.
#define HOLLIN_VOICE(call) return mx_pVoice ? mx_pVoice->call : CLIP_ERR_UNBOUND

long CVoiceMemo::GetFileName(std::string& name) { HOLLIN_VOICE(GetFileName(name)); }
long CVoiceMemo::GetSamplingRate(unsigned long& rate) { HOLLIN_VOICE(GetSamplingRate(rate)); }
long CVoiceMemo::SetSamplingRate(unsigned long rate) { HOLLIN_VOICE(SetSamplingRate(rate)); }
long CVoiceMemo::GetBitsPerSample(unsigned long& bits) { HOLLIN_VOICE(GetBitsPerSample(bits)); }
long CVoiceMemo::SetBitsPerSample(unsigned long bits) { HOLLIN_VOICE(SetBitsPerSample(bits)); }
long CVoiceMemo::GetRecCondition(unsigned long& condition) {
    HOLLIN_VOICE(GetRecCondition(condition));
}
long CVoiceMemo::SetRecCondition(unsigned long condition) {
    HOLLIN_VOICE(SetRecCondition(condition));
}
long CVoiceMemo::ClearRecCondition() { HOLLIN_VOICE(ClearRecCondition()); }
long CVoiceMemo::FinishCreate() { HOLLIN_VOICE(FinishCreate()); }

// Needs no bound implementation: the defaults belong to the whole process, not to this memo.
long CVoiceMemo::SetDefaultFormat(unsigned long samplingRate, unsigned long bitsPerSample) {
    return CVoiceMemoImp::SetDefaultFormat(samplingRate, bitsPerSample);
}

}  // namespace kivo_middle_clip_manager
