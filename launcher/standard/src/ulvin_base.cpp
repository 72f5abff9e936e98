/*
 * Holds shared basics: the routine that reports a failed assertion and aborts, the fixed status
 * objects with their messages, and the clean-up of registered objects. A CAutoFinalizeObject
 * enters a static list when constructed and leaves it when destroyed. FinalizeAllObjects may run
 * once, finalises the registered objects and then deletes them; no such object may be created
 * after it has begun.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ulvin/ulvin_assert.h"
#include "ulvin/ulvin_object.h"
#include "ulvin/ulvin_status.h"

namespace merrow_ulvin {

void UlvinAssertFailed(const char* function, const char* file, unsigned line, const char* condition) {
    std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %u.\n", condition, function, file, line);
    // Abort need not flush open streams, so the message is written out first.
    std::fflush(stderr);
    std::abort();
}

// Constructed in this order before main, destroyed in the reverse order at exit.
const CUlvinStatus CUlvinStatus::ERROR_UNDEFINED_BEHAVIOR_HAPPEND("Undefined Error occurs.");
const CUlvinStatus CUlvinStatus::ERROR_RUNTIME_ERROR("RunTime Error oocer.");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_MAKEDIRECTORY("Faild make directory");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_MAKE_INFOCAB("Failed make infocab");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_MAKE_DATACAB("Failed make datacab");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_MAKE_ARCHIVE("Failed make archive");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_EXTRACT("Failed extract archive");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_ENCODE("Failed encode");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_DECODE("Failed decode");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_BIND("Failed bind");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_UNBIND("Failed unbind");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_ENCODED_INFOX("Failed encoded infox");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_ENCODED_DATAX("Failed encoded datax");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_DECODED_INFOX("Failed decoded infox");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_DECODED_DATAX("Failed decoded datax");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_BIND_INFOX("Failed bind infox");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_BIND_DATAX("Failed bind datax");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_UNBIND_INFOX("Failed unbind infox");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_UNBIND_DATAX("Failed unbind datax");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_LOAD_CONDITION("Failed load Condition.xml");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_LOAD_STARTUP("Failed load Startup.xml");
const CUlvinStatus CUlvinStatus::ERROR_FAILED_LOAD_LANGUAGES("Failed load Languages.xml");
const CUlvinStatus CUlvinStatus::ERROR_LANGUAGESXML_MUSTBEEXIST("Languages.xml not found");
const CUlvinStatus CUlvinStatus::ERROR_FALLBACKCODE_MUSTBEEXIST("FallBackCode not found");
const CUlvinStatus CUlvinStatus::ERROR_ULVINSTRINGTABLE_MUSTBEEXIST("UlvinStringTable not found");

CBaseObjectList CAutoFinalizeObject::s_AutoFinalizeObjects;
bool CAutoFinalizeObject::s_AllObjectsFinalized = false;

std::string g_CPlusUtil_File;
unsigned g_CPlusUtil_Line = 0;

CAutoFinalizeObject::CAutoFinalizeObject() {
    ULVIN_ASSERT(!s_AllObjectsFinalized);
    s_AutoFinalizeObjects.push_back(this);
}

CAutoFinalizeObject::~CAutoFinalizeObject() {
    CBaseObjectUtil::RemoveObject(s_AutoFinalizeObjects, this);
}

void CAutoFinalizeObject::FinalizeAllObjects() {
    ULVIN_ASSERT(!s_AllObjectsFinalized);
    s_AllObjectsFinalized = true;
    // A copy is walked because finalisers and destructors can change the static list. This method
    // deletes nothing until the finalisers have run, so one may still use another registered
    // object, and a throw from one does not keep the rest from running.
    CBaseObjectList objects = s_AutoFinalizeObjects;
    for (CBaseObject* object : objects) {
        try {
            static_cast<CAutoFinalizeObject*>(object)->AutoFinalizeObjectFinalize();
        } catch (...) {
        }
    }
    CBaseObjectUtil::Destroy(objects);
}

// Takes out the first match without deleting the object; false when it is not in the list.
bool CBaseObjectUtil::RemoveObject(CBaseObjectList& list, CBaseObject* object) {
    const auto found = std::find(list.begin(), list.end(), object);
    if (found == list.end()) {
        return false;
    }
    list.erase(found);
    return true;
}

// Deletes the objects from last to first and empties the list. With three objects, if deleting
// index 2 also takes out indexes 1 and 2, one is left: index 1 is passed over and index 0 is
// deleted next. Null entries are skipped.
void CBaseObjectUtil::Destroy(CBaseObjectList& list) {
    const size_t count = list.size();
    for (size_t i = count; i-- > 0;) {
        // An object deleted before may have taken itself out of the list.
        if (i >= list.size()) {
            continue;
        }
        CBaseObject* object = list[i];
        if (object != nullptr) {
            try {
                delete object;
            } catch (...) {
                ULVIN_ASSERT(0);
            }
        }
    }
    list.clear();
}

}  // namespace merrow_ulvin
