// What the Pemmit components share: failures thrown inside become results, reported ones are
// logged with the reporting line and class.
#pragma once

#include <vector>

#include "drusk/vesk_string.h"
#include "frame/lorn_guard.h"
#include "lorn/lorn_types.h"
#include "lorn/lorn_xml.h"

struct aafProductIdentification_t;

namespace Vesk::Impl {

// Writes a non-zero `result` as the plug-in's failure record and answers it.
int32_t ReportFailure(int32_t result, int line, const char* source) noexcept;

// Guarded, then reported.
template <class Action>
int32_t Reported(int line, const char* source, Action action) noexcept {
    return ReportFailure(Guarded(action), line, source);
}

// Guarded for InternalQueryInterface: an interface the component does not have is an answer that
// callers probe for (a host asks every component whether it is a volume), so only other results
// are reported.
template <class Action>
int32_t ReportedQuery(int line, const char* source, Action action) noexcept {
    const int32_t result = Guarded(action);
    return result == LORN_E_NOINTERFACE ? result : ReportFailure(result, line, source);
}

// A failed AAF call, thrown by PEMMIT_AAF with its line for the caller's failure record.
struct AAFFailure {
    int32_t result;
    int line;
};

inline void CheckAAF(int32_t result, int line) {
    if (result < 0) {
        throw AAFFailure{result, line};
    }
}

// The identification of the transient AAF files the bundle makes.
aafProductIdentification_t* PemmitIdentification();

// Appends the text of every element reached from `element` by the "/"-separated tag path, in
// document order. Path components match whole tag names. 1 when `element` itself does not match,
// 0 when it does, negative on a failure (logged for `source` at each level).
int32_t CollectXmlText(UTIL::ILornXmlDomElement* element, const VeskString& path, std::vector<VeskString>& out,
                       const char* source) noexcept;

}  // namespace Vesk::Impl

#define PEMMIT_AAF(call) ::Vesk::Impl::CheckAAF((call), __LINE__)
