// How the essence, relation and clip documents treat an item the clip model could not give:
// absent optional items are left out, absent required items fail a complete save only, and any
// other failure is internal. Failures travel as a DocException up to the document's SetClip.
#pragma once

#include <string>

#include <hollin/xml/xml_document.h>

namespace kivo_middle_clip_manager {

// Raised inside the documents; never leaves their SetClip.
struct DocException {
    long code;
};

class SaveErrorDecider {
public:
    explicit SaveErrorDecider(bool strict) : mx_bStrict(strict) {}

    // 0 gives true; 0xFFFCFFFA gives false when lenient, else logs the missing item under the
    // caller's name and raises 0xFFFCFFFA; any other code raises 0xFFFCFFFF.
    bool ThrowIfError(long code, const char* item, const char* function, const char* file,
                      int line) const;
    // 0 gives true, 0xFFFCFFFA false, any other code raises 0xFFFCFFFF.
    bool ThrowIfErrorOption(long code, const char* function, const char* file, int line) const;

    // The two raises, for callers outside the decider's rule.
    [[noreturn]] static void ThrowMissing(const char* item, const char* function, const char* file,
                                          int line);
    // A fixed message and 0xFFFCFFFA: a clip the schema cannot hold.
    [[noreturn]] static void ThrowRefused(const char* message, const char* function,
                                          const char* file, int line);
    [[noreturn]] static void ThrowInternal(long code, const char* function, const char* file,
                                           int line);

private:
    bool mx_bStrict;
};

// An element with a text the clip model handed over: XML cannot carry every string (C0 controls,
// invalid UTF-8), and one such text would make the whole file unreadable, so it fails the save
// with 0xFFFCFFFE naming the element instead.
void SetCheckedElement(CXMLDocument& document, const std::string& name, const std::string& text,
                       const char* function, const char* file, int line);

}  // namespace kivo_middle_clip_manager

#define DOC_REQUIRED(decider, code, item) \
    (decider).ThrowIfError((code), (item), __func__, __FILE_NAME__, __LINE__)
#define DOC_OPTIONAL(decider, code) (decider).ThrowIfErrorOption((code), __func__, __FILE_NAME__, __LINE__)
#define DOC_INTERNAL(code) \
    ::kivo_middle_clip_manager::SaveErrorDecider::ThrowInternal((code), __func__, __FILE_NAME__, __LINE__)
#define DOC_MISSING(item) \
    ::kivo_middle_clip_manager::SaveErrorDecider::ThrowMissing((item), __func__, __FILE_NAME__, __LINE__)
#define DOC_REFUSED(message) \
    ::kivo_middle_clip_manager::SaveErrorDecider::ThrowRefused((message), __func__, __FILE_NAME__, __LINE__)
#define DOC_TEXT(document, name, text) \
    ::kivo_middle_clip_manager::SetCheckedElement((document), (name), (text), __func__, __FILE_NAME__, __LINE__)
