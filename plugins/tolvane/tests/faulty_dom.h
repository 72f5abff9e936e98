// A host whose XML parser wraps the stand-in host's: it records every path a parser is asked to
// open and every document it ends, and makes the DOM fail where a document holds an element of a
// chosen name (asking that element for its tag name fails), so a test can break a document in the
// middle of a walk. Every other component comes from the real host.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "lorn/host.h"
#include "lorn/lorn_factory.h"
#include "lorn/lorn_xml.h"

namespace tolvane_test {

// FaultyHost stands in for the real factory, and the wrapping spreads from it: its CreateInstance
// returns a FaultyParser, whose GetDocumentElement returns a FaultyElement, whose GetChild wraps
// each child element in turn, so the poison name travels down the tree by copy. The parsers write
// to the one ParserLog inside the host, so the host must outlive their use. Parsers and elements
// are heap objects born with one reference, which belongs to whoever receives them, and the
// Release that brings the count to zero deletes them.
template <class Interface>
class Counted : public Interface {
public:
    uint32_t AddRef() override { return ++m_Refs; }
    uint32_t Release() override {
        // The decremented value is kept in a local because m_Refs must not be read again: once
        // this reference is gone, another thread's Release may delete the object.
        const uint32_t left = --m_Refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    // Protected, so outside code cannot delete an instance or put one on the stack; it has to go
    // through Release.
    virtual ~Counted() = default;
    std::atomic<uint32_t> m_Refs{1};
};

// A null string and a null text both become an empty std::string, which cannot be built from a
// null pointer.
inline std::string Utf8Of(ILornString* text) {
    const char* utf8 = text != nullptr ? text->GetUTF8Text() : nullptr;
    return utf8 != nullptr ? std::string(utf8) : std::string();
}

class FaultyElement final : public Counted<UTIL::ILornXmlDomElement> {
public:
    FaultyElement(UTIL::ILornXmlDomElement* inner, std::string poison) : m_Poison(std::move(poison)) {
        // The wrapper keeps a reference of its own here, since the callers give theirs up soon
        // after construction.
        m_Inner = inner;
    }
    // The element and unknown interfaces must lead back to the wrapper; answered by the inner
    // element, they would hand out an object whose GetTagName never fails.
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        if (iid == IID_ILornXmlDomElement || iid == IID_ILornUnknown) {
            AddRef();
            *out = static_cast<UTIL::ILornXmlDomElement*>(this);
            return LORN_OK;
        }
        return m_Inner->QueryInterface(iid, out);
    }
    int32_t HasAttributes() override { return m_Inner->HasAttributes(); }
    int32_t HasChildNodes() override { return m_Inner->HasChildNodes(); }
    int32_t GetNodeType() override { return m_Inner->GetNodeType(); }
    int32_t GetNodeName(ILornString** out) override { return m_Inner->GetNodeName(out); }
    int32_t GetNodeValue(ILornString** out) override { return m_Inner->GetNodeValue(out); }
    uint32_t GetChildCount() override { return m_Inner->GetChildCount(); }
    // Text, comments and other non-element nodes pass through unwrapped, as does a failing result.
    // An element child is wrapped with the same poison, so the fault is met at any depth of a
    // downward walk.
    int32_t GetChild(uint32_t index, UTIL::ILornXmlDomNode** out) override {
        UTIL::ILornXmlDomNode* node = nullptr;
        const int32_t result = m_Inner->GetChild(index, &node);
        if (result < 0 || node->GetNodeType() != UTIL::kLornXmlElementNode) {
            *out = node;
            return result;
        }
        // The query gives this pointer a second reference to the child, so the one from GetChild
        // can be released at once. The new wrapper then takes its own before this one lapses.
        LornPtr<UTIL::ILornXmlDomElement> element;
        node->QueryInterface(IID_ILornXmlDomElement, element.OutArg());
        node->Release();
        *out = new FaultyElement(element.get(), m_Poison);
        return LORN_OK;
    }
    int32_t GetAttributes(UTIL::ILornXmlDomNameNodeList** out) override { return m_Inner->GetAttributes(out); }
    int32_t GetParentNode(UTIL::ILornXmlDomNode** out) override { return m_Inner->GetParentNode(out); }
    // Asks the inner element first and compares the whole name, case included. On a match the
    // string already received is released and the output set to null, so the caller gets a failure
    // with nothing to free. GetNodeName still answers for the same element.
    int32_t GetTagName(ILornString** out) override {
        const int32_t result = m_Inner->GetTagName(out);
        if (result >= 0 && Utf8Of(*out) == m_Poison) {
            (*out)->Release();
            *out = nullptr;
            return LORN_E_FAIL;
        }
        return result;
    }
    int32_t GetAttribute(ILornString* name, ILornString** value) override {
        return m_Inner->GetAttribute(name, value);
    }

private:
    LornPtr<UTIL::ILornXmlDomElement> m_Inner;
    std::string m_Poison;
};

struct ParserLog {
    std::vector<std::string> opened;
    // Counts calls of Close, whatever they return.
    int ended = 0;
};

class FaultyParser final : public Counted<UTIL::ILornXmlParser> {
public:
    FaultyParser(UTIL::ILornXmlParser* inner, std::string poison, ParserLog* log)
        : m_Poison(std::move(poison)), m_Log(log) {
        m_Inner = inner;
    }
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        if (iid == IID_ILornXmlParser || iid == IID_ILornUnknown) {
            AddRef();
            *out = static_cast<UTIL::ILornXmlParser*>(this);
            return LORN_OK;
        }
        return LORN_E_NOINTERFACE;
    }
    // The path is recorded before the inner parser tries it, so files that are missing or refused
    // are in the log too, in the order asked.
    int32_t OpenFile(ILornString* path) override {
        m_Log->opened.push_back(Utf8Of(path));
        return m_Inner->OpenFile(path);
    }
    int32_t Close() override {
        ++m_Log->ended;
        return m_Inner->Close();
    }
    int32_t HasDocument() override { return m_Inner->HasDocument(); }
    // Goes through this class's OpenFile and not the inner ParseFile, so that both ways of opening
    // a file are recorded once.
    int32_t ParseFile(ILornString* path) override { return OpenFile(path); }
    int32_t ParseText(ILornString* text) override { return m_Inner->ParseText(text); }
    int32_t ParseWithRoot(ILornString* rootName) override { return m_Inner->ParseWithRoot(rootName); }
    int32_t GetLastError(ILornString** out) override { return m_Inner->GetLastError(out); }
    int32_t GetDocumentElement(UTIL::ILornXmlDomElement** out) override {
        UTIL::ILornXmlDomElement* root = nullptr;
        const int32_t result = m_Inner->GetDocumentElement(&root);
        if (result < 0) {
            *out = nullptr;
            return result;
        }
        *out = new FaultyElement(root, m_Poison);
        root->Release();
        return LORN_OK;
    }

private:
    LornPtr<UTIL::ILornXmlParser> m_Inner;
    std::string m_Poison;
    // Not owned: points at the log member of the FaultyHost that made this parser.
    ParserLog* m_Log;
};

// Lives on the test's stack: its references are never the last.
class FaultyHost final : public ILornComponentFactory {
public:
    explicit FaultyHost(std::string poison = std::string()) : m_Poison(std::move(poison)) {}
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        if (iid == IID_ILornComponentFactory || iid == IID_ILornUnknown) {
            *out = static_cast<ILornComponentFactory*>(this);
            return LORN_OK;
        }
        return m_Host.Unknown()->QueryInterface(iid, out);
    }
    // Fixed answers with no counting behind them, so QueryInterface above can hand out this object
    // without an AddRef.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    int32_t CreateInstance(const lornUID& componentId, ILornUnknown* outer, const lornUID& interfaceId,
                           void** out) override {
        // Only the XML reader is wrapped; other components are made by the real host with the
        // arguments unchanged.
        if (componentId != CompID_LornXmlReader) {
            return m_Host.Factory()->CreateInstance(componentId, outer, interfaceId, out);
        }
        UTIL::ILornXmlParser* inner = nullptr;
        const int32_t result = m_Host.Factory()->CreateInstance(componentId, outer, IID_ILornXmlParser,
                                                                reinterpret_cast<void**>(&inner));
        if (result < 0) {
            return result;
        }
        *out = static_cast<UTIL::ILornXmlParser*>(new FaultyParser(inner, m_Poison, &log));
        // The FaultyParser holds its own reference by now, so dropping this one leaves it the
        // inner parser's owner.
        inner->Release();
        return LORN_OK;
    }
    int32_t GetClassFactory(const lornUID& componentId, const lornUID& interfaceId, void** out) override {
        return m_Host.Factory()->GetClassFactory(componentId, interfaceId, out);
    }
    int32_t IsComponentAvailable(const lornUID& componentId) override {
        return m_Host.Factory()->IsComponentAvailable(componentId);
    }
    int32_t GetTypeDefinition(const lornUID& typeId, const lornUID& interfaceId, void** out) override {
        return m_Host.Factory()->GetTypeDefinition(typeId, interfaceId, out);
    }

    ParserLog log;

private:
    lorn::Host m_Host;
    std::string m_Poison;
};

}  // namespace tolvane_test
