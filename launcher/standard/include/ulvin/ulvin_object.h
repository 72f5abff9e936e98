// The object base of the library: owned-object root, non-copyable variant, the registry of objects
// finalised together, owned-list operations and the reporting downcast.
#pragma once

#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

namespace merrow_ulvin {

class CBaseObject {
public:
    virtual ~CBaseObject() = default;
};

using CBaseObjectList = std::vector<CBaseObject*>;

class CNonCopyable {
public:
    CNonCopyable() = default;
    CNonCopyable(const CNonCopyable&) = delete;
    CNonCopyable& operator=(const CNonCopyable&) = delete;
};

class CNonCopyableObject : public CBaseObject, public CNonCopyable {};

class CAutoFinalizeObject : public CNonCopyableObject {
public:
    CAutoFinalizeObject();
    ~CAutoFinalizeObject() override;
    virtual void AutoFinalizeObjectFinalize() {}

    static void FinalizeAllObjects();

private:
    static CBaseObjectList s_AutoFinalizeObjects;
    static bool s_AllObjectsFinalized;
};

class CBaseObjectUtil {
public:
    static bool RemoveObject(CBaseObjectList& list, CBaseObject* object);
    // Deletes from the last entry to the first, so an object may remove itself from the list.
    static void Destroy(CBaseObjectList& list);
};

extern std::string g_CPlusUtil_File;
extern unsigned g_CPlusUtil_Line;

// A mismatch is reported and answers null: a pointer of the wrong type would be undefined to use.
template <typename Target, typename Source>
Target down_cast_private(Source source) {
    if (source != nullptr && dynamic_cast<Target>(source) == nullptr) {
        std::fprintf(stderr, "%s:%u: down_cast error.'%s'->'%s'\n", g_CPlusUtil_File.c_str(), g_CPlusUtil_Line,
                     typeid(Source).name(), typeid(Target).name());
        return nullptr;
    }
    return static_cast<Target>(source);
}

}  // namespace merrow_ulvin
