// Implementations of the text and voice memos and of the sub voice memo (a voice memo's twin on
// the second location of a two-location recording).
#pragma once

#include <hollin/items.h>

#include <set>
#include <string>

namespace kivo_middle_clip_manager {

// What a memo asks of its clip. The clip implements it; a value kept file-only is read back
// through a full copy of the clip (0xFFFCFFDE when that fails).
class IMemoOwner {
public:
    virtual ~IMemoOwner() = default;
    virtual long GetDuration(unsigned long& duration) = 0;
    virtual bool KeepsAllTexts() = 0;
    virtual long ReadFileOnlyPerson(unsigned long id, std::string& person) = 0;
    virtual long ReadFileOnlyText(unsigned long id, std::string& text) = 0;
};

// A person or text: absent, held in memory, or kept only in the clip file.
struct CMemoText {
    enum State { ABSENT = 0, HELD = 1, FILE_ONLY = 2 };
    State state = ABSENT;
    std::string value;
};

class CMemoImp : public virtual IMemo, public CComponentImp {
public:
    static constexpr unsigned long mx_ulLoadedPersonSize = 30;  // bytes kept after a load or save
    static constexpr unsigned long MAX_PERSON = 30;            // characters

    CMemoImp(unsigned long id, CRefer& clip, IMemoOwner& owner);
    ~CMemoImp() override;

    long GetMemoID(unsigned long& id) override;
    long GetOffset(unsigned long& offset) override;
    long SetOffset(unsigned long offset) override;
    long ClearOffset() override;
    long GetPerson(std::string& person) override;
    long SetPerson(const std::string& person) override;
    long ClearPerson() override;
    bool HasInvalidOffset() override;
    // After each save: long values go back to the clip file only.
    virtual void NotifySaving();

    // The loader's entry point: the same limit, no access check, long values kept file-only.
    long SetPersonImp(const std::string& person);
    unsigned long GetID() const { return mx_ulID; }
    bool IsPersonFileOnly() const { return mx_person.state == CMemoText::FILE_ONLY; }

protected:
    IMemoOwner& owner() { return mx_owner; }
    // The keep rule: a value over `kept` bytes is left in the clip file unless the clip keeps all.
    void keep(CMemoText& field, const std::string& value, unsigned long kept);
    long read(CMemoText& field, std::string& out, bool text, const char* function);

private:
    unsigned long mx_ulID;
    CValue<unsigned long> mx_offset;
    CMemoText mx_person;
    IMemoOwner& mx_owner;
};

class CTextMemoImp : public ITextMemo, public CMemoImp {
public:
    static constexpr unsigned long mx_ulLoadedTextSize = 100;
    static constexpr unsigned long MAX_TEXT = 1000;

    CTextMemoImp(unsigned long id, CRefer& clip, IMemoOwner& owner);
    ~CTextMemoImp() override;

    bool SetTextImp(ITextMemo* imp, CRefer* refer) override;
    long GetText(std::string& text) override;
    long SetText(const std::string& text) override;
    bool HasEmptyText() override;
    void NotifySaving() override;
    long SetTextImp(const std::string& text);
    bool IsTextFileOnly() const { return mx_text.state == CMemoText::FILE_ONLY; }

private:
    CMemoText mx_text;
};

class CVoiceMemoImp : public IVoiceMemo, public CMemoImp {
public:
    CVoiceMemoImp(unsigned long id, const std::string& fileName, bool creating, CRefer& clip,
                  IMemoOwner& owner);
    ~CVoiceMemoImp() override;

    bool SetVoiceImp(IVoiceMemo* imp, CRefer* refer) override;
    long GetFileName(std::string& name) override;
    long GetSamplingRate(unsigned long& rate) override;
    long SetSamplingRate(unsigned long rate) override;
    long GetBitsPerSample(unsigned long& bits) override;
    long SetBitsPerSample(unsigned long bits) override;
    long GetRecCondition(unsigned long& condition) override;
    long SetRecCondition(unsigned long condition) override;
    long ClearRecCondition() override;
    long FinishCreate() override;

    bool IsBeingCreated() const { return mx_bCreating; }
    void AddRefSubImp();
    void ReleaseSubImp();

    static long SetDefaultFormat(unsigned long samplingRate, unsigned long bitsPerSample);

protected:
    // The sub voice memo's reference holds none on the clip.
    unsigned long long referencesWithoutOwner() override { return mx_bHeldBySub ? 1 : 0; }

private:
    std::string mx_strFileName;
    CValue<unsigned long> mx_samplingRate;
    CValue<unsigned long> mx_bitsPerSample;
    CValue<unsigned long> mx_recCondition;
    bool mx_bCreating;
    bool mx_bHeldBySub = false;
};

class CSubVoiceMemoImp : public IVoiceMemo, public CComponentImp {
public:
    CSubVoiceMemoImp(const std::string& fileName, CRefer& clip, CVoiceMemoImp& voice);
    ~CSubVoiceMemoImp() override;

    long GetMemoID(unsigned long& id) override;
    long GetOffset(unsigned long& offset) override;
    long SetOffset(unsigned long offset) override;
    long ClearOffset() override;
    long GetPerson(std::string& person) override;
    long SetPerson(const std::string& person) override;
    long ClearPerson() override;
    bool HasInvalidOffset() override;
    bool SetVoiceImp(IVoiceMemo* imp, CRefer* refer) override;
    long GetFileName(std::string& name) override;
    long GetSamplingRate(unsigned long& rate) override;
    long SetSamplingRate(unsigned long rate) override;
    long GetBitsPerSample(unsigned long& bits) override;
    long SetBitsPerSample(unsigned long bits) override;
    long GetRecCondition(unsigned long& condition) override;
    long SetRecCondition(unsigned long condition) override;
    long ClearRecCondition() override;
    long FinishCreate() override;

private:
    std::string mx_strFileName;
    CVoiceMemoImp& mx_voice;
};

// The id of a new memo over the ids in use (at most 100 of 0 to 99): 0 for none, the largest
// plus one below 99, else the lowest free id. False when no id is free.
bool ChooseMemoID(const std::set<unsigned long>& used, unsigned long& id);

}  // namespace kivo_middle_clip_manager
