/*
 * Looks up translated strings by key in text tables that lie in bundle folders, with one subfolder
 * per language. A lookup runs through the default bundles from the last added to the first; a
 * bundle asks its chosen language data and then its base data, and these load their tables on
 * first use. A table is parsed into elements and sorted once, so that later lookups are binary
 * searches. One manager, created on demand, holds the bundles, default list and language codes,
 * and deletes the bundles when destroyed. A missing key gives back the key pointer.
 */
#include "ulvin/resource_bundle.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "ulvin/file_manager.h"
#include "ulvin/ulvin_assert.h"
#include "ulvin/ulvin_util.h"

namespace merrow_ulvin {

const char* const CLocaleDefine::LANGUAGE_ENGLISH = "en";
std::string CLocaleDefine::BASIC_LANGUAGE = CLocaleDefine::LANGUAGE_ENGLISH;

const char* const CResourceBundleStringTableParser::SYNTAX_ERROR = "Syntax error.";
const char* const CResourceBundleStringTableParser::ESCAPE_ERROR = "Not supported escape sequence charactor.";
const char* const CResourceBundleLanguageData::DEFAULT_TABLE_NAME = "UlvinStringTable.def";
const char* const CResourceBundleLanguageData::DEFAULT_PLATFORM_TABLE_NAME = "UlvinPlatformStringTable.def";

// ---------------------------------------------------------------------------------------------
// Parser

namespace {

constexpr int END_OF_INPUT = -1;

// Reads bytes through a buffer and tracks line and byte position for messages. It leaves closing
// the file to the caller, and can step back by a single byte, since just one earlier position is
// saved.
class TableReader {
public:
    TableReader(const char* path, FILE* file) : m_Path(path), m_File(file) {}

    int Get() {
        if (m_Pos == m_Length) {
            if (m_End) {
                return END_OF_INPUT;
            }
            m_Before += m_Length;
            m_Length = std::fread(m_Buffer, 1, sizeof(m_Buffer), m_File);
            m_Pos = 0;
            if (m_Length == 0) {
                m_End = true;
                return END_OF_INPUT;
            }
        }
        m_Saved = {m_Line, m_LineStart, m_AfterReturn};
        const int c = m_Buffer[m_Pos++];
        // A return followed by a line feed is one line end, even across chunks.
        if (c == '\r' || (c == '\n' && !m_AfterReturn)) {
            NewLine();
        } else if (c == '\n') {
            // Second half of a return and line feed pair: the line was already counted, but it
            // starts one byte later. For "a\r\nb" the start moves from offset 2 to 3, while the
            // line number rises once, to 2.
            m_LineStart = m_Before + m_Pos;
        }
        m_AfterReturn = c == '\r';
        return c;
    }

    // Steps back over the byte just read; it always came from the current chunk.
    void Unget() {
        if (m_Pos > 0) {
            m_Pos--;
            m_Line = m_Saved.line;
            m_LineStart = m_Saved.lineStart;
            m_AfterReturn = m_Saved.afterReturn;
        }
    }

    void Report(const char* message) const {
        const long long column = static_cast<long long>(m_Before + m_Pos) - static_cast<long long>(m_LineStart);
        std::printf("[path=%s:line=%d:byte=%d]%s\n", m_Path, m_Line, static_cast<int>(column), message);
    }

private:
    void NewLine() {
        m_Line++;
        m_LineStart = m_Before + m_Pos;
    }

    struct State {
        int line;
        size_t lineStart;
        bool afterReturn;
    };
    const char* m_Path;
    FILE* m_File;
    int m_Line = 1;
    size_t m_Before = 0;
    size_t m_Pos = 0;
    size_t m_Length = 0;
    bool m_End = false;
    size_t m_LineStart = 0;
    bool m_AfterReturn = false;
    State m_Saved{1, 0, false};
    unsigned char m_Buffer[10240];
};

bool IsLayout(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// After a "/" outside quotes: a comment is skipped; anything else is reported and read again.
void SkipComment(TableReader& in) {
    const int next = in.Get();
    if (next == '/') {
        int c = in.Get();
        while (c != END_OF_INPUT && c != '\n' && c != '\r') {
            c = in.Get();
        }
    } else if (next == '*') {
        int previous = 0;
        int c = in.Get();
        while (c != END_OF_INPUT && !(previous == '*' && c == '/')) {
            previous = c;
            c = in.Get();
        }
    } else {
        in.Report(CResourceBundleStringTableParser::SYNTAX_ERROR);
        if (next != END_OF_INPUT) {
            in.Unget();
        }
    }
}

// After a backslash: appends the escaped byte; false at the end of input.
bool ReadEscape(TableReader& in, std::string& out) {
    const int c = in.Get();
    switch (c) {
    case END_OF_INPUT:
        return false;
    case '"':
    case '\\':
        out.push_back(static_cast<char>(c));
        return true;
    case 'n':
        out.push_back('\n');
        return true;
    case 't':
        out.push_back('\t');
        return true;
    default:
        // Reported before the step back, so the position is that of the unsupported byte. The
        // backslash is dropped and the byte is read again as ordinary text: "\q" inside quotes
        // adds "q".
        in.Report(CResourceBundleStringTableParser::ESCAPE_ERROR);
        in.Unget();
        return true;
    }
}

// Reads one string; answers the delimiter that ended it ('=', ';' or the end of input).
int ReadString(TableReader& in, std::string& out) {
    out.clear();
    int c = in.Get();
    for (;;) {
        if (IsLayout(c)) {
            c = in.Get();
        } else if (c == '/') {
            SkipComment(in);
            c = in.Get();
        } else {
            break;
        }
    }
    // Quoted and bare pieces are joined until a delimiter, and layout outside quotes is dropped: a
    // b = "x" "y z"; gives the key "ab" and the value "xy z". Inside quotes '=', ';' and '/' are
    // ordinary text.
    while (c != '=' && c != ';' && c != END_OF_INPUT) {
        if (c == '"') {
            for (c = in.Get(); c != '"' && c != END_OF_INPUT; c = in.Get()) {
                if (c == '\\') {
                    if (!ReadEscape(in, out)) {
                        return END_OF_INPUT;
                    }
                } else if (c != '\t' && c != '\n' && c != '\r') {
                    // Raw tabs and line ends are dropped even inside quotes, so a long text can be
                    // wrapped over lines; a real one has to be written as an escape.
                    out.push_back(static_cast<char>(c));
                }
            }
            if (c == END_OF_INPUT) {
                return END_OF_INPUT;
            }
        } else if (c == '\\') {
            if (!ReadEscape(in, out)) {
                return END_OF_INPUT;
            }
        } else if (c == '/') {
            SkipComment(in);
        } else if (!IsLayout(c)) {
            out.push_back(static_cast<char>(c));
        }
        c = in.Get();
    }
    return c;
}

}  // namespace

// Adds a new element, owned by the caller, for each well-formed "key = value;" entry whose key is
// not empty. Returns 0 on success, errno when the file cannot be opened and -1 after an exception,
// in which case the elements added before it stay in the list.
int CResourceBundleStringTableParser::Parse(const char* path, CBaseObjectList& elements) {
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return errno;
    }
    int result = 0;
    try {
        auto in = std::make_unique<TableReader>(path, file);
        unsigned char mark[3];
        // Skips a UTF-8 byte order mark; without one the file is rewound so that the three tested
        // bytes are not lost. The reader has not touched the file yet, so its positions count from
        // after the mark. A file shorter than three bytes gives no entries.
        if (std::fread(mark, 1, 3, file) == 3) {
            if (!(mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)) {
                std::rewind(file);
            }
            std::string key;
            std::string value;
            for (;;) {
                const int end = ReadString(*in, key);
                if (end == END_OF_INPUT) {
                    break;
                }
                // The value is read just when the key ended in '='. For "a=b=c;" the value "b"
                // ends in '=', which is reported; reading goes on with "c" as a key, which ends in
                // ';' and is reported too.
                if (end == '=' && ReadString(*in, value) == ';') {
                    if (!key.empty()) {
                        elements.push_back(new CResourceBundleStringElement(key, value));
                    }
                } else {
                    in->Report(SYNTAX_ERROR);
                }
            }
        }
    } catch (...) {
        result = -1;
    }
    std::fclose(file);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Tables and language data

CResourceBundleStringTable::CResourceBundleStringTable(const char* filePath, const char* tableName)
    : m_FilePath(filePath), m_TableName(tableName) {
    CBaseObjectList parsed;
    CResourceBundleStringTableParser parser;
    try {
        // The result is not used, so a file that cannot be opened gives an empty table, in which
        // lookups find nothing.
        parser.Parse(filePath, parsed);
    } catch (...) {
        CBaseObjectUtil::Destroy(parsed);
        throw;
    }
    m_Elements.reserve(parsed.size());
    for (CBaseObject* object : parsed) {
        m_Elements.push_back(static_cast<CResourceBundleStringElement*>(object));
    }
    // The order must match the comparison in GetStringForKey, whose binary search relies on it. A
    // stable sort keeps equal keys in file order, so the first of two entries with the same key is
    // the one found.
    std::stable_sort(m_Elements.begin(), m_Elements.end(),
                     [](const CResourceBundleStringElement* a, const CResourceBundleStringElement* b) {
                         return a->GetKey() < b->GetKey();
                     });
}

CResourceBundleStringTable::~CResourceBundleStringTable() {
    for (CResourceBundleStringElement* element : m_Elements) {
        delete element;
    }
}

const char* CResourceBundleStringTable::GetStringForKey(const char* key) const {
    // Finds the first element whose key is not less than the wanted one, which may be another key:
    // with "A" and "C" in the table, "B" lands on "C". The key is therefore compared again, and a
    // mismatch answers null.
    const auto found = std::lower_bound(
        m_Elements.begin(), m_Elements.end(), key,
        [](const CResourceBundleStringElement* element, const char* k) { return element->GetKey() < k; });
    if (found == m_Elements.end() || (*found)->GetKey() != key) {
        return nullptr;
    }
    std::fprintf(stderr, "CResourceBundleStringTable::GetStringForKey: %s: %s: '%s'='%s'\n", m_FilePath.c_str(),
                 m_TableName.c_str(), key, (*found)->GetValue().c_str());
    return (*found)->GetValue().c_str();
}

CResourceBundleLanguageData::CResourceBundleLanguageData(const char* path, const char* code)
    : m_Path(path), m_Code(code) {}

CResourceBundleStringTable* CResourceBundleLanguageData::FindTableNamed(const char* name) const {
    for (const auto& table : m_Tables) {
        if (table->GetTableName() == name) {
            return table.get();
        }
    }
    return nullptr;
}

// Loads a table on first request and keeps it, even when empty, so a missing file is not tried
// again. Unique pointers hold the tables, so raw pointers to them stay valid when the list grows.
CResourceBundleStringTable* CResourceBundleLanguageData::GetTableNamed(const char* name) {
    CResourceBundleStringTable* table = FindTableNamed(name);
    if (table == nullptr) {
        const std::string file = m_Path + "/" + name;
        m_Tables.push_back(std::make_unique<CResourceBundleStringTable>(file.c_str(), name));
        table = m_Tables.back().get();
    }
    return table;
}

// With a table name, that table alone is searched, and the last one used is remembered. Without a
// name, the platform table is asked before the default table, so its entry wins when both hold the
// key. Null means not found.
const char* CResourceBundleLanguageData::GetStringForKeyFromTable(const char* key, const char* table) {
    if (table != nullptr) {
        if (m_LastTable == nullptr || m_LastTable->GetTableName() != table) {
            m_LastTable = GetTableNamed(table);
        }
        return m_LastTable->GetStringForKey(key);
    }
    if (m_PlatformTable == nullptr) {
        m_PlatformTable = GetTableNamed(DEFAULT_PLATFORM_TABLE_NAME);
    }
    if (const char* value = m_PlatformTable->GetStringForKey(key)) {
        return value;
    }
    if (m_DefaultTable == nullptr) {
        m_DefaultTable = GetTableNamed(DEFAULT_TABLE_NAME);
    }
    return m_DefaultTable->GetStringForKey(key);
}

// ---------------------------------------------------------------------------------------------
// Bundles

CResourceBundle::CResourceBundle(const char* path) : m_Path(path) {
    CResourceBundlePrivateManager::GetManager()->m_LoadedBundles.push_back(this);
}

CResourceBundle::~CResourceBundle() {
    CResourceBundlePrivateManager* manager = CResourceBundlePrivateManager::GetManager();
    auto& loaded = manager->m_LoadedBundles;
    loaded.erase(std::remove(loaded.begin(), loaded.end(), this), loaded.end());
    // A destroyed bundle must not stay reachable as a default one.
    auto& defaults = manager->m_DefaultBundles;
    defaults.erase(std::remove(defaults.begin(), defaults.end(), this), defaults.end());
    while (!m_LanguageData.empty()) {
        m_LanguageData.pop_back();
    }
    m_BaseData.reset();
}

// Paths are compared as text, so "res" and "res/" are two bundles. A new bundle enters the loaded
// list in its constructor, and the manager stays the owner of the pointer given out.
CResourceBundle* CResourceBundle::GetResourceBundleWithPath(const char* path) {
    for (CResourceBundle* bundle : CResourceBundlePrivateManager::GetManager()->m_LoadedBundles) {
        if (bundle->m_Path == path) {
            return bundle;
        }
    }
    return new CResourceBundle(path);
}

// A path already in the list keeps its place instead of moving to the end, which matters because
// later entries are searched first.
void CResourceBundle::AddDefaultBundlePath(const char* path) {
    CResourceBundlePrivateManager* manager = CResourceBundlePrivateManager::GetManager();
    for (CResourceBundle* bundle : manager->m_DefaultBundles) {
        if (bundle->m_Path == path) {
            return;
        }
    }
    manager->m_DefaultBundles.push_back(GetResourceBundleWithPath(path));
}

void CResourceBundle::ClearAllDefaultBundles() { CResourceBundlePrivateManager::GetManager()->m_DefaultBundles.clear(); }

unsigned long CResourceBundle::GetDefaultBundleCount() {
    return CResourceBundlePrivateManager::GetManager()->m_DefaultBundles.size();
}

CResourceBundle* CResourceBundle::GetDefaultBundleAt(unsigned long index) {
    return CResourceBundlePrivateManager::GetManager()->m_DefaultBundles.at(index);
}

// Bundles remember the language data they chose, so a change has to reach the loaded ones; setting
// the same code again leaves them alone. The code must not be null.
void CResourceBundle::SetCurrentLanguage(const char* code) {
    CResourceBundlePrivateManager* manager = CResourceBundlePrivateManager::GetManager();
    if (manager->m_CurrentLanguage == code) {
        return;
    }
    manager->m_CurrentLanguage = code;
    for (CResourceBundle* bundle : manager->m_LoadedBundles) {
        bundle->ResetCurrentLanguage();
    }
}

void CResourceBundle::SetAlternativeLanguage(const char* code) {
    CResourceBundlePrivateManager::GetManager()->m_AlternativeLanguage = code;
}

const char* CResourceBundle::GetCurrentLanguage() {
    return CResourceBundlePrivateManager::GetManager()->m_CurrentLanguage.c_str();
}

const char* CResourceBundle::GetAlternativeLanguage() {
    return CResourceBundlePrivateManager::GetManager()->m_AlternativeLanguage.c_str();
}

const char* CResourceBundle::GetLocalizedString(const char* key) { return GetLocalizedString(key, nullptr); }

const char* CResourceBundle::GetLocalizedString(const char* key, const char* table) {
    const auto& defaults = CResourceBundlePrivateManager::GetManager()->m_DefaultBundles;
    for (auto it = defaults.rbegin(); it != defaults.rend(); ++it) {
        const char* value = (*it)->GetLocalizedStringForKeyFromTable(key, table);
        // A miss is recognised by the key pointer itself coming back. Pointers are compared rather
        // than text, so a translation that reads the same as its key still counts as found.
        if (value != key) {
            return value;
        }
    }
    return key;
}

const char* CResourceBundle::GetLocalizedString(const char* key, const char* table, CResourceBundle* bundle) {
    return bundle->GetLocalizedStringForKeyFromTable(key, table);
}

// The language is chosen once and kept, even when the choice is null. With "fr" as current and
// "en" as alternative, a bundle that has just an "en" folder chooses "en". A key missing there
// goes on to the base tables in the bundle folder itself, not to the other language.
const char* CResourceBundle::GetLocalizedStringForKeyFromTable(const char* key, const char* table) {
    if ((m_Flags & LANGUAGE_CHOSEN) == 0) {
        const char* current = GetCurrentLanguage();
        const char* alternative = GetAlternativeLanguage();
        if (HasLanguageData(current)) {
            m_Chosen = GetLanguageDataWithLanguage(current);
        } else if (HasLanguageData(alternative)) {
            m_Chosen = GetLanguageDataWithLanguage(alternative);
        } else {
            m_Chosen = nullptr;
        }
        m_Flags |= LANGUAGE_CHOSEN;
    }
    if (m_Chosen != nullptr) {
        if (const char* value = m_Chosen->GetStringForKeyFromTable(key, table)) {
            return value;
        }
    }
    if (!m_BaseData) {
        m_BaseData = std::make_unique<CResourceBundleLanguageData>(m_Path.c_str(), "");
    }
    const char* value = m_BaseData->GetStringForKeyFromTable(key, table);
    return value != nullptr ? value : key;
}

bool CResourceBundle::HasLanguageData(const char* code) const {
    // An empty code is refused because the path would then name the bundle folder itself, which
    // holds the base data.
    return code != nullptr && code[0] != '\0' && CUlvinUtil::IsFolderExist(m_Path + "/" + code);
}

CResourceBundleLanguageData* CResourceBundle::FindLanguageDataWithLanguage(const char* code) const {
    for (const auto& data : m_LanguageData) {
        if (data->GetLanguageCode() == code) {
            return data.get();
        }
    }
    return nullptr;
}

CResourceBundleLanguageData* CResourceBundle::GetLanguageDataWithLanguage(const char* code) {
    CResourceBundleLanguageData* data = FindLanguageDataWithLanguage(code);
    if (data == nullptr) {
        const std::string folder = m_Path + "/" + code;
        m_LanguageData.push_back(std::make_unique<CResourceBundleLanguageData>(folder.c_str(), code));
        data = m_LanguageData.back().get();
    }
    return data;
}

// Reads the folder once, so a language added afterwards does not show up. Listing requires the
// default table, while HasLanguageData asks just for the folder, so a language can be usable
// without being listed.
void CResourceBundle::ListLanguages() {
    if ((m_Flags & LANGUAGES_LISTED) != 0) {
        return;
    }
    CFileManager* files = CFileManager::GetManager();
    std::vector<std::string> entries;
    files->GetFolderContents(m_Path.c_str(), entries);
    for (const std::string& name : entries) {
        const std::string folder = m_Path + "/" + name;
        if (files->IsFolder(folder.c_str()) &&
            CUlvinUtil::IsFileExist(folder + "/" + CResourceBundleLanguageData::DEFAULT_TABLE_NAME)) {
            m_Languages.push_back(name);
        }
    }
    m_Flags |= LANGUAGES_LISTED;
}

unsigned long CResourceBundle::GetLanguageCount() {
    ListLanguages();
    return m_Languages.size();
}

const char* CResourceBundle::GetLanguageAt(unsigned long index) {
    ListLanguages();
    return m_Languages.at(index).c_str();
}

// ---------------------------------------------------------------------------------------------
// Manager

CResourceBundlePrivateManager* CResourceBundlePrivateManager::s_Manager = nullptr;

CResourceBundlePrivateManager::CResourceBundlePrivateManager()
    : m_CurrentLanguage(CLocaleDefine::BASIC_LANGUAGE), m_AlternativeLanguage(CLocaleDefine::BASIC_LANGUAGE) {
    ULVIN_ASSERT(s_Manager==NULL);
    s_Manager = this;
}

CResourceBundlePrivateManager::~CResourceBundlePrivateManager() {
    ULVIN_ASSERT(s_Manager==this);
    m_DefaultBundles.clear();
    // Each bundle leaves the loaded list as it is deleted.
    while (!m_LoadedBundles.empty()) {
        delete m_LoadedBundles.back();
    }
    // Cleared last: the bundle destructors above call GetManager, which would create a second
    // manager if this were already null.
    s_Manager = nullptr;
}

CResourceBundlePrivateManager* CResourceBundlePrivateManager::GetManager() {
    if (s_Manager == nullptr) {
        // The constructor stores the new instance in s_Manager, so the result of new is not needed
        // here.
        new CResourceBundlePrivateManager();
    }
    return s_Manager;
}

}  // namespace merrow_ulvin
