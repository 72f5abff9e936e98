/*
 * Holds the namespace names used in the metadata XML, the attribute list its elements carry and
 * the starting state of a metadata record. Attributes keep their insertion order and are also
 * indexed by qualified name for lookup.
 */
#include "trelkit/nrt/document.h"

#include <boost/make_shared.hpp>

const char* const kNonRealTimeMetaNamespace = "urn:schemas-Lissendra:nonRealTimeMeta:ver.2.00";
const char* const kNonRealTimeLibNamespace = "urn:schemas-Lissendra:lib:ver.2.00";
const char* const kXMLNamespace = "http://www.w3.org/XML/1998/namespace";
const char* const kColorDecisionListNamespace = "urn:ASC:CDL:v1.01";

bool XMLAttributes::insert(const XMLAttribute& attribute) {
    // The sequenced index refuses what either unique index refuses.
    return m_List.push_back(attribute).second;
}

bool XMLAttributes::insert(const std::string& uri, const std::string& localName, const std::string& qName,
                           const std::string& value) {
    return insert(XMLAttribute{uri, localName, qName, value});
}

// Returns a copy. A default-constructed attribute stands for an absent name, so callers cannot
// tell absence from an attribute whose fields are empty.
XMLAttribute XMLAttributes::find(const std::string& qName) const {
    const auto& names = m_List.get<byQName>();
    auto found = names.find(qName);
    return found == names.end() ? XMLAttribute() : *found;
}

NonRealTimeMetadata::NonRealTimeMetadata()
    : lastUpdate(util::utc_now()), masterMetadata(boost::make_shared<TrelkitDefaultMetadata>(0)) {}
