/*
 * Pins down error statuses, removal from object lists, the checked down-cast and the registry that
 * finalises objects at the end of a process. The object types defined here write their ids to a
 * vector owned by the running test, so the order of destructor and finalise calls can be compared
 * as plain numbers. The registry cases run in child processes and hand their verdict back through
 * an exit code or an assertion message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ulvin/ulvin_object.h"
#include "ulvin/ulvin_status.h"

namespace merrow_ulvin {
namespace {

TEST(UlvinStatusTest, ErrorWithoutStatusIsUndefinedAndHasNoMessage) {
    const CUlvinError error;
    EXPECT_EQ(error.GetStatus(), "Undefined Error occurs.");
    EXPECT_STREQ(error.what(), "");
    const CUlvinError languages(CUlvinStatus::ERROR_FAILED_LOAD_LANGUAGES);
    EXPECT_EQ(languages.GetStatus(), "Failed load Languages.xml");
    EXPECT_EQ(CUlvinStatus::ERROR_RUNTIME_ERROR.GetStatus(), "RunTime Error oocer.");
    EXPECT_EQ(CUlvinStatus::ERROR_ULVINSTRINGTABLE_MUSTBEEXIST.GetStatus(), "UlvinStringTable not found");
}

// Records its deletion and, like the resource bundles, takes itself out of its list.
class SelfRemoving : public CBaseObject {
public:
    SelfRemoving(CBaseObjectList& list, std::vector<int>& deleted, int id) : m_List(list), m_Deleted(deleted), m_Id(id) {}
    ~SelfRemoving() override {
        m_Deleted.push_back(m_Id);
        // Destroy is still emptying the list when this runs, so it has to cope with the list
        // shrinking under it.
        CBaseObjectUtil::RemoveObject(m_List, this);
    }

private:
    CBaseObjectList& m_List;
    std::vector<int>& m_Deleted;
    int m_Id;
};

TEST(UlvinObjectTest, DestroyDeletesSelfRemovingObjectsOnceFromLastToFirst) {
    CBaseObjectList list;
    std::vector<int> deleted;
    for (int id = 0; id < 5; ++id) {
        list.push_back(new SelfRemoving(list, deleted, id));
    }
    // The list is now 0, 1, null, 2, 3, 4. The null has to be passed over while the five ids still
    // come out once each.
    list.insert(list.begin() + 2, nullptr);
    CBaseObjectUtil::Destroy(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(deleted, (std::vector<int>{4, 3, 2, 1, 0}));
}

TEST(UlvinObjectTest, RemoveObjectTakesOnlyTheFirstOccurrence) {
    CBaseObject a;
    CBaseObject b;
    CBaseObjectList list{&a, &b, &a};
    EXPECT_TRUE(CBaseObjectUtil::RemoveObject(list, &a));
    EXPECT_EQ(list, (CBaseObjectList{&b, &a}));
    CBaseObject absent;
    EXPECT_FALSE(CBaseObjectUtil::RemoveObject(list, &absent));
    EXPECT_EQ(list, (CBaseObjectList{&b, &a}));
}

struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};
struct Other : Base {};

TEST(UlvinObjectTest, DownCastReportsOnlyMismatches) {
    Derived derived;
    Other other;
    testing::internal::CaptureStderr();
    g_CPlusUtil_File = "caller.cpp";
    g_CPlusUtil_Line = 12;
    // Null input and a wrong type both give null, so the report on stderr is what tells them
    // apart; null has to stay silent.
    EXPECT_EQ(down_cast_private<Derived*>(static_cast<Base*>(nullptr)), nullptr);
    EXPECT_EQ(down_cast_private<Derived*>(static_cast<Base*>(&derived)), &derived);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(down_cast_private<Derived*>(static_cast<Base*>(&other)), nullptr);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.rfind("caller.cpp:12: down_cast error.'", 0), 0u) << report;
}

// Must point to a live vector before a Registered is finalised or destroyed, as both write through
// it unchecked.
std::vector<int>* g_Events = nullptr;

class Registered : public CAutoFinalizeObject {
public:
    explicit Registered(int id) : m_Id(id) {}
    // The offset of 100 tells deletion from finalisation: object 2 writes 2 and later 102.
    ~Registered() override { g_Events->push_back(100 + m_Id); }
    void AutoFinalizeObjectFinalize() override {
        g_Events->push_back(m_Id);
        if (m_Id == 1) {
            throw 1;  // ignored: the others still finalise
        }
    }

private:
    int m_Id;
};

// The registry is process-wide and can be finalised once, so these run in child processes.
TEST(UlvinObjectDeathTest, FinalizeAllInConstructionOrderThenDeleteInReverse) {
    // The parent cannot see the child's vector, so the comparison travels as the exit code, 7 for
    // equal and 1 otherwise. Object 1 writes its id before it throws, so 1 keeps its place.
    // Nothing here deletes the three objects; the registry does.
    EXPECT_EXIT(
        {
            std::vector<int> events;
            g_Events = &events;
            new Registered(0);
            new Registered(1);
            new Registered(2);
            CAutoFinalizeObject::FinalizeAllObjects();
            std::exit(events == std::vector<int>{0, 1, 2, 102, 101, 100} ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_DEATH(
        {
            CAutoFinalizeObject::FinalizeAllObjects();
            CAutoFinalizeObject::FinalizeAllObjects();
        },
        "!s_AllObjectsFinalized");
    // The pattern also asks for the class name after the condition, which ties the stop to
    // constructing a late object rather than to a repeated finalise call.
    EXPECT_DEATH(
        {
            CAutoFinalizeObject::FinalizeAllObjects();
            std::vector<int> events;
            g_Events = &events;
            Registered late(3);
        },
        "!s_AllObjectsFinalized.*CAutoFinalizeObject");
}

}  // namespace
}  // namespace merrow_ulvin
