/*
 * Checks that a Thread runs a member function on a given object, passes user data to it, and logs
 * an exception that escapes it. Results are read only after a join, which makes the worker's
 * writes visible to the test. The mutex is checked both under contention and with TryLock.
 */
#include "mostel/mutex.h"
#include "mostel/thread.h"
#include "mostel/log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using kivo_middle_common::Thread;

namespace {

class Worker {
public:
    void Run() {
        for (int i = 0; i < 20000; ++i) {
            lock.Lock();
            ++counter;  // lost updates (and sanitizer reports) show up without the lock
            lock.Unlock();
        }
    }
    int RunWithData(int* data) {
        Mutex::Guard guard(lock);
        counter += *data;
        return 0;
    }
    void Throw() { throw std::runtime_error("worker failed"); }

    Mutex lock;
    long counter = 0;
};

}  // namespace

TEST(ThreadTest, ThreadsRunTheMemberAndJoinUnderOneMutex) {
    // Declared outside the block so that it outlives the threads using it; the block's end joins
    // the last two before the total of 3 x 20000 is read.
    Worker worker;
    {
        Thread<Worker> a(&worker, &Worker::Run);
        Thread<Worker> b(&worker, &Worker::Run);
        Thread<Worker> c(&worker, &Worker::Run);
        EXPECT_TRUE(a.Joinable());
        EXPECT_TRUE(a.Join());
        EXPECT_FALSE(a.Joinable());
        EXPECT_FALSE(a.Join());
        // b and c are joined by their destructors
    }
    EXPECT_EQ(worker.counter, 60000);
}

TEST(ThreadTest, UserDataReachesTheMember) {
    Worker worker;
    int data = 42;
    Thread<Worker> t(&worker, &Worker::RunWithData, &data);
    t.Join();
    EXPECT_EQ(worker.counter, 42);
}

TEST(ThreadTest, ExceptionLeavingTheMemberIsLoggedNotFatal) {
    kivo_middle_common::LogCapture capture;
    Worker worker;
    Thread<Worker> t(&worker, &Worker::Throw);
    // The record is written on the worker thread, so the capture is read only after this join.
    t.Join();
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_EQ(capture.Records()[0].level, 0);
    EXPECT_EQ(capture.Records()[0].message, "Uncaught exception: worker failed");
}

TEST(MutexTest, TryLockFailsWhileHeld) {
    Mutex m;
    ASSERT_TRUE(m.TryLock());
    // Starts as true so that only a refused TryLock can turn it false. The attempt runs on a
    // second thread because the question is whether others are kept out, not the holder itself.
    bool other = true;
    std::thread([&] { other = m.TryLock(); }).join();
    EXPECT_FALSE(other);
    m.Unlock();
    {
        Mutex::Guard guard(m);
        std::thread([&] { other = m.TryLock(); }).join();
        EXPECT_FALSE(other);
    }
    // Succeeds only if the guard released the mutex at the end of its block.
    EXPECT_TRUE(m.TryLock());
    m.Unlock();
}
