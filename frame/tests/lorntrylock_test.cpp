// The try-lock holder: asks the host at most until it wins, and gives back only what it took.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "frame/lornids.h"
#include "frame/lorntrylock.h"
#include "lorn/host.h"
#include "lorn/lorn_factory.h"

namespace {

// A host lock that answers TryLock from a script and counts every call.
class ScriptedLock final : public ILornTryLock {
public:
    explicit ScriptedLock(std::deque<int32_t> answers) : m_Answers(std::move(answers)) {}
    int32_t QueryInterface(const lornUID&, void** out) override {
        *out = nullptr;
        return LORN_E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    int32_t Lock() override {
        ++locks;
        return LORN_OK;
    }
    int32_t Unlock() override {
        ++unlocks;
        return LORN_OK;
    }
    int32_t TryLock() override {
        ++tries;
        const int32_t answer = m_Answers.front();
        m_Answers.pop_front();
        return answer;
    }

    uint32_t refs = 1;
    int tries = 0;
    int locks = 0;
    int unlocks = 0;

private:
    std::deque<int32_t> m_Answers;
};

TEST(LornTryLock, AsksUntilItWinsAndUnlocksOnlyWhatItTook) {
    const int32_t kBusy = LORN_E_FAIL;
    struct Case {
        const char* name;
        std::deque<int32_t> answers;  // the host's TryLock results, in order
        std::vector<bool> results;    // what each TryLock() of the holder returns
        int tries;
        int unlocks;
    } cases[] = {
        {"never tried", {}, {}, 0, 0},
        {"taken once, asked twice", {LORN_OK}, {true, true}, 1, 1},
        {"positive result takes it", {1}, {true, true, true}, 1, 1},
        {"refused", {kBusy}, {false}, 1, 0},
        {"refused, then taken", {kBusy, kBusy, LORN_OK}, {false, false, true, true}, 3, 1},
    };
    for (const Case& c : cases) {
        ScriptedLock lock(c.answers);
        {
            LornTryLock holder(&lock);
            for (size_t i = 0; i < c.results.size(); ++i) {
                EXPECT_EQ(holder.TryLock(), c.results[i]) << c.name << ", call " << i;
            }
            EXPECT_EQ(lock.unlocks, 0) << c.name;
        }
        EXPECT_EQ(lock.tries, c.tries) << c.name;
        EXPECT_EQ(lock.unlocks, c.unlocks) << c.name;
        EXPECT_EQ(lock.locks, 0) << c.name << ": a try-lock never waits";
        EXPECT_EQ(lock.refs, 1u) << c.name << ": the holder does not own the lock";
    }
}

TEST(LornTryLock, WithoutALockObjectNothingIsTaken) {
    LornTryLock holder(nullptr);
    EXPECT_FALSE(holder.TryLock());
    EXPECT_FALSE(holder.TryLock());
}

// Over the host's own lock: a second thread is refused while the holder lives and wins once it
// is gone, so the holder's unlock really frees the lock.
TEST(LornTryLock, GuardsTheHostLockAcrossThreads) {
    lorn::Host host;
    void* out = nullptr;
    ASSERT_EQ(host.Factory()->CreateInstance(LornCompID_CriticalSection, nullptr, IID_ILornTryLock, &out), LORN_OK);
    ILornTryLock* lock = static_cast<ILornTryLock*>(out);

    auto otherThreadTakes = [lock] {
        bool taken = false;
        std::thread other([&] {
            LornTryLock holder(lock);
            taken = holder.TryLock();
        });
        other.join();
        return taken;
    };
    {
        LornTryLock holder(lock);
        ASSERT_TRUE(holder.TryLock());
        EXPECT_TRUE(holder.TryLock());  // not taken a second time: one unlock frees it
        EXPECT_FALSE(otherThreadTakes());
        EXPECT_FALSE(otherThreadTakes());  // the refused holder left the lock as it was
    }
    EXPECT_TRUE(otherThreadTakes());
    EXPECT_TRUE(otherThreadTakes());  // and that holder gave it back too
    lock->Release();
}

}  // namespace
