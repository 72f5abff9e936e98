// The non-real-time metadata of one clip in memory, and the XML content events through which the
// kit writes and reads its document (root element "NonRealTimeMeta"). The kit never handles XML
// bytes: an XML reader or writer on the far side turns these events into a document and back.
#pragma once

#include <boost/multi_index/composite_key.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trelkit/acquisition/sets.h"
#include "trelkit/metadata/default_metadata.h"
#include "trelkit/metadata/values.h"

// Namespace names of the document; "xml" is predeclared and never mapped.
extern const char* const kNonRealTimeMetaNamespace;  // the default namespace
extern const char* const kNonRealTimeLibNamespace;   // prefix "lib"
extern const char* const kXMLNamespace;              // prefix "xml"
extern const char* const kColorDecisionListNamespace;  // prefix "cdl"

struct XMLAttribute {
    std::string uri;        // empty for none
    std::string localName;
    std::string qName;      // prefix:localName, or localName without a prefix
    std::string value;
};

// The attributes of one element in insertion order. An attribute whose (uri, localName) or qName
// is already present is not inserted; lookup is by qName.
class XMLAttributes {
    struct byUri {};
    struct byQName {};
    typedef boost::multi_index_container<
        XMLAttribute,
        boost::multi_index::indexed_by<
            boost::multi_index::sequenced<>,
            boost::multi_index::ordered_unique<
                boost::multi_index::tag<byUri>,
                boost::multi_index::composite_key<
                    XMLAttribute, boost::multi_index::member<XMLAttribute, std::string, &XMLAttribute::uri>,
                    boost::multi_index::member<XMLAttribute, std::string, &XMLAttribute::localName>>>,
            boost::multi_index::ordered_unique<
                boost::multi_index::tag<byQName>,
                boost::multi_index::member<XMLAttribute, std::string, &XMLAttribute::qName>>>>
        List;

public:
    typedef List::const_iterator const_iterator;

    // False when the list already holds a clashing attribute (the list is then unchanged).
    bool insert(const XMLAttribute& attribute);
    bool insert(const std::string& uri, const std::string& localName, const std::string& qName,
                const std::string& value);
    // The attribute named `qName`; all four texts empty when there is none.
    XMLAttribute find(const std::string& qName) const;

    size_t size() const { return m_List.size(); }
    bool empty() const { return m_List.empty(); }
    const_iterator begin() const { return m_List.begin(); }
    const_iterator end() const { return m_List.end(); }

private:
    List m_List;
};

class XMLContentHandler {
public:
    virtual ~XMLContentHandler() = default;
    virtual void startDocument() = 0;
    virtual void endDocument() = 0;
    // Comes before the startElement of the element that declares the prefix (empty for the
    // default namespace); endPrefixMapping after its endElement.
    virtual void startPrefixMapping(const std::string& prefix, const std::string& uri) = 0;
    virtual void endPrefixMapping(const std::string& prefix) = 0;
    virtual void startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                              const XMLAttributes& attributes) = 0;
    virtual void endElement(const std::string& uri, const std::string& localName, const std::string& qName) = 0;
    virtual void characters(const std::string& text) = 0;
    virtual void ignorableWhitespace(const std::string& text) = 0;
    // Never called by the kit; ignored by its parser.
    virtual void processingInstruction(const std::string& target, const std::string& data) = 0;
    virtual void skippedEntity(const std::string& name) = 0;
};

// One clip's non-real-time metadata. A default record is what the parser starts from: the kit's
// current UTC time as lastUpdate, a fresh master metadata with its neutral defaults, everything
// else empty, absent or null. Copies share the pointed-to objects.
struct NonRealTimeMetadata {
    std::string timeZone;  // appended to every date-time written ("Z", "+09:00", or empty)
    MXFTimestamp lastUpdate;
    boost::shared_ptr<TrelkitDefaultMetadata> masterMetadata;
    std::optional<uint32_t> targetMaterialStatus;  // 0 "OK", 1 "NG", 2 "KEEP"
    std::optional<uint64_t> keyFrame;
    std::optional<int32_t> videoRecPort;
    std::vector<int32_t> audioRecPorts;  // channel 1, 2, ...
    bool constantBytes = false;
    std::string creatorName;
    std::string titleUsAscii;
    std::string titleAlias;
    std::string titleAliasLang;
    std::string description;
    boost::shared_ptr<CameraUnitMetadata> cameraUnitMetadata;
    boost::shared_ptr<LensUnitMetadata> lensUnitMetadata;
    std::vector<boost::shared_ptr<UserDefinedAcquisitionMetadata>> userDefinedAcquisitionMetadata;
    std::vector<std::pair<std::string, std::string>> userDescriptiveMetadata;  // (name, content)

    NonRealTimeMetadata();
};

class NonRealTimeMetadataHandler {
public:
    virtual ~NonRealTimeMetadataHandler() = default;
    virtual void nonRealTimeMetadata(const NonRealTimeMetadata& metadata) = 0;
};
