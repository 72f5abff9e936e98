// Host strings. A string holds text of one kind (_lornUnicodeType) and converts on request;
// pointers it hands out stay valid until the string changes.
#pragma once

#include "lorn/lorn_unknown.h"

class ILornString : public ILornUnknown {
public:
    // Fills the string from another host string, as text of the given kind.
    virtual int32_t Assign(_lornUnicodeType type, ILornString* source) = 0;
    virtual _lornUnicodeType GetUnicodeType() = 0;
    // Code units of the current kind, terminator not counted.
    virtual uint32_t GetLength() = 0;
    // The NUL-terminated code units of the current kind.
    virtual const void* GetData() = 0;
    // Sets the text from wide characters, kept as text of the kind `type`.
    virtual int32_t SetCharacters(_lornUnicodeType type, const wchar_t* chars, uint32_t count) = 0;
    // Sets or appends code units of the kind `type`; count -1 means NUL-terminated.
    virtual int32_t SetText(_lornUnicodeType type, const void* data, int32_t count) = 0;
    virtual int32_t AppendText(_lornUnicodeType type, const void* data, int32_t count) = 0;
    virtual int32_t ConvertTo(_lornUnicodeType type) = 0;
    virtual uint32_t GetCodePointCount() = 0;
    virtual int32_t Clear() = 0;
    virtual const uint16_t* GetUTF16Text() = 0;
    virtual const wchar_t* GetWideText() = 0;
    // *result: negative, 0 or positive as this text orders before, equal to or after the other.
    virtual int32_t Compare(ILornString* other, int32_t* result) = 0;
    // Position (in code units of the current kind) of `what` at or after `start`, or -1.
    virtual int32_t Find(ILornString* what, int32_t start) = 0;
    // The NUL-terminated UTF-8 text.
    virtual const char* GetUTF8Text() = 0;

    // Slots 18 to 48: operations no component here calls; this host answers them "not implemented".
#define LORN_STRING_UNUSED_SLOT(n) \
    virtual int32_t UnusedSlot##n() { return LORN_E_NOTIMPL; }
    LORN_STRING_UNUSED_SLOT(18) LORN_STRING_UNUSED_SLOT(19) LORN_STRING_UNUSED_SLOT(20) LORN_STRING_UNUSED_SLOT(21)
    LORN_STRING_UNUSED_SLOT(22) LORN_STRING_UNUSED_SLOT(23) LORN_STRING_UNUSED_SLOT(24) LORN_STRING_UNUSED_SLOT(25)
    LORN_STRING_UNUSED_SLOT(26) LORN_STRING_UNUSED_SLOT(27) LORN_STRING_UNUSED_SLOT(28) LORN_STRING_UNUSED_SLOT(29)
    LORN_STRING_UNUSED_SLOT(30) LORN_STRING_UNUSED_SLOT(31) LORN_STRING_UNUSED_SLOT(32) LORN_STRING_UNUSED_SLOT(33)
    LORN_STRING_UNUSED_SLOT(34) LORN_STRING_UNUSED_SLOT(35) LORN_STRING_UNUSED_SLOT(36) LORN_STRING_UNUSED_SLOT(37)
    LORN_STRING_UNUSED_SLOT(38) LORN_STRING_UNUSED_SLOT(39) LORN_STRING_UNUSED_SLOT(40) LORN_STRING_UNUSED_SLOT(41)
    LORN_STRING_UNUSED_SLOT(42) LORN_STRING_UNUSED_SLOT(43) LORN_STRING_UNUSED_SLOT(44) LORN_STRING_UNUSED_SLOT(45)
    LORN_STRING_UNUSED_SLOT(46) LORN_STRING_UNUSED_SLOT(47) LORN_STRING_UNUSED_SLOT(48)
#undef LORN_STRING_UNUSED_SLOT
    // Slot 49: non-zero when the string holds no text.
    virtual uint32_t IsEmpty() = 0;

protected:
    ~ILornString() = default;
};
