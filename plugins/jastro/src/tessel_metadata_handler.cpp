// A small tag scanner of its own over the descriptive text of a file: no XML library, so text that
// is not well-formed still yields what it can.
#include "drusk/vesk_string.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "jastro_aaf.h"
#include "mxf/mx_values.h"

namespace Vesk::Impl {

namespace {

constexpr size_t kNone = std::wstring::npos;

}  // namespace

TesselMetadataHandler::TesselMetadataHandler(IAAFMob* masterMob, const MXF::MXString& text)
    : TesselMetadataHandler(masterMob, text.GetText()) {}

TesselMetadataHandler::TesselMetadataHandler(IAAFMob* masterMob, std::string utf8Text)
    : m_MasterMob(masterMob), m_Text(std::move(utf8Text)) {}

int32_t TesselMetadataHandler::Run() {
    return Guarded([&] {
        // The state is reset here, so Run can be called again on the same text.
        m_InsideMetadata = false;
        m_Element.clear();
        m_PendingValue.clear();
        m_Document = VeskString(m_Text.c_str()).GetWCHARString();
        m_Position = 0;
        while (m_Position < m_Document.size()) {
            const size_t open = m_Document.find(L'<', m_Position);
            if (open == kNone) break;
            m_Position = open;
            const size_t close = m_Document.find(L'>', m_Position);
            if (close == kNone) break;
            m_Tag = m_Document.substr(open, close - open + 1);
            m_Position = close + 1;
            // ParseTagName returns the index just after the name, which is where ParseAttributes
            // starts.
            ParseAttributes(ParseTagName());
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

size_t TesselMetadataHandler::ParseTagName() {
    const size_t length = m_Tag.size();
    size_t slash = m_Tag.find(L'/', 1);
    const size_t space = m_Tag.find(L' ', 1);
    size_t start = 1;
    if (slash == 1) {  // a closing tag
        slash = m_Tag.find(L'/', 2);
        start = 2;
    }
    size_t end = slash != kNone ? slash : length;
    // The nearer of space and slash ends the name, so a slash inside a later attribute value does
    // not matter.
    if (space != kNone && space < end) end = space;
    // For "<Item>" the length is 6 and no slash or space is found, so end becomes 5 and the name
    // is "Item".
    if (end >= length) end = length - 1;  // not the ">"
    const std::wstring name = end > start ? m_Tag.substr(start, end - start) : std::wstring();
    if (name.empty() || name[0] != L'?') SetElement(name);
    return end;
}

void TesselMetadataHandler::ParseAttributes(size_t b) {
    const size_t length = m_Tag.size();
    for (;;) {
        // Here b stands on the character before the next attribute. In `<Item value="a"/>` it
        // starts at 5, the space, reads value as "a", moves to 15 and stops, since 15 + 2 reaches
        // the length of 17.
        if (b + 2 >= length) return;
        ++b;
        if (m_Tag.find(L'/', b) == b) return;  // "/>"
        const size_t equals = m_Tag.find(L"=\"", b);
        if (equals == kNone) return;
        const std::wstring name = m_Tag.substr(b, equals - b);
        const size_t quote = m_Tag.find(L'"', equals + 2);
        if (quote == kNone) return;
        OnAttribute(name, m_Tag.substr(equals + 2, quote - equals - 2));
        b = quote + 1;
    }
}

void TesselMetadataHandler::SetElement(const std::wstring& name) {
    m_Element = name;
    if (name == L"Metadata") m_InsideMetadata = true;
    // A waiting value is dropped at the next element, so it is not paired with a column of another
    // tag.
    m_PendingValue.clear();
}

void TesselMetadataHandler::OnAttribute(const std::wstring& name, const std::wstring& value) {
    if (!m_InsideMetadata) return;
    // The value must come before the column: `value="5" column="Take"` adds the comment Take with
    // text 5, while a column met first is passed over. The first value that is not empty is kept.
    if (name == L"value" && m_PendingValue.empty()) {
        m_PendingValue = value;
    } else if (name == L"column" && !m_PendingValue.empty()) {
        const HRESULT result = m_MasterMob->AppendComment(value.c_str(), m_PendingValue.c_str());
        // A comment that cannot be added is only logged, and the scan goes on with the rest.
        if (result < 0) {
            g_logger.Write(kLornLogError, "Unable to add comment, AAFResult = 0x%x, %s(%d)",
                           static_cast<unsigned>(result), "TesselMetadataHandler", 135);
        }
    }
}

}  // namespace Vesk::Impl
