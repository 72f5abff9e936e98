// The error rule of the clip documents.
#include "SaveErrorDecider.h"

#include <cassert>

#include <hollin/clip_status.h>
#include <hollin/xml/xml_convert.h>
#include <mostel/log.h>

namespace kivo_middle_clip_manager {

namespace {

// Turns the status codes of the clip model into a boolean or a DocException, and logs the reason
// before each raise. ThrowIfError and ThrowIfErrorOption sort the code and hand failures to the
// static raising functions, which carry the caller's function, file and line into the log.
// SetCheckedElement applies the same log-then-raise pattern to text and touches the document only
// once the text has passed.
void logAt(const char* function, const char* file, int line, const char* format,
           const char* value) {
    kivo_middle_common::Log log("", function, file, line, kivo_middle_common::LOG_ERROR);
    log.SetMessage(format, value);
}

}  // namespace

void SaveErrorDecider::ThrowMissing(const char* item, const char* function, const char* file,
                                    int line) {
    logAt(function, file, line, "Fail to save because %s doesn't exist.", item);
    throw DocException{CLIP_ERR_NOT_SET};
}

void SaveErrorDecider::ThrowRefused(const char* message, const char* function, const char* file,
                                    int line) {
    // The message goes in as an argument, not as the format, so a percent sign in it is not read
    // as a conversion.
    logAt(function, file, line, "%s", message);
    throw DocException{CLIP_ERR_NOT_SET};
}

// The original code survives only in the log; the exception carries CLIP_ERR_INTERNAL whatever
// came in.
void SaveErrorDecider::ThrowInternal(long code, const char* function, const char* file, int line) {
    {
        kivo_middle_common::Log log("", function, file, line, kivo_middle_common::LOG_ERROR);
        log.SetMessage("Hollin module error occurred(errCode = 0x%lx).",
                       static_cast<unsigned long>(code));
    }
    throw DocException{CLIP_ERR_INTERNAL};
}

bool SaveErrorDecider::ThrowIfError(long code, const char* item, const char* function,
                                    const char* file, int line) const {
    assert(item != 0 && "tag != 0");
    assert(function != 0 && "function != 0");
    assert(file != 0 && "file != 0");
    if (code == CLIP_SUCCESS) return true;
    // Tested before the strict setting, so that a lenient decider excuses an absent item but no
    // other failure. The method needs no return at its end because both raising functions are
    // noreturn.
    if (code != CLIP_ERR_NOT_SET) ThrowInternal(code, function, file, line);
    if (!mx_bStrict) return false;
    ThrowMissing(item, function, file, line);
}

bool SaveErrorDecider::ThrowIfErrorOption(long code, const char* function, const char* file,
                                          int line) const {
    assert(function != 0 && "function != 0");
    assert(file != 0 && "file != 0");
    if (code == CLIP_SUCCESS) return true;
    if (code == CLIP_ERR_NOT_SET) return false;
    ThrowInternal(code, function, file, line);
}

void SetCheckedElement(CXMLDocument& document, const std::string& name, const std::string& text,
                       const char* function, const char* file, int line) {
    if (!CXMLConvert::IsXMLText(text)) {
        logAt(function, file, line, "Fail to save because %s holds a text XML cannot carry.",
              name.c_str());
        throw DocException{CLIP_ERR_INVALID_ARG};
    }
    document.SetElement(name, text);
}

}  // namespace kivo_middle_clip_manager
