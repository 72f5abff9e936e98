// Handles of the text and voice memos. A memo handle binds two parts: the memo part (id, offset,
// person) and the text or voice part; each part holds its own reference. Bound to nothing, a
// handle answers 0xFFFCFFF6 (false for the two questions).
#pragma once

#include <hollin/items.h>

namespace kivo_middle_clip_manager {

class CMemo : public virtual IMemo {
public:
    CMemo() = default;
    CMemo(const CMemo& other);
    CMemo& operator=(const CMemo& other);
    ~CMemo() override;

    long GetMemoID(unsigned long& id) override;
    long GetOffset(unsigned long& offset) override;
    long SetOffset(unsigned long offset) override;
    long ClearOffset() override;
    long GetPerson(std::string& person) override;
    long SetPerson(const std::string& person) override;
    long ClearPerson() override;
    bool HasInvalidOffset() override;
    virtual bool SetImp(IMemo* imp, CRefer* refer);
    virtual void release();

private:
    IMemo* mx_pMemo = nullptr;
    CRefer* mx_pMemoRefer = nullptr;
};

class CTextMemo : public ITextMemo, public CMemo {
public:
    CTextMemo() = default;
    CTextMemo(const CTextMemo& other);
    CTextMemo& operator=(const CTextMemo& other);
    ~CTextMemo() override;

    bool SetTextImp(ITextMemo* imp, CRefer* refer) override;
    long GetText(std::string& text) override;
    long SetText(const std::string& text) override;
    bool HasEmptyText() override;
    void release() override;

private:
    ITextMemo* mx_pText = nullptr;
    CRefer* mx_pTextRefer = nullptr;
};

class CVoiceMemo : public IVoiceMemo, public CMemo {
public:
    CVoiceMemo() = default;
    CVoiceMemo(const CVoiceMemo& other);
    CVoiceMemo& operator=(const CVoiceMemo& other);
    ~CVoiceMemo() override;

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
    void release() override;

    // The format every new voice memo starts with: only 12000 samples per second of 16 bits.
    static long SetDefaultFormat(unsigned long samplingRate, unsigned long bitsPerSample);

private:
    IVoiceMemo* mx_pVoice = nullptr;
    CRefer* mx_pVoiceRefer = nullptr;
};

}  // namespace kivo_middle_clip_manager
