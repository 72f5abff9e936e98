/*
 * Turns names, texts and dark metadata items into XML events on the content handler.
 * pushPrefixMapping() must come before the elements it is to qualify, because every element takes
 * its URI and prefix from the last mapping pushed. The writeDark functions all go through
 * writeDecoded(), which fetches the raw property by tag, decodes it to the requested type and
 * passes the formatted text to writeItem().
 */
#include "trelkit/nrt/element_writer.h"

#include "trelkit/acquisition/sets.h"
#include "trelkit/klv/value_coding.h"

KLVKey acquisitionItemKey(uint16_t tag) { return acquisition_keys::darkKey(tag); }

void NonRealTimeElementWriter::pushPrefixMapping(const std::string& prefix, const std::string& uri) {
    m_Namespaces.emplace_back(prefix, uri);
    m_Handler.startPrefixMapping(prefix, uri);
}

// With nrt as the last prefix pushed, Item becomes nrt:Item. With an empty prefix, which stands
// for the default namespace, or no mapping at all, the local name stays bare.
std::string NonRealTimeElementWriter::qualifiedName(const std::string& localName) const {
    if (m_Namespaces.empty() || m_Namespaces.back().first.empty()) return localName;
    return m_Namespaces.back().first + ":" + localName;
}

const std::string& NonRealTimeElementWriter::currentUri() const {
    // The function returns a reference, so the case without a mapping needs an empty string that
    // outlives the call.
    static const std::string kNone;
    return m_Namespaces.empty() ? kNone : m_Namespaces.back().second;
}

void NonRealTimeElementWriter::openElement(const std::string& localName, const XMLAttributes& attributes) {
    m_Handler.startElement(currentUri(), localName, qualifiedName(localName), attributes);
}

void NonRealTimeElementWriter::closeElement(const std::string& localName) {
    // The names are worked out again here, not remembered from openElement(), so a mapping pushed
    // between the two calls would make the end tag differ from its start tag.
    m_Handler.endElement(currentUri(), localName, qualifiedName(localName));
}

void NonRealTimeElementWriter::writeTextElement(const std::string& name, const std::string& text) {
    openElement(name, XMLAttributes());
    m_Handler.characters(text);
    closeElement(name);
}

void NonRealTimeElementWriter::writeItem(const std::string& name, const std::string& value) {
    XMLAttributes attributes;
    attributes.insert("", "name", "name", name);
    attributes.insert("", "value", "value", value);
    openElement("Item", attributes);
    closeElement("Item");
}

template <typename T, typename Format>
void NonRealTimeElementWriter::writeDecoded(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag,
                                            const std::string& name, Format format) {
    const KLVKey key = acquisitionItemKey(tag);
    // An absent property writes no Item at all, so the decoder below runs only on bytes the set
    // really holds.
    if (!set->hasDarkProperty(key)) return;
    T value;
    mxfutil::internalize(set->getDarkProperty(key), value);
    writeItem(name, format(value));
}

void NonRealTimeElementWriter::writeDarkRationalItem(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag,
                                             const std::string& name,
                                             const std::function<std::string(const MXFRational&, char)>& formatter,
                                             char separator) {
    // Capturing by reference is enough because writeDecoded() calls the formatter before it
    // returns.
    writeDecoded<MXFRational>(set, tag, name, [&](const MXFRational& v) { return formatter(v, separator); });
}
void NonRealTimeElementWriter::writeDarkRationalItem(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag,
                                             const std::string& name,
                                             const std::function<std::string(const MXFRational&)>& formatter) {
    writeDecoded<MXFRational>(set, tag, name, formatter);
}
void NonRealTimeElementWriter::writeDarkUInt16Item(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag,
                                             const std::string& name,
                                             const std::function<std::string(uint16_t)>& formatter) {
    writeDecoded<uint16_t>(set, tag, name, formatter);
}
void NonRealTimeElementWriter::writeDarkUnsignedItem(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag,
                                             const std::string& name,
                                             const std::function<std::string(uint64_t)>& formatter) {
    // Decodes the same two bytes as writeDarkUInt16Item() and widens the value only for the call,
    // so a formatter of 64-bit numbers can serve a 16-bit item.
    writeDecoded<uint16_t>(set, tag, name, [&](uint16_t v) { return formatter(v); });
}
void NonRealTimeElementWriter::writeDarkBooleanItem(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag,
                                             const std::string& name,
                                             const std::function<std::string(bool)>& formatter) {
    writeDecoded<bool>(set, tag, name, formatter);
}
void NonRealTimeElementWriter::writeDarkLabelItem(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag,
                                             const std::string& name,
                                             const std::function<std::string(const KLVKey&)>& formatter) {
    writeDecoded<KLVKey>(set, tag, name, formatter);
}
