/*
 * Matches a stream of expat events against a linked table of elements, with mx_pCurrent marking
 * the element that is open or expected next. Start tags move it down or forward and end tags move
 * it forward or back up, while ErrorNoElementTree reports the required leaves that were passed
 * over. A subtree with its own loader is handed over by switching the parser's user data, and
 * ReturnToParentLoader switches back and passes the end tag on. The status travels from child to
 * parent on a normal end and on a fatal stop, so the root loader's status covers the whole
 * document.
 */
#include "XMLLoader.h"

#include <cassert>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "ClipImp.h"
#include "hollin/clip_error.h"
#include "hollin/config.h"
#include "mostel/log.h"

namespace kivo_middle_clip_manager {

namespace {

// The first pass only measures, and it uses up its va_list, so it works on a copy and leaves args
// for the second. A failed or empty format gives an empty string.
std::string Format(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0) return std::string();
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

void Write(const char* function, int level, const std::string& message) {
    kivo_middle_common::Log log("", function, __FILE_NAME__, __LINE__, level);
    log.SetMessage("%s", message.c_str());
}

}  // namespace

// Names are cut to 31 characters plus the terminator. A longer table name would not equal the full
// tag when StartElement compares them.
CXMLLoader::Element::Element(int elementId, const char* pcName) : id(elementId) {
    assert(pcName != 0 && "pcName != 0");
    std::strncpy(name, pcName ? pcName : "", sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
}

void CXMLLoader::Element::SetChild(Element& e) {
    e.parent = this;
    child = &e;
}

// The parent is copied at link time, so an element must already hang under its parent before
// siblings are chained to it.
void CXMLLoader::Element::SetNext(Element& e) {
    e.parent = parent;
    next = &e;
}

CXMLLoader::RelationBuilder& CXMLLoader::RelationBuilder::SetChild(Element& e) {
    mx_pCurrent->SetChild(e);
    mx_stack.push_back(mx_pCurrent);
    mx_pCurrent = &e;
    return *this;
}

CXMLLoader::RelationBuilder& CXMLLoader::RelationBuilder::SetNext(Element& e) {
    mx_pCurrent->SetNext(e);
    mx_pCurrent = &e;
    return *this;
}

CXMLLoader::RelationBuilder& CXMLLoader::RelationBuilder::Pop() {
    if (!mx_stack.empty()) {
        mx_pCurrent = mx_stack.back();
        mx_stack.pop_back();
    }
    return *this;
}

// pRoot points into the subclass, whose members are constructed after this base, so the address is
// stored here and not followed.
CXMLLoader::CXMLLoader(XML_Parser parser, CClipImp& clip, CClipError& error,
                       unsigned long configuration, Element* pRoot)
    : mx_parser(parser),
      mx_pCurrent(pRoot),
      mx_clip(clip),
      mx_error(error),
      mx_iVersion(XML_VERSION_1_0),
      mx_ulConfiguration(configuration),
      mx_bQuiet(clip.KeepsAllTexts()),
      mx_lStatus(0),
      mx_ulSkipDepth(0),
      mx_pParentLoader(nullptr),
      mx_pChildLoader(nullptr),
      mx_bTextInterrupted(false) {}

CXMLLoader::CXMLLoader(Argument& argument, Element* pRoot)
    : mx_parser(argument.parser),
      mx_pCurrent(pRoot),
      mx_clip(argument.clip),
      mx_error(argument.error),
      mx_iVersion(argument.version),
      mx_ulConfiguration(argument.configuration),
      mx_bQuiet(argument.clip.KeepsAllTexts()),
      mx_lStatus(0),
      mx_ulSkipDepth(0),
      mx_pParentLoader(argument.parent),
      mx_pChildLoader(nullptr),
      mx_bTextInterrupted(false) {}

CXMLLoader::~CXMLLoader() { delete mx_pChildLoader; }

// expat may still deliver an event of the tag in hand after XML_StopParser, such as the end of an
// empty element, so the event methods ask here before they touch the table.
bool CXMLLoader::isStopped() const {
    XML_ParsingStatus status;
    XML_GetParsingStatus(mx_parser, &status);
    return status.parsing == XML_FINISHED;
}

void CXMLLoader::StartElement(const char* pName, const char** ppAtts) {
    assert(pName != 0 && "pName != 0");
    if (isStopped()) return;
    // Inside an unknown element only the depth is counted. For an unknown X that holds one Y it
    // goes 1, 2, 1, 0, and matching resumes after X ends.
    if (mx_ulSkipDepth > 0) {
        ++mx_ulSkipDepth;
        return;
    }
    // An open current element is either a leaf or a parent whose last child has ended, so no
    // further tag can fit. Inside a leaf the tag also spoils the text collected around it.
    if (mx_pCurrent->open) {
        if (isLeaf(mx_pCurrent)) mx_bTextInterrupted = true;
        UnknownElement(pName);
        return;
    }
    if (std::strcmp(pName, mx_pCurrent->name) == 0) {
        StartFitElement(pName, ppAtts);
    } else {
        StartNonFitElement(pName, ppAtts);
    }
}

void CXMLLoader::StartFitElement(const char* pName, const char** ppAtts) {
    Element* e = mx_pCurrent;
    e->open = true;
    // The previous child is deleted only now, because a finished child is still on the call stack
    // while it calls the parent's EndElement. The pointer is cleared before CreateLoader so that
    // an exception there cannot lead to a second delete. The start tag is then replayed to the
    // child, whose root element must carry the same name.
    if (e->childLoader) {
        delete mx_pChildLoader;
        mx_pChildLoader = nullptr;
        mx_pChildLoader = CreateLoader(e->id);
        if (!mx_pChildLoader) {
            memoryFailure(__func__);
            return;
        }
        if (isStopped()) return;  // the child's construction hit a fatal fault
        XML_SetUserData(mx_parser, mx_pChildLoader);
        mx_pChildLoader->StartElement(pName, ppAtts);
        return;
    }
    // StartLoader may change the table, as the audio loader does when it drops its children, so
    // e->child is read only after it has run.
    if (!e->parent) {
        StartLoader();
        if (isStopped()) return;
    }
    if (e->attributes) {
        ProcAttrValue(e->id, ppAtts);
        if (isStopped()) return;
    } else if (ppAtts && ppAtts[0]) {
        UnknownAttribute(__func__, std::string("Found unknown attribute at ") + e->name + " element.");
    }
    if (e->child) {
        mx_pCurrent = e->child;
    } else {
        mx_strText.clear();
    }
}

// The search only goes forward, so the order of the table is enforced. If ClipName is expected and
// Duration arrives, ClipName and GlobalClipID are reported as missing, then the second
// StartElement call opens Duration. A tag that lies behind mx_pCurrent counts as unknown.
void CXMLLoader::StartNonFitElement(const char* pName, const char** ppAtts) {
    for (Element* match = mx_pCurrent->next; match; match = match->next) {
        if (std::strcmp(pName, match->name) != 0) continue;
        for (Element* e = mx_pCurrent; e != match; e = e->next) {
            if (!ErrorNoElementTree(e)) {
                memoryFailure(__func__);
                return;
            }
            if (isStopped()) return;
        }
        mx_pCurrent = match;
        StartElement(pName, ppAtts);
        return;
    }
    if (mx_pCurrent->parent) {
        UnknownElement(pName);
        return;
    }
    mx_error.xmlBroken = 1;
    mx_lStatus = XML_LOAD_BROKEN;
    if (!mx_error.invalidVersion && !mx_bQuiet) {
        Write(__func__, kivo_middle_common::LOG_NOTICE, "KivoMain element doesn't exist.");
    }
    TerminateForFatalError();
}

// unknownItem is recorded even for an unsupported version, but status and notice are held back
// then. The depth of 1 stands for the unknown tag itself, so its own end tag brings the count to
// zero.
void CXMLLoader::UnknownElement(const char* pName) {
    mx_error.unknownItem = 1;
    if (!mx_error.invalidVersion) {
        setContentStatus();
        if (!mx_bQuiet) {
            Write("StartElement", kivo_middle_common::LOG_NOTICE,
                  std::string("Found unknown element(") + pName + ").");
        }
    }
    mx_ulSkipDepth = 1;
}

void CXMLLoader::UnknownAttribute(const char* function, const std::string& message) {
    mx_error.unknownItem = 1;
    if (mx_error.invalidVersion) return;
    setContentStatus();
    if (isLogOutput()) Write(function, kivo_middle_common::LOG_NOTICE, message);
}

void CXMLLoader::CharData(const char* data, int length) {
    if (isStopped() || mx_ulSkipDepth > 0 || length <= 0) return;
    if (!mx_pCurrent->open || mx_pCurrent->child) return;
    // One byte beyond the cap is kept, so an overlong text never passes as a shorter valid one.
    const std::size_t room = mxs_ulMaxText + 1 - std::min(mx_strText.size(), mxs_ulMaxText + 1);
    // expat may deliver one text in several pieces, hence the append. With 65530 bytes held and 20
    // arriving, room is 65537 - 65530 = 7, and the text stays at 65537 bytes from then on.
    mx_strText.append(data, std::min(room, static_cast<std::size_t>(length)));
}

// An end tag belongs to the current element if that is open, and otherwise to its parent. An
// element whose count is used up keeps open set, which lets the EndLoader methods tell later
// whether it occurred.
void CXMLLoader::EndElement() {
    if (isStopped()) return;
    if (mx_ulSkipDepth > 0) {
        --mx_ulSkipDepth;
        return;
    }
    Element* e = mx_pCurrent;
    if (!e->open) {
        // The parent's end tag came while a child was still expected.
        for (Element* missing = e; missing; missing = missing->next) {
            if (!ErrorNoElementTree(missing)) {
                memoryFailure(__func__);
                return;
            }
            if (isStopped()) return;
        }
        ReturnToParentElement();
        // The same tag still has to close the parent, hence the second call. For a root element
        // mx_pCurrent does not move, and ReturnToParentLoader has already passed the tag on.
        if (mx_pCurrent != e) EndElement();
        return;
    }
    if (isLeaf(e)) {
        // A leaf with a tag nested in it counts as absent: it is reported if required, its text
        // does not reach ProcValue, and open is cleared.
        if (mx_bTextInterrupted) {
            mx_bTextInterrupted = false;
            if (!ErrorNoElementTree(e)) {
                memoryFailure(__func__);
                return;
            }
            e->open = false;
        } else {
            ProcValue(e->id);
        }
        if (isStopped()) return;
    }
    // With a count of 16 the element stays current after its first 15 ends, ready for another
    // start tag, and is no longer required after the first. The 16th end moves on, so a 17th start
    // tag is unknown.
    if (e->count > 0) --e->count;
    if (e->count == 0) {
        if (e->next) {
            mx_pCurrent = e->next;
        } else {
            ReturnToParentElement();
        }
    } else {
        e->required = false;
        e->open = false;
    }
}

void CXMLLoader::ReturnToParentElement() {
    if (mx_pCurrent->parent) {
        mx_pCurrent = mx_pCurrent->parent;
        return;
    }
    ReturnToParentLoader();
}

// EndLoader comes first because its checks can still change the status that is passed up. The user
// data must be switched before the parent's EndElement, which may itself end that loader and
// switch to one further up.
void CXMLLoader::ReturnToParentLoader() {
    EndLoader();
    if (!mx_pParentLoader) return;
    if (mx_lStatus != 0) mx_pParentLoader->mx_lStatus = mx_lStatus;
    if (isStopped()) return;
    XML_SetUserData(mx_parser, mx_pParentLoader);
    mx_pParentLoader->EndElement();
}

// Only leaves are reported: a missing parent shows through its required children, and an optional
// element hides everything below it. For a subtree with its own loader a child is created just to
// walk its table, without StartLoader or EndLoader. False means that such a child could not be
// created.
bool CXMLLoader::ErrorNoElementTree(Element* e) {
    if (!e->required) return true;
    if (e->child) {
        for (Element* c = e->child; c; c = c->next) {
            if (!ErrorNoElementTree(c)) return false;
        }
        return true;
    }
    if (e->childLoader) {
        delete mx_pChildLoader;
        mx_pChildLoader = nullptr;
        mx_pChildLoader = CreateLoader(e->id);
        if (!mx_pChildLoader) return false;
        const bool done = mx_pChildLoader->ErrorNoElementTree(mx_pChildLoader->mx_pCurrent);
        if (mx_pChildLoader->mx_lStatus != 0) mx_lStatus = mx_pChildLoader->mx_lStatus;
        return done;
    }
    ErrorNoElement(e->id);
    return true;
}

// Ancestors handle no further tags after the stop, so the status is written to each of them here.
// XML_FALSE makes the stop final, which is the state isStopped looks for.
void CXMLLoader::TerminateForFatalError() {
    for (CXMLLoader* loader = this; loader->mx_pParentLoader; loader = loader->mx_pParentLoader) {
        loader->mx_pParentLoader->mx_lStatus = loader->mx_lStatus;
    }
    XML_StopParser(mx_parser, XML_FALSE);
}

// The first match supplies the value and the other pairs are reported as unknown. On false, value
// is left as it was.
bool CXMLLoader::GetAttrValue(const char** ppAtts, const char* pName, std::string& value) {
    assert(ppAtts != 0 && "ppAtts != 0");
    bool found = false;
    for (const char** pair = ppAtts; pair && pair[0]; pair += 2) {
        if (!found && std::strcmp(pair[0], pName) == 0) {
            value = pair[1];
            found = true;
            continue;
        }
        UnknownAttribute(__func__, std::string("Found unknown attribute(") + pair[1] + ").");
    }
    return found;
}

bool CXMLLoader::isLogOutput() const { return !mx_error.invalidVersion && !mx_bQuiet; }

Config* CXMLLoader::getConfiguration() const { return GetConfiguration(mx_ulConfiguration); }

long CXMLLoader::getCurrentByteIndex() const {
    return static_cast<long>(XML_GetCurrentByteIndex(mx_parser));
}

void CXMLLoader::setContentStatus() {
    if (mx_lStatus == 0 || mx_lStatus == XML_LOAD_CONTENT_ERROR) {
        mx_lStatus = XML_LOAD_CONTENT_ERROR;
    }
}

void CXMLLoader::invalidValue(const char* function, const char* name, const std::string& text) {
    contentError(function, "%s in XML file is invalid(value = \"%s\").", name, text.c_str());
}

void CXMLLoader::invalidNumber(const char* function, const char* name, unsigned long value) {
    contentError(function, "%s in XML file is invalid(value = %lu).", name, value);
}

void CXMLLoader::invalidNumber64(const char* function, const char* name,
                                 unsigned long long value) {
    contentError(function, "%s in XML file is invalid(value = %llu).", name, value);
}

void CXMLLoader::missingElement(const char* function, const char* name) {
    contentError(function, "%s doesn't exist in XML file.", name);
}

// False covers both success and a fatal fault, so a caller that goes on must ask isStopped as
// well.
bool CXMLLoader::refusedText(const char* function, long result, const char* name,
                             const std::string& text) {
    if (result == static_cast<long>(0xFFFCFFFE)) {
        invalidValue(function, name, text);
        return true;
    }
    if (result != 0) fatalFault(function, result);
    return false;
}

bool CXMLLoader::refusedNumber(const char* function, long result, const char* name,
                               unsigned long value) {
    if (result == static_cast<long>(0xFFFCFFFE)) {
        invalidNumber(function, name, value);
        return true;
    }
    if (result != 0) fatalFault(function, result);
    return false;
}

void CXMLLoader::contentError(const char* function, const char* format, ...) {
    setContentStatus();
    if (!isLogOutput()) return;
    va_list args;
    va_start(args, format);
    logNotice(function, format, args);
    va_end(args);
}

void CXMLLoader::logNotice(const char* function, const char* format, va_list args) {
    Write(function, kivo_middle_common::LOG_NOTICE, Format(format, args));
}

// Unlike the notices, these records are written for an unsupported version too.
void CXMLLoader::logError(const char* function, const char* format, ...) {
    if (mx_bQuiet) return;
    va_list args;
    va_start(args, format);
    Write(function, kivo_middle_common::LOG_ERROR, Format(format, args));
    va_end(args);
}

// mx_lStatus must be set before TerminateForFatalError, which copies it to the parents.
void CXMLLoader::fatalFault(const char* function, long code) {
    if (code == static_cast<long>(0xFFFCFFFC)) {
        memoryFailure(function);
        return;
    }
    mx_lStatus = 0xFFFCFFFF;
    logError(function, "Hollin module error occurred(errCode = 0x%lx).",
             static_cast<unsigned long>(code));
    TerminateForFatalError();
}

void CXMLLoader::memoryFailure(const char* function) {
    mx_lStatus = 0xFFFCFFFC;
    logError(function, "Can't allocate memory.");
    TerminateForFatalError();
}

// The cast needs a void pointer made from a CXMLLoader pointer, which is what the loaders pass to
// XML_SetUserData.
void XMLCALL CXMLHandler::StartElement(void* loader, const char* name, const char** atts) {
    assert(loader != 0 && "loader != 0");
    static_cast<CXMLLoader*>(loader)->StartElement(name, atts);
}

void XMLCALL CXMLHandler::EndElement(void* loader, const char*) {
    assert(loader != 0 && "loader != 0");
    static_cast<CXMLLoader*>(loader)->EndElement();
}

void XMLCALL CXMLHandler::CharData(void* loader, const char* data, int length) {
    assert(loader != 0 && "loader != 0");
    static_cast<CXMLLoader*>(loader)->CharData(data, length);
}

}  // namespace kivo_middle_clip_manager
