/*
 * Runs a heap-allocated Call on a new pthread and logs exceptions that escape it, since one
 * leaving the thread function would terminate the process. Start() takes ownership of the Call:
 * the new thread deletes it after running.
 */
#include "mostel/thread.h"

#include <exception>

#include "mostel/log.h"

namespace kivo_middle_common {
namespace thread_detail {

namespace {

void* Trampoline(void* argument) {
    Call* call = static_cast<Call*>(argument);
    try {
        call->Run();
    } catch (const std::exception& e) {
        Log log("", "Thread", "Thread", __LINE__, LOG_ERROR);
        log.SetMessage("Uncaught exception: %s", e.what());
    } catch (...) {
        Log log("", "Thread", "Thread", __LINE__, LOG_ERROR);
        log.SetMessage("Uncaught exception.");
    }
    delete call;
    return nullptr;
}

}  // namespace

void Start(pthread_t* thread, Call* call) {
    int error = pthread_create(thread, nullptr, Trampoline, call);
    if (error != 0) {
        // No thread was created to take over the Call, so it is released here before throwing.
        delete call;
        throw ThreadException("", "Thread", "Thread", __LINE__, error);
    }
}

bool Join(pthread_t thread) { return pthread_join(thread, nullptr) == 0; }

}  // namespace thread_detail
}  // namespace kivo_middle_common
