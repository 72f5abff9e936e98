/*
 * Turns text keys into localized strings and replaces `$name$` variables in them. The default
 * localizer looks a key up in CResourceBundle and hands the result to CVariableManager, which asks
 * an IVariableValueFinder for the value of each variable. The localizer, the variable manager and
 * the default finder are reached through static pointers, which the destructors reset. Expanded
 * text may sit in a buffer shared by later calls, so callers should copy what they want to keep.
 */
#include "ulvin/localizer.h"

#include <cstdio>
#include <cstring>

#include "ulvin/resource_bundle.h"
#include "ulvin/ulvin_assert.h"

namespace merrow_ulvin {

const char* const ULVINSTRING_QUITFENNICK = "UlvinString_QuitFennick";
const char* const ULVINSTRING_SHOWALL = "UlvinString_ShowAll";
const char* const ULVINSTRING_HIDEOTHERS = "UlvinString_HideOthers";
const char* const ULVINSTRING_HIDEFENNICK = "UlvinString_HideFennick";
const char* const ULVINSTRING_SERVICES = "UlvinString_Services";
const char* const ULVINSTRING_PREFERENCES = "UlvinString_Preferences";
const char* const ULVINSTRING_ABOUTFENNICK = "UlvinString_AboutFennick";
const char* const ULVINSTRING_UPDATE_FAILURE = "UlvinString_UPDATE_FAILURE";
const char* const ULVINSTRING_ERROR_INIT = "UlvinString_ERROR_INIT";
const char* const ULVINSTRING_ERROR_EXTRACT = "UlvinString_ERROR_EXTRACT";
const char* const ULVINSTRING_TEMPFOLDERCREATEFAILURE = "UlvinString_TEMPFOLDERCREATEFAILURE";
const char* const ULVINSTRING_ERROR_CORRUPT = "UlvinString_ERROR_CORRUPT";
const char* const ULVINSTRING_ERROR = "UlvinString_Error";
const char* const ULVINSTRING_OK = "UlvinString_OK";
const char* const ULVINSTRING_FILE_EXTRACT = "UlvinString_FILE_EXTRACT";

const char* CLocalizerBase::GetDefaultLocalizeLanguage() const { return CResourceBundle::GetCurrentLanguage(); }

CLocalizer* CLocalizer::s_DefaultLocalizer = nullptr;

CLocalizer::~CLocalizer() {
    // Another instance may be the registered one, so only the registered object clears the
    // pointer.
    if (s_DefaultLocalizer == this) {
        s_DefaultLocalizer = nullptr;
    }
}

CLocalizer* CLocalizer::GetLocalizer() {
    if (s_DefaultLocalizer == nullptr) {
        s_DefaultLocalizer = CDefaultLocalizer::GetLocalizer();
    }
    return s_DefaultLocalizer;
}

// Creates a new object on each call; the caching is done by CLocalizer::GetLocalizer, which calls
// this only while no default is set.
CLocalizer* CDefaultLocalizer::GetLocalizer() { return new CDefaultLocalizer(); }

const char* CDefaultLocalizer::Localize(const char* key) const {
    // Text with variables comes back in the manager's `m_Result` and is overwritten by the next
    // such expansion; text without any is the bundle's own pointer.
    return CVariableManager::GetManager()->ExpandAndReturnTempString(CResourceBundle::GetLocalizedString(key));
}

const char* CDefaultLocalizer::Localize(const char* key, const char* language) {
    if (language == nullptr || language[0] == '\0') {
        return key;
    }
    // Copied into a string before the switch, so the old language can be restored whatever becomes
    // of the returned pointer.
    const std::string saved = CResourceBundle::GetCurrentLanguage();
    CResourceBundle::SetCurrentLanguage(language);
    const char* text = Localize(key);
    CResourceBundle::SetCurrentLanguage(saved.c_str());
    return text;
}

unsigned long CDefaultLocalizer::GetLocalizeLanguageCount() const {
    ULVIN_ASSERT(0);
}

const char* CDefaultLocalizer::GetLocalizeLanguageAt(unsigned long) const {
    ULVIN_ASSERT(0);
}

const char* CLocalizerUtil::Localize(const ILocalizer* localizer, std::string& text) {
    const char* localized = localizer->Localize(text.c_str());
    // The same pointer coming back means the text was not replaced, so there is nothing to copy.
    if (localized != text.c_str()) {
        text = localized;
    }
    return text.c_str();
}

CVariableValueFinder* CVariableValueFinder::s_DefaultFinder = nullptr;

CVariableValueFinder::~CVariableValueFinder() {
    if (s_DefaultFinder == this) {
        s_DefaultFinder = nullptr;
    }
}

// Replaces the pointer without deleting the earlier finder; whoever created a finder keeps it
// alive while it is registered.
void CVariableValueFinder::SetDefaultFinder(CVariableValueFinder* finder) { s_DefaultFinder = finder; }

CVariableManager* CVariableManager::s_Manager = nullptr;

CVariableManager::CVariableManager() {
    ULVIN_ASSERT(s_Manager==NULL);
    s_Manager = this;
}

CVariableManager::~CVariableManager() {
    ULVIN_ASSERT(s_Manager==this);
    s_Manager = nullptr;
}

CVariableManager* CVariableManager::GetManager() {
    if (s_Manager == nullptr) {
        new CVariableManager();
    }
    return s_Manager;
}

// Returns `text` itself, leaving `out` untouched, when there is no complete `$...$` pair;
// otherwise returns `out`. With X standing for 5, `a$X$b$c` yields `a5b$c`: the pair is replaced,
// and the last `$` has no partner and stays. Inserted values are not scanned again.
const char* CVariableManager::ExpandVariablesInString(const char* text, std::string& out,
                                                      IVariableValueFinder* finder) {
    const char* open = std::strchr(text, '$');
    const char* close = open != nullptr ? std::strchr(open + 1, '$') : nullptr;
    if (close == nullptr) {
        return text;
    }
    // The text may be the previous result held in `out`.
    std::string expanded;
    std::string scratch;
    const char* rest = text;
    while (open != nullptr && close != nullptr) {
        expanded.append(rest, open);
        // The name passed on includes both dollar signs, for example `$X$` and not `X`.
        expanded += FindValueForVariable(std::string(open, close + 1), scratch, finder);
        rest = close + 1;
        open = std::strchr(rest, '$');
        close = open != nullptr ? std::strchr(open + 1, '$') : nullptr;
    }
    expanded += rest;
    // Assigned only after the loop, because writing to `out` earlier could destroy the text still
    // being read.
    out = std::move(expanded);
    return out.c_str();
}

const char* CVariableManager::ExpandAndReturnTempString(const char* text, IVariableValueFinder* finder) {
    return ExpandVariablesInString(text, m_Result, finder);
}

const char* CVariableManager::ExpandAndReturnTempString(const char* text) {
    return ExpandAndReturnTempString(text, CVariableValueFinder::GetDefaultFinder());
}

const char* CVariableManager::Expand(const char* text, std::string& out) {
    const char* result = ExpandVariablesInString(text, out, CVariableValueFinder::GetDefaultFinder());
    // An unchanged pointer means `out` was not written, so the text is copied to make `out` hold
    // the result in either case.
    if (result == text) {
        out = text;
    }
    return out.c_str();
}

const char* CVariableManager::FindValueForVariable(const std::string& name, std::string& value,
                                                   IVariableValueFinder* finder) {
    // Without a finder the variable stands for itself, so `$X$` stays in the text as it was.
    if (finder == nullptr) {
        value = name;
        return value.c_str();
    }
    const char* found = finder->FindValue(name, value);
    // A null pointer must not be given to `%s`, hence the substitute text.
    std::fprintf(stderr, "Variable %s='%s'.\n", name.c_str(), found != nullptr ? found : "(null)");
    if (found == nullptr) {
        ULVIN_ASSERT(0);
    }
    return found;
}

}  // namespace merrow_ulvin
