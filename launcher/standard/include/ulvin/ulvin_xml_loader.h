// The launcher's three XML files read into typed records: "Condition.xml", "Startup.xml" and
// "Languages.xml". Records hold strings and the records below them, which they own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ulvin/ulvin_object.h"

namespace merrow_ulvin {

// A forward declaration is enough here, because the records below take elements by pointer or
// reference and keep none of them.
class CXMLElement;

// These names are `inline constexpr`, so the sources that include this header share one definition
// of each array and need no separate definition elsewhere.
inline constexpr char ATTR_CODE[] = "Code";
inline constexpr char ATTR_FALLBACKCODE[] = "FallBackCode";
inline constexpr char ATTR_PARAM[] = "Param";
inline constexpr char ATTR_EXEC[] = "Exec";
inline constexpr char ATTR_DISPLAYNAME[] = "DisplayName";
inline constexpr char ATTR_APPNAME[] = "AppName";
inline constexpr char ATTR_SIGNATURE[] = "Signature";
inline constexpr char ATTR_KEYNAME[] = "KeyName";
inline constexpr char ATTR_XMLVERSION[] = "XmlVersion";
inline constexpr char TAG_LANGUAGE[] = "Language";
inline constexpr char TAG_LANGUAGES[] = "Languages";
inline constexpr char TAG_ITEMINFO[] = "ItemInfo";
inline constexpr char TAG_UNINSTALLXML[] = "UninstallXml";
inline constexpr char TAG_UIMLOG[] = "UIMLog";
inline constexpr char TAG_REGISTRY[] = "Registry";
inline constexpr char TAG_TARGETITEMS[] = "TargetItems";
inline constexpr char TAG_CONDITIONS[] = "Conditions";
inline constexpr char TAG_UPDATEINFO[] = "UpdateInfo";

// The pointers are owned, so destroying a list frees its records. A list can be moved but not
// copied, and a record keeps its address when the vector grows.
template <typename T>
using COwnedList = std::vector<std::unique_ptr<T>>;

// Holds its own string and no pointer back to the element, so the record can outlive the XML tree
// it was read from.
class CRegistryType : public CNonCopyableObject {
public:
    explicit CRegistryType(CXMLElement* element);
    // The reference points into the record and is valid only while the record lives; copy the
    // string to keep it longer.
    const std::string& GetKeyName() const { return m_KeyName; }

private:
    void CreateAttribute(CXMLElement* element);
    std::string m_KeyName;
};

class CUIMLogType : public CNonCopyableObject {
public:
    explicit CUIMLogType(CXMLElement* element);
    const std::string& GetSignature() const { return m_Signature; }

private:
    void CreateAttribute(CXMLElement* element);
    std::string m_Signature;
};

class CUninstallXMLType : public CNonCopyableObject {
public:
    explicit CUninstallXMLType(CXMLElement* element);
    const std::string& GetAppName() const { return m_AppName; }

private:
    void CreateAttribute(CXMLElement* element);
    std::string m_AppName;
};

// Children are kept in one list per tag type. Order across different types, such as a registry
// entry standing before a log entry, cannot be recovered from this record.
class CConditionsType : public CNonCopyableObject {
public:
    explicit CConditionsType(CXMLElement* element);
    // Read-only view: callers can walk the entries, but cannot add or remove them or take
    // ownership.
    const COwnedList<CRegistryType>& GetRegistryList() const { return m_Registries; }
    const COwnedList<CUIMLogType>& GetUIMLogList() const { return m_UIMLogs; }
    const COwnedList<CUninstallXMLType>& GetUninstallXMLList() const { return m_UninstallXMLs; }

private:
    void CreateAttribute(CXMLElement* element);
    void CreateChildren(CXMLElement* element);
    COwnedList<CRegistryType> m_Registries;
    COwnedList<CUIMLogType> m_UIMLogs;
    COwnedList<CUninstallXMLType> m_UninstallXMLs;
};

class CItemInfoType : public CNonCopyableObject {
public:
    explicit CItemInfoType(CXMLElement* element);
    const std::string& GetDisplayName() const { return m_DisplayName; }

private:
    void CreateAttribute(CXMLElement* element);
    std::string m_DisplayName;
};

class CTargetItemsType : public CNonCopyableObject {
public:
    explicit CTargetItemsType(CXMLElement* element);
    const COwnedList<CItemInfoType>& GetItemInfoList() const { return m_Items; }
    // The items' display names in document order.
    std::vector<std::string> GetDisplayNameList() const;

private:
    void CreateAttribute(CXMLElement* element);
    void CreateChildren(CXMLElement* element);
    COwnedList<CItemInfoType> m_Items;
};

// Top of the condition tree. Deleting this one record also releases the conditions, the target
// items and the entries below them, so pointers taken from it must be dropped first.
class CUpdateInfoType : public CNonCopyableObject {
public:
    explicit CUpdateInfoType(CXMLElement* element);
    const std::string& GetXmlVersion() const { return m_XmlVersion; }
    // Borrowed pointer that must not be deleted by the caller. It is null when `m_Conditions`
    // holds nothing, so test it before use; GetTargetItems works the same way.
    const CConditionsType* GetConditions() const { return m_Conditions.get(); }
    const CTargetItemsType* GetTargetItems() const { return m_TargetItems.get(); }

private:
    void CreateAttribute(CXMLElement* element);
    void CreateChildren(CXMLElement* element);
    std::string m_XmlVersion;
    // Held by pointer rather than by value, so that an absent section can be told from a section
    // that is present with empty lists.
    std::unique_ptr<CConditionsType> m_Conditions;
    std::unique_ptr<CTargetItemsType> m_TargetItems;
};

class CStartupType : public CNonCopyableObject {
public:
    explicit CStartupType(CXMLElement* element);
    const std::string& GetExec() const { return m_Exec; }
    const std::string& GetParam() const { return m_Param; }

private:
    void CreateAttribute(CXMLElement* element);
    std::string m_Exec;
    std::string m_Param;
};

class CLanguageType : public CNonCopyableObject {
public:
    // Takes a const reference where the condition and startup records take a pointer: an element
    // must exist before this is called, and reading it cannot change it.
    explicit CLanguageType(const CXMLElement& element);
    const std::string& GetCode() const { return m_Code; }

private:
    void CreateAttribute(const CXMLElement& element);
    std::string m_Code;
};

class CLanguagesType : public CNonCopyableObject {
public:
    explicit CLanguagesType(const CXMLElement& element);
    const COwnedList<CLanguageType>& GetLanguageList() const { return m_Languages; }
    // A plain string beside the list; nothing in this interface ties it to one of the listed
    // codes.
    const std::string& GetFallBackCode() const { return m_FallBackCode; }

private:
    void CreateAttribute(const CXMLElement& element);
    void CreateChildren(const CXMLElement& element);
    COwnedList<CLanguageType> m_Languages;
    std::string m_FallBackCode;
};

class CUlvinXMLLoader {
public:
    // Each answers null (empty) when the file is missing, not well-formed or, for the language
    // list, invalid; the caller owns the record.
    static CUpdateInfoType* LoadConditionXML(const std::string& path);
    // The result is a raw pointer, so the caller has to delete it or put it in a smart pointer at
    // once.
    static CStartupType* LoadStartupXML(const std::string& path);
    // Ownership travels in the smart pointer here, so the record is freed without an explicit
    // delete. The record is const, which leaves just the const getters usable.
    static std::unique_ptr<const CLanguagesType> LoadLanguagesXML(const std::string& path);
};

}  // namespace merrow_ulvin
