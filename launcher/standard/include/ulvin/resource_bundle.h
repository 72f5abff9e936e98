// String tables kept per language in a localisation bundle folder, the bundles that choose a
// language folder, and the process-wide manager of current and alternative languages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ulvin/ulvin_object.h"

namespace merrow_ulvin {

// Finds localised strings through nested layers: a bundle holds data per language, language data
// holds tables, and a table holds key and value elements. The static functions of CResourceBundle
// serve callers that have no bundle at hand, while the manager keeps the state shared by the
// process: the current and alternative language codes and the lists of bundles. Bundles also
// remember a chosen language between lookups, so a language change and that remembered choice have
// to be kept in step.
class CLocaleDefine {
public:
    static const char* const LANGUAGE_ENGLISH;
    static std::string BASIC_LANGUAGE;
};

class CStringUtil {
public:
    // Copies the bytes up to the first zero byte without converting them, replacing what out held.
    // The text must not be null.
    static void SetUTF8StringToUstring(const char* text, std::string& out) { out = text; }
};

// Deriving from CBaseObject lets the parser hand elements over in a CBaseObjectList. That list is
// a plain vector of pointers and deletes nothing by itself, so its receiver must take the elements
// over or destroy them.
class CResourceBundleStringElement : public CNonCopyableObject {
public:
    CResourceBundleStringElement(std::string key, std::string value)
        : m_Key(std::move(key)), m_Value(std::move(value)) {}
    const std::string& GetKey() const { return m_Key; }
    const std::string& GetValue() const { return m_Value; }

private:
    std::string m_Key;
    std::string m_Value;
};

// Reads the "key" = "value" ; file format. Each defect is reported on standard output as
// "[path=..:line=..:byte=..]message" and parsing goes on.
class CResourceBundleStringTableParser {
public:
    static const char* const SYNTAX_ERROR;
    static const char* const ESCAPE_ERROR;
    // Appends one CResourceBundleStringElement per entry; answers 0, the error number when the file
    // cannot be opened, or -1 when parsing threw.
    int Parse(const char* path, CBaseObjectList& elements);
};

class CResourceBundleStringTable : public CNonCopyableObject {
public:
    CResourceBundleStringTable(const char* filePath, const char* tableName);
    ~CResourceBundleStringTable() override;
    const std::string& GetTableName() const { return m_TableName; }
    const char* GetStringForKey(const char* key) const;

private:
    std::string m_FilePath;
    std::string m_TableName;
    // Code that adds elements must keep the key order and must not leave the same pointer in a
    // second owning list, or it would be deleted twice.
    std::vector<CResourceBundleStringElement*> m_Elements;  // owned, sorted by key
};

class CResourceBundleLanguageData : public CNonCopyableObject {
public:
    static const char* const DEFAULT_TABLE_NAME;
    static const char* const DEFAULT_PLATFORM_TABLE_NAME;

    CResourceBundleLanguageData(const char* path, const char* code);
    const std::string& GetLanguageCode() const { return m_Code; }
    // Being const, this can't add to m_Tables; only the non-const GetTableNamed is able to do so.
    // Use this one to ask about a table without changing the object.
    CResourceBundleStringTable* FindTableNamed(const char* name) const;
    CResourceBundleStringTable* GetTableNamed(const char* name);
    const char* GetStringForKeyFromTable(const char* key, const char* table);

private:
    std::string m_Path;
    std::string m_Code;
    CResourceBundleStringTable* m_DefaultTable = nullptr;
    CResourceBundleStringTable* m_PlatformTable = nullptr;
    CResourceBundleStringTable* m_LastTable = nullptr;
    // Owns the tables, whereas the three raw pointers above free nothing. Growing the vector moves
    // the unique_ptrs but not the tables, so raw pointers to them stay valid until an entry is
    // removed.
    std::vector<std::unique_ptr<CResourceBundleStringTable>> m_Tables;
};

class CResourceBundle : public CNonCopyableObject {
public:
    explicit CResourceBundle(const char* path);
    ~CResourceBundle() override;

    static CResourceBundle* GetResourceBundleWithPath(const char* path);
    static void AddDefaultBundlePath(const char* path);
    static void ClearAllDefaultBundles();
    static unsigned long GetDefaultBundleCount();
    static CResourceBundle* GetDefaultBundleAt(unsigned long index);
    static void SetCurrentLanguage(const char* code);
    static void SetAlternativeLanguage(const char* code);
    static const char* GetCurrentLanguage();
    static const char* GetAlternativeLanguage();
    static const char* GetLocalizedString(const char* key);
    static const char* GetLocalizedString(const char* key, const char* table);
    static const char* GetLocalizedString(const char* key, const char* table, CResourceBundle* bundle);

    const std::string& GetPath() const { return m_Path; }
    const char* GetLocalizedStringForKeyFromTable(const char* key, const char* table);
    bool HasLanguageData(const char* code) const;
    CResourceBundleLanguageData* FindLanguageDataWithLanguage(const char* code) const;
    CResourceBundleLanguageData* GetLanguageDataWithLanguage(const char* code);
    // Clears only the chosen bit: flags 3 become 2, so the language list still counts as read.
    // m_Chosen keeps its old address, which means the flag, not a null test on the pointer, tells
    // whether the choice still holds.
    void ResetCurrentLanguage() { m_Flags &= ~LANGUAGE_CHOSEN; }
    unsigned long GetLanguageCount();
    const char* GetLanguageAt(unsigned long index);

private:
    enum : unsigned { LANGUAGE_CHOSEN = 1, LANGUAGES_LISTED = 2 };
    void ListLanguages();

    std::string m_Path;
    unsigned m_Flags = 0;
    // Not owned; it must not outlive the language data it points to.
    CResourceBundleLanguageData* m_Chosen = nullptr;
    std::vector<std::unique_ptr<CResourceBundleLanguageData>> m_LanguageData;
    std::unique_ptr<CResourceBundleLanguageData> m_BaseData;
    std::vector<std::string> m_Languages;
};

class CResourceBundlePrivateManager : public CAutoFinalizeObject {
public:
    CResourceBundlePrivateManager();
    ~CResourceBundlePrivateManager() override;
    static CResourceBundlePrivateManager* GetManager();

    std::string m_CurrentLanguage;
    std::string m_AlternativeLanguage;
    // A bundle that is deleted must leave this list too, or a dangling pointer stays behind.
    std::vector<CResourceBundle*> m_DefaultBundles;  // not owned, in the order added
    std::vector<CResourceBundle*> m_LoadedBundles;   // every bundle in existence, owned

private:
    static CResourceBundlePrivateManager* s_Manager;
};

}  // namespace merrow_ulvin
