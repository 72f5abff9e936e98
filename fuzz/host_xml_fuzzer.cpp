// The host's XML parsers on documents from outside: the DOM parser on the text in memory, with
// a walk over every node, attribute and value, the parameter-document reader on the same text,
// then the SAX parser on the same bytes as a file.
//
// Input: the document.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_common.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_parameters.h"
#include "lorn/lorn_xml.h"

namespace {

using namespace lorn::id;

// Feeds one document to three parsers in turn, each made through Create: the DOM parser and the
// parameter reader share one string object, and the SAX parser reads a file of the same bytes.
// Strings and nodes that a getter hands out carry a reference, which Consume, Walk or the entry
// point gives back. The two handler classes are locals of the entry point and do no real reference
// counting.
template <class T>
T* Create(const lornUID& component, const lornUID& iid) {
    // Static inside a template, so there is one host for each interface type, kept until exit and
    // reused by later runs.
    static lorn::Host host;
    void* out = nullptr;
    if (host.Factory()->CreateInstance(component, nullptr, iid, &out) != LORN_OK || out == nullptr) std::abort();
    return static_cast<T*>(out);
}

ILornString* MakeString(const char* text, int32_t count) {
    ILornString* string = nullptr;
    if (lorn::CreateString(&string) != LORN_OK) std::abort();
    string->SetText(kLornUTF8, text, count);
    return string;
}

// Reads a string handed out by a parser and gives its reference back.
void Consume(ILornString* string) {
    if (string == nullptr) return;
    string->GetUTF8Text();
    string->GetUTF16Text();
    string->GetCodePointCount();
    string->Release();
}

// Every node of the document, without recursion (documents may nest deeply).
void Walk(UTIL::ILornXmlDomElement* root) {
    std::vector<UTIL::ILornXmlDomNode*> pending{root};
    // Each entry in pending holds one reference, released at the end of its turn. This one covers
    // the root, whose original reference stays with the caller.
    root->AddRef();
    while (!pending.empty()) {
        UTIL::ILornXmlDomNode* node = pending.back();
        pending.pop_back();
        ILornString* text = nullptr;
        if (node->GetNodeName(&text) == LORN_OK) Consume(text);
        // Cleared because Consume has released the old string: a getter that succeeded without
        // setting it would otherwise lead to a second release.
        text = nullptr;
        if (node->GetNodeValue(&text) == LORN_OK) Consume(text);
        node->HasAttributes();
        node->HasChildNodes();
        node->GetNodeType();
        UTIL::ILornXmlDomNameNodeList* attributes = nullptr;
        if (node->GetAttributes(&attributes) == LORN_OK && attributes != nullptr) {
            for (uint32_t i = 0; i < attributes->GetLength(); ++i) {
                UTIL::ILornXmlDomNode* attribute = nullptr;
                if (attributes->Item(i, &attribute) != LORN_OK || attribute == nullptr) continue;
                ILornString* name = nullptr;
                if (attribute->GetNodeName(&name) == LORN_OK && name != nullptr) {
                    UTIL::ILornXmlDomNode* named = nullptr;
                    if (attributes->GetNamedItem(name, &named) == LORN_OK && named != nullptr) named->Release();
                    Consume(name);
                }
                attribute->Release();
            }
            attributes->Release();
        }
        for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
            UTIL::ILornXmlDomNode* child = nullptr;
            // The child's reference moves into pending instead of being released here. With
            // children a and b, b is popped first, so the walk goes depth first from the last
            // child.
            if (node->GetChild(i, &child) == LORN_OK && child != nullptr) pending.push_back(child);
        }
        // The walk has already released its own reference to the parent by the time a child is
        // popped, so this also tries the upward link in that state.
        UTIL::ILornXmlDomNode* parent = nullptr;
        if (node->GetParentNode(&parent) == LORN_OK && parent != nullptr) parent->Release();
        node->Release();
    }
}

class Events final : public UTIL::ILornSaxDocumentHandler, public UTIL::ILornSaxErrorHandler {
public:
    int32_t QueryInterface(const lornUID&, void**) override { return LORN_E_NOINTERFACE; }
    // Fixed counts: the object is on the stack and must not delete itself, however many references
    // a parser takes or drops.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    int32_t Start() override { return LORN_OK; }
    int32_t End() override { return LORN_OK; }
    int32_t Element(ILornString* name) override { return Read(name); }
    // Bitwise | rather than ||, so no short circuit can skip reading the value.
    int32_t Attribute(ILornString* name, ILornString* value) override { return Read(name) | Read(value); }
    int32_t Text(ILornString* text) override { return Read(text); }
    int32_t Warning(ILornString* message) override { return Read(message); }
    int32_t Error(ILornString* message) override { return Read(message); }
    int32_t FatalError(ILornString* message) override { return Read(message); }

private:
    static int32_t Read(ILornString* string) {
        if (string != nullptr) string->GetUTF8Text();
        return LORN_OK;
    }
};

// Reads every value the parameter-document reader hands over.
class Parameters final : public Vesk::IParametersHandler {
public:
    int32_t QueryInterface(const lornUID&, void**) override { return LORN_E_NOINTERFACE; }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    int32_t Start() override { return LORN_OK; }
    int32_t Component(lornUID) override { return LORN_OK; }
    int32_t Track(uint32_t) override { return LORN_OK; }
    int32_t ParameterSet(lornUID, ILornString* name, float, int32_t) override {
        if (name != nullptr) name->GetUTF8Text();
        return LORN_OK;
    }
    int32_t Parameter(lornUID, ILornValue* value) override {
        if (value == nullptr) return LORN_OK;
        lornUID type;
        value->GetTypeID(&type);
        // Volatile keeps the compiler from dropping the read below, whose result is unused. The
        // size > 0 test there matters too: 0 - 1 would wrap to 0xFFFFFFFF.
        const auto* bytes = static_cast<const volatile uint8_t*>(value->GetData());
        const uint32_t size = value->GetSize();
        // Touch the value's last byte: its size must be what the value holds.
        if (bytes != nullptr && size > 0) (void)bytes[size - 1];
        return LORN_OK;
    }
    int32_t End() override { return LORN_OK; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The string's count is an int32_t: a size of 0xFFFFFFFF would become -1, the value passed
    // below for terminated text, and the input has no terminator to stop at.
    if (size > 0x7FFFFFFF) return 0;
    ILornString* text = MakeString(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    UTIL::ILornXmlParser* dom = Create<UTIL::ILornXmlParser>(CompID_LornXmlReader, IID_ILornXmlParser);
    if (dom->ParseText(text) >= 0) {
        ILornString* rootName = MakeString("NonRealTimeMeta", -1);
        dom->ParseWithRoot(rootName);
        rootName->Release();
        UTIL::ILornXmlDomElement* root = nullptr;
        if (dom->GetDocumentElement(&root) == LORN_OK && root != nullptr) {
            ILornString* tag = nullptr;
            if (root->GetTagName(&tag) == LORN_OK) Consume(tag);
            Walk(root);
            root->Release();
        }
    }
    ILornString* error = nullptr;
    if (dom->GetLastError(&error) == LORN_OK) Consume(error);
    dom->Close();
    dom->Release();

    auto* reader = Create<Vesk::IParametersReader>(CompID_ParametersReader, IID_IParametersReader);
    Parameters parameters;
    reader->SetHandler(&parameters);
    reader->Parse(text);
    // Detached while Parameters is still in scope, since its fixed count cannot keep it alive for
    // the reader.
    reader->SetHandler(nullptr);
    reader->Release();
    text->Release();

    // The name is the same in every run, so each document replaces the last and files do not pile
    // up.
    const std::string path = vesk_fuzz::Scratch::Get().Write("doc.xml", data, size);
    ILornString* file = MakeString(path.c_str(), -1);
    UTIL::ILornXmlSaxParser* sax = Create<UTIL::ILornXmlSaxParser>(CompID_LornXmlSaxReader, IID_ILornXmlSaxParser);
    Events events;
    sax->SetDocumentHandler(&events);
    sax->SetErrorHandler(&events);
    sax->Parse(0, file);
    sax->SetDocumentHandler(nullptr);
    sax->SetErrorHandler(nullptr);
    sax->Release();
    file->Release();
    return 0;
}
