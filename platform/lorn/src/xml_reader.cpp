/*
 * Pushes XML from a file or from memory through expat in chunks and passes the result to an Events
 * object. ParseFile and ParseText each set up a Driver, call Create, then Feed chunks until it
 * returns false, and take the Outcome last. Expat calls back into the Driver's static functions,
 * which gather text, count depth and forward events. The m_Done flag ties this together: once it
 * is set, the first outcome stands and later callbacks do nothing.
 */
#include "xml_reader.h"

// The entity-expansion protection is declared only for builds with DTD support, which the
// system's expat has.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "lorn/lorn_types.h"

namespace lorn::xml {

namespace {

// Also keeps the length given to XML_Parse, which is an int, well in range.
constexpr size_t kChunk = 64 * 1024;

// Copying is ruled out because expat holds this object's address as user data. Fail may be called
// even when Create has failed, since it does not touch the parser.
class Driver {
public:
    // Events and limits are kept by reference and must outlive the driver; the name is copied.
    Driver(Events& events, const Limits& limits, std::string name)
        : m_Events(events), m_Limits(limits), m_Name(std::move(name)) {}
    ~Driver() {
        if (m_Parser != nullptr) {
            XML_ParserFree(m_Parser);
        }
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    bool Create() {
        // With no encoding named, expat works it out from the document itself.
        m_Parser = XML_ParserCreate(nullptr);
        if (m_Parser == nullptr) {
            return false;
        }
        XML_SetUserData(m_Parser, this);
        XML_SetElementHandler(m_Parser, &Driver::OnStart, &Driver::OnEnd);
        XML_SetCharacterDataHandler(m_Parser, &Driver::OnCharacters);
        XML_SetSkippedEntityHandler(m_Parser, &Driver::OnSkippedEntity);
        XML_SetExternalEntityRefHandler(m_Parser, &Driver::OnExternalEntity);
        // Parameter entities, and with them an external DTD subset, are not read.
        XML_SetParamEntityParsing(m_Parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(m_Parser, m_Limits.maxAmplification);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(m_Parser, m_Limits.amplificationThreshold);
        return true;
    }

    // False once the parse has ended (error, limit or a handler's stop).
    bool Feed(const char* data, size_t size, bool final) {
        if (m_Done) {
            return false;
        }
        // The count is checked before parsing, so the chunk that crosses the limit never reaches
        // expat. Input of exactly maxInputBytes is accepted.
        m_InputBytes += size;
        if (m_InputBytes > m_Limits.maxInputBytes) {
            Fail(Severity::Error, m_Name + ": the document is larger than " +
                                      std::to_string(m_Limits.maxInputBytes) + " bytes");
            return false;
        }
        if (XML_Parse(m_Parser, data, static_cast<int>(size), final ? XML_TRUE : XML_FALSE) == XML_STATUS_OK) {
            // A good last chunk also returns false, which ends the caller's loop with the outcome
            // still 0. The outcome, not this return value, tells success from failure.
            return !final;
        }
        // XML_Parse fails too when a callback has stopped the parser. The reason is then already
        // recorded and must not be replaced by expat's general message about an aborted parse.
        if (!m_Done) {
            const XML_Error code = XML_GetErrorCode(m_Parser);
            const char* text = XML_ErrorString(code);
            Fail(Severity::Fatal, m_Name + ": line " + std::to_string(XML_GetCurrentLineNumber(m_Parser)) +
                                      ", column " + std::to_string(XML_GetCurrentColumnNumber(m_Parser)) + ": " +
                                      (text != nullptr ? text : "XML error"));
        }
        return false;
    }

    // The first failure wins; later ones are neither stored nor reported.
    void Fail(Severity severity, const std::string& message) {
        if (m_Done) {
            return;
        }
        m_Done = true;
        m_Outcome.result = LORN_E_FAIL;
        m_Outcome.message = message;
        m_Events.Problem(severity, message);
    }

    // Moves the outcome out, so it is called once, as the last step.
    Outcome TakeOutcome() { return std::move(m_Outcome); }

private:
    // XML_FALSE makes the stop final, not a pause to resume from. Expat may still deliver a few
    // callbacks afterwards, which is why they test m_Done.
    void Stop() {
        m_Done = true;
        XML_StopParser(m_Parser, XML_FALSE);
    }

    // A handler's non-zero result ends the parse with that result.
    void Check(int32_t result) {
        if (result != 0 && !m_Done) {
            m_Outcome.result = result;
            m_Outcome.stoppedByHandler = true;
            m_Outcome.message = m_Name + ": the document handler stopped the parse";
            Stop();
        }
    }

    // Kept apart from Fail because stopping needs a live parser inside a callback, while Fail also
    // serves errors outside parsing.
    void FailFromCallback(Severity severity, const std::string& message) {
        Fail(severity, message);
        XML_StopParser(m_Parser, XML_FALSE);
    }

    // Runs before each start and end tag, so text reaches the events in document order. Comments
    // have no handler and do not split a run: x, a comment and y arrive as "xy".
    void FlushText(bool beforeChild) {
        if (m_Pending.empty() || m_Done) {
            m_Pending.clear();
            return;
        }
        const std::string run = std::move(m_Pending);
        // A moved-from string has no guaranteed content, so it is cleared before the next run is
        // gathered.
        m_Pending.clear();
        Check(m_Events.Text(run, beforeChild));
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        Driver* self = static_cast<Driver*>(data);
        if (self->m_Done) {
            return;
        }
        // Exceptions are caught here because they must not unwind through expat's C code.
        try {
            self->FlushText(true);
            // The text handler may just have stopped the parse; the element must then not be
            // reported.
            if (self->m_Done) {
                return;
            }
            // The root is at depth 1, so with the default limit of 1000 the 1000th level passes
            // and the 1001st fails.
            if (++self->m_Depth > self->m_Limits.maxDepth) {
                self->FailFromCallback(Severity::Error, self->m_Name + ": elements are nested deeper than " +
                                                            std::to_string(self->m_Limits.maxDepth) + " levels");
                return;
            }
            Attributes list;
            // Expat gives names and values in turn, ended by a null pointer.
            for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
                list.emplace_back(attributes[i], attributes[i + 1]);
            }
            self->Check(self->m_Events.StartElement(name, list));
        } catch (...) {
            self->FailFromCallback(Severity::Error, self->m_Name + ": out of memory");
        }
    }

    static void XMLCALL OnEnd(void* data, const XML_Char*) {
        Driver* self = static_cast<Driver*>(data);
        if (self->m_Done) {
            return;
        }
        try {
            // The text belongs to the element being closed, so it goes out before EndElement.
            self->FlushText(false);
            if (self->m_Done) {
                return;
            }
            --self->m_Depth;
            self->Check(self->m_Events.EndElement());
        } catch (...) {
            self->FailFromCallback(Severity::Error, self->m_Name + ": out of memory");
        }
    }

    static void XMLCALL OnCharacters(void* data, const XML_Char* text, int length) {
        Driver* self = static_cast<Driver*>(data);
        // Depth 0 means outside the root element, where text belongs to no element and is dropped.
        if (self->m_Done || self->m_Depth == 0 || length <= 0) {
            return;
        }
        try {
            self->m_Pending.append(text, static_cast<size_t>(length));
        } catch (...) {
            self->FailFromCallback(Severity::Error, self->m_Name + ": out of memory");
        }
    }

    static void XMLCALL OnSkippedEntity(void* data, const XML_Char* name, int) {
        Driver* self = static_cast<Driver*>(data);
        if (!self->m_Done) {
            self->m_Events.Problem(Severity::Warning,
                                   self->m_Name + ": entity '" + (name != nullptr ? name : "") + "' was not expanded");
        }
    }

    // External entities are never loaded; the reference is passed over with a warning.
    static int XMLCALL OnExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char* systemId,
                                        const XML_Char*) {
        // This callback gets the parser in place of the user data, so the driver is fetched from
        // it.
        Driver* self = static_cast<Driver*>(XML_GetUserData(parser));
        if (!self->m_Done) {
            self->m_Events.Problem(Severity::Warning, self->m_Name + ": external entity '" +
                                                          (systemId != nullptr ? systemId : "") + "' was not loaded");
        }
        // A zero here would make expat fail the parse; this value lets it go on.
        return XML_STATUS_OK;
    }

    Events& m_Events;
    const Limits& m_Limits;
    std::string m_Name;
    XML_Parser m_Parser = nullptr;
    std::string m_Pending;
    uint32_t m_Depth = 0;
    uint64_t m_InputBytes = 0;
    bool m_Done = false;
    Outcome m_Outcome;
};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// Tests for the four white space characters of XML; empty text counts as white space.
bool IsWhiteSpace(std::string_view text) {
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            return false;
        }
    }
    return true;
}

Outcome ParseFile(const std::string& path, Events& events, const Limits& limits) {
    Driver driver(events, limits, path);
    if (!driver.Create()) {
        driver.Fail(Severity::Error, path + ": out of memory");
        return driver.TakeOutcome();
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        driver.Fail(Severity::Error, path + ": cannot open the file: " + std::strerror(errno));
        return driver.TakeOutcome();
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
    if (!buffer) {
        driver.Fail(Severity::Error, path + ": out of memory");
        return driver.TakeOutcome();
    }
    for (;;) {
        const size_t got = std::fread(buffer.get(), 1, kChunk, file.get());
        // A short read means either the end of the file or an error, and only ferror tells them
        // apart. Without this test a read error would pass for the end of the document.
        if (got < kChunk && std::ferror(file.get())) {
            driver.Fail(Severity::Error, path + ": cannot read the file");
            break;
        }
        // A file of exactly 131072 bytes gives two full chunks and then an empty final one. An
        // empty file gives just the empty final chunk, which expat reports as an error.
        const bool final = got < kChunk;
        if (!driver.Feed(buffer.get(), got, final)) {
            break;
        }
    }
    return driver.TakeOutcome();
}

Outcome ParseText(std::string_view text, const std::string& name, Events& events, const Limits& limits) {
    Driver driver(events, limits, name);
    if (!driver.Create()) {
        driver.Fail(Severity::Error, name + ": out of memory");
        return driver.TakeOutcome();
    }
    size_t at = 0;
    for (;;) {
        const size_t size = std::min(kChunk, text.size() - at);
        // The end is known in advance, so no extra empty chunk follows: 100000 bytes go as 65536
        // and then 34464 as the final chunk. Empty text is still fed once, so that expat can
        // report the missing root.
        const bool final = at + size == text.size();
        if (!driver.Feed(text.data() + at, size, final)) {
            break;
        }
        at += size;
    }
    return driver.TakeOutcome();
}

}  // namespace lorn::xml
