// Named statuses with fixed English texts, and the one exception class of the library.
#pragma once

#include <stdexcept>
#include <string>

namespace merrow_ulvin {

// Pairs each named failure with a text and lets code throw it as an exception. The statuses are
// shared static objects, and CUlvinError carries only a pointer to one, so copying an exception
// while it propagates copies no status text. A handler reads the text through GetStatus, which
// returns its own copy.
class CUlvinStatus {
public:
    // Explicit, so a bare string can't silently become a temporary status where CUlvinError
    // expects a lasting one.
    explicit CUlvinStatus(const std::string& text) : m_Status(text) {}
    virtual ~CUlvinStatus() = default;
    std::string GetStatus() const { return m_Status; }

    // The class is still incomplete here, so these are declarations only; each constant needs one
    // definition in a source file.
    static const CUlvinStatus ERROR_UNDEFINED_BEHAVIOR_HAPPEND;
    static const CUlvinStatus ERROR_RUNTIME_ERROR;
    static const CUlvinStatus ERROR_FAILED_MAKEDIRECTORY;
    static const CUlvinStatus ERROR_FAILED_MAKE_INFOCAB;
    static const CUlvinStatus ERROR_FAILED_MAKE_DATACAB;
    static const CUlvinStatus ERROR_FAILED_MAKE_ARCHIVE;
    static const CUlvinStatus ERROR_FAILED_EXTRACT;
    static const CUlvinStatus ERROR_FAILED_ENCODE;
    static const CUlvinStatus ERROR_FAILED_DECODE;
    static const CUlvinStatus ERROR_FAILED_BIND;
    static const CUlvinStatus ERROR_FAILED_UNBIND;
    static const CUlvinStatus ERROR_FAILED_ENCODED_INFOX;
    static const CUlvinStatus ERROR_FAILED_ENCODED_DATAX;
    static const CUlvinStatus ERROR_FAILED_DECODED_INFOX;
    static const CUlvinStatus ERROR_FAILED_DECODED_DATAX;
    static const CUlvinStatus ERROR_FAILED_BIND_INFOX;
    static const CUlvinStatus ERROR_FAILED_BIND_DATAX;
    static const CUlvinStatus ERROR_FAILED_UNBIND_INFOX;
    static const CUlvinStatus ERROR_FAILED_UNBIND_DATAX;
    static const CUlvinStatus ERROR_FAILED_LOAD_CONDITION;
    static const CUlvinStatus ERROR_FAILED_LOAD_STARTUP;
    static const CUlvinStatus ERROR_FAILED_LOAD_LANGUAGES;
    static const CUlvinStatus ERROR_LANGUAGESXML_MUSTBEEXIST;
    static const CUlvinStatus ERROR_FALLBACKCODE_MUSTBEEXIST;
    static const CUlvinStatus ERROR_ULVINSTRINGTABLE_MUSTBEEXIST;

private:
    std::string m_Status;
};

class CUlvinError : public std::runtime_error {
public:
    CUlvinError() : CUlvinError(CUlvinStatus::ERROR_UNDEFINED_BEHAVIOR_HAPPEND) {}
    // Keeps the address of the status, which must therefore outlive the exception, as the static
    // constants do. The base gets an empty text, so what() returns "" and handlers catching
    // std::exception see no message.
    explicit CUlvinError(const CUlvinStatus& status) : std::runtime_error(""), m_Status(&status) {}
    std::string GetStatus() const { return m_Status->GetStatus(); }

private:
    const CUlvinStatus* m_Status;
};

}  // namespace merrow_ulvin
