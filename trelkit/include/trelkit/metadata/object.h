// The base of the structural sets: a metadata object with an optional Generation UID, and the
// abstract factory level that parses and codes it.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "trelkit/metadata/factory.h"
#include "trelkit/metadata/keys.h"

class MetadataObject : public MetadataRoot {
public:
    MetadataObject() = default;
    ~MetadataObject() override;

    void setGenerationUID(const MXFUID& uid);
    const MXFUID& getGenerationUID() const;
    bool hasGenerationUID() const { return m_HasGenerationUID; }
    void removeGenerationUID() { m_HasGenerationUID = false; }

private:
    bool m_HasGenerationUID = false;
    MXFUID m_GenerationUID;
};

// Never registered: the set factories of the structural sets derive from it.
class MetadataObjectFactory : public MetadataRootFactory {
public:
    // 06.0E.2B.34.01.01.01.02.05.20.07.01.08.00.00.00, local tag 0102
    static const KLVKey GENERATION_UID_KEY;

    MetadataObjectFactory();

    const std::type_info& getType() const override { return typeid(MetadataObject); }
    const KLVKey& getSetKey() const override;
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                         dangling_refs_t& references) override;
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                        MXFCodedChildren& children) override;

protected:
    // The steps every set factory takes for its own properties, in its set's order.

    // Each constructor of the chain enters the properties its class introduces.
    void addToPrimer(const MXFPropertyKey& property) { getSetPrimer()[property.key] = property.tag; }

    // "object is a <Set>" unless the object is of the set class.
    template <typename Set, typename Object>
    static auto castTo(const boost::shared_ptr<Object>& object, const char* check) {
        auto cast = boost::dynamic_pointer_cast<std::conditional_t<std::is_const_v<Object>, const Set, Set>>(object);
        util::assertion_check(cast != nullptr, check);
        return cast;
    }

    // A value property: decoded into a temporary that `store` receives only when it decodes. A
    // required one that is missing is reported; an optional one stays absent.
    template <typename T, typename Store>
    void parseValue(const MXFPropertyMap& properties, const KLVKey& key, const std::string& name, bool required,
                    Store store) {
        T value{};
        if (readProperty(properties, key, name, value, required)) store(value);
    }

    template <typename T>
    static void codeValue(MXFPropertyMap& properties, const KLVKey& key, const T& value) {
        mxfutil::externalize(properties[key], value, true);
    }
    // The target must be there ("<name> is present"); it becomes a child.
    static void codeStrongReference(MXFPropertyMap& properties, const KLVKey& key, const std::string& name,
                                    boost::shared_ptr<MetadataRoot const> target, MXFCodedChildren& children);
    // Elements 0 to count - 1 from `getAt`, each there ("<Set>.<Element> is present"), become children
    // in order; the value is the batch of their instance UIDs.
    template <typename GetAt>
    static void codeStrongReferences(MXFPropertyMap& properties, const KLVKey& key, const std::string& elementName,
                                     unsigned long count, GetAt getAt, MXFCodedChildren& children) {
        std::vector<MXFUID> uids;
        for (unsigned long index = 0; index < count; ++index) {
            boost::shared_ptr<MetadataRoot const> element = getAt(index);
            checkTarget(element, elementName);
            children.push_back(element);
            uids.push_back(element->getInstanceUID());
        }
        mxfutil::externalize(properties[key], uids, true);
    }
    // A present weak reference whose target must still exist; it is not a child.
    static void codeWeakReference(MXFPropertyMap& properties, const KLVKey& key, const std::string& name,
                                  boost::shared_ptr<MetadataRoot const> target);

private:
    static void checkTarget(const boost::shared_ptr<MetadataRoot const>& target, const std::string& name);
};
