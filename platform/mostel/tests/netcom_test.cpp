/*
 * Checks the event dispatch of a static listener list: a listener is identified by its function
 * and context together, and sendEvent returns how many listeners it reached.
 */
#include "mostel/netcom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Seen {
    std::vector<int> events;
    std::vector<void*> data;
};

void Record(int event, void* data, void* context) {
    Seen* seen = static_cast<Seen*>(context);
    seen->events.push_back(event);
    seen->data.push_back(data);
}

}  // namespace

TEST(NetComTest, ListenersReceiveEventsUntilRemoved) {
    // The list outlives this test and holds pointers to these locals, so both are removed before
    // the test returns.
    Seen a, b;
    EXPECT_EQ(CNetComInterface::sendEvent(3, nullptr), 0);  // nobody listening
    ASSERT_TRUE(CNetComInterface::AddListener(Record, &a));
    // Repeating a pair succeeds without a second entry, so the next send reaches 2 listeners, not
    // 3.
    ASSERT_TRUE(CNetComInterface::AddListener(Record, &a));  // once only
    ASSERT_TRUE(CNetComInterface::AddListener(Record, &b));
    int clip = 0;
    EXPECT_EQ(CNetComInterface::sendEvent(2, &clip), 2);
    EXPECT_TRUE(CNetComInterface::RemoveListener(Record, &b));
    EXPECT_FALSE(CNetComInterface::RemoveListener(Record, &b));
    EXPECT_EQ(CNetComInterface::sendEvent(3, nullptr), 1);
    EXPECT_TRUE(CNetComInterface::RemoveListener(Record, &a));
    EXPECT_FALSE(CNetComInterface::AddListener(nullptr, &a));

    EXPECT_EQ(a.events, (std::vector<int>{2, 3}));
    EXPECT_EQ(a.data, (std::vector<void*>{&clip, nullptr}));
    EXPECT_EQ(b.events, (std::vector<int>{2}));
}
