// The texts the launcher shows: looked up in the resource bundles, then variables ("$name$")
// expanded through a finder.
#pragma once

#include <string>

#include "ulvin/ulvin_object.h"

namespace merrow_ulvin {

// Turns text keys into the strings shown: the key constants, an abstract lookup by key and
// optionally by language, and a manager that replaces variables in a text with values a finder
// supplies. The default localizer, the default finder and the variable manager are each held in a
// static pointer, so changing one affects every user in the process.
extern const char* const ULVINSTRING_QUITFENNICK;
extern const char* const ULVINSTRING_SHOWALL;
extern const char* const ULVINSTRING_HIDEOTHERS;
extern const char* const ULVINSTRING_HIDEFENNICK;
extern const char* const ULVINSTRING_SERVICES;
extern const char* const ULVINSTRING_PREFERENCES;
extern const char* const ULVINSTRING_ABOUTFENNICK;
extern const char* const ULVINSTRING_UPDATE_FAILURE;
extern const char* const ULVINSTRING_ERROR_INIT;
extern const char* const ULVINSTRING_ERROR_EXTRACT;
extern const char* const ULVINSTRING_TEMPFOLDERCREATEFAILURE;
extern const char* const ULVINSTRING_ERROR_CORRUPT;
extern const char* const ULVINSTRING_ERROR;
extern const char* const ULVINSTRING_OK;
extern const char* const ULVINSTRING_FILE_EXTRACT;

class ILocalizer {
public:
    virtual ~ILocalizer() = default;
    virtual const char* Localize(const char* key) const = 0;
    // Not const, unlike the one-argument form, so code holding a const ILocalizer, as
    // CLocalizerUtil does, can only look up without naming a language. Overriding one overload
    // hides the other by name, so subclasses should declare both.
    virtual const char* Localize(const char* key, const char* language) = 0;
    virtual const char* GetDefaultLocalizeLanguage() const = 0;
    virtual unsigned long GetLocalizeLanguageCount() const = 0;
    virtual const char* GetLocalizeLanguageAt(unsigned long index) const = 0;
};

class CLocalizerBase : public ILocalizer {
public:
    const char* GetDefaultLocalizeLanguage() const override;
};

class CLocalizer : public CLocalizerBase {
public:
    ~CLocalizer() override;
    static CLocalizer* GetLocalizer();

private:
    static CLocalizer* s_DefaultLocalizer;
};

// The two bases are unrelated polymorphic types. Going from a CLocalizer pointer to the
// finalisation base therefore takes a dynamic_cast or a step through this class.
class CDefaultLocalizer : public CAutoFinalizeObject, public CLocalizer {
public:
    // Static, so it hides the CLocalizer function instead of overriding it: the class named at the
    // call decides which one runs.
    static CLocalizer* GetLocalizer();

    const char* Localize(const char* key) const override;
    const char* Localize(const char* key, const char* language) override;
    unsigned long GetLocalizeLanguageCount() const override;
    const char* GetLocalizeLanguageAt(unsigned long index) const override;
};

class CLocalizerUtil {
public:
    static const char* Localize(const ILocalizer* localizer, std::string& text);
};

class IVariableValueFinder {
public:
    virtual ~IVariableValueFinder() = default;
    // The value's characters, or null when the finder has none.
    virtual const char* FindValue(const std::string& name, std::string& value) = 0;
};

class CVariableValueFinder : public IVariableValueFinder {
public:
    ~CVariableValueFinder() override;
    static void SetDefaultFinder(CVariableValueFinder* finder);
    // Hands back the stored pointer as it stands and creates nothing, so callers must allow for
    // null.
    static CVariableValueFinder* GetDefaultFinder() { return s_DefaultFinder; }

private:
    static CVariableValueFinder* s_DefaultFinder;
};

class CVariableManager : public CAutoFinalizeObject {
public:
    CVariableManager();
    ~CVariableManager() override;
    static CVariableManager* GetManager();

    const char* ExpandVariablesInString(const char* text, std::string& out, IVariableValueFinder* finder);
    const char* ExpandAndReturnTempString(const char* text, IVariableValueFinder* finder);
    const char* ExpandAndReturnTempString(const char* text);
    const char* Expand(const char* text, std::string& out);
    const char* FindValueForVariable(const std::string& name, std::string& value, IVariableValueFinder* finder);

private:
    static CVariableManager* s_Manager;
    std::string m_Result;
};

}  // namespace merrow_ulvin
