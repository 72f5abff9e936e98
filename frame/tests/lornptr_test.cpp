// Pointer holders: reference ownership and the empty-holder result.
#include <gtest/gtest.h>

#include <utility>

#include "frame/lornptr.h"
#include "lorn/lorn_unknown.h"

namespace {

// Lives on the test's stack, so Release only counts and deletes nothing, and refs can still be
// read after a holder is gone. The count starts at 1 for the test itself; back at 1 means the
// holders are balanced.
class Counted final : public ILornUnknown {
public:
    int32_t QueryInterface(const lornUID&, void** out) override {
        *out = nullptr;
        return LORN_E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    uint32_t refs = 1;
};

// Takes a plain function pointer, so the lambdas passed in cannot capture. Only an int is caught;
// 0 means that nothing was thrown.
int ThrownBy(void (*action)()) {
    try {
        action();
    } catch (int result) {
        return result;
    }
    return 0;
}

TEST(LornPtr, EmptyHolderThrowsPointerMissing) {
    EXPECT_EQ(ThrownBy([] { LornPtr<Counted> empty; empty->AddRef(); }), LORN_E_POINTER);
    EXPECT_EQ(ThrownBy([] { LornPtr<Counted> empty; empty.detach(); }), LORN_E_POINTER);
}

TEST(LornPtr, AssignmentTakesAndGivesBackReferences) {
    Counted a;
    Counted b;
    {
        LornPtr<Counted> holder;
        holder = &a;
        EXPECT_EQ(a.refs, 2u);
        holder = &a;  // already held: unchanged
        EXPECT_EQ(a.refs, 2u);
        holder = holder;
        EXPECT_EQ(a.refs, 2u);
        LornPtr<Counted> copy(holder);
        EXPECT_EQ(a.refs, 3u);
        // Reassigning gives back the old reference and takes a new one: a goes from 3 to 2, b from
        // 1 to 2.
        copy = &b;
        EXPECT_EQ(a.refs, 2u);
        EXPECT_EQ(b.refs, 2u);
        copy = holder;
        EXPECT_EQ(a.refs, 3u);
        EXPECT_EQ(b.refs, 1u);
        holder = nullptr;
        EXPECT_EQ(a.refs, 2u);
        EXPECT_FALSE(holder);
    }
    // The emptied holder gives nothing back at the end of the scope; copy still held a and its
    // destructor takes the count from 2 to 1.
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
}

TEST(LornPtr, DetachAndOutArgumentKeepCountsBalanced) {
    Counted a;
    Counted b;
    LornPtr<Counted> holder;
    holder = &a;
    Counted* detached = holder.detach();
    EXPECT_EQ(detached, &a);
    EXPECT_EQ(a.refs, 2u);  // the caller now owns the holder's reference
    EXPECT_FALSE(holder);
    detached->Release();

    holder = &a;
    // Taking the address empties the holder first, so use it only where the holder is about to be
    // filled.
    Counted** slot = &holder;  // refilling releases what was held
    EXPECT_EQ(a.refs, 1u);
    // A write through the slot is not counted by the holder, so the reference it will own is added
    // by hand; Reset then brings b from 2 back to 1.
    b.AddRef();
    *slot = &b;  // as a host call would: one counted reference
    EXPECT_EQ(holder.get(), &b);
    holder.Reset();
    EXPECT_EQ(b.refs, 1u);
}

TEST(LornPtr, MoveAssignmentHandsTheReferenceOver) {
    Counted a;
    Counted b;
    LornPtr<Counted> from;
    from = &a;
    LornPtr<Counted> to;
    to = &b;
    to = std::move(from);  // b's reference goes back, a's moves without a count change
    EXPECT_EQ(to.get(), &a);
    EXPECT_FALSE(from);
    EXPECT_EQ(a.refs, 2u);
    EXPECT_EQ(b.refs, 1u);
}

TEST(LornPtrList, HoldsReferencesAndSkipsNullElements) {
    Counted a;
    Counted b;
    {
        LornPtrList<Counted> list;
        list.push_back(&a);
        list.push_back(nullptr);
        list.push_back(&b);
        list.push_back(&a);
        ASSERT_EQ(list.size(), 4u);
        EXPECT_EQ(list[1], nullptr);
        // Each element counts for itself: a is in the list twice, so 1 + 2 gives 3. The null keeps
        // its place in the size.
        EXPECT_EQ(a.refs, 3u);
        EXPECT_EQ(b.refs, 2u);
        list.clear();
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(a.refs, 1u);
        EXPECT_EQ(b.refs, 1u);
        // Filled again after clear so that the destructor has a reference to give back.
        list.push_back(&b);
    }
    EXPECT_EQ(b.refs, 1u);  // the destructor clears
}

}  // namespace
