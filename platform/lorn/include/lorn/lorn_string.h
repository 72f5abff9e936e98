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

protected:
    ~ILornString() = default;
};
