// The host's SAX parser: expat events turned into the document handler's calls.
#include <new>
#include <vector>

#include "components.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_xml.h"
#include "refcounted.h"
#include "xml_reader.h"

namespace lorn {

namespace {

// Holds one reference to an interface for the length of a parse.
template <class T>
class Held {
public:
    // The reference taken here lets a handler call SetDocumentHandler or SetErrorHandler in
    // mid-parse without being destroyed while its own method is running.
    explicit Held(T* p) : m_Ptr(p) {
        if (m_Ptr != nullptr) {
            m_Ptr->AddRef();
        }
    }
    ~Held() {
        if (m_Ptr != nullptr) {
            m_Ptr->Release();
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* get() const { return m_Ptr; }

private:
    T* m_Ptr;
};

// Host strings handed to a handler: one reference each, released after the call.
class StringArg {
public:
    // A constructor cannot return an error, so the result is stored; callers test ok() before
    // using get().
    explicit StringArg(const std::string& text) { m_Result = NewString(text, &m_String); }
    ~StringArg() {
        if (m_String != nullptr) {
            m_String->Release();
        }
    }
    StringArg(const StringArg&) = delete;
    StringArg& operator=(const StringArg&) = delete;
    bool ok() const { return m_Result >= 0; }
    int32_t result() const { return m_Result; }
    ILornString* get() const { return m_String; }

private:
    ILornString* m_String = nullptr;
    int32_t m_Result = LORN_OK;
};

// Lives for one parse and takes no references itself; the Held objects in Run keep both handlers
// alive. Either handler may be null, and its events are then dropped.
class SaxEvents final : public xml::Events {
public:
    SaxEvents(UTIL::ILornSaxDocumentHandler* document, UTIL::ILornSaxErrorHandler* errors)
        : m_Document(document), m_Errors(errors) {}

    int32_t StartElement(const std::string& name, const xml::Attributes& attributes) override {
        // The parent is marked before the new element gets its own entry, as back() would
        // otherwise be the new element. This comes before the test for a handler, so the stack
        // matches the open elements in either case.
        if (!m_HasChild.empty()) {
            m_HasChild.back() = true;
        }
        m_HasChild.push_back(false);
        if (m_Document == nullptr) {
            return 0;
        }
        // The document starts with its first element, so a file that cannot be read or has a
        // broken prolog reaches only the error handler.
        if (!m_Started) {
            // Set before the call, so Start is called at most once per parse. A non-zero result
            // from it stops the parse, and Run then returns without calling End.
            m_Started = true;
            const int32_t started = m_Document->Start();
            if (started != 0) {
                return started;
            }
        }
        StringArg elementName(name);
        if (!elementName.ok()) {
            return elementName.result();
        }
        int32_t result = m_Document->Element(elementName.get());
        // Attributes follow their element in document order, one call each. The first non-zero
        // result from the handler skips the rest and becomes the result that stops the parse.
        for (size_t i = 0; result == 0 && i < attributes.size(); ++i) {
            StringArg attributeName(attributes[i].first);
            StringArg value(attributes[i].second);
            if (!attributeName.ok() || !value.ok()) {
                return LORN_E_OUTOFMEMORY;
            }
            result = m_Document->Attribute(attributeName.get(), value.get());
        }
        return result;
    }
    // Only the bookkeeping is undone; the document handler gets no call when an element closes.
    int32_t EndElement() override {
        if (!m_HasChild.empty()) {
            m_HasChild.pop_back();
        }
        return 0;
    }
    int32_t Text(const std::string& text, bool beforeChild) override {
        if (m_Document == nullptr) {
            return 0;
        }
        // A run of white space before, between or after child elements is layout, not content.
        const bool besideChild = beforeChild || m_HasChild.empty() || m_HasChild.back();
        if (besideChild && xml::IsWhiteSpace(text)) {
            return 0;
        }
        StringArg run(text);
        if (!run.ok()) {
            return run.result();
        }
        return m_Document->Text(run.get());
    }
    // Warnings reach the caller only through this handler, while errors are also kept in the
    // outcome's message. If the host string cannot be made the message is dropped and the parse
    // result stays as it is.
    void Problem(xml::Severity severity, const std::string& message) override {
        if (m_Errors == nullptr) {
            return;
        }
        StringArg text(message);
        if (!text.ok()) {
            return;
        }
        switch (severity) {
            case xml::Severity::Warning:
                m_Errors->Warning(text.get());
                break;
            case xml::Severity::Error:
                m_Errors->Error(text.get());
                break;
            case xml::Severity::Fatal:
                m_Errors->FatalError(text.get());
                break;
        }
    }

private:
    UTIL::ILornSaxDocumentHandler* m_Document;
    UTIL::ILornSaxErrorHandler* m_Errors;
    std::vector<bool> m_HasChild;  // per open element: a child element has started in it
    bool m_Started = false;

public:
    // Run asks this so that End is called only when Start was.
    bool Started() const { return m_Started; }
};

// Owns one reference to each handler set on it and can be used for several parses in turn.
class SaxParser final : public RefCounted<UTIL::ILornXmlSaxParser> {
public:
    ~SaxParser() override {
        // Setting null releases the handler still held.
        SetDocumentHandler(nullptr);
        SetErrorHandler(nullptr);
    }

    int32_t QueryInterface(const lornUID& iid, void** out) override {
        return Answer(iid, out, id::IID_ILornXmlSaxParser);
    }
    // The previous handler is released and null removes it. A parse already running keeps the
    // handler it began with, so a change takes effect with the next one.
    int32_t SetDocumentHandler(UTIL::ILornSaxDocumentHandler* handler) override {
        Replace(m_Document, handler);
        return LORN_OK;
    }
    int32_t SetErrorHandler(UTIL::ILornSaxErrorHandler* handler) override {
        Replace(m_Errors, handler);
        return LORN_OK;
    }
    int32_t Parse(uint32_t, ILornString* path) override {
        if (path == nullptr) {
            return LORN_E_POINTER;
        }
        try {
            const std::string file = UTF8Of(path);
            // Capturing the path by reference works because Run calls the function before it
            // returns.
            return Run([&file](xml::Events& events) { return xml::ParseFile(file, events); });
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }
    int32_t GetLastError(ILornString** out) override { return NewString(m_LastError, out); }
    int32_t ParseText(uint32_t, ILornString* text) override {
        if (text == nullptr) {
            return LORN_E_POINTER;
        }
        try {
            const std::string document = UTF8Of(text);
            return Run([&document](xml::Events& events) { return xml::ParseText(document, "XML text", events); });
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }

private:
    // The new handler gains its reference before the old one loses its own. In the other order,
    // setting the same handler again could destroy it when the slot held its last reference. The
    // slot is updated before Release, so code run by that release already sees the new handler.
    template <class T>
    static void Replace(T*& slot, T* handler) {
        if (handler != nullptr) {
            handler->AddRef();
        }
        T* old = slot;
        slot = handler;
        if (old != nullptr) {
            old->Release();
        }
    }

    // Shared by Parse and ParseText, which differ only in the reader function they pass in.
    template <class Parse>
    int32_t Run(Parse parse) {
        // The handlers stay alive for the whole parse even if a handler replaces itself.
        Held<UTIL::ILornSaxDocumentHandler> document(m_Document);
        Held<UTIL::ILornSaxErrorHandler> errors(m_Errors);
        SaxEvents events(document.get(), errors.get());
        // Cleared first, so an exception during the parse does not leave an earlier parse's
        // message behind.
        m_LastError.clear();
        const xml::Outcome outcome = parse(events);
        m_LastError = outcome.message;
        if (outcome.result != 0) {
            // A handler may stop the parse with a positive value such as 1, which a caller would
            // read as success; it becomes LORN_E_FAIL. Negative values pass through unchanged.
            return outcome.result < 0 ? outcome.result : LORN_E_FAIL;
        }
        // End follows only a parse that ran through and had called Start. Here only a negative
        // result counts as failure, while Start, Element, Attribute and Text stop the parse with
        // any non-zero value.
        if (document.get() != nullptr && events.Started()) {
            const int32_t ended = document.get()->End();
            if (ended < 0) {
                m_LastError = "the document handler failed at the end of the document";
                return ended;
            }
        }
        return LORN_OK;
    }

    UTIL::ILornSaxDocumentHandler* m_Document = nullptr;
    UTIL::ILornSaxErrorHandler* m_Errors = nullptr;
    std::string m_LastError;
};

}  // namespace

int32_t CreateSaxParser(ILornUnknown*, ILornUnknown* outer, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    // Creation inside an outer object is refused, with *out already null.
    if (outer != nullptr) {
        return LORN_E_NOAGGREGATION;
    }
    return HandOut(new (std::nothrow) SaxParser(), iid, out);
}

}  // namespace lorn
