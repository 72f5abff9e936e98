// A POSIX thread that runs one member function of an object. The thread starts in the
// constructor; a thread that cannot be created throws ThreadException. Join waits for it; the
// destructor joins a thread that was not joined yet.
//
//   kivo_middle_common::Thread<CSalvage> worker(this, &CSalvage::SalvageExec);
//   worker.Join();
//
// The member may take no argument or one pointer (the user data given to the constructor), and
// may return anything (the result is dropped). An exception that leaves the member is caught on
// the thread and written as an error log record.
#pragma once

#include <pthread.h>

#include "mostel/exception.h"

namespace kivo_middle_common {

namespace thread_detail {

// The member call a new thread runs. Start takes ownership of `call` (deleted when the thread
// ends, or at once when the thread cannot be created, which throws ThreadException).
struct Call {
    virtual ~Call() = default;
    virtual void Run() = 0;
};
void Start(pthread_t* thread, Call* call);
bool Join(pthread_t thread);

template <class T, class R>
struct MemberCall : Call {
    MemberCall(T* object, R (T::*method)()) : object(object), method(method) {}
    void Run() override { (object->*method)(); }
    T* object;
    R (T::*method)();
};

template <class T, class R, class A>
struct MemberCallWithData : Call {
    MemberCallWithData(T* object, R (T::*method)(A*), A* data)
        : object(object), method(method), data(data) {}
    void Run() override { (object->*method)(data); }
    T* object;
    R (T::*method)(A*);
    A* data;
};

}  // namespace thread_detail

template <class T>
class Thread {
public:
    template <class R>
    Thread(T* object, R (T::*method)()) {
        thread_detail::Start(&mx_thread, new thread_detail::MemberCall<T, R>(object, method));
        mx_joinable = true;
    }

    template <class R, class A>
    Thread(T* object, R (T::*method)(A*), A* data) {
        thread_detail::Start(&mx_thread,
                             new thread_detail::MemberCallWithData<T, R, A>(object, method, data));
        mx_joinable = true;
    }

    ~Thread() { Join(); }

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Waits until the member has returned. True when the thread was joined by this call.
    bool Join() {
        if (!mx_joinable) return false;
        mx_joinable = false;
        return thread_detail::Join(mx_thread);
    }

    bool Joinable() const { return mx_joinable; }

private:
    pthread_t mx_thread{};
    bool mx_joinable = false;
};

}  // namespace kivo_middle_common
