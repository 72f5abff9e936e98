/*
 * Turns the XML settings files of the launcher into plain records for update conditions, start-up
 * settings and languages. A loader method parses the file and hands the root element to the
 * record's constructor, which reads attributes and, where the record has them, builds child
 * records. The values are copied into the records, which therefore outlive the document. An
 * exception on the way, such as for a missing required attribute, ends as a null result, so the
 * status that was thrown does not reach the caller.
 */
#include "ulvin/ulvin_xml_loader.h"


#include "ulvin/ulvin_status.h"
#include "ulvin/xml_node.h"

namespace merrow_ulvin {

namespace {

// Also covers a document without a root element: LoadRecord passes the null root on, and the throw
// here turns into a null result.
void RequireElement(const CXMLElement* element) {
    if (element == nullptr) {
        throw CUlvinError(CUlvinStatus::ERROR_UNDEFINED_BEHAVIOR_HAPPEND);
    }
}

// Stores the value of every attribute of that name; a later one overwrites an earlier one.
bool ReadAttribute(const CXMLElement& element, const char* name, std::string& out) {
    bool found = false;
    for (const CXMLNode* attribute : element.GetAttributes()) {
        if (attribute->GetNameString() == name) {
            out = attribute->GetStringValueString();
            found = true;
        }
    }
    return found;
}

// Calls `build` with every child element of the given name, in document order.
template <typename Build>
void ForEachChildElement(const CXMLElement& element, const char* name, Build build) {
    for (unsigned i = 0; i < element.GetChildCount(); ++i) {
        // GetChildAtIndex is a non-const method, hence the cast; the element itself is not
        // changed. The kind is tested before the child is treated as an element.
        CXMLNode* child = const_cast<CXMLElement&>(element).GetChildAtIndex(i);
        if (child->GetKind() == XMLKIND_ELEMENT && child->GetNameString() == name) {
            build(static_cast<CXMLElement*>(child));
        }
    }
}

// Parses the file, builds the root record and releases the parser; any failure answers null.
template <typename Record, typename Build>
std::unique_ptr<Record> LoadRecord(const std::string& path, bool releaseOnFailure, Build build) {
    try {
        std::unique_ptr<CXMLDocument> document(CXMLNode::CreateDocumentWithPath(path.c_str()));
        std::unique_ptr<Record> record;
        if (document) {
            record = build(document->GetRootElement());
        }
        // The document is freed before the parser that made it. Finalize deletes the shared
        // parser, so no other code may still hold it, and the next document creates a new one. A
        // null document also takes this path and gives a null record without a throw.
        document.reset();
        CXMLParser::Finalize();
        return record;
    } catch (...) {
        // Unwinding has already freed the document at this point. With releaseOnFailure false, the
        // shared parser stays for the next load.
        if (releaseOnFailure) {
            CXMLParser::Finalize();
        }
        return nullptr;
    }
}

}  // namespace

CRegistryType::CRegistryType(CXMLElement* element) {
    CreateAttribute(element);
}

// A missing attribute is accepted and leaves m_KeyName as it was; the result of ReadAttribute is
// checked just where an attribute is required.
void CRegistryType::CreateAttribute(CXMLElement* element) {
    RequireElement(element);
    ReadAttribute(*element, ATTR_KEYNAME, m_KeyName);
}

CUIMLogType::CUIMLogType(CXMLElement* element) {
    CreateAttribute(element);
}

void CUIMLogType::CreateAttribute(CXMLElement* element) {
    RequireElement(element);
    ReadAttribute(*element, ATTR_SIGNATURE, m_Signature);
}

CUninstallXMLType::CUninstallXMLType(CXMLElement* element) {
    CreateAttribute(element);
}

void CUninstallXMLType::CreateAttribute(CXMLElement* element) {
    RequireElement(element);
    ReadAttribute(*element, ATTR_APPNAME, m_AppName);
}

CConditionsType::CConditionsType(CXMLElement* element) {
    CreateAttribute(element);
    CreateChildren(element);
}

void CConditionsType::CreateAttribute(CXMLElement* element) {
    RequireElement(element);
}

// Sorts the child elements by name into three lists. Document order is kept within a list but not
// between them, and elements with another name are ignored.
void CConditionsType::CreateChildren(CXMLElement* element) {
    RequireElement(element);
    for (unsigned i = 0; i < element->GetChildCount(); ++i) {
        CXMLNode* child = element->GetChildAtIndex(i);
        if (child->GetKind() != XMLKIND_ELEMENT) {
            continue;
        }
        auto* childElement = static_cast<CXMLElement*>(child);
        const std::string& name = child->GetNameString();
        if (name == TAG_REGISTRY) {
            m_Registries.push_back(std::make_unique<CRegistryType>(childElement));
        } else if (name == TAG_UIMLOG) {
            m_UIMLogs.push_back(std::make_unique<CUIMLogType>(childElement));
        } else if (name == TAG_UNINSTALLXML) {
            m_UninstallXMLs.push_back(std::make_unique<CUninstallXMLType>(childElement));
        }
    }
}

CItemInfoType::CItemInfoType(CXMLElement* element) {
    CreateAttribute(element);
}

void CItemInfoType::CreateAttribute(CXMLElement* element) {
    RequireElement(element);
    ReadAttribute(*element, ATTR_DISPLAYNAME, m_DisplayName);
}

CTargetItemsType::CTargetItemsType(CXMLElement* element) {
    CreateAttribute(element);
    CreateChildren(element);
}

void CTargetItemsType::CreateAttribute(CXMLElement* element) {
    RequireElement(element);
}

void CTargetItemsType::CreateChildren(CXMLElement* element) {
    RequireElement(element);
    ForEachChildElement(*element, TAG_ITEMINFO,
                        [this](CXMLElement* child) { m_Items.push_back(std::make_unique<CItemInfoType>(child)); });
}

// Gives one name per item in document order, with duplicates kept.
std::vector<std::string> CTargetItemsType::GetDisplayNameList() const {
    std::vector<std::string> names;
    for (const auto& item : m_Items) {
        names.push_back(item->GetDisplayName());
    }
    return names;
}

CUpdateInfoType::CUpdateInfoType(CXMLElement* element) {
    CreateAttribute(element);
    CreateChildren(element);
}

void CUpdateInfoType::CreateAttribute(CXMLElement* element) {
    RequireElement(element);
    ReadAttribute(*element, ATTR_XMLVERSION, m_XmlVersion);
}

void CUpdateInfoType::CreateChildren(CXMLElement* element) {
    RequireElement(element);
    // A second element of the same name replaces the first.
    ForEachChildElement(*element, TAG_CONDITIONS,
                        [this](CXMLElement* child) { m_Conditions = std::make_unique<CConditionsType>(child); });
    ForEachChildElement(*element, TAG_TARGETITEMS,
                        [this](CXMLElement* child) { m_TargetItems = std::make_unique<CTargetItemsType>(child); });
}

CStartupType::CStartupType(CXMLElement* element) {
    CreateAttribute(element);
}

void CStartupType::CreateAttribute(CXMLElement* element) {
    RequireElement(element);
    ReadAttribute(*element, ATTR_EXEC, m_Exec);
    ReadAttribute(*element, ATTR_PARAM, m_Param);
}

CLanguageType::CLanguageType(const CXMLElement& element) {
    CreateAttribute(element);
}

// The code is required, and one language without it makes the whole languages file fail to load;
// an attribute that is present but empty passes.
void CLanguageType::CreateAttribute(const CXMLElement& element) {
    if (!ReadAttribute(element, ATTR_CODE, m_Code)) {
        throw CUlvinError(CUlvinStatus::ERROR_FAILED_LOAD_LANGUAGES);
    }
}

CLanguagesType::CLanguagesType(const CXMLElement& element) {
    try {
        CreateAttribute(element);
        CreateChildren(element);
    } catch (...) {
        m_Languages.clear();
        m_FallBackCode.clear();
        throw;
    }
}

void CLanguagesType::CreateAttribute(const CXMLElement& element) {
    if (!ReadAttribute(element, ATTR_FALLBACKCODE, m_FallBackCode)) {
        throw CUlvinError(CUlvinStatus::ERROR_FAILED_LOAD_LANGUAGES);
    }
}

void CLanguagesType::CreateChildren(const CXMLElement& element) {
    // Child nodes of any kind count here, so an element that holds something else but no language
    // passes and gives an empty list.
    if (element.GetChildCount() == 0) {
        throw CUlvinError(CUlvinStatus::ERROR_FAILED_LOAD_LANGUAGES);
    }
    ForEachChildElement(element, TAG_LANGUAGE,
                        [this](CXMLElement* child) { m_Languages.push_back(std::make_unique<CLanguageType>(*child)); });
}

// The caller owns the record. Null stands for a document that could not be made, a missing root
// element or another exception; the shared parser is kept after an exception.
CUpdateInfoType* CUlvinXMLLoader::LoadConditionXML(const std::string& path) {
    return LoadRecord<CUpdateInfoType>(path, false, [](CXMLElement* root) {
               return std::make_unique<CUpdateInfoType>(root);
           }).release();
}

CStartupType* CUlvinXMLLoader::LoadStartupXML(const std::string& path) {
    return LoadRecord<CStartupType>(path, false, [](CXMLElement* root) {
               return std::make_unique<CStartupType>(root);
           }).release();
}

std::unique_ptr<const CLanguagesType> CUlvinXMLLoader::LoadLanguagesXML(const std::string& path) {
    return LoadRecord<CLanguagesType>(path, true, [](CXMLElement* root) {
        // The record takes a reference, so a null root has to be caught before it is dereferenced.
        // Unlike the other two loads, this one also releases the parser after an exception.
        if (root == nullptr) {
            throw CUlvinError(CUlvinStatus::ERROR_FAILED_LOAD_LANGUAGES);
        }
        return std::make_unique<CLanguagesType>(*root);
    });
}

}  // namespace merrow_ulvin
