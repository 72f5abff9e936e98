// Metadata factories: the interface through which parsers and coders use a factory of one set class
// or of a whole model, the base of every set factory, and the object model's report codes.
#pragma once

#include <cstdint>
#include <ios>
#include <list>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/weak_ptr.hpp>

#include "trelkit/klv/handler.h"
#include "trelkit/metadata/references.h"
#include "trelkit/metadata/value_coding.h"

typedef std::map<KLVKey, std::vector<unsigned char>> MXFPropertyMap;

// One local set of header metadata: its key, every property's value under its full key, and where
// its packet began (offset -1: nowhere).
struct MXFPrimedSet {
    KLVKey key;
    MXFPropertyMap properties;
    std::streampos position = std::streampos(std::streamoff(-1));
};

// Property key to local tag; 0: no fixed tag.
typedef std::map<KLVKey, uint16_t> MXFSetPrimer;

typedef std::pair<boost::shared_ptr<MetadataRoot>, dangling_refs_t> MXFParseResult;
typedef std::list<boost::shared_ptr<MetadataRoot const>> MXFCodedChildren;
typedef std::pair<MXFPrimedSet, MXFCodedChildren> MXFCodeResult;

namespace metadata_errors {

// 4C 4F 00 nn 95 D8 11 E1 BB B2 10 9A DD 4A C6 8C
MXFUID code(uint8_t nn);

extern const MXFUID UNRECOGNIZED_SET;       // 01
extern const MXFUID MISSING_PROPERTY;       // 02
extern const MXFUID INVALID_PROPERTY;       // 03
extern const MXFUID DUPLICATE_UID;          // 04
extern const MXFUID ALREADY_OWNED;          // 05
extern const MXFUID INVALID_REFERENCE;      // 06
extern const MXFUID BACKWARD_REFERENCE;     // 07
extern const MXFUID UNREFERENCED_OBJECTS;   // 08
extern const MXFUID DANGLING_REFERENCES;    // 09
extern const MXFUID FIRST_NOT_ROOT;         // 0A

// Lower-case hexadecimal in groups of 8-4-4-4-12 joined by "-".
std::string printUID(const MXFUID& uid);

}  // namespace metadata_errors

class MXFMetadataFactory {
public:
    virtual ~MXFMetadataFactory() = default;
    virtual void setErrorHandler(boost::shared_ptr<ErrorHandler> handler) = 0;
    virtual bool canParse(const KLVKey& setKey) = 0;
    virtual MXFParseResult parse(const MXFPrimedSet& set) = 0;
    virtual const std::type_info& getType(const KLVKey& setKey) = 0;
    virtual bool canCode(const std::type_info& type) = 0;
    virtual MXFCodeResult code(boost::shared_ptr<MetadataRoot const> object) = 0;
    virtual const MXFSetPrimer& getSetPrimer(const std::type_info& type) = 0;
    virtual const KLVKey& getSetKey(const std::type_info& type) = 0;
};

// The base of every set factory. Its own level parses and codes the instance UID and the dark
// properties: whatever the set primer does not name travels along unchanged.
class MetadataRootFactory : public MXFMetadataFactory {
public:
    // 06.0E.2B.34.01.01.01.01.01.01.15.02.00.00.00.00, local tag 3C0A
    static const KLVKey INSTANCE_UID_KEY;

    MetadataRootFactory();

    void setErrorHandler(boost::shared_ptr<ErrorHandler> handler) override { m_ErrorHandler = handler; }
    boost::shared_ptr<ErrorHandler> getErrorHandler() const { return m_ErrorHandler.lock(); }

    bool canParse(const KLVKey& setKey) override;
    MXFParseResult parse(const MXFPrimedSet& set) override;
    const std::type_info& getType(const KLVKey& setKey) override;
    bool canCode(const std::type_info& type) override;
    MXFCodeResult code(boost::shared_ptr<MetadataRoot const> object) override;
    const MXFSetPrimer& getSetPrimer(const std::type_info& type) override;
    const KLVKey& getSetKey(const std::type_info& type) override;

    virtual boost::shared_ptr<MetadataRoot> create() = 0;
    virtual const std::type_info& getType() const = 0;
    virtual const KLVKey& getSetKey() const = 0;
    virtual void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                 dangling_refs_t& references);
    virtual void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                MXFCodedChildren& children);
    virtual bool allowBERLengths() { return false; }

    MXFSetPrimer& getSetPrimer() { return m_SetPrimer; }

    void firePropertyRequiredError(const std::string& name);
    void firePropertyInternalizeError(const std::string& name, const std::exception& exception);

protected:
    // Decodes the property `key` into `value` when present: true on success; an undecodable value
    // is reported under `name` and leaves `value` as it was; an absent one is reported when required.
    template <typename T>
    bool readProperty(const MXFPropertyMap& properties, const KLVKey& key, const std::string& name, T& value,
                      bool required) {
        const auto found = properties.find(key);
        if (found == properties.end()) {
            if (required) firePropertyRequiredError(name);
            return false;
        }
        try {
            T read{};
            mxfutil::internalize(found->second, read);
            value = read;
            return true;
        } catch (const util::assertion_failure& failure) {
            firePropertyInternalizeError(name, failure);
            return false;
        }
    }

    // Files a pending single reference under the UID that `key` holds.
    template <typename Owner, typename Target>
    void recordReference(const MXFPropertyMap& properties, const KLVKey& key, const std::string& name,
                         boost::shared_ptr<Owner> owner, void (Owner::*setter)(boost::shared_ptr<Target>),
                         bool strong, dangling_refs_t& references, bool required) {
        MXFUID uid;
        if (readProperty(properties, key, name, uid, required)) {
            references.insert(std::make_pair(uid, make_dangling_ref(owner, setter, strong)));
        }
    }

    // Files one pending strong reference per UID of the batch that `key` holds, chained in order.
    template <typename Owner, typename Target>
    void recordReferences(const MXFPropertyMap& properties, const KLVKey& key, const std::string& name,
                          boost::shared_ptr<Owner> owner,
                          void (Owner::*inserter)(unsigned long, boost::shared_ptr<Target>),
                          dangling_refs_t& references, bool required) {
        std::vector<MXFUID> uids;
        if (!readProperty(properties, key, name, uids, required)) return;
        boost::shared_ptr<dangling_vector_ref_t<Owner, Target>> previous;
        for (const MXFUID& uid : uids) {
            previous = make_dangling_vector_ref(owner, inserter, previous, true);
            references.insert(std::make_pair(uid, previous));
        }
    }

private:
    MXFSetPrimer m_SetPrimer;
    boost::weak_ptr<ErrorHandler> m_ErrorHandler;
};
