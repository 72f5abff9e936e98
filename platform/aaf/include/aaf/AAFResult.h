// Result codes of the host's AAF runtime. AAF's own failures carry facility 0x12
// (0x8012xxxx); a few generic codes are the component framework's.
#pragma once

#include "aaf/AAFTypes.h"

// Gives calls one signed result value whose sign alone tells success from failure. Zero is the
// success constant, and the failure constants all have the top bit set, which a signed 32-bit
// AAFRESULT holds as a negative number. Most are built by MakeAAFResult from a short code, while
// two generic ones are written out whole. Callers test the sign with the two macros first and
// compare against a named constant only when the cause matters.
#define AAFRESULT_SUCCEEDED(hr) ((hr) >= 0)
// Exact opposite of AAFRESULT_SUCCEEDED, so one of the two holds for any value. The argument is
// parenthesised and used once, so a call with side effects can be passed directly.
#define AAFRESULT_FAILED(hr) ((hr) < 0)

// ORs the code into the low half of the facility word: 0x0164 gives 0x80120164. The code must fit
// in 16 bits, since higher bits would merge into the facility and change it.
inline constexpr AAFRESULT MakeAAFResult(aafUInt32 code) {
    return static_cast<AAFRESULT>(0x80120000u | code);
}

inline constexpr AAFRESULT AAFRESULT_SUCCESS = 0;
// Written out whole because MakeAAFResult would OR in the facility and give 0x80124001 instead.
inline constexpr AAFRESULT AAFRESULT_NOT_IMPLEMENTED = static_cast<AAFRESULT>(0x80004001u);
inline constexpr AAFRESULT AAFRESULT_NOINTERFACE = static_cast<AAFRESULT>(0x80000004u);

// Files
inline constexpr AAFRESULT AAFRESULT_BADOPEN = MakeAAFResult(0x0017);
inline constexpr AAFRESULT AAFRESULT_FILE_NOT_FOUND = MakeAAFResult(0x0021);
inline constexpr AAFRESULT AAFRESULT_NEED_PRODUCT_IDENT = MakeAAFResult(0x0025);
inline constexpr AAFRESULT AAFRESULT_NOT_WRITEABLE = MakeAAFResult(0x0026);
inline constexpr AAFRESULT AAFRESULT_NOT_READABLE = MakeAAFResult(0x0027);
inline constexpr AAFRESULT AAFRESULT_NOT_OPEN = MakeAAFResult(0x0029);
inline constexpr AAFRESULT AAFRESULT_ALREADY_OPEN = MakeAAFResult(0x002A);

// Objects, properties and definitions
inline constexpr AAFRESULT AAFRESULT_OBJECT_NOT_FOUND = MakeAAFResult(0x00C0);
inline constexpr AAFRESULT AAFRESULT_OBJECT_ALREADY_ATTACHED = MakeAAFResult(0x00C1);
inline constexpr AAFRESULT AAFRESULT_OBJECT_NOT_ATTACHED = MakeAAFResult(0x00C2);
inline constexpr AAFRESULT AAFRESULT_ABSTRACT_CLASS = MakeAAFResult(0x00C3);
inline constexpr AAFRESULT AAFRESULT_BAD_TYPE = MakeAAFResult(0x00C4);
inline constexpr AAFRESULT AAFRESULT_BAD_SIZE = MakeAAFResult(0x00C5);
inline constexpr AAFRESULT AAFRESULT_BAD_PROP = MakeAAFResult(0x00C6);
inline constexpr AAFRESULT AAFRESULT_PROP_ALREADY_PRESENT = MakeAAFResult(0x00C7);
inline constexpr AAFRESULT AAFRESULT_PROPERTY_DUPLICATE = MakeAAFResult(0x00C8);
inline constexpr AAFRESULT AAFRESULT_DUPLICATE_DEF = MakeAAFResult(0x00C9);
inline constexpr AAFRESULT AAFRESULT_NOT_REGISTERED = MakeAAFResult(0x00CA);
inline constexpr AAFRESULT AAFRESULT_INVALID_OBJ = MakeAAFResult(0x00CB);
// Numbers have gaps, here from 0x00CB to 0x00CF, so a value can't be worked out from its place in
// the list.
inline constexpr AAFRESULT AAFRESULT_PROP_NOT_PRESENT = MakeAAFResult(0x00CF);

// Mobs, slots and references
inline constexpr AAFRESULT AAFRESULT_MOB_NOT_FOUND = MakeAAFResult(0x0100);
inline constexpr AAFRESULT AAFRESULT_DUPLICATE_MOBID = MakeAAFResult(0x0101);
inline constexpr AAFRESULT AAFRESULT_SLOT_NOT_FOUND = MakeAAFResult(0x0102);
inline constexpr AAFRESULT AAFRESULT_TRAVERSAL_NOT_POSS = MakeAAFResult(0x0103);
inline constexpr AAFRESULT AAFRESULT_INVALID_DATADEF = MakeAAFResult(0x0104);
inline constexpr AAFRESULT AAFRESULT_NOT_SOURCE_CLIP = MakeAAFResult(0x0105);
inline constexpr AAFRESULT AAFRESULT_NO_ESSENCE_DESC = MakeAAFResult(0x0106);
// Negative like other failures, so AAFRESULT_FAILED is true for it; a loop that takes it as a
// normal end must compare for it before the general test.
inline constexpr AAFRESULT AAFRESULT_NO_MORE_MOBS = MakeAAFResult(0x0110);
inline constexpr AAFRESULT AAFRESULT_NO_MORE_OBJECTS = MakeAAFResult(0x0111);

// Generic
inline constexpr AAFRESULT AAFRESULT_NOMEMORY = MakeAAFResult(0x0160);
inline constexpr AAFRESULT AAFRESULT_OVERFLOW64 = MakeAAFResult(0x0163);
inline constexpr AAFRESULT AAFRESULT_NULL_PARAM = MakeAAFResult(0x0164);
inline constexpr AAFRESULT AAFRESULT_ZERO_DIVIDE = MakeAAFResult(0x0165);
inline constexpr AAFRESULT AAFRESULT_ALREADY_INITIALIZED = MakeAAFResult(0x0166);
inline constexpr AAFRESULT AAFRESULT_NOT_INITIALIZED = MakeAAFResult(0x0167);
inline constexpr AAFRESULT AAFRESULT_INTERNAL_ERROR = MakeAAFResult(0x0168);
inline constexpr AAFRESULT AAFRESULT_ILLEGAL_VALUE = MakeAAFResult(0x016A);
inline constexpr AAFRESULT AAFRESULT_INVALID_PARAM = MakeAAFResult(0x016C);
inline constexpr AAFRESULT AAFRESULT_BADINDEX = MakeAAFResult(0x016E);
inline constexpr AAFRESULT AAFRESULT_SMALLBUF = MakeAAFResult(0x016F);
inline constexpr AAFRESULT AAFRESULT_BADRATE = MakeAAFResult(0x0170);
