// The element loader framework: a loader owns the table of one subtree of the clip XML, checks
// every start and end tag the stream parser delivers against it, collects the text of leaves,
// hands values to its subclass as each leaf ends and whole subtrees to child loaders, and records
// missing, unknown and invalid items in the clip's error record while the parse goes on.
//
// Only the loader that is the parser's user data receives events; it switches to a child loader
// at the child's start tag and back when the child's root element ends.
#pragma once

#include <expat.h>

#include <cstdarg>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "hollin/xml/xml_convert.h"

namespace kivo_middle_clip_manager {

class CClipImp;
class CClipError;
class Config;

// Results of the clip XML reader besides the clip model's own codes.
enum : long {
    XML_LOAD_CONTENT_ERROR = 0xFFFCFFF3,  // read; content errors are in the error record
    XML_LOAD_BROKEN = 0xFFFCFFF4,         // not a clip XML, or unreadable
    XML_LOAD_NO_FILE = 0xFFFCFFF5,        // no reader could be opened
    XML_LOAD_EMPTY_VIDEO = 0xFFFCFFE0,    // a video handle bound to an empty video
    XML_LOAD_USER_AREA = 0xFFFCFFDE,      // the user area could not be read
};

class CXMLLoader {
public:
    class Element {
    public:
        Element(int id, const char* pcName);
        Element(const Element&) = delete;
        Element& operator=(const Element&) = delete;

        void SetChild(Element& child);
        void SetNext(Element& next);

        int id;
        char name[32];
        bool required = false;
        bool attributes = false;
        bool childLoader = false;
        bool open = false;
        unsigned long count = 1;
        Element* parent = nullptr;
        Element* child = nullptr;
        Element* next = nullptr;
    };

    struct Argument {
        XML_Parser parser;
        CXMLLoader* parent;
        CClipImp& clip;
        CClipError& error;
        int version;
        unsigned long configuration;
    };

    // Links a table inside a constructor: SetChild descends, SetNext goes to a sibling, Pop
    // climbs back to where the last SetChild descended from.
    class RelationBuilder {
    public:
        explicit RelationBuilder(Element& root) : mx_pCurrent(&root) {}
        RelationBuilder& SetChild(Element& e);
        RelationBuilder& SetNext(Element& e);
        RelationBuilder& Pop();

    private:
        std::vector<Element*> mx_stack;
        Element* mx_pCurrent;
    };

    CXMLLoader(XML_Parser parser, CClipImp& clip, CClipError& error, unsigned long configuration,
               Element* pRoot);
    CXMLLoader(Argument& argument, Element* pRoot);
    virtual ~CXMLLoader();
    CXMLLoader(const CXMLLoader&) = delete;
    CXMLLoader& operator=(const CXMLLoader&) = delete;

    // The parser's three events.
    void StartElement(const char* pName, const char** ppAtts);
    void EndElement();
    void CharData(const char* data, int length);

    long GetStatus() const { return mx_lStatus; }

    // Longest text a leaf collects; beyond it the rest is dropped, so the leaf cannot be valid
    // (no text of the document may be longer than 1000 characters) and memory stays bounded.
    static constexpr std::size_t mxs_ulMaxText = 64 * 1024;

protected:
    virtual void ProcValue(int id) = 0;
    virtual void ProcAttrValue(int id, const char** ppAtts) = 0;
    virtual void ErrorNoElement(int id) = 0;
    virtual CXMLLoader* CreateLoader(int id) = 0;
    virtual void StartLoader() = 0;
    virtual void EndLoader() = 0;

    template <typename T, typename... Extra>
    T* newLoader(Extra&&... extra) {
        Argument argument{mx_parser, this, mx_clip, mx_error, mx_iVersion, mx_ulConfiguration};
        return new T(argument, static_cast<Extra&&>(extra)...);
    }

    bool GetAttrValue(const char** ppAtts, const char* pName, std::string& value);
    bool ErrorNoElementTree(Element* pElement);
    void ReturnToParentElement();
    void ReturnToParentLoader();
    void TerminateForFatalError();

    // The end checks of "ClipMetadata" against the clip's files; the root loader runs them too
    // when the document has no "ClipMetadata" element.
    void endLoaderMemo(const std::set<unsigned long>& ids);
    void endLoaderThumbnail();
    void endLoaderProxy();

    bool isLogOutput() const;
    bool isLongGop() const { return mx_ulConfiguration == 1; }
    Config* getConfiguration() const;
    long getCurrentByteIndex() const;
    // The parser was stopped: nothing more may be done for this document.
    bool isStopped() const;

    // The handler convention. The caller sets the item's flag first; these record the status and
    // write the notice (only while isLogOutput()) under the caller's function name.
    void invalidValue(const char* function, const char* name, const std::string& text);
    void invalidNumber(const char* function, const char* name, unsigned long value);
    void invalidNumber64(const char* function, const char* name, unsigned long long value);
    void missingElement(const char* function, const char* name);
    // The answer of a clip-model setter that refuses bad values with 0xFFFCFFFE: true for such a
    // refusal, after the invalid-value notice showing `text` (the caller sets the item's flag);
    // any other answer but 0 is a fatal fault.
    bool refusedText(const char* function, long result, const char* name, const std::string& text);
    bool refusedNumber(const char* function, long result, const char* name, unsigned long value);
    // A content error with its own notice.
    void contentError(const char* function, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // A clip-model call answered what its caller does not expect: 0xFFFCFFFC becomes a memory
    // failure, anything else an internal one; either stops the parse.
    void fatalFault(const char* function, long code);
    void memoryFailure(const char* function);
    // An error record (level 0) unless the loader is quiet.
    void logError(const char* function, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // The status a content error leaves, unless a worse one is already recorded.
    void setContentStatus();

    XML_Parser mx_parser;
    Element* mx_pCurrent;
    CClipImp& mx_clip;
    CClipError& mx_error;
    int mx_iVersion;
    unsigned long mx_ulConfiguration;
    bool mx_bQuiet;
    std::string mx_strText;
    long mx_lStatus;
    unsigned long mx_ulSkipDepth;
    CXMLLoader* mx_pParentLoader;
    CXMLLoader* mx_pChildLoader;
    bool mx_bTextInterrupted;

private:
    void StartFitElement(const char* pName, const char** ppAtts);
    void StartNonFitElement(const char* pName, const char** ppAtts);
    void UnknownElement(const char* pName);
    void UnknownAttribute(const char* function, const std::string& message);
    void logNotice(const char* function, const char* format, va_list args);
    bool isLeaf(const Element* e) const { return !e->child && !e->childLoader; }
};

// The parser callbacks: the user data is always the loader that is to receive the event.
class CXMLHandler {
public:
    static void XMLCALL StartElement(void* loader, const char* name, const char** atts);
    static void XMLCALL EndElement(void* loader, const char* name);
    static void XMLCALL CharData(void* loader, const char* data, int length);
};

// Shorthands that pass the handler's own name to the convention helpers.
#define XML_INVALID(name, text) invalidValue(__func__, (name), (text))
#define XML_INVALID_NUMBER(name, value) invalidNumber(__func__, (name), (value))
#define XML_INVALID_NUMBER64(name, value) invalidNumber64(__func__, (name), (value))
#define XML_MISSING(name) missingElement(__func__, (name))
#define XML_CONTENT_ERROR(...) contentError(__func__, __VA_ARGS__)
#define XML_FATAL(code) fatalFault(__func__, (code))
#define XML_NO_MEMORY() memoryFailure(__func__)
#define XML_REFUSED_TEXT(result, name, text) refusedText(__func__, (result), (name), (text))
#define XML_REFUSED_NUMBER(result, name, value) refusedNumber(__func__, (result), (name), (value))

}  // namespace kivo_middle_clip_manager
