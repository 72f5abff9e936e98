// The small writers of the non-real-time metadata coder: namespace-aware element events, text
// elements, acquisition `Item` elements and items made from a user-defined set's dark properties.
// Failures of the handler, the formatters and the decoding pass through; events sent stay sent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "trelkit/klv/types.h"
#include "trelkit/metadata/root.h"
#include "trelkit/nrt/document.h"

// The key of a user-defined acquisition item kept as a dark property.
KLVKey acquisitionItemKey(uint16_t tag);

class NonRealTimeElementWriter {
public:
    explicit NonRealTimeElementWriter(XMLContentHandler& handler) : m_Handler(handler) {}

    // Elements take the namespace of the last mapping pushed; nothing here pops.
    void pushPrefixMapping(const std::string& prefix, const std::string& uri);
    std::vector<std::pair<std::string, std::string>>& namespaceStack() { return m_Namespaces; }

    void openElement(const std::string& localName, const XMLAttributes& attributes);
    void closeElement(const std::string& localName);
    void writeTextElement(const std::string& name, const std::string& text);
    void writeItem(const std::string& name, const std::string& value);

    // One `Item` from the set's dark property under the tag's key, decoded by kind (rational, 16-bit,
    // Boolean, label); nothing when it is absent.
    void writeDarkRationalItem(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag, const std::string& name,
                       const std::function<std::string(const MXFRational&, char)>& formatter, char separator);
    void writeDarkRationalItem(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag, const std::string& name,
                       const std::function<std::string(const MXFRational&)>& formatter);
    void writeDarkUInt16Item(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag, const std::string& name,
                       const std::function<std::string(uint16_t)>& formatter);
    void writeDarkUnsignedItem(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag, const std::string& name,
                       const std::function<std::string(uint64_t)>& formatter);
    void writeDarkBooleanItem(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag, const std::string& name,
                       const std::function<std::string(bool)>& formatter);
    void writeDarkLabelItem(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag, const std::string& name,
                       const std::function<std::string(const KLVKey&)>& formatter);

private:
    template <typename T, typename Format>
    void writeDecoded(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag, const std::string& name,
                      Format format);
    std::string qualifiedName(const std::string& localName) const;
    const std::string& currentUri() const;

    XMLContentHandler& m_Handler;
    std::vector<std::pair<std::string, std::string>> m_Namespaces;  // (prefix, uri), most recent last
};
